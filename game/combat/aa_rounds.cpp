/*
 * Flies a world's shells through parallel arrays in which index i is the same round in each. fire
 * appends to them; step moves the rounds, tests them against rays and aircraft and removes the
 * spent ones; draw then rebuilds the tracer instances from what is left. A round that meets
 * something ends in a blast from its fuse or in route, which deals out a direct hit. Remote rounds
 * go the same way, but route gives them effects alone.
 */
#include "game/combat/aa_rounds.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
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

constexpr int PRIORITY = 10;  // late in the tick, with the bullets

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// How far a body's shapes reach from its origin: the fuse's hull.
float reach_of(const eng::CollisionObject* c) {
    // Adds each shape's offset to its own half-extent, so the result holds however the shape is
    // turned. A 2 x 2 x 1 box at the origin gives 0.5 * 3 = 1.5; no shapes give 0.
    float r = 0.0f;
    for (int i : c->shape_indices()) {
        const eng::Shape* s = c->shape(i);
        if (!s) continue;
        float own = 0.0f;
        switch (s->kind) {
            case eng::Shape::Kind::Box: own = 0.5f * glm::length(Vec3(s->params)); break;
            case eng::Shape::Kind::Sphere: own = s->params.x; break;
            case eng::Shape::Kind::Capsule:
            case eng::Shape::Kind::Cylinder: own = std::hypot(s->params.x, 0.5f * s->params.y); break;
            default: own = 1.0f; break;
        }
        r = std::max(r, glm::length(c->shape_transform(i).origin) + own);
    }
    return r;
}

}  // namespace

AARounds::AARounds() : eng::Node3D("AARounds") {}
AARounds::~AARounds() = default;

AARounds* AARounds::get_for(eng::Node* world) {
    if (!world) return nullptr;
    if (World* w = World::of(world)) {
        // A pool already queued for deletion counts as gone and is replaced, since rounds put in
        // it would vanish with it.
        if (AARounds* r = w->aa_rounds.get(); r && !r->is_queued_for_deletion()) return r;
        auto* r = w->scene().add<AARounds>();
        w->aa_rounds = r;
        return r;
    }
    for (const auto& c : world->children())
        if (auto* r = dynamic_cast<AARounds*>(c.get()); r && !r->is_queued_for_deletion()) return r;
    return world->add<AARounds>();
}

void AARounds::build(World& w) { (void)get_for(&w.scene()); }

void AARounds::_ready() {
    set_physics_process_priority(PRIORITY);
    set_physics_process(true);
    auto mat = std::make_shared<eng::Material>();
    mat->unshaded = true;
    mat->albedo = eng::Color(1.0f, 0.18f, 0.1f, 1.0f);
    mat->emission = Vec3(1.0f, 0.15f, 0.06f);
    mat->emission_energy = 9.0f;
    mat->receive_shadows = false;
    _mm = std::make_shared<eng::MultiMesh>();
    _mm->mesh = eng::Mesh::box(Vec3(1.0f), mat);
    _mm->setup(MAX, false, false);
    _mm->visible_instance_count = 0;
    // Twelve floats per instance, 7200 in all. The cap of MAX rounds in fire is what keeps draw
    // inside this buffer.
    _buf.assign(size_t(MAX) * 12, 0.0f);
    auto* mi = add<eng::MultiMeshInstance>("Tracers", _mm);
    mi->cast_shadow = eng::MeshInstance::Shadow::Off;
    _draw = mi;
}

eng::MeshPtr AARounds::flash_quad() {
    if (_flash) return _flash;
    auto m = std::make_shared<eng::Material>();
    m->unshaded = true;
    m->transparency = eng::Material::Transparency::Additive;
    m->billboard = eng::Material::Billboard::Face;
    m->albedo = eng::Color(1.0f, 0.6f, 0.3f, 1.0f);
    m->albedo_texture = Fx::puff_texture(this);
    m->receive_shadows = false;
    m->set_double_sided(true);
    _flash = eng::Mesh::quad(eng::Vec2(0.7f, 0.7f), m);
    return _flash;
}

bool AARounds::fire(const Vec3& from, const Vec3& vel, float dmg, const std::vector<uint64_t>& exclude, bool remote) {
    if (int(_pos.size()) >= MAX) return false;
    if (!finite(from) || !finite(vel) || !std::isfinite(dmg)) {
        eng::Log::warn("зенитка: негодный выстрел, пропущен");
        return false;
    }
    // The arrays grow together here and shrink together in remove and clear; a new per-round field
    // needs all three.
    _pos.push_back(from);
    _start.push_back(from);
    _vel.push_back(vel);
    _age.push_back(0.0f);
    _dmg.push_back(std::max(dmg, 0.0f));
    _remote.push_back(remote ? 1 : 0);
    _exclude.push_back(exclude);
    return true;
}

