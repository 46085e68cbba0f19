#pragma once
// One stack of gear: the same record travels between the inventory, the world and the gear
// events of the network. Held by reference: two entries with equal fields are two entries.
#include <memory>
#include <optional>
#include <string>

namespace game {

struct GearEntry {
    std::string id;
    // Magazine weapons: cartridges in the magazine; ammunition and stacking gear: the count; else 1.
    int n = 1;
    // The bag cell of the top-left corner; meaningful only in the bag.
    int x = 0, y = 0;
    // Lies turned: rows by columns.
    bool r = false;
    // A vest's armour points left; none means full.
    std::optional<float> armor;
};

using GearEntryPtr = std::shared_ptr<GearEntry>;

}  // namespace game
