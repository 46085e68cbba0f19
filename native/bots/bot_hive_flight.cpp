// The brain's pilots: a helicopter climbs straight up, flies level over the ground to its
// point, slows down on the way in and sets down there; an attack helicopter stays up and
// holds off what it fights. The plane rolls down its runway, climbs, flies over its drop
// point (the point of its move order) and says "drop", comes back along the runway's line,
// lands, brakes and says "parked". All through the sticks, as a player would fly.
#include <algorithm>
#include <cmath>

#include "engine/physics/character_body.h"
#include "native/bots/bot_hive.h"
#include "native/vehicles/aircraft_body.h"
#include "native/vehicles/heli_body.h"

namespace native {

namespace {

constexpr float G = 9.8f;

float flat_len(const eng::Vec3& a, const eng::Vec3& b) { return glm::length(eng::Vec2(a.x - b.x, a.z - b.z)); }
bool finite3(const eng::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float clamp1(float v) { return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; }

// The body's forward and left along the ground.
struct Flat {
    eng::Vec2 f{0.0f, 1.0f}, l{1.0f, 0.0f};
    explicit Flat(const eng::Transform& xf) {
        eng::Vec2 v(xf.basis[2].x, xf.basis[2].z);
        if (glm::length(v) > 1e-4f) f = glm::normalize(v);
        l = eng::Vec2(f.y, -f.x);
    }
    // How far to the right of the nose a point lies, radians.
    float right_of(const eng::Vec2& d) const { return -std::atan2(glm::dot(d, l), glm::dot(d, f)); }
};

}  // namespace

void BotHive::set_air(int id, int mode, const eng::Vec3& runway, const eng::Vec3& dir, float length) {
    Bot* b = at(id);
    if (!b) return;
    b->air = mode == AIR_HELI || mode == AIR_ATTACK || mode == AIR_PLANE ? mode : int(AIR_NONE);
    b->runway = finite3(runway) ? runway : eng::Vec3(0.0f);
    eng::Vec3 d(dir.x, 0.0f, dir.z);
    b->runway_dir = finite3(d) && glm::length(d) > 1e-3f ? glm::normalize(d) : eng::Vec3(0.0f, 0.0f, -1.0f);
    b->runway_len = std::isfinite(length) ? std::clamp(length, 0.0f, 20000.0f) : 0.0f;
    b->phase = AIR_IDLE;
    b->phase_t = 0.0f;
    b->dropped = b->parked = false;
    b->drop_best = 1e30f;
}

void BotHive::set_chute(int id, bool on) {
    if (Bot* b = at(id)) b->chute = on;
}

void BotHive::sink(Bot& b, int id, float dt) {
    eng::CharacterBody* body = b.body.get();
    eng::Vec2 drift(0.0f);
    if (!b.order_points.empty()) {
        const eng::Vec2 d(b.order_points[0].x - b.pos.x, b.order_points[0].z - b.pos.z);
        const float l = glm::length(d);
        if (l > 1.0f) drift = d / l * std::min(CHUTE_GLIDE, l);
    }
    // The jump's own speed dies away under the canopy.
    eng::Vec2 h(body->velocity.x, body->velocity.z);
    h += (drift - h) * std::min(1.0f, 1.5f * dt);
    const float vy = std::max(body->velocity.y - GRAVITY * dt, -CHUTE_SINK);
    body->velocity = eng::Vec3(h.x, vy, h.y);
    body->move_and_slide(dt);
    b.pos = body->global_position();
    b.pose.speed = 0.0f;
    b.pose.stance = 0.0f;
    if (body->is_on_floor()) {
        b.chute = false;
        body->velocity = eng::Vec3(0.0f);
        b.goal_sent = false;
        emit("landed", id);
    }
}

void BotHive::fly_heli(Bot& b, float dt) {
    HiveDrive d;
    d.air = true;
    auto* h = dynamic_cast<HeliBody*>(b.vehicle.get());
    if (!h || !h->is_inside_tree()) {
        b.drive = d;
        return;
    }
    d.engine = true;
    const eng::Transform xf = h->global_transform().orthonormalized();
    const eng::Vec3 p = xf.origin;
    const Flat fl(xf);
    const eng::Vec3 v3 = h->linear_velocity();
    const eng::Vec2 vh(v3.x, v3.z);
    const float agl = h->get_altitude();
    b.phase_t += dt;

    const bool has_goal = b.order != ORDER_WAIT && !b.order_points.empty();
    const eng::Vec3 goal = has_goal ? b.order_points[0] : p;
    const float dist = flat_len(p, goal);
    const bool attack = b.air == AIR_ATTACK;
    const bool fighting = attack && b.mode == MODE_FIGHT;

    // On the ground: stay unless there is somewhere to go; lift off once the rotor is up.
    if (h->get_grounded() && b.phase != AIR_TAKE_OFF) {
        if (!has_goal || (dist < HELI_LAND * 2.0f && !attack)) {
            if (b.phase != AIR_IDLE) b.phase = AIR_LANDED;
            d.lift = -1.0f;
            b.drive = d;
            return;
        }
        b.phase = AIR_TAKE_OFF;
        b.phase_t = 0.0f;
    }
    if (b.phase == AIR_TAKE_OFF) {
        d.lift = h->get_rpm() > 0.85f ? 1.0f : 0.0f;
        if (!h->get_grounded() && agl > HELI_LIFT_OFF) b.phase = AIR_CRUISE;
    }

    // Where it wants to be going and how high.
    eng::Vec2 want(0.0f);
    float face = 0.0f;  // right of the nose it turns
    bool turn = false;
    float target_agl = HELI_AGL;
    const eng::Vec2 to(goal.x - p.x, goal.z - p.z);
    if (fighting) {
        // Nose on the target, and no nearer than the hold-off.
        const eng::Vec2 tt(b.target_pos.x - p.x, b.target_pos.z - p.z);
        const float td = glm::length(tt);
        if (td > ATTACK_HOLD && td > 1.0f) want = tt / td * std::min(HELI_SPEED * 0.5f, (td - ATTACK_HOLD) * 0.2f);
        face = fl.right_of(tt);
        turn = true;
        // Its guns look ahead: it fires once the nose is round, and not while it lifts off.
        b.fire = b.fire && std::abs(face) < 0.25f && b.phase != AIR_TAKE_OFF;
        if (b.phase != AIR_TAKE_OFF) b.phase = AIR_FIGHT;
    } else if (has_goal) {
        const float stop = attack ? 30.0f : 2.0f;
        const float speed = std::min(HELI_SPEED, std::sqrt(2.0f * HELI_DECEL * std::max(dist - stop, 0.0f)));
        if (dist > 0.5f) want = to / dist * (dist < HELI_LAND ? std::min(dist * 0.5f, 3.0f) : speed);
        if (dist > 40.0f) {
            face = fl.right_of(to);
            turn = true;
        }
        if (!attack) target_agl = std::clamp(20.0f + (dist - HELI_LAND) * 0.25f, 20.0f, HELI_AGL);
        if (b.phase != AIR_TAKE_OFF) b.phase = AIR_CRUISE;
        // Over the point and slow: down.
        if (!attack && dist < HELI_LAND && glm::length(vh) < 4.0f && b.phase != AIR_TAKE_OFF) b.phase = AIR_DESCEND;
    } else if (b.phase != AIR_TAKE_OFF) {
        b.phase = attack ? AIR_CRUISE : AIR_DESCEND;
    }

    // Tilt toward the speed it wants, with what the air's drag takes away already added.
    const float sh = glm::length(vh);
    eng::Vec2 acc = (want - vh) * 0.6f + vh * (0.05f + 0.0006f * sh);
    if (glm::length(acc) > 4.5f) acc = glm::normalize(acc) * 4.5f;
    if (b.phase == AIR_TAKE_OFF) acc = -vh * 0.6f;
    d.pitch = clamp1(std::atan(glm::dot(acc, fl.f) / G) / HeliBody::PITCH_MAX);
    d.roll = clamp1(std::atan(-glm::dot(acc, fl.l) / G) / HeliBody::ROLL_MAX);
    d.yaw = turn ? clamp1(face * 1.5f) : 0.0f;
    if (b.phase == AIR_DESCEND) d.lift = -1.0f;
    else if (b.phase != AIR_TAKE_OFF) d.lift = clamp1((target_agl - agl) * 0.12f);
    b.pose.yaw = std::atan2(-xf.basis[2].x, -xf.basis[2].z);
    b.drive = d;
}

void BotHive::fly_plane(Bot& b, int id, float dt) {
    HiveDrive d;
    d.air = true;
    auto* a = dynamic_cast<AircraftBody*>(b.vehicle.get());
    if (!a || !a->is_inside_tree()) {
        b.drive = d;
        return;
    }
    d.engine = true;
    const eng::Transform xf = a->global_transform().orthonormalized();
    const eng::Vec3 p = xf.origin;
    const Flat fl(xf);
    const eng::Vec3 v3 = a->linear_velocity();
    const float speed = glm::length(v3);
    const float airspeed = a->get_airspeed();
    const bool ground = a->get_on_ground();
    const float alt = p.y - b.runway.y - b.ground_h;
    const eng::Vec3 rd = b.runway_dir;
    b.phase_t += dt;
    // A point at hand is no flight: that is a pilot still waiting for its riders.
    const bool rolling = b.phase == AIR_IDLE || b.phase == AIR_TAXI || b.phase == AIR_ROLL;
    const bool has_goal = b.order == ORDER_MOVE && !b.order_points.empty() &&
                          (!rolling || flat_len(p, b.order_points[0]) > 500.0f);
    if (!has_goal && (b.phase == AIR_TAXI || b.phase == AIR_ROLL) && ground) b.phase = AIR_IDLE;

    float throttle = 0.0f, climb = 0.0f;  // the flight path it wants, radians
    float bank = 0.0f;                     // right, radians
    bool fly = false;
    auto hold_speed = [&](float v) { throttle = std::clamp(0.55f + (v - airspeed) * 0.08f, 0.05f, 1.0f); };
    auto hold_alt = [&](float want) { climb = std::clamp((want - alt) * 0.004f, -0.1f, 0.12f); };
    auto head_for = [&](const eng::Vec3& q) {
        const float err = fl.right_of(eng::Vec2(q.x - p.x, q.z - p.z));
        bank = std::clamp(err * 1.2f, -0.5f, 0.5f);
    };
    // Along the runway's line toward a point ahead of the nose on it, from `ahead` m on.
    auto on_line = [&](const eng::Vec3& dir, float ahead) {
        const float along = glm::dot(p - b.runway, dir);
        return b.runway + dir * (along + ahead);
    };

    switch (b.phase) {
    case AIR_IDLE:
        if (ground) b.ground_h = std::clamp(p.y - b.runway.y, 0.5f, 10.0f);
        if (has_goal && !b.dropped && ground) {
            // Toward the longer part of the runway; from beside it, first onto its line.
            b.land_dir = glm::dot(p - b.runway, rd) <= 0.0f ? rd : -rd;
            const float off = std::abs(glm::dot(p - b.runway, eng::Vec3(rd.z, 0.0f, -rd.x)));
            b.phase = off > 6.0f ? AIR_TAXI : AIR_ROLL;
            b.phase_t = 0.0f;
        }
        d.brake = 1.0f;
        d.engine = has_goal;
        break;
    case AIR_TAXI: {
        // On the engines' idle, the nose wheel toward a point on the line a little ahead.
        const eng::Vec3 q = on_line(b.land_dir, 70.0f);
        d.yaw = clamp1(fl.right_of(eng::Vec2(q.x - p.x, q.z - p.z)) * 2.0f);
        d.steer = 1.0f;
        const float off = std::abs(glm::dot(p - b.runway, eng::Vec3(rd.z, 0.0f, -rd.x)));
        const float along = glm::dot(glm::normalize(eng::Vec2(xf.basis[2].x, xf.basis[2].z) + eng::Vec2(1e-6f)),
                                     eng::Vec2(b.land_dir.x, b.land_dir.z));
        if (off < 4.0f && along > 0.98f) b.phase = AIR_ROLL;
        break;
    }
    case AIR_ROLL: {
        throttle = 1.0f;
        const eng::Vec3 q = on_line(b.land_dir, 150.0f);
        d.yaw = clamp1(fl.right_of(eng::Vec2(q.x - p.x, q.z - p.z)) * 2.0f);
        if (airspeed > PLANE_ROTATE) d.pitch = -0.5f;
        if (!ground && alt > 10.0f) b.phase = AIR_CLIMB;
        break;
    }
    case AIR_CLIMB:
        throttle = 1.0f;
        climb = 0.1f;
        fly = true;
        head_for(on_line(b.land_dir, 1000.0f));
        if (alt > 80.0f) b.phase = AIR_RUN;
        break;
    case AIR_RUN: {
        fly = true;
        hold_speed(PLANE_SPEED);
        hold_alt(PLANE_ALT);
        if (!has_goal) {
            b.phase = AIR_RETURN;
            break;
        }
        const eng::Vec3 q = b.order_points[0];
        const float dq = flat_len(p, q);
        head_for(q);
        // A point inside its turn it would only circle: out straight first, then round to it.
        if (std::abs(fl.right_of(eng::Vec2(q.x - p.x, q.z - p.z))) > 1.2f && dq < 2600.0f) bank = 0.0f;
        // Over the point, or past the nearest it came on its way by.
        const bool over = dq < DROP_NEAR || (b.drop_best < 400.0f && dq > b.drop_best + 10.0f);
        b.drop_best = std::min(b.drop_best, dq);
        if (over) {
            emit("drop", id);
            b.dropped = true;
            b.drop_at = q;
            // In along whichever end of the runway the way home meets first.
            const float half = b.runway_len * 0.5f + APPROACH;
            const eng::Vec3 fa = b.runway - rd * half, fb = b.runway + rd * half;
            b.land_dir = flat_len(p, fa) <= flat_len(p, fb) ? rd : -rd;
            b.phase = AIR_RETURN;
        }
        break;
    }
    case AIR_RETURN: {
        // First out to a gate beside the line well before the runway, on the side it comes from.
        fly = true;
        hold_speed(PLANE_SPEED);
        const float out = b.runway_len * 0.5f + APPROACH;
        const eng::Vec3 fix = b.runway - b.land_dir * out;
        const eng::Vec3 across(b.land_dir.z, 0.0f, -b.land_dir.x);
        const float side = glm::dot(p - fix, across) >= 0.0f ? 1.0f : -1.0f;
        const eng::Vec3 gate = fix - b.land_dir * 1500.0f + across * (1500.0f * side);
        hold_alt(std::min(PLANE_ALT, out * GLIDE + 20.0f));
        head_for(gate);
        if (flat_len(p, gate) < 400.0f) b.phase = AIR_FINAL;
        break;
    }
    case AIR_FINAL: {
        // Down the line to a touchdown point a little past the threshold.
        fly = true;
        const eng::Vec3 touch = b.runway - b.land_dir * (b.runway_len * 0.5f - 250.0f);
        const float before = -glm::dot(p - touch, b.land_dir);
        head_for(on_line(b.land_dir, std::clamp(before * 0.25f, 300.0f, 1200.0f)));
        const float most = before > 2000.0f ? 0.45f : 0.2f;
        bank = std::clamp(bank, -most, most);
        hold_speed(PLANE_FINAL_SPEED);
        const float path = std::max(before, 0.0f) * GLIDE;
        climb = std::clamp((path - alt) * 0.01f - GLIDE, -0.12f, 0.05f);
        if (alt < 6.0f) {
            // The flare: power off, the nose up to a gentle sink.
            throttle = 0.0f;
            climb = -0.02f;
        }
        if (ground) {
            b.phase = AIR_ROLLOUT;
            b.phase_t = 0.0f;
        }
        break;
    }
    case AIR_ROLLOUT: {
        const eng::Vec3 q = on_line(b.land_dir, 80.0f);
        d.yaw = clamp1(fl.right_of(eng::Vec2(q.x - p.x, q.z - p.z)) * 2.0f);
        d.brake = 1.0f;
        if (speed < 1.5f) {
            b.phase = AIR_PARKED;
            if (b.dropped && !b.parked) {
                b.parked = true;
                emit("parked", id);
            }
        }
        break;
    }
    case AIR_PARKED:
    default:
        d.brake = 1.0f;
        d.engine = false;
        break;
    }

    if (fly) {
        // The flight path through the elevator, the turn through the bank.
        const float gamma = speed > 1.0f ? std::asin(std::clamp(v3.y / speed, -1.0f, 1.0f)) : 0.0f;
        const eng::Vec3 w = a->angular_velocity();
        const float pitch_rate = -glm::dot(w, xf.basis[0]);  // nose up positive
        const float elev = (climb - gamma) * 4.0f - pitch_rate * 0.8f;
        d.pitch = clamp1(-elev);
        const float roll = std::asin(std::clamp(xf.basis[0].y, -1.0f, 1.0f));
        const float roll_rate = glm::dot(w, xf.basis[2]);
        d.roll = clamp1((bank - roll) * 2.0f - roll_rate * 0.5f);
        d.yaw = 0.0f;
    }
    d.throttle = throttle;
    b.pose.yaw = std::atan2(-xf.basis[2].x, -xf.basis[2].z);
    b.drive = d;
}

}  // namespace native