void AARounds::clear() {
    _pos.clear();
    _start.clear();
    _vel.clear();
    _age.clear();
    _dmg.clear();
    _remote.clear();
    _exclude.clear();
    if (_mm) _mm->visible_instance_count = 0;
}

void AARounds::remove(size_t i) {
    // Fills the gap with the last round, so the cost stays small, but the order changes and index
    // i holds another round afterwards. The arrays must not be empty.
    const size_t last = _pos.size() - 1;
    if (i != last) {
        _pos[i] = _pos[last];
        _start[i] = _start[last];
        _vel[i] = _vel[last];
        _age[i] = _age[last];
        _dmg[i] = _dmg[last];
        _remote[i] = _remote[last];
        _exclude[i] = std::move(_exclude[last]);
    }
    _pos.pop_back();
    _start.pop_back();
    _vel.pop_back();
    _age.pop_back();
    _dmg.pop_back();
    _remote.pop_back();
    _exclude.pop_back();
}

Vec3 AARounds::closest_on_segment(const Vec3& a, const Vec3& b, const Vec3& p) {
    const Vec3 ab = b - a;
    const float l2 = glm::dot(ab, ab);
    // Too short a segment to divide by. Otherwise a = (0,0,0), b = (10,0,0), p = (4,3,0) give 40 /
    // 100 and the point (4,0,0).
    if (l2 < 1e-12f) return a;
    return a + ab * std::clamp(glm::dot(p - a, ab) / l2, 0.0f, 1.0f);
}

std::vector<AARounds::Fuse> AARounds::fuse_targets() const {
    std::vector<Fuse> out;
    World* w = World::of(this);
    if (!w) return out;
    for (const auto& ref : w->aircraft) {
        auto* c = dynamic_cast<eng::CollisionObject*>(ref.get());
        if (!c || c->is_queued_for_deletion()) continue;
        // An aircraft reaching 6 m from its origin gets a fuse sphere of 10 m.
        out.push_back({c->global_position(), reach_of(c) + FUSE, c->instance_id()});
    }
    return out;
}

void AARounds::route(size_t i, const eng::RayHit& hit) {
    HitRouting none;
    HitRouting* r = Weapons::routing(this);
    if (!r) r = &none;
    Damageables* dm = HitRouting::damageables(this);
    const Vec3 v = _vel[i];
    const float vl = glm::length(v);
    const Vec3 dir = vl > 1e-6f ? v / vl : Vec3(0, 0, -1);
    const Vec3 at = hit.point;
    const float dmg = _dmg[i];
    const bool remote = _remote[i] != 0;
    Projectiles::Strike s = Projectiles::strike_of(dm, hit);
    const HitRouting::Person who = HitRouting::person_kind(s.body);
    if (who != HitRouting::Person::None) {
        // A person takes three times the round's damage, 36 for 12. The second point lies two
        // metres back along the flight, on the side the shot came from.
        if (!remote && who == HitRouting::Person::Person && s.target.is(Damageable::Kind::Person))
            s.target.who->take_hit({s.body, s.target.part, 3.0f * dmg, at, at - 2.0f * dir, Damageable::Cause::Shot});
        r->blood(this, at, hit.normal);
        return;
    }
    auto* rigid = dynamic_cast<eng::RigidBody*>(s.body);
    if (s.vehicle) {
        if (!remote) s.take(Damageable::Kind::Vehicle, dmg, at, Damageable::Cause::Shot);
    } else if (rigid) {
        // Only the peer that owns the body pushes it. Applied away from its origin, the impulse
        // can also spin it; 12 damage gives 60 along the flight.
        if (!remote && NetLink::owned_here(rigid)) {
            rigid->apply_impulse(dir * dmg * 5.0f, at - rigid->global_position());
            rigid->wake();
        }
    } else if (!remote && s.wall >= 0) {
        // Walls take 0.4 of the damage, 4.8 of 12. A rigid body doesn't reach this branch.
        s.take(Damageable::Kind::Building, dmg * 0.4f, at, Damageable::Cause::Shot);
    }
    r->impact(this, at, hit.normal, s.vehicle);
}

void AARounds::_physics_process(double dt) { step(dt); }

