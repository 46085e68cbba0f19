/*
 * Flies one unguided rocket from launch to burst, both for rockets fired on this peer and for
 * copies of those announced by others. `launch` checks the start and velocity, announces a local
 * shot, then places, builds and registers the node; a received record goes through `decode` and
 * `apply` into that same `launch` with the remote flag set. From then on each physics tick runs
 * `step`, which integrates gravity, traces the path covered and ends in `burst` on a hit, on old
 * age or below the floor. The per-world `State` holds the list of rockets, the impact log and the
 * shared meshes. The smoke trail comes from a pool in the scene instead of being a child, so the
 * rocket has to move it and switch it off itself.
 */
#include "game/combat/artillery_rocket.h"

#include <algorithm>
#include <cmath>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/strfmt.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/physics_world.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "game/combat/fx.h"
#include "game/combat/hit_routing.h"
#include "game/combat/projectiles.h"
#include "game/combat/weapons.h"
#include "game/core/net_link.h"
#include "game/core/world.h"

namespace game {

using eng::Vec3;

namespace {

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

const Fx::Recipe PUFF{"smoke", 16, 3.0f, eng::Color(0.78f, 0.74f, 0.66f, 0.7f), eng::Color(0.7f, 0.66f, 0.58f, 0.0f),
                      3.0f, 4.0f, 60.0f, Vec3(0, 0.6f, 0)};
const Fx::Recipe TRAIL{"smoke", 260, 2.4f, eng::Color(0.82f, 0.79f, 0.72f, 0.55f), eng::Color(0.62f, 0.6f, 0.56f, 0.0f),
                       2.8f, 0.5f, 12.0f, Vec3(0, 0.4f, 0)};

// Takes exactly three numbers. Finiteness is tested after the narrowing to float, so a double such
// as 1e300, finite on arrival, is still refused once it no longer fits.
std::optional<Vec3> vec_of(const eng::Variant& v) {
    if (!v.is_array() || v.size() != 3) return std::nullopt;
    Vec3 r;
    for (int i = 0; i < 3; ++i) {
        const eng::Variant& c = v.as_array()[size_t(i)];
        if (!c.is_number()) return std::nullopt;
        r[i] = float(c.as_float());
    }
    if (!finite(r)) return std::nullopt;
    return r;
}

// The trail puffs leave backwards: the emitter's +Y along the rocket's +Z.
eng::Mat3 trail_basis(const eng::Mat3& rocket) { return rocket * eng::Mat3(Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, -1, 0)); }

}  // namespace

std::optional<ArtRecord> ArtRecord::decode(const eng::Variant& fx) {
    if (!fx.is_dict()) return std::nullopt;
    auto from = vec_of(fx.get("f"));
    auto vel = vec_of(fx.get("v"));
    // Components that are finite but huge overflow inside the length to infinity, which also
    // exceeds SPEED_MAX. A zero velocity passes here and is refused later by `launch`.
    if (!from || !vel || !Weapons::in_map(*from) || glm::length(*vel) > SPEED_MAX) return std::nullopt;
    ArtRecord r;
    r.from = *from;
    r.vel = *vel;
    const eng::Variant& s = fx.get("s");
    // Clamped while still a double, because converting an out-of-range double to int is undefined:
    // 1e12 becomes 15 first, then the int. A side that is missing or not a number becomes -1.
    r.side = s.is_number() ? int(std::clamp(s.as_float(-1.0), -1.0, 15.0)) : -1;
    const eng::Variant& e = fx.get("e");
    // 0 stands for no known launcher: `apply` looks up a body only for ids above 0.
    r.eid = e.is_number() ? int(std::clamp(e.as_float(0.0), 0.0, 65535.0)) : 0;
    return r;
}

// Null when the node belongs to no world; callers here test for that and carry on without the
// shared lists.
ArtilleryRocket::State* ArtilleryRocket::state(eng::Node* world) {
    World* w = World::of(world);
    return w ? &w->get<State>() : nullptr;
}

// Two filters: references to freed rockets are erased from the stored list, while a rocket that
// has burst but still awaits deletion is only left out of the result. The second kind is erased by
// a later call, once its reference has gone invalid.
std::vector<ArtilleryRocket*> ArtilleryRocket::flying(eng::Node* world) {
    std::vector<ArtilleryRocket*> out;
    State* st = state(world);
    if (!st) return out;
    std::erase_if(st->flying, [](const eng::NodeRef<ArtilleryRocket>& r) { return !r.valid(); });
    for (const auto& r : st->flying)
        if (!r->is_queued_for_deletion()) out.push_back(r.get());
    return out;
}

