/*
 * Flies an unguided rocket one physics tick at a time and bursts it on a ray hit, at the end of
 * its life or below the floor. A launch is checked by aimed_start, announced to peers when it is
 * local, and then given a body, a glow and a smoke trail. Each step changes the velocity, casts a
 * ray over the path of that tick, and either moves the node or deals the damage and queues the
 * node for deletion. The remote flag runs from launch to blast, and a remote copy deals no direct
 * hit.
 */
#include "game/combat/rocket.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/physics/physics_world.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "game/combat/fx.h"
#include "game/combat/hit_routing.h"
#include "game/core/net_link.h"
#include "game/combat/projectiles.h"
#include "game/combat/weapons.h"
#include "game/core/model_kit.h"

namespace game {

using eng::Vec3;

Rocket* Rocket::launch(eng::Node* world, const Vec3& from, const Vec3& dir, const Vec3& carrier_vel, bool heavy,
                       const std::vector<uint64_t>& exclude, bool remote, eng::Node* look) {
    const Projectiles::Start start = Projectiles::aimed_start(world, from, dir, carrier_vel, "ракета: негодный пуск, пропущен");
    eng::Node3D* parent = start.parent;
    if (!parent) return nullptr;
    const Vec3 d = start.dir;
    // Only a local launch is queued; a copy flown from a received record has remote set, so peers
    // don't send the same rocket round again.
    if (NetLink* net = remote ? nullptr : NetLink::online_of(world)) {
        eng::Variant rec(eng::Variant::Dict{
            {"f", Weapons::v3a(from)},
            {"d", eng::Variant(eng::Variant::Array{double(d.x), double(d.y), double(d.z)})},
            {"v", Weapons::v3a(carrier_vel)},
            {"h", heavy}});
        Projectiles::stamp(*net, rec, exclude, from, d);
        net->queue_fx("rocket", std::move(rec));
    }

    auto* rk = parent->add<Rocket>();
    rk->heavy = heavy;
    rk->kind = heavy ? HEAVY : LIGHT;
    rk->life = rk->kind.life;
    rk->vel = carrier_vel + d * rk->kind.launch_speed;
    rk->exclude = exclude;
    rk->remote = remote;
    rk->set_global_transform(eng::Transform(Projectiles::facing(d), from));

    const Kind& k = rk->kind;
    std::vector<MeshPart> parts = look ? ModelKit::meshes_of(look) : std::vector<MeshPart>{};
    if (!parts.empty()) {
        // Models face +Z; the flight is along -Z.
        auto* body = rk->add<eng::Node3D>("Body");
        body->set_rotation(Vec3(0.0f, float(M_PI), 0.0f));
        for (const auto& p : parts) {
            auto* mi = body->add<eng::MeshInstance>("Mesh", p.mesh);
            mi->set_transform(p.xform);
        }
    } else {
        Projectiles::State* st = Projectiles::state(world);
        // The first cylinder of each size is kept in the world's state and shared by later
        // rockets; without that state each launch builds its own.
        eng::MeshPtr mesh = st ? (heavy ? st->rocket_heavy : st->rocket_light) : nullptr;
        if (!mesh) {
            mesh = eng::Mesh::cylinder(k.body_radius, k.body_radius, k.body_length, 10,
                                       eng::Material::standard(eng::Color(0.35f, 0.37f, 0.3f, 1.0f), 0.6f));
            if (st) (heavy ? st->rocket_heavy : st->rocket_light) = mesh;
        }
        // The cylinder stands along +Y: laid along the flight axis.
        auto* mi = rk->add<eng::MeshInstance>("Body", mesh);
        mi->set_rotation(Vec3(float(M_PI) * 0.5f, 0.0f, 0.0f));
    }
    auto* light = rk->add<eng::OmniLight>("Glow");
    light->set_position(Vec3(0, 0, 0.8f));
    light->color = eng::Color(1.0f, 0.7f, 0.35f, 1.0f);
    light->energy = 3.0f;
    light->range = 6.0f;

    auto trail = Fx::make_particles("smoke", 60, 2.5f, eng::Color(0.8f, 0.78f, 0.72f, 0.6f), eng::Color(0.6f, 0.6f, 0.6f, 0.0f),
                                k.puff, 0.4f, 10.0f, Vec3(0, 0.3f, 0), false);
    auto* t = rk->add_child(std::move(trail));
    // Puffs leave backwards, along the rocket's +Z.
    t->set_transform(eng::Transform(eng::Mat3(Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, -1, 0)), Vec3(0, 0, 0.7f)));
    t->set_emitting(true);
    rk->trail = t;

    Projectiles::sound(world, from, LAUNCH_SND, 18.0f, k.pitch);
    return rk;
}

void Rocket::_ready() { set_physics_process(true); }

void Rocket::_physics_process(double dt) { step(dt); }

bool Rocket::step(double dt) {
    // queue_free leaves the node alive for a while, so a step called after the burst must not
    // burst a second time.
    if (is_queued_for_deletion()) return false;
    float t = float(dt);
    life -= t;
    float speed = glm::length(vel);
    // Thrust acts along the current velocity and only below top speed: a faster carrier's rocket
    // isn't braked, and the last push may overshoot. At 1/60 s a light one gains about 3.3 m/s a
    // tick.
    if (speed < kind.top_speed && speed > 1e-6f) vel += vel / speed * (kind.accel * t);
    vel.y -= kind.gravity * t;

    Vec3 pos = global_position();
    Vec3 next = pos + vel * t;
    // The ray covers the whole move, so thin obstacles aren't skipped: at 420 m/s a tick of 1/60 s
    // spans 7 m.
    eng::RayHit hit = Projectiles::ray(this, pos, next, exclude);
    if (hit || life <= 0.0f || next.y < FLOOR) {
        Vec3 at = hit ? hit.point : next;
        float vl = glm::length(vel);
        Vec3 fwd = vl > 1e-6f ? vel / vl : -global_transform().basis[2];
        Projectiles::Strike s = hit ? Projectiles::strike_of(HitRouting::damageables(this), hit) : Projectiles::Strike{};
        if (hit && !remote) {
            if (s.vehicle) {
                // The direct hit comes on top of the blast below: 0.6 of the damage for a vehicle,
                // so 252 for a heavy rocket and 51 for a light one.
                s.take(Damageable::Kind::Vehicle, kind.dmg * 0.6f, at, Damageable::Cause::Shot);
            } else if (s.wall >= 0) {
                s.target.who->take_hole(s.wall, at, fwd, kind.radius > 10.0f ? 2.6f : 1.3f);
                s.take(Damageable::Kind::Building, kind.dmg * 0.5f, at, Damageable::Cause::Shot);
            }
        }
        // A surface hit bursts at the point with its normal. Other bursts, mid-air ones included,
        // are pulled 0.3 m back along the flight and pass a zero normal.
        if (hit && s.surface)
            Weapons::blast(this, at, kind.radius, kind.dmg, hit.normal, remote);
        else
            Weapons::blast(this, at - fwd * 0.3f, kind.radius, kind.dmg, Vec3(0.0f), remote);
        // The trail has to leave the rocket before queue_free, or it would be freed along with its
        // parent and the smoke would vanish at once.
        Projectiles::leave_trail(trail.get(), TRAIL_AFTER);
        queue_free();
        return false;
    }
    set_global_transform(eng::Transform(Projectiles::facing(vel), next));
    return true;
}

}  // namespace game
