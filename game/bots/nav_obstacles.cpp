/*
 * Turns the static world's collision shapes into the boxes a path grid is built from. scan walks a
 * node tree, gets each shape's extents from half_of, lets blocks judge its size and height, and
 * returns the rest in world space. around then cuts that list down to one base. Nothing is kept
 * between calls, so a changed world needs a new scan.
 */
#include "game/bots/nav_obstacles.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/collision_object.h"
#include "engine/physics/shape.h"

namespace game {

std::optional<eng::Vec3> NavObstacles::half_of(const eng::Shape& s) {
    switch (s.kind) {
    case eng::Shape::Kind::Box: return eng::Vec3(s.params) * 0.5f;
    case eng::Shape::Kind::Cylinder:
    case eng::Shape::Kind::Capsule: return eng::Vec3(s.params.x, s.params.y * 0.5f, s.params.x);
    default: return std::nullopt;
    }
}

bool NavObstacles::blocks(const eng::Transform& xf, const eng::Vec3& half) {
    const eng::Mat3& b = xf.basis;
    // How far the turned box reaches up and down from its centre.
    float ys = std::abs(b[1].y) * half.y + std::abs(b[0].y) * half.x + std::abs(b[2].y) * half.z;
    float y = xf.origin.y;
    // Touching the band is enough. A slab 0.2 m thick centred at y = 0 tops out at 0.1 and is left
    // out; a crate 1 m high centred at y = 0.5 spans 0 to 1 and counts.
    if (y + ys < BAND_LOW || y - ys > BAND_HIGH) return false;
    return half.x <= MAX_HALF && half.z <= MAX_HALF;
}

std::vector<NavObstacles::Box> NavObstacles::scan(const eng::Node* root) {
    std::vector<Box> out;
    if (!root) return out;
    std::vector<const eng::Node*> stack{root};
    while (!stack.empty()) {
        const eng::Node* n = stack.back();
        stack.pop_back();
        for (const auto& c : n->children()) stack.push_back(c.get());
        const auto* body = dynamic_cast<const eng::StaticBody*>(n);
        if (!body || (body->collision_layer() & 1u) == 0) continue;
        const eng::Transform at = body->global_transform();
        for (int i : body->shape_indices()) {
            const eng::Shape* s = body->shape(i);
            if (!s || !body->shape_enabled(i)) continue;
            std::optional<eng::Vec3> half = half_of(*s);
            if (!half) continue;
            eng::Transform xf = at * body->shape_transform(i);
            if (blocks(xf, *half)) out.push_back(Box{xf, *half});
        }
    }
    return out;
}

std::optional<NavObstacles::Area> NavObstacles::around(const std::vector<Box>& all, const eng::Vec3& base) {
    Area a;
    float x0 = 0, z0 = 0, x1 = 0, z1 = 0;
    for (const Box& b : all) {
        eng::Vec2 d(b.xf.origin.x - base.x, b.xf.origin.z - base.z);
        if (!(glm::length(d) <= REACH)) continue;
        // The half diagonal covers the box however it is turned. With half (2, 1, 2) it is 3, so a
        // lone box at x = 100 spans 97 to 103, and 67 to 133 with MARGIN.
        float e = glm::length(b.half);
        float bx0 = b.xf.origin.x - e, bx1 = b.xf.origin.x + e, bz0 = b.xf.origin.z - e, bz1 = b.xf.origin.z + e;
        // The first box sets the bounds; starting from the zeros would stretch the rectangle to
        // the world's origin.
        if (a.boxes.empty()) {
            x0 = bx0, x1 = bx1, z0 = bz0, z1 = bz1;
        } else {
            x0 = std::min(x0, bx0), x1 = std::max(x1, bx1), z0 = std::min(z0, bz0), z1 = std::max(z1, bz1);
        }
        a.boxes.push_back(b);
    }
    if (a.boxes.empty()) return std::nullopt;
    a.rect = native::NavRect{x0 - MARGIN, z0 - MARGIN, x1 + MARGIN, z1 + MARGIN};
    return a;
}

}  // namespace game
