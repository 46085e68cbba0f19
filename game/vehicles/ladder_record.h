#pragma once
// One fold-out boarding ladder of an aircraft, kept by the vehicle that made it.
#include <string>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/physics/collision_object.h"

namespace game {

struct LadderRecord {
    eng::NodeRef<eng::CollisionObject> body;  // the vehicle body that carries it
    eng::NodeRef<eng::Node3D> root;  // "Ladder_L" or "Ladder_R", a child of the body
    int shape = -1;                  // its collision box among the body's shapes
    eng::Vec3 mid{0.0f};             // the sill, in body coordinates
    int side = 1;                    // +1 on the left (+X), -1 on the right
    float length = 0.0f;
    float t = 0.0f;                  // 0 stowed .. 1 out
    std::string door;                // the door it serves ("" for a cockpit ladder)

    bool valid() const { return root.valid(); }  // made on a body
};

}  // namespace game
