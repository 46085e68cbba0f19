#pragma once
// The shooting test scenes of the command line, once the world is built: "bullets=X,Y,Z[,N]"
// fires N bullets (30 by default) from the player's eye at a point, every third with a tracer;
// "rocket=X,Y,Z[,N[,h]]" launches N rockets (one by default; ",h" heavy ones) a second apart.
namespace game {

class World;

class FireScenes {
public:
    static void start(World& w);
};

}  // namespace game
