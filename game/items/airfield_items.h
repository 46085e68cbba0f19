#pragma once
// The carryable items an airfield's layout names, placed asleep under the airfield after its
// build (the fleet then finds them among its children as "Item_*").
namespace game {

class Airfield;

class AirfieldItems {
public:
    // Nothing when the airfield wants no items (its no_items, or the switch "noitems").
    static void place(Airfield& a);
};

}  // namespace game
