#pragma once
// The whole war at once, for measuring ("war"): every bot of both sides on guard in two lines
// 240 m apart south-east of the base, the fleet's jeeps driving circles between the base and
// the lines, every helicopter circling overhead, the base plane flying across the map, and
// every 30 s the next rocket truck that can reach the far line fires its whole rack behind it.
#include <cstdint>

namespace game {

class World;

class WarScene {
public:
    static constexpr float LINE_X0 = 640.0f;       // the lines' western end
    static constexpr float LINE_Z[2] = {-600.0f, -840.0f};
    static constexpr float BEHIND = 120.0f;        // the rockets' aim past the far line
    static constexpr double SALVO_EVERY = 30.0;    // seconds
    static constexpr int JEEPS = 40;
    static constexpr float HELI_HEIGHT = 120.0f;

    // Stage "war_scene": starts the war a tick after the world stands.
    static void run(World& w);

    // What the scene set going (for the bench's line).
    struct Count {
        int soldiers = 0, jeeps = 0, helis = 0, planes = 0;
    };
    static Count set_up(World& w);
    // One salvo: the next ready truck in range fires. Rockets ordered (0: none could).
    static int salvo(World& w, uint64_t n);
};

}  // namespace game
