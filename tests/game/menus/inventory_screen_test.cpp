// The inventory screen's layout and its pointer rules (take, place, swap, refuse, turn, use,
// throw away), the icon queue and the descriptions, headless over a small catalogue.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/ui/ui.h"
#include "game/core/input_actions.h"
#include "game/items/gear.h"
#include "game/items/inventory.h"
#include "game/ui/gear_icons.h"
#include "game/ui/inventory_screen.h"

using game::Cells;
using game::Gear;
using game::GearEntryPtr;
using game::Inventory;
using game::InventoryScreen;

namespace {

// The sizes decide the pointer cases: a rifle covers 5 by 2 cells, and the 2 by 2 block tiles the
// 8 by 6 bag exactly, twelve to a full bag. Only "rifle" names its ammunition, so "rifle2" covers
// the empty field in the description. The backpack entry matches the 8 and 6 the fixture passes by
// hand.
const char* CATALOGUE = R"({
  "items": {
    "rifle": {"kind": "rifle", "slot": "primary", "size": [5, 2], "mag": 30, "ammo": "ammo", "dmg": 30, "rate": 10, "zoom": 1.5},
    "rifle2": {"kind": "rifle", "slot": "primary", "size": [5, 2], "mag": 20, "dmg": 40, "rate": 5, "zoom": 1.0},
    "ammo": {"kind": "ammo", "size": [1, 1], "stack": 90, "count": 30},
    "block": {"size": [2, 2]},
    "med": {"kind": "med", "heal": 40},
    "bino": {"kind": "binoculars", "slot": "binoculars", "size": [2, 1], "zoom": 8}
  },
  "backpack": [8, 6],
  "caches": {}
})";

// Presses go straight to the screen as a position and a time, with no input events. The helpers
// below compute those positions from the same layout function that the layout test checks, so the
// pointer cases hold no pixel positions of their own for cells and slots.
struct InvScreen : ::testing::Test {
    eng::SceneTree tree;
    game::InputActions* actions = nullptr;
    std::shared_ptr<Inventory> inv;
    InventoryScreen* screen = nullptr;
    std::vector<std::string> used, dropped;

    // The gear catalogue is shared static state, so it is reset and loaded before any entry is
    // made by id, and reset again in TearDown so that no later test sees these items.
    void SetUp() override {
        eng::Log::set_console(false);
        Gear::reset();
        Gear::set_library(nullptr, eng::Variant::dict());
        ASSERT_TRUE(Gear::load_text(CATALOGUE));
        eng::InputMap::install(tree);
        eng::Ui::install(tree, {});
        actions = game::InputActions::install(tree);
        inv = std::make_shared<Inventory>(8, 6);
        screen = tree.root()->add<InventoryScreen>();
        InventoryScreen::Hooks h;
        h.use_gear = [this](const GearEntryPtr& e) { used.push_back(e->id); };
        // The hook takes the entry out of the inventory itself, so after a throw the entry is gone
        // from the bag as well as noted in the list.
        h.drop_gear = [this](const GearEntryPtr& e) {
            dropped.push_back(e->id);
            inv->remove(e);
        };
        screen->setup(inv, h);
        // The window size is set by hand, and layout() reads this same field, so changing it moves
        // the computed press positions along with the screen.
        screen->screen = eng::Vec2(1280, 720);
    }
    void TearDown() override {
        eng::Log::set_console(true);
        Gear::reset();
    }
    InventoryScreen::Layout layout() const { return InventoryScreen::layout(screen->screen, 8, 6); }
    // Aims at the middle of a cell, 25 pixels from each edge when cells are 50 wide, so rounding
    // cannot tip a press into a neighbour.
    eng::Vec2 cell(int x, int y) const {
        auto r = layout().cell_rect(Cells(x, y), Cells(1, 1));
        return (r.min + r.max) * 0.5f;
    }
    // The layout's slot rectangles are indexed by Inventory::slot_index, so both must keep the
    // same slot order.
    eng::Vec2 slot(const std::string& name) const {
        auto r = layout().slots[size_t(Inventory::slot_index(name))];
        return (r.min + r.max) * 0.5f;
    }
    // Adds an item and then moves it to a chosen bag cell, since add picks the place itself: a
    // rifle goes to a free primary slot first. The stored entry is found by comparing the
    // inventory before and after, slots included. An item that only topped up an existing stack
    // would bring no new entry, and the helper would fail and return null.
    GearEntryPtr put(const std::string& id, int x, int y, bool r = false) {
        auto all = [this] {
            std::vector<GearEntryPtr> v(inv->bag().begin(), inv->bag().end());
            for (const auto& s : inv->slots())
                if (s) v.push_back(s);
            return v;
        };
        std::vector<GearEntryPtr> before = all();
        EXPECT_TRUE(inv->add(Inventory::entry(id)).all());
        GearEntryPtr stored;
        for (const auto& e : all())
            if (std::find(before.begin(), before.end(), e) == before.end()) stored = e;
        EXPECT_TRUE(stored) << id;
        if (!stored) return nullptr;
        EXPECT_TRUE(inv->move_to_bag(stored, Cells(x, y), r)) << id;
        return stored;
    }
};

}  // namespace