void AARounds::step(double dt) {
    const float tick = float(dt);
    const std::vector<Fuse> fuses = _pos.empty() ? std::vector<Fuse>{} : fuse_targets();
    size_t i = 0;
    while (i < _pos.size()) {
        Vec3 vel = _vel[i];
        // Gravity goes in before the move. At 850 m/s and 60 ticks a second the leg is about 14 m,
        // so the whole leg is cast as a ray; testing its end alone would miss what lies between.
        vel.y -= GRAVITY * tick;
        const Vec3 pos = _pos[i];
        const Vec3 next = pos + vel * tick;
        _age[i] += tick;
        _vel[i] = vel;
        eng::RayHit hit = Projectiles::ray(this, pos, next, _exclude[i]);
        const Vec3 end = hit ? hit.point : next;
        // The fuse: a round within reach of an aircraft bursts where it passes closest, so
        // one still closing in waits for the next tick (unless its ray met something).
        bool burst = false;
        for (const Fuse& f : fuses) {
            if (std::find(_exclude[i].begin(), _exclude[i].end(), f.id) != _exclude[i].end()) continue;
            const Vec3 c = closest_on_segment(pos, end, f.centre);
            if (glm::length(c - f.centre) > f.reach) continue;
            // A positive dot means the centre is still ahead of the leg's end. With a leg from 0
            // to 14 and an aircraft at 20 the round waits; the next leg, 14 to 28, passes it and
            // the round bursts at 20.
            if (!hit && glm::dot(f.centre - end, end - pos) > 0.0f) continue;
            Weapons::blast(this, c, BURST_RADIUS, _dmg[i], Vec3(0.0f), _remote[i] != 0);
            ++_bursts;
            burst = true;
            break;
        }
        // The burst replaces the direct hit: a ray that ends on an aircraft inside its sphere
        // gives a blast, not route's damage.
        if (!burst && hit) route(i, hit);
        if (burst || hit || _age[i] > LIFE || next.y < FLOOR) {
            // remove puts the last round, not yet moved this tick, at i, so i must stay.
            remove(i);
            continue;
        }
        _pos[i] = next;
        ++i;
    }
    draw();
}

// 100 m away gives 0.35 m; nearer than about 29 m the minimum of 0.1 holds.
float AARounds::thickness(float dist) { return dist < 0.0f ? 0.1f : std::max(0.1f, PX * dist); }

float AARounds::tracer_length(float thick, float travelled) { return std::min(LEN + 20.0f * thick, travelled); }

int AARounds::tracers_drawn() const { return _mm ? std::max(_mm->visible_instance_count, 0) : 0; }

void AARounds::draw() {
    if (!_mm) return;
    World* w = World::of(this);
    const eng::Camera* cam = w ? w->camera.get() : nullptr;
    const Vec3 eye = cam ? cam->global_position() : Vec3(0.0f);
    int n = 0;
    for (size_t i = 0; i < _pos.size(); ++i) {
        // A burnt-out round flies on undrawn until LIFE and can still hit.
        if (_age[i] > BURN) continue;
        const float th = thickness(cam ? glm::length(_pos[i] - eye) : -1.0f);
        const float len = tracer_length(th, glm::length(_pos[i] - _start[i]));
        if (len < 0.3f) continue;
        const float vl = glm::length(_vel[i]);
        const Vec3 d = vl > 1e-6f ? _vel[i] / vl : Vec3(0, 0, 1);
        // Near the vertical, the cross product with +Y would shrink toward zero and spoil the
        // normalize.
        const Vec3 up = std::fabs(d.y) > 0.99f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
        const Vec3 x = glm::normalize(glm::cross(up, d));
        const Vec3 y = glm::cross(d, x);
        // A unit box scaled th x th x len, its front end at the round.
        const Vec3 c = _pos[i] - d * (0.5f * len);
        const Vec3 bx = x * th, by = y * th, bz = d * len;
        float* o = &_buf[size_t(n) * 12];
        // Rows of the 3x4 matrix, as the instance buffer keeps them.
        o[0] = bx.x, o[1] = by.x, o[2] = bz.x, o[3] = c.x;
        o[4] = bx.y, o[5] = by.y, o[6] = bz.y, o[7] = c.y;
        o[8] = bx.z, o[9] = by.z, o[10] = bz.z, o[11] = c.z;
        ++n;
    }
    if (n > 0) _mm->write_buffer(_buf.data(), size_t(n) * 12);
    // Set even when n is 0; otherwise the last tick's tracers would stay lit.
    _mm->visible_instance_count = n;
}

}  // namespace game
