#pragma once
// The rocket artillery's test scene of the command line: "watch" looks at the base rocket
// trucks from beside them, orders all of them to fire every tube at a point 1100 m ahead (or
// at the point "salvo" gives), waits until every truck has fired and stows, and then looks at
// the target from across the line of fire. "salvo" also logs every burst.
namespace game {

class World;

class ArtilleryScenes {
public:
    // Stage "artillery_scenes": starts the scene the switches ask for, a tick after the world
    // stands.
    static void run(World& w);
};

}  // namespace game