void ArtilleryRocket::add_impact(eng::Node* world, const ImpactRecord& rec) {
    State* st = state(world);
    if (!st) return;
    st->impacts.push_back(rec);
    // A loop, not one drop: the heavy missile's impacts join untrimmed.
    while (st->impacts.size() > IMPACTS_MAX) st->impacts.pop_front();
}

// Needs the rocket's global transform to be set already, since the trail is placed from it. With
// `fly` false everything but the trail is built, which is what `warm` wants.
void ArtilleryRocket::build_parts(eng::Node* world, bool fly) {
    State* st = state(world);
    // The body mesh doubles as the mark that all shared parts exist. Glow mesh and material must
    // therefore be filled in this same block, or later rockets would find the body and use an
    // empty glow.
    if (st && !st->body) {
        st->body = eng::Mesh::cylinder(0.06f, 0.06f, 2.6f, 10,
                                       eng::Material::standard(eng::Color(0.3f, 0.31f, 0.24f, 1.0f), 0.6f));
        auto mat = std::make_shared<eng::Material>();
        mat->unshaded = true;
        mat->billboard = eng::Material::Billboard::Face;
        mat->transparency = eng::Material::Transparency::Additive;
        mat->albedo_texture = Fx::puff_texture(world);
        mat->albedo = eng::Color(1.0f, 0.75f, 0.4f, 1.0f);
        mat->cull = eng::Material::Cull::None;
        st->glow_mat = mat;
        st->glow = eng::Mesh::quad(eng::Vec2(1.6f, 1.6f));
    }
    eng::MeshPtr body = st ? st->body
                           : eng::Mesh::cylinder(0.06f, 0.06f, 2.6f, 10,
                                                 eng::Material::standard(eng::Color(0.3f, 0.31f, 0.24f, 1.0f), 0.6f));
    // The cylinder stands along +Y: laid along the flight axis, from the nose 2.6 m back (+Z).
    auto* b = add<eng::MeshInstance>("Body", body);
    // The centre sits 1.3 m back, half of the 2.6 m length, so the front end lies at the node's
    // origin, the point whose path `step` traces. The flame at 2.7 m is then 0.1 m behind the
    // tail.
    b->set_transform(eng::Transform(eng::Mat3(Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, -1, 0)), Vec3(0, 0, 1.3f)));
    if (st) {
        auto* g = add<eng::MeshInstance>("Glow", st->glow);
        g->material_override = st->glow_mat;
        g->cast_shadow = eng::MeshInstance::Shadow::Off;
        g->set_position(Vec3(0, 0, NOSE_TO_FLAME));
        _glow = g;
    }
    // When no light is granted the rocket flies without one and `_light` stays empty, so later
    // uses must go through the reference check.
    if (Fx::light_take(world)) {
        auto* l = add<eng::OmniLight>("Flame");
        l->color = eng::Color(1.0f, 0.7f, 0.35f, 1.0f);
        l->energy = 6.0f;
        l->range = 14.0f;
        l->set_position(Vec3(0, 0, NOSE_TO_FLAME));
        // Its place in the light budget comes back when it leaves the world.
        Fx::light_bind(l);
        _light = l;
    }
    if (!fly) return;
    World* w = World::of(world);
    // The emitter lives under the scene, not under the rocket, so deleting the rocket doesn't cut
    // off smoke already in the air.
    eng::Node* pool_home = w ? static_cast<eng::Node*>(&w->scene()) : world;
    eng::Particles* trail = Fx::take("art_trail", pool_home, BOOST + 2.6, 160, [] { return Fx::make_particles(TRAIL, false); });
    if (trail) {
        const eng::Transform t = global_transform();
        Fx::fire_at(trail, t.xform(Vec3(0, 0, NOSE_TO_FLAME)), trail_basis(t.basis));
        trail->set_emitting(true);
        _trail = trail;
    }
}

