/*
 * Keeps a vehicle's flare count and last drop time in its metadata, and launches salvos that fly
 * and fade on their own. A drop that passes the stock and time checks is queued for the network
 * when online, then drawn by burst, which builds a holder node with the flares, one shared
 * material and a light. With a world present, each flare is also listed with its velocity in the
 * world's State. The holder's physics step moves its own flares through that list, and active
 * reads positions from it.
 */
#include "game/combat/flares.h"

#include <algorithm>
#include <cmath>

#include "engine/core/clock.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "game/combat/fx.h"
#include "game/combat/hit_routing.h"
#include "game/core/net_link.h"
#include "game/combat/projectiles.h"
#include "game/combat/weapons.h"
#include "game/core/vec_read.h"
#include "game/core/world.h"

namespace game {

using eng::Vec3;

// A vehicle without the "flares" entry counts as fully stocked, so it needs no setup; a null
// vehicle has none.
int Flares::stock(const eng::Node3D* vehicle) { return vehicle ? int(Projectiles::meta_num(vehicle, "flares", STOCK)) : 0; }

void Flares::refill(eng::Node3D* vehicle) {
    if (vehicle) vehicle->set_meta("flares", int64_t(STOCK));
}

bool Flares::drop(eng::Node3D* vehicle) {
    if (!vehicle) return false;
    int left = stock(vehicle);
    double now = eng::Clock::seconds();
    // The default lets a vehicle's first salvo pass the GAP test even at clock 0: 0 - (-10) = 10
    // s.
    double last = Projectiles::meta_num(vehicle, "flare_at", -10.0);
    if (left <= 0 || now - last < GAP) return false;
    // From a full stock the count goes 16, 12, 8, 4, 0: four salvos between refills.
    vehicle->set_meta("flares", int64_t(left - SALVO));
    vehicle->set_meta("flare_at", now);
    auto* rb = dynamic_cast<eng::RigidBody*>(vehicle);
    Vec3 vel = rb ? rb->linear_velocity() : Vec3(0.0f);
    Vec3 pos = vehicle->global_position();
    Vec3 side = vehicle->global_transform().basis[0];
    float sl = glm::length(side);
    // Normalised so that a scaled vehicle does not change the ejection speed; a collapsed axis
    // falls back to world X instead of dividing by zero.
    side = sl > 1e-6f ? side / sl : Vec3(1, 0, 0);
    if (NetLink* net = NetLink::online_of(vehicle))
        net->queue_fx("flare", eng::Variant(eng::Variant::Dict{
                                   {"o", Weapons::v3a(pos)}, {"v", Weapons::v3a(vel)}, {"b", Weapons::v3a(side)}}));
    burst(vehicle->parent() ? vehicle->parent() : vehicle, pos - Vec3(0, 1, 0), vel, side);
    return true;
}

Flares* Flares::burst(eng::Node* world, const Vec3& at, const Vec3& vel, const Vec3& side) {
    eng::Node3D* parent = Projectiles::parent_of(world);
    // Checked before a node is made, so a refused salvo leaves nothing behind.
    if (!parent || !Weapons::in_map(at) || !finite(vel) || !finite(side)) return nullptr;
    auto* h = parent->add<Flares>();
    h->set_global_position(at);
    Projectiles::sound(world, at, POP_SND, 30.0f);

    // One material serves the whole salvo, so a single alpha write in _physics_process fades its
    // flares together.
    auto mat = std::make_shared<eng::Material>();
    mat->unshaded = true;
    mat->billboard = eng::Material::Billboard::Face;
    mat->transparency = eng::Material::Transparency::Additive;
    mat->albedo_texture = Fx::puff_texture(world);
    mat->albedo = eng::Color(1.0f, 0.85f, 0.55f, 1.0f);
    mat->cull = eng::Material::Cull::None;
    h->mat = mat;
    auto quad = eng::Mesh::quad(eng::Vec2(2.2f, 2.2f));

    World* w = World::of(world);
    for (int i = 0; i < SALVO; ++i) {
        // Even flares go along side and odd ones against it, two each way.
        float s = i % 2 == 0 ? 1.0f : -1.0f;
        auto* f = h->add<eng::MeshInstance>("Flare", quad);
        f->material_override = mat;
        f->cast_shadow = eng::MeshInstance::Shadow::Off;
        f->set_global_position(at);
        auto trail = Fx::make_particles("smoke", 40, 2.5f, eng::Color(0.92f, 0.9f, 0.86f, 0.55f),
                                    eng::Color(0.8f, 0.8f, 0.8f, 0.0f), 1.4f, 0.3f, 15.0f, Vec3(0, 0.4f, 0), false);
        f->add_child(std::move(trail))->set_emitting(true);
        Vec3 v = vel + side * (s * Projectiles::random(world, 14.0f, 22.0f)) +
                 Vec3(0, Projectiles::random(world, -12.0f, -4.0f), 0);
        // The list only refers to the flare; the holder owns it. Without a World the flares are
        // drawn but neither move nor count as active.
        if (w) w->get<State>().live.push_back({eng::NodeRef<eng::Node3D>(f), v});
    }
    auto* light = h->add<eng::OmniLight>("Light");
    light->color = eng::Color(1.0f, 0.8f, 0.5f, 1.0f);
    light->energy = 6.0f;
    light->range = 40.0f;
    h->light = light;
    return h;
}

std::vector<Vec3> Flares::active(eng::Node* world) {
    std::vector<Vec3> out;
    World* w = World::of(world);
    if (!w) return out;
    for (const auto& l : w->get<State>().live)
        if (auto* n = l.node.get(); n && !n->is_queued_for_deletion()) out.push_back(n->global_position());
    return out;
}

void Flares::_ready() { set_physics_process(true); }

void Flares::_physics_process(double dt) {
    float tick = float(dt);
    t += tick;
    World* w = World::of(this);
    if (w) {
        auto& live = w->get<State>().live;
        for (auto& l : live) {
            eng::Node3D* n = l.node.get();
            // The list mixes the flares of several salvos. Without the parent test, three burning
            // holders would each step the same flare, moving it three times per tick.
            if (!n || n->parent() != this) continue;
            // The cap at 1 keeps a long tick from reversing the velocity: a 1 s tick would
            // otherwise remove 1.2 times the speed.
            l.vel -= l.vel * std::min(DRAG * tick, 1.0f);
            l.vel.y -= GRAVITY * tick;
            n->set_global_position(n->global_position() + l.vel * tick);
        }
        // Erased after the loop, which still walks the vector; valid() comes first because the
        // second test dereferences the node.
        std::erase_if(live, [](const Live& l) { return !l.node.valid() || l.node->is_queued_for_deletion(); });
    }
    // Light and flares fade differently: at 2.5 s k is 0.5, so the light is at 3.0 of 6.0 while
    // the flares keep 0.75 of their opacity.
    float k = std::clamp(t / LIFE, 0.0f, 1.0f);
    if (auto* l = light.get()) l->energy = 6.0f * (1.0f - k);
    // Ease-in: the flares dim slowly at first, then quickly.
    if (mat) mat->albedo.w = 1.0f - k * k;
    // This salvo's entries outlive this step. Until a later salvo's step erases them, active
    // passes over them.
    if (t >= LIFE) queue_free();
}

}  // namespace game
