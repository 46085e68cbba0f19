#pragma once
// One collision or ladder box taken out of a model.
#include <string>

#include "engine/core/math.h"

namespace game {

struct BoxRecord {
    std::string name;        // the box node's name
    eng::Transform xform;    // relative to the searched root, scale taken out of the basis
    eng::Vec3 size{0.0f};    // full edge lengths in the root's frame
    std::string parent;      // nearest enclosing part node, "" for the body as a whole
};

}  // namespace game
