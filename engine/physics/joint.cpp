/*
 * Ties two bodies, or a body and the world, with a Bullet constraint that can be dropped and built
 * again while the node keeps its intent to be joined. Connecting records the bodies and the anchor
 * and puts the joint in the world's list; the constraint is built at once if the bodies are in the
 * simulation, otherwise a later check from the world's step tries again. Limits, springs and rope
 * length live in the node and are copied to the constraint when it is built or when they change.
 * Bullet holds raw pointers, so a constraint leaves its world before it is freed.
 */
#include "engine/physics/joint.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <algorithm>
#include <cmath>

#include "engine/physics/bullet_internal.h"
#include "engine/physics/rigid_body.h"

namespace eng {

using namespace physics_detail;

namespace {

// One row that holds two points at most `length` apart and never pushes them together. Slack
// ends may close in freely, and may part only as fast as the slack allows in one step, so the
// rope takes up without a jerk it cannot stop.
class RopeConstraint : public btTypedConstraint {
public:
    RopeConstraint(btRigidBody& a, btRigidBody& b, const btVector3& pa, const btVector3& pb)
        : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b), _pa(pa), _pb(pb) {}
    // Bullet supplies its fixed body as B here. That body sits at the identity transform, so the
    // world point can be stored like a local one and ends() needs no special case.
    RopeConstraint(btRigidBody& a, const btVector3& pa, const btVector3& world_b)
        : btTypedConstraint(MAX_CONSTRAINT_TYPE, a), _pa(pa), _pb(world_b) {}

    btScalar length = 1.0f;

    btScalar span() const {
        btVector3 wa, wb, ra, rb;
        ends(wa, wb, ra, rb);
        return (wb - wa).length();
    }

    void getInfo1(btConstraintInfo1* info) override {
        info->m_numConstraintRows = 1;
        info->nub = 5;
    }

    void getInfo2(btConstraintInfo2* info) override {
        btVector3 wa, wb, ra, rb;
        ends(wa, wb, ra, rb);
        const btVector3 d = wb - wa;
        const btScalar dist = d.length();
        // Coinciding ends give no direction, so below 1e-5 an arbitrary unit vector stands in for
        // the division by almost zero.
        const btVector3 n = dist > btScalar(1e-5) ? d / dist : btVector3(0, -1, 0);
        const btVector3 aa = ra.cross(n), ab = rb.cross(n);
        for (int i = 0; i < 3; ++i) {
            info->m_J1linearAxis[i] = -n[i];
            info->m_J1angularAxis[i] = -aa[i];
            info->m_J2linearAxis[i] = n[i];
            info->m_J2angularAxis[i] = ab[i];
        }
        // With length 2 at 60 steps a second, ends 1.5 apart give err -0.5 and a target of +30,
        // the speed that uses up the slack in one step. Ends 2.1 apart with erp 0.2 give -1.2, so
        // the excess is drawn in gradually.
        const btScalar err = dist - length;
        // The row's value is the rate of lengthening the solver aims at.
        info->m_constraintError[0] = err > 0 ? -info->fps * info->erp * err : -info->fps * err;
        info->m_lowerLimit[0] = -SIMD_INFINITY;
        info->m_upperLimit[0] = 0;  // pulls only
    }

    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

private:
    void ends(btVector3& wa, btVector3& wb, btVector3& ra, btVector3& rb) const {
        const btTransform& ta = m_rbA.getCenterOfMassTransform();
        const btTransform& tb = m_rbB.getCenterOfMassTransform();
        ra = ta.getBasis() * _pa;
        rb = tb.getBasis() * _pb;
        wa = ta.getOrigin() + ra;
        wb = tb.getOrigin() + rb;
    }

    btVector3 _pa, _pb;
};

}  // namespace

struct Joint::Data {
    std::unique_ptr<btTypedConstraint> c;
    bool framed = false;  // frames in the bodies' terms, kept when a joint is made again
    btTransform fa, fb;
};

Joint::Joint(std::string name, Type type) : Node3D(std::move(name)), _type(type), _data(std::make_unique<Data>()) {
    // Linear axes locked, angular free: a ball joint until told otherwise.
    for (int i = 3; i < 6; ++i) _lower[i] = 1, _upper[i] = -1;
}

Joint::~Joint() { disconnect(); }

bool Joint::connected() const { return _data->c != nullptr; }

// An existing connection is dropped even when the new one is refused. False can also mean that
// create() had to wait for a body to enter the simulation; the joint then stays listed and check()
// tries again.
bool Joint::connect_bodies(RigidBody* a, RigidBody* b) {
    disconnect();
    if (!a || !a->world() || (b && b->world() != a->world())) return false;
    _a = a;
    _b = b;
    _want = true;
    _anchor = global_transform().orthonormalized();
    _data->framed = false;
    _world = a->world();
    _world->impl()->joints.push_back(this);
    create();
    return connected();
}

// The constraint must be detached while _world is still set, because detach_from_world() needs it
// to reach Bullet. A repeated call finds nothing left to do.
void Joint::disconnect() {
    _want = false;
    detach_from_world();
    if (_world) std::erase(_world->impl()->joints, this);
    _world = nullptr;
}

// _want and the stored frames survive this, which is what lets check() build the joint again.
void Joint::detach_from_world() {
    if (_data->c && _world) _world->impl()->world.removeConstraint(_data->c.get());
    _data->c.reset();
}