TEST_F(InvScreen, LayoutAtTheReferenceWindow) {
    auto l = layout();
    ASSERT_TRUE(l.valid());
    EXPECT_EQ(l.cell, 50);
    // Gaps and margins are given for a 52-pixel cell and shrink with the real one, so a gap of 30
    // becomes about 28.8 here.
    const float k = 50.0f / 52.0f;
    // The panel is centred and its corner falls on a whole pixel: it is about 1155.8 wide, leaving
    // (1280 - 1155.8) / 2 = 62.1, and about 415.4 high, leaving 152.3 above.
    EXPECT_FLOAT_EQ(l.panel.min.x, 62.0f);
    EXPECT_FLOAT_EQ(l.panel.min.y, 152.0f);
    // The 800 is 16 cells of 50: five for the left slots, three for the right ones and eight for
    // the grid. The 370 sums the scaled parts, 30 + 20 + 230 + 20 + 40 + 30.
    EXPECT_NEAR(l.panel.size().x, 800.0f + 370.0f * k, 1e-3);
    EXPECT_NEAR(l.panel.size().y, 300.0f + 120.0f * k, 1e-3);
    float top = 152.0f + 50.0f * k, left = 62.0f + 30.0f * k;
    EXPECT_NEAR(l.slots[0].min.x, left, 1e-3);
    EXPECT_NEAR(l.slots[0].min.y, top, 1e-3);
    EXPECT_NEAR(l.slots[0].size().x, 250.0f, 1e-3);
    float right = left + 250.0f + 20.0f * k + 230.0f * k + 20.0f * k;
    EXPECT_NEAR(l.slots[size_t(Inventory::slot_index("vest"))].min.x, right, 1e-3);
    EXPECT_NEAR(l.slots[size_t(Inventory::slot_index("grenade"))].min.x, right + 100.0f + 14.0f * k, 1e-3);
    EXPECT_NEAR(l.grid.x, right + 150.0f + 40.0f * k, 1e-3);
    EXPECT_NEAR(l.grid.x + 8 * 50.0f, l.panel.max.x - 30.0f * k, 1e-3) << "the grid ends 30k inside the panel";
    // One pixel up and left of the grid's corner must give no cell, not a cell rounded to 0, 0.
    EXPECT_FALSE(l.cell_at(l.grid - eng::Vec2(1.0f)).has_value());
    EXPECT_EQ(*l.cell_at(cell(7, 5)), Cells(7, 5));
    // A window too small for a cell: nothing is laid out, and presses take nothing.
    EXPECT_FALSE(InventoryScreen::layout(eng::Vec2(20, 10), 8, 6).valid());
    // Something lies in the bag, so the empty hand below comes from the missing layout and not
    // from an empty bag.
    put("block", 0, 0);
    screen->screen = eng::Vec2(20, 10);
    screen->left_press(eng::Vec2(1, 1), 0);
    EXPECT_FALSE(screen->hand());
}

