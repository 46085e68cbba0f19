#pragma once
// The player and gear in the world: picking up what he looks at (E), dropping an entry (G, the
// inventory screen), dropping everything at respawn, and using an entry from the inventory.
// A child of the player; what is in hand is the hand weapon's.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "game/items/gear_entry.h"

namespace eng {
class Node3D;
}

namespace game {

class Inventory;
class Player;
class WorldGear;

class PlayerGear : public eng::Node {
public:
    static constexpr float PICK_REACH = 3.2f;
    static constexpr float REVIVE_NEAR = 2.8f;

    PlayerGear();

    // Makes the child "GearActions" of the player, his `gear` (and the player's inventory
    // when it has none yet).
    static PlayerGear* attach(Player& p);

    // The world gear the view points at within reach, or none.
    WorldGear* looked_gear() const;
    // A dead team-mate within reach of the feet while a defibrillator is carried, or null.
    eng::Node3D* revive_target() const;
    // Picks up the looked-at gear; false when none is looked at.
    bool gear_action();
    void drop_gear(const GearEntryPtr& e);
    // Every piece of gear to the ground. Virtual as a test seam: a fake sees what went.
    virtual void drop_all();
    void use_gear(const GearEntryPtr& e);
    // Undoes a take the relay refused (someone took the item first): new entries leave the bag,
    // topped-up stacks lose what they got (n > 0), and the player is told.
    void give_up(const std::vector<std::pair<std::weak_ptr<GearEntry>, int>>& gained);

private:
    Player* player() const;
    Inventory* inventory() const;
    void pick_sound(const eng::Vec3& at);
    float rand01();
    uint32_t _rng = 0x6C8E9CF5u;
};

}  // namespace game
