/*
 * Throws grenades, flies them and sets them off. A throw is checked, announced to the other peers
 * if it is local, then spawned as a rigid body; the physics step corrects its bounces and runs the
 * fuse, and at the end the gear id picks blast, smoke or flash. The flash blinds the local player
 * alone: distance, cover and view direction decide for how long.
 */
#include "game/combat/grenade.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/physics/physics_world.h"
#include "engine/render/render_nodes.h"
#include "game/combat/fx.h"
#include "game/combat/hit_routing.h"
#include "game/core/net_link.h"
#include "game/combat/projectiles.h"
#include "game/combat/smoke_screen.h"
#include "game/combat/weapons.h"
#include "game/core/vec_read.h"
#include "game/core/world.h"
#include "game/items/gear.h"

namespace game {

using eng::Vec3;

Grenade* Grenade::throw_(eng::Node* world, const std::string& id, const Vec3& from, const Vec3& vel,
                         const std::vector<uint64_t>& exclude, bool remote) {
    if (!world || !Weapons::in_map(from) || !finite(vel)) {
        eng::Log::warn("граната: негодный бросок, пропущен");
        return nullptr;
    }
    eng::Node3D* parent = Projectiles::parent_of(world);
    if (!parent) return nullptr;
    // A remote throw is not queued again; otherwise peers would keep echoing one grenade.
    if (NetLink* net = remote ? nullptr : NetLink::online_of(world)) {
        eng::Variant rec(eng::Variant::Dict{{"w", id}, {"o", Weapons::v3a(from)}, {"v", Weapons::v3a(vel)}});
        Projectiles::stamp(*net, rec, exclude, from, vel);
        net->queue_fx("gren", std::move(rec));
    }

    auto g = std::make_unique<Grenade>();
    g->id = id;
    g->remote = remote;
    g->fuse = Gear::def(id).fuse;
    if (auto visual = Gear::make_visual(id)) g->add_child(std::move(visual));
    // The ball is raised by its own radius, so the node's origin sits at its lowest point.
    g->add_shape(eng::Shape::sphere(BALL), eng::Transform(Vec3(0, BALL, 0)));
    g->set_mass(MASS);
    // On no layer: people never meet it, it meets the ground, buildings and vehicles.
    g->set_collision_layer(0);
    g->set_collision_mask(MASK);
    g->set_continuous_cd(true);
    g->set_bounce(0.3f);
    g->set_friction(0.8f);
    g->set_contact_monitor(true);
    g->set_max_contacts_reported(2);
    g->set_transform(eng::Transform(from));
    Grenade* raw = parent->add_child(std::move(g));
    raw->set_global_position(from);
    raw->set_linear_velocity(vel);
    // Without this the first bounce would be measured against zero speed and get no push.
    raw->_prev_vel = vel;
    raw->set_angular_velocity(Vec3(Projectiles::random(world, -8, 8), Projectiles::random(world, -8, 8),
                                   Projectiles::random(world, -8, 8)));
    Projectiles::sound(world, from, SWISH_SND, 6.0f, Projectiles::random(world, 0.92f, 1.08f), 0.0f, true);
    return raw;
}

void Grenade::_ready() { set_physics_process(true); }

void Grenade::_physics_process(double dt) {
    eng::RigidBody::_physics_process(dt);
    if (is_queued_for_deletion()) return;
    // The world multiplies bounces, and the ground has none: the grenade keeps its own
    // 0.3 off whatever it strikes.
    Vec3 v = linear_velocity();
    for (const eng::ContactInfo& c : contacts()) {
        float before = glm::dot(_prev_vel, c.normal);
        // Contacts that were parting, or closing slower than 0.5 m/s, get no bounce, which lets
        // the grenade come to rest.
        if (before > -0.5f) continue;
        // Hitting the ground at 10 m/s gives before = -10 and want = 3; if the solver left now =
        // 0, 3 m/s is added along the normal, and nothing if it already leaves at 3 or more.
        float want = -bounce() * before, now = glm::dot(v, c.normal);
        if (now < want) v += c.normal * (want - now);
    }
    if (v != linear_velocity()) set_linear_velocity(v);
    _prev_vel = v;
    time += float(dt);
    if (time < fuse) return;
    go_off();
    queue_free();
}

void Grenade::go_off() {
    const GearDef& def = Gear::def(id);
    Vec3 pos = global_position();
    if (id == "grenade_frag") {
        Weapons::blast(this, pos + Vec3(0, 0.3f, 0), def.radius, def.dmg, Vec3(0.0f), remote);
    } else if (id == "grenade_smoke") {
        SmokeScreen::cloud(this, pos, def.smoke);
    } else if (id == "grenade_flash") {
        flash_bang(this, pos, def.radius, def.blind);
    }
}

// Looking straight at it gives 1, side-on 0.4, and directly away -0.2 is raised to 0.3; vectors
// too short to have a direction count as a full look.
float Grenade::facing(const Vec3& forward, const Vec3& to_grenade) {
    float fl = glm::length(forward), tl = glm::length(to_grenade);
    if (!(fl > 1e-6f) || !(tl > 1e-6f)) return 1.0f;
    return std::clamp(0.4f + 0.6f * glm::dot(forward / fl, to_grenade / tl), 0.3f, 1.0f);
}

// With range 20 and blind 4 at full facing, 5 m away gives 0.75 x 4 = 3 s; at 20 m the floor of
// 0.2 still gives 0.8 s, and beyond that nothing.
float Grenade::blind_time(float d, float range, float blind, float facing) {
    if (!(range > 0.0f) || d > range) return 0.0f;
    float k = std::clamp(1.0f - d / range, 0.2f, 1.0f) * facing;
    return blind * k;
}

void Grenade::flash_bang(eng::Node* world, const Vec3& at, float range, float blind) {
    Fx::flash(world, at + Vec3(0, 0.5f, 0), 40.0f, 30.0f, 0.15f);
    Projectiles::sound(world, at, BANG_SND, 40.0f);
    World* w = World::of(world);
    LocalPlayer* p = w ? w->local_player.get() : nullptr;
    if (!p || !p->alive()) return;
    Vec3 eye = p->eye_position();
    float d = glm::length(at - eye);
    if (d > range) return;
    // Cover protects: anything solid between the grenade and the eye.
    eng::PhysicsWorld* phys = world->tree() ? eng::PhysicsWorld::of(world->tree()) : nullptr;
    if (phys) {
        // Starts 0.3 m up so the ground under the grenade does not block the ray, and skips the
        // player's own body.
        eng::RayQuery q(at + Vec3(0, 0.3f, 0), eye, 1 | 4);
        q.skip = p->body_id();
        if (phys->ray_cast(q)) return;
    }
    float face = 1.0f;
    if (auto* cam = w->camera.get()) face = facing(-cam->global_transform().basis[2], at - eye);
    float secs = blind_time(d, range, blind, face);
    if (secs <= 0.05f) return;
    Projectiles::State* st = Projectiles::state(world);
    if (st && st->blinded.connection_count() > 0)
        st->blinded.emit(secs);
    else
        Fx::screen_flash(world, 1.0f, secs);
}

}  // namespace game
