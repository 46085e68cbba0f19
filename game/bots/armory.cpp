/*
 * Keeps a count of gear ids for each side and hands pieces out one at a time. The build step
 * clears the stocks, then places a model, its walls and its rack items for a side that has both a
 * spawn and a model, and opens that side's stock at full. Taking lowers a count and the timed
 * restock raises it again, up to the full count. An empty optional in the shared state means the
 * side has no armory, which is different from a stock whose counts are all zero.
 */
#include "game/bots/armory.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/log.h"
#include "engine/core/strfmt.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/shape.h"
#include "game/bots/side_field.h"
#include "game/core/model_kit.h"
#include "game/core/world.h"
#include "game/items/inventory.h"
#include "game/items/world_gear.h"

namespace game {

namespace {

bool side_ok(int side) { return side >= 0 && side < Armory::SIDES; }

// The rack items are the world's gear: only the peer that keeps it (offline, or the host)
// takes them off the racks.
bool keeps_gear(const World& w) {
    const NetLink* n = w.net_link.get();
    return !n || !n->online() || n->is_host();
}

}  // namespace

int Armory::stock_index(const std::string& id) {
    for (size_t i = 0; i < STOCK.size(); ++i)
        if (id == STOCK[i].id) return int(i);
    return -1;
}

int Armory::slot_of(const std::string& id) {
    for (size_t i = 0; i < SHOWN.size(); ++i)
        if (id == SHOWN[i]) return int(i);
    return -1;
}

void Armory::open(World& w, int side, const eng::Vec3& at) {
    if (!side_ok(side)) return;
    State& s = w.get<State>();
    s.position[size_t(side)] = at;
    // Emplacing discards an earlier map, so opening a side again refills it. A scale set
    // beforehand is honoured: at scale 2, mg_light opens with 3 * 2 = 6.
    auto& stock = s.stock[size_t(side)].emplace();
    for (const Stock& e : STOCK) stock[e.id] = e.count * s.scale[size_t(side)];
}

void Armory::build(World& w) {
    State& s = w.get<State>();
    // Only stocks and positions are reset; scale, restock timer and the quiet flag carry over a
    // rebuild. A side skipped in the loop below keeps its empty optional.
    s.stock = {};
    s.position = {};
    for (int side = 0; side < SIDES; ++side) {
        SideField field = SideField::of(w, side);
        std::optional<eng::Transform> xf = field.spawn("armory");
        if (!xf) continue;
        std::unique_ptr<eng::Node3D> model = ModelKit::exists(MODEL) ? ModelKit::load_model(MODEL) : nullptr;
        if (!model) {
            eng::Log::warn(eng::strfmt("armory of side %d: no model \"%s\"; the side has none", {side, MODEL}));
            continue;
        }
        std::vector<BoxRecord> boxes = ModelKit::take_boxes(model.get());
        // The rack slots in the model's frame, read before the model moves under the scene.
        std::array<std::optional<eng::Transform>, SLOTS> slots;
        for (int i = 0; i < SLOTS; ++i)
            if (const eng::Node3D* n = ModelKit::find(model.get(), eng::strfmt("Slot_%d", {i})))
                slots[size_t(i)] = ModelKit::rel(model.get(), n);
        eng::Node3D* placed = w.scene().add_child(std::move(model));
        placed->set_name(eng::strfmt("Armory_%d", {side}));
        placed->set_global_transform(*xf);
        auto* walls = w.scene().add<eng::StaticBody>(eng::strfmt("ArmoryStatic_%d", {side}));
        walls->set_collision_layer(1);
        // The body is given no transform, so each box goes from the model's frame to the world
        // through the spawn transform.
        for (const BoxRecord& b : boxes) walls->add_shape(eng::Shape::box(b.size), *xf * b.xform);

        open(w, side, xf->origin);
        WorldGears& gear = w.get<WorldGears>();
        for (int i = 0; i < SLOTS; ++i) {
            if (!slots[size_t(i)]) continue;
            // Only the slot's origin is used: its rotation gives way to a fixed quarter-turn yaw,
            // and the piece starts 0.05 above the slot.
            eng::Vec3 p = (*xf * *slots[size_t(i)]).origin + eng::Vec3(0.0f, 0.05f, 0.0f);
            eng::Transform at = eng::Transform::from_yaw(eng::PI * 0.5f, p);
            // The id follows from side and slot alone, so a later take can find the piece without
            // a stored pointer: side 1, slot 3 gives 7000 + 100 + 3 = 7103.
            int64_t gid = rack_gid(side, i);
            gear.homes[gid] = GearHome{SHOWN[size_t(i)], at};
            if (WorldGear* item = WorldGear::spawn(w, Inventory::entry(SHOWN[size_t(i)], 1), at, eng::Vec3(0.0f), gid))
                item->set_freeze(true);
        }
    }
}

void Armory::set_scale(World& w, int side, int k) {
    if (!side_ok(side)) return;
    State& s = w.get<State>();
    s.scale[size_t(side)] = std::max(k, 1);
    // An open stock jumps straight to the new full counts, whatever had been taken; a side without
    // one just remembers the scale.
    if (auto& stock = s.stock[size_t(side)])
        for (const Stock& e : STOCK) (*stock)[e.id] = e.count * s.scale[size_t(side)];
}

int Armory::full(const World& w, int side, const std::string& id) {
    int i = stock_index(id);
    const State* s = w.find<State>();
    if (i < 0 || !side_ok(side)) return 0;
    return STOCK[size_t(i)].count * (s ? s->scale[size_t(side)] : 1);
}

int Armory::count(const World& w, int side, const std::string& id) {
    const State* s = w.find<State>();
    if (!s || !side_ok(side) || !s->stock[size_t(side)]) return 0;
    auto it = s->stock[size_t(side)]->find(id);
    return it == s->stock[size_t(side)]->end() ? 0 : it->second;
}

bool Armory::has_any(const World& w, int side) {
    const State* s = w.find<State>();
    return s && side_ok(side) && s->stock[size_t(side)].has_value();
}

eng::Vec3 Armory::position_of(const World& w, int side) {
    if (!has_any(w, side)) return eng::Vec3(std::numeric_limits<float>::infinity());
    return w.find<State>()->position[size_t(side)];
}

void Armory::set_quiet(World& w, bool on) { w.get<State>().quiet = on; }

bool Armory::take(World& w, int side, const std::string& id, const eng::Vec3& near) {
    if (!has_any(w, side)) return false;
    State& s = w.get<State>();
    auto& stock = *s.stock[size_t(side)];
    // Quiet takes skip both the reach and the count tests and lower nothing, but the id must still
    // be in the stock table.
    if (s.quiet) return stock_index(id) >= 0;
    eng::Vec3 d = near - s.position[size_t(side)];
    // Written as a negated <= so that a NaN distance is refused too; exactly REACH still passes.
    if (!(glm::length(d) <= REACH)) return false;
    auto it = stock.find(id);
    if (it == stock.end() || it->second <= 0) return false;
    --it->second;
    // The count drops on every peer that runs this, but the rack piece is touched only by the
    // gear's keeper. Ids with no slot, such as smg_compact, have nothing to remove.
    if (it->second == 0 && keeps_gear(w))
        if (int slot = slot_of(id); slot >= 0)
            if (WorldGear* item = WorldGear::by_gid(w, rack_gid(side, slot))) {
                WorldGear::share_take(item);
                WorldGear::remove(item);
            }
    return true;
}

void Armory::tick(World& w, float seconds) {
    State& s = w.get<State>();
    // A NaN would fail the comparison below and restock at once, and negative infinity would stall
    // the timer for good.
    if (!std::isfinite(seconds)) return;
    s.timer += seconds;
    if (s.timer < RESTOCK) return;
    // Time beyond the interval is dropped, so one step of 100 s restocks once, not twice.
    s.timer = 0.0f;
    for (int side = 0; side < SIDES; ++side) {
        auto& stock = s.stock[size_t(side)];
        if (!stock) continue;
        // The step grows with the scale and is capped at full: at scale 2, mg_light at 5 becomes
        // min(5 + 2, 6) = 6.
        for (auto& [id, n] : *stock) n = std::min(n + s.scale[size_t(side)], full(w, side, id));
    }
}

}  // namespace game
