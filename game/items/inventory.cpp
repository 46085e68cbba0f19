/*
 * Holds gear in named slots and in a grid bag, and decides where an entry may go. Entries are told
 * apart by pointer, so equal records stay separate. Slot changes go through set_slot, which moves
 * armour points between the vest's entry and the ArmorHolder; only clear empties the other slots
 * directly. Moves test the destination before touching anything, so a refused move leaves the
 * inventory as it was, and the public operations emit changed once their work is done.
 */
#include "game/items/inventory.h"

#include <algorithm>

#include "game/items/armor_holder.h"

namespace game {
namespace {

// Position in SLOTS of the slot tied to armour. Reordering SLOTS means changing this number as
// well.
constexpr int VEST = 6;

// Edges that touch do not overlap: a footprint two columns wide at column 0 leaves column 2 free.
bool overlaps(Cells a, Cells as, Cells b, Cells bs) {
    return a.x < b.x + bs.x && b.x < a.x + as.x && a.y < b.y + bs.y && b.y < a.y + as.y;
}

}  // namespace

Inventory::Inventory() {
    Cells b = Gear::backpack();
    _cols = b.x;
    _rows = b.y;
}

Inventory::Inventory(int cols, int rows) : _cols(std::max(cols, 1)), _rows(std::max(rows, 1)) {}

// A negative count asks for a fresh entry: ammunition and magazine weapons take the definition's
// count, everything else 1. Zero is kept, giving an empty magazine.
GearEntryPtr Inventory::entry(const std::string& id, int count) {
    auto e = std::make_shared<GearEntry>();
    e->id = id;
    if (count >= 0) {
        e->n = count;
    } else {
        const GearDef& d = Gear::def(id);
        e->n = d.kind == "ammo" || d.has_mag() ? d.count : 1;
    }
    return e;
}

Cells Inventory::dims(const GearEntry& e) {
    Cells s = Gear::size(e.id);
    return e.r ? Cells(s.y, s.x) : s;
}

// "primary" stands for two real slots, and their order here is the order in which add fills them.
// An empty result means the item can go only in the bag.
std::vector<std::string> Inventory::slots_for(const std::string& id) {
    const std::string& s = Gear::def(id).slot;
    if (s.empty()) return {};
    if (s == "primary") return {"primary1", "primary2"};
    if (slot_index(s) < 0) return {};
    return {s};
}

int Inventory::slot_index(const std::string& slot) {
    for (size_t i = 0; i < SLOTS.size(); ++i)
        if (slot == SLOTS[i]) return int(i);
    return -1;
}

GearEntryPtr Inventory::slot(const std::string& name) const {
    int i = slot_index(name);
    return i < 0 ? nullptr : _slots[size_t(i)];
}

std::string Inventory::slot_of(const GearEntryPtr& e) const {
    if (!e) return {};
    for (size_t i = 0; i < SLOTS.size(); ++i)
        if (_slots[i] == e) return SLOTS[i];
    return {};
}

bool Inventory::in_bag(const GearEntryPtr& e) const {
    return e && std::find(_bag.begin(), _bag.end(), e) != _bag.end();
}

void Inventory::set_vitals(eng::Node* vitals) { _vitals = eng::NodeRef<eng::Node>(vitals); }

// Null when there is no node or it is not an ArmorHolder; the armour steps then do nothing and the
// entry keeps its own value.
ArmorHolder* Inventory::vitals() const { return dynamic_cast<ArmorHolder*>(_vitals.get()); }

void Inventory::put_on(const GearEntry& vest) {
    ArmorHolder* v = vitals();
    if (!v) return;
    float full = Gear::def(vest.id).armor;
    v->set_armor(vest.armor ? *vest.armor : full, full);
}

// The armour left goes with the vest, so putting it on again gives no armour back.
void Inventory::take_off(GearEntry& vest) {
    ArmorHolder* v = vitals();
    if (!v) return;
    vest.armor = v->armor();
    v->set_armor(0.0f, 0.0f);
}

// The old vest must come off before the new one goes on, because take_off reads the points still
// held by the wearer. With 40 of 100 left, the old entry records 40, the wearer drops to 0, and
// only then does the new vest set its own points.
void Inventory::set_slot(int i, const GearEntryPtr& e) {
    GearEntryPtr& s = _slots[size_t(i)];
    if (s == e) return;
    if (i == VEST && s) take_off(*s);
    s = e;
    if (i == VEST && s) put_on(*s);
}

bool Inventory::leave_slots(const GearEntryPtr& e) {
    bool was = false;
    for (size_t i = 0; i < SLOTS.size(); ++i)
        if (_slots[i] == e) {
            set_slot(int(i), nullptr);
            was = true;
        }
    return was;
}

bool Inventory::leave_bag(const GearEntryPtr& e) {
    auto it = std::find(_bag.begin(), _bag.end(), e);
    if (it == _bag.end()) return false;
    _bag.erase(it);
    return true;
}

// Tries existing stacks first, then a free slot, then the bag. The result holds the count left
// over and whether everything was placed; the caller's entry is not altered.
Inventory::Added Inventory::add(const GearEntryPtr& e) {
    if (!e) return {0, false};
    // Gear the catalogue does not hold is refused, wherever its entry came from.
    if (!Gear::has(e->id)) return {std::max(e->n, 0), false};
    int left = e->n;
    const int st = Gear::stack(e->id);
    bool topped = false;
    if (st > 1) {
        auto top_up = [&](const GearEntryPtr& s) {
            if (!s || left <= 0 || s->id != e->id || s->n >= st) return;
            // With a stack limit of 60, adding 50 to a pile of 40 gives 20 and leaves 30 to place.
            int give = std::min(st - s->n, left);
            s->n += give;
            left -= give;
            topped = true;
        };
        for (const std::string& name : slots_for(e->id)) top_up(slot(name));
        for (const GearEntryPtr& b : _bag) top_up(b);
        if (left <= 0) {
            changed.emit();
            return {0, true};
        }
    }
    auto copy = std::make_shared<GearEntry>(*e);
    copy->n = st > 1 ? left : e->n;
    for (const std::string& name : slots_for(e->id))
        if (!slot(name)) {
            set_slot(slot_index(name), copy);
            changed.emit();
            return {0, true};
        }
    Cells cell = find_place(*copy);
    if (cell.x < 0) {
        // The other orientation, whichever the entry came with.
        copy->r = !copy->r;
        cell = find_place(*copy);
    }
    if (cell.x >= 0) {
        copy->x = cell.x;
        copy->y = cell.y;
        _bag.push_back(copy);
        changed.emit();
        return {0, true};
    }
    // What went into existing stacks stays there even though the rest found no room, so listeners
    // must still hear of it.
    if (topped) changed.emit();
    return {left, false};
}

// Scans row by row from the top left and tries only the entry's present orientation. The skipped
// entry's cells count as free; {-1, -1} means no room.
Cells Inventory::find_place(const GearEntry& e, const GearEntryPtr& skip) const {
    Cells d = dims(e);
    for (int y = 0; y + d.y <= _rows; ++y)
        for (int x = 0; x + d.x <= _cols; ++x)
            if (fits(Cells(x, y), d, skip)) return {x, y};
    return {-1, -1};
}

bool Inventory::fits(Cells cell, Cells footprint, const GearEntryPtr& skip) const {
    if (cell.x < 0 || cell.y < 0 || cell.x + footprint.x > _cols || cell.y + footprint.y > _rows) return false;
    for (const GearEntryPtr& b : _bag)
        if (b != skip && overlaps(cell, footprint, Cells(b->x, b->y), dims(*b))) return false;
    return true;
}

void Inventory::remove(const GearEntryPtr& e) {
    leave_bag(e);
    leave_slots(e);
    changed.emit();
}

bool Inventory::move_to_bag(const GearEntryPtr& e, Cells cell, bool rotated) {
    if (!e) return false;
    // The turn is tried on a copy so that a refusal leaves the entry untouched. The entry itself
    // is skipped in the test, so it may shift onto cells it already covers.
    GearEntry turned = *e;
    turned.r = rotated;
    if (!fits(cell, dims(turned), e)) return false;
    if (!in_bag(e)) {
        leave_slots(e);
        _bag.push_back(e);
    }
    e->x = cell.x;
    e->y = cell.y;
    e->r = rotated;
    changed.emit();
    return true;
}

bool Inventory::move_to_slot(const GearEntryPtr& entry, const std::string& s) {
    // Held here: the caller's reference may be the bag's own element, which leaving the bag frees.
    GearEntryPtr e = entry;
    if (!e) return false;
    std::vector<std::string> allowed = slots_for(e->id);
    if (std::find(allowed.begin(), allowed.end(), s) == allowed.end()) return false;
    const int i = slot_index(s);
    GearEntryPtr old = _slots[size_t(i)];
    if (old == e) return true;
    if (old) {
        // The entry on its way to the slot is skipped, so the old occupant may take the cells it
        // frees. The occupant goes to the bag even when the newcomer comes from another slot: the
        // two slots are not swapped.
        Cells cell = find_place(*old, e);
        if (cell.x < 0) return false;
        set_slot(i, nullptr);
        old->x = cell.x;
        old->y = cell.y;
        _bag.push_back(old);
    }
    if (!leave_bag(e)) leave_slots(e);
    set_slot(i, e);
    changed.emit();
    return true;
}

// Adds up the counts, not the entries, and includes the slots, so it can exceed what take is able
// to draw from the bag.
int Inventory::count(const std::string& id) const {
    int n = 0;
    for (const GearEntryPtr& b : _bag)
        if (b->id == id) n += b->n;
    for (const GearEntryPtr& s : _slots)
        if (s && s->id == id) n += s->n;
    return n;
}

int Inventory::take(const std::string& id, int n) {
    if (n <= 0) return 0;
    int taken = 0;
    bool touched = false;
    // After an erase the next entry slides into the same index, so the index stays put. Taking 35
    // from piles of 20 and 30 removes the first and leaves 15 in the second.
    for (size_t i = 0; i < _bag.size() && taken < n;) {
        GearEntryPtr b = _bag[i];
        if (b->id != id) {
            ++i;
            continue;
        }
        int t = std::clamp(b->n, 0, n - taken);
        b->n -= t;
        taken += t;
        touched = touched || t > 0;
        if (b->n <= 0) {
            _bag.erase(_bag.begin() + long(i));
            touched = true;
        } else {
            ++i;
        }
    }
    if (touched) changed.emit();
    return taken;
}

GearEntryPtr Inventory::first(const std::string& kind) const {
    for (const GearEntryPtr& b : _bag)
        if (Gear::kind(b->id) == kind) return b;
    for (const GearEntryPtr& s : _slots)
        if (s && Gear::kind(s->id) == kind) return s;
    return nullptr;
}

// Picks the smallest heal that covers what is missing, else the largest there is. With 25, 50 and
// 100 in the bag, 40 missing picks 50 and 150 missing picks 100.
GearEntryPtr Inventory::best_heal(float missing) const {
    GearEntryPtr fit, most;
    double fit_h = 0.0, most_h = 0.0;
    for (const GearEntryPtr& b : _bag) {
        const GearDef& d = Gear::def(b->id);
        if (d.kind != "med") continue;
        double h = d.heal;
        if (h >= missing && (!fit || h < fit_h)) {
            fit = b;
            fit_h = h;
        }
        if (!most || h > most_h) {
            most = b;
            most_h = h;
        }
    }
    return fit ? fit : most;
}

// The slot wins even over a stronger pair in the bag; among those in the bag the highest zoom
// wins, the earlier one on a tie.
GearEntryPtr Inventory::binoculars() const {
    if (GearEntryPtr s = slot("binoculars")) return s;
    GearEntryPtr best;
    double zoom = 0.0;
    for (const GearEntryPtr& b : _bag) {
        const GearDef& d = Gear::def(b->id);
        if (d.kind != "binoculars") continue;
        double z = d.zoom;
        if (!best || z > zoom) {
            best = b;
            zoom = z;
        }
    }
    return best;
}

// While a vest is worn its entry is not updated by hits, so call this before reading the entry's
// armour. It does not emit changed.
void Inventory::sync_vest() {
    ArmorHolder* v = vitals();
    if (v && _slots[VEST]) _slots[VEST]->armor = v->armor();
}

void Inventory::clear() {
    // The vest leaves through set_slot so the wearer's armour drops to zero; the plain fill below
    // would leave it standing.
    set_slot(VEST, nullptr);
    _slots.fill(nullptr);
    _bag.clear();
    changed.emit();
}

}  // namespace game
