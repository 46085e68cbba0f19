/*
 * Keeps parked or slowly driven vehicles pinned inside a moving carrier. Once per physics tick
 * step() works out where the carrier will be, then walks the candidate vehicles: one already
 * listed is released, moved by drive() or simply placed again, and one not yet listed is tested
 * and handed to stow(). The pose an entry holds in the carrier's frame is the master copy, and the
 * body's world pose is rebuilt from it. stow() and release() mirror each other, but release()
 * leaves the entry for its caller to remove.
 */
#include "game/vehicles/stowage.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_tree.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "game/combat/damage.h"
#include "game/core/net_link.h"
#include "game/core/world.h"
#include "game/vehicles/vehicle_interface.h"
#include "native/vehicles/car_body.h"

namespace game {

namespace {

constexpr float STEP = float(eng::SceneTree::TICK);

eng::Transform pose_of(const eng::Node3D& n) { return n.global_transform().orthonormalized(); }

// Stops at the target instead of passing it: 0.1 toward 0 by 0.2 gives 0, not -0.1, so a braking
// body does not start to roll back.
float toward(float v, float to, float by) { return v < to ? std::min(v + by, to) : std::max(v - by, to); }

bool puppet(const eng::Node& n) { return n.get_meta_or<bool>("net_puppet", false); }

void forget_jump(eng::Node* n) {
    if (Damage* d = Damage::of(n)) d->forget();
}

}  // namespace

Stowage::Stowage() : eng::Node("Stowage") {}
Stowage::~Stowage() = default;

Stowage* Stowage::setup(eng::RigidBody* carrier, const std::vector<eng::NodeRef<eng::Node3D>>& vehicles) {
    if (!carrier) return nullptr;
    auto* s = carrier->add<Stowage>();
    s->set_name("Stowage");
    s->_carrier = carrier;
    for (const auto& v : vehicles)
        if (auto* rb = dynamic_cast<eng::RigidBody*>(v.get()); rb && rb != carrier) s->_vehicles.emplace_back(rb);
    s->set_physics_process_priority(PRIORITY);
    s->set_physics_process(true);
    // A carrier on its way out lets go of its load first.
    if (World* w = World::of(carrier)) {
        eng::NodeRef<Stowage> ref(s);
        w->vehicle_removed.connect([ref](eng::Node3D* v) {
            if (Stowage* st = ref.get(); st && v == st->carrier()) st->release_all();
        }, s);
    }
    return s;
}

void Stowage::_physics_process(double delta) { step(float(delta)); }

bool Stowage::stowed(const eng::Node* body) const {
    for (const Entry& e : _entries)
        if (e.body.get() == body) return true;
    return false;
}

eng::Vec3 Stowage::carrier_velocity() const {
    const eng::RigidBody* c = _carrier.get();
    if (!c) return eng::Vec3(0.0f);
    // A puppet's motion is read from its metadata, not from its rigid body, and is zero when none
    // has been set.
    if (puppet(*c)) return c->get_meta_or<eng::Vec3>("net_vel", eng::Vec3(0.0f));
    return c->linear_velocity();
}

eng::Vec3 Stowage::carrier_spin() const {
    const eng::RigidBody* c = _carrier.get();
    if (!c) return eng::Vec3(0.0f);
    if (puppet(*c)) return c->get_meta_or<eng::Vec3>("net_ang", eng::Vec3(0.0f));
    return c->angular_velocity();
}

eng::Transform Stowage::predicted() const {
    const eng::RigidBody* c = _carrier.get();
    eng::Transform t = pose_of(*c);
    // The world steps after this tick's nodes: a pinned body is put where the carrier will be.
    if (c->freeze() || puppet(*c)) return t;
    const eng::Vec3 w = c->angular_velocity();
    // The spin vector is an axis times a rate, so its length times the tick is the angle turned.
    // Below 1e-6 the turn is left out, since w / a would divide by almost nothing.
    const float a = glm::length(w);
    if (a > 1e-6f) t.basis = eng::Mat3(glm::mat3_cast(glm::angleAxis(a * STEP, w / a))) * t.basis;
    t.origin += c->linear_velocity() * STEP;
    return t;
}

bool Stowage::in_hold(const eng::RigidBody& b) const {
    const eng::RigidBody* c = _carrier.get();
    const VehicleInterface* vi = VehicleInterface::of(const_cast<eng::RigidBody*>(c));
    if (!vi) return false;
    const eng::Transform t = pose_of(b);
    // The tested point is half a metre up the body's own axis, so an origin lying at or slightly
    // under the floor does not count as outside.
    const eng::Vec3 p = t.origin + t.basis[1] * 0.5f;
    return vi->offers(VehicleOp::HoldContains) ? vi->hold_contains(p) : vi->cabin_contains(p);
}

void Stowage::step(float dt) {
    eng::RigidBody* c = _carrier.get();
    VehicleInterface* cvi = c ? VehicleInterface::of(c) : nullptr;
    // drive() calls cabin_contains without asking again, so a carrier that lacks it must be turned
    // away here.
    if (!cvi || !cvi->offers(VehicleOp::CabinContains)) return;
    const eng::Transform p = predicted();
    const eng::Vec3 cv = carrier_velocity(), cw = carrier_spin();
    const bool moving = glm::length(cv) > MOVING;
    const eng::Vec3 origin = c->global_position();

    // Freed bodies go first, so the code below can use an entry's body without a null test.
    std::erase_if(_entries, [](const Entry& e) { return !e.body.valid(); });
    for (eng::NodeRef<eng::RigidBody>& ref : _vehicles) {
        eng::RigidBody* b = ref.get();
        if (!b || b == c || b->is_queued_for_deletion()) continue;
        auto it = std::find_if(_entries.begin(), _entries.end(), [b](const Entry& e) { return e.body.get() == b; });
        if (!NetLink::owned_here(b)) {
            // Its owner stows it; here it is a copy that follows the owner's word.
            if (it != _entries.end()) {
                b->remove_meta("stow_carrier");
                b->remove_meta("stow_vel");
                _entries.erase(it);
            }
            continue;
        }
        VehicleInterface* vi = VehicleInterface::of(b);
        const bool engine = vi && vi->offers(VehicleOp::EngineRunning) && vi->engine_running();
        if (it != _entries.end()) {
            Entry& e = *it;
            // With its engine running in a standing carrier the vehicle goes back to the
            // simulation; the same condition further down keeps it from being taken again at once.
            if (engine && !moving) {
                release(e);
                _entries.erase(it);
                continue;
            }
            if (engine) {
                e.fixed = false;
                if (!drive(e, dt)) {
                    release(e);
                    _entries.erase(it);
                    continue;
                }
            }
            b->set_global_transform(p * e.rel);
            b->set_meta("stow_vel", e.rel.basis[2] * e.speed);
            continue;
        }
        if (b->freeze() || !in_hold(*b)) continue;
        if (engine && !moving) continue;
        // Subtracts the motion of the hold at the body's place, spin included. Standing 5 m from
        // the axis of a carrier that turns at 0.2 rad/s, a body moves at 1 m/s and still counts as
        // settled.
        const eng::Vec3 rel_vel = b->linear_velocity() - (cv + glm::cross(cw, b->global_position() - origin));
        if (!engine && glm::length(rel_vel) > SETTLED) continue;
        stow(*b, pose_of(*c), rel_vel, engine);
        // Placed at once, so the step after this tick already carries it.
        b->set_global_transform(p * _entries.back().rel);
    }
}

void Stowage::stow(eng::RigidBody& b, const eng::Transform& t, const eng::Vec3& rel_vel, bool engine) {
    eng::RigidBody* c = _carrier.get();
    Entry e;
    e.body = &b;
    // Both poses must be from the same moment. With the predicted carrier pose here, the body
    // would end up shifted by one tick of the carrier's travel.
    e.rel = t.affine_inverse() * pose_of(b);
    e.speed = engine ? glm::dot(rel_vel, pose_of(b).basis[2]) : 0.0f;
    e.fixed = !engine;
    _entries.push_back(e);
    b.set_meta("stow_carrier", eng::NodeRef<eng::Node3D>(c));
    b.set_meta("stow_vel", eng::Vec3(0.0f));
    if (NetLink* net = NetLink::online_of(this)) net->request_attach(&b, c);
    // Exempted from collisions with the carrier while pinned, or the two could push against each
    // other at the floor and walls.
    b.add_collision_exception(c);
    b.set_freeze_mode(eng::RigidBody::FreezeMode::Kinematic);
    b.set_freeze(true);
    if (VehicleInterface* vi = VehicleInterface::of(&b); vi && vi->offers(VehicleOp::SetStowed)) vi->set_stowed(true);
    forget_jump(&b);
}

void Stowage::release(Entry& e) {
    eng::RigidBody* b = e.body.get();
    eng::RigidBody* c = _carrier.get();
    if (!b) return;
    b->remove_meta("stow_carrier");
    b->remove_meta("stow_vel");
    if (NetLink* net = NetLink::online_of(this)) net->request_attach(b, nullptr);
    b->set_freeze(false);
    if (c) b->remove_collision_exception(c);
    if (VehicleInterface* vi = VehicleInterface::of(b); vi && vi->offers(VehicleOp::SetStowed)) vi->set_stowed(false);
    const eng::Vec3 cv = carrier_velocity(), cw = carrier_spin();
    const eng::Vec3 off = c ? b->global_position() - c->global_position() : eng::Vec3(0.0f);
    // A body resting on its springs leaves each step with the lift that this step's gravity
    // takes back; handed back without it, it would drop by a tick of fall and bounce.
    const eng::Vec3 g = b->world() ? b->world()->gravity() : eng::Vec3(0.0f, -9.8f, 0.0f);
    b->set_linear_velocity(cv + glm::cross(cw, off) + pose_of(*b).basis[2] * e.speed - g * STEP);
    b->set_angular_velocity(cw);
    b->wake();
    forget_jump(b);
}

void Stowage::release_all() {
    // release() does not touch the list, so walking it here is valid and the clearing follows in
    // one go.
    for (Entry& e : _entries) release(e);
    _entries.clear();
}

bool Stowage::drive(Entry& e, float dt) {
    eng::RigidBody* b = e.body.get();
    const eng::RigidBody* c = _carrier.get();
    float input = 0.0f, steer = 0.0f;
    bool brake = false;
    if (auto* car = dynamic_cast<native::CarBody*>(b)) {
        if (car->driven) {
            input = car->drive_input;
            steer = car->steer_input;
        }
        brake = car->handbrake;
    }
    float& v = e.speed;
    if (brake) {
        v = toward(v, 0.0f, HANDBRAKE * dt);
    } else if (std::fabs(input) > 0.05f) {
        if (std::fabs(v) > 0.1f && input * v < 0.0f) v = toward(v, 0.0f, BRAKE * dt);
        else v = std::clamp(v + input * ACCEL * dt, -TOP_REV, TOP_FWD);
    } else {
        v = toward(v, 0.0f, COAST * dt);
    }
    if (std::fabs(v) > 0.001f) {
        // Half the steer value serves as the wheel angle in radians. At 2 m/s with steer 1 the
        // rate is 2 * tan(0.5) / 2.2, about 0.5 rad/s; in reverse its sign flips.
        const float rate = v * std::tan(steer * 0.5f) / WHEELBASE;
        eng::Transform next = e.rel;
        next.basis = eng::Mat3(glm::mat3_cast(glm::angleAxis(rate * dt, eng::Vec3(0, 1, 0)))) * next.basis;
        eng::Vec3 move = next.basis[2] * (v * dt);
        const eng::Transform t = pose_of(*c);
        const float free = free_fraction(*b, t * e.rel, t.basis * move);
        // A blocked move ends just short of contact: with 0.6 of the way free the body covers 0.55
        // of the step, and with less than 0.05 free it stays put.
        if (free < 1.0f) {
            v = 0.0f;
            move *= std::max(free - 0.05f, 0.0f);
        }
        next.origin += move;
        e.rel = next;
    }
    // Still over the hold's floor? Asked where the carrier is now (the world has not stepped).
    const eng::PhysicsWorld* pw = b->world();
    if (!pw) return true;
    const eng::Transform now = pose_of(*c);
    const eng::Transform at = now * e.rel;
    const eng::Vec3 up = now.basis[1];
    // The ray follows the carrier's up, not the world's, so a tilted hold still has its floor
    // under the body.
    eng::RayQuery q(at.origin + up * 0.8f, at.origin - up * 0.6f, 4);
    q.skip = b->instance_id();
    if (!pw->ray_cast(q)) return false;
    // Driving on, it may use the whole cabin floor up to the walls (and the lowered ramp); it
    // is taken only in the hold.
    const eng::Vec3 probe = at.origin + at.basis[1] * 0.5f;
    const VehicleInterface* cvi = VehicleInterface::of(const_cast<eng::RigidBody*>(c));
    return cvi->cabin_contains(probe) || (cvi->offers(VehicleOp::HoldContains) && cvi->hold_contains(probe));
}

// Gives the share of the move that the body's enabled boxes can make before the first obstacle.
// The tightest box decides; with no hit, or no world, the whole move is free.
float Stowage::free_fraction(const eng::RigidBody& b, const eng::Transform& from, const eng::Vec3& move) const {
    const eng::PhysicsWorld* pw = b.world();
    if (!pw) return 1.0f;
    float least = 1.0f;
    for (int i : b.shape_indices()) {
        const eng::Shape* s = b.shape(i);
        if (!s || s->kind != eng::Shape::Kind::Box || !b.shape_enabled(i)) continue;
        // Shrunk by 4% across and along and by 15% in height, and raised 0.12 m below, so that the
        // floor under the body and a wall it already brushes do not read as obstacles.
        const eng::Shape box = eng::Shape::box(eng::Vec3(s->params) * eng::Vec3(0.96f, 0.85f, 0.96f));
        eng::Transform at = from * b.shape_transform(i);
        at.origin += from.basis[1] * 0.12f;
        eng::ShapeQuery q(box, at, 4);
        q.exclude.push_back(b.instance_id());
        if (auto h = pw->cast_shape(q, move)) least = std::min(least, h->safe);
    }
    return least;
}

}  // namespace game