TEST_F(InvScreen, PressRules) {
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<void()> check;
    };
    // Declared outside the table and captured by reference, so that act can hand its entries on to
    // check.
    GearEntryPtr rifle, other;
    std::vector<Case> cases = {
        {"two quick presses use the entry",
         [&] {
             // The presses hit different cells of the same rifle 200 apart. What counts is the
             // entry under the pointer, not the cell; the first press takes it and the second must
             // empty the hand again.
             rifle = put("rifle", 0, 0);
             screen->left_press(cell(1, 1), 1000);
             screen->left_press(cell(3, 0), 1200);
         },
         [&] {
             EXPECT_EQ(used, std::vector<std::string>{"rifle"});
             EXPECT_FALSE(screen->hand());
         }},
        {"slow presses take, then put it down centred on the pressed cell",
         [&] {
             // Presses 400 apart no longer count as a pair, so the limit lies between 200 and 400.
             // The drop subtracts half the footprint in whole cells: 4 - 5/2 = 2 and 3 - 2/2 = 2.
             rifle = put("rifle", 0, 0);
             screen->left_press(cell(1, 1), 1000);
             EXPECT_EQ(screen->hand(), rifle);
             screen->left_press(cell(4, 3), 1400);
         },
         [&] {
             EXPECT_TRUE(used.empty());
             EXPECT_FALSE(screen->hand());
             EXPECT_EQ(Cells(rifle->x, rifle->y), Cells(2, 2));
         }},
        {"a rifle pressed on the grenade slot stays in the hand",
         [&] {
             // A refused drop changes nothing: a held entry keeps its place in the bag until it is
             // put down, so it is in the hand and in the bag at once.
             rifle = put("rifle", 0, 0);
             screen->left_press(cell(0, 0), 0);
             screen->left_press(slot("grenade"), 1000);
         },
         [&] {
             EXPECT_EQ(screen->hand(), rifle);
             EXPECT_TRUE(inv->in_bag(rifle));
         }},
        {"a rifle on a filled primary slot swaps, its own cells counting free",
         [&] {
             other = Inventory::entry("rifle2");
             ASSERT_TRUE(inv->add(other).all());
             other = inv->slot("primary1");
             ASSERT_TRUE(other);
             // The blocks fill rows 2 to 5 and columns 5 and 6 of the top two rows. Besides the
             // rifle's ten cells, only the two in column 7 are free, too few for the other rifle.
             rifle = put("rifle", 0, 0);
             put("block", 5, 0);
             put("block", 0, 2);
             put("block", 2, 2);
             put("block", 4, 2);
             put("block", 6, 2);
             put("block", 0, 4);
             put("block", 2, 4);
             put("block", 4, 4);
             put("block", 6, 4);  // the only free place left is the rifle's own
             screen->left_press(cell(0, 0), 0);
             screen->left_press(slot("primary1"), 1000);
         },
         [&] {
             EXPECT_FALSE(screen->hand());
             EXPECT_EQ(inv->slot("primary1"), rifle);
             EXPECT_TRUE(inv->in_bag(other));
             EXPECT_EQ(Cells(other->x, other->y), Cells(0, 0));
         }},
        {"the swap is refused when the bag has no room",
         [&] {
             // With both primary slots taken, twelve blocks then fill all 48 cells. The held rifle
             // comes from a slot, so lifting it frees no bag cells for the one it would push out.
             ASSERT_TRUE(inv->add(Inventory::entry("rifle2")).all());
             ASSERT_TRUE(inv->add(Inventory::entry("rifle")).all());
             other = inv->slot("primary1");
             rifle = inv->slot("primary2");
             ASSERT_TRUE(other && rifle);
             for (int y = 0; y < 6; y += 2)
                 for (int x = 0; x < 8; x += 2) put("block", x, y);
             screen->left_press(slot("primary2"), 0);
             screen->left_press(slot("primary1"), 1000);
         },
         [&] {
             EXPECT_EQ(screen->hand(), rifle);
             EXPECT_EQ(inv->slot("primary1"), other);
             EXPECT_EQ(inv->slot("primary2"), rifle);
         }},
        {"a press by the right edge clamps into the grid",
         [&] {
             // Centring gives 7 - 2 = 5 and 0 - 1 = -1. The column is then limited to 8 - 5 = 3
             // and the row to 0.
             rifle = put("rifle", 0, 4);
             screen->left_press(cell(0, 4), 0);
             screen->left_press(cell(7, 0), 1000);
         },
         [&] { EXPECT_EQ(Cells(rifle->x, rifle->y), Cells(3, 0)); }},
        {"a press outside the panel throws it into the world",
         [&] {
             // The panel's corner is at 62, 152, so 10, 10 is well outside it.
             rifle = put("rifle", 0, 0);
             screen->left_press(cell(0, 0), 0);
             screen->left_press(eng::Vec2(10, 10), 1000);
         },
         [&] {
             EXPECT_EQ(dropped, std::vector<std::string>{"rifle"});
             EXPECT_FALSE(inv->in_bag(rifle));
             EXPECT_FALSE(screen->hand());
         }},
        {"a press inside the panel off any place does nothing",
         [&] {
             // The middle of the doll is inside the panel but on neither a slot nor a cell. Such a
             // press must not be taken for one outside, which throws the entry away.
             rifle = put("rifle", 0, 0);
             screen->left_press(cell(0, 0), 0);
             auto l = layout();
             screen->left_press((l.doll.min + l.doll.max) * 0.5f, 1000);
         },
         [&] {
             EXPECT_EQ(screen->hand(), rifle);
             EXPECT_TRUE(dropped.empty());
         }},
        {"a right press turns the held entry; placed, it keeps the turn",
         [&] {
             rifle = put("rifle", 0, 0);
             screen->right_press();  // empty hand: nothing
             // Turned, the footprint is 2 by 5, and centring uses the turned size: 7 - 1 = 6 and 5
             // - 2 = 3, with the row then limited to 6 - 5 = 1.
             screen->left_press(cell(0, 0), 0);
             screen->right_press();
             EXPECT_EQ(screen->held_footprint(), Cells(2, 5));
             screen->left_press(cell(7, 5), 1000);
         },
         [&] {
             EXPECT_TRUE(rifle->r);
             EXPECT_EQ(Cells(rifle->x, rifle->y), Cells(6, 1));
             EXPECT_EQ(Inventory::dims(*rifle), Cells(2, 5));
         }},
        {"closing empties the hand and the entry stays where it lay",
         [&] {
             rifle = put("rifle", 1, 1);
             screen->open();
             screen->left_press(cell(1, 1), 0);
             screen->close();
         },
         [&] {
             EXPECT_FALSE(screen->hand());
             EXPECT_EQ(Cells(rifle->x, rifle->y), Cells(1, 1));
         }},
    };
    // All cases share one screen and one inventory. Closing at the end matters because some cases
    // finish with an entry still in the hand, and closing is what empties it. The last case opens
    // and closes by itself too, so doing either twice must be harmless.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        inv->clear();
        used.clear();
        dropped.clear();
        screen->open();
        c.act();
        c.check();
        screen->close();
    }
}

