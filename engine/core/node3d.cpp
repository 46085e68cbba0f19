/*
 * Pairs a local transform with a cached global one. Setters write the local transform and call
 * invalidate(), which marks the cache dirty, raises the version and carries the change down to
 * descendants; global_transform() recomputes only when asked. Global setters convert back to
 * local, so the local transform remains the stored truth.
 */
#include "engine/core/node3d.h"

#include <cmath>

namespace eng {

void Node3D::set_transform(const Transform& t) {
    _local = t;
    invalidate();
}

void Node3D::set_position(const Vec3& p) {
    _local.origin = p;
    invalidate();
}

Vec3 Node3D::rotation() const { return euler_from_basis(_local.orthonormalized().basis); }

void Node3D::set_rotation(const Vec3& euler) {
    // Scale lives in the column lengths, so it must be read before the new basis replaces them.
    Vec3 s = _local.scale();
    Mat3 b = basis_from_euler(euler);
    b[0] *= s.x;
    b[1] *= s.y;
    b[2] *= s.z;
    _local.basis = b;
    invalidate();
}

void Node3D::set_scale(const Vec3& s) {
    // Orthonormalizing strips the old scale, so setting 2 twice gives 2, not 4.
    Mat3 b = _local.orthonormalized().basis;
    b[0] *= s.x;
    b[1] *= s.y;
    b[2] *= s.z;
    _local.basis = b;
    invalidate();
}

const Transform& Node3D::global_transform() const {
    if (_dirty) {
        // The recursion refreshes dirty ancestors first, so reading one node also cleans the chain
        // above it.
        _global = _parent3d ? _parent3d->global_transform() * _local : _local;
        _dirty = false;
    }
    return _global;
}

void Node3D::set_global_transform(const Transform& t) {
    // Solves parent * local = t for local, which needs an invertible parent basis, so no axis of
    // it may have zero scale.
    _local = _parent3d ? _parent3d->global_transform().inverse() * t : t;
    invalidate();
}

void Node3D::set_global_position(const Vec3& p) {
    Transform g = global_transform();
    g.origin = p;
    set_global_transform(g);
}

void Node3D::look_at(const Vec3& target, const Vec3& up) {
    Transform g = global_transform();
    Vec3 s = g.scale();
    Transform l = g.looking_at(target, up);
    l.basis[0] *= s.x;
    l.basis[1] *= s.y;
    l.basis[2] *= s.z;
    set_global_transform(l);
}

void Node3D::set_visible(bool v) {
    if (_visible == v) return;
    _visible = v;
    _visibility_changed();
}

bool Node3D::is_visible_in_tree() const {
    for (const Node3D* n = this; n; n = n->_parent3d)
        if (!n->_visible) return false;
    return true;
}

void Node3D::_parent_changed() {
    _parent3d = nullptr;
    for (Node* p = parent(); p; p = p->parent())
        if (auto* n = dynamic_cast<Node3D*>(p)) {
            _parent3d = n;
            break;
        }
    invalidate();
}

void Node3D::invalidate() {
    _dirty = true;
    ++_version;
    _transform_changed();
    // Descendants hang off their nearest Node3D ancestor, which may sit below plain nodes.
    struct Walk {
        static void down(Node* n) {
            for (auto& c : n->children()) {
                if (auto* c3 = dynamic_cast<Node3D*>(c.get())) {
                    if (!c3->_dirty) c3->invalidate();
                    else {
                        // A node that is still dirty gets a new version but no hook call; the walk
                        // continues so that versions below it rise too.
                        ++c3->_version;
                        down(c3);
                    }
                } else down(c.get());
            }
        }
    };
    Walk::down(this);
}

Mat3 Node3D::basis_from_euler(const Vec3& e) {
    Mat3 ry = glm::mat3_cast(glm::angleAxis(e.y, Vec3(0, 1, 0)));
    Mat3 rx = glm::mat3_cast(glm::angleAxis(e.x, Vec3(1, 0, 0)));
    Mat3 rz = glm::mat3_cast(glm::angleAxis(e.z, Vec3(0, 0, 1)));
    return ry * rx * rz;
}

Vec3 Node3D::euler_from_basis(const Mat3& m) {
    // m = Ry * Rx * Rz; element m[c][r] is column c, row r.
    float m12 = m[2][1];  // row 1, column 2
    float x = std::asin(clampf(-m12, -1.0f, 1.0f));
    float y, z;
    if (std::fabs(m12) < 0.9999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // With pitch near 90 degrees either way, yaw and roll turn about the same axis. Roll is
        // fixed at 0 and yaw takes both: pitch +PI/2, yaw 0.5 and roll 0.2 come back as yaw 0.3.
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0.0f;
    }
    return {x, y, z};
}

}  // namespace eng
