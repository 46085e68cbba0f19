/*
 * Flies a heavy missile from launch to blast and deals out the damage. launch checks the points,
 * sends the "msl" message for a local shot, builds the node with its effects and lists it in the
 * world's Flying. From then on the physics tick drives step (boost, turn, ballistic fall), while
 * the drawn frame drives frame, which handles smoke, light and lightning. step ends in burst,
 * which runs big_blast, gives back the launch lock that launch took and queues the node for
 * deletion.
 */
#include "game/combat/big_missile.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/strfmt.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "game/combat/artillery_rocket.h"
#include "game/combat/burn_map.h"
#include "game/combat/damage.h"
#include "game/combat/fx.h"
#include "game/combat/hit_routing.h"
#include "game/combat/lightning.h"
#include "game/combat/missile_lock.h"
#include "game/combat/projectiles.h"
#include "game/combat/rocket_launcher.h"
#include "game/combat/smoke_ribbon.h"
#include "game/combat/structures.h"
#include "game/combat/weapons.h"
#include "game/core/damageables.h"
#include "game/core/model_kit.h"
#include "game/core/net_link.h"
#include "game/core/world.h"
#include "game/world/tree_break.h"

namespace game {

using eng::Vec3;

namespace {

constexpr float DEG = eng::PI / 180.0f;

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Finiteness is tested after the narrowing to float, so a double too large for a float, such as
// 1e300, is turned down too.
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

// Two decimals, so 12.3456 goes out as 12.35. The other peers' copies start from these rounded
// points while the local missile keeps the exact ones.
eng::Variant rounded(const Vec3& v) {
    auto r = [](float x) { return std::round(double(x) * 100.0) / 100.0; };
    return eng::Variant(eng::Variant::Array{r(v.x), r(v.y), r(v.z)});
}

std::string whole(const Vec3& v) {
    return eng::strfmt("(%d, %d, %d)", {int(std::lround(v.x)), int(std::lround(v.y)), int(std::lround(v.z))});
}

// Falls in a straight line from 1 at KILL to 0 at HURT: at 125 it gives 1 - 25/50 = 0.5. It is not
// clamped, so callers must keep d between the two.
float falloff(float d) { return 1.0f - (d - BigMissile::KILL) / (BigMissile::HURT - BigMissile::KILL); }

// Facing along dir (its -Z forward), with an up hint that stays clear of a vertical flight.
eng::Mat3 along(const Vec3& dir, float vertical) {
    // dir must not be zero, or normalize divides by zero. An up hint nearly parallel to f would
    // give a vanishing x axis, so past the threshold world X takes over.
    const Vec3 f = glm::normalize(dir);
    const Vec3 up = std::fabs(f.y) > vertical ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    const Vec3 x = glm::normalize(glm::cross(up, -f));
    const Vec3 y = glm::cross(-f, x);
    return eng::Mat3(x, y, -f);
}

const Fx::Recipe TRAIL{"smoke", 220, 6.0f, eng::Color(0.13f, 0.12f, 0.11f, 0.8f), eng::Color(0.2f, 0.19f, 0.18f, 0.0f),
                       6.0f, 2.0f, 15.0f, Vec3(0, 0.6f, 0)};
const Fx::Recipe PUFF{"smoke", 24, 5.0f, eng::Color(0.85f, 0.82f, 0.76f, 0.75f), eng::Color(0.75f, 0.72f, 0.66f, 0.0f),
                      12.0f, 10.0f, 80.0f, Vec3(0, 0.8f, 0)};

}  // namespace

std::optional<MslRecord> MslRecord::decode(const eng::Variant& fx) {
    if (!fx.is_dict()) return std::nullopt;
    auto from = vec_of(fx.get("f"));
    auto to = vec_of(fx.get("t"));
    if (!from || !to || !Weapons::in_map(*from) || !Weapons::in_map(*to)) return std::nullopt;
    const eng::Variant& e = fx.get("e");
    // Written as a negated range so that NaN, which fails both comparisons, is refused.
    if (!e.is_number() || !(e.as_float(0.0) >= 1.0 && e.as_float(0.0) <= 65535.0)) return std::nullopt;
    MslRecord r;
    r.from = *from;
    r.target = *to;
    r.eid = int(e.as_float(0.0));
    const eng::Variant& s = fx.get("s");
    // Clamped as a double before the cast, because casting an out-of-range double to int is
    // undefined. A side of 40 becomes 15; one that is no finite number becomes -1 and the record
    // is still accepted.
    r.side = s.is_number() && std::isfinite(s.as_float()) ? int(std::clamp(s.as_float(-1.0), -1.0, 15.0)) : -1;
    return r;
}

// ---- rules

float BigMissile::person_hit(float d) {
    // The negated test sends NaN to 0 as well. The value drops sharply past KILL: 1000 at 100, but
    // 50 at 125.
    if (!(d < HURT)) return 0.0f;
    return d <= KILL ? 1000.0f : 100.0f * falloff(d);
}

float BigMissile::vehicle_hit(float d, float max_hp) {
    if (!(d <= HURT)) return 0.0f;
    // Ten times max_hp inside KILL, at most 60% of it outside: with max_hp 1000, d = 125 gives 600
    // * 0.5 = 300.
    return d <= KILL ? max_hp * 10.0f : max_hp * 0.6f * falloff(d);
}

float BigMissile::building_hit(float d, float hp, float max_hp) {
    if (!(d <= HURT)) return 0.0f;
    // Inside KILL one more than the hit points left, so it is enough whatever the building has
    // already lost. Further out the share is of max_hp: for 1000 at d = 125 it is 350.
    return d <= KILL ? hp + 1.0f : max_hp * 0.7f * falloff(d);
}

float BigMissile::flight_guess(const Vec3& from, const Vec3& to) {
    // The climb is not simulated: the arc is taken to begin 900 above the launch point, and its
    // horizontal speed, which gravity does not change, gives the fall time. At 50 m/s, 2000 m take
    // 40 s, plus 5 for boost and turn. A nearly vertical arc counts as 30 s instead of dividing by
    // almost zero.
    const Vec3 v = RocketLauncher::ballistic(from + Vec3(0, 900, 0), to, CLIMB_EL);
    const float hv = std::hypot(v.x, v.z);
    const float d = std::hypot(to.x - from.x, to.z - from.z);
    return BOOST + TURN + (hv > 1.0f ? d / hv : 30.0f);
}

float BigMissile::eta() const {
    const Vec3 p = global_position();
    const float hv = std::hypot(vel.x, vel.z);
    // Until the turn is over vel says little about the arc, so the guess is used. flight_guess
    // already contains BOOST + TURN, hence the subtraction: at clock 2 the result is 3 s of
    // powered flight plus the fall. A nearly vertical fall also lands here, where dividing by hv
    // would blow up.
    if (clock < BOOST + TURN || hv < 5.0f)
        return std::max(0.0f, BOOST + TURN - clock) + flight_guess(p, target) - (BOOST + TURN);
    return std::hypot(target.x - p.x, target.z - p.z) / hv;
}

// ---- launch

std::vector<BigMissile*> BigMissile::flying(eng::Node* world) {
    std::vector<BigMissile*> out;
    World* w = World::of(world);
    if (!w) return out;
    auto& all = w->get<Flying>().all;
    // References to freed missiles go before the loop below dereferences them. Missiles merely
    // queued for deletion stay in the list but are not returned.
    std::erase_if(all, [](const eng::NodeRef<BigMissile>& m) { return !m.valid(); });
    for (const auto& m : all)
        if (!m->is_queued_for_deletion()) out.push_back(m.get());
    return out;
}

BigMissile* BigMissile::launch(eng::Node* world, eng::Node3D* look, const eng::Transform& from, const Vec3& target,
                               const std::vector<uint64_t>& exclude, int side, bool remote, int from_eid) {
    eng::Node3D* parent = Projectiles::parent_of(world);
    const Vec3 o = from.origin;
    const Vec3 z = from.basis[2];
    // These checks come before the message and the node, so a refused launch is not announced and
    // leaves nothing behind. The length test protects the normalize below.
    if (!parent || !Weapons::in_map(o) || !Weapons::in_map(target) || !finite(z) || glm::length(z) < 1e-4f) {
        eng::Log::warn("ракета: негодный пуск, пропущен");
        return nullptr;
    }
    // A remote copy is not announced again, or peers would echo the same launch to one another.
    if (NetLink* net = remote ? nullptr : NetLink::online_of(world))
        net->queue_fx("msl", eng::Variant(eng::Variant::Dict{
                                 {"f", rounded(o)}, {"t", rounded(target)}, {"s", side}, {"e", from_eid}}));
    const Vec3 axis = glm::normalize(z);
    auto* m = parent->add<BigMissile>();
    m->target = target;
    m->exclude = exclude;
    m->side = side;
    m->remote = remote;
    // Must come before build_parts, which reads the global transform for the tail, the ground ray
    // and the sound.
    m->set_global_transform(eng::Transform(along(axis, 0.95f), o));
    m->base_y = o.y;
    // The starting speed must not be zero: step thrusts along the current velocity, and without
    // one there is no direction to push in.
    m->vel = axis * 10.0f;
    m->build_parts(world, look);
    if (World* w = World::of(world)) w->get<Flying>().all.emplace_back(m);
    // burst gives this hold back with release.
    if (MissileLock* lock = MissileLock::of(world)) lock->hold();
    return m;
}

void BigMissile::build_parts(eng::Node* world, eng::Node3D* look) {
    // The body: the truck's own missile where there is one, else a plain 16 m cylinder.
    bool copied = false;
    if (look) {
        // Flattens the model: each mesh found becomes a direct child of the missile with its whole
        // transform relative to look, so the order of the walk does not matter. A model without
        // meshes leaves copied false and gets the cylinder.
        std::vector<const eng::Node*> stack{look};
        while (!stack.empty()) {
            const eng::Node* n = stack.back();
            stack.pop_back();
            if (auto* mi = dynamic_cast<const eng::MeshInstance*>(n); mi && mi->mesh) {
                auto* c = add<eng::MeshInstance>("Body", mi->mesh);
                c->material_override = mi->material_override;
                // Half a turn about the vertical: the copy's +Z points along the flight.
                c->set_transform(eng::Transform(eng::Mat3(Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -1)), Vec3(0.0f)) *
                                 ModelKit::rel(look, mi));
                copied = true;
            }
            for (const auto& ch : n->children()) stack.push_back(ch.get());
        }
    }
    if (!copied) {
        auto* b = add<eng::MeshInstance>(
            "Body", eng::Mesh::cylinder(0.8f, 0.8f, 16.0f, 16,
                                        eng::Material::standard(eng::Color(0.55f, 0.56f, 0.5f, 1.0f), 0.5f)));
        // The cylinder stands along +Y: laid forward (-Z) from the origin.
        b->set_transform(eng::Transform(eng::Mat3(Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0, 1, 0)), Vec3(0, 0, -8.0f)));
    }
    auto mat = std::make_shared<eng::Material>();
    mat->unshaded = true;
    mat->billboard = eng::Material::Billboard::Face;
    mat->transparency = eng::Material::Transparency::Additive;
    mat->albedo_texture = Fx::puff_texture(world);
    mat->albedo = eng::Color(1.0f, 0.75f, 0.4f, 1.0f);
    mat->cull = eng::Material::Cull::None;
    auto* flame = add<eng::MeshInstance>("Flame", eng::Mesh::quad(eng::Vec2(6.0f, 6.0f)));
    flame->material_override = mat;
    flame->cast_shadow = eng::MeshInstance::Shadow::Off;
    // Forward is -Z, so a positive z lies behind the origin, at the tail.
    flame->set_position(Vec3(0, 0, 1.5f));

    auto* trail = add_child(Fx::make_particles(TRAIL, false));
    trail->set_position(Vec3(0, 0, 2.0f));
    trail->set_emitting(true);
    _trail = trail;

    // The smoke column stands from the ground under the launch up to the missile's tail.
    World* wc = World::of(world);
    // The ribbon is given the scene and not the missile, because the column has to stay in the sky
    // after the missile is freed.
    eng::Node* scene = wc ? static_cast<eng::Node*>(&wc->scene()) : world;
    if (SmokeRibbon* r = SmokeRibbon::make(scene)) {
        const Vec3 tail = global_transform().xform(Vec3(0, 0, 2.0f));
        // Without a physics world, or with nothing hit within 60 m below, the column starts at
        // height 0 straight under the tail.
        Vec3 ground(tail.x, 0.0f, tail.z);
        if (eng::PhysicsWorld* phys = tree() ? eng::PhysicsWorld::of(tree()) : nullptr) {
            const eng::RayHit h = phys->ray_cast(eng::RayQuery(global_position(), global_position() - Vec3(0, 60, 0), 1));
            if (h) ground = h.point;
        }
        r->from_ground(ground, tail);
        _ribbon = r;
    }
    auto* storm = add<eng::OmniLight>("StormLight");
    storm->color = eng::Color(0.75f, 0.85f, 1.0f, 1.0f);
    storm->range = 320.0f;
    storm->energy = 0.0f;
    storm->set_visible(false);
    _storm = storm;

    Projectiles::sound(world, global_position(), ArtilleryRocket::LAUNCH_SND, 120.0f, 0.38f, 12.0f, true);
    World* w = World::of(world);
    eng::Node* home = w ? static_cast<eng::Node*>(&w->scene()) : world;
    if (eng::Particles* puff = Fx::take("msl_puff", home, 5.1, 4, [] { return Fx::make_particles(PUFF, true); }))
        Fx::fire_at(puff, global_position() - Vec3(0, 6, 0));
}

