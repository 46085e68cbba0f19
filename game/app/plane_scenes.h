#pragma once
// The cargo plane's test scenes of the command line: "fly" seats the player at the base
// plane's controls; "air" first puts that plane in the air west of the base, flying east at
// 72 m/s on 70 % throttle, and then seats him the same way.
namespace game {

class World;

class PlaneScenes {
public:
    static constexpr float AIR_SPEED = 72.0f;
    static constexpr float AIR_THROTTLE = 0.7f;

    // Stage "plane_scenes": starts the scene the switches ask for, a tick after the world stands.
    static void run(World& w);
};

}  // namespace game
