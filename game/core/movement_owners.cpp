/*
 * Keeps one list of owners for all players, sorted by rank at insertion, so that `of` only filters
 * it and its result is already in asking order.
 */
#include "game/core/movement_owners.h"

#include <algorithm>

namespace game {

void MovementOwners::add(const eng::Node& player, std::shared_ptr<MovementOwner> owner) {
    add_entry(player, nullptr, std::move(owner));
}

void MovementOwners::add_entry(const eng::Node& player, const eng::Node* node, std::shared_ptr<MovementOwner> owner) {
    if (!owner) return;
    Entry e;
    e.player = const_cast<eng::Node*>(&player);
    // Remembered apart from the ref, because a ref that has gone invalid could not be told from an
    // owner that never had a node.
    e.is_node = node != nullptr;
    if (node) e.node = const_cast<eng::Node*>(node);
    e.owner = std::move(owner);
    // Kept sorted by rank; a later owner of the same rank goes after the earlier ones.
    auto at = std::upper_bound(_entries.begin(), _entries.end(), e.owner->movement_rank(),
                               [](MovementOwner::Rank r, const Entry& x) { return r < x.owner->movement_rank(); });
    _entries.insert(at, std::move(e));
}

// Matches by address and drops the owner for every player it was added to.
void MovementOwners::remove(const MovementOwner* owner) {
    std::erase_if(_entries, [owner](const Entry& e) { return e.owner.get() == owner; });
}

std::vector<std::shared_ptr<MovementOwner>> MovementOwners::of(const eng::Node& player) {
    // Must come before the copying: a node owner's pointer does not keep the node alive.
    std::erase_if(_entries, [](const Entry& e) { return !e.player.valid() || (e.is_node && !e.node.valid()); });
    std::vector<std::shared_ptr<MovementOwner>> out;
    for (const Entry& e : _entries)
        if (e.player.get() == &player) out.push_back(e.owner);
    return out;
}

}  // namespace game
