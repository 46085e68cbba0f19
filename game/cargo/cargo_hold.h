#pragma once
// The cargo slots of one vehicle body: boxes in the body's frame in which items ride as part of
// the vehicle. A stowed item leaves the world: the slot owns it, its visual and a collision box
// become part of the body, and its mass is added to the body's.
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node_ref.h"

namespace eng {
class Node;
class Node3D;
class RigidBody;
}  // namespace eng

namespace game {

class Item;

struct CargoSlot {
    eng::Transform xform;  // in the body's frame: the middle of the slot's floor, y up
    eng::Vec3 size{1.0f};  // width (x), height (y), depth (z)
    // The stowed item, out of the world and owned here; null when the slot is empty.
    std::unique_ptr<Item> item;
    int shape = -1;                       // the body's box for it
    eng::NodeRef<eng::Node3D> box_node;   // "CargoBox" with its meta "cargo_slot"
    eng::NodeRef<eng::Node3D> visual;     // the item's own visual, on the body meanwhile

    bool empty() const { return !item; }
};

class CargoHold {
public:
    // The body's mass now is the hold's empty mass.
    explicit CargoHold(eng::RigidBody* body);
    ~CargoHold();
    CargoHold(const CargoHold&) = delete;
    CargoHold& operator=(const CargoHold&) = delete;

    eng::RigidBody* body() const;
    float base_mass = 0.0f;
    std::vector<CargoSlot> slots;

    void add_slot(const eng::Transform& xform, const eng::Vec3& size);
    void build_grid(const eng::Vec3& centre, const eng::Vec2& floor, float cell, float height);
    bool fits(const Item& item, const CargoSlot& slot) const;
    // The index of the nearest empty slot that fits, within reach of its origin; -1 for none.
    int free_slot_near(const eng::Vec3& world_point, const Item& item, float reach = 2.2f) const;
    std::vector<int> free_slots_for(const Item& item) const;
    // The slot's world transform for the item, a quarter turn when it fits only turned.
    eng::Transform slot_world(const CargoSlot& slot, const Item& item) const;
    // Takes the item out of the world into the slot.
    void attach(Item* item, int slot);
    // Takes the stowed item out into the world node; null for an empty slot.
    Item* detach(int slot, eng::Node* world);
    // The slot whose box is this shape of the body, -1 for any other.
    int slot_of_shape(int shape) const;
    // The slot whose stowed item's box holds the world point (within a margin), -1 for none.
    int slot_at(const eng::Vec3& world_point, float margin) const;
    float stowed_mass() const;

private:
    void update_mass();
    eng::NodeRef<eng::RigidBody> _body;
};

}  // namespace game
