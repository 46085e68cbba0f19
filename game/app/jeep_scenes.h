#pragma once
// The jeep's test scenes of the command line: "drive" seats the player at the first jeep's
// wheel, "autodrive" sends the first jeep round in circles by itself (optionally braking in
// turns, optionally watched from beside the circle).
#include <memory>

#include "engine/core/node.h"
#include "game/vehicles/seat_record.h"

namespace eng {
class Node3D;
}

namespace game {

class Jeep;
class Player;
class World;

// Drives a jeep in a circle: full throttle, steering right, the handbrake on in every second
// 90-frame period when asked. Runs before the vehicles' own tick so its inputs hold.
class AutoDrive : public eng::Node {
public:
    static constexpr int PRIORITY = -5;
    static constexpr float STEER = -0.6f;
    static constexpr int BRAKE_PERIOD = 90;

    AutoDrive();
    bool brake = false;
    float steer = STEER;
    // The frame counter the braking follows (the main scene's); unset: the tree's (test seam).
    std::function<uint64_t()> frames;
    static bool braking_at(uint64_t frame) { return (frame / BRAKE_PERIOD) % 2 == 1; }

protected:
    void _physics_process(double delta) override;
};

class JeepScenes {
public:
    // Stage "jeep_scenes": the switches "drive" and "autodrive".
    static void run(World& w);
    // Sends a jeep round in circles at (x, z) by itself ("autodrive"): it is put there, its engine
    // started, and the player seated at its wheel in third person (or, with watch, standing beside
    // the circle). False when the body is no jeep.
    static bool autodrive(World& w, eng::Node3D* jeep, float x, float z, bool brake, bool watch);
    // Seats the player at a jeep's wheel in third person, unless he sits there already.
    static bool take_wheel(World& w, eng::Node3D* jeep);
};

}  // namespace game
