/*
 * Stows items in fixed slots on a rigid body and puts them back into the world. A caller finds a
 * slot with the search methods, then attach moves the item out of the scene into the slot's
 * ownership, leaving its visual, a collision shape and a marker node on the body. detach undoes
 * this and hands the item to a world node. Both finish by recomputing the body's mass from the
 * base mass taken at construction plus what is stowed.
 */
#include "game/cargo/cargo_hold.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/log.h"
#include "engine/physics/rigid_body.h"
#include "game/items/item.h"

namespace game {

CargoHold::CargoHold(eng::RigidBody* body) : _body(body) {
    // Read once, before any cargo is added; update_mass builds on this figure, so a later change
    // to the body's own mass has to go through base_mass or it is overwritten.
    if (body) base_mass = body->mass();
}

CargoHold::~CargoHold() = default;

eng::RigidBody* CargoHold::body() const { return _body.get(); }

void CargoHold::add_slot(const eng::Transform& xform, const eng::Vec3& size) {
    CargoSlot s;
    s.xform = xform;
    s.size = size;
    slots.push_back(std::move(s));
}

// Lays a centred grid of slots. A floor of 2.5 by 1.5 with 0.6 cells gives 4 by 2 slots, with x
// offsets of -0.9, -0.3, 0.3 and 0.9. A floor smaller than a cell still gets one slot, and a cell
// size of zero or less adds none.
void CargoHold::build_grid(const eng::Vec3& centre, const eng::Vec2& floor, float cell, float height) {
    if (cell <= 0.0f) return;
    const int nx = std::max(1, int(std::floor(floor.x / cell)));
    const int nz = std::max(1, int(std::floor(floor.y / cell)));
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < nz; ++j) {
            eng::Vec3 at = centre + eng::Vec3((float(i) - float(nx - 1) * 0.5f) * cell, 0.0f, (float(j) - float(nz - 1) * 0.5f) * cell);
            // Slots are 4% narrower than their cells, which leaves a gap between neighbours; an
            // item exactly one cell wide does not fit.
            add_slot(eng::Transform(at), eng::Vec3(0.96f * cell, height, 0.96f * cell));
        }
}

namespace {

bool fits_straight(const Item& item, const CargoSlot& s) { return item.size.x <= s.size.x && item.size.z <= s.size.z; }
bool fits_turned(const Item& item, const CargoSlot& s) { return item.size.z <= s.size.x && item.size.x <= s.size.z; }

}  // namespace

bool CargoHold::fits(const Item& item, const CargoSlot& slot) const {
    return (fits_straight(item, slot) || fits_turned(item, slot)) && item.size.y <= slot.size.y;
}

int CargoHold::free_slot_near(const eng::Vec3& p, const Item& item, float reach) const {
    eng::RigidBody* b = body();
    if (!b) return -1;
    const eng::Transform bt = b->global_transform();
    int best = -1;
    // Starting from reach makes it an exclusive limit: a slot exactly that far away is not taken.
    float best_d = reach;
    for (size_t i = 0; i < slots.size(); ++i) {
        const CargoSlot& s = slots[i];
        if (!s.empty() || !fits(item, s)) continue;
        float d = glm::length((bt * s.xform).origin - p);
        if (d < best_d) {  // the earlier slot keeps a tie
            best_d = d;
            best = int(i);
        }
    }
    return best;
}

std::vector<int> CargoHold::free_slots_for(const Item& item) const {
    std::vector<int> out;
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].empty() && fits(item, slots[i])) out.push_back(int(i));
    return out;
}

eng::Transform CargoHold::slot_world(const CargoSlot& slot, const Item& item) const {
    eng::RigidBody* b = body();
    eng::Transform t = (b ? b->global_transform() : eng::Transform()) * slot.xform;
    // Straight wins when both ways fit. attach relies on this same choice, so the stowed item lies
    // just as this transform shows it.
    if (!fits_straight(item, slot)) t = t.rotated_local(eng::Vec3(0, 1, 0), eng::PI * 0.5f);
    return t;
}