void Joint::world_gone() {
    detach_from_world();
    _want = false;
    _world = nullptr;
}

bool Joint::uses(const CollisionObject* o) const { return o && (_a.id() == o->instance_id() || _b.id() == o->instance_id()); }

// A nonzero id in _b tells a second body that is gone from a joint made to the world, where _b was
// null from the start.
void Joint::check() {
    // A body that left breaks the joint for good.
    if (_want && (!_a.valid() || (_b.id() && !_b.valid()))) disconnect();
    else if (_want && !_data->c) create();
}

void Joint::create() {
    RigidBody* a = _a.get();
    RigidBody* b = _b.get();
    if (!a || !a->data()->in_world || (b && !b->data()->in_world)) return;
    btRigidBody* ba = a->data()->body();
    btRigidBody* bb = b ? b->data()->body() : nullptr;
    // The frames are worked out once per connection, so a rebuilt joint holds the bodies at the
    // same local points. An anchor at height 2 on an unrotated body centred at height 1 is stored
    // as (0, 1, 0).
    if (!_data->framed) {
        btTransform anchor = bt(_anchor);
        _data->fa = ba->getWorldTransform().inverse() * anchor;
        const btTransform end = _type == Type::Rope ? btTransform(btMatrix3x3::getIdentity(), bt(rope_end)) : anchor;
        _data->fb = bb ? bb->getWorldTransform().inverse() * end : end;
        _data->framed = true;
    }
    const btTransform& fa = _data->fa;
    const btTransform& fb = _data->fb;
    if (_type == Type::Pin) {
        if (bb) _data->c = std::make_unique<btPoint2PointConstraint>(*ba, *bb, fa.getOrigin(), fb.getOrigin());
        else _data->c = std::make_unique<btPoint2PointConstraint>(*ba, fa.getOrigin());
    } else if (_type == Type::Rope) {
        std::unique_ptr<RopeConstraint> r = bb ? std::make_unique<RopeConstraint>(*ba, *bb, fa.getOrigin(), fb.getOrigin())
                                               : std::make_unique<RopeConstraint>(*ba, fa.getOrigin(), fb.getOrigin());
        r->length = _rope_length;
        _data->c = std::move(r);
    } else {
        if (bb) _data->c = std::make_unique<btGeneric6DofSpring2Constraint>(*ba, *bb, fa, fb);
        else _data->c = std::make_unique<btGeneric6DofSpring2Constraint>(*ba, fa);
    }
    apply_settings();
    // Bullet's flag means "disable collisions between the linked bodies", hence the negation.
    _world->impl()->world.addConstraint(_data->c.get(), !collide_connected);
}

// The cast yields null for pins, ropes and an unbuilt joint. Setters may therefore run before
// connecting, since create() calls this again.
void Joint::apply_settings() {
    auto* g = dynamic_cast<btGeneric6DofSpring2Constraint*>(_data->c.get());
    if (!g) return;
    for (int i = 0; i < 6; ++i) {
        g->setLimit(i, _lower[i], _upper[i]);
        g->enableSpring(i, _spring[i]);
        if (_spring[i]) {
            g->setStiffness(i, _stiff[i]);
            g->setDamping(i, _damp[i]);
        }
    }
}

void Joint::set_limit(int axis, float lower, float upper) {
    if (axis < 0 || axis > 5) return;
    _lower[axis] = lower;
    _upper[axis] = upper;
    apply_settings();
}

void Joint::set_spring(int axis, bool on, float stiffness, float damping) {
    if (axis < 0 || axis > 5) return;
    _spring[axis] = on;
    _stiff[axis] = stiffness;
    _damp[axis] = damping;
    apply_settings();
    if (auto* g = dynamic_cast<btGeneric6DofSpring2Constraint*>(_data->c.get())) {
        if (RigidBody* a = _a.get()) a->wake();
        if (RigidBody* b = _b.get()) b->wake();
        (void)g;
    }
}

void Joint::set_equilibrium_here() {
    if (auto* g = dynamic_cast<btGeneric6DofSpring2Constraint*>(_data->c.get())) g->setEquilibriumPoint();
}

Vec3 Joint::linear_offset() const {
    auto* g = dynamic_cast<btGeneric6DofSpring2Constraint*>(_data->c.get());
    if (!g) return Vec3(0.0f);
    // Bullet caches both frames, so they are refreshed before being compared.
    g->calculateTransforms();
    btTransform rel = g->getCalculatedTransformA().inverse() * g->getCalculatedTransformB();
    return gv(rel.getOrigin());
}

void Joint::set_rope_length(float length) {
    // A non-finite length keeps the previous one, and -3 becomes 0.
    _rope_length = std::isfinite(length) ? std::max(length, 0.0f) : _rope_length;
    if (_type != Type::Rope || !_data->c) return;
    static_cast<RopeConstraint*>(_data->c.get())->length = _rope_length;
    if (RigidBody* a = _a.get()) a->wake();
    if (RigidBody* b = _b.get()) b->wake();
}

float Joint::rope_span() const {
    if (_type != Type::Rope || !_data->c) return 0.0f;
    return float(static_cast<const RopeConstraint*>(_data->c.get())->span());
}

void Joint::_exit_tree() { disconnect(); }

}  // namespace eng