// ---- flight

void BigMissile::_ready() {
    set_physics_process(true);
    set_process(true);
}

void BigMissile::_process(double dt) { frame(dt); }

void BigMissile::frame(double delta) {
    if (is_queued_for_deletion()) return;
    const float dt = float(delta);
    const eng::Transform t = global_transform();
    if (SmokeRibbon* r = _ribbon.get()) r->feed(t.xform(Vec3(0, 0, 2.0f)));
    if (eng::OmniLight* l = _storm.get(); l && l->visible()) {
        // At 90 per second even the brightest flash, energy 12, is gone in about 0.13 s.
        l->energy = std::max(0.0f, l->energy - 90.0f * dt);
        if (l->energy <= 0.0f) l->set_visible(false);
    }
    // The countdown also runs below the storm height, so the first bolt comes on the first frame
    // above it.
    _storm_cool -= dt;
    const Vec3 p = t.origin;
    // Height is measured from both the launch and the target, so a missile falling on high ground
    // stops flashing within STORM_LO of that ground.
    if (p.y - base_y <= STORM_LO || p.y - target.y <= STORM_LO || _storm_cool > 0.0f) return;
    auto u = [this](float a, float b) { return std::uniform_real_distribution<float>(a, b)(_rng); };
    _storm_cool = u(0.12f, 0.45f);
    const Vec3 start = p + Vec3(u(-8, 8), u(-8, 8), u(-8, 8));
    Vec3 dir(u(-1, 1), u(-0.9f, 0.4f), u(-1, 1));
    // A random vector close to zero cannot be normalised; straight down stands in for it.
    dir = glm::length(dir) > 1e-4f ? glm::normalize(dir) : Vec3(0, -1, 0);
    World* w = World::of(this);
    eng::Node* world = w ? static_cast<eng::Node*>(&w->scene()) : parent();
    Lightning::strike(world, start, start + dir * u(50, 140));
    if (eng::OmniLight* l = _storm.get()) {
        l->energy = u(6, 12);
        l->set_visible(true);
    }
}

