/*
 * Carries a vehicle's state between a physics body, VehicleNetState and the codec's record.
 * pose_of() starts a state from the body, to_codec() packs it for sending, and from_codec()
 * rebuilds it, replacing unusable numbers with neutral ones.
 */
#include "game/vehicles/vehicle_net_state.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/rigid_body.h"

namespace game {

namespace {

// NaN and infinity become 0, not the nearer bound; a finite 1.7 in the range -1..1 becomes 1.
float fin(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f; }
eng::Vec3 fin3(const glm::vec3& v) {
    return eng::Vec3(std::isfinite(v.x) ? v.x : 0.0f, std::isfinite(v.y) ? v.y : 0.0f, std::isfinite(v.z) ? v.z : 0.0f);
}

}  // namespace

netp::State VehicleNetState::to_codec() const {
    netp::State s;
    s.has = netp::State::POS | netp::State::QUAT | netp::State::VEL | netp::State::ANG | netp::State::AXES |
            netp::State::RPM | netp::State::FLAGS | netp::State::MOVERS | netp::State::WINCH | netp::State::TOW;
    s.pos = pos;
    s.quat = quat;
    s.vel = vel;
    s.ang = ang;
    for (int i = 0; i < 4; ++i) s.axes[i] = axes[i];
    s.rpm = rpm;
    s.flags = flags;
    // The count stops at WIRE_MOVERS; slots past the state's own movers are filled with 0 by
    // mover().
    s.movers_count = int(std::min<size_t>(movers.size(), WIRE_MOVERS));
    for (int i = 0; i < WIRE_MOVERS; ++i) s.movers[i] = mover(size_t(i));
    s.winch = winch;
    s.tow = tow;
    // Without a carrier the PARENT bit stays off, which from_codec() reads as 0.
    if (parent) {
        s.has |= netp::State::PARENT;
        s.parent = parent;
    }
    return s;
}

VehicleNetState VehicleNetState::from_codec(const netp::State& s) {
    VehicleNetState v;
    v.pos = fin3(s.pos);
    v.vel = fin3(s.vel);
    v.ang = fin3(s.ang);
    eng::Quat q = s.quat;
    float len = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // Scaled back to unit length; a quaternion too short or not finite has no usable direction and
    // becomes no rotation.
    v.quat = std::isfinite(len) && len > 1e-6f ? eng::Quat(q.w / len, q.x / len, q.y / len, q.z / len) : eng::Quat(1, 0, 0, 0);
    for (int i = 0; i < 4; ++i) v.axes[i] = fin(s.axes[i], -1.0f, 1.0f);
    v.rpm = fin(s.rpm, 0.0f, 1.0f);
    v.flags = s.flags;
    // Without the MOVERS key the vector stays empty, and mover() then answers 0.
    if (s.has_key(netp::State::MOVERS)) {
        v.movers.resize(WIRE_MOVERS);
        for (int i = 0; i < WIRE_MOVERS; ++i) v.movers[size_t(i)] = fin(s.movers[i], 0.0f, 1.0f);
    }
    v.winch = fin(s.winch, 0.0f, 1000.0f);
    v.tow = std::max(0, s.tow);
    v.parent = s.has_key(netp::State::PARENT) ? std::max(0, s.parent) : 0;
    return v;
}

VehicleNetState VehicleNetState::pose_of(const eng::RigidBody& body) {
    VehicleNetState s;
    const eng::Transform t = body.global_transform().orthonormalized();
    s.pos = t.origin;
    s.quat = t.rotation();
    s.vel = body.linear_velocity();
    s.ang = body.angular_velocity();
    return s;
}

}  // namespace game
