#include "native/vehicles/car_body.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_world.h"

namespace native {

namespace {

constexpr float G = 9.8f;
constexpr float RPM_PER_RAD_S = 60.0f / 6.2831853f;
constexpr float MU_LONG = 1.3f;     // tyre peak grip along the wheel on dry concrete
constexpr float MU_SIDE = 1.1f;     // across it
constexpr float SLIDE_KEEP = 0.75f;  // share of peak grip a spinning wheel keeps
constexpr float HANDBRAKE_SIDE = 0.45f;
constexpr float BRAKE_G = 1.25f;    // full brakes on dry concrete
constexpr float HOLD_G = 0.3f;      // standing still with no input
constexpr float C_RR = 0.015f;      // rolling resistance on concrete
constexpr float C_RR_SOFT = 0.25f;  // added on soft ground with no grip at all
constexpr float STEER_RATE = 2.5f;  // rad/s
constexpr float SHIFT_UP_S = 0.25f, SHIFT_DOWN_S = 0.15f;

float clamp1(float v) { return std::clamp(v, -1.0f, 1.0f); }
float approach(float v, float target, float step) {
    return v < target ? std::min(target, v + step) : std::max(target, v - step);
}

}  // namespace

CarBody::CarBody(std::string name) : eng::VehicleBody(std::move(name)) {}

float CarBody::torque_curve(float rpm) {
    static constexpr std::array<std::array<float, 2>, 6> P{
        {{0.0f, 0.5f}, {800.0f, 0.7f}, {2500.0f, 0.92f}, {4200.0f, 1.0f}, {6000.0f, 0.82f}, {8000.0f, 0.6f}}};
    if (!(rpm > 0.0f)) return P[0][1];
    for (size_t i = 1; i < P.size(); ++i)
        if (rpm <= P[i][0]) {
            float t = (rpm - P[i - 1][0]) / (P[i][0] - P[i - 1][0]);
            return P[i - 1][1] + (P[i][1] - P[i - 1][1]) * t;
        }
    return P.back()[1];
}

void CarBody::configure(float mass, float power, float top_speed, float length, float width, float height,
                        float wheelbase, float wheel_radius) {
    mass = std::max(mass, 1.0f);
    set_mass(mass);
    _power = std::max(power, 1.0f);
    _top = std::max(top_speed, 1.0f);
    _radius = std::max(wheel_radius, 0.05f);
    _wheelbase = std::max(wheelbase, 0.1f);
    // Top gear meets the limiter at top speed; first gear at peak torque pulls with `power`.
    const float top_gear = GEARS.back();
    _final = LIMIT_RPM / RPM_PER_RAD_S * _radius / (_top * top_gear);
    _torque = _power * _radius / (GEARS[0] * _final);
    _reverse_ratio = top_gear * 3.0f;  // a third of top speed
    // Drag leaves a margin at top speed, so the car gets there and the limiter holds it.
    const float f_top = _torque * torque_curve(LIMIT_RPM) * top_gear * _final / _radius;
    _drag = std::max(0.0f, 0.55f * f_top - C_RR * mass * G) / (_top * _top);
    const float l = std::max(length, 0.1f), w = std::max(width, 0.1f), h = std::max(height, 0.1f);
    set_inertia(eng::Vec3(mass / 12.0f * (h * h + l * l), mass / 12.0f * (w * w + l * l), mass / 12.0f * (w * w + h * h)));
}

void CarBody::collect_wheels() {
    eng::VehicleBody::collect_wheels();
    _w.assign(wheels().size(), WheelState{});
    for (size_t i = 0; i < wheels().size(); ++i) {
        eng::VehicleWheel* w = wheels()[i];
        WheelState& s = _w[i];
        s.steer_k = w->get_meta_or<float>("steer_k", 1.0f);
        const float* z = w->get_meta<float>("ack_z");
        const float* x = w->get_meta<float>("ack_x");
        const float* ref = w->get_meta<float>("ack_ref");
        s.ackermann = z && x && ref && std::isfinite(*z) && std::isfinite(*x) && std::isfinite(*ref);
        if (s.ackermann) {
            s.ack_z = *z;
            s.ack_x = *x;
            s.ack_ref = *ref;
        }
        s.rear = w->rest_position().z < 0.0f;
    }
    steer_wheels(_steer);
}

void CarBody::set_steer_angle(float a) {
    _steer = std::isfinite(a) ? std::clamp(a, -MAX_STEER, MAX_STEER) : 0.0f;
    steer_wheels(_steer);
}

void CarBody::steer_wheels(float angle) {
    const auto& ws = wheels();
    for (size_t i = 0; i < ws.size() && i < _w.size(); ++i) {
        if (!ws[i]->steering_wheel) continue;
        const WheelState& s = _w[i];
        float a = angle * s.steer_k;
        if (s.ackermann && std::fabs(angle) > 1e-4f) {
            // Every wheel aims square to one turning centre on the reference axle's line.
            const float r = s.ack_ref / std::tan(angle);
            const float d = r - s.ack_x;
            a = std::fabs(d) > 1e-3f ? std::atan(s.ack_z / d) : std::copysign(1.5f, s.ack_z * angle);
        }
        ws[i]->steering = a;
    }
}

float CarBody::ground_grip(size_t i) {
    WheelState& s = _w[i];
    const uint64_t id = wheels()[i]->contact_body_id();
    if (id != s.ground_id) {
        s.ground_id = id;
        const eng::Node* n = id ? eng::Node::from_instance_id(id) : nullptr;
        s.paved = n && n->is_in_group("paved");
    }
    return s.paved ? 1.0f : std::clamp(std::isfinite(soft_grip) ? soft_grip : 1.0f, 0.05f, 1.0f);
}

void CarBody::_physics_process(double delta) {
    const auto& ws = wheels();
    if (freeze() || ws.empty() || ws.size() != _w.size() || !(delta > 0.0)) return;
    const float dt = float(delta);
    const eng::Transform t = global_transform().orthonormalized();
    const eng::Vec3 fwd = t.basis[2];
    const eng::Vec3 vel = linear_velocity();
    const float v = glm::dot(vel, fwd);
    const float av = std::fabs(v);
    const float m = mass();
    _accel += ((v - _last_v) / dt - _accel) * std::min(1.0f, 4.0f * dt);
    _last_v = v;

    // Which way the driver wants to go; against the motion the pedal brakes.
    const float drive = driven && std::isfinite(drive_input) ? clamp1(drive_input) : 0.0f;
    float throttle = 0.0f, brake = 0.0f;
    if (std::fabs(drive) > 0.02f) {
        const int want = drive > 0.0f ? 1 : -1;
        const int moving = v > 0.8f ? 1 : v < -0.8f ? -1 : 0;
        if (moving != 0 && moving != want) {
            brake = std::fabs(drive);
        } else {
            if ((want > 0) != (_gear > 0)) {
                _gear = want;
                _shift = 0.0f;
            }
            throttle = std::fabs(drive);
        }
    }

    // Steering: slewed, and less lock at speed.
    const float steer_in = std::isfinite(steer_input) ? clamp1(steer_input) : 0.0f;
    const float lock = MAX_STEER * std::clamp(1.0f - av / 45.0f, 0.4f, 1.0f);
    _steer = approach(_steer, steer_in * lock, STEER_RATE * dt);
    steer_wheels(_steer);

    // Per-wheel load and grip.
    std::array<float, 16> load{}, grip{};
    int traction_contact = 0;
    const size_t n = std::min(ws.size(), load.size());
    for (size_t i = 0; i < n; ++i) {
        const eng::VehicleWheel* w = ws[i];
        if (!w->in_contact()) continue;
        load[i] = std::max(0.0f, w->stiffness * w->compression() * m);
        grip[i] = ground_grip(i);
        traction_contact += w->traction;
    }

    // Gearbox: automatic, from the road speed and the wheels' spin.
    float spin = 0.0f;
    int traction_n = 0;
    for (size_t i = 0; i < n; ++i)
        if (ws[i]->traction) {
            spin += _w[i].slip;
            ++traction_n;
        }
    spin = traction_n ? spin / float(traction_n) : 0.0f;
    const float road = av + spin * 8.0f * throttle;
    if (_shift > 0.0f) _shift -= dt;
    auto ratio_of = [&](int gear) { return gear > 0 ? GEARS[size_t(gear - 1)] * _final : _reverse_ratio * _final; };
    if (_gear > 0 && _shift <= 0.0f) {
        const float rpm_now = road / _radius * ratio_of(_gear) * RPM_PER_RAD_S;
        // Up only while the car still gathers speed, so a climb does not hunt between gears.
        if (rpm_now > UPSHIFT_RPM && _gear < int(GEARS.size()) && throttle > 0.1f && _accel > 0.3f) {
            ++_gear;
            _shift = SHIFT_UP_S;
        } else if (_gear > 1 && rpm_now < DOWNSHIFT_RPM) {
            --_gear;
            _shift = SHIFT_DOWN_S;
        }
    }
    const float ratio = ratio_of(_gear);
    const bool shifting = _shift > 0.0f;

    // Engine speed: the wheels' through the gears, a slipping clutch when pulling away.
    const float wheel_rpm = road / _radius * ratio * RPM_PER_RAD_S;
    float target = std::max(wheel_rpm, IDLE_RPM);
    if (std::abs(_gear) == 1 && !shifting) target = std::max(target, IDLE_RPM + throttle * 1800.0f);
    if (shifting) target = std::max(IDLE_RPM, wheel_rpm * 0.85f);
    _rpm += (target - _rpm) * std::min(1.0f, 10.0f * dt);
    _rpm = std::clamp(_rpm, 0.0f, 8000.0f);
    const float limiter = _rpm >= CUT_RPM ? 0.0f : _rpm > LIMIT_RPM ? (CUT_RPM - _rpm) / (CUT_RPM - LIMIT_RPM) : 1.0f;
    const float pull = shifting ? 0.0f : throttle * limiter;
    const float force = pull * _torque * torque_curve(_rpm) * ratio / _radius;
    const float dir = _gear > 0 ? 1.0f : -1.0f;

    // Brakes: the pedal shares its force by load (no wheel locks); standing still holds.
    const bool hold = driven && throttle == 0.0f && brake == 0.0f && av < 0.5f;
    float total_load = 0.0f;
    for (size_t i = 0; i < n; ++i) total_load += load[i];
    const float pedal = brake > 0.0f ? brake * BRAKE_G : hold ? HOLD_G : 0.0f;

    for (size_t i = 0; i < n; ++i) {
        eng::VehicleWheel* w = ws[i];
        WheelState& s = _w[i];
        const float peak = MU_LONG * grip[i] * load[i];
        const bool locked = handbrake && s.rear;
        float f = 0.0f;
        if (w->traction && traction_contact > 0 && w->in_contact() && !locked) {
            const float want = force / float(traction_contact);
            // Past the peak the wheel spins up and the tyre keeps only its sliding grip.
            s.slip = want > peak ? std::min(1.0f, s.slip + 4.0f * dt) : std::max(0.0f, s.slip - 3.0f * dt);
            f = std::min(want, peak * (1.0f - (1.0f - SLIDE_KEEP) * s.slip));
        } else if (locked && w->in_contact()) {
            s.slip = av > 1.0f ? 1.0f : 0.0f;
        } else {
            s.slip = std::max(0.0f, s.slip - 3.0f * dt);
        }
        w->engine_force = dir * f;
        float b = total_load > 0.0f ? pedal * m * G * load[i] / total_load : 0.0f;
        b = std::min(b, peak);
        if (locked) b = std::max(b, 2.0f * std::max(peak, m * G / float(n)));
        w->brake = f != 0.0f ? 0.0f : b;
        float side = MU_SIDE * grip[i];
        if (locked && av > 1.0f) side *= HANDBRAKE_SIDE;
        w->friction_slip = w->in_contact() ? std::max(side, 0.05f) : MU_SIDE;
    }

    // Rolling resistance (more on soft ground) and air drag.
    float roll = 0.0f;
    for (size_t i = 0; i < n; ++i) roll += (C_RR + C_RR_SOFT * (1.0f - grip[i])) * load[i] * (ws[i]->in_contact());
    // Along the ground only: the springs' settling is no wind. Small forces are left out so
    // a car at rest can fall asleep.
    const eng::Vec3 flat(vel.x, 0.0f, vel.z);
    const eng::Vec3 resist = -fwd * (roll * std::clamp(v / 0.5f, -1.0f, 1.0f)) - flat * (_drag * glm::length(flat));
    if (glm::dot(resist, resist) > 1.0f) apply_central_force(resist);
    if (throttle > 0.0f || brake > 0.0f) wake();

    _throttle = throttle;
    _brake = brake;
    _load += (pull * torque_curve(_rpm) - _load) * std::min(1.0f, 8.0f * dt);
}

void CarBody::reset_upright() {
    const eng::Transform t = global_transform().orthonormalized();
    eng::Vec3 f = t.basis[2];
    f.y = 0.0f;
    if (glm::length(f) < 0.2f) {  // on its nose or tail: the roof shows the way
        f = t.basis[1] * (t.basis[2].y > 0.0f ? -1.0f : 1.0f);
        f.y = 0.0f;
    }
    const float yaw = glm::length(f) > 1e-4f ? std::atan2(f.x, f.z) : 0.0f;
    eng::Vec3 p = t.origin;
    // Lift it so that the lowest wheel hangs 0.3 m above the ground under it.
    float bottom = 0.0f;
    for (const eng::VehicleWheel* w : wheels()) bottom = std::min(bottom, w->rest_position().y - w->radius);
    float y = p.y + 1.5f;
    if (eng::PhysicsWorld* pw = world()) {
        eng::RayQuery q(p + eng::Vec3(0, 4, 0), p - eng::Vec3(0, 30, 0), 1);
        q.exclude = {instance_id()};
        if (eng::RayHit h = pw->ray_cast(q)) y = h.point.y + 0.3f - bottom;
    }
    set_global_transform(eng::Transform::from_yaw(yaw, eng::Vec3(p.x, y, p.z)));
    set_linear_velocity(eng::Vec3(0.0f));
    set_angular_velocity(eng::Vec3(0.0f));
    for (WheelState& s : _w) s.slip = 0.0f;
    _accel = _last_v = 0.0f;
    wake();
}

}  // namespace native
