#pragma once
// Every climbable ladder of the world: boxes taken from buildings' "LADDER_" nodes.
#include <vector>

#include "engine/core/math.h"

namespace game {

struct LadderBox {
    eng::Transform xform;  // in the world, scale removed
    eng::Transform inv;
    eng::Vec3 half{0.0f};
};

class Ladders {
public:
    static inline std::vector<LadderBox> boxes;

    static void add(const eng::Transform& world, const eng::Vec3& size);
    // The first box that holds the point (a little wider all round and below), or null.
    static const LadderBox* at(const eng::Vec3& p);
    static void clear() { boxes.clear(); }
};

}  // namespace game
