#pragma once
// The parachute canopy every falling thing shows (soldiers and dropped vehicles alike): one
// mesh and material per world.
#include "engine/render/resources.h"

namespace eng {
class Node;
}

namespace game {

class Canopy {
public:
    // The canopy's triangles in the canopy node's frame.
    static eng::MeshArrays arrays();
    // Built once per world (any node names it); a private copy outside any world.
    static eng::MeshPtr mesh(const eng::Node* any = nullptr);
    static eng::MaterialPtr material(const eng::Node* any = nullptr);
};

}  // namespace game
