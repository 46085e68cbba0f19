/*
 * Fires bullets into a child field that flies them, then turns each hit the field reports into
 * damage, a push, marks and effects. A local shot goes into the field first and is then queued for
 * the other peers; a received one is checked by decode and enters the same field flagged remote.
 * Both kinds come back through the physics tick into route, where the remote flag holds back
 * damage and impulses but not the visible effects. The shared state is the World's reference to
 * this node, which the static calls look up afresh each time.
 */
#include "game/combat/bullets.h"

#include <cmath>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node_ref.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/render_nodes.h"
#include "game/combat/hit_routing.h"
#include "game/combat/weapons.h"
#include "game/core/vec_read.h"
#include "game/core/world.h"
#include "game/items/gear.h"
#include "game/core/net_link.h"
#include "game/world/tree_damage.h"

namespace game {

static_assert(native::BulletField::MASK == Weapons::MASK, "field bullets test the layers of every weapon ray");

// The person damage is passed through unchanged; only the vehicle figure depends on the gear. With
// no catalogue entry, 20 against a person becomes 3 against a vehicle.
BulletDamage BulletDamage::of_gear(const std::string& gear_id, float person) {
    const GearDef& d = Gear::def(gear_id);
    return {person, d.empty() ? person * 0.15f : d.vehicle_dmg};
}

// A missing vector, an origin off the map or a speed outside 1 to MAX_SPEED drops the whole shot.
// An unknown gear name does not: the record stays valid with tag -1 and an empty gear.
std::optional<GunRecord> GunRecord::decode(const eng::Variant& fx) {
    auto o = vec3_of(fx.get("o"));
    auto v = vec3_of(fx.get("v"));
    if (!o || !v || !Weapons::in_map(*o)) return std::nullopt;
    float speed = glm::length(*v);
    if (speed < 1.0f || speed > native::BulletField::MAX_SPEED) return std::nullopt;
    GunRecord r;
    r.origin = *o;
    r.vel = *v;
    r.tracer = fx.get("t").as_bool(false);
    // The id is only ever taken from the catalogue: a name the catalogue lacks is no name,
    // so no text from a peer reaches a sound or a file.
    const eng::Variant& w = fx.get("w");
    if (w.is_string()) {
        int tag = Gear::index_of(w.as_string());
        if (tag >= 0) {
            r.tag = tag;
            r.gear = Gear::ids()[size_t(tag)];
        }
    }
    return r;
}

Bullets::Bullets() : eng::Node("Bullets") {
    auto field = std::make_unique<native::BulletField>("Field");
    // The tree owns the field; _field is a plain pointer that stays good because the field remains
    // our child.
    _field = add_child(std::move(field));
}

Bullets::~Bullets() = default;

// A node that has left the tree or is queued for deletion counts as none, so callers need only the
// null check.
Bullets* Bullets::of(eng::Node* world) {
    World* w = World::of(world);
    Bullets* b = w ? w->bullets.get() : nullptr;
    return b && b->is_inside_tree() && !b->is_queued_for_deletion() ? b : nullptr;
}

HitRouting* Bullets::routing() const { return Weapons::routing(const_cast<Bullets*>(this)); }

void Bullets::build(World& w) {
    auto* b = w.scene().add<Bullets>();
    w.bullets = b;

    // The trees take their hits through the vegetation.
    TreeDamage::build(w);
    w.get<HitRouting>();
}

void Bullets::_enter_tree() {
    set_physics_process_priority(PRIORITY);
    // The field moves its bullets just before we take their hits, in the same tick.
    _field->set_physics_process_priority(PRIORITY - 1);
    // Entering the tree can happen more than once; the flag keeps the mesh from being built again.
    if (!_mesh_set) {
        _mesh_set = true;
        _field->set_tracer_mesh(tracer_mesh());
    }
}

void Bullets::_ready() { set_physics_process(true); }

void Bullets::_physics_process(double) {
    for (const native::BulletHit& h : _field->take_hits()) route(h);
}

void Bullets::shoot(eng::Node* world, const eng::Vec3& from, const eng::Vec3& vel, const BulletDamage& dmg,
                    eng::Node* shooter, bool tracer, const std::string& gear_id) {
    Bullets* b = of(world);
    if (!b) return;
    int tag = Gear::index_of(gear_id);
    // The field may refuse a bullet, and then nothing is sent, so peers never hear of a shot that
    // does not fly here. Shooter id 0 stands for no shooter.
    if (!b->_field->add(from, vel, DRAG, dmg.person, shooter ? shooter->instance_id() : 0, tracer, false, tag,
                        dmg.vehicle))
        return;
    // The keys are the ones GunRecord::decode reads. Damage is left out, since the receiving side
    // flies the bullet with none.
    if (NetLink* net = NetLink::online_of(b))
        net->queue_fx("gun", eng::Variant(eng::Variant::Dict{
                                 {"o", Weapons::v3a(from)}, {"v", Weapons::v3a(vel)}, {"t", tracer}, {"w", gear_id}}));
}

void Bullets::shoot(eng::Node* world, const eng::Vec3& from, const eng::Vec3& vel, float dmg, eng::Node* shooter,
                    bool tracer, const std::string& gear_id) {
    shoot(world, from, vel, BulletDamage::of_gear(gear_id, dmg), shooter, tracer, gear_id);
}

void Bullets::remote_shot(eng::Node* world, const GunRecord& shot) {
    Bullets* b = of(world);
    if (!b) return;
    // Zero damage, no shooter and the remote flag set. Nothing is queued from here, so a received
    // shot is not sent on again, and its sound plays only if the field took the bullet.
    if (!b->_field->add(shot.origin, shot.vel, DRAG, 0.0f, 0, shot.tracer, true, shot.tag)) return;
    HitRouting* r = b->routing();
    if (r && r->gear.shot_sound) r->gear.shot_sound(shot.origin, shot.gear);
}

// The order of the cases matters: a rigid body with "damage" meta is taken as metal before the
// person and loose-body tests, and static objects come last.
void Bullets::route(const native::BulletHit& h) {
    HitRouting none;
    HitRouting* r = routing();
    // An empty routing stands in when the world has none, so the calls below need no null checks.
    if (!r) r = &none;
    eng::Node* body = eng::Node::from_instance_id(h.collider);
    // The body went away since the hit (a wreck removed in the same tick): nothing to tell.
    if (!body) return;
    auto* obj = dynamic_cast<eng::CollisionObject*>(body);
    auto* rigid = dynamic_cast<eng::RigidBody*>(body);
    bool metal = rigid && rigid->has_meta("damage");

    Damageables* dm = HitRouting::damageables(this);
    Damageables::Target target = HitRouting::target_of(dm, body, h.shape);
    // The amount starts as the damage to a person; the vehicle and building cases overwrite it
    // before passing the hit on.
    Damageable::Hit struck{body, target.part, h.dmg, h.position, h.from, Damageable::Cause::Shot, h.shooter};

    if (metal) {
        if (!h.remote && target.is(Damageable::Kind::Vehicle)) {
            struck.amount = h.vehicle_dmg;
            target.who->take_hit(struck);
        }
        r->body_hole(body, h.position, h.normal);
    } else if (HitRouting::Person who = HitRouting::person_kind(body); who != HitRouting::Person::None) {
        // Other kinds of person still bleed and get marked, but take no hit here.
        if (!h.remote && who == HitRouting::Person::Person && target.is(Damageable::Kind::Person)) target.who->take_hit(struck);
        r->blood(this, h.position, h.normal);
        r->blood_mark(body, h.position, h.dir);
        // Leaves before the impact effect at the end, which is for everything but people.
        return;
    } else if (rigid) {
        // Only the peer that owns a loose body pushes it. A bullet of damage 20 gives an impulse
        // of 6 along its flight, applied at the point struck, so an off-centre hit also spins the
        // body.
        if (!h.remote && NetLink::owned_here(rigid)) {
            rigid->apply_impulse(h.dir * (h.dmg * 0.3f), h.position - rigid->global_position());
            rigid->wake();
        }
    } else if (obj) {
        if (!h.remote) {
            if (target.is(Damageable::Kind::Building)) {
                // Buildings take three tenths of the person damage: 50 becomes 15.
                struck.amount = h.dmg * 0.3f;
                target.who->take_hit(struck);
            }
            // Reports the last 2 m of flight before the hit, whether or not the object struck is a
            // building.
            HitRouting::ray_passed(dm, h.position - h.dir * 2.0f, h.position);
        }
        // Sparing the mark drops only the hole; the impact effect still plays.
        if (!HitRouting::spares_mark(dm, h.position)) r->world_hole(this, h.position, h.normal);
    }
    r->impact(this, h.position, h.normal, metal);
}

eng::MeshPtr Bullets::tracer_mesh() {
    // A capsule of radius 0.5 and height 1 (six sides, one ring) along +Z, 1.5 cm across.
    constexpr int SIDES = 6;
    constexpr float ACROSS = 0.015f;
    const float zs[] = {-0.5f, -0.25f, 0.0f, 0.25f, 0.5f};
    eng::MeshArrays a;
    for (float z : zs) {
        // Radius of a sphere's slice at z: 0.5 in the middle, about 0.433 at 0.25 and 0 at the
        // ends, where the six points of a ring fall together.
        float rad = std::sqrt(std::max(0.0f, 0.25f - z * z));
        for (int s = 0; s < SIDES; ++s) {
            float t = float(s) / SIDES * eng::TAU;
            eng::Vec3 n(std::cos(t) * rad, std::sin(t) * rad, z);
            // Only x and y are thinned; z keeps its full length of 1. The normal is taken from the
            // round shape before thinning.
            a.positions.emplace_back(n.x * ACROSS, n.y * ACROSS, z);
            float l = glm::length(n);
            a.normals.push_back(l > 1e-5f ? n / l : eng::Vec3(0, 0, z < 0 ? -1.0f : 1.0f));
        }
    }
    // The 5 is the number of entries in zs and must change with it; four bands join the five
    // rings.
    for (int ring = 0; ring + 1 < 5; ++ring)
        for (int s = 0; s < SIDES; ++s) {
            // The modulo closes the ring: side 5 joins back to side 0.
            uint32_t i0 = uint32_t(ring * SIDES + s), i1 = uint32_t(ring * SIDES + (s + 1) % SIDES);
            uint32_t j0 = i0 + SIDES, j1 = i1 + SIDES;
            a.indices.insert(a.indices.end(), {i0, i1, j1, i0, j1, j0});
        }
    auto m = std::make_shared<eng::Material>();
    m->unshaded = true;
    m->albedo = eng::Color(1.0f, 0.8f, 0.45f, 1.0f);
    m->emission = eng::Vec3(1.0f, 0.65f, 0.3f);
    m->emission_energy = 3.0f;
    m->receive_decals = false;
    m->receive_shadows = false;
    // Both faces are drawn, so the winding of the triangles above does not decide what is visible.
    m->set_double_sided(true);
    auto mesh = std::make_shared<eng::Mesh>();
    mesh->name = "tracer";
    mesh->add_surface(std::move(a), m);
    return mesh;
}

}  // namespace game