// Does nothing for a bad index or a taken slot, and the item then stays with its owner. It does
// not check the size, so the caller must have used fits or one of the searches.
void CargoHold::attach(Item* item, int index) {
    eng::RigidBody* b = body();
    if (!b || !item || index < 0 || size_t(index) >= slots.size() || !slots[size_t(index)].empty()) return;
    CargoSlot& s = slots[size_t(index)];
    // The body's own transform cancels out here, leaving the slot's place plus any quarter turn,
    // relative to the body.
    const eng::Transform local = b->global_transform().affine_inverse() * slot_world(s, *item);
    // Out of the world, kept by the slot.
    std::unique_ptr<eng::Node> owned;
    if (eng::Node* parent = item->parent()) owned = parent->remove_child(item);
    else owned.reset(item);
    s.item.reset(static_cast<Item*>(owned.release()));
    // Its own visual rides on the body (several of one kind share the name, so the slot keeps it).
    if (eng::Node3D* vis = item->visual.get()) {
        std::unique_ptr<eng::Node> v = item->remove_child(vis);
        auto* placed = static_cast<eng::Node3D*>(b->add_child(std::move(v)));
        placed->set_name("Cargo_" + item->kind);
        placed->set_transform(local);
        s.visual = placed;
    }
    // The collision box can be offset from the item's origin, so box_xform is applied on top of
    // the item's place; detach takes it off again.
    const eng::Transform box_at = local * item->box_xform;
    s.shape = b->add_shape(eng::Shape::box(item->size), box_at);
    auto* box = b->add<eng::Node3D>("CargoBox");
    box->set_transform(box_at);
    box->set_meta("cargo_slot", int64_t(index));
    s.box_node = box;
    update_mass();
    b->wake();
}

// Returns a pointer that world owns, or null with nothing changed when an argument is bad or the
// slot is empty.
Item* CargoHold::detach(int index, eng::Node* world) {
    eng::RigidBody* b = body();
    if (!b || !world || index < 0 || size_t(index) >= slots.size() || slots[size_t(index)].empty()) return nullptr;
    CargoSlot& s = slots[size_t(index)];
    Item* item = s.item.get();
    eng::Transform box_local = s.shape >= 0 && b->has_shape(s.shape) ? b->shape_transform(s.shape) : s.xform * item->box_xform;
    // Reverses the step in attach: the shape's place without box_xform is the item's own place,
    // quarter turn included. This has to be read before the shape is removed below.
    const eng::Transform at = b->global_transform() * box_local * item->box_xform.affine_inverse();
    if (s.shape >= 0 && b->has_shape(s.shape)) b->remove_shape(s.shape);
    s.shape = -1;
    if (eng::Node3D* box = s.box_node.get()) box->queue_free();
    s.box_node.reset();
    if (eng::Node3D* vis = s.visual.get()) {
        std::unique_ptr<eng::Node> v = b->remove_child(vis);
        auto* back = static_cast<eng::Node3D*>(item->add_child(std::move(v)));
        back->set_name("Visual");
        // Clears the place the visual had on the body; the item's own transform now carries it,
        // and keeping both would shift the visual twice.
        back->set_transform(eng::Transform());
        item->visual = back;
    }
    s.visual.reset();
    // Moving the item out empties the slot, so update_mass below no longer counts it.
    Item* raw = world->add_child(std::move(s.item));
    raw->set_global_transform(at);
    // The item leaves with the body's speed, so one unloaded from a moving vehicle travels along
    // instead of stopping dead in the air.
    raw->set_linear_velocity(b->linear_velocity());
    // A body back in the world collides again, whatever state it was stowed in.
    raw->set_collision_layer(Item::LAYER);
    raw->set_collision_mask(Item::MASK);
    update_mass();
    b->wake();
    return raw;
}

int CargoHold::slot_of_shape(int shape) const {
    // Cleared slots hold -1, so a negative shape must not be looked up.
    if (shape < 0) return -1;
    for (size_t i = 0; i < slots.size(); ++i)
        if (!slots[i].empty() && slots[i].shape == shape) return int(i);
    return -1;
}

int CargoHold::slot_at(const eng::Vec3& p, float margin) const {
    eng::RigidBody* b = body();
    if (!b) return -1;
    for (size_t i = 0; i < slots.size(); ++i) {
        const CargoSlot& s = slots[i];
        if (s.empty() || s.shape < 0 || !b->has_shape(s.shape)) continue;
        // Brings the point into the box's own frame, so the comparison below holds however the
        // body or item is turned. A 0.4 wide item with a margin of 0.1 accepts points up to 0.3
        // from its centre. Where enlarged boxes overlap, the lowest slot wins.
        eng::Vec3 l = (b->global_transform() * b->shape_transform(s.shape)).xform_inv(p);
        eng::Vec3 half = s.item->size * 0.5f + eng::Vec3(margin);
        if (std::fabs(l.x) <= half.x && std::fabs(l.y) <= half.y && std::fabs(l.z) <= half.z) return int(i);
    }
    return -1;
}

float CargoHold::stowed_mass() const {
    float m = 0.0f;
    for (const CargoSlot& s : slots)
        if (s.item) m += s.item->mass();
    return m;
}

void CargoHold::update_mass() {
    // Summed afresh from base_mass each time instead of adding and subtracting, so repeated calls
    // and rounding cannot make the mass drift.
    if (eng::RigidBody* b = body()) b->set_mass(base_mass + stowed_mass());
}

}  // namespace game
