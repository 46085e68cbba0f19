#include "engine/physics/joint.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <algorithm>

#include "engine/physics/bullet_internal.h"
#include "engine/physics/rigid_body.h"

namespace eng {

using namespace physics_detail;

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

void Joint::disconnect() {
    _want = false;
    detach_from_world();
    if (_world) std::erase(_world->impl()->joints, this);
    _world = nullptr;
}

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
    if (!_data->framed) {
        btTransform anchor = bt(_anchor);
        _data->fa = ba->getWorldTransform().inverse() * anchor;
        _data->fb = bb ? bb->getWorldTransform().inverse() * anchor : anchor;
        _data->framed = true;
    }
    const btTransform& fa = _data->fa;
    const btTransform& fb = _data->fb;
    if (_type == Type::Pin) {
        if (bb) _data->c = std::make_unique<btPoint2PointConstraint>(*ba, *bb, fa.getOrigin(), fb.getOrigin());
        else _data->c = std::make_unique<btPoint2PointConstraint>(*ba, fa.getOrigin());
    } else {
        if (bb) _data->c = std::make_unique<btGeneric6DofSpring2Constraint>(*ba, *bb, fa, fb);
        else _data->c = std::make_unique<btGeneric6DofSpring2Constraint>(*ba, fa);
    }
    apply_settings();
    _world->impl()->world.addConstraint(_data->c.get(), !collide_connected);
}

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
    g->calculateTransforms();
    btTransform rel = g->getCalculatedTransformA().inverse() * g->getCalculatedTransformB();
    return gv(rel.getOrigin());
}

void Joint::_exit_tree() { disconnect(); }

}  // namespace eng
