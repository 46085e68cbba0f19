/*
 * Launches a homing missile and moves it by its own kinematics rather than as a rigid body.
 * launch() builds the node with its model and smoke trail and tells the peers of a local shot.
 * step() then runs once per physics tick: it sets the speed from the flight time, chooses an aim
 * point (a decoy before the target), turns toward it by a limited angle, and casts a ray over the
 * distance covered. A hit, old age or falling too low ends in a blast and frees the node.
 */
#include "game/combat/guided_missile.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/physics_world.h"
#include "engine/render/particles.h"
#include "game/combat/flares.h"
#include "game/combat/fx.h"
#include "game/combat/hit_routing.h"
#include "game/core/net_link.h"
#include "game/combat/projectiles.h"
#include "game/combat/weapons.h"
#include "game/core/world.h"
#include "game/items/gear.h"

namespace game {

using eng::Vec3;

GuidedMissile* GuidedMissile::launch(eng::Node* world, const Vec3& from, const Vec3& dir, eng::Node3D* target,
                                     const std::vector<uint64_t>& exclude, bool remote) {
    const Projectiles::Start start = Projectiles::aimed_start(world, from, dir, Vec3(0.0f), "управляемая ракета: негодный пуск, пропущен");
    eng::Node3D* parent = start.parent;
    if (!parent) return nullptr;
    const Vec3 d = start.dir;
    if (NetLink* net = remote ? nullptr : NetLink::online_of(world)) {
        // The target travels as its network id, with 0 standing for none.
        int eid = target ? std::max(net->eid_of(target), 0) : 0;
        eng::Variant rec(eng::Variant::Dict{
            {"o", Weapons::v3a(from)},
            {"d", eng::Variant(eng::Variant::Array{double(d.x), double(d.y), double(d.z)})},
            {"e", eid}});
        Projectiles::stamp(*net, rec, exclude, from, d);
        net->queue_fx("gmsl", std::move(rec));
    }
    auto* m = parent->add<GuidedMissile>();
    m->vel = d * START;
    m->target = target;
    m->exclude = exclude;
    m->remote = remote;
    // The draw stays below 2^32, so the conversion is defined, and the set low bit keeps the seed
    // from being zero.
    m->seed = uint32_t(Projectiles::random(world, 1.0f, 4.0e9f)) | 1u;
    m->set_global_transform(eng::Transform(Projectiles::facing(d), from));

    std::unique_ptr<eng::Node3D> visual = Gear::make_visual_node("Guided_Missile");
    if (!visual) visual = Gear::make_visual("ammo_missile");
    if (visual) {
        auto* body = m->add<eng::Node3D>("Body");
        body->set_rotation(Vec3(0.0f, float(M_PI), 0.0f));
        body->add_child(std::move(visual));
    }
    auto trail = Fx::make_particles("smoke", 80, 3.0f, eng::Color(0.85f, 0.83f, 0.78f, 0.6f),
                                eng::Color(0.7f, 0.7f, 0.7f, 0.0f), 0.8f, 0.5f, 10.0f, Vec3(0, 0.3f, 0), false);
    auto* t = m->add_child(std::move(trail));
    // Turns the emitter's local Y to the missile's +Z, its tail, and sets it 0.6 m behind the
    // origin.
    t->set_transform(eng::Transform(eng::Mat3(Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, -1, 0)), Vec3(0, 0, 0.6f)));
    t->set_emitting(true);
    m->trail = t;
    Projectiles::sound(world, from, LAUNCH_SND, 30.0f);
    return m;
}

Vec3 GuidedMissile::center_of(const eng::Node3D* node) {
    if (!node) return Vec3(0.0f);
    Vec3 sum(0.0f);
    float weight = 0.0f;
    // A body's box shapes are its colliders here; child bodies' boxes count as well.
    auto add = [&](const eng::CollisionObject* co) {
        for (int i : co->shape_indices()) {
            const eng::Shape* s = co->shape(i);
            if (!s || s->kind != eng::Shape::Kind::Box) continue;
            float v = std::fabs(s->params.x * s->params.y * s->params.z);
            if (!(v > 0.0f) || !std::isfinite(v)) continue;
            // A box of volume 6 at height 1 and one of volume 2 at height 3 average to (6 + 6) / 8
            // = 1.5, so small parts barely move the aim point.
            sum += co->global_transform().xform(co->shape_transform(i).origin) * v;
            weight += v;
        }
    };
    if (auto* self = dynamic_cast<const eng::CollisionObject*>(node)) add(self);
    for (const auto& c : node->children())
        if (auto* co = dynamic_cast<const eng::CollisionObject*>(c.get())) add(co);
    // Boxes of no volume weigh nothing: without any, the origin 1 m up.
    if (weight > 0.0f) return sum / weight;
    return node->global_position() + Vec3(0, 1, 0);
}

