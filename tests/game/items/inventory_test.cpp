// The inventory over a small catalogue: adding (stacks, slots, bag places, turning, no room),
// the bag grid's edges, moves between slots and bag, taking, the picks, identity and the vest's
// armour in the vitals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "game/items/armor_holder.h"
#include "game/items/gear.h"
#include "game/items/inventory.h"

using game::Cells;
using game::Gear;
using game::GearEntry;
using game::GearEntryPtr;
using game::Inventory;

namespace {

// The rows are chosen for the picks and the placing: "med40" and "med40b" heal the same, the
// binoculars differ in zoom, and "pole" has no slot, so it can only go to the bag.
const char* CATALOGUE = R"({
  "items": {
    "rifle": {"kind": "rifle", "slot": "primary", "size": [5, 2], "mag": 30, "ammo": "ammo"},
    "pistol": {"kind": "pistol", "slot": "secondary", "size": [2, 2], "mag": 12, "ammo": "ammo"},
    "ammo": {"kind": "ammo", "size": [1, 1], "stack": 30, "count": 30},
    "pole": {"size": [3, 1]},
    "nade": {"kind": "grenade", "slot": "grenade", "stack": 3},
    "med20": {"kind": "med", "heal": 20},
    "med50": {"kind": "med", "heal": 50},
    "med40": {"kind": "med", "heal": 40},
    "med40b": {"kind": "med", "heal": 40},
    "vest": {"kind": "vest", "slot": "vest", "size": [3, 3], "armor": 50},
    "bino4": {"kind": "binoculars", "slot": "binoculars", "size": [2, 1], "zoom": 4},
    "bino8": {"kind": "binoculars", "slot": "binoculars", "size": [2, 1], "zoom": 8}
  },
  "backpack": [8, 6],
  "caches": {}
})";

// A scene node that also holds armour. It stores whatever it is given without limits, and the
// tests write its armour directly to stand for damage taken.
struct FakeVitals : eng::Node, game::ArmorHolder {
    float a = 0.0f, a_max = 0.0f;
    float armor() const override { return a; }
    void set_armor(float armor, float armor_max) override {
        a = armor;
        a_max = armor_max;
    }
};

struct InventoryTest : ::testing::Test {
    void SetUp() override {
        eng::Log::set_console(false);
        Gear::reset();
        Gear::set_library(nullptr, eng::Variant::dict());
        // The bag size, slots and stack limits used by the tests come from this catalogue, so it
        // must be loaded before an Inventory is made. A failed assertion in SetUp keeps the test
        // body from running.
        ASSERT_TRUE(Gear::load_text(CATALOGUE));
    }
    void TearDown() override { Gear::reset(); }
};

// Everything the inventory holds, in a comparable form.
std::string snapshot(const Inventory& inv) {
    std::string s;
    for (size_t i = 0; i < Inventory::SLOTS.size(); ++i) {
        const GearEntryPtr& e = inv.slots()[i];
        // An empty slot is written as "-", so a slot that was emptied also changes the text. Id,
        // count, place and turn are what two snapshots compare.
        s += std::string(Inventory::SLOTS[i]) + "=" + (e ? e->id + ":" + std::to_string(e->n) : "-") + " ";
    }
    for (const GearEntryPtr& e : inv.bag())
        s += e->id + ":" + std::to_string(e->n) + "@" + std::to_string(e->x) + "," + std::to_string(e->y) + (e->r ? "r " : " ");
    return s;
}

// Finds the nth bag entry with this id, counting from 0 in bag order, or null if there are fewer.
// The counter goes down only on a matching id, because && skips its right side otherwise.
GearEntryPtr at(const Inventory& inv, const std::string& id, int nth = 0) {
    for (const GearEntryPtr& e : inv.bag())
        if (e->id == id && nth-- == 0) return e;
    return nullptr;
}

}  // namespace

