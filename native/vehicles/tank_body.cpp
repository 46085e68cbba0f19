#include "native/vehicles/tank_body.h"

#include <algorithm>
#include <cmath>

namespace native {

namespace {

constexpr float G = 9.8f;
constexpr float TWO_PI = 6.2831853f;
constexpr float MU_LONG = 1.0f;    // track grip along the belt on firm ground (times soft_grip)
constexpr float MU_SIDE = 0.9f;    // across it
constexpr float MU_TURN = 0.5f;    // the tracks' sliding grip that resists a turn
constexpr float GAIN = 0.5f;       // share of a side's speed error the belt takes out per tick
constexpr float TURN_ZONE = 0.08f;  // rad/s: below it the turning resistance grows with the rate
constexpr float C_RR = 0.02f;      // rolling resistance
constexpr float ACCEL = 5.0f;      // m/s^2: how fast the belt targets move
constexpr float MIN_POWER_V = 1.5f;
constexpr float TARGET_LEAD = 1.5f;  // m/s
constexpr float RAY_UP = 0.3f;     // the wheel rays start this far above the modelled wheel centre
constexpr float DAMPING = 0.6f;    // of critical, per wheel
constexpr float REST_V = 0.05f, REST_W = 0.04f, REST_TIME = 1.0f;

float approach(float v, float target, float step) {
    return v < target ? std::min(target, v + step) : std::max(target, v - step);
}
float clamp1(float v) { return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; }
eng::Vec2 perp(const eng::Vec2& d) { return {-d.y, d.x}; }

// A turn about X by an angle, as a basis.
eng::Mat3 about_x(float a) {
    const float c = std::cos(a), s = std::sin(a);
    eng::Mat3 m(1.0f);
    m[1] = eng::Vec3(0, c, s);
    m[2] = eng::Vec3(0, -s, c);
    return m;
}

}  // namespace

TankBody::TankBody(std::string name) : eng::RigidBody(std::move(name)) {}

void TankBody::configure(float mass, float power, float top_speed, float contact_length) {
    mass = std::isfinite(mass) ? std::max(mass, 100.0f) : 42000.0f;
    set_mass(mass);
    _power = std::isfinite(power) ? std::max(power, 1000.0f) : 1.1e6f;
    _top = std::isfinite(top_speed) ? std::max(top_speed, 1.0f) : 17.0f;
    _contact = std::isfinite(contact_length) ? std::clamp(contact_length, 0.5f, 20.0f) : 6.0f;
    // A box of a tank's proportions round the contact length.
    const float l = _contact * 1.2f, w = 3.4f, h = 2.2f;
    set_inertia(eng::Vec3(mass / 12.0f * (h * h + l * l), mass / 12.0f * (w * w + l * l), mass / 12.0f * (w * w + h * h)));
}

void TankBody::clear_running_gear() {
    _wheels.clear();
    _spinners.clear();
    _rays.clear();
    _hits.clear();
    _wheel_force.clear();
    for (Track& t : _track) {
        t.circles.clear();
        t.pieces.clear();
    }
}

void TankBody::add_road_wheel(eng::Node3D* node, int side, float radius, float track_thickness) {
    if (!node || side < 0 || side >= SIDES || int(_wheels.size()) >= MAX_WHEELS) return;
    Wheel w;
    w.ref = node;
    w.rest = node->transform();
    w.side = side;
    w.radius = std::isfinite(radius) ? std::clamp(radius, 0.05f, 2.0f) : 0.34f;
    w.thickness = std::isfinite(track_thickness) ? std::clamp(track_thickness, 0.0f, 0.5f) : 0.07f;
    _wheels.push_back(w);
    _rays.resize(_wheels.size());
    _hits.resize(_wheels.size());
    _wheel_force.resize(_wheels.size(), 0.0f);
}

void TankBody::add_spinner(eng::Node3D* node, int side, float radius, int kind) {
    if (!node || side < 0 || side >= SIDES || int(_spinners.size()) >= MAX_SPINNERS) return;
    Spinner s;
    s.ref = node;
    s.rest = node->transform();
    s.side = side;
    s.radius = std::isfinite(radius) ? std::clamp(radius, 0.02f, 2.0f) : 0.3f;
    s.kind = std::clamp(kind, 0, 2);
    _spinners.push_back(s);
}

void TankBody::set_track(int side, eng::MultiMeshPtr links, float x, float thickness, float pitch) {
    if (side < 0 || side >= SIDES) return;
    Track& t = _track[size_t(side)];
    t.links = std::move(links);
    t.x = std::isfinite(x) ? x : 0.0f;
    t.thickness = std::isfinite(thickness) ? std::clamp(thickness, 0.005f, 0.5f) : 0.07f;
    t.pitch = std::isfinite(pitch) ? std::clamp(pitch, 0.03f, 1.0f) : 0.17f;
    order_circles(side);
    t.pieces.resize(t.circles.size() * 2);
    lay_track(side, 0.0f);
    t.count = t.length > 0.0f ? std::max(4, int(std::lround(t.length / t.pitch))) : 0;
    t.buffer.assign(size_t(t.count) * 12, 0.0f);
    if (t.links) t.links->setup(t.count, false, false);
    lay_track(side, 0.0f);
}

// The belt runs under the road wheels from front to rear, round the rear end wheel, back over
// the return rollers and round the front end wheel: clockwise seen from the left.
void TankBody::order_circles(int side) {
    Track& t = _track[size_t(side)];
    t.circles.clear();
    std::vector<std::pair<float, int>> bottom, ends, top;
    for (size_t i = 0; i < _wheels.size(); ++i)
        if (_wheels[i].side == side) bottom.emplace_back(_wheels[i].rest.origin.z, int(i));
    for (size_t i = 0; i < _spinners.size(); ++i)
        if (_spinners[i].side == side)
            (_spinners[i].kind == Roller ? top : ends).emplace_back(_spinners[i].rest.origin.z, -int(i) - 1);
    std::sort(bottom.begin(), bottom.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::sort(top.begin(), top.end());
    std::sort(ends.begin(), ends.end());
    float mid = 0.0f;
    for (auto& b : bottom) mid += b.first;
    mid = bottom.empty() ? 0.0f : mid / float(bottom.size());
    auto push = [&](int src) {
        Circle c;
        c.src = src;
        t.circles.push_back(c);
    };
    for (auto& b : bottom) push(b.second);
    for (auto& e : ends)
        if (e.first < mid) push(e.second);
    for (auto& r : top) push(r.second);
    for (auto it = ends.rbegin(); it != ends.rend(); ++it)
        if (it->first >= mid) push(it->second);
}

void TankBody::lay_track(int side, float dt) {
    Track& t = _track[size_t(side)];
    const size_t n = t.circles.size();
    t.length = 0.0f;
    if (n < 2 || t.pieces.size() < n * 2) return;
    const float half = t.thickness * 0.5f;
    for (Circle& c : t.circles) {
        if (c.src >= 0) {
            const Wheel& w = _wheels[size_t(c.src)];
            c.c = eng::Vec2(w.rest.origin.z, w.rest.origin.y + w.lift);
            c.r = w.radius + half;
        } else {
            const Spinner& s = _spinners[size_t(-c.src - 1)];
            c.c = eng::Vec2(s.rest.origin.z, s.rest.origin.y);
            c.r = s.radius + half;
        }
    }
    // Tangents between neighbours (both wrapped clockwise, the belt outside), then the arcs.
    for (size_t i = 0; i < n; ++i) {
        const Circle& a = t.circles[i];
        const Circle& b = t.circles[(i + 1) % n];
        Piece& p = t.pieces[i * 2];
        eng::Vec2 d = b.c - a.c;
        const float l = glm::length(d);
        eng::Vec2 nrm(0.0f, 1.0f);
        if (l > 1e-4f) {
            d /= l;
            const float cs = std::clamp((a.r - b.r) / l, -1.0f, 1.0f);
            nrm = cs * d + std::sqrt(std::max(0.0f, 1.0f - cs * cs)) * perp(d);
        }
        p.arc = false;
        p.a = a.c + a.r * nrm;
        p.b = b.c + b.r * nrm;
        p.len = glm::length(p.b - p.a);
        p.c = nrm;  // kept for the arc that follows
    }
    for (size_t i = 0; i < n; ++i) {
        const Piece& in = t.pieces[i * 2];
        const Piece& out = t.pieces[((i + 1) % n) * 2];
        const Circle& c = t.circles[(i + 1) % n];
        Piece& p = t.pieces[i * 2 + 1];
        const float a_in = std::atan2(in.c.y, in.c.x), a_out = std::atan2(out.c.y, out.c.x);
        float sweep = std::fmod(a_in - a_out + 2.0f * TWO_PI, TWO_PI);
        if (sweep > 0.75f * TWO_PI) sweep = 0.0f;  // a wheel the belt only touches from inside
        p.arc = true;
        p.c = c.c;
        p.r = c.r;
        p.a0 = a_in;
        p.sweep = sweep;
        p.len = sweep * c.r;
    }
    for (const Piece& p : t.pieces) t.length += p.len;
    if (t.count <= 0 || t.length <= 0.0f) return;

    t.phase = std::fmod(t.phase + _belt[size_t(side)] * dt, t.length);
    if (t.phase < 0.0f) t.phase += t.length;
    const float step = t.length / float(t.count);
    size_t k = 0;
    float k_start = 0.0f;  // path distance where piece k starts
    for (int i = 0; i < t.count; ++i) {
        float s = t.phase + float(i) * step;
        if (s >= t.length) s -= t.length;
        if (s < k_start) {
            k = 0;
            k_start = 0.0f;
        }
        while (k + 1 < t.pieces.size() && s > k_start + t.pieces[k].len) {
            k_start += t.pieces[k].len;
            ++k;
        }
        const Piece& p = t.pieces[k];
        const float u = s - k_start;
        eng::Vec2 at, dir;
        if (p.arc && p.r > 0.0f) {
            const float ang = p.a0 - u / p.r;
            at = p.c + p.r * eng::Vec2(std::cos(ang), std::sin(ang));
            dir = eng::Vec2(std::sin(ang), -std::cos(ang));
        } else {
            const eng::Vec2 d = p.b - p.a;
            dir = p.len > 1e-5f ? d / p.len : eng::Vec2(1.0f, 0.0f);
            at = p.a + dir * u;
        }
        // Link frame: X across, Z along the belt, Y outward.
        float* f = &t.buffer[size_t(i) * 12];
        const eng::Vec3 bx(1, 0, 0), by(0, dir.x, -dir.y), bz(0, dir.y, dir.x), o(t.x, at.y, at.x);
        for (int r = 0; r < 3; ++r) {
            f[r * 4 + 0] = bx[r];
            f[r * 4 + 1] = by[r];
            f[r * 4 + 2] = bz[r];
            f[r * 4 + 3] = o[r];
        }
    }
    if (t.links) t.links->write_buffer(t.buffer.data(), t.buffer.size());
}

float TankBody::forward_speed() const {
    return glm::dot(linear_velocity(), glm::normalize(global_transform().basis[2]));
}

float TankBody::yaw_rate() const {
    return glm::dot(angular_velocity(), glm::normalize(global_transform().basis[1]));
}

void TankBody::set_puppet_body(bool on) {
    _puppet = on;
    _has_last = false;
    if (on) {
        driven = false;
        drive_input = steer_input = 0.0f;
    }
}

// Road wheels: one ray each from above the modelled centre down the hull's up axis.
void TankBody::cast_wheels(const eng::Transform& t) {
    eng::PhysicsWorld* pw = world();
    const eng::Vec3 up = t.basis[1];
    for (size_t i = 0; i < _wheels.size(); ++i) {
        const Wheel& w = _wheels[i];
        const eng::Vec3 c = t.xform(w.rest.origin);
        _rays[i].from = c + up * RAY_UP;
        _rays[i].to = c - up * (w.radius + w.thickness + DOWN_TRAVEL);
        _rays[i].exclude = instance_id();
    }
    if (pw && !_rays.empty()) {
        pw->ray_cast_batch(_rays, GROUND_MASK, _hits);
    } else {
        for (eng::RayHit& h : _hits) h = eng::RayHit{};
    }
}

// Poses the road wheels on their springs and turns everything by belt travel.
void TankBody::gear_step(float dt) {
    for (Wheel& w : _wheels) {
        w.angle = std::fmod(w.angle + _belt[size_t(w.side)] * dt / w.radius, TWO_PI);
        if (eng::Node3D* n = w.ref.get())
            n->set_transform(eng::Transform(w.rest.basis * about_x(w.angle), w.rest.origin + eng::Vec3(0, w.lift, 0)));
    }
    for (Spinner& s : _spinners) {
        s.angle = std::fmod(s.angle + _belt[size_t(s.side)] * dt / s.radius, TWO_PI);
        if (eng::Node3D* n = s.ref.get()) n->set_transform(eng::Transform(s.rest.basis * about_x(s.angle), s.rest.origin));
    }
    for (int side = 0; side < SIDES; ++side) lay_track(side, dt);
}

void TankBody::puppet_step(double delta) {
    if (!(delta > 0.0)) return;
    const float dt = float(delta);
    const eng::Transform t = global_transform().orthonormalized();
    float v = 0.0f, w = 0.0f;
    if (_has_last) {
        v = glm::dot(t.origin - _last_pose.origin, t.basis[2]) / dt;
        const eng::Vec3 f0 = _last_pose.basis[2], f1 = t.basis[2];
        const float a0 = std::atan2(f0.x, f0.z), a1 = std::atan2(f1.x, f1.z);
        float d = a1 - a0;
        while (d > 3.14159265f) d -= TWO_PI;
        while (d < -3.14159265f) d += TWO_PI;
        w = d / dt;
    }
    _last_pose = t;
    _has_last = true;
    if (!std::isfinite(v) || std::fabs(v) > 60.0f) v = 0.0f;
    if (!std::isfinite(w) || std::fabs(w) > 10.0f) w = 0.0f;
    cast_wheels(t);
    for (size_t i = 0; i < _wheels.size(); ++i) {
        Wheel& wh = _wheels[i];
        const float span = RAY_UP + wh.radius + wh.thickness;
        wh.contact = _hits[i].hit;
        const float e = wh.contact ? span - _hits[i].fraction * (span + DOWN_TRAVEL) : -DOWN_TRAVEL;
        wh.lift = std::clamp(e, -DOWN_TRAVEL, UP_TRAVEL);
    }
    for (int s = 0; s < SIDES; ++s) _belt[size_t(s)] = v - w * _track[size_t(s)].x;
    gear_step(dt);
}

void TankBody::_physics_process(double delta) {
    if (freeze() || _puppet || _wheels.empty() || !(delta > 0.0)) return;
    const float dt = float(delta);
    const bool powered = engine_on && driven;
    const float drive = powered ? clamp1(drive_input) : 0.0f;
    const float steer = powered ? clamp1(steer_input) : 0.0f;
    const bool neutral = std::fabs(drive) < 0.02f && std::fabs(steer) < 0.02f;

    // At rest with nothing asked: let it sleep, and touch nothing while it does.
    if (sleeping()) {
        if (neutral) return;
        wake();
    }
    const eng::Vec3 vel = linear_velocity(), ang = angular_velocity();
    if (neutral && glm::length(vel) < REST_V && glm::length(ang) < REST_W) {
        _rest_t += dt;
        if (_rest_t > REST_TIME) {
            _belt = {0.0f, 0.0f};
            _target = {0.0f, 0.0f};
            set_linear_velocity(eng::Vec3(0.0f));
            set_angular_velocity(eng::Vec3(0.0f));
            set_sleeping(true);
            return;
        }
    } else {
        _rest_t = 0.0f;
    }

    const eng::Transform t = global_transform().orthonormalized();
    const eng::Vec3 up = t.basis[1], side_ax = t.basis[0], fwd = t.basis[2];
    const eng::Vec3 com = t.xform(center_of_mass());
    const float m = mass();
    const float n_wheels = float(_wheels.size());
    const float m_w = m / n_wheels;
    const float k = m_w * G / (DOWN_TRAVEL + SAG);
    const float c_damp = 2.0f * DAMPING * std::sqrt(k * m_w);
    const float f_cap = 6.0f * m_w * G;

    // Springs.
    cast_wheels(t);
    std::array<float, SIDES> load{0.0f, 0.0f};
    for (size_t i = 0; i < _wheels.size(); ++i) {
        Wheel& w = _wheels[i];
        const eng::RayHit& h = _hits[i];
        const float span = RAY_UP + w.radius + w.thickness;
        w.contact = h.hit;
        _wheel_force[i] = 0.0f;
        if (!h.hit) {
            w.lift = approach(w.lift, -DOWN_TRAVEL, 1.5f * dt);
            w.last_c = -1.0f;
            continue;
        }
        const float e = span - h.fraction * (span + DOWN_TRAVEL);  // ground above the modelled bottom
        const float c = std::max(0.0f, e + DOWN_TRAVEL);
        const float rate = w.last_c >= 0.0f ? (c - w.last_c) / dt : 0.0f;
        w.last_c = c;
        float f = k * c + c_damp * rate;
        if (e > UP_TRAVEL) f += 4.0f * k * (e - UP_TRAVEL);  // the bump stop
        f = std::clamp(f, 0.0f, f_cap);
        _wheel_force[i] = f;
        w.lift = std::clamp(e, -DOWN_TRAVEL, UP_TRAVEL);
        load[size_t(w.side)] += f;
        const eng::Vec3 n = glm::dot(h.normal, h.normal) > 0.5f ? h.normal : up;
        apply_force(n * f, h.point - t.origin);
    }
    const float total = load[0] + load[1];

    // Belt targets: skid steering, less turn at speed.
    const float v = glm::dot(vel, fwd);
    const float w_yaw = glm::dot(ang, up);
    const float want_v = drive * (drive >= 0.0f ? _top : _top * REVERSE_SHARE);
    const float turn = steer * PIVOT_RATE * (1.0f - 0.5f * std::clamp(std::fabs(v) / _top, 0.0f, 1.0f));
    const float grip = std::clamp(std::isfinite(soft_grip) ? soft_grip : 1.0f, 0.05f, 1.0f);
    const eng::Vec3 g = world() ? world()->gravity() : eng::Vec3(0, -G, 0);
    float pull = 0.0f;
    for (int s = 0; s < SIDES; ++s) {
        const Track& tr = _track[size_t(s)];
        const float x = tr.x != 0.0f ? tr.x : (s == 0 ? 1.42f : -1.42f);
        const float want = std::clamp(want_v - turn * x, -_top, _top);
        const float n = load[size_t(s)];
        const eng::Vec3 at = com + side_ax * (x - glm::dot(com - t.origin, side_ax));  // the track's line, level with the centre of mass
        const eng::Vec3 ground_v = vel + glm::cross(ang, at - com);
        const float vg = glm::dot(ground_v, fwd);
        // The target leads the ground by a little at most, so a tank held back by a climb
        // slows at once when the driver lets go.
        float& tg = _target[size_t(s)];
        tg = std::clamp(tg, vg - TARGET_LEAD, vg + TARGET_LEAD);
        tg = approach(tg, want, (powered ? ACCEL : 2.0f * ACCEL) * dt);
        const float vl = glm::dot(ground_v, side_ax);
        if (n <= 0.0f || total <= 0.0f) {
            _belt[size_t(s)] = approach(_belt[size_t(s)], _target[size_t(s)], 4.0f * dt);
            continue;
        }
        const float ms = m * n / total;
        // Along: take out a share of the speed error each tick, hold the slope's pull.
        const float err = _target[size_t(s)] - vg;
        float f_want = ms * (GAIN * err / dt - glm::dot(g, fwd)) + std::copysign(C_RR * n, -vg) * std::min(1.0f, std::fabs(vg) / 0.3f);
        const float f_grip = MU_LONG * grip * n;
        float f = std::clamp(f_want, -f_grip, f_grip);
        const bool pulling = powered && f * vg > 0.0f;
        if (pulling) {
            const float f_pow = 0.5f * _power / std::max(std::fabs(vg), MIN_POWER_V);
            f = std::clamp(f, -f_pow, f_pow);
        }
        // The belt runs ahead of the ground by the part of the wish the grip could not give.
        float slip = 0.0f;
        if (std::fabs(f_want) > f_grip && (!pulling || f_grip < 0.5f * _power / std::max(std::fabs(vg), MIN_POWER_V)))
            slip = err * (1.0f - f_grip / std::fabs(f_want));
        _belt[size_t(s)] = vg + slip;
        if (powered && f * vg > 0.0f) pull += std::fabs(f * vg);
        // Across: strong friction, holding the slope's sideways pull too.
        float f_side = ms * (-GAIN * vl / dt - glm::dot(g, side_ax));
        f_side = std::clamp(f_side, -MU_SIDE * grip * n, MU_SIDE * grip * n);
        apply_force(fwd * f + side_ax * f_side, at - t.origin);
    }
    // The tracks' ends slide sideways in a turn: a moment against the yaw, over the contact
    // length; gentle near zero so a straight run holds straight without chatter.
    if (total > 0.0f) {
        const float m_max = MU_TURN * grip * total * _contact / 4.0f;
        const float m_res = -m_max * std::clamp(w_yaw / TURN_ZONE, -1.0f, 1.0f);
        apply_torque(up * m_res);
    }

    // Engine: idle to the governed speed with belt speed and pull.
    const float belt_share = std::max(std::fabs(_belt[0]), std::fabs(_belt[1])) / _top;
    const float want_rpm = engine_on ? IDLE_RPM + (MAX_RPM - IDLE_RPM) *
                                                      std::clamp(std::max(belt_share, 0.45f * std::max(std::fabs(drive), std::fabs(steer))), 0.0f, 1.0f)
                                     : 0.0f;
    _rpm += (want_rpm - _rpm) * std::min(1.0f, 4.0f * dt);
    _load += (std::clamp(pull / _power, 0.0f, 1.0f) - _load) * std::min(1.0f, 6.0f * dt);

    gear_step(dt);
}

}  // namespace native
