/*
 * Translates between a car body and the shared network, panel and seat records. It keeps no state,
 * so each call works on the body it is given, and net_state and net_apply must use the same
 * steering scale.
 */
#include "game/vehicles/car_contract.h"

#include <algorithm>
#include <cmath>

#include "native/vehicles/car_body.h"

namespace game {

VehicleNetState CarContract::net_state(const native::CarBody& body, int vehicle_flags) {
    VehicleNetState s;
    const eng::Transform t = body.global_transform().orthonormalized();
    s.pos = t.origin;
    s.quat = glm::normalize(glm::quat_cast(t.basis));
    s.vel = body.linear_velocity();
    s.ang = body.angular_velocity();
    s.axes[0] = std::clamp(body.get_steer_angle() / native::CarBody::MAX_STEER, -1.0f, 1.0f);
    s.axes[1] = body.get_throttle();
    s.axes[2] = body.get_brake();
    s.rpm = std::clamp(body.get_engine_rpm() / RPM_SCALE, 0.0f, 1.0f);
    // The three bits are cleared first, so a stale value from the caller cannot outlive what the
    // body reports.
    s.flags = vehicle_flags & ~(VF_DRIVEN | VF_HANDBRAKE | VF_REVERSE);
    if (body.driven) s.flags |= VF_DRIVEN;
    if (body.handbrake) s.flags |= VF_HANDBRAKE;
    if (body.get_gear() < 0) s.flags |= VF_REVERSE;
    return s;
}

void CarContract::net_apply(native::CarBody& body, const VehicleNetState& s) {
    body.set_steer_angle(s.axes[0] * native::CarBody::MAX_STEER);
}

void CarContract::set_puppet(native::CarBody& body, bool on) {
    if (on) {
        body.driven = false;
        body.drive_input = 0.0f;
        body.steer_input = 0.0f;
        body.handbrake = false;
    } else {
        // Without this the wheels would keep the last received angle when the body is simulated
        // here again.
        body.set_steer_angle(0.0f);
    }
}

VehicleHudState CarContract::hud_state(const native::CarBody& body) {
    VehicleHudState h;
    h.kind = "car";
    // The body reports m/s: 10 becomes 36 km/h, in reverse too.
    h.speed = std::fabs(body.forward_speed()) * 3.6f;
    h.gear = body.get_gear();
    return h;
}

bool CarContract::can_exit(const native::CarBody& body, float limit) {
    return std::fabs(body.forward_speed()) < limit;
}

void CarContract::release(native::CarBody& body) {
    body.driven = false;
    body.drive_input = 0.0f;
    body.steer_input = 0.0f;
    // Unlike set_puppet, which lets the handbrake go, this leaves the car braked with nobody in
    // it.
    body.handbrake = true;
}

}  // namespace game