TEST_F(InvScreen, PreviewTargetAndHover) {
    GearEntryPtr rifle = put("rifle", 0, 0);
    GearEntryPtr ammo = put("ammo", 7, 5);
    screen->move(cell(7, 5));
    EXPECT_EQ(screen->hover(), ammo);
    EXPECT_EQ(InventoryScreen::count_text(*ammo), "30");
    EXPECT_EQ(InventoryScreen::count_text(*Inventory::entry("block")), "");
    // With the rifle in the hand, cell 7, 5 centres to 5, 4 and is limited to 3, 4; cell 0, 0
    // centres to -2, -1 and is limited to 0, 0.
    screen->left_press(cell(0, 0), 0);
    // The preview stands where the drop would go: clamped like it, at the grid's corner.
    EXPECT_EQ(screen->target(Cells(7, 5), screen->held_footprint()), Cells(3, 4));
    EXPECT_EQ(screen->target(Cells(0, 0), screen->held_footprint()), Cells(0, 0));
}

TEST_F(InvScreen, ToggleOpensOnlyWithNoOtherScreen) {
    // Another screen holds the modal state, so toggle must leave this one shut. Once open, the
    // inventory holds that state itself and has to release it on closing, or other screens would
    // stay blocked.
    actions->modal.open(nullptr, "map");
    screen->toggle();
    EXPECT_FALSE(screen->is_open());
    actions->modal.clear();
    screen->toggle();
    EXPECT_TRUE(screen->is_open());
    EXPECT_TRUE(actions->modal);
    tree.step(2);  // laid out headless with titles in place of icons
    screen->toggle();
    EXPECT_FALSE(screen->is_open());
    EXPECT_FALSE(actions->modal);
}

