#pragma once
// What a vehicle's owner sends and what its puppet copies take (net_state / net_apply), and
// the vehicle flag bits, whose values the wire fixes.
#include <vector>

#include "engine/core/math.h"
#include "net_protocol/codec.h"

namespace eng {
class RigidBody;
}

namespace game {

enum VehicleFlag : int {
    VF_ENGINE = netp::VF_ENGINE,
    VF_DRIVEN = netp::VF_DRIVEN,
    VF_LIGHTS = netp::VF_LIGHTS,
    VF_HANDBRAKE = netp::VF_HANDBRAKE,
    VF_BRAKE = netp::VF_BRAKE,
    VF_ACRO = netp::VF_ACRO,
    VF_GROUND = netp::VF_GROUND,
    VF_REVERSE = netp::VF_REVERSE,
    VF_STALL = netp::VF_STALL,
    VF_WINCH_LOAD = netp::VF_WINCH_LOAD,
    VF_CHUTE = netp::VF_CHUTE,
};

struct VehicleNetState {
    static constexpr int WIRE_MOVERS = 6;  // the wire carries the first six movers

    eng::Vec3 pos{0.0f};
    eng::Quat quat{1.0f, 0.0f, 0.0f, 0.0f};
    eng::Vec3 vel{0.0f};
    eng::Vec3 ang{0.0f};
    float axes[4] = {0, 0, 0, 0};  // -1..1
    float rpm = 0.0f;              // 0..1
    int flags = 0;
    std::vector<float> movers;     // each 0..1
    float winch = 0.0f;            // cable length, m
    int tow = 0;                   // network id of the body on the winch, 0 for none
    int parent = 0;                // network id of the carrier when stowed, 0 for none

    bool has(int flag) const { return (flags & flag) != 0; }
    // Mover i, 0 where the state has none.
    float mover(size_t i) const { return i < movers.size() ? movers[i] : 0.0f; }

    // To and from the codec's record. The wire values are range-checked there; from_codec
    // also drops what is not finite, so a bad record can never reach a body.
    netp::State to_codec() const;
    static VehicleNetState from_codec(const netp::State& s);
    // A moving body's pose and velocities, the start of every driven vehicle's state.
    static VehicleNetState pose_of(const eng::RigidBody& body);
};

}  // namespace game
