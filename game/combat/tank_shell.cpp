/*
 * Flies a shell from muzzle to burst. `fire` validates the aim, queues a network record unless the
 * shell is itself a remote copy, and adds the node with its starting velocity. From then on each
 * physics tick runs `step`, which sweeps one segment of the path and either moves the shell on or
 * ends it through `burst` or a silent `queue_free`. The `remote` flag set at launch decides what a
 * hit may do: a copy bursts like the original but deals no direct damage and cuts no hole.
 */
#include "game/combat/tank_shell.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/physics/physics_world.h"
#include "engine/render/render_nodes.h"
#include "game/combat/hit_routing.h"
#include "game/core/net_link.h"
#include "game/combat/projectiles.h"
#include "game/combat/weapons.h"

namespace game {

using eng::Vec3;

namespace {

// The glowing streak every shell draws, made once per world.
eng::MeshPtr shell_mesh(eng::Node* world) {
    // The mesh is reused through the projectile state; when there is none, the call still works
    // but builds a fresh mesh.
    Projectiles::State* st = Projectiles::state(world);
    if (st && st->shell) return st->shell;
    auto m = std::make_shared<eng::Material>();
    m->unshaded = true;
    m->albedo = eng::Color(1.0f, 0.75f, 0.35f, 1.0f);
    m->emission = Vec3(1.0f, 0.6f, 0.25f);
    m->emission_energy = 4.0f;
    m->receive_shadows = false;
    // A capsule of 0.07 m stretched to 3.2 m, from 0.2 m ahead of the origin to 3 m behind.
    auto mesh = eng::Mesh::sphere(0.5f, 2, 6, m);
    eng::Mesh::Surface& s = mesh->surface(0);
    for (auto& p : s.arrays.positions) p = Vec3(p.x * 0.14f, p.y * 0.14f, p.z * 3.2f + 1.4f);
    mesh->surface_changed(0);
    if (st) st->shell = mesh;
    return mesh;
}

}  // namespace

TankShell* TankShell::fire(eng::Node* world, const Vec3& from, const Vec3& dir, const Vec3& carrier_vel,
                           const std::vector<uint64_t>& exclude, bool remote) {
    const Projectiles::Start start = Projectiles::aimed_start(world, from, dir, carrier_vel, "снаряд: негодный выстрел, пропущен");
    eng::Node3D* parent = start.parent;
    if (!parent) return nullptr;
    const Vec3 d = start.dir;
    // A remote copy takes a null link here, so it is not queued again and cannot echo between
    // peers.
    if (NetLink* net = remote ? nullptr : NetLink::online_of(world)) {
        eng::Variant rec(eng::Variant::Dict{
            {"f", Weapons::v3a(from)},
            {"d", eng::Variant(eng::Variant::Array{double(d.x), double(d.y), double(d.z)})}});
        Projectiles::stamp(*net, rec, exclude, from, d);
        net->queue_fx("tshell", std::move(rec));
    }
    auto* s = parent->add<TankShell>();
    // The carrier's motion is added in full: a tank driving at 10 m/s towards its target fires at
    // 530 m/s.
    s->vel = carrier_vel + d * SPEED;
    s->exclude = exclude;
    s->remote = remote;
    s->set_global_transform(eng::Transform(Projectiles::facing(d), from));
    auto* mi = s->add<eng::MeshInstance>("Glow", shell_mesh(world));
    mi->cast_shadow = eng::MeshInstance::Shadow::Off;
    return s;
}

void TankShell::_ready() { set_physics_process(true); }

void TankShell::_physics_process(double dt) { step(dt); }

void TankShell::burst(const Vec3& at, const Vec3& normal) {
    Weapons::blast(this, at, RADIUS, BLAST_DMG, normal, remote);
    queue_free();
}

// Returns true while the shell flies on and false once it is finished. The queued check keeps a
// shell that has burst but is not yet freed from bursting twice.
bool TankShell::step(double dt) {
    if (is_queued_for_deletion()) return false;
    float tick = float(dt);
    time += tick;
    // Gravity changes the velocity before the move. At 60 ticks a second the shell covers about
    // 8.7 m a tick and drops roughly 3 mm in the first.
    vel.y -= GRAVITY * tick;
    Vec3 pos = global_position();
    Vec3 next = pos + vel * tick;
    float vl = glm::length(vel);
    Vec3 fwd = vl > 1e-6f ? vel / vl : Vec3(0, 0, -1);
    // The whole segment is swept rather than its end tested, since a wall is far thinner than one
    // tick's travel.
    eng::RayHit hit = Projectiles::ray(this, pos, next, exclude);

    // Trunks are searched only up to the ray's hit, so a tree behind a wall is not struck.
    Vec3 end = hit ? hit.point : next;
    Damageables* dm = HitRouting::damageables(this);
    // A remote copy bursts at the same trunk but leaves it standing.
    if (auto trunk = HitRouting::strike_trunk(dm, pos, end, remote ? 0.0f : TREE_DMG, fwd)) {
        burst(*trunk, -fwd);
        return false;
    }
    if (hit) {
        Projectiles::Strike s = Projectiles::strike_of(dm, hit);
        if (!remote && s.vehicle) s.take(Damageable::Kind::Vehicle, DIRECT_DMG, hit.point, Damageable::Cause::Blast);
        if (s.wall >= 0) {
            if (!remote) {
                // The hole and half the blast damage (120) go to the struck wall first; the blast
                // in `burst` then follows as a separate hit.
                s.target.who->take_hole(s.wall, hit.point, fwd, 1.6f);
                s.take(Damageable::Kind::Building, 0.5f * BLAST_DMG, hit.point, Damageable::Cause::Shot);
            }
            // The zero normal tells `Weapons::blast` to look for ground below instead of scorching
            // a given surface. Stepping back 0.3 m puts the burst on the shooter's side of the
            // wall.
            burst(hit.point - fwd * 0.3f, Vec3(0.0f));
        } else if (s.surface) {
            burst(hit.point, hit.normal);
        } else {
            // Vehicles, loose bodies and people: no scorch hanging where they stood.
            burst(hit.point - fwd * 0.3f, Vec3(0.0f));
        }
        return false;
    }
    // Tested after the hits, so the last segment can still strike something.
    if (time > LIFE || next.y < FLOOR) {
        queue_free();
        return false;
    }
    set_global_transform(eng::Transform(Projectiles::facing(vel), next));
    return true;
}

}  // namespace game