void BigMissile::warm(eng::Node3D* parent, const Vec3& at) {
    if (!parent) return;
    SmokeRibbon::warm(parent, at);
    Lightning::strike(parent, at + Vec3(0, 6, 0), at + Vec3(0, 6, 0) + Vec3(0.5f, 1.0f, 0.0f));
}

void BigMissile::_physics_process(double dt) { step(dt); }

void BigMissile::_exit_tree() {
    // Covers a missile taken out of the tree without bursting. After a burst the entry is already
    // gone and this erases nothing.
    if (World* w = World::of(this)) std::erase_if(w->get<Flying>().all, [this](const auto& m) { return m.get() == this; });
}

bool BigMissile::step(double delta) {
    // burst only queues the deletion, so a further call can still arrive; without this test the
    // missile could burst twice.
    if (is_queued_for_deletion()) return false;
    const float dt = float(delta);
    clock += dt;
    World* w = World::of(this);
    const bool log = w && w->switches().has("msl");
    if (clock < BOOST) {
        const float s = glm::length(vel);
        // No gravity in this phase: the heading stays as launched and the speed grows from 10 to
        // about 10 + 45 * 3 = 145.
        if (s > 1e-4f) vel += vel / s * (THRUST * dt);
    } else if (clock < BOOST + TURN) {
        // Both ends of the blend are fixed on the first turning tick; solving again on each tick
        // would shift the goal as the missile moves.
        if (!_turning) {
            _turning = true;
            _turn_from = vel;
            _turn_to = RocketLauncher::ballistic(global_position(), target, CLIMB_EL);
        }
        // Eased at both ends so the velocity does not jerk: a quarter of the way through the turn,
        // 0.0625 * 2.5 = 0.156 of the change is done.
        const float u = std::clamp((clock - BOOST) / TURN, 0.0f, 1.0f);
        vel = eng::lerp(_turn_from, _turn_to, u * u * (3.0f - 2.0f * u));
    } else {
        // The turn aimed from the point where it began, and the missile has moved since, so the
        // arc is solved once more from here. The present climb angle is kept but raised to at
        // least 20 degrees, and the clamp keeps asin inside its domain.
        if (!_ballistic) {
            _ballistic = true;
            const float s = glm::length(vel);
            const float el = std::asin(std::clamp(s > 1e-4f ? vel.y / s : 0.0f, -0.99f, 0.99f));
            vel = RocketLauncher::ballistic(global_position(), target, std::max(el, 20.0f * DEG));
        }
        vel.y -= RocketLauncher::G * dt;
    }
    // The small tolerance keeps rounding in the summed clock from delaying the line by a tick.
    if (log && clock - _log_t >= 1.0f - 1e-4f) {
        _log_t = clock;
        eng::Log::info(eng::strfmt("VOZO ракета: t=%.1f поз %s скор %s",
                                   {double(clock), whole(global_position()), whole(vel)}));
    }
    const Vec3 pos = global_position();
    const Vec3 next = pos + vel * dt;
    // Tests the whole stretch flown in this tick: at 145 m/s and 60 ticks a second that is about
    // 2.4 m, enough to jump over a thin wall.
    const eng::RayHit hit = Projectiles::ray(this, pos, next, exclude);
    // Out of the erector its own truck and the launch gear are no target.
    if ((hit && clock > 1.0f) || clock > LIFE || next.y < FLOOR) {
        // A burst from age or depth happens at the next position, lifted to height 0 or more so
        // that the blast is not buried.
        burst(hit && clock > 1.0f ? hit.point : Vec3(next.x, std::max(next.y, 0.0f), next.z));
        return false;
    }
    eng::Transform t = global_transform();
    t.origin = next;
    // along needs a direction, so a missile that is almost still keeps its old facing.
    if (glm::length(vel) > 0.1f) t.basis = along(vel, 0.99f);
    set_global_transform(t);
    return true;
}

