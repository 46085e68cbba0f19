#pragma once
// The inventory screen: the seven equipment slots beside the doll area, the bag grid with the
// gear icons, a description of the entry under the pointer, and the hand. Entries are taken
// with a press and put down with the next (a slot, a bag cell, or outside the panel: thrown
// into the world), turned with the right button and used with two quick presses. The
// inventory is changed only through its own operations and the player's gear actions.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/node_ref.h"
#include "engine/input/input_map.h"
#include "game/items/gear.h"
#include "game/items/gear_entry.h"
#include "game/items/inventory.h"

struct ImDrawList;

namespace eng {
struct InputEvent;
class Viewport;
}

namespace game {

class GearIcons;
class Player;
class World;

class InventoryScreen : public eng::Node {
public:
    static constexpr int LAYER = 52;
    static constexpr float CELL0 = 52.0f;
    static constexpr int64_t USE_MS = 350;
    // The footprint of each slot in cells, in the order of Inventory::SLOTS.
    static constexpr std::array<Cells, 7> SLOT_SIZE{Cells(5, 2), Cells(5, 2), Cells(2, 2), Cells(2, 1),
                                                    Cells(1, 1), Cells(2, 1), Cells(3, 3)};

    struct Rect {
        eng::Vec2 min{0.0f}, max{0.0f};
        bool contains(eng::Vec2 p) const { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }
        eng::Vec2 size() const { return max - min; }
    };
    // Where everything stands on a screen of this size, for a bag of cols by rows.
    struct Layout {
        int cell = 0;  // whole pixels; below 1 nothing is drawn or taken
        float k = 0.0f;
        Rect panel, doll;
        std::array<Rect, 7> slots;
        eng::Vec2 grid{0.0f};
        int cols = 0, rows = 0;
        bool valid() const { return cell >= 1; }
        // The bag cell under a point, none outside the grid.
        std::optional<Cells> cell_at(eng::Vec2 p) const;
        // The slot under a point, -1 for none.
        int slot_at(eng::Vec2 p) const;
        Rect cell_rect(Cells c, Cells footprint) const;
    };
    static Layout layout(eng::Vec2 screen, int cols, int rows);

    // What the screen asks of the player; setup binds them to the player's gear actions. Test
    // seam: tests bind their own to see what the screen asked.
    struct Hooks {
        std::function<void(const GearEntryPtr&)> use_gear;
        std::function<void(const GearEntryPtr&)> drop_gear;
    };

    InventoryScreen();
    ~InventoryScreen() override;

    // Binds the screen to the player and its inventory; makes the icon renderer when none lives.
    void setup(Player* player);
    // For tests: an inventory without a player.
    void setup(std::shared_ptr<Inventory> inv, Hooks hooks);
    // The world-build stage: the screen for the world's player, and the switch "gear_inv".
    static void build(World& world);

    void toggle();
    void open();
    void close();
    bool is_open() const { return _open; }

    Hooks hooks;
    // The screen size the pointer rules lay out in (the window's; tests set their own).
    eng::Vec2 screen{1280.0f, 720.0f};

    // The pointer rules, at a time in milliseconds.
    void left_press(eng::Vec2 p, int64_t ms);
    void right_press();
    void move(eng::Vec2 p);
    const GearEntryPtr& hand() const { return _hand; }
    bool hand_turned() const { return _hand_r; }
    const GearEntryPtr& hover() const { return _hover; }
    // Where the held entry would go for a cell under the pointer: the cell less half its
    // footprint, clamped into the grid (the drop and its preview share it).
    Cells target(Cells cell, Cells footprint) const;
    // The held entry's footprint as it is turned now.
    Cells held_footprint() const;

    // The description of an entry (its title, then a line by kind).
    static std::string describe(const GearEntry& e);
    // The count shown in an entry's corner, empty for none.
    static std::string count_text(const GearEntry& e);

    // The player list above the panel, online: one line per room member.
    struct ListLine {
        std::string nick, side, rtt;
        bool me = false;
    };
    std::vector<ListLine> player_list() const;
    Rect player_list_rect(const Layout& l) const;

    Inventory* inventory() const { return _inv.get(); }
    GearIcons* icons() const;
    // The soldier's picture beside the slots (null headless or before setup).
    eng::Viewport* doll() const;
    bool on_input(const eng::InputEvent& e);

protected:
    void _enter_tree() override;
    void _exit_tree() override;

private:
    void draw();
    void draw_entry(ImDrawList* dl, const GearEntry& e, const Rect& r, bool turned, float k, float alpha);
    GearEntryPtr entry_at(eng::Vec2 p) const;
    // The held entry's own place holds the point: its slot or one of its cells.
    bool on_own_place(eng::Vec2 p) const;
    Layout current() const;
    void make_doll();

    std::shared_ptr<Inventory> _inv;
    eng::NodeRef<Player> _player;
    eng::NodeRef<GearIcons> _icons;
    eng::NodeRef<eng::Viewport> _doll;
    bool _open = false;
    GearEntryPtr _hand;
    bool _hand_r = false;
    int64_t _click_ms = -1;
    GearEntryPtr _click;
    GearEntryPtr _hover;
    eng::Vec2 _pointer{0.0f};
    eng::InputMap::MouseMode _pointer_mode = eng::InputMap::MouseMode::Captured;
    int _layer = 0;
    int _handler = 0;
};

}  // namespace game
