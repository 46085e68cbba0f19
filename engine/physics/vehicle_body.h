#pragma once
// A rigid body on raycast wheels. Wheels are VehicleWheel children, taken in child order by
// collect_wheels. Axes: forward +Z, left +X, up +Y; a positive steering angle turns left.
#include <memory>
#include <vector>

#include "engine/physics/rigid_body.h"

namespace eng {

class VehicleBody;

class VehicleWheel : public Node3D {
public:
    explicit VehicleWheel(std::string name = {}) : Node3D(std::move(name)) {}

    // Set-up. The node's position when the wheels are collected is the wheel centre with the
    // spring at its rest length; the suspension hangs from rest_length above it. All of these
    // may change at any time.
    float radius = 0.4f;
    float rest_length = 0.18f;
    float travel = 0.22f;                 // how far the spring may compress below rest length
    float stiffness = 40.0f;              // N per metre per kg of the whole vehicle
    float max_force = 16000.0f;           // N
    float damping_compression = 2.5f;     // per kg of the whole vehicle
    float damping_relaxation = 3.5f;
    float friction_slip = 4.0f;           // grip: the friction impulse limit over the load
    float roll_influence = 0.02f;         // 0: forces at the axle height, 1: at the centre of mass
    bool traction = false;
    bool steering_wheel = false;

    // Controls. Engine force in N along the wheel's heading; brake in N (ignored while the
    // engine force is not zero); steering angle in radians.
    float engine_force = 0.0f;
    float brake = 0.0f;
    float steering = 0.0f;

    // State after the last tick.
    bool in_contact() const { return _contact; }
    Vec3 contact_point() const { return _point; }
    Vec3 contact_normal() const { return _normal; }
    CollisionObject* contact_body() const;
    uint64_t contact_body_id() const { return _body_id; }
    float skid() const { return _skid; }              // 1 holds, toward 0 sliding
    float rpm() const { return _rpm; }                // signed, positive rolling forward
    float roll_angle() const { return _roll; }        // about the axle, radians
    float suspension_length() const { return _length; }
    float compression() const { return rest_length - _length; }
    Vec3 rest_position() const { return _rest; }

private:
    friend class VehicleBody;
    int _index = -1;
    Vec3 _rest{0.0f};
    bool _contact = false;
    Vec3 _point{0.0f}, _normal{0.0f, 1.0f, 0.0f};
    uint64_t _body_id = 0;
    float _skid = 1.0f, _rpm = 0.0f, _roll = 0.0f, _length = 0.0f;
};

class VehicleBody : public RigidBody {
public:
    explicit VehicleBody(std::string name = {});
    ~VehicleBody() override;

    // Takes the VehicleWheel children in child order, with their present positions as rest.
    void collect_wheels();
    const std::vector<VehicleWheel*>& wheels() const { return _wheels; }

    // Shortcuts over the wheels: engine force shared by the traction wheels, brake on all,
    // steering on the steering wheels.
    void set_engine_force(float f);
    void set_brake(float b);
    void set_steering(float angle);

    float forward_speed() const;  // along the body's +Z, m/s

    struct Rig;

protected:
    void _joined_world() override;
    void _leaving_world() override;
    void _synced() override;

private:
    void build_rig();
    void drop_rig();

    std::vector<VehicleWheel*> _wheels;
    std::unique_ptr<Rig> _rig;
};

}  // namespace eng
