#pragma once
// Every climbable ladder of the world: boxes taken from buildings' "LADDER_" nodes. One per
// world, kept in the world context.
#include <vector>

#include "engine/core/math.h"

namespace eng {
class Node;
}

namespace game {

struct LadderBox {
    eng::Transform xform;  // in the world, scale removed
    eng::Transform inv;
    eng::Vec3 half{0.0f};
};

class Ladders {
public:
    std::vector<LadderBox> boxes;

    void add(const eng::Transform& world, const eng::Vec3& size);
    // The first box that holds the point (a little wider all round and below), or null.
    const LadderBox* at(const eng::Vec3& p) const;
    // The ladders of the world a node is in; null outside a world.
    static Ladders* of(const eng::Node* node);
};

}  // namespace game
