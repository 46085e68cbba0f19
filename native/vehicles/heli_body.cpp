#include "native/vehicles/heli_body.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_world.h"

namespace native {

namespace {

constexpr float VS_GAIN = 3.0f;       // 1/s: share of the vertical speed error taken out a second
constexpr float HOLD_GAIN = 1.0f;     // 1/s: height error to vertical speed while holding
constexpr float ATT_GAIN = 2.5f;      // 1/s: attitude error to body rate
constexpr float RATE_GAIN = 8.0f;     // 1/s: body rate error to angular acceleration
constexpr float MAX_TILT_RATE = 1.5f;  // rad/s, the levelling and tilting rate at most
constexpr float DRAG_LIN = 0.05f;     // 1/s, horizontal
constexpr float DRAG_QUAD = 0.0006f;  // 1/m, horizontal: about 55 m/s at full forward stick
constexpr float DRAG_VERT = 0.002f;   // 1/m: a fall ends near 70 m/s
constexpr float CUSHION = 0.5f;       // 1/s: descents slow toward the ground
constexpr float RAY_UP = 1.0f;

float clamp1(float v) { return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; }
float approach(float v, float target, float step) {
    return v < target ? std::min(target, v + step) : std::max(target, v - step);
}

}  // namespace

HeliBody::HeliBody(std::string name) : eng::RigidBody(std::move(name)) {}

void HeliBody::set_box_inertia(const eng::Vec3& size, float factor) {
    const float k = std::isfinite(factor) && factor > 0.0f ? factor : 1.0f;
    const eng::Vec3 s = glm::max(glm::abs(size), eng::Vec3(0.1f));
    const float m = mass() / 12.0f * k;
    set_inertia(eng::Vec3(m * (s.y * s.y + s.z * s.z), m * (s.x * s.x + s.z * s.z), m * (s.x * s.x + s.y * s.y)));
}

void HeliBody::set_rpm(float value) { _rpm = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

float HeliBody::lift_limit() const {
    const float g = world() ? glm::length(world()->gravity()) : 9.8f;
    const float lift = std::isfinite(max_lift_g) ? std::max(max_lift_g, 0.0f) : 0.0f;
    return lift * mass() * g * _rpm * _rpm;
}

float HeliBody::pitch_angle() const {
    const eng::Vec3 f = glm::normalize(global_transform().basis[2]);
    return std::asin(std::clamp(-f.y, -1.0f, 1.0f));
}

float HeliBody::roll_angle() const {
    const eng::Vec3 l = glm::normalize(global_transform().basis[0]);
    return std::asin(std::clamp(l.y, -1.0f, 1.0f));
}

// Height above whatever is under the body (the world and vehicles, not itself).
void HeliBody::sense() {
    const eng::Vec3 o = global_position();
    _altitude = ALT_RANGE;
    _grounded = false;
    if (eng::PhysicsWorld* w = world()) {
        eng::RayQuery q(o + eng::Vec3(0, RAY_UP, 0), o - eng::Vec3(0, ALT_RANGE, 0), GROUND_MASK);
        q.skip = instance_id();
        if (sense_skip) q.exclude.push_back(sense_skip);
        if (eng::RayHit h = w->ray_cast(q)) {
            _altitude = std::max(0.0f, o.y - h.point.y);
            _grounded = _altitude <= GROUND_AGL;
        }
    }
}

void HeliBody::_physics_process(double delta) {
    if (freeze() || !(delta > 0.0)) return;
    const float dt = float(delta);
    _rpm = approach(_rpm, engine_on ? 1.0f : 0.0f, (engine_on ? SPOOL_UP : SPOOL_DOWN) * dt);
    sense();

    const float coll = piloted ? clamp1(collective) : 0.0f;
    const float pitch = piloted ? clamp1(pitch_in) : 0.0f;
    const float side = piloted ? clamp1(side_in) : 0.0f;
    const float yaw = piloted ? clamp1(yaw_in) : 0.0f;
    const bool rate_mode = acro && piloted;
    const float m = mass();
    const float g = world() ? glm::length(world()->gravity()) : 9.8f;
    const float weight = m * g;
    const float limit = lift_limit();
    const bool powered = engine_on && _rpm > 0.05f;

    // Parked with nothing asked: let it sleep.
    if (sleeping()) {
        if (!powered || (_grounded && coll <= 0.05f)) {
            _lift = 0.0f;
            return;
        }
        wake();
    }

    const eng::Transform t = global_transform().orthonormalized();
    const eng::Vec3 left = t.basis[0], up = t.basis[1], fwd = t.basis[2];
    const eng::Vec3 v = linear_velocity(), w = angular_velocity();

    float thrust = 0.0f;
    if (powered) {
        if (rate_mode) {
            _holding = false;
            thrust = coll >= 0.0f ? weight + coll * (limit - weight) : weight * (1.0f + coll);
        } else {
            float vs = 0.0f;
            if (!piloted) {
                _holding = false;
                vs = -SINK;
            } else if (std::fabs(coll) < 0.05f) {
                if (!_holding) {
                    _holding = true;
                    _hold_y = t.origin.y;
                }
                vs = std::clamp(HOLD_GAIN * (_hold_y - t.origin.y), -climb, climb);
            } else {
                _holding = false;
                vs = coll * climb;
            }
            if (vs < 0.0f) vs = std::max(vs, -(1.0f + CUSHION * _altitude));
            if (_grounded && vs <= 0.05f) {
                // Standing: the rotor idles flat and the gear carries the weight.
                _holding = false;
                thrust = 0.0f;
            } else {
                const float a = VS_GAIN * (vs - v.y) + g;
                thrust = m * a / std::max(up.y, 0.4f);
            }
        }
        thrust = std::clamp(thrust, 0.0f, limit);
        if (thrust > 0.0f) apply_central_force(up * thrust);
    } else {
        _holding = false;
    }
    _lift = thrust;

    // Attitude and yaw, with the rotor's authority; not while it stands unlifted.
    if (powered && (!_grounded || thrust > 0.3f * weight)) {
        const eng::Vec3 wb(glm::dot(w, left), glm::dot(w, up), glm::dot(w, fwd));
        eng::Vec3 want;
        if (rate_mode) {
            want = eng::Vec3(pitch * ACRO_RATE, -yaw * YAW_RATE, side * ACRO_RATE);
        } else {
            want.x = std::clamp(ATT_GAIN * (pitch * PITCH_MAX - pitch_angle()), -MAX_TILT_RATE, MAX_TILT_RATE);
            want.y = -yaw * YAW_RATE;
            want.z = std::clamp(ATT_GAIN * (side * ROLL_MAX - roll_angle()), -MAX_TILT_RATE, MAX_TILT_RATE);
        }
        const eng::Vec3 tb = inertia() * (want - wb) * (RATE_GAIN * _rpm);
        apply_torque(left * tb.x + up * tb.y + fwd * tb.z);
    }

    // Air drag, in the air only (the ground's friction takes over there).
    if (!_grounded) {
        const eng::Vec3 vh(v.x, 0.0f, v.z);
        const float sh = glm::length(vh);
        eng::Vec3 f = -m * (DRAG_LIN + DRAG_QUAD * sh) * vh;
        f.y = -m * DRAG_VERT * std::fabs(v.y) * v.y;
        apply_central_force(f);
    }
}

}  // namespace native
