#include "game/combat/weapons.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "game/combat/hit_routing.h"
#include "game/core/crash_log.h"
#include "game/core/vec_read.h"
#include "game/core/world.h"

namespace game {

namespace {

bool is_vehicle(eng::Node* n) {
    auto* c = dynamic_cast<eng::CollisionObject*>(n);
    return c && c->kind() == eng::CollisionObject::Kind::Rigid && c->has_meta("damage");
}

eng::Vec3 flat_back(const eng::Vec3& dir) {
    eng::Vec3 h(-dir.x, 0.0f, -dir.z);
    float l = glm::length(h);
    return l > 1e-5f ? h / l : eng::Vec3(0, 1, 0);
}

std::string whole_metres(const eng::Vec3& p) {
    return eng::strfmt("(%d, %d, %d)", {int64_t(std::lround(p.x)), int64_t(std::lround(p.y)), int64_t(std::lround(p.z))});
}

}  // namespace

HitRouting::Person HitRouting::person_kind(eng::Node* body) const {
    if (!body) return Person::None;
    if (people.kind) return people.kind(body);
    if (const auto* m = body->get_meta<std::string>("person")) return *m == "figure" ? Person::Figure : Person::Person;
    auto* c = dynamic_cast<eng::CollisionObject*>(body);
    return c && c->kind() == eng::CollisionObject::Kind::Character ? Person::Person : Person::None;
}

std::optional<ShotRecord> ShotRecord::decode(const eng::Variant& fx) {
    auto f = vec3_of(fx.get("f"));
    auto e = vec3_of(fx.get("e"));
    if (!f || !e || !Weapons::in_map(*f) || !Weapons::in_map(*e)) return std::nullopt;
    ShotRecord r;
    r.from = *f;
    r.end = *e;
    if (fx.has("n")) {
        auto n = vec3_of(fx.get("n"));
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
    HitRouting none;
    HitRouting* r = routing(world);
    if (!r) r = &none;
    eng::PhysicsWorld* phys = world->tree() ? eng::PhysicsWorld::of(world->tree()) : nullptr;

    eng::RayQuery q(from, from + d * range, MASK);
    q.exclude = exclude;
    eng::RayHit hit = phys ? phys->ray_cast(q) : eng::RayHit();
    eng::Vec3 end = hit ? hit.point : q.to;

    if (r->trees.on_ray)
        if (auto t = r->trees.on_ray(from, end)) {
            end = t->point;
            if (r->trees.hit) r->trees.hit(t->key, dmg, d);
            if (r->fx.impact) r->fx.impact(end, -d, false);
            if (r->marks.world_hole) r->marks.world_hole(end, flat_back(d));
            if (tracer && r->fx.tracer) r->fx.tracer(from, end);
            if (r->online() && r->net.queue_fx)
                r->net.queue_fx("shot", eng::Variant(eng::Variant::Dict{
                                            {"f", v3a(from)}, {"e", v3a(end)}, {"n", v3a(-d)}, {"m", false}, {"t", tracer}}));
            return end;
        }

    eng::Node* body = hit ? eng::Node::from_instance_id(hit.collider_id) : nullptr;
    bool metal = body && is_vehicle(body);
    eng::Vec3 normal = hit ? hit.normal : -d;
    if (r->online() && r->net.queue_fx)
        r->net.queue_fx("shot", eng::Variant(eng::Variant::Dict{
                                    {"f", v3a(from)}, {"e", v3a(end)}, {"n", v3a(normal)}, {"m", metal}, {"t", tracer}}));
    if (r->buildings.windows_ray) r->buildings.windows_ray(from, end);

    if (body) {
        HitRouting::Person who = r->person_kind(body);
        if (who != HitRouting::Person::None) {
            // People are hurt and bleed; the bullet leaves no dust and no hole in the air
            // where they stand.
            if (who == HitRouting::Person::Person && r->people.shot) r->people.shot(body, dmg, from, end, nullptr);
            if (r->fx.blood) r->fx.blood(end, normal);
            if (r->marks.blood) r->marks.blood(body, end, d);
        } else {
            auto* rigid = dynamic_cast<eng::RigidBody*>(body);
            if (metal) {
                if (r->vehicles.hit) r->vehicles.hit(body, dmg, end, "shot");
            } else if (rigid) {
                // Only the peer that simulates a body pushes it.
                if (r->owned(rigid)) {
                    rigid->apply_impulse(d * dmg * 6.0f, end - rigid->global_position());
                    rigid->wake();
                }
            } else {
                int wall = r->wall_of(body, hit.shape);
                if (wall >= 0 && r->buildings.damage) r->buildings.damage(wall, dmg * 0.3f, end);
            }
            if (r->fx.impact) r->fx.impact(end, normal, metal);
            if (metal) {
                if (r->marks.body_hole) r->marks.body_hole(body, end, normal);
            } else if (!rigid && !r->in_hole(end)) {
                if (r->marks.world_hole) r->marks.world_hole(end, normal);
            }
        }
    }
    if (tracer && r->fx.tracer) r->fx.tracer(from, end);
    return end;
}

void Weapons::bullet_fx(eng::Node* world, const ShotRecord& s) {
    HitRouting* r = routing(world);
    if (!r) return;
    if (r->fx.impact) r->fx.impact(s.end, s.normal, s.metal);
    if (!s.metal && !r->in_hole(s.end) && r->marks.world_hole) r->marks.world_hole(s.end, s.normal);
    if (s.tracer && r->fx.tracer) r->fx.tracer(s.from, s.end);
}

float Weapons::blast_factor(float d, float radius) {
    if (!(radius > 0.0f)) return 0.15f;
    return std::clamp(1.0f - d / radius, 0.15f, 1.0f);
}

float Weapons::scorch_radius(float radius, float height) {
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

    if (r->fx.explosion) r->fx.explosion(pos, std::clamp(radius / 4.0f, 1.0f, 4.0f));
    if (r->marks.scorch) {
        if (glm::length(normal) > 1e-5f) {
            r->marks.scorch(pos, glm::normalize(normal), 0.65f * radius);
        } else if (phys) {
            eng::RayHit g = phys->ray_cast(eng::RayQuery(pos + eng::Vec3(0, 0.5f, 0), pos - eng::Vec3(0, 0.4f * radius, 0), 1));
            float sr = g ? scorch_radius(radius, pos.y - g.point.y) : 0.0f;
            if (sr > 0.0f) r->marks.scorch(g.point, g.normal, sr);
        }
    }
    if (r->people.blast) r->people.blast(pos, radius, dmg);
    if (r->people.bots_blast) r->people.bots_blast(pos, radius, dmg);
    if (remote) return;

    if (phys) {
        eng::ShapeQuery q(eng::Shape::sphere(radius), eng::Transform(pos), BLAST_LAYERS);
        auto found = phys->intersect_shape(q, BLAST_RESULTS);
        // Bodies may be freed by a hit (a wreck): walk by id.
        std::vector<uint64_t> ids;
        ids.reserve(found.size());
        for (const auto& h : found)
            if (std::find(ids.begin(), ids.end(), h.collider_id) == ids.end()) ids.push_back(h.collider_id);
        for (uint64_t id : ids) {
            auto* b = dynamic_cast<eng::RigidBody*>(eng::Node::from_instance_id(id));
            if (!b) continue;
            float k = blast_factor(glm::length(b->global_position() - pos), radius);
            if (is_vehicle(b) && r->vehicles.hit) r->vehicles.hit(b, dmg * k, pos, "blast");
            if (!eng::Node::from_instance_id(id) || !r->owned(b)) continue;
            eng::Vec3 away = b->global_position() - pos + eng::Vec3(0, 1, 0);
            float l = glm::length(away);
            // Right above the body's origin the push has no way but up.
            eng::Vec3 dir = l > 1e-4f ? away / l : eng::Vec3(0, 1, 0);
            b->apply_central_impulse(dir * (dmg * k * std::min(b->mass(), 3000.0f) * 0.02f));
            b->wake();
        }
    }
    if (r->buildings.blast) r->buildings.blast(pos, 1.2f * radius, dmg);
    if (r->trees.blast) r->trees.blast(pos, radius);
}

}  // namespace game
