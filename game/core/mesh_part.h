#pragma once
// One mesh copied out of a model for instanced drawing.
#include <string>

#include "engine/core/math.h"
#include "engine/render/resources.h"

namespace game {

struct MeshPart {
    eng::MeshPtr mesh;       // a private copy, the node's materials baked into its surfaces
    eng::Transform xform;    // relative to the node asked for; identity for that node
    std::string name;        // the mesh node's name; empty on the entry for the node asked for
};

}  // namespace game