TEST_F(InventoryTest, FreshEntriesAndFootprints) {
    struct Case {
        const char* id;
        int count;
        int n;
    };
    // A count of -1 asks for the catalogue's own: a full magazine for a gun, "count" for ammo, 1
    // otherwise. 0 is a real count and gives an empty gun, so it must not be treated as absent.
    const Case cases[] = {{"rifle", -1, 30}, {"pistol", -1, 12}, {"ammo", -1, 30}, {"nade", -1, 1},
                          {"vest", -1, 1},   {"ammo", 7, 7},     {"rifle", 0, 0},  {"unknown", -1, 1}};
    for (const Case& c : cases) {
        GearEntryPtr e = Inventory::entry(c.id, c.count);
        EXPECT_EQ(e->n, c.n) << c.id;
        EXPECT_EQ(e->x, 0);
        EXPECT_FALSE(e->r);
        // Armour is optional and unset on a new entry, which is different from a vest shot down to
        // 0.
        EXPECT_FALSE(e->armor);
    }
    GearEntryPtr pole = Inventory::entry("pole");
    EXPECT_EQ(Inventory::dims(*pole), Cells(3, 1));
    pole->r = true;
    // Turning leaves the catalogue size alone and swaps the two sides: 3x1 becomes 1x3.
    EXPECT_EQ(Inventory::dims(*pole), Cells(1, 3));
    // "primary" in the catalogue stands for two places, while "vest" names its slot directly. An
    // item without a slot gets an empty list.
    EXPECT_EQ(Inventory::slots_for("rifle"), (std::vector<std::string>{"primary1", "primary2"}));
    EXPECT_EQ(Inventory::slots_for("vest"), std::vector<std::string>{"vest"});
    EXPECT_TRUE(Inventory::slots_for("ammo").empty());
    EXPECT_EQ(Inventory().cols(), 8);
    EXPECT_EQ(Inventory().rows(), 6);
}

TEST_F(InventoryTest, StacksTopUpThenTheRestGoesIntoOneEntry) {
    Inventory inv;
    int changes = 0;
    inv.changed.connect([&] { ++changes; });
    ASSERT_TRUE(inv.add(Inventory::entry("ammo", 20)).all());
    GearEntryPtr offered = Inventory::entry("ammo", 45);
    Inventory::Added r = inv.add(offered);
    EXPECT_TRUE(r.all());
    ASSERT_EQ(inv.bag().size(), 2u);
    // 20 rounds in the bag take 10 of the 45 offered, up to the limit of 30. The other 35 go into
    // a single new entry.
    EXPECT_EQ(inv.bag()[0]->n, 30);
    EXPECT_EQ(inv.bag()[1]->n, 35) << "the stack limit governs only the topping up";
    EXPECT_NE(inv.bag()[1], offered) << "the inventory keeps a copy";
    EXPECT_EQ(offered->n, 45);
    EXPECT_EQ(inv.count("ammo"), 65);
    // One signal for each add, although the second call both filled a stack and made an entry.
    EXPECT_EQ(changes, 2);

    // Grenades top up the one in their slot first.
    ASSERT_TRUE(inv.add(Inventory::entry("nade")).all());
    ASSERT_TRUE(inv.add(Inventory::entry("nade", 3)).all());
    // The first grenade took the slot. Of the next three, two bring it up to the limit of 3 and
    // one goes to the bag.
    EXPECT_EQ(inv.slot("grenade")->n, 3);
    EXPECT_EQ(at(inv, "nade")->n, 1);
}

TEST_F(InventoryTest, GunsFillSlotsThenTheBagRowByRow) {
    Inventory inv;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(inv.add(Inventory::entry("rifle")).all());
    EXPECT_TRUE(inv.slot("primary1"));
    EXPECT_TRUE(inv.slot("primary2"));
    ASSERT_EQ(inv.bag().size(), 2u);
    EXPECT_EQ(Cells(inv.bag()[0]->x, inv.bag()[0]->y), Cells(0, 0));
    // Two rifles five cells wide do not fit side by side in 8 columns. Turned to 2x5, the fourth
    // would fit at (5, 0), so (0, 2) shows that upright places in the whole grid come before
    // turned ones.
    EXPECT_EQ(Cells(inv.bag()[1]->x, inv.bag()[1]->y), Cells(0, 2));
    EXPECT_NE(inv.slot("primary1"), inv.slot("primary2"));
}

TEST_F(InventoryTest, AnItemThatFitsOnlyTurnedIsStoredTurned) {
    // Two columns are too few for the pole's 3 cells, but three rows hold it when turned.
    Inventory narrow(2, 3);
    ASSERT_TRUE(narrow.add(Inventory::entry("pole")).all());
    ASSERT_EQ(narrow.bag().size(), 1u);
    EXPECT_TRUE(narrow.bag()[0]->r);
    EXPECT_EQ(Inventory::dims(*narrow.bag()[0]), Cells(1, 3));
    // One that comes turned and fits only upright is turned back.
    Inventory wide(3, 1);
    GearEntryPtr turned = Inventory::entry("pole");
    turned->r = true;
    ASSERT_TRUE(wide.add(turned).all());
    EXPECT_FALSE(wide.bag()[0]->r);
}