void BigMissile::burst(const Vec3& at) {
    World* w = World::of(this);
    if (w && (w->switches().has("msl") || w->switches().has("boom")))
        eng::Log::info(eng::strfmt("VOZO разрыв в %s на %.1f с", {whole(at), double(clock)}));
    eng::Node* world = w ? static_cast<eng::Node*>(&w->scene()) : static_cast<eng::Node*>(parent());
    big_blast(world, at, remote);
    if (MissileLock* lock = MissileLock::of(this)) lock->release();
    ArtilleryRocket::add_impact(this, {eng::Vec2(at.x, at.z), int64_t(eng::Clock::ticks_msec()), side, true});
    // Has to happen before the node is freed: the trail is a child of the missile and would go
    // with it, smoke and all.
    if (eng::Particles* t = _trail.get()) Projectiles::leave_trail(t, 6.0f);
    _trail.reset();
    if (SmokeRibbon* r = _ribbon.get()) r->stop();
    _ribbon.reset();
    if (w) std::erase_if(w->get<Flying>().all, [this](const auto& m) { return m.get() == this; });
    queue_free();
}

BigMissile::BlastTimes BigMissile::big_blast(eng::Node* world, const Vec3& pos, bool remote) {
    BlastTimes times;
    if (!world || !finite(pos)) return times;
    auto t0 = std::chrono::steady_clock::now();
    // Adds the time since the previous lap and restarts the count, so the calls cut the run into
    // back-to-back parts.
    auto lap = [&t0](double& into) {
        const auto now = std::chrono::steady_clock::now();
        into += std::chrono::duration<double, std::milli>(now - t0).count();
        t0 = now;
    };
    Fx::big_explosion(world, pos);
    lap(times.effect);
    if (BurnMap* burn = BurnMap::get_for(world)) burn->stamp(pos, KILL);
    lap(times.burn);
    // People on every peer: each peer hurts its own player and the bots it runs.
    if (Damageables* dm = HitRouting::damageables(world)) {
        // Gathered first, so that damage is not dealt while dm's own list is being walked.
        std::vector<Damageable*> people;
        for (Damageable* d : dm->all())
            if (d->damage_kind() == Damageable::Kind::Person) people.push_back(d);
        for (Damageable* d : people) d->take_blast(pos, HURT / 1.6f, 1000.0f);
    }
    lap(times.people);
    // The rest is left to the peer that launched the missile; for a copy the last three times stay
    // 0.
    if (remote) return times;

    eng::PhysicsWorld* phys = world->tree() ? eng::PhysicsWorld::of(world->tree()) : nullptr;
    if (phys) {
        eng::ShapeQuery q(eng::Shape::sphere(HURT), eng::Transform(pos), Weapons::BLAST_LAYERS);
        const auto found = phys->intersect_shape(q, 256);
        // A body can be reported once for each of its shapes; without distinct ids it would be
        // hurt and pushed several times.
        std::vector<uint64_t> ids;
        for (const auto& h : found)
            if (std::find(ids.begin(), ids.end(), h.collider_id) == ids.end()) ids.push_back(h.collider_id);
        for (uint64_t id : ids) {
            // Looked up by id when its turn comes, because an earlier hit in this loop may have
            // freed it.
            auto* b = dynamic_cast<eng::RigidBody*>(eng::Node::from_instance_id(id));
            if (!b) continue;
            const Vec3 o = b->global_position();
            // Distance over the ground, height ignored. The sphere can touch a large body whose
            // origin lies beyond HURT; that one is skipped.
            const float d = std::hypot(o.x - pos.x, o.z - pos.z);
            if (d > HURT) continue;
            if (Damage* dmg = Damage::of(b)) dmg->hit(vehicle_hit(d, dmg->max_hp), pos, "nuke");
            // A hit may have freed it (a wreck swapped in).
            if (!eng::Node::from_instance_id(id) || !NetLink::owned_here(b)) continue;
            // Aiming 8 above the body tilts the push upward, so a vehicle level with the blast is
            // thrown and not just slid.
            const Vec3 away = o + Vec3(0, 8, 0) - pos;
            const float l = glm::length(away);
            const Vec3 dir = l > 1e-4f ? away / l : Vec3(0, 1, 0);
            // Up to a mass of 8000 the mass cancels out: the gain is 18 m/s at the centre and 9 at
            // d = 75. A body of 16000 gets half of that. Beyond 135 the factor stays at 0.1.
            b->apply_central_impulse(dir * (std::min(b->mass(), 8000.0f) * 18.0f * std::clamp(1.0f - d / HURT, 0.1f, 1.0f)));
            b->wake();
        }
    }
    lap(times.bodies);
    if (Structures* st = Structures::of(world)) {
        // The amounts first, the damage after: a collapse changes the buildings' list.
        std::vector<std::pair<int, float>> hits;
        for (size_t i = 0; i < st->list.size(); ++i) {
            const Structures::Record& r = st->list[i];
            if (r.dead || !r.live()) continue;
            // The nearest point of the building's box; a blast inside the box gives distance 0 and
            // so the full amount.
            const Vec3 near = glm::clamp(pos, r.lo, r.hi);
            const float amount = building_hit(glm::length(pos - near), r.hp, r.max_hp);
            if (amount > 0.0f) hits.emplace_back(int(i), amount);
        }
        // Index and state are tested again, since a collapse earlier in this loop may have
        // shortened the list or brought this building down.
        for (const auto& [i, amount] : hits)
            if (size_t(i) < st->list.size() && !st->list[size_t(i)].dead) st->damage(i, amount, pos);
    }
    lap(times.buildings);
    TreeBreak::obliterate(world, pos, KILL, HURT);
    lap(times.trees);
    if (World* w = World::of(world); w && w->switches().has("boom"))
        eng::Log::info(eng::strfmt("VOZO разрыв, мс: эффект %.1f, гарь %.1f, урон %.1f, деревья %.1f",
                                   {times.effect, times.burn + times.people, times.bodies + times.buildings, times.trees}));
    return times;
}

}  // namespace game
