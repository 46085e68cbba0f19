#pragma once
// The tank's test scenes of the command line: "tank" with "look" stands the player beside the
// first base tank looking at it (with "tanksmoke" farther back, as the tank fires its smoke
// screen); with "gunner" or "driver" it seats him there, and "tanksight" turns the sight on.
namespace game {

class World;

class TankScenes {
public:
    // Stage "tank_scenes": starts the scene the switches ask for, a tick after the world stands.
    static void run(World& w);
};

}  // namespace game
