/*
 * Steps a winged aircraft once per physics tick: engine_step moves the engine speed, legs_step
 * casts the leg rays and applies wheel forces, and aero_step applies thrust, lift, drag and
 * control moments. The order matters, because aero_step reads the ground contact legs_step has
 * just found, while engine_step sees that of the tick before. A plane left still on the ground
 * without demand is put to sleep.
 */
#include "native/vehicles/aircraft_body.h"

#include <algorithm>
#include <cmath>

namespace native {

namespace {

constexpr float G = 9.8f;
constexpr float RAY_UP = 0.5f;        // leg rays start this far above the modelled wheel centre
constexpr float BUMP = 0.45f;         // compression where the bump stop takes over
constexpr float LEG_DAMPING = 0.45f;  // of critical, per leg
constexpr float MU_SIDE = 0.9f, MU_BRAKE = 0.5f, C_RR = 0.015f;
constexpr float GAIN = 0.5f;          // share of a wheel's sideways slip taken out per tick
constexpr float CD0 = 0.03f, CD_INDUCED = 0.045f, CD_FLAPS = 0.03f, CD_GEAR = 0.012f;
constexpr float SIDE_FORCE = 0.25f;   // side force per radian of sideslip, per wing area
// Control moments as angular accelerations at full authority.
constexpr float PITCH_W = 2.0f, PITCH_Z = 0.8f;  // the pitch's natural frequency and damping
constexpr float PULL = 0.22f, PUSH = 0.18f;      // elevator's reach in angle of attack
constexpr float ROLL_RATE = 1.0f, ROLL_GAIN = 3.0f, ROLL_LEVEL = 0.4f, DIHEDRAL = 1.5f;
constexpr float STALL_BREAK = 20.0f;
constexpr float PATH_HOLD = 0.5f;  // trim per radian of climb or descent
constexpr float YAW_W = 1.5f, YAW_Z = 0.7f, RUDDER = 0.3f;
constexpr float SPOOL_UP = 0.35f, SPOOL_DOWN = 0.25f;  // engine speed share per second
constexpr float REST_V = 0.05f, REST_W = 0.04f, REST_TIME = 1.0f;

float approach(float v, float target, float step) {
    return v < target ? std::min(target, v + step) : std::max(target, v - step);
}
// std::clamp would let NaN through, so a non-finite input counts as a centred control; infinity
// gives 0 too, not the limit.
float clamp1(float v) { return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; }
float clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

}  // namespace

AircraftBody::AircraftBody(std::string name) : eng::RigidBody(std::move(name)) {
    // The belly's touches tell that a plane with its gear up is down.
    set_contact_monitor(true);
    set_max_contacts_reported(4);
}

void AircraftBody::set_box_inertia(const eng::Vec3& size, float k) {
    const eng::Vec3 s = glm::max(glm::abs(size), eng::Vec3(0.1f));
    // Uses the mass at the time of the call, so set the mass first. At 12000 kg a box 4 high and
    // 20 long gets 1000 * (16 + 400) = 416000 about x.
    const float f = (std::isfinite(k) && k > 0.0f ? k : 1.0f) * mass() / 12.0f;
    set_inertia(eng::Vec3(f * (s.y * s.y + s.z * s.z), f * (s.x * s.x + s.z * s.z), f * (s.x * s.x + s.y * s.y)));
}

// Legs keep the order of the calls, which the per-leg queries index by. A leg beyond MAX_LEGS or
// with a non-finite position is ignored.
void AircraftBody::add_leg(const eng::Vec3& position, float radius, bool nose, float spring) {
    if (_leg_n >= MAX_LEGS || !std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) return;
    Leg& l = _legs[size_t(_leg_n++)];
    l.pos = position;
    l.radius = std::isfinite(radius) ? std::clamp(radius, 0.1f, 2.0f) : 0.5f;
    l.spring = std::isfinite(spring) ? std::clamp(spring, 1000.0f, 1e8f) : 500000.0f;
    l.nose = nose;
    l.lift = -LEG_EXTENSION;
}

void AircraftBody::set_rpm(float value) { _rpm = clamp01(value); }

float AircraftBody::lift_coefficient(float alpha, float flaps) {
    const float base = CL0 + CL_FLAPS * clamp01(flaps);
    const float crit = critical_angle();
    // The critical angle is (1.6 - 0.25) / 5 = 0.27 rad, where the clean wing gives 1.6. Past it
    // lift falls over 0.12 rad to 55 percent, so 0.88 from 0.39 on.
    if (alpha <= crit) return std::max(base + CL_SLOPE * alpha, -0.8f);
    // Past the critical angle the flow breaks away: lift falls to about half.
    const float top = base + CL_SLOPE * crit;
    return top * (1.0f - 0.45f * std::clamp((alpha - crit) / 0.12f, 0.0f, 1.0f));
}

void AircraftBody::engine_step(float dt) {
    const float tx = piloted ? clamp1(taxi) : 0.0f;
    const float thr = clamp01(throttle);
    const bool taxiing = _on_ground && thr < 0.02f && std::fabs(tx) > 0.02f;
    // Taxiing needs some engine speed although the throttle is shut: full taxi asks for 0.35, so
    // the target is 0.3 + 0.7 * 0.35 = 0.545.
    const float demand = std::max(thr, taxiing ? 0.35f * std::fabs(tx) : 0.0f);
    const float target = engine_on ? IDLE_RPM + (1.0f - IDLE_RPM) * demand : 0.0f;
    _rpm = approach(_rpm, target, (target > _rpm ? SPOOL_UP : SPOOL_DOWN) * dt);
}

void AircraftBody::legs_step(const eng::Transform& t, float dt, float stick_scale) {
    const eng::Vec3 up = t.basis[1], left = t.basis[0], fwd = t.basis[2];
    const float rud = clamp1(rudder) * stick_scale;
    // Steering fades with speed: 0.6 rad at a standstill, 0.3 at 6 m/s. The sign flips because
    // positive angles turn toward the left axis and positive rudder means right.
    _steer = -rud * MAX_STEER / (1.0f + _airspeed / 6.0f);
    const float m = mass();
    _on_ground = false;
    if (!_gear_down || _leg_n == 0) {
        for (int i = 0; i < _leg_n; ++i) {
            Leg& l = _legs[size_t(i)];
            l.contact = false;
            // -1 marks no earlier contact, so the first tick of the next touch gets no damper
            // force from a made-up rate.
            l.last_c = -1.0f;
            l.lift = approach(l.lift, -LEG_EXTENSION, dt);
            l.roll_speed = approach(l.roll_speed, 0.0f, 10.0f * dt);
        }
        // On the belly: whatever holds the body up from below.
        for (const eng::ContactInfo& c : contacts())
            if (c.normal.y > 0.5f) _on_ground = true;
        return;
    }
    eng::PhysicsWorld* pw = world();
    for (int i = 0; i < _leg_n; ++i) {
        const Leg& l = _legs[size_t(i)];
        const eng::Vec3 c = t.xform(l.pos);
        // The ray runs from above the wheel centre to the bottom of the fully hanging wheel, so a
        // hit short of its end means compression.
        _rays[size_t(i)].from = c + up * RAY_UP;
        _rays[size_t(i)].to = c - up * (l.radius + LEG_EXTENSION);
        _rays[size_t(i)].exclude = instance_id();
    }
    if (pw) {
        pw->ray_cast_batch(std::span<const eng::RaySegment>(_rays.data(), size_t(_leg_n)), GROUND_MASK,
                           std::span<eng::RayHit>(_hits.data(), size_t(_leg_n)));
    } else {
        for (eng::RayHit& h : _hits) h = eng::RayHit{};
    }
    for (int i = 0; i < _leg_n; ++i) {
        Leg& l = _legs[size_t(i)];
        const eng::RayHit& h = _hits[size_t(i)];
        l.contact = h.hit;
        if (!h.hit) {
            l.last_c = -1.0f;
            l.lift = approach(l.lift, -LEG_EXTENSION, dt);
            l.roll_speed = approach(l.roll_speed, 0.0f, 2.0f * dt);
            continue;
        }
        _on_ground = true;
        const float span = RAY_UP + l.radius + LEG_EXTENSION;
        // What is left of the ray past the hit is how far the wheel is pushed up. With radius 0.5
        // the span is 1.1, so a fraction of 0.8 gives 0.22 m, and lift is 0.12.
        const float comp = std::max(0.0f, (1.0f - h.fraction) * span);
        const float rate = l.last_c >= 0.0f ? (comp - l.last_c) / dt : 0.0f;
        l.last_c = comp;
        l.lift = std::min(comp, BUMP) - LEG_EXTENSION;
        // Shares of the weight: 0.1 on the nose and 0.45 on each of two main legs make up the
        // whole.
        const float m_leg = m * (l.nose ? 0.1f : 0.45f);
        const float damper = 2.0f * LEG_DAMPING * std::sqrt(l.spring * m_leg);
        float f = l.spring * comp + damper * rate;
        if (comp > BUMP) f += 5.0f * l.spring * (comp - BUMP);
        // The ground can only push, so a fast rebound must not turn the damper into a pull; the
        // upper cap bounds the kick of a hard landing.
        f = std::clamp(f, 0.0f, 8.0f * m_leg * G);
        const eng::Vec3 n = glm::dot(h.normal, h.normal) > 0.5f ? h.normal : up;
        const eng::Vec3 at = h.point - t.origin;
        // The wheel's rolling direction: the nose wheel turns with the steering.
        const float s = l.nose ? _steer : 0.0f;
        const eng::Vec3 dir = fwd * std::cos(s) + left * std::sin(s);
        const eng::Vec3 side = left * std::cos(s) - fwd * std::sin(s);
        const eng::Vec3 vp = velocity_at(h.point);
        const float v_roll = glm::dot(vp, dir), v_side = glm::dot(vp, side);
        l.roll_speed = v_roll;
        const float f_side = std::clamp(-v_side * m_leg * GAIN / dt, -MU_SIDE * f, MU_SIDE * f);
        // Rolling resistance fades out below 0.3 m/s, or it would flip sign at full strength
        // around a standstill. The brake replaces it on the main wheels.
        float f_roll = -std::copysign(C_RR * f, v_roll) * std::min(1.0f, std::fabs(v_roll) / 0.3f);
        if (brake && !l.nose) f_roll = std::clamp(-v_roll * m_leg * GAIN / dt, -MU_BRAKE * f, MU_BRAKE * f);
        apply_force(n * f + side * f_side + dir * f_roll, at);
    }
}

void AircraftBody::aero_step(const eng::Transform& t, float dt) {
    const eng::Vec3 up = t.basis[1], left = t.basis[0], fwd = t.basis[2];
    const eng::Vec3 v = linear_velocity();
    const eng::Vec3 vb(glm::dot(v, left), glm::dot(v, up), glm::dot(v, fwd));
    const float m = mass();
    const float stick = piloted ? 1.0f : 0.0f;
    const float el = clamp1(elevator) * stick, ail = clamp1(aileron) * stick, rud = clamp1(rudder) * stick;
    const float tx = clamp1(taxi) * stick;
    const float thr = clamp01(throttle);
    const float area = std::isfinite(wing_area) && wing_area > 1.0f ? wing_area : 75.0f;

    // Thrust, or on idle the slow roll of taxiing.
    _reverser = false;
    _thrust = 0.0f;
    if (engine_on) {
        if (_on_ground && thr < 0.02f && std::fabs(tx) > 0.02f) {
            const float want = tx > 0.0f ? tx * TAXI_SPEED : tx * BACK_SPEED;
            const float spool = std::clamp(_rpm / IDLE_RPM, 0.0f, 1.0f);
            // Pushes in proportion to the missing speed, within limits: 12000 kg at rest with full
            // taxi asks for 57600 N and gets 0.25 * 84000 = 21000 N.
            _thrust = std::clamp((want - vb.z) * m * 0.6f, -0.2f * thrust_max, 0.25f * thrust_max) * spool;
            _reverser = _thrust < -1.0f;
        } else {
            const float pv = std::max(prop_v, 1.0f);
            // No thrust at idle speed or below, and none from prop_v up; at full engine speed and
            // half of prop_v it is half of thrust_max.
            _thrust = thrust_max * std::clamp((_rpm - IDLE_RPM) / (1.0f - IDLE_RPM), 0.0f, 1.0f) *
                      std::max(0.0f, 1.0f - vb.z / pv);
        }
        apply_central_force(fwd * _thrust);
    }

    // Flaps come down by themselves below their speed.
    const float flaps_want = std::clamp((flaps_speed + 4.0f - _airspeed) / 8.0f, 0.0f, 1.0f);
    // With flaps_speed at 72 the wanted share is 1 up to 68 m/s, 0.5 at 72 and 0 from 76; full
    // travel takes 4 s.
    _flaps = approach(_flaps, flaps_want, 0.25f * dt);

    const float q = 0.5f * AIR_DENSITY * _airspeed * _airspeed;
    _alpha = _beta = 0.0f;
    _stalled = false;
    if (_airspeed > 2.0f && vb.z > 0.5f) {
        const eng::Vec3 vh = v / _airspeed;
        _alpha = std::atan2(-vb.y, vb.z) + INCIDENCE;
        _beta = std::atan2(vb.x, vb.z);
        const float crit = critical_angle();
        const float cl = lift_coefficient(_alpha, _flaps);
        _stalled = !_on_ground && _alpha > crit && _airspeed > 10.0f;
        float cd = CD0 + CD_INDUCED * cl * cl + CD_FLAPS * _flaps + (_gear_down ? CD_GEAR : 0.0f);
        if (_alpha > crit) cd += 0.4f * std::min(1.0f, (_alpha - crit) / 0.2f);
        // Perpendicular to both path and wing, so lift turns the path without adding speed; up
        // stands in when the plane slides straight along its wing.
        eng::Vec3 lift_dir = glm::cross(vh, left);
        const float ll = glm::length(lift_dir);
        lift_dir = ll > 1e-3f ? lift_dir / ll : up;
        apply_central_force(lift_dir * (q * area * cl) - vh * (q * area * cd) - left * (q * area * SIDE_FORCE * _beta));
    } else if (_airspeed > 0.5f) {
        apply_central_force(-v / _airspeed * (q * area * CD0));
    }

    // Control moments, as angular accelerations scaled by the body's inertia.
    const float cs = std::max(control_speed, 1.0f);
    // Authority is 1 at control_speed, 0.25 at half of it, and stops growing at 1.6.
    const float qf = std::clamp(q / (0.5f * AIR_DENSITY * cs * cs), 0.0f, 1.6f);
    if (qf <= 0.0f) return;
    const eng::Vec3 w = angular_velocity();
    const eng::Vec3 wb(glm::dot(w, left), glm::dot(w, up), glm::dot(w, fwd));
    const float crit = critical_angle();
    // With the stick let go the nose settles where the wing brings the path back to level; on the
    // ground it stays on its wheels until pulled.
    float trim = INCIDENCE;
    if (!_on_ground) {
        const float cl_need = m * G / std::max(q * area, 1.0f);
        const float climb = std::asin(std::clamp(v.y / std::max(_airspeed, 1.0f), -1.0f, 1.0f));
        // Finds the angle whose lift carries the weight: 12000 kg on 75 m^2 at 80 m/s with flaps
        // up needs a coefficient of 0.4, so (0.4 - 0.25) / 5 = 0.03 rad in level flight. A climb
        // lowers it, a descent raises it, and the cap stays 0.08 below the critical angle.
        trim = std::clamp((cl_need - CL0 - CL_FLAPS * _flaps) / CL_SLOPE - PATH_HOLD * climb, -0.1f, crit - 0.08f);
    }
    const float target = trim + (el >= 0.0f ? el * PULL : el * PUSH);
    // A positive turn about the left axis takes the nose down, hence the sign here and again in
    // the torque.
    const float pitch_rate = -wb.x;
    const float sq = std::sqrt(qf);
    // A spring and damper on the angle of attack: stiffness goes with qf and damping with its
    // root, which holds the damping ratio at PITCH_Z. In the air the stiffness keeps a floor, so
    // the nose still follows the path when slow.
    float pitch_acc = (_on_ground ? qf : std::max(qf, 0.5f)) * PITCH_W * PITCH_W * (target - _alpha) - 2.0f * PITCH_Z * PITCH_W * sq * pitch_rate;
    // The stall breaks the nose down, hard enough to be felt even when slow.
    if (_alpha > crit - 0.02f && !_on_ground) pitch_acc -= STALL_BREAK * std::max(qf, 0.5f) * (_alpha - crit + 0.05f);
    // Aileron asks for a roll rate, not a bank angle. Sideslip to the left rolls the plane right,
    // away from the slip.
    float roll_acc = qf * ROLL_GAIN * (ail * ROLL_RATE - wb.z) + qf * DIHEDRAL * _beta;
    if (std::fabs(ail) < 0.05f && !_on_ground) roll_acc -= qf * ROLL_LEVEL * std::asin(std::clamp(left.y, -1.0f, 1.0f));
    const float yaw_acc = qf * YAW_W * YAW_W * _beta - 2.0f * YAW_Z * YAW_W * sq * wb.y - qf * RUDDER * rud;
    const eng::Vec3 in = inertia();
    apply_torque(left * (-pitch_acc * in.x) + up * (yaw_acc * in.y) + fwd * (roll_acc * in.z));
}

void AircraftBody::_physics_process(double delta) {
    if (freeze() || !(delta > 0.0)) return;
    const float dt = float(delta);
    const float stick = piloted ? 1.0f : 0.0f;
    // Runs before the sleep test, so the engines of a parked plane still spool.
    engine_step(dt);
    const bool demand = engine_on && (clamp01(throttle) > 0.02f || std::fabs(clamp1(taxi) * stick) > 0.02f);
    if (sleeping()) {
        if (!demand) return;
        wake();
    }
    const eng::Transform t = global_transform().orthonormalized();
    const eng::Vec3 v = linear_velocity();
    _airspeed = glm::length(v);
    if (!std::isfinite(_airspeed)) _airspeed = 0.0f;
    legs_step(t, dt, stick);
    aero_step(t, dt);
    // A single slow tick, such as the turning point of a rocking motion, must not put the plane to
    // sleep, so the calm has to last. Once asleep, the leg and air steps are skipped until it
    // wakes.
    if (_on_ground && !demand && glm::length(v) < REST_V && glm::length(angular_velocity()) < REST_W) {
        _rest_t += dt;
        if (_rest_t > REST_TIME) {
            set_linear_velocity(eng::Vec3(0.0f));
            set_angular_velocity(eng::Vec3(0.0f));
            set_sleeping(true);
        }
    } else {
        _rest_t = 0.0f;
    }
}

}  // namespace native