TEST_F(InventoryTest, NoRoomGivesTheCountBackAndAnEmptyGunIsNotLost) {
    // Two rifles go to the primary slots and the third fills the 5x2 bag exactly, so nothing is
    // free for a fourth.
    Inventory inv(5, 2);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(inv.add(Inventory::entry("rifle")).all());
    const std::string before = snapshot(inv);
    int changes = 0;
    inv.changed.connect([&] { ++changes; });

    Inventory::Added loaded = inv.add(Inventory::entry("rifle"));
    // The refused gun's 30 rounds come back as the count left. An empty gun has 0 left either way,
    // so callers need the stored flag to tell a refusal from success.
    EXPECT_EQ(loaded.left, 30);
    EXPECT_FALSE(loaded.stored);
    Inventory::Added empty = inv.add(Inventory::entry("rifle", 0));
    EXPECT_EQ(empty.left, 0);
    EXPECT_FALSE(empty.stored);
    EXPECT_FALSE(empty.all()) << "a result of 0 alone would drop the gun";
    EXPECT_EQ(snapshot(inv), before);
    EXPECT_EQ(changes, 0);

    // Gear outside the catalogue never gets in.
    Inventory::Added stranger = Inventory().add(Inventory::entry("no_such_gun", 5));
    EXPECT_FALSE(stranger.stored);
    EXPECT_EQ(stranger.left, 5);

    // With room, an empty gun is stored like any other.
    Inventory roomy;
    Inventory::Added r = roomy.add(Inventory::entry("rifle", 0));
    EXPECT_TRUE(r.all());
    EXPECT_EQ(roomy.slot("primary1")->n, 0);
}

TEST_F(InventoryTest, PartialStackWhenTheBagIsFull) {
    Inventory inv(1, 1);
    ASSERT_TRUE(inv.add(Inventory::entry("ammo", 25)).all());
    Inventory::Added r = inv.add(Inventory::entry("ammo", 12));
    // The stack takes 5 of the 12 and 7 stay with the caller. The result is not "stored" even
    // though part of the offer was used, so the caller must go on with the count left.
    EXPECT_EQ(r.left, 7);
    EXPECT_FALSE(r.stored);
    EXPECT_EQ(inv.bag()[0]->n, 30);
}