// The order matters: checks come first so that a refused shot is neither announced nor built, and
// the transform is set before the parts that read it. The length test is written as a negated
// comparison, so a NaN would be refused too.
ArtilleryRocket* ArtilleryRocket::launch(eng::Node* world, const Vec3& from, const Vec3& vel,
                                         const std::vector<uint64_t>& exclude, int side, bool remote, int from_eid) {
    eng::Node3D* parent = Projectiles::parent_of(world);
    if (!parent || !Weapons::in_map(from) || !finite(vel) || !(glm::length(vel) > 1e-3f)) {
        eng::Log::warn("артиллерия: негодный пуск, пропущен");
        return nullptr;
    }
    // A remote copy gets no link here, so a received shot is never announced again. The keys f, v,
    // s and e are the ones `ArtRecord::decode` reads.
    if (NetLink* net = remote ? nullptr : NetLink::online_of(world)) {
        net->queue_fx("art", eng::Variant(eng::Variant::Dict{
                                 {"f", Weapons::v3a(from)},
                                 {"v", eng::Variant(eng::Variant::Array{double(vel.x), double(vel.y), double(vel.z)})},
                                 {"s", side},
                                 {"e", from_eid}}));
    }
    auto* rk = parent->add<ArtilleryRocket>();
    rk->vel = vel;
    rk->exclude = exclude;
    rk->side = side;
    rk->remote = remote;
    rk->set_global_transform(eng::Transform(Projectiles::facing(vel), from));
    rk->build_parts(world, true);
    // Appending here is what keeps the list in launch order and makes the rocket visible to
    // `flying`.
    if (State* st = state(world)) st->flying.emplace_back(rk);

    Projectiles::sound(world, from, LAUNCH_SND, 30.0f, Projectiles::random(world, 0.62f, 0.72f), 0.0f, true);
    World* w = World::of(world);
    eng::Node* pool_home = w ? static_cast<eng::Node*>(&w->scene()) : world;
    // The puff starts 3.5 m behind the launch point against the flight direction. Normalizing
    // can't divide by zero, as speeds up to 0.001 were refused above.
    if (eng::Particles* puff = Fx::take("art_puff", pool_home, 3.1, 40, [] { return Fx::make_particles(PUFF, true); }))
        Fx::fire_at(puff, from - glm::normalize(vel) * 3.5f);
    return rk;
}

// The launcher's body is looked up by its network id and excluded from the ray, so that the copy
// doesn't burst on the truck it leaves. If the id is unknown here or its node has no collision,
// the copy flies with nothing excluded.
bool ArtilleryRocket::apply(eng::Node* world, const ArtRecord& rec) {
    if (!Projectiles::remote_room(world)) return false;
    std::vector<uint64_t> exclude;
    if (NetLink* net = NetLink::online_of(world); net && rec.eid > 0)
        if (eng::Node3D* body = net->node_of(rec.eid); body && dynamic_cast<eng::CollisionObject*>(body))
            exclude.push_back(body->instance_id());
    ArtilleryRocket* rk = launch(world, rec.from, rec.vel, exclude, rec.side, true);
    if (!rk) return false;
    Projectiles::remote_add(world, rk);
    return true;
}

eng::Node3D* ArtilleryRocket::warm(eng::Node* world, const Vec3& at) {
    eng::Node3D* parent = Projectiles::parent_of(world);
    if (!parent) return nullptr;
    auto* holder = parent->add<eng::Node3D>("ArtilleryWarm");
    holder->set_global_position(at);
    // Built, never flying: it stays out of the world's list and its tick is off.
    auto made = std::make_unique<ArtilleryRocket>();
    // Has to be cleared before the node is added, because `_ready` switches the physics tick by
    // this flag.
    made->_burning = false;
    auto* rk = holder->add_child(std::move(made));
    rk->set_global_position(at);
    rk->build_parts(world, false);
    for (const Fx::Recipe& r : {PUFF, Fx::Recipe{"fire", 16, 1.0f, eng::Color(1, 0.7f, 0.3f, 1), eng::Color(1, 0.3f, 0.1f, 0),
                                                 2.0f, 3.0f, 40.0f, Vec3(0, 1, 0)},
                                Fx::Recipe{"spark", 16, 0.6f, eng::Color(1, 0.9f, 0.6f, 1), eng::Color(1, 0.5f, 0.2f, 0),
                                           0.3f, 12.0f, 60.0f, Vec3(0, -9.8f, 0)}}) {
        auto* e = holder->add_child(Fx::make_particles(r, true));
        e->set_emitting(true);
    }
    return holder;
}

void ArtilleryRocket::_ready() { set_physics_process(_burning); }

void ArtilleryRocket::_physics_process(double dt) { step(dt); }

// Covers a rocket removed without a burst: its trail belongs to the scene and would go on smoking
// in place. After a normal burst the reference is already empty and nothing happens.
void ArtilleryRocket::_exit_tree() {
    if (eng::Particles* t = _trail.get()) t->set_emitting(false);
    _trail.reset();
}

