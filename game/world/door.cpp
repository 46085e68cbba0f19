/*
 * Builds a door around a building's leaf node and moves it between closed and open. from_node
 * records the rest pose, the width and the leaf's direction; toggle only picks a target, and the
 * physics tick steps the position toward it and places the body afresh from the rest pose.
 * Position and target are metres for a sliding leaf and radians for a hinged one, both 0 when
 * closed.
 */
#include "game/world/door.h"

#include <algorithm>

#include <cmath>

#include "game/core/model_kit.h"

namespace game {

namespace {
bool begins(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }
}  // namespace

std::unique_ptr<Door> Door::from_node(eng::Node3D* node, const std::vector<BoxRecord>& boxes, eng::Node3D* model) {
    if (!node || !model) return nullptr;
    auto door = std::make_unique<Door>(node->name());
    door->sliding = begins(node->name(), "Slide_");
    door->_rest = ModelKit::rel(model, node);
    door->set_transform(door->_rest);
    // Box records are in the building's frame, while shapes must be in the door's own.
    const eng::Transform inv = door->_rest.inverse();
    bool first = true;
    for (const BoxRecord& b : boxes) {
        if (b.parent != node->name()) continue;
        door->add_shape(eng::Shape::box(b.size), inv * b.xform);
        // Each matching box becomes a shape, but only the first one sets the width and direction.
        if (!first) continue;
        first = false;
        // The leaf's long horizontal axis, in the building's frame.
        eng::Vec3 along = b.size.z > b.size.x ? b.xform.basis[2] : b.xform.basis[0];
        along.y = 0.0f;
        float len = glm::length(along);
        along = len > 1e-6f ? along / len : eng::Vec3(1, 0, 0);
        door->width = std::max(b.size.x, b.size.z);
        if (door->sliding) {
            door->leaf_dir = along;
        } else {
            // The box axis may point either way; flip it to run from the hinge to the leaf's
            // middle, as handle_point and toggle's choice of side rely on that.
            eng::Vec3 to_mid = b.xform.origin - door->_rest.origin;
            to_mid.y = 0.0f;
            door->leaf_dir = glm::dot(to_mid, along) < 0.0f ? -along : along;
        }
    }
    if (eng::Node* parent = node->parent()) {
        auto owned = parent->remove_child(node);
        // The door now carries the rest pose, so keeping it on the leaf too would apply it twice.
        node->set_transform(eng::Transform());
        door->add_child(std::move(owned));
    }
    door->set_collision_layer(1);
    door->set_collision_mask(1);
    door->add_to_group("doors");
    door->set_physics_process(true);
    return door;
}

void Door::toggle(const eng::Vec3& from) {
    open = !open;
    if (!open) {
        _target = 0.0f;
    } else if (sliding) {
        _target = 0.95f * width;
    } else {
        // A positive turn carries the leaf toward up x leaf_dir: swing it toward the operator.
        eng::Vec3 local = from;
        if (auto* p = parent_3d()) local = p->global_transform().inverse().xform(from);
        eng::Vec3 normal = glm::cross(eng::Vec3(0, 1, 0), leaf_dir);
        eng::Vec3 off = local - _rest.origin;
        // With leaf_dir (1, 0, 0) the normal is (0, 0, -1): an operator at z = -2 from the hinge
        // gives a dot product of 2, hence +SWING.
        _target = glm::dot(off, normal) > 0.0f ? SWING : -SWING;
    }
}

eng::Vec3 Door::handle_point() const {
    // A hinged leaf starts at its hinge; a sliding leaf is centred on its origin.
    eng::Vec3 p = _rest.origin + (sliding ? eng::Vec3(0.0f) : leaf_dir * (width * 0.5f)) + eng::Vec3(0, 1, 0);
    if (auto* parent = parent_3d()) return parent->global_transform().xform(p);
    return p;
}

eng::Vec3 Door::reach_point(const eng::Vec3& from) const {
    // Anywhere along the closed leaf: a 12 m hangar leaf is opened from where one stands.
    eng::Vec3 mid = handle_point();
    eng::Vec3 along = leaf_dir;
    if (auto* parent = parent_3d()) along = parent->global_transform().orthonormalized().basis * leaf_dir;
    float t = std::clamp(glm::dot(from - mid, along), -width * 0.5f, width * 0.5f);
    return mid + along * t;
}

void Door::advance(float dt) {
    // Exact comparison works because the min and max below land on the target itself.
    if (_pos == _target) return;
    float step = dt / TIME * speed();
    if (_pos < _target)
        _pos = std::min(_target, _pos + step);
    else
        _pos = std::max(_target, _pos - step);
    place();
}

void Door::place() {
    eng::Transform t = _rest;
    if (sliding)
        t.origin = _rest.origin + leaf_dir * _pos;
    else
        t.basis = eng::Transform::from_yaw(_pos).basis * _rest.basis;
    set_transform(t);
}

void Door::_physics_process(double delta) { advance(float(delta)); }

}  // namespace game
