/*
 * Resolves hitscan shots and explosions into effects, damage, pushes and network records. `bullet`
 * casts its ray, lets a tree trunk in front of the hit take precedence, queues a "shot" record and
 * then hands damage to the struck target; on another peer that record passes `ShotRecord::decode`
 * and is drawn by `bullet_fx` without damage. `blast` draws first, hurts people on each peer, and
 * goes on to bodies, buildings and trees only when it is not remote. Effects and targets are
 * reached through the world's `HitRouting` and its damageables.
 */
#include "game/combat/weapons.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "game/combat/hit_routing.h"
#include "game/core/net_link.h"
#include "game/core/crash_log.h"
#include "game/core/vec_read.h"
#include "game/core/world.h"

namespace game {

namespace {

// Vehicles are told from other loose bodies by the "damage" meta on a rigid body. A null node
// gives false.
bool is_vehicle(eng::Node* n) {
    auto* c = dynamic_cast<eng::CollisionObject*>(n);
    return c && c->kind() == eng::CollisionObject::Kind::Rigid && c->has_meta("damage");
}

// The horizontal direction back towards the shooter, for a mark on an upright trunk. A shot
// straight up or down has none, so up is returned instead of dividing by zero.
eng::Vec3 flat_back(const eng::Vec3& dir) {
    eng::Vec3 h(-dir.x, 0.0f, -dir.z);
    float l = glm::length(h);
    return l > 1e-5f ? h / l : eng::Vec3(0, 1, 0);
}

std::string whole_metres(const eng::Vec3& p) {
    return eng::strfmt("(%d, %d, %d)", {int64_t(std::lround(p.x)), int64_t(std::lround(p.y)), int64_t(std::lround(p.z))});
}

}  // namespace

std::optional<ShotRecord> ShotRecord::decode(const eng::Variant& fx) {
    auto f = vec3_of(fx.get("f"));
    auto e = vec3_of(fx.get("e"));
    if (!f || !e || !Weapons::in_map(*f) || !Weapons::in_map(*e)) return std::nullopt;
    ShotRecord r;
    r.from = *f;
    r.end = *e;
    if (fx.has("n")) {
        auto n = vec3_of(fx.get("n"));
        // Sent normals are rounded to 0.01 and so are rarely exactly unit length. Lengths from 0.5
        // to 1.5 are accepted and normalised; a zero or huge one refuses the whole record. Without
        // "n" the normal stays up.
        float l = n ? glm::length(*n) : 0.0f;
        if (!n || l < 0.5f || l > 1.5f) return std::nullopt;
        r.normal = *n / l;
    }
    r.metal = fx.get("m").as_bool(false);
    r.tracer = fx.get("t").as_bool(false);
    return r;
}

bool Weapons::in_map(const eng::Vec3& p) {
    return finite(p) && std::fabs(p.x) <= MAP_HALF && std::fabs(p.z) <= MAP_HALF && p.y >= MAP_LOW && p.y <= MAP_HIGH;
}

eng::Variant Weapons::v3a(const eng::Vec3& v) {
    // Rounded in double, so 1.234 is sent as 1.23 without the tail of digits a float would bring.
    auto r = [](float x) { return std::round(double(x) * 100.0) / 100.0; };
    return eng::Variant(eng::Variant::Array{r(v.x), r(v.y), r(v.z)});
}

HitRouting* Weapons::routing(eng::Node* world) {
    World* w = World::of(world);
    return w ? &w->get<HitRouting>() : nullptr;
}

eng::Vec3 Weapons::bullet(eng::Node* world, const eng::Vec3& from, const eng::Vec3& dir, float dmg,
                          const std::vector<uint64_t>& exclude, bool tracer, float range) {
    float dl = glm::length(dir);
    if (!world || !finite(from) || !finite(dir) || dl < 1e-6f || !std::isfinite(range) || range <= 0.0f) {
        eng::Log::warn("выстрел: негодные начало или направление, пропущен");
        return from;
    }
    eng::Vec3 d = dir / dl;
    // Outside a world this default object takes the effect calls, so the code below needs no null
    // checks.
    HitRouting none;
    HitRouting* r = routing(world);
    if (!r) r = &none;
    eng::PhysicsWorld* phys = world->tree() ? eng::PhysicsWorld::of(world->tree()) : nullptr;

    eng::RayQuery q(from, from + d * range, MASK);
    q.exclude = exclude;
    eng::RayHit hit = phys ? phys->ray_cast(q) : eng::RayHit();
    eng::Vec3 end = hit ? hit.point : q.to;

    Damageables* dm = HitRouting::damageables(world);
    // Trunks are tested separately from the physics ray, up to its end point. A struck trunk
    // finishes the shot: nothing behind it is hit, and `ray_passed` is not called.
    if (auto trunk = HitRouting::strike_trunk(dm, from, end, dmg, d)) {
        end = *trunk;
        r->impact(world, end, -d, false);
        r->world_hole(world, end, flat_back(d));
        if (tracer) r->tracer(world, from, end);
        if (NetLink* net = NetLink::online_of(world))
            net->queue_fx("shot", eng::Variant(eng::Variant::Dict{
                                      {"f", v3a(from)}, {"e", v3a(end)}, {"n", v3a(-d)}, {"m", false}, {"t", tracer}}));
        return end;
    }

    eng::Node* body = hit ? eng::Node::from_instance_id(hit.collider_id) : nullptr;
    bool metal = body && is_vehicle(body);
    // A miss still needs a usable normal for its record, so it faces back along the shot.
    eng::Vec3 normal = hit ? hit.normal : -d;
    if (NetLink* net = NetLink::online_of(world))
        net->queue_fx("shot", eng::Variant(eng::Variant::Dict{
                                  {"f", v3a(from)}, {"e", v3a(end)}, {"n", v3a(normal)}, {"m", metal}, {"t", tracer}}));
    // Tells the damageables about the stretch the bullet really flew, from muzzle to end point;
    // for buildings this is what breaks the windows on the way, even when the ray hit nothing.
    HitRouting::ray_passed(dm, from, end);

    if (body) {
        HitRouting::Person who = HitRouting::person_kind(body);
        Damageables::Target target = HitRouting::target_of(dm, body, hit.shape);
        Damageable::Hit struck{body, target.part, dmg, end, from, Damageable::Cause::Shot};
        if (who != HitRouting::Person::None) {
            // People are hurt and bleed; the bullet leaves no dust and no hole in the air
            // where they stand.
            if (who == HitRouting::Person::Person && target.is(Damageable::Kind::Person)) target.who->take_hit(struck);
            r->blood(world, end, normal);
            r->blood_mark(body, end, d);
        } else {
            auto* rigid = dynamic_cast<eng::RigidBody*>(body);
            if (metal) {
                if (target.is(Damageable::Kind::Vehicle)) target.who->take_hit(struck);
            } else if (rigid) {
                // Only the peer that simulates a body pushes it.
                if (NetLink::owned_here(rigid)) {
                    // Pushing at the hit point rather than the centre also spins the body. A
                    // bullet of 30 damage gives an impulse of 180.
                    rigid->apply_impulse(d * dmg * 6.0f, end - rigid->global_position());
                    rigid->wake();
                }
            } else if (target.is(Damageable::Kind::Building)) {
                // Walls take 30 % of a bullet: 40 damage costs a building 12 hit points.
                struck.amount = dmg * 0.3f;
                target.who->take_hit(struck);
            }
            r->impact(world, end, normal, metal);
            if (metal) {
                // A vehicle carries its hole along as it moves. Other rigid bodies get none, and
                // the static world gets one unless the point lies in an opening already cut.
                r->body_hole(body, end, normal);
            } else if (!rigid && !HitRouting::spares_mark(dm, end)) {
                r->world_hole(world, end, normal);
            }
        }
    }
    if (tracer) r->tracer(world, from, end);
    return end;
}

void Weapons::bullet_fx(eng::Node* world, const ShotRecord& s) {
    HitRouting* r = routing(world);
    if (!r) return;
    r->impact(world, s.end, s.normal, s.metal);
    if (!s.metal && !HitRouting::spares_mark(HitRouting::damageables(world), s.end)) r->world_hole(world, s.end, s.normal);
    if (s.tracer) r->tracer(world, s.from, s.end);
}

float Weapons::blast_factor(float d, float radius) {
    // The negated test also catches a NaN radius. With radius 6, a body 3 m away gets 0.5 of the
    // blast, and from 5.1 m outwards the floor of 0.15 holds.
    if (!(radius > 0.0f)) return 0.15f;
    return std::clamp(1.0f - d / radius, 0.15f, 1.0f);
}

float Weapons::scorch_radius(float radius, float height) {
    // A burst higher than 0.4 of its radius leaves no scorch. With radius 6 the reach is 2.4 m, so
    // at 1.2 m k is 0.5 and the scorch is 1.95 m.
    float reach = 0.4f * radius;
    if (!(reach > 0.0f) || height > reach) return 0.0f;
    float k = 1.0f - height / reach;
    return 0.65f * radius * std::clamp(k, 0.4f, 1.0f);
}

void Weapons::blast(eng::Node* world, const eng::Vec3& pos, float radius, float dmg, const eng::Vec3& normal,
                    bool remote) {
    if (!world || !finite(pos) || !std::isfinite(radius) || radius <= 0.0f || !std::isfinite(dmg) || dmg < 0.0f ||
        !finite(normal)) {
        eng::Log::warn("взрыв: негодные место, радиус или сила, пропущен");
        return;
    }
    CrashLog::mark(world, eng::strfmt("взрыв r=%.0f в %s%s", {double(radius), whole_metres(pos), remote ? " (чужой)" : ""}));
    HitRouting none;
    HitRouting* r = routing(world);
    if (!r) r = &none;
    eng::PhysicsWorld* phys = world->tree() ? eng::PhysicsWorld::of(world->tree()) : nullptr;

    Damageables* dm = HitRouting::damageables(world);

    r->explosion(world, pos, std::clamp(radius / 4.0f, 1.0f, 4.0f));
    if (glm::length(normal) > 1e-5f) {
        r->scorch(world, pos, glm::normalize(normal), 0.65f * radius);
    } else if (phys) {
        // The ray starts 0.5 m above the burst so that one lying on or slightly under the surface
        // still finds the ground. It reaches down as far as `scorch_radius` allows.
        eng::RayHit g = phys->ray_cast(eng::RayQuery(pos + eng::Vec3(0, 0.5f, 0), pos - eng::Vec3(0, 0.4f * radius, 0), 1));
        float sr = g ? scorch_radius(radius, pos.y - g.point.y) : 0.0f;
        if (sr > 0.0f) r->scorch(world, g.point, g.normal, sr);
    }
    // Every peer hurts its own people, whoever's blast it was.
    auto each = [dm](Damageable::Kind k, auto fn) {
        if (!dm) return;
        std::vector<Damageable*> of_kind;
        for (Damageable* d : dm->all())
            if (d->damage_kind() == k) of_kind.push_back(d);
        for (Damageable* d : of_kind) fn(d);
    };
    each(Damageable::Kind::Person, [&](Damageable* d) { d->take_blast(pos, radius, dmg); });
    if (remote) return;

    if (phys) {
        eng::ShapeQuery q(eng::Shape::sphere(radius), eng::Transform(pos), BLAST_LAYERS);
        auto found = phys->intersect_shape(q, BLAST_RESULTS);
        // Bodies may be freed by a hit (a wreck): walk by id.
        std::vector<uint64_t> ids;
        ids.reserve(found.size());
        for (const auto& h : found)
            if (std::find(ids.begin(), ids.end(), h.collider_id) == ids.end()) ids.push_back(h.collider_id);
        // Each body appears once however many of its shapes the sphere touched; otherwise it would
        // be hurt and pushed once per shape.
        for (uint64_t id : ids) {
            auto* b = dynamic_cast<eng::RigidBody*>(eng::Node::from_instance_id(id));
            if (!b) continue;
            float k = blast_factor(glm::length(b->global_position() - pos), radius);
            if (is_vehicle(b))
                if (auto t = HitRouting::target_of(dm, b, -1); t.is(Damageable::Kind::Vehicle))
                    t.who->take_hit({b, t.part, dmg * k, pos, pos, Damageable::Cause::Blast});
            // The id is looked up again because the hit above may have freed the body. This test
            // must stay first, before b is used.
            if (!eng::Node::from_instance_id(id) || !NetLink::owned_here(b)) continue;
            // The added metre lifts bodies: one 3 m to the side at the same height is thrown about
            // 18 degrees upwards.
            eng::Vec3 away = b->global_position() - pos + eng::Vec3(0, 1, 0);
            float l = glm::length(away);
            // Right above the body's origin the push has no way but up.
            eng::Vec3 dir = l > 1e-4f ? away / l : eng::Vec3(0, 1, 0);
            // Up to 3000 kg the mass cancels out: 240 damage at k 0.5 gives any such body 2.4 m/s.
            // Heavier ones gain less speed.
            b->apply_central_impulse(dir * (dmg * k * std::min(b->mass(), 3000.0f) * 0.02f));
            b->wake();
        }
    }
    // Buildings are reached a fifth further out than people and trees, 7.2 m for a radius of 6.
    each(Damageable::Kind::Building, [&](Damageable* d) { d->take_blast(pos, 1.2f * radius, dmg); });
    each(Damageable::Kind::Tree, [&](Damageable* d) { d->take_blast(pos, radius, dmg); });
}

}  // namespace game
