/*
 * Keeps a Bullet rigid body in step with the settings stored on the node. update_mass is the hub:
 * it derives mass, inertia, collision flags, activation, gravity, damping and sweep settings from
 * the fields, so a setter stores its value before calling it. Changes of centre of mass or freeze
 * state go through shapes_changed instead. Velocity, impulse and force calls write straight to
 * Bullet and are ignored while the body is frozen.
 */
#include "engine/physics/rigid_body.h"

#include <cmath>

#include "engine/physics/bullet_internal.h"

namespace eng {

using namespace physics_detail;

namespace {
bool finite3(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

RigidBody::RigidBody(std::string name) : CollisionObject(std::move(name), Kind::Rigid) { update_mass(); }

RigidBody::~RigidBody() = default;

void RigidBody::set_mass(float m) {
    // Bullet reads mass 0 as immovable, so zero, negative and NaN input all become one gram.
    _mass = m > 0 ? m : 0.001f;
    update_mass();
}

void RigidBody::set_center_of_mass(const Vec3& c) {
    _com = c;
    shapes_changed();
}

void RigidBody::set_inertia(const Vec3& i) {
    _inertia = i;
    update_mass();
}

Vec3 RigidBody::inertia() const {
    const btVector3& inv = _d->body()->getInvInertiaDiagLocal();
    // Bullet stores inverses: 2.5 reads back as 0.4. An inverse of 0 means the axis cannot turn
    // and is reported as 0, as on a frozen body.
    return Vec3(inv.x() > 0 ? 1.0f / float(inv.x()) : 0.0f, inv.y() > 0 ? 1.0f / float(inv.y()) : 0.0f,
                inv.z() > 0 ? 1.0f / float(inv.z()) : 0.0f);
}

void RigidBody::update_mass() {
    btRigidBody* b = _d->body();
    // Both bits are cleared first so that a thaw or a change of mode leaves no stale one behind.
    int flags = b->getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
    if (!_freeze) {
        btVector3 in = bt(_inertia);
        if (in.isZero()) {
            const btCollisionShape* s = b->getCollisionShape();
            if (s && !s->isConcave() && s->getShapeType() != EMPTY_SHAPE_PROXYTYPE) s->calculateLocalInertia(_mass, in);
        }
        // Also catches a partly set inertia: (1, 0, 1) is replaced whole. A solid ball has 0.4 m
        // r^2, so radius 0.5 gives 0.1 m, or 2 per axis at 20 kg.
        if (in.isZero() || !(in.x() > 0 && in.y() > 0 && in.z() > 0))
            in = btVector3(1, 1, 1) * (0.1f * _mass);  // no shape yet: a 0.5 m ball's worth
        b->setCollisionFlags(flags);
        b->setMassProps(_mass, in);
        // setActivationState cannot leave DISABLE_DEACTIVATION, so allowing sleep again has to
        // force it.
        if (b->getActivationState() == DISABLE_DEACTIVATION && _can_sleep) b->forceActivationState(ACTIVE_TAG);
        if (!_can_sleep) b->setActivationState(DISABLE_DEACTIVATION);
    } else {
        // Mass 0 makes Bullet set the static flag itself, so the flags are written after this
        // call; otherwise a kinematic body would stay marked static too.
        b->setMassProps(0, btVector3(0, 0, 0));
        b->setLinearVelocity(btVector3(0, 0, 0));
        b->setAngularVelocity(btVector3(0, 0, 0));
        if (_freeze_mode == FreezeMode::Kinematic) {
            b->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
            b->forceActivationState(DISABLE_DEACTIVATION);
        } else {
            b->setCollisionFlags(flags | btCollisionObject::CF_STATIC_OBJECT);
            b->forceActivationState(ISLAND_SLEEPING);
        }
    }
    b->updateInertiaTensor();
    // Without this flag, adding the body to a world would overwrite its scaled gravity with the
    // world's.
    b->setFlags(b->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    Vec3 g = _world ? _world->gravity() : Vec3(0, -9.8f, 0);
    b->setGravity(bt(g * _gravity_scale));
    b->setDamping(_lin_damp, _ang_damp);
    if (_ccd) {
        btVector3 c;
        btScalar r = 0.5f;
        b->getCollisionShape()->getBoundingSphere(c, r);
        // With a bounding radius of 0.4 m, a step longer than 0.2 m is swept with a 0.16 m sphere.
        // A threshold of 0 turns sweeping off.
        b->setCcdMotionThreshold(r * 0.5f);
        b->setCcdSweptSphereRadius(r * 0.4f);
    } else {
        b->setCcdMotionThreshold(0);
    }
}

void RigidBody::_joined_world() { update_mass(); }

void RigidBody::set_linear_damp(float d) {
    _lin_damp = d < 0 ? 0 : d;
    _d->body()->setDamping(_lin_damp, _ang_damp);
}

void RigidBody::set_angular_damp(float d) {
    _ang_damp = d < 0 ? 0 : d;
    _d->body()->setDamping(_lin_damp, _ang_damp);
}

void RigidBody::set_gravity_scale(float s) {
    _gravity_scale = s;
    update_mass();
}

void RigidBody::set_can_sleep(bool on) {
    _can_sleep = on;
    if (!_freeze) update_mass();
}

// A static freeze uses ISLAND_SLEEPING as well, so frozen bodies are excluded here.
bool RigidBody::sleeping() const { return !_freeze && !_d->body()->isActive(); }

void RigidBody::set_sleeping(bool on) {
    btRigidBody* b = _d->body();
    if (_freeze) return;
    if (on) {
        b->setLinearVelocity(btVector3(0, 0, 0));
        b->setAngularVelocity(btVector3(0, 0, 0));
        b->forceActivationState(ISLAND_SLEEPING);
    } else {
        b->forceActivationState(_can_sleep ? ACTIVE_TAG : DISABLE_DEACTIVATION);
        b->setDeactivationTime(0);
    }
}

void RigidBody::set_continuous_cd(bool on) {
    _ccd = on;
    update_mass();
}

void RigidBody::set_freeze(bool on) {
    if (_freeze == on) return;
    _freeze = on;
    shapes_changed();
}

void RigidBody::set_freeze_mode(FreezeMode m) {
    if (_freeze_mode == m) return;
    _freeze_mode = m;
    if (_freeze) shapes_changed();
}

Vec3 RigidBody::linear_velocity() const { return gv(_d->body()->getLinearVelocity()); }
Vec3 RigidBody::angular_velocity() const { return gv(_d->body()->getAngularVelocity()); }

void RigidBody::set_linear_velocity(const Vec3& v) {
    // A non-finite vector would poison the whole island: such calls are dropped.
    if (_freeze || !finite3(v)) return;
    _d->body()->setLinearVelocity(bt(v));
    // Writing a velocity does not wake a sleeping Bullet body; a zero vector leaves it asleep.
    if (glm::dot(v, v) > 0) _d->body()->activate(true);
}

void RigidBody::set_angular_velocity(const Vec3& w) {
    if (_freeze || !finite3(w)) return;
    _d->body()->setAngularVelocity(bt(w));
    if (glm::dot(w, w) > 0) _d->body()->activate(true);
}

Vec3 RigidBody::velocity_at(const Vec3& p) const {
    const btRigidBody* b = _d->body();
    return gv(b->getVelocityInLocalPoint(bt(p) - b->getCenterOfMassPosition()));
}

// Offsets start at the node's origin, but Bullet wants them from the centre of mass: with the
// origin at y = 1 and the centre at 0.6, a zero offset becomes a 0.4 m lever, so the push can also
// turn the body.
static btVector3 rel_to_com(const RigidBody& rb, const btRigidBody* b, const Vec3& offset) {
    return bt(rb.global_position() + offset) - b->getCenterOfMassPosition();
}

void RigidBody::apply_central_impulse(const Vec3& j) {
    if (_freeze || !finite3(j)) return;
    _d->body()->activate(true);
    _d->body()->applyCentralImpulse(bt(j));
}

void RigidBody::apply_impulse(const Vec3& j, const Vec3& offset) {
    if (_freeze || !finite3(j) || !finite3(offset)) return;
    btRigidBody* b = _d->body();
    b->activate(true);
    b->applyImpulse(bt(j), rel_to_com(*this, b, offset));
}

void RigidBody::apply_torque_impulse(const Vec3& t) {
    if (_freeze || !finite3(t)) return;
    _d->body()->activate(true);
    _d->body()->applyTorqueImpulse(bt(t));
}

void RigidBody::apply_central_force(const Vec3& f) {
    if (_freeze || !finite3(f)) return;
    _d->body()->activate(true);
    _d->body()->applyCentralForce(bt(f));
}

void RigidBody::apply_force(const Vec3& f, const Vec3& offset) {
    if (_freeze || !finite3(f) || !finite3(offset)) return;
    btRigidBody* b = _d->body();
    b->activate(true);
    b->applyForce(bt(f), rel_to_com(*this, b, offset));
}

void RigidBody::apply_torque(const Vec3& t) {
    if (_freeze || !finite3(t)) return;
    _d->body()->activate(true);
    _d->body()->applyTorque(bt(t));
}

Vec3 AnimatableBody::linear_velocity() const { return gv(_d->body()->getLinearVelocity()); }
Vec3 AnimatableBody::angular_velocity() const { return gv(_d->body()->getAngularVelocity()); }
// The lever arm runs from the centre of mass in world axes: turning at 1 rad/s adds 2 m/s to a
// point 2 m off the axis.
Vec3 AnimatableBody::velocity_at(const Vec3& p) const {
    const btRigidBody* b = _d->body();
    return gv(b->getVelocityInLocalPoint(bt(p) - b->getCenterOfMassPosition()));
}

}  // namespace eng
