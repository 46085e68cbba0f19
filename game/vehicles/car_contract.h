#pragma once
// The share of the vehicle interface that every vehicle on a CarBody fills the same way (the
// jeep and its trucks): the network state, the panel, leaving and giving up the drive seat.
#include "game/vehicles/vehicle_hud_state.h"
#include "game/vehicles/vehicle_net_state.h"

namespace native {
class CarBody;
}

namespace game {

class CarContract {
public:
    static constexpr float EXIT_SPEED = 4.0f;  // m/s, either way
    static constexpr float RPM_SCALE = 8000.0f;

    // Pose, velocities, axes [steering / 0.6, throttle, brake, 0], rpm / 8000 and the flags the
    // body knows (driven, handbrake, reverse); the vehicle adds its own (engine, lights, chute).
    static VehicleNetState net_state(const native::CarBody& body, int vehicle_flags);
    // A puppet turns its wheels with the received steering.
    static void net_apply(native::CarBody& body, const VehicleNetState& s);
    // Entering puppet mode clears the driver's inputs; leaving it centres the steering.
    static void set_puppet(native::CarBody& body, bool on);
    // "car": absolute forward speed in km/h and the gear.
    static VehicleHudState hud_state(const native::CarBody& body);
    // Below the exit speed forward or backward: a reversing car is as fast as a forward one.
    static bool can_exit(const native::CarBody& body, float limit = EXIT_SPEED);
    // The drive seat given up: no driver, inputs neutral, the handbrake pulled.
    static void release(native::CarBody& body);
};

}  // namespace game
