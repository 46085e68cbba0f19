#pragma once
// The world's movement owners of each player, kept in rank order (world state: goes with the
// world). An owner that is a node is held by a ref and drops out when the node goes; one that
// is not is owned here.
#include <memory>
#include <vector>

#include "engine/core/node_ref.h"
#include "game/core/movement_owner.h"

namespace game {

class MovementOwners {
public:
    // An owner the registry keeps alive (and drops with the player).
    void add(const eng::Node& player, std::shared_ptr<MovementOwner> owner);
    // A node that is an owner itself: asked while the node lives.
    template <class T>
    void add_node(const eng::Node& player, T& node) {
        add_entry(player, &node, std::shared_ptr<MovementOwner>(std::shared_ptr<void>(), &node));
    }
    void remove(const MovementOwner* owner);
    // The player's live owners in rank order (equal ranks in the order they were added).
    std::vector<std::shared_ptr<MovementOwner>> of(const eng::Node& player);

private:
    struct Entry {
        eng::NodeRef<eng::Node> player;
        eng::NodeRef<eng::Node> node;  // the owner's node, empty for an owner kept here
        bool is_node = false;
        std::shared_ptr<MovementOwner> owner;
    };
    void add_entry(const eng::Node& player, const eng::Node* node, std::shared_ptr<MovementOwner> owner);
    std::vector<Entry> _entries;
};

}  // namespace game
