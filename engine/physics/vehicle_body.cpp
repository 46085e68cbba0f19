#include "engine/physics/vehicle_body.h"

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include <cmath>

#include "engine/physics/bullet_internal.h"

namespace eng {

using namespace physics_detail;

CollisionObject* VehicleWheel::contact_body() const {
    return _body_id ? dynamic_cast<CollisionObject*>(Node::from_instance_id(_body_id)) : nullptr;
}

namespace {

// Wheel rays by our collision rule; it remembers what each wheel touched, in call order. The
// objects are valid for this step only (nothing is freed while the world steps).
struct Raycaster : btVehicleRaycaster {
    VehicleBody* owner = nullptr;
    std::vector<uint64_t> hit_ids;
    std::vector<CollisionObject*> hit_objects;
    size_t call = 0;
    void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
        PhysicsWorld* w = owner->world();
        RayHit h;
        if (w) {
            // Wheels roll on what the vehicle's mask names (not on people whose mask names it),
            // never on the vehicle itself nor on what it may not touch.
            WorldQueryFilter f;
            f.mask = owner->collision_mask();
            f.layer = 0;
            f.self = owner->instance_id();
            f.except_of = owner;
            h = w->impl()->ray(from, to, f);
        }
        if (call < hit_ids.size()) {
            hit_ids[call] = h ? h.collider_id : 0;
            hit_objects[call] = h ? h.collider : nullptr;
        }
        ++call;
        if (!h) return nullptr;
        result.m_hitPointInWorld = bt(h.point);
        result.m_hitNormalInWorld = bt(h.normal);
        result.m_distFraction = h.fraction;
        return h.collider->data()->object.get();
    }
};

}  // namespace

struct VehicleBody::Rig : btRaycastVehicle {
    Raycaster caster;
    VehicleBody* owner;
    Rig(const btVehicleTuning& t, btRigidBody* chassis, VehicleBody* o) : btRaycastVehicle(t, chassis, &caster), owner(o) {
        caster.owner = o;
    }
    void updateAction(btCollisionWorld* world, btScalar dt) override {
        const auto& ws = owner->_wheels;
        bool driving = false;
        for (size_t i = 0; i < ws.size() && int(i) < getNumWheels(); ++i) {
            const VehicleWheel* w = ws[i];
            btWheelInfo& wi = getWheelInfo(int(i));
            // Measured from the centre of mass, which cargo may move.
            wi.m_chassisConnectionPointCS = bt(w->_rest + Vec3(0, w->rest_length, 0) - owner->center_of_mass());
            wi.m_suspensionRestLength1 = w->rest_length;
            wi.m_wheelsRadius = w->radius;
            wi.m_maxSuspensionTravelCm = w->travel * 100.0f;
            wi.m_suspensionStiffness = w->stiffness;
            wi.m_maxSuspensionForce = w->max_force;
            wi.m_wheelsDampingCompression = w->damping_compression;
            wi.m_wheelsDampingRelaxation = w->damping_relaxation;
            wi.m_frictionSlip = w->friction_slip;
            wi.m_rollInfluence = w->roll_influence;
            wi.m_engineForce = w->traction ? w->engine_force : 0.0f;
            wi.m_brake = w->brake * float(dt);
            wi.m_steering = w->steering;
            driving |= wi.m_engineForce != 0.0f || std::fabs(wi.m_steering - last_steer(i)) > 1e-4f;
        }
        steer_memo.resize(ws.size());
        for (size_t i = 0; i < ws.size(); ++i) steer_memo[i] = ws[i]->steering;
        last_dt = float(dt);
        btRigidBody* chassis = getRigidBody();
        // A parked car wakes when the deck under it moves.
        if (!driving && !chassis->isActive())
            for (uint64_t id : caster.hit_ids)
                // An id is never reused: a node that still answers to it is the object it was.
                if (auto* g = static_cast<CollisionObject*>(Node::from_instance_id(id)); g && g->data()->body()) {
                    const btRigidBody* gb = g->data()->body();
                    if (gb->getLinearVelocity().length2() > 1e-4f || gb->getAngularVelocity().length2() > 1e-4f) driving = true;
                }
        if (driving && !owner->freeze()) chassis->activate(true);
        // Frozen (stowed, a puppet) or asleep: the wheels keep their last state.
        if (owner->freeze() || !chassis->isActive() || chassis->getInvMass() <= 0) return;
        caster.hit_ids.assign(size_t(getNumWheels()), 0);
        caster.hit_objects.assign(size_t(getNumWheels()), nullptr);
        caster.call = 0;
        btRaycastVehicle::updateAction(world, dt);
        // The ground takes the springs' push back where it can move.
        for (int i = 0; i < getNumWheels(); ++i) {
            const btWheelInfo& wi = getWheelInfo(i);
            CollisionObject* hit = caster.hit_objects[size_t(i)];
            if (!wi.m_raycastInfo.m_isInContact || !hit || hit->kind() != CollisionObject::Kind::Rigid) continue;
            auto* ground = static_cast<RigidBody*>(hit);
            if (ground->freeze()) continue;
            btRigidBody* gb = ground->data()->body();
            gb->activate(true);
            gb->applyImpulse(-wi.m_raycastInfo.m_contactNormalWS * (wi.m_wheelsSuspensionForce * dt),
                             wi.m_raycastInfo.m_contactPointWS - gb->getCenterOfMassPosition());
        }
    }
    // Grip is worked out against the body under each wheel, so a moving deck carries the car
    // and takes the push back.
    void updateFriction(btScalar dt) override {
        for (int i = 0; i < getNumWheels(); ++i) {
            btWheelInfo& wi = m_wheelInfo[i];
            if (!wi.m_raycastInfo.m_isInContact || size_t(i) >= caster.hit_objects.size()) continue;
            CollisionObject* ground = caster.hit_objects[size_t(i)];
            if (ground && ground->data()->body()) wi.m_raycastInfo.m_groundObject = ground->data()->body();
        }
        btRaycastVehicle::updateFriction(dt);
    }
    float last_steer(size_t i) const { return i < steer_memo.size() ? steer_memo[i] : 0.0f; }
    std::vector<float> steer_memo;
    float last_dt = 1.0f / 60.0f;
};

