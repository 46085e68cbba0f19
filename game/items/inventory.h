#pragma once
// What the local player carries: seven equipment slots and a bag grid in which entries lie as
// rectangles of cells, upright or turned. Entries are found, compared and removed by identity.
// The worn vest's armour lives in the player's vitals while it is worn.
#include <array>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/node_ref.h"
#include "engine/core/signal.h"
#include "game/items/gear.h"
#include "game/items/gear_entry.h"

namespace game {

class ArmorHolder;

class Inventory {
public:
    static constexpr std::array<const char*, 7> SLOTS = {"primary1", "primary2", "secondary", "melee",
                                                         "grenade",  "binoculars", "vest"};

    // What add did. `left` of the entry's count found no room; `stored` is false when nothing
    // new was stored and nothing was left over either, as for an empty gun without room: the
    // caller must then keep its entry (a left of 0 alone does not tell).
    struct Added {
        int left = 0;
        bool stored = true;
        bool all() const { return stored && left <= 0; }
    };

    // The bag grid from the catalogue's "backpack".
    Inventory();
    Inventory(int cols, int rows);

    // A fresh entry; a count below 0 means the gear's default (magazine or "count").
    static GearEntryPtr entry(const std::string& id, int count = -1);
    // The footprint (columns, rows), swapped when the entry lies turned.
    static Cells dims(const GearEntry& e);
    // The slots that take this gear, in order ("primary" gives primary1, then primary2).
    static std::vector<std::string> slots_for(const std::string& id);
    // The slot's index in SLOTS, -1 for none.
    static int slot_index(const std::string& slot);

    // Stores a copy of the entry: tops up stacks, then an empty slot, then the first bag place
    // upright, then turned; gear the catalogue does not hold is refused. The caller adjusts its
    // own record from the result.
    Added add(const GearEntryPtr& e);
    // The first cell where the entry fits in its present orientation, (-1, -1) for none.
    Cells find_place(const GearEntry& e, const GearEntryPtr& skip = nullptr) const;
    bool fits(Cells cell, Cells footprint, const GearEntryPtr& skip = nullptr) const;
    void remove(const GearEntryPtr& e);
    bool move_to_bag(const GearEntryPtr& e, Cells cell, bool rotated);
    bool move_to_slot(const GearEntryPtr& e, const std::string& slot);
    // The sum of "n" over the bag and the slots (take draws from the bag only).
    int count(const std::string& id) const;
    int take(const std::string& id, int n);
    GearEntryPtr first(const std::string& kind) const;
    GearEntryPtr best_heal(float missing) const;
    GearEntryPtr binoculars() const;
    void sync_vest();
    void clear();

    GearEntryPtr slot(const std::string& name) const;
    // The slot holding the entry, "" for none.
    std::string slot_of(const GearEntryPtr& e) const;
    bool in_bag(const GearEntryPtr& e) const;
    const std::array<GearEntryPtr, SLOTS.size()>& slots() const { return _slots; }
    const std::vector<GearEntryPtr>& bag() const { return _bag; }
    int cols() const { return _cols; }
    int rows() const { return _rows; }

    // The player's vitals (a node that is an ArmorHolder), or null.
    void set_vitals(eng::Node* vitals);
    ArmorHolder* vitals() const;

    eng::Signal<> changed;

private:
    void put_on(const GearEntry& vest);
    void take_off(GearEntry& vest);
    // Out of its slot (a vest is taken off first); true when it was in one.
    bool leave_slots(const GearEntryPtr& e);
    bool leave_bag(const GearEntryPtr& e);
    void set_slot(int i, const GearEntryPtr& e);

    std::array<GearEntryPtr, SLOTS.size()> _slots{};
    std::vector<GearEntryPtr> _bag;
    int _cols = 8, _rows = 6;
    eng::NodeRef<eng::Node> _vitals;
};

}  // namespace game
