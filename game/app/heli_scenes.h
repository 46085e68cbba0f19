#pragma once
// The helicopters' test scene of the command line: "heli" seats the player at the controls
// of the base helicopter of that kind ("transport", "attack" or "cargo"; transport when bare).
namespace game {

class World;

class HeliScenes {
public:
    // Stage "heli_scenes": starts the scene the switches ask for, a tick after the world stands.
    static void run(World& w);
};

}  // namespace game