VehicleBody::VehicleBody(std::string name) : RigidBody(std::move(name)) {
    _layer = 4;
    _mask = 1 | 4;
}

VehicleBody::~VehicleBody() { drop_rig(); }

void VehicleBody::collect_wheels() {
    drop_rig();
    _wheels.clear();
    for (auto& c : children())
        if (auto* w = dynamic_cast<VehicleWheel*>(c.get())) {
            w->_index = int(_wheels.size());
            w->_rest = w->position();
            _wheels.push_back(w);
        }
    if (_world) build_rig();
}

void VehicleBody::build_rig() {
    drop_rig();
    if (!_world || _wheels.empty() || !_d->in_world) return;
    btRaycastVehicle::btVehicleTuning tuning;
    _rig = std::make_unique<Rig>(tuning, _d->body(), this);
    _rig->setCoordinateSystem(0, 1, 2);
    for (VehicleWheel* w : _wheels) {
        // Bullet measures from the body's centre of mass.
        btVector3 hard = bt(w->_rest + Vec3(0, w->rest_length, 0) - _com);
        btWheelInfo& wi = _rig->addWheel(hard, btVector3(0, -1, 0), btVector3(-1, 0, 0), w->rest_length, w->radius,
                                         tuning, w->steering_wheel);
        wi.m_suspensionStiffness = w->stiffness;
        wi.m_maxSuspensionForce = w->max_force;
    }
    _world->impl()->world.addAction(_rig.get());
}

void VehicleBody::drop_rig() {
    if (_rig && _world) _world->impl()->world.removeAction(_rig.get());
    _rig.reset();
}

void VehicleBody::_joined_world() {
    RigidBody::_joined_world();
    build_rig();
}

void VehicleBody::_leaving_world() { drop_rig(); }

void VehicleBody::_synced() {
    if (!_rig) return;
    const float dt = _rig->last_dt > 0 ? _rig->last_dt : 1.0f / 60.0f;
    for (size_t i = 0; i < _wheels.size() && int(i) < _rig->getNumWheels(); ++i) {
        VehicleWheel* w = _wheels[i];
        const btWheelInfo& wi = _rig->getWheelInfo(int(i));
        w->_contact = wi.m_raycastInfo.m_isInContact;
        w->_point = gv(wi.m_raycastInfo.m_contactPointWS);
        w->_normal = gv(wi.m_raycastInfo.m_contactNormalWS);
        w->_body_id = w->_contact && i < _rig->caster.hit_ids.size() ? _rig->caster.hit_ids[i] : 0;
        w->_skid = float(wi.m_skidInfo);
        w->_length = w->_contact ? float(wi.m_raycastInfo.m_suspensionLength) : w->rest_length;
        w->_roll = std::remainder(float(wi.m_rotation), TAU);
        w->_rpm = float(wi.m_deltaRotation) / dt * 60.0f / TAU;
        // The wheel node: at the spring's end, steered about up, then rolled about the axle.
        const float cs = std::cos(w->steering), ss = std::sin(w->steering);
        const float cr = std::cos(w->_roll), sr = std::sin(w->_roll);
        // Columns of steer(y) * roll(x).
        const Mat3 basis(Vec3(cs, 0, -ss), Vec3(ss * sr, cr, cs * sr), Vec3(ss * cr, -sr, cs * cr));
        const Transform pose(basis, w->_rest + Vec3(0, w->rest_length - w->_length, 0));
        if (pose.origin != w->transform().origin || pose.basis != w->transform().basis) w->set_transform(pose);
    }
}

void VehicleBody::set_engine_force(float f) {
    int n = 0;
    for (auto* w : _wheels) n += w->traction;
    for (auto* w : _wheels) w->engine_force = w->traction && n ? f / float(n) : 0.0f;
}

void VehicleBody::set_brake(float b) {
    for (auto* w : _wheels) w->brake = b;
}

void VehicleBody::set_steering(float a) {
    for (auto* w : _wheels)
        if (w->steering_wheel) w->steering = a;
}

float VehicleBody::forward_speed() const { return glm::dot(linear_velocity(), global_transform().orthonormalized().basis[2]); }

}  // namespace eng
