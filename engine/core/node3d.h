#pragma once
// A node with a transform relative to its nearest parent Node3D (or the world if none).
#include "engine/core/math.h"
#include "engine/core/node.h"

namespace eng {

class Node3D : public Node {
public:
    explicit Node3D(std::string name = {}) : Node(std::move(name)) {}

    const Transform& transform() const { return _local; }
    void set_transform(const Transform& t);
    Vec3 position() const { return _local.origin; }
    void set_position(const Vec3& p);
    // Euler angles in radians, applied Y then X then Z (yaw, pitch, roll).
    Vec3 rotation() const;
    void set_rotation(const Vec3& euler);
    Vec3 scale() const { return _local.scale(); }
    void set_scale(const Vec3& s);

    const Transform& global_transform() const;
    void set_global_transform(const Transform& t);
    Vec3 global_position() const { return global_transform().origin; }
    void set_global_position(const Vec3& p);
    void look_at(const Vec3& target, const Vec3& up = Vec3(0, 1, 0));

    Node3D* parent_3d() const { return _parent3d; }
    // Visibility of this node; drawn only if every Node3D ancestor is visible too.
    bool visible() const { return _visible; }
    void set_visible(bool v);
    bool is_visible_in_tree() const;
    void show() { set_visible(true); }
    void hide() { set_visible(false); }
    // Bumped whenever the global transform may have changed (renderers and bodies sync on it).
    uint64_t transform_version() const { return _version; }

    static Mat3 basis_from_euler(const Vec3& euler);
    static Vec3 euler_from_basis(const Mat3& basis);

protected:
    void _parent_changed() override;
    // After the global transform changed (own or an ancestor's).
    virtual void _transform_changed() {}
    virtual void _visibility_changed() {}

private:
    void invalidate();

    Transform _local;
    mutable Transform _global;
    mutable bool _dirty = true;
    Node3D* _parent3d = nullptr;
    bool _visible = true;
    uint64_t _version = 1;
};

}  // namespace eng
