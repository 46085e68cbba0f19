#pragma once
// A simulated body, or one moved by code (animatable). Velocities and forces are in world space.
#include <vector>

#include "engine/physics/collision_object.h"

namespace eng {

// One contact of a body with another in the last tick.
struct ContactInfo {
    uint64_t other_id = 0;
    CollisionObject* other = nullptr;  // valid for this tick only
    int shape = -1;                    // this body's shape
    int other_shape = -1;
    Vec3 point{0.0f};                  // on this body, world space
    Vec3 normal{0.0f};                 // pointing from the other object toward this body
    float impulse = 0.0f;              // the normal impulse applied this tick (N s)
};

class RigidBody : public CollisionObject {
public:
    enum class FreezeMode { Static, Kinematic };

    explicit RigidBody(std::string name = {});
    ~RigidBody() override;

    float mass() const { return _mass; }
    void set_mass(float m);
    // The centre of mass in the body's frame; the shapes stay where they are.
    Vec3 center_of_mass() const { return _com; }
    void set_center_of_mass(const Vec3& c);
    // Principal inertia (kg m^2) instead of the one the shapes give; zero vector resets.
    void set_inertia(const Vec3& inertia);
    Vec3 inertia() const;

    float linear_damp() const { return _lin_damp; }
    float angular_damp() const { return _ang_damp; }
    void set_linear_damp(float d);
    void set_angular_damp(float d);
    float gravity_scale() const { return _gravity_scale; }
    void set_gravity_scale(float s);

    bool can_sleep() const { return _can_sleep; }
    void set_can_sleep(bool on);
    bool sleeping() const;
    void set_sleeping(bool on);
    void wake() { set_sleeping(false); }

    // Sweeps fast bodies so they do not pass through thin walls.
    bool continuous_cd() const { return _ccd; }
    void set_continuous_cd(bool on);

    // A frozen body stops simulating: static, or kinematic (moved by its node, pushing others).
    bool freeze() const { return _freeze; }
    void set_freeze(bool on);
    FreezeMode freeze_mode() const { return _freeze_mode; }
    void set_freeze_mode(FreezeMode m);

    Vec3 linear_velocity() const;
    Vec3 angular_velocity() const;
    void set_linear_velocity(const Vec3& v);
    void set_angular_velocity(const Vec3& w);
    // The velocity of a world point carried by the body.
    Vec3 velocity_at(const Vec3& world_point) const;

    void apply_central_impulse(const Vec3& j);
    // offset: from the body's origin to the point of application, in world orientation.
    void apply_impulse(const Vec3& j, const Vec3& offset);
    void apply_torque_impulse(const Vec3& t);
    // Forces last for the next step only.
    void apply_central_force(const Vec3& f);
    void apply_force(const Vec3& f, const Vec3& offset);
    void apply_torque(const Vec3& t);

    // Contact reports: the last tick's contacts, at most max_contacts of them.
    bool contact_monitor() const { return _monitor; }
    void set_contact_monitor(bool on) { _monitor = on; }
    int max_contacts_reported() const { return _max_contacts; }
    void set_max_contacts_reported(int n) { _max_contacts = n < 0 ? 0 : n; }
    const std::vector<ContactInfo>& contacts() const { return _contacts; }

protected:
    Vec3 com_offset() const override { return _com; }
    void _joined_world() override;
    // After the world step wrote the simulated pose into the node.
    virtual void _synced() {}
    void update_mass();

    float _mass = 1.0f;
    Vec3 _com{0.0f};
    Vec3 _inertia{0.0f};
    float _lin_damp = 0.0f;
    float _ang_damp = 0.0f;
    float _gravity_scale = 1.0f;
    bool _can_sleep = true;
    bool _ccd = false;
    bool _freeze = false;
    FreezeMode _freeze_mode = FreezeMode::Static;
    bool _monitor = false;
    int _max_contacts = 4;
    std::vector<ContactInfo> _contacts;

    friend class PhysicsWorld;
    friend class CollisionObject;
    friend struct physics_detail::ObjectData;
};

// Moved by code (platforms, doors, lifts); pushes rigid bodies and carries characters. Its
// velocity is what its node moved over the last tick.
class AnimatableBody : public CollisionObject {
public:
    explicit AnimatableBody(std::string name = {}) : CollisionObject(std::move(name), Kind::Animatable) {}
    Vec3 linear_velocity() const;
    Vec3 angular_velocity() const;
    Vec3 velocity_at(const Vec3& world_point) const;
};

}  // namespace eng