TEST_F(InvScreen, IconQueueAndDescriptions) {
    game::GearIcons* icons = screen->icons();
    ASSERT_NE(icons, nullptr);
    icons->want("rifle");
    icons->want("rifle");
    EXPECT_EQ(icons->queued(), 1u);
    // A null picture stored under the id still counts as asked for: the queue goes by the presence
    // of the key, not by its value.
    game::GearIcons::Cache::of(tree).tex["med"] = nullptr;  // asked before: not again
    icons->want("med");
    EXPECT_EQ(icons->queued(), 1u);
    EXPECT_EQ(icons->icon("rifle"), nullptr) << "headless: no picture, the title stands in";
    EXPECT_FALSE(icons->pending("rifle")) << "headless: no picture is on its way";
    // The view fits the box both ways with 15 % to spare.
    EXPECT_FLOAT_EQ(game::GearIcons::view_height(eng::Vec2(1.0f, 0.2f), eng::Vec2(5, 2)), 1.15f * 0.4f);
    EXPECT_FLOAT_EQ(game::GearIcons::view_height(eng::Vec2(0.5f, 1.0f), eng::Vec2(1, 1)), 1.15f);

    // Bare formats replace the real texts, so the checks see the values and their order whatever
    // the wording of the game.
    eng::Translation::clear();
    eng::Translation::load_csv_text("key,ru\nINV_HEAL,+%d\nINV_WEAPON,%d|%.0f|%d|%s|%.1f\n");
    EXPECT_EQ(InventoryScreen::describe(*Inventory::entry("med")), Gear::title("med") + "\n+40");
    EXPECT_EQ(InventoryScreen::describe(*Inventory::entry("bino")), Gear::title("bino") + "\n   ×8");
    // The fields are damage, rounds a minute, magazine, ammunition title and zoom. The catalogue's
    // rate is per second, so 10 shows as 600, and the second rifle's 5 as 300.
    EXPECT_EQ(InventoryScreen::describe(*Inventory::entry("rifle")),
              Gear::title("rifle") + "\n30|600|30|" + Gear::title("ammo") + "|1.5");
    EXPECT_EQ(InventoryScreen::describe(*Inventory::entry("rifle2")), Gear::title("rifle2") + "\n40|300|20||1.0")
        << "no ammunition named: no title";
    EXPECT_EQ(InventoryScreen::describe(*Inventory::entry("block")), Gear::title("block"));
    // Translations are shared by the whole process, so the usual ones are loaded again for the
    // tests that follow.
    eng::Translation::clear();
    eng::Translation::load_dir();
}
