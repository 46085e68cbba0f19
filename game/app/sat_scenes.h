#pragma once
// The satellite view's test scenes of the command line: "sat" stands the player on his side's
// first command post and opens its view (at H metres when given), "satq" then shows the squad
// panel, "satfire" calls a strike a second later. "squadui=K" sets the squad panel's scale for
// the run; without "map" or "sat" it opens the map on its squad tab.
namespace game {

class World;

class SatScenes {
public:
    // Stage "sat_scenes": starts what the switches ask for once the world stands.
    static void run(World& w);
};

}  // namespace game