// Velocity is updated before position, so gravity counts within the same tick. With dt 0.1 and a
// velocity of 100 straight up, vel.y becomes 99.02 and the rocket climbs 9.902 m.
bool ArtilleryRocket::step(double dt) {
    if (is_queued_for_deletion()) return false;
    const float t = float(dt);
    clock += t;
    if (clock <= BOOST) {
        if (eng::Particles* tr = _trail.get()) {
            const eng::Transform x = global_transform();
            tr->set_global_transform(eng::Transform(trail_basis(x.basis), x.xform(Vec3(0, 0, NOSE_TO_FLAME))));
        }
    } else if (_burning) {
        // Clearing the flag makes this shutdown run once, on the first tick past BOOST. The trail
        // is only stopped, since it belongs to the pool, while the light is deleted; the glow
        // stays, shrunk to 0.6.
        _burning = false;
        if (eng::Particles* tr = _trail.get()) tr->set_emitting(false);
        _trail.reset();
        if (eng::Node3D* l = _light.get()) l->queue_free();
        if (eng::Node3D* g = _glow.get()) g->set_scale(Vec3(0.6f));
    }
    vel.y -= G * t;
    const Vec3 pos = global_position();
    const Vec3 next = pos + vel * t;
    // The ray spans the whole tick's path, so a fast rocket can't skip a thin wall: at 600 m/s and
    // 60 ticks a second it covers 10 m at once.
    eng::RayHit hit = Projectiles::ray(this, pos, next, exclude);
    // A hit takes precedence over the other two endings. Without one the burst height is raised to
    // at least 0, so a rocket found at -3.5 bursts at ground level with an upward normal. The node
    // itself isn't moved to the burst point.
    if (hit || clock > LIFE || next.y < FLOOR) {
        const float vl = glm::length(vel);
        const Vec3 dir = vl > 1e-6f ? vel / vl : Vec3(0, -1, 0);
        if (hit)
            burst(hit.point, dir, eng::Node::from_instance_id(hit.collider_id), hit.shape, hit.normal, true);
        else
            burst(Vec3(next.x, std::max(next.y, 0.0f), next.z), dir, nullptr, -1, Vec3(0, 1, 0), false);
        return false;
    }
    set_global_transform(eng::Transform(Projectiles::facing(vel), next));
    return true;
}

// Deals the direct hit, then the area blast, logs the impact and deletes the node. Called at most
// once per flight, because `step` refuses to run on a node queued for deletion.
void ArtilleryRocket::burst(const Vec3& at, const Vec3& dir, eng::Node* hit_body, int hit_shape, const Vec3& normal,
                            bool hit) {
    Vec3 n = normal;
    if (hit) {
        // The ray hit is put together again from its parts because `strike_of` takes a whole one.
        eng::RayHit h;
        h.hit = true;
        h.point = at;
        h.normal = normal;
        h.collider_id = hit_body ? hit_body->instance_id() : 0;
        h.shape = hit_shape;
        const Projectiles::Strike s = Projectiles::strike_of(HitRouting::damageables(this), h);
        // A remote copy skips the direct damage. For a local rocket a vehicle takes 300 * 0.6 =
        // 180, while a wall gets a hole and its building takes 300 * 0.5 = 150; other targets get
        // only the blast.
        if (!remote) {
            if (s.vehicle) {
                s.take(Damageable::Kind::Vehicle, DMG * 0.6f, at, Damageable::Cause::Shot);
            } else if (s.wall >= 0) {
                s.target.who->take_hole(s.wall, at, dir, 2.4f);
                s.take(Damageable::Kind::Building, DMG * 0.5f, at, Damageable::Cause::Shot);
            }
        }
        // Only the ground takes the burst with its normal: on a body, a wall or a person the
        // blast starts just in front and finds the ground below for its scorch.
        if (!s.surface) n = Vec3(0.0f);
    }
    // A zero normal moves the centre 0.3 m back along the flight path, out of the struck body. The
    // impact below still records the exact point.
    const Vec3 centre = glm::length(n) > 0.0f ? at : at - dir * 0.3f;
    Weapons::blast(this, centre, RADIUS, DMG, n, remote);
    // Remote copies are recorded as well, so the impact list covers rockets from all sides that
    // burst here.
    add_impact(this, {eng::Vec2(at.x, at.z), int64_t(eng::Clock::ticks_msec()), side, false});
    if (World* w = World::of(this); w && w->switches().has("salvo"))
        eng::Log::info(eng::strfmt("разрыв (%d, %d, %d) через %.1f с, %s",
                                   {int(std::lround(at.x)), int(std::lround(at.y)), int(std::lround(at.z)), double(clock),
                                    hit && hit_body ? hit_body->name() : std::string("земля")}));
    if (eng::Particles* tr = _trail.get()) tr->set_emitting(false);
    _trail.reset();
    // Deletion is deferred, so the node can still be reached for a while; `step` and `flying` both
    // check for that.
    queue_free();
}

}  // namespace game
