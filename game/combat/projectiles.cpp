/*
 * Gives the projectile kinds their common ground: start checks, facing, sounds, trails, ray casts
 * and the sorting of hits. It also carries launches between peers: stamp adds the shooter's id and
 * frame to an outgoing record, decode refuses a received one that is malformed or out of bounds,
 * and apply turns the result into a local copy. The State kept in the world holds the random seed
 * and the list of peers' copies, which remote_room trims and caps before apply makes another.
 */
#include "game/combat/projectiles.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_player.h"
#include "engine/core/log.h"
#include "engine/core/task.h"
#include "engine/io/paths.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/physics_world.h"
#include "engine/render/particles.h"
#include "game/combat/flares.h"
#include "game/combat/grenade.h"
#include "game/combat/guided_missile.h"
#include "game/combat/hit_routing.h"
#include "game/combat/rocket.h"
#include "game/combat/smoke_screen.h"
#include "game/combat/tank_shell.h"
#include "game/combat/weapons.h"
#include "game/core/vec_read.h"
#include "game/core/world.h"
#include "game/items/gear.h"
#include "game/core/net_link.h"

namespace game {

using eng::Vec3;

namespace {

// A direction as a unit vector, none when far from one.
std::optional<Vec3> unit_of(const eng::Variant& v) {
    auto d = vec3_of(v);
    float l = d ? glm::length(*d) : 0.0f;
    // Some error in the length is tolerated, so (0, 0, 1.2) becomes (0, 0, 1), while a length
    // outside 0.5 to 1.5 is refused as no direction.
    if (!d || l < 0.5f || l > 1.5f) return std::nullopt;
    return *d / l;
}

std::optional<Vec3> bounded(const eng::Variant& v, float most) {
    auto d = vec3_of(v);
    if (!d || glm::length(*d) > most) return std::nullopt;
    return d;
}

eng::Task free_later(eng::Node* node, double seconds) {
    co_await eng::seconds(seconds);
    node->queue_free();
}

}  // namespace

double Projectiles::meta_num(const eng::Node* n, const std::string& key, double def) {
    if (!n) return def;
    if (const auto* v = n->get_meta<int64_t>(key)) return double(*v);
    if (const auto* v = n->get_meta<int>(key)) return double(*v);
    if (const auto* v = n->get_meta<double>(key)) return std::isfinite(*v) ? *v : def;
    if (const auto* v = n->get_meta<float>(key)) return std::isfinite(*v) ? double(*v) : def;
    return def;
}

Projectiles::State* Projectiles::state(eng::Node* world) {
    World* w = World::of(world);
    return w ? &w->get<State>() : nullptr;
}

float Projectiles::random(eng::Node* world, float a, float b) {
    State* st = state(world);
    uint32_t local = 0x12345u;
    uint32_t& s = st ? st->seed : local;
    // Unsigned overflow wraps, which this step relies on. The upper 24 bits, divided by 2^24, give
    // a fraction from 0 to just under 1 that a float holds exactly. Without a world the seed
    // starts from the same local value on each call, so the fraction repeats.
    s = s * 1664525u + 1013904223u;
    return a + (b - a) * float(s >> 8) / float(1u << 24);
}

Projectiles::Start Projectiles::aimed_start(eng::Node* world, const Vec3& from, const Vec3& dir,
                                            const Vec3& carrier_vel, const char* refused) {
    Start s;
    float dl = finite(dir) ? glm::length(dir) : 0.0f;
    // dl is 0 for a direction that is not finite, so one test refuses both that and a zero one.
    // The caller's text is logged and the Start goes back unfilled.
    if (!world || !Weapons::in_map(from) || !(dl > 1e-6f) || !finite(carrier_vel)) {
        eng::Log::warn(refused);
        return s;
    }
    s.parent = parent_of(world);
    // A longer or shorter direction would change the launch speed: only its way counts.
    s.dir = dir / dl;
    return s;
}

eng::Node3D* Projectiles::parent_of(eng::Node* world) {
    // In a world the parent is its scene, so a sound or a trail does not hang on the node that
    // asked for it.
    if (World* w = World::of(world)) return &w->scene();
    return dynamic_cast<eng::Node3D*>(world);
}

eng::Mat3 Projectiles::facing(const Vec3& dir) {
    float l = finite(dir) ? glm::length(dir) : 0.0f;
    if (!(l > 1e-6f)) return eng::Mat3(1.0f);
    Vec3 f = dir / l;
    // Within about 8 degrees of vertical the up axis changes to X, since a cross product with a
    // parallel Y would have no length to normalise.
    Vec3 up = std::fabs(f.y) > 0.99f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    // Forward is -Z, so Z is the reverse of the way: (0, 0, -5) gives the identity.
    Vec3 z = -f;
    Vec3 x = glm::normalize(glm::cross(up, z));
    Vec3 y = glm::cross(z, x);
    return eng::Mat3(x, y, z);
}

void Projectiles::sound(eng::Node* world, const Vec3& at, const std::string& file, float ref_distance, float pitch,
                        float db, bool quiet) {
    eng::Node3D* parent = parent_of(world);
    if (!parent || !finite(at)) return;
    if (quiet && eng::Paths::resource(file).empty()) return;
    auto* p = parent->add<eng::AudioPlayer3D>("Sound");
    p->set_global_position(at);
    if (!p->load(file)) {
        // The player is not yet set to free itself when done, so an unused one must be freed by
        // hand.
        p->queue_free();
        return;
    }
    p->set_attenuation(eng::Attenuation::InverseDistance);
    p->set_reference_distance(ref_distance);
    p->set_pitch(pitch);
    p->set_volume_db(db);
    p->set_free_when_done(true);
    p->play();
}

void Projectiles::free_after(eng::Node* node, double seconds) {
    if (!node) return;
    node->start(free_later(node, seconds));
}

void Projectiles::leave_trail(eng::Node* trail, float seconds) {
    auto* t = dynamic_cast<eng::Particles*>(trail);
    if (!t || t->is_queued_for_deletion()) return;
    eng::Node3D* parent = parent_of(t);
    // Particles already out would go with the projectile if the trail stayed its child; moved to
    // the scene with emission off, they get the given seconds to fade.
    if (parent && t->parent() != parent) t->reparent(parent, true);
    t->set_emitting(false);
    free_after(t, seconds);
}

Projectiles::Strike Projectiles::strike_of(const Damageables* damageables, const eng::RayHit& hit) {
    Strike s;
    if (!hit) return s;
    s.body = eng::Node::from_instance_id(hit.collider_id);
    auto* c = dynamic_cast<eng::CollisionObject*>(s.body);
    bool rigid = c && c->kind() == eng::CollisionObject::Kind::Rigid;
    s.vehicle = rigid && c->has_meta("damage");
    s.target = c ? HitRouting::target_of(damageables, c, hit.shape) : Damageables::Target{};
    s.wall = s.target.is(Damageable::Kind::Building) ? s.target.part : -1;
    bool person = HitRouting::person_kind(s.body) != HitRouting::Person::None;
    // What is left over: not a rigid body, not a building's part, not a person. It comes last
    // because it depends on wall.
    s.surface = c && !rigid && s.wall < 0 && !person;
    return s;
}

eng::RayHit Projectiles::ray(eng::Node* world, const Vec3& from, const Vec3& to, const std::vector<uint64_t>& exclude) {
    eng::PhysicsWorld* phys = world && world->tree() ? eng::PhysicsWorld::of(world->tree()) : nullptr;
    if (!phys) return eng::RayHit();
    eng::RayQuery q(from, to, Weapons::MASK);
    if (exclude.size() == 1)
        q.skip = exclude[0];
    else
        q.exclude = exclude;
    return phys->ray_cast(q);
}

void Projectiles::stamp(const NetLink& net, eng::Variant& record, const std::vector<uint64_t>& exclude, const Vec3& from,
                        const Vec3& dir) {
    // The first excluded body that has a network id counts as the shooter; with none the record
    // goes out unstamped.
    for (uint64_t id : exclude) {
        auto* body = dynamic_cast<eng::Node3D*>(eng::Node::from_instance_id(id));
        int eid = body ? net.eid_of(body) : 0;
        if (eid <= 0) continue;
        // From the shooter's own frame the receiver can rebuild the launch where it sees him: a
        // body at (100, 0, 50), not turned, and a start at (101, 2, 50) give lf (1, 2, 0). The
        // transpose stands for the inverse, which holds while the basis is a pure rotation.
        const eng::Transform& x = body->global_transform();
        record.set("sh", eid);
        record.set("lf", Weapons::v3a(x.xform_inv(from)));
        record.set("ld", Weapons::v3a(glm::transpose(x.basis) * dir));
        return;
    }
}

std::optional<ProjectileRecord> ProjectileRecord::decode(const std::string& kind, const eng::Variant& fx) {
    ProjectileRecord r;
    r.kind = kind;
    if (!fx.is_dict()) return std::nullopt;
    if (kind == "flare") {
        // A burst of flares: where, the carrier's velocity, the side they fly to.
        auto o = vec3_of(fx.get("o"));
        auto v = bounded(fx.get("v"), Projectiles::CARRIER_MAX);
        auto b = unit_of(fx.get("b"));
        if (!o || !Weapons::in_map(*o) || !v || !b) return std::nullopt;
        r.from = *o;
        r.vel = *v;
        r.dir = *b;
        return r;
    }
    if (kind == "smoke") {
        // A smoke screen: where, and the level forward it is laid toward (default +Z).
        auto p = vec3_of(fx.get("p"));
        if (!p || !Weapons::in_map(*p)) return std::nullopt;
        r.from = *p;
        r.dir = Vec3(0, 0, 1);
        if (fx.has("d")) {
            const eng::Variant& d = fx.get("d");
            if (!d.is_array() || d.size() != 2 || !d.as_array()[0].is_number() || !d.as_array()[1].is_number())
                return std::nullopt;
            // Two numbers, X and Z; the height is set to 0 so the screen is laid level.
            Vec3 f(float(d.as_array()[0].as_float()), 0.0f, float(d.as_array()[1].as_float()));
            float l = finite(f) ? glm::length(f) : 0.0f;
            if (l < 0.5f || l > 1.5f) return std::nullopt;
            r.dir = f / l;
        }
        return r;
    }
    // The start point's key differs by kind. An unknown kind reads "f" and is refused further
    // down.
    const char* point = (kind == "gren" || kind == "gmsl") ? "o" : "f";
    auto from = vec3_of(fx.get(point));
    if (!from || !Weapons::in_map(*from)) return std::nullopt;
    r.from = *from;
    if (kind == "gren") {
        auto v = bounded(fx.get("v"), Projectiles::THROW_MAX);
        if (!v) return std::nullopt;
        // For a grenade this is the throw velocity, length included, not a unit vector.
        r.dir = *v;
        if (fx.has("w")) {
            // Only a catalogue id of a grenade: no text from a peer reaches a model or a file.
            const eng::Variant& w = fx.get("w");
            if (!w.is_string() || !Gear::has(w.as_string())) return std::nullopt;
            r.gear = w.as_string();
        }
    } else if (kind == "rocket" || kind == "gmsl" || kind == "tshell") {
        auto d = unit_of(fx.get("d"));
        if (!d) return std::nullopt;
        r.dir = *d;
        if (kind == "rocket") {
            if (fx.has("v")) {
                auto v = bounded(fx.get("v"), Projectiles::CARRIER_MAX);
                if (!v) return std::nullopt;
                r.vel = *v;
            }
            r.heavy = fx.get("h").as_bool(false);
        }
        if (kind == "gmsl") {
            const eng::Variant& e = fx.get("e");
            // A bad target id does not refuse the missile: it becomes 0, for which apply passes no
            // target.
            r.target = e.is_int() && e.as_int() > 0 && e.as_int() < (1 << 30) ? int(e.as_int()) : 0;
        }
    } else {
        return std::nullopt;
    }
    // A malformed stamp is no stamp: the plain fields hold.
    const eng::Variant& sh = fx.get("sh");
    if (sh.is_int() && sh.as_int() > 0 && sh.as_int() < (1 << 30)) {
        auto lf = vec3_of(fx.get("lf"));
        auto ld = vec3_of(fx.get("ld"));
        // The local way obeys the same limits as the plain one: a throw up to THROW_MAX, else a
        // length of 0.5 to 1.5. The start must lie within 100 m of the shooter's origin.
        float most = kind == "gren" ? Projectiles::THROW_MAX : 1.5f;
        if (lf && ld && glm::length(*lf) < 100.0f && glm::length(*ld) <= most &&
            (kind == "gren" || glm::length(*ld) >= 0.5f)) {
            r.shooter = int(sh.as_int());
            r.local_from = *lf;
            r.local_dir = *ld;
        }
    }
    return r;
}

bool Projectiles::remote_room(eng::Node* world) {
    State* st = state(world);
    if (!st) return true;
    // Finished copies are dropped first, so the cap counts only those still alive. The warning
    // below is logged once per world.
    std::erase_if(st->remote, [](const eng::NodeRef<eng::Node>& n) { return !n.valid() || n->is_queued_for_deletion(); });
    if (int(st->remote.size()) < REMOTE_MAX) return true;
    if (!st->cap_warned) eng::Log::warn("снаряды: чужих в полёте уже " + std::to_string(REMOTE_MAX) + ", новые пропущены");
    st->cap_warned = true;
    return false;
}

void Projectiles::remote_add(eng::Node* world, eng::Node* copy) {
    State* st = state(world);
    if (st && copy) st->remote.emplace_back(copy);
}

bool Projectiles::apply(eng::Node* world, const ProjectileRecord& rec) {
    if (!world || !remote_room(world)) return false;
    if (rec.kind == "flare") {
        Flares* f = Flares::burst(world, rec.from, rec.vel, rec.dir);
        remote_add(world, f);
        return f != nullptr;
    }
    if (rec.kind == "smoke") {
        SmokeScreen* s = SmokeScreen::launch(world, rec.from, rec.dir);
        remote_add(world, s);
        return s != nullptr;
    }
    World* w = World::of(world);
    NetLink* net = w ? w->net_link.get() : nullptr;
    Vec3 from = rec.from, dir = rec.dir;
    std::vector<uint64_t> exclude;
    // Re-based on the shooter's body as this peer sees it; a body that is gone (or going)
    // leaves the plain world fields, never a point taken from its frame.
    eng::Node* sh = rec.shooter > 0 && net ? net->node_of(rec.shooter) : nullptr;
    auto* body = dynamic_cast<eng::Node3D*>(sh);
    if (body && body->is_inside_tree() && !body->is_queued_for_deletion()) {
        const eng::Transform& x = body->global_transform();
        Vec3 f = x.xform(rec.local_from);
        Vec3 d = x.basis * rec.local_dir;
        float dl = glm::length(d);
        // The re-based values replace the plain ones together or not at all. Continuing stamp's
        // example, a shooter seen here at (103, 0, 50) gives a start at (104, 2, 50).
        if (Weapons::in_map(f) && finite(d) && (rec.kind == "gren" || dl > 1e-3f)) {
            from = f;
            // A grenade's length is its speed and must survive; the other kinds take a unit
            // vector.
            dir = rec.kind == "gren" ? d : d / dl;
            exclude.push_back(body->instance_id());
        }
    }
    eng::Node* made = nullptr;
    if (rec.kind == "gren") {
        made = Grenade::throw_(world, rec.gear, from, dir, exclude, true);
    } else if (rec.kind == "rocket") {
        made = Rocket::launch(world, from, dir, rec.vel, rec.heavy, exclude, true);
    } else if (rec.kind == "gmsl") {
        eng::Node* t = rec.target > 0 && net ? net->node_of(rec.target) : nullptr;
        made = GuidedMissile::launch(world, from, dir, dynamic_cast<eng::Node3D*>(t), exclude, true);
    } else if (rec.kind == "tshell") {
        made = TankShell::fire(world, from, dir, Vec3(0.0f), exclude, true);
    }
    // A launch that failed is null and is not counted.
    remote_add(world, made);
    return made != nullptr;
}

void Projectiles::build(World& w) {
    // Called for its effect alone: the State is there before the first shot asks for it.
    w.get<State>();
}

}  // namespace game
