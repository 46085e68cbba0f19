#pragma once
// The "boom" test scene: once the world is built, the view stands 350 m south of the target
// looking up at it, and 2 s later the heavy blast goes off on the target. Until the heavy
// missile flies, the blast stands in for its arrival.
namespace game {

class World;

class BoomScene {
public:
    static constexpr float DISTANCE = 350.0f;
    static constexpr double DELAY = 2.0;
    // Starts the scene when the switch "boom" gives X,Z; a warning for a malformed value.
    static void start(World& world);
};

}  // namespace game
