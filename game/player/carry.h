#pragma once
// The local player's handling of carryable items: the item he looks at (also one stowed in a
// vehicle's slot) is picked up, held in front of him, shown as a see-through ghost where it
// would land (white where it fits, red where it does not), and put down on the ground or into
// a free cargo slot of a nearby vehicle, whose free slots are marked meanwhile.
#include <string>
#include <vector>

#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/render/resources.h"

namespace eng {
class Camera;
}

namespace game {

class CargoHold;
class Item;
class Player;

class Carry : public eng::Node3D {
public:
    static constexpr float REACH = 3.0f;
    static constexpr float PLACE_NEAR = 1.0f;
    static constexpr float PLACE_FAR = 1.9f;
    static constexpr float HOLD_NEAR = 3.0f;  // a hold's slots are marked within this of the aim
    static constexpr uint32_t LOOK_MASK = 1 | 4 | 8;
    static const eng::Vec3 HOLD;

    Carry();

    // Makes the child "Carry" of the player, his `carry`.
    static Carry* attach(Player& p);
    // The "carry" test switch: after a tick, an item of that kind in the player's hands.
    static void scene(Player& p, const std::string& kind);

    eng::NodeRef<Player> player;
    eng::NodeRef<Item> held;

    std::string hint() const;
    // Puts the held item down, or picks the looked-at one up.
    void toggle();
    // Puts an item in the hands: frozen, without collisions, with its ghost.
    void hold(Item* item);
    // Lets go at once, where the item is (death, taking a seat).
    void release();
    // Per frame: the held item, the target, the ghost's colour, the slot marks.
    void update();

    struct Look {
        Item* item = nullptr;
        CargoHold* hold = nullptr;
        int slot = -1;
    };
    Look look_item() const;
    void find_target();

    eng::Transform _target;
    bool target_ok = false;
    CargoHold* target_hold = nullptr;
    int target_slot = -1;
    eng::NodeRef<eng::Node3D> ghost;
    std::vector<eng::NodeRef<eng::Node3D>> slot_marks;
    eng::MaterialPtr ok_mat, bad_mat, mark_mat;

protected:
    void _process(double delta) override;

private:
    CargoHold* _hold_near(const eng::Vec3& p) const;
    void _show_marks(CargoHold* hold);
    void _clear_marks();
    void _set_ghost_material(const eng::MaterialPtr& m);
    void _put_down();
    // The item back on the physics layers, at rest; then the hand and the ghost emptied.
    void _loose(Item* item);
    void _let_go(Item* item);
    eng::Camera* camera() const;
};

}  // namespace game
