#pragma once
// A carryable prop of one kind from data/items.json: a rigid body with the kind's mesh and one
// collision box. The player carries it, puts it down and stows it in cargo holds.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/node_ref.h"
#include "engine/core/variant.h"
#include "engine/render/resources.h"
#include "engine/physics/rigid_body.h"
#include "game/items/item_kind.h"

namespace game {

class Item : public eng::RigidBody {
public:
    static constexpr uint32_t LAYER = 8;
    static constexpr uint32_t MASK = 1 | 4 | 8;

    explicit Item(std::string kind) : eng::RigidBody("Item_" + kind), kind(std::move(kind)) {}

    std::string kind;
    std::string title;
    bool can_carry = false;
    eng::Vec3 size{0.6f, 0.9f, 0.6f};
    eng::Transform box_xform{eng::Vec3(0.0f, 0.45f, 0.0f)};
    // The child "Visual" with the kind's meshes (on the vehicle's body while stowed).
    eng::NodeRef<eng::Node3D> visual;

    // A see-through copy of the visual drawn with one material and casting no shadow; the
    // caller adds it to the world.
    std::unique_ptr<eng::Node3D> ghost(const eng::MaterialPtr& material) const;

    // The kinds of data/items.json (without "_") in file order, read once.
    static const std::vector<ItemKind>& kinds();
    // The kind of that id, or null.
    static const ItemKind* kind_of(const std::string& kind);
    // A new item, not yet in the world; none (with a warning) for a kind without definition.
    static std::unique_ptr<Item> make(const std::string& kind);
};

}  // namespace game
