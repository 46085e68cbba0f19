#pragma once
// What a worn vest talks to: the player's vitals, which keep the armour left and the vest's
// full armour (0 without a vest).
namespace game {

class ArmorHolder {
public:
    virtual ~ArmorHolder() = default;
    virtual float armor() const = 0;
    virtual void set_armor(float armor, float armor_max) = 0;
};

}  // namespace game