TEST_F(InventoryTest, FitsAtTheGridsEdgesAndAroundEntries) {
    Inventory inv;  // 8 x 6
    // The pistol covers columns 2 to 3 and rows 2 to 3. The cases below touch it, overlap it or
    // pass it by.
    ASSERT_TRUE(inv.move_to_bag(Inventory::entry("pistol"), Cells(2, 2), false));
    GearEntryPtr pistol = inv.bag()[0];
    struct Case {
        Cells cell, size;
        bool skip, fits;
    };
    // Cells count from 0, so (7, 5) is the last one, and an area must end inside the grid. The
    // entry to skip is treated as if it were not there: 2x2 at (1, 1) hits the pistol's corner and
    // fits only when the pistol is skipped.
    const Case cases[] = {
        {{0, 0}, {8, 2}, false, true},  {{0, 0}, {9, 1}, false, false}, {{-1, 0}, {1, 1}, false, false},
        {{0, -1}, {1, 1}, false, false}, {{7, 5}, {1, 1}, false, true}, {{7, 5}, {2, 1}, false, false},
        {{0, 5}, {1, 2}, false, false},  {{1, 1}, {2, 2}, false, false}, {{1, 1}, {2, 2}, true, true},
        {{4, 2}, {1, 1}, false, true},   {{3, 3}, {1, 1}, false, false}, {{0, 4}, {8, 2}, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inv.fits(c.cell, c.size, c.skip ? pistol : nullptr), c.fits)
            << c.cell.x << "," << c.cell.y << " " << c.size.x << "x" << c.size.y;
    EXPECT_EQ(inv.find_place(*Inventory::entry("rifle")), Cells(0, 0));
    GearEntryPtr wide = Inventory::entry("rifle");
    EXPECT_TRUE(inv.move_to_bag(wide, Cells(3, 0), false));
    // The rifle now covers columns 3 to 7 of rows 0 and 1, and the pistol blocks rows 2 and 3 for
    // anything five wide. Row 4 is the first with room.
    EXPECT_EQ(inv.find_place(*Inventory::entry("rifle")), Cells(0, 4)) << "row by row, below both";
    EXPECT_EQ(inv.find_place(*Inventory::entry("med20")), Cells(0, 0));
}

TEST_F(InventoryTest, MovesBetweenSlotsAndBag) {
    Inventory inv;
    // The moves take over the entry passed in, while add stores a copy. That is why this test can
    // follow its own pointers through slots and bag.
    GearEntryPtr first = Inventory::entry("pistol"), second = Inventory::entry("pistol");
    ASSERT_TRUE(inv.move_to_bag(first, Cells(0, 0), false));
    ASSERT_TRUE(inv.move_to_slot(first, "secondary"));
    EXPECT_TRUE(inv.bag().empty());
    ASSERT_TRUE(inv.move_to_bag(second, Cells(6, 4), false));

    EXPECT_FALSE(inv.move_to_slot(second, "primary1")) << "not a slot for a pistol";
    // Moving an entry to the slot it already holds succeeds and must not make it displace itself.
    EXPECT_TRUE(inv.move_to_slot(first, "secondary")) << "already there";
    // The second pistol displaces the first into the bag; its own cells count as free.
    ASSERT_TRUE(inv.move_to_slot(second, "secondary"));
    EXPECT_EQ(inv.slot("secondary"), second);
    ASSERT_EQ(inv.bag().size(), 1u);
    EXPECT_EQ(inv.bag()[0], first);
    // The displaced pistol goes to the first free place, here the top left corner, and not to the
    // cells at (6, 4) that the other one left.
    EXPECT_EQ(Cells(first->x, first->y), Cells(0, 0));
    // Taken by a reference into the bag itself (as a loop over the bag does): it arrives whole.
    ASSERT_TRUE(inv.move_to_slot(inv.bag()[0], "secondary"));
    EXPECT_EQ(inv.slot("secondary"), first);
    ASSERT_TRUE(inv.move_to_slot(inv.bag()[0], "secondary"));
    EXPECT_EQ(inv.slot("secondary"), second);

    // Out to the bag: onto an occupied cell fails, turned onto a free one works.
    GearEntryPtr rifle = Inventory::entry("rifle");
    ASSERT_TRUE(inv.add(rifle).all());
    // add stored a copy, so the entry in the slot has to be fetched. The local "rifle" is not in
    // the inventory.
    GearEntryPtr stored = inv.slot("primary1");
    EXPECT_FALSE(inv.move_to_bag(stored, Cells(1, 1), false));
    EXPECT_EQ(inv.slot("primary1"), stored);
    EXPECT_FALSE(inv.move_to_bag(stored, Cells(7, 0), true)) << "turned, it reaches past the right edge";
    // Turned, the rifle is 2x5 and covers columns 6 and 7 in rows 0 to 4. From column 7 it would
    // need a column 8, which the grid does not have.
    EXPECT_TRUE(inv.move_to_bag(stored, Cells(6, 0), true));
    EXPECT_FALSE(inv.slot("primary1"));
    EXPECT_TRUE(stored->r);
    EXPECT_EQ(inv.slot_of(stored), "");
    EXPECT_TRUE(inv.in_bag(stored));
}

TEST_F(InventoryTest, DisplacementWithoutRoomChangesNothing) {
    Inventory inv(2, 2);
    GearEntryPtr a = Inventory::entry("pistol"), b = Inventory::entry("pistol");
    ASSERT_TRUE(inv.add(a).all());  // into the slot
    ASSERT_TRUE(inv.add(b).all());  // fills the bag
    // Slot and bag are both full, so the third pistol is refused with its 12 rounds.
    ASSERT_TRUE(inv.add(Inventory::entry("pistol")).left == 12);
    GearEntryPtr in_bag = inv.bag()[0];
    // Into the slot: the old pistol takes the place the new one leaves.
    ASSERT_TRUE(inv.move_to_slot(in_bag, "secondary"));
    EXPECT_EQ(inv.slot("secondary"), in_bag);
    ASSERT_EQ(inv.bag().size(), 1u);

    Inventory full(2, 2);
    ASSERT_TRUE(full.add(Inventory::entry("pistol")).all());
    // One small item is enough: a pistol needs all four cells of this bag.
    ASSERT_TRUE(full.move_to_bag(Inventory::entry("med20"), Cells(0, 0), false));
    GearEntryPtr outsider = Inventory::entry("pistol");
    const std::string before = snapshot(full);
    int changes = 0;
    full.changed.connect([&] { ++changes; });
    // The outsider was not in the bag, so it frees no cells for the pistol it would displace. The
    // move has to find that out before it changes anything, or the old pistol would be lost.
    EXPECT_FALSE(full.move_to_slot(outsider, "secondary"));
    EXPECT_EQ(snapshot(full), before);
    EXPECT_EQ(changes, 0);
}

TEST_F(InventoryTest, TakeDrawsFromTheBagInOrder) {
    Inventory inv;
    ASSERT_TRUE(inv.move_to_bag(Inventory::entry("ammo", 30), Cells(0, 0), false));
    // Placing by hand does not merge stacks, so the two entries stay apart although the first
    // shares their id.
    ASSERT_TRUE(inv.move_to_bag(Inventory::entry("ammo", 20), Cells(1, 0), false));
    GearEntryPtr second = inv.bag()[1];
    // The first entry gives its 30 and is removed at zero, and the second gives 10 and keeps 10.
    // The next call asks for 50 and gets what is there.
    EXPECT_EQ(inv.take("ammo", 40), 40);
    ASSERT_EQ(inv.bag().size(), 1u);
    EXPECT_EQ(inv.bag()[0], second);
    EXPECT_EQ(second->n, 10);
    EXPECT_EQ(inv.take("ammo", 50), 10);
    EXPECT_TRUE(inv.bag().empty());
    EXPECT_EQ(inv.take("ammo", 5), 0);
    // A negative amount takes nothing and must not add to a stack.
    EXPECT_EQ(inv.take("ammo", -3), 0);

    // Slots count but are not drawn from.
    ASSERT_TRUE(inv.add(Inventory::entry("nade", 2)).all());
    EXPECT_EQ(inv.count("nade"), 2);
    // Both grenades went to the slot, so count sees 2 while take finds none in the bag. A caller
    // must not assume that count tells how many take can give.
    EXPECT_EQ(inv.take("nade", 1), 0);
}

TEST_F(InventoryTest, BestHealFirstAndBinoculars) {
    Inventory inv;
    for (const char* id : {"med20", "med50", "med40", "med40b"}) ASSERT_TRUE(inv.add(Inventory::entry(id)).all());
    struct Case {
        float missing;
        const char* id;
    };
    // The pick is the smallest heal that covers what is missing: 30 gets 40 and not 50. If none is
    // enough the largest is used, so 60 gets 50. Between two equal heals the earlier in the bag
    // wins, here "med40".
    for (const Case& c : {Case{30, "med40"}, Case{60, "med50"}, Case{10, "med20"}, Case{45, "med50"}, Case{40, "med40"}})
        EXPECT_EQ(inv.best_heal(c.missing)->id, c.id) << c.missing;
    EXPECT_FALSE(Inventory().best_heal(10));

    // Searches by kind and not by id, and the earliest in the bag comes first.
    EXPECT_EQ(inv.first("med")->id, "med20");
    EXPECT_FALSE(inv.first("rifle"));
    ASSERT_TRUE(inv.add(Inventory::entry("rifle")).all());
    EXPECT_EQ(inv.first("rifle"), inv.slot("primary1")) << "slots after the bag";

    EXPECT_FALSE(inv.binoculars());
    GearEntryPtr b4 = Inventory::entry("bino4"), b8 = Inventory::entry("bino8");
    ASSERT_TRUE(inv.move_to_bag(b4, Cells(0, 2), false));
    ASSERT_TRUE(inv.move_to_bag(b8, Cells(2, 2), false));
    // In the bag the higher zoom wins, even though the 4x pair comes first.
    EXPECT_EQ(inv.binoculars(), b8);
    ASSERT_TRUE(inv.move_to_slot(b4, "binoculars"));
    // The pair in the slot is used although the bag holds a stronger one, so the player's own
    // choice decides.
    EXPECT_EQ(inv.binoculars(), b4) << "the slot wins";
}

TEST_F(InventoryTest, EntriesAreKeptByIdentity) {
    Inventory inv;
    // Two rifles fill the primary slots and the third lands in the bag, which gives three entries
    // with equal id and count.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(inv.add(Inventory::entry("rifle")).all());
    GearEntryPtr p1 = inv.slot("primary1"), p2 = inv.slot("primary2"), bagged = inv.bag()[0];
    // A copy with the same contents at another address. Removal by value would take the bagged
    // rifle here, or one from a slot.
    GearEntryPtr equal = std::make_shared<GearEntry>(*bagged);
    inv.remove(equal);
    EXPECT_EQ(inv.bag().size(), 1u) << "equal contents are another entry";
    inv.remove(bagged);
    EXPECT_TRUE(inv.bag().empty());
    EXPECT_EQ(inv.slot("primary1"), p1);
    EXPECT_EQ(inv.slot("primary2"), p2);
    inv.clear();
    EXPECT_FALSE(inv.slot("primary1"));
}

TEST_F(InventoryTest, VestArmourFollowsTheVestOnEveryWayOff) {
    // Each of the four ways takes the vest off and must leave the same result, which the checks
    // after the branches share.
    enum Way { ToBag, Remove, Clear, Displace };
    for (Way way : {ToBag, Remove, Clear, Displace}) {
        SCOPED_TRACE(int(way));
        FakeVitals vitals;
        Inventory inv;
        inv.set_vitals(&vitals);
        GearEntryPtr offered = Inventory::entry("vest");
        ASSERT_TRUE(inv.add(offered).all());
        // The worn entry is the inventory's copy, so the armour left is later read from this one
        // and not from "offered".
        GearEntryPtr vest = inv.slot("vest");
        EXPECT_EQ(vitals.a, 50.0f);
        EXPECT_EQ(vitals.a_max, 50.0f);
        // Damage changes the vitals alone. The entry learns of it when the vest comes off or
        // sync_vest is called.
        vitals.a = 20.0f;  // shot at

        if (way == ToBag) {
            ASSERT_TRUE(inv.move_to_bag(vest, Cells(0, 0), false));
        }
        if (way == Remove) inv.remove(vest);
        if (way == Clear) inv.clear();
        if (way == Displace) {
            GearEntryPtr other = Inventory::entry("vest");
            // A vest that already carries a value is worn with that value, 35, while the maximum
            // still comes from the catalogue's 50.
            other->armor = 35.0f;
            ASSERT_TRUE(inv.move_to_bag(other, Cells(4, 0), false));
            // The old vest has to save its 20 before the new one writes 35 to the vitals. In the
            // other order it would leave with the wrong armour.
            ASSERT_TRUE(inv.move_to_slot(other, "vest"));
            EXPECT_EQ(vitals.a, 35.0f);
            EXPECT_EQ(vitals.a_max, 50.0f);
            // The second vest comes off too, so that the shared checks below find nobody wearing
            // one.
            ASSERT_TRUE(inv.move_to_bag(other, Cells(4, 3), false));
        }
        EXPECT_EQ(vitals.a, 0.0f);
        EXPECT_EQ(vitals.a_max, 0.0f);
        ASSERT_TRUE(vest->armor);
        EXPECT_EQ(*vest->armor, 20.0f) << "what is left goes with the vest";

        Inventory again;
        again.set_vitals(&vitals);
        ASSERT_TRUE(again.move_to_bag(vest, Cells(0, 0), false));
        // The entry moves to another inventory with its 20 left, so taking a vest off and putting
        // it on again does not repair it.
        ASSERT_TRUE(again.move_to_slot(vest, "vest"));
        EXPECT_EQ(vitals.a, 20.0f);
        EXPECT_EQ(vitals.a_max, 50.0f);
    }

    // sync_vest writes the armour into the worn entry; without vitals a vest changes nothing.
    FakeVitals vitals;
    Inventory inv;
    inv.set_vitals(&vitals);
    ASSERT_TRUE(inv.add(Inventory::entry("vest")).all());
    vitals.a = 12.0f;
    // Brings the worn entry up to date without taking the vest off.
    inv.sync_vest();
    EXPECT_EQ(*inv.slot("vest")->armor, 12.0f);
    Inventory bare;
    ASSERT_TRUE(bare.add(Inventory::entry("vest")).all());
    bare.remove(bare.slot("vest"));
    // With no vitals set, putting a vest on and removing it still work and have nothing to update.
    EXPECT_FALSE(bare.vitals());
}

TEST_F(InventoryTest, VitalsThatAreFreedAreForgotten) {
    Inventory inv;
    {
        auto vitals = std::make_unique<FakeVitals>();
        // The inventory gets a plain pointer and does not own the vitals, which go away at the end
        // of this block.
        inv.set_vitals(vitals.get());
        EXPECT_TRUE(inv.vitals());
    }
    EXPECT_FALSE(inv.vitals());
    // Wearing a vest normally writes to the vitals. After they are freed the add has to succeed
    // without touching them.
    ASSERT_TRUE(inv.add(Inventory::entry("vest")).all());
}
