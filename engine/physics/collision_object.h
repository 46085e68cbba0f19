#pragma once
// Base of every physics node: collision layer and mask, a list of shapes with stable indices,
// and collision exceptions. The node's global transform is the object's pose (scale ignored).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/node3d.h"
#include "engine/physics/shape.h"

namespace eng {

class PhysicsWorld;
namespace physics_detail {
struct ObjectData;
}

class CollisionObject : public Node3D {
public:
    enum class Kind { Static, Rigid, Animatable, Character, Area };

    explicit CollisionObject(std::string name, Kind kind);
    ~CollisionObject() override;

    Kind kind() const { return _kind; }

    uint32_t collision_layer() const { return _layer; }
    uint32_t collision_mask() const { return _mask; }
    void set_collision_layer(uint32_t layer);
    void set_collision_mask(uint32_t mask);
    bool collides_with(const CollisionObject& other) const;
    // Off: the object still stops sweeps and rays but pushes no body and is pushed by none
    // (a rider standing in a flying cabin must not shove the cabin along).
    void set_contact_response(bool on);
    bool contact_response() const;

    // Shapes keep their index for the object's life: removing one leaves the others' alone.
    // Returns -1 (with a warning) for an invalid shape.
    int add_shape(const Shape& shape, const Transform& local = Transform());
    void remove_shape(int index);
    void clear_shapes();
    void set_shape_enabled(int index, bool on);
    bool shape_enabled(int index) const;
    void set_shape_transform(int index, const Transform& local);
    Transform shape_transform(int index) const;
    bool has_shape(int index) const;
    const Shape* shape(int index) const;
    int shape_count() const;                 // shapes present (enabled or not)
    std::vector<int> shape_indices() const;  // in order of adding

    // Pairs that never collide (both ways), dropped when either object is freed.
    void add_collision_exception(CollisionObject* other);
    void remove_collision_exception(CollisionObject* other);
    bool has_collision_exception(const CollisionObject* other) const;

    // Surface response (friction 0..1+, bounce 0..1).
    float friction() const { return _friction; }
    void set_friction(float f);
    float bounce() const { return _bounce; }
    void set_bounce(float b);

    PhysicsWorld* world() const { return _world; }
    physics_detail::ObjectData* data() const { return _d.get(); }

protected:
    void _enter_tree() override;
    void _exit_tree() override;
    void _transform_changed() override;
    // The shapes changed: the library object gets its new shape.
    void shapes_changed();
    void rebuild_now();
    void refilter();
    // Pose of the library object (the node's pose, shifted by a centre of mass if any).
    virtual Vec3 com_offset() const { return Vec3(0.0f); }
    // Called after the object joined or left the world.
    virtual void _joined_world() {}
    virtual void _leaving_world() {}

    Kind _kind;
    uint32_t _layer = 1;
    uint32_t _mask = 1;
    PhysicsWorld* _world = nullptr;
    std::unique_ptr<physics_detail::ObjectData> _d;
    float _friction = 0.8f;
    float _bounce = 0.0f;
    bool _syncing = false;  // writing the simulated pose back into the node

    friend class PhysicsWorld;
    friend struct physics_detail::ObjectData;
};

// A body that never moves on its own (ground, buildings, props). Moving its node moves it.
class StaticBody : public CollisionObject {
public:
    explicit StaticBody(std::string name = {}) : CollisionObject(std::move(name), Kind::Static) {}
};

}  // namespace eng
