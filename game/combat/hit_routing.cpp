/*
 * Turns a hit into visible marks and damage lookups. The drawing methods share one fork: with a
 * test seam set the call goes there alone, otherwise the effect is drawn, in the world's scene or
 * on the struck body itself. The static lookups work on the world's damageables, which the caller
 * gets from damageables() and passes on; a null registry means nothing is struck, spared or told
 * of a shot.
 */
#include "game/combat/hit_routing.h"

#include "engine/physics/collision_object.h"
#include "game/combat/blood.h"
#include "game/combat/bullet_holes.h"
#include "game/combat/fx.h"
#include "game/core/damageables.h"
#include "game/core/world.h"

namespace game {

namespace {

// The world's scene, where the effects go; none outside a world.
eng::Node* scene_of(eng::Node* world) {
    World* w = World::of(world);
    return w ? &w->scene() : nullptr;
}

}  // namespace

HitRouting::Person HitRouting::person_kind(const eng::Node* body) {
    if (!body) return Person::None;
    // The meta wins over the body kind, and a value other than "figure" counts as a person, so a
    // non-character body can be one too.
    if (const auto* m = body->get_meta<std::string>("person")) return *m == "figure" ? Person::Figure : Person::Person;
    auto* c = dynamic_cast<const eng::CollisionObject*>(body);
    return c && c->kind() == eng::CollisionObject::Kind::Character ? Person::Person : Person::None;
}

void HitRouting::impact(eng::Node* world, const eng::Vec3& at, const eng::Vec3& normal, bool metal) const {
    // The seam is told no world, so a fake also works for a node outside one.
    if (effects_seam)
        effects_seam->impact(at, normal, metal);
    else
        Fx::impact(scene_of(world), at, normal, metal);
}

void HitRouting::blood(eng::Node* world, const eng::Vec3& at, const eng::Vec3& normal) const {
    if (effects_seam)
        effects_seam->blood(at, normal);
    else
        Fx::blood(scene_of(world), at, normal);
}

void HitRouting::tracer(eng::Node* world, const eng::Vec3& from, const eng::Vec3& to) const {
    if (effects_seam)
        effects_seam->tracer(from, to);
    else
        Fx::tracer(scene_of(world), from, to);
}

void HitRouting::explosion(eng::Node* world, const eng::Vec3& at, float size) const {
    if (effects_seam)
        effects_seam->explosion(at, size);
    else
        Fx::explosion(scene_of(world), at, size);
}

void HitRouting::world_hole(eng::Node* world, const eng::Vec3& at, const eng::Vec3& normal) const {
    if (effects_seam)
        effects_seam->world_hole(at, normal);
    else
        BulletHoles::add_world(scene_of(world), at, normal);
}

void HitRouting::body_hole(eng::Node* body, const eng::Vec3& at, const eng::Vec3& normal) const {
    // A null body, or one that is not a Node3D, fails the cast and gets no mark.
    if (effects_seam)
        effects_seam->body_hole(body, at, normal);
    else if (auto* b = dynamic_cast<eng::Node3D*>(body))
        BulletHoles::add_body(b, at, normal);
}

// Blood lands on the soldier model the person's body carries (none on a bare capsule).
void HitRouting::blood_mark(eng::Node* person, const eng::Vec3& at, const eng::Vec3& dir) const {
    if (effects_seam)
        effects_seam->blood_mark(person, at, dir);
    else if (auto* p = dynamic_cast<eng::Node3D*>(person))
        Blood::add(p, at, dir);
}

void HitRouting::scorch(eng::Node* world, const eng::Vec3& at, const eng::Vec3& normal, float radius) const {
    if (effects_seam)
        effects_seam->scorch(at, normal, radius);
    else
        BulletHoles::add_scorch(scene_of(world), at, normal, radius);
}

Damageables* HitRouting::damageables(eng::Node* world) {
    World* w = World::of(world);
    return w ? &w->get<Damageables>() : nullptr;
}

bool HitRouting::spares_mark(const Damageables* d, const eng::Vec3& at) {
    if (!d) return false;
    // One implementer is enough, so the rest are not asked.
    for (const Damageable* i : d->all())
        if (i->spares_mark(at)) return true;
    return false;
}

std::optional<eng::Vec3> HitRouting::strike_trunk(Damageables* d, const eng::Vec3& from, const eng::Vec3& to,
                                                  float amount, const eng::Vec3& dir) {
    if (!d) return std::nullopt;
    // The search ends at the first tree, in registry order, that reports a strike, so a single
    // call damages at most one trunk; other kinds are not asked.
    for (Damageable* i : d->all())
        if (i->damage_kind() == Damageable::Kind::Tree)
            if (auto at = i->strike_on_ray(from, to, amount, dir)) return at;
    return std::nullopt;
}

void HitRouting::ray_passed(Damageables* d, const eng::Vec3& from, const eng::Vec3& to) {
    if (!d) return;
    // No early exit: one segment may pass several implementers, and each must hear of it.
    for (Damageable* i : d->all()) i->ray_passed(from, to);
}

}  // namespace game
