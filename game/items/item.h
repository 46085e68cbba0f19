#pragma once
// A carryable prop of one kind from data/items.json: a rigid body with the kind's mesh and one
// collision box. Only what the airfields need so far: making one; carrying comes later.
#include <memory>
#include <string>

#include "engine/core/variant.h"
#include "engine/physics/rigid_body.h"

namespace game {

class Item : public eng::RigidBody {
public:
    explicit Item(std::string kind) : eng::RigidBody("Item_" + kind), kind(std::move(kind)) {}

    std::string kind;
    std::string title;
    bool can_carry = false;
    eng::Vec3 size{0.6f, 0.9f, 0.6f};
    eng::Transform box_xform{eng::Vec3(0.0f, 0.45f, 0.0f)};

    // The definitions of data/items.json without "_", read once.
    static const eng::Variant& kinds();
    // A new item, not yet in the world; none (with a warning) for a kind without definition.
    static std::unique_ptr<Item> make(const std::string& kind);
};

}  // namespace game
