#pragma once
// The registry of destructible buildings, in registration order: a building's index in `list`
// is its identity on the network, so every peer registers the same buildings in the same order.
// One per world (kept in the world context), so a rebuilt world numbers them afresh. For now it
// only keeps the records; damage and collapse build on them.
#include <vector>

#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/physics/collision_object.h"

namespace game {

class Structures {
public:
    struct Record {
        eng::NodeRef<eng::Node3D> model;
        std::vector<int> shapes;  // box shape indices on `statics`
        eng::NodeRef<eng::StaticBody> statics;
        eng::Vec3 lo{0.0f}, hi{0.0f};  // world box round all boxes at registration
    };
    std::vector<Record> list;

    void add(eng::Node3D* model, std::vector<int> shapes, eng::StaticBody* statics);
    // The registry of the world a node is in; null outside a world.
    static Structures* of(const eng::Node* node);
};

}  // namespace game
