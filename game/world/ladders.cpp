#include "game/world/ladders.h"

#include <cmath>

#include "game/core/world.h"

namespace game {

Ladders* Ladders::of(const eng::Node* node) {
    World* w = World::of(node);
    return w ? &w->get<Ladders>() : nullptr;
}

void Ladders::add(const eng::Transform& world, const eng::Vec3& size) {
    LadderBox b;
    b.xform = world.orthonormalized();
    b.inv = b.xform.inverse();
    b.half = 0.5f * glm::abs(size);
    boxes.push_back(b);
}

const LadderBox* Ladders::at(const eng::Vec3& p) const {
    for (const LadderBox& b : boxes) {
        eng::Vec3 l = b.inv.xform(p);
        // Grab a rung from just beside the ladder, and step on from a little below its foot.
        if (std::fabs(l.x) <= b.half.x + 0.15f && std::fabs(l.z) <= b.half.z + 0.15f && l.y >= -b.half.y - 0.2f &&
            l.y <= b.half.y)
            return &b;
    }
    return nullptr;
}

}  // namespace game