Vec3 GuidedMissile::aim_at(const Vec3& missile, const Vec3& centre) {
    float flat = std::hypot(centre.x - missile.x, centre.z - missile.z);
    // At 200 m the aim is 70 m above the centre; the lift stops growing at 150 m, reached near 429
    // m out. It shrinks as the missile closes in, and from 120 m down the centre itself is the
    // aim.
    if (flat > LOFT_FROM) return centre + Vec3(0, std::clamp(0.35f * flat, 0.0f, 150.0f), 0);
    return centre;
}

// Both directions must be unit length. At 2.2 rad/s and a step of 0.1 s, a 1 rad gap is closed by
// 0.22 rad; a gap under 0.22 rad ends exactly on `want`.
Vec3 GuidedMissile::turn(const Vec3& cur, const Vec3& want, float rate, float dt) {
    float a = std::acos(std::clamp(glm::dot(cur, want), -1.0f, 1.0f));
    if (!(a > 0.0001f)) return cur;
    float f = std::min(1.0f, rate * dt / a);
    if (f >= 1.0f) return want;
    // Along the great circle; straight behind there is no one circle: any side will do.
    Vec3 axis = glm::cross(cur, want);
    float al = glm::length(axis);
    if (al < 1e-6f) {
        axis = glm::cross(cur, std::fabs(cur.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0));
        al = glm::length(axis);
    }
    return glm::normalize(glm::angleAxis(a * f, axis / al) * cur);
}

float GuidedMissile::rnd() {
    seed = seed * 1664525u + 1013904223u;
    // Keeps the top 24 bits, which a float holds exactly, so the result stays below 1.
    return float(seed >> 8) / float(1u << 24);
}

void GuidedMissile::_ready() { set_physics_process(true); }

void GuidedMissile::_physics_process(double dt) { step(dt); }

bool GuidedMissile::step(double dt) {
    if (is_queued_for_deletion()) return false;
    float tick = float(dt);
    t += tick;
    Vec3 pos = global_position();
    eng::Node3D* tgt = target.get();
    // A freed (or leaving) target: the missile flies on without one.
    if (tgt && (!tgt->is_inside_tree() || tgt->is_queued_for_deletion())) {
        target = nullptr;
        tgt = nullptr;
    }

    World* w = World::of(this);
    if (tgt && w) {
        LocalPlayer* p = w->local_player.get();
        Projectiles::State* st = Projectiles::state(this);
        bool alive = p && p->alive();
        bool aboard = p && p->aboard(tgt);
        if (alive && aboard && st) st->lock_warned.emit(3, glm::length(tgt->global_position() - pos));
    }

    // Speed follows flight time alone and tops out after (150 - 30) / 160 = 0.75 s.
    float speed = std::min(SPEED, START + BOOST * t);
    float vl = glm::length(vel);
    Vec3 cur = vl > 1e-6f ? vel / vl : -global_transform().basis[2];
    Vec3 want = cur;
    if (t > HOLD) {
        std::optional<Vec3> aim;
        // Nothing here clears a decoy, so it is kept even if the target goes.
        if (decoy) {
            aim = decoy;
        } else if (tgt) {
            Vec3 tp = center_of(tgt);
            aim = aim_at(pos, tp);
            // Every burning flare near enough to both may lure it, each with its own draw.
            for (const Vec3& f : Flares::active(this)) {
                // The draw is repeated on every step while the flare is in reach, so the chance of
                // being lured adds up with time.
                if (glm::length(f - pos) <= DECOY_REACH && glm::length(f - tgt->global_position()) <= DECOY_NEAR &&
                    rnd() < DECOY_CHANCE) {
                    decoy = f;
                    break;
                }
            }
        }
        if (aim) {
            Vec3 d = *aim - pos;
            float dl = glm::length(d);
            if (dl > 1e-4f) want = d / dl;
        }
    }
    cur = turn(cur, want, TURN, tick);
    vel = cur * speed;

    Vec3 next = pos + vel * tick;
    // Testing the whole segment keeps a fast missile from jumping through a thin wall between two
    // steps.
    eng::RayHit hit = Projectiles::ray(this, pos, next, exclude);
    if (hit || t > LIFE || next.y < FLOOR) {
        Vec3 at = hit ? hit.point : next;
        // Only a locally launched missile deals the direct hit; a remote copy still runs the
        // blast, with the flag passed on.
        if (hit && !remote) {
            Projectiles::Strike s = Projectiles::strike_of(HitRouting::damageables(this), hit);
            if (s.vehicle)
                s.take(Damageable::Kind::Vehicle, DIRECT, at, Damageable::Cause::Blast);
            else if (s.wall >= 0)
                s.target.who->take_hole(s.wall, at, cur, 2.2f);
        }
        Weapons::blast(this, at - cur * 0.3f, RADIUS, BLAST_DMG, Vec3(0.0f), remote);
        // The trail is a child and would vanish with the missile, so it is dealt with before the
        // node is queued.
        Projectiles::leave_trail(trail.get(), TRAIL_AFTER);
        queue_free();
        return false;
    }
    set_global_transform(eng::Transform(Projectiles::facing(vel), next));
    return true;
}

}  // namespace game
