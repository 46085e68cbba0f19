#pragma once
// The heavy missile's test scenes of the command line: "msl=X,Z[,watch]" orders the first base
// missile truck at the ground under (X, Z), watched from beside it with "watch"; "rutashow"
// runs the whole show: the truck from beside it, the order, the launch followed up, the flight
// from beyond the target and the burst, then its cloud.
namespace game {

class World;

class MissileScenes {
public:
    // Stage "missile_scenes": starts the scene the switches ask for, a tick after the world
    // stands.
    static void run(World& w);
};

}  // namespace game
