#pragma once
// The "airdrop" test scene: once the world stands, the first base jeep, with the player at
// its wheel in third person, is lifted H metres and falls. Its parachute opens, it lands and
// drops the canopy; each step goes to the log as a ДЕСАНТ line.
namespace game {

class World;

class AirdropScene {
public:
    static constexpr double HEIGHT = 300.0;
    // Stage "airdrop_scene": starts the scene when the switch "airdrop" is given.
    static void run(World& w);
};

}  // namespace game
