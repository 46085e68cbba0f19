#pragma once
// Joints between two rigid bodies, or a body and the world. The joint node's global pose at
// the moment of connecting is the anchor; it breaks when either body leaves the world.
// A rope ties the anchor (on a) to rope_end (on b) and only pulls: the two points may come
// closer than its length but never part farther.
#include <array>
#include <memory>

#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"

namespace eng {

class RigidBody;
class CollisionObject;
class PhysicsWorld;

class Joint : public Node3D {
public:
    enum class Type { Pin, Generic6Dof, Rope };

    explicit Joint(std::string name = {}, Type type = Type::Pin);
    ~Joint() override;

    Type type() const { return _type; }
    // b may be null: the world. Returns false when a is not in a world.
    bool connect_bodies(RigidBody* a, RigidBody* b = nullptr);
    void disconnect();
    bool connected() const;
    bool collide_connected = false;  // set before connecting

    // Generic 6-DOF axes: 0..2 linear X, Y, Z of the anchor frame, 3..5 angular.
    // lower > upper frees an axis, lower == upper locks it. Set before or after connecting.
    void set_limit(int axis, float lower, float upper);
    // A spring toward the pose at connecting (or the one set_equilibrium_here takes).
    void set_spring(int axis, bool on, float stiffness = 0.0f, float damping = 0.0f);
    void set_equilibrium_here();
    // Rope: the world point on b (or in the world) it ties to, set before connecting, and its
    // length, which may change while connected (a winch reels it).
    Vec3 rope_end{0.0f};
    void set_rope_length(float length);
    float rope_length() const { return _rope_length; }
    // Rope: how far its ends are apart now (0 when not connected).
    float rope_span() const;
    // The pull along each linear axis, for ropes: frame B's offset from frame A.
    Vec3 linear_offset() const;

    // Used by the world.
    bool uses(const CollisionObject* o) const;
    void check();
    void detach_from_world();
    void world_gone();

protected:
    void _exit_tree() override;

private:
    void create();
    void apply_settings();

    Type _type;
    NodeRef<RigidBody> _a, _b;
    bool _want = false;
    Transform _anchor;
    std::array<float, 6> _lower{0, 0, 0, 0, 0, 0}, _upper{0, 0, 0, 0, 0, 0};
    std::array<bool, 6> _spring{};
    std::array<float, 6> _stiff{}, _damp{};
    float _rope_length = 1.0f;
    struct Data;
    std::unique_ptr<Data> _data;
    PhysicsWorld* _world = nullptr;
};

}  // namespace eng
