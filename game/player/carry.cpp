/*
 * Runs one carry from pick-up to put-down: toggle finds an item through look_item and gives it to
 * hold, update then moves it with the player each frame and has find_target choose a cargo slot or
 * a spot on the ground, and the next toggle puts it there through _put_down. The target fields
 * link the two halves: find_target rewrites them on each call and _put_down acts on them. release
 * ignores the target and drops the item where it is. Both ways out end in _let_go, which tells the
 * net link and clears the carry state.
 */
#include "game/player/carry.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/task.h"
#include "engine/io/translation.h"
#include "engine/physics/physics_world.h"
#include "engine/render/render_nodes.h"
#include "game/cargo/cargo_hold.h"
#include "game/core/world.h"
#include "game/items/item.h"
#include "game/core/net_link.h"
#include "game/player/player.h"
#include "game/vehicles/vehicle_interface.h"

namespace game {

// Offset from the eye in the player's yaw frame, where -Z is ahead: 0.95 below the eye and 0.75 in
// front. Pitch plays no part, so looking up or down does not swing the item.
const eng::Vec3 Carry::HOLD{0.0f, -0.95f, -0.75f};

namespace {

constexpr eng::Vec3 UP{0.0f, 1.0f, 0.0f};

// Unshaded, so the tint reads the same in shadow and sunlight; the depth test still hides the
// ghost behind nearer geometry.
eng::MaterialPtr see_through(const eng::Color& c, float alpha) {
    auto m = eng::Material::standard(eng::Color(c.x, c.y, c.z, alpha));
    m->unshaded = true;
    m->transparency = eng::Material::Transparency::Alpha;
    m->set_double_sided(true);
    m->depth_test = true;
    return m;
}

CargoHold* hold_of(eng::Node* n) {
    VehicleInterface* vi = VehicleInterface::of(n);
    return vi ? vi->cargo() : nullptr;
}

}  // namespace

// The three materials are made once and shared, so recolouring the ghost is only a pointer swap.
Carry::Carry() : eng::Node3D("Carry") {
    ok_mat = see_through(eng::Color(1.0f, 1.0f, 1.0f, 1.0f), 0.3f);
    bad_mat = see_through(eng::Color(1.0f, 0.55f, 0.5f, 1.0f), 0.3f);
    mark_mat = see_through(eng::Color(0.9f, 0.95f, 1.0f, 1.0f), 0.12f);
}

Carry* Carry::attach(Player& p) {
    auto* c = p.add<Carry>();
    c->player = &p;
    c->set_process(true);
    p.carry = c;
    return c;
}

eng::Camera* Carry::camera() const {
    World* w = World::of(this);
    return w ? w->camera.get() : nullptr;
}

// An item hit directly wins. Otherwise the hit may be a vehicle with a cargo hold, whose slot is
// found from the shape hit, then from the hit point. Callers must test item first, since it stays
// null when nothing was found.
Carry::Look Carry::look_item() const {
    Look out;
    eng::Camera* cam = camera();
    Player* p = player.get();
    eng::PhysicsWorld* phys = p ? p->world() : nullptr;
    if (!cam || !p || !phys) return out;
    const eng::Transform& t = cam->global_transform();
    eng::RayQuery q(t.origin, t.origin - glm::normalize(t.basis[2]) * REACH, LOOK_MASK);
    q.exclude = {p->instance_id()};
    eng::RayHit h = phys->ray_cast(q);
    if (!h) return out;
    eng::Node* hit = eng::Node::from_instance_id(h.collider_id);
    if (auto* item = dynamic_cast<Item*>(hit)) {
        out.item = item;
        return out;
    }
    if (CargoHold* hold = hold_of(hit)) {
        int s = hold->slot_of_shape(h.shape);
        // A bed inside the vehicle's own box: the stowed item the ray met there.
        if (s < 0) s = hold->slot_at(h.point, 0.15f);
        if (s >= 0) {
            out.item = hold->slots[size_t(s)].item.get();
            out.hold = hold;
            out.slot = s;
        }
    }
    return out;
}

std::string Carry::hint() const {
    if (held.valid()) return eng::tr(target_ok ? "HINT_PLACE" : "HINT_PLACE_NO");
    Look l = look_item();
    if (!l.item) return {};
    return eng::trf(l.item->can_carry ? "HINT_PICK" : "HINT_HEAVY", {l.item->title});
}

// Does nothing on null or when the hands are full. The item is frozen as kinematic because update
// sets its transform directly, and its layer and mask are zeroed so it neither pushes nor is
// pushed while carried.
void Carry::hold(Item* item) {
    if (!item || held.valid()) return;
    held = item;
    item->set_freeze_mode(eng::RigidBody::FreezeMode::Kinematic);
    item->set_freeze(true);
    item->set_collision_layer(0);
    item->set_collision_mask(0);
    if (auto* g = ghost.get()) g->queue_free();
    std::unique_ptr<eng::Node3D> ghost = item->ghost(ok_mat);
    this->ghost = add_child(std::move(ghost));
    // No target has been worked out for this item yet, so a toggle before the next find_target
    // must not place it at the last item's spot.
    target_ok = false;
    if (World* w = World::of(this))
        if (NetLink* n = w->net_link.get()) n->request_hold(item, true);
}

// A stowed item is first detached from its slot into the world's scene, or under the player's
// parent when there is no world; if detaching gives nothing, the hands stay empty.
void Carry::toggle() {
    if (held.valid()) {
        _put_down();
        return;
    }
    Look l = look_item();
    if (!l.item || !l.item->can_carry) return;
    Item* item = l.item;
    if (l.hold) {
        World* w = World::of(this);
        item = l.hold->detach(l.slot, w ? static_cast<eng::Node*>(&w->scene()) : player->parent());
        if (!item) return;
    }
    hold(item);
}

// Without a valid target the item stays in the hands. A slot takes precedence over the ground, and
// _let_go comes last because it clears the target fields read here.
void Carry::_put_down() {
    Item* item = held.get();
    if (!item || !target_ok) return;
    if (target_hold && target_slot >= 0) {
        item->set_freeze(false);
        target_hold->attach(item, target_slot);
    } else {
        item->set_global_transform(_target);
        _loose(item);
    }
    _let_go(item);
}

void Carry::release() {
    Item* item = held.get();
    if (!item) return;
    _loose(item);
    _let_go(item);
}

// Both velocities are zeroed so the item starts from rest and does not keep speed from being
// carried about.
void Carry::_loose(Item* item) {
    item->set_collision_layer(Item::LAYER);
    item->set_collision_mask(Item::MASK);
    item->set_freeze(false);
    item->set_linear_velocity(eng::Vec3(0.0f));
    item->set_angular_velocity(eng::Vec3(0.0f));
}

// target_hold is a plain pointer, so it is dropped here along with the ghost and marks rather than
// kept past the carry.
void Carry::_let_go(Item* item) {
    if (World* w = World::of(this))
        if (NetLink* n = w->net_link.get()) n->request_hold(item, false);
    held.reset();
    if (auto* g = ghost.get()) g->queue_free();
    ghost.reset();
    _clear_marks();
    target_hold = nullptr;
    target_slot = -1;
}

void Carry::_process(double) { update(); }

void Carry::update() {
    Item* item = held.get();
    Player* p = player.get();
    if (!item || !p) {
        // A set id with no object behind it means the item was destroyed in the hands; clearing
        // the reference lets hold accept another.
        if (held.id() && !item) held.reset();  // freed while held
        _clear_marks();
        return;
    }
    // A dead man's hands let go.
    if (p->dead()) {
        release();
        return;
    }
    if (!camera()) return;
    const eng::Vec3 eye = p->render_position() + UP * Player::EYE;
    const eng::Transform yaw = eng::Transform::from_yaw(p->yaw);
    // Lowering the origin by half the height centres an item that stands on its origin at the hold
    // point: one 0.6 tall goes down 0.3.
    item->set_global_transform(eng::Transform(yaw.basis, eye + yaw.basis * HOLD - UP * (item->size.y * 0.5f)));
    // The target must be found before the ghost is touched, since the ghost takes both its place
    // and its colour from the result.
    find_target();
    if (eng::Node3D* g = ghost.get()) {
        g->set_global_transform(_target);
        _set_ghost_material(target_ok ? ok_mat : bad_mat);
    }
}

void Carry::_set_ghost_material(const eng::MaterialPtr& m) {
    eng::Node3D* g = ghost.get();
    if (!g) return;
    for (const auto& c : g->children())
        if (auto* mi = dynamic_cast<eng::MeshInstance*>(c.get())) mi->material_override = m;
}

// Tries a cargo slot near the aim first, then the ground ahead. The target is reset at the start,
// so each early return leaves target_ok false and nothing can be put down. The aim is the ray's
// hit, or its far end when it meets nothing.
void Carry::find_target() {
    Item* item = held.get();
    Player* p = player.get();
    eng::Camera* cam = camera();
    eng::PhysicsWorld* phys = p ? p->world() : nullptr;
    target_hold = nullptr;
    target_slot = -1;
    target_ok = false;
    if (!item || !p || !cam || !phys) return;
    const eng::Transform& ct = cam->global_transform();
    const eng::Vec3 end = ct.origin - glm::normalize(ct.basis[2]) * REACH;
    eng::RayQuery q(ct.origin, end, LOOK_MASK);
    q.exclude = {p->instance_id(), item->instance_id()};
    eng::RayHit h = phys->ray_cast(q);
    const eng::Vec3 aim = h ? h.point : end;

    CargoHold* hold = _hold_near(aim);
    // Marks appear for a nearby hold even when the aim picks no slot and the search goes on to the
    // ground.
    _show_marks(hold);
    if (hold) {
        int s = hold->free_slot_near(aim, *item);
        if (s >= 0) {
            target_hold = hold;
            target_slot = s;
            _target = hold->slot_world(hold->slots[size_t(s)], *item);
            target_ok = true;
            return;
        }
    }

    // A spot on the ground a little ahead of the feet, toward the aim.
    const eng::Vec3 feet = p->global_position();
    const eng::Vec3 fwd = Player::forward_of(p->yaw);
    const eng::Vec3 right = Player::right_of(p->yaw);
    eng::Vec3 d = aim - feet;
    // The aim is split into parts ahead and to the side and each is clamped, keeping the spot
    // within easy reach: an aim 2.8 ahead and 0.9 right becomes 1.9 ahead and 0.5 right. Height
    // follows the aim up to 1.6 above the feet, which allows raised surfaces.
    float along = std::clamp(glm::dot(eng::Vec3(d.x, 0.0f, d.z), fwd), PLACE_NEAR, PLACE_FAR);
    float across = std::clamp(glm::dot(eng::Vec3(d.x, 0.0f, d.z), right), -0.5f, 0.5f);
    eng::Vec3 spot = feet + fwd * along + right * across + UP * std::min(d.y, 1.6f);
    const eng::Transform yaw = eng::Transform::from_yaw(p->yaw);

    // Starts 0.6 above the spot, so a surface slightly higher than the aim is still found. With
    // nothing down to 2.5 below, the ghost hangs at the spot and placing is refused.
    eng::RayQuery down(spot + UP * 0.6f, spot - UP * 2.5f, LOOK_MASK);
    down.exclude = {p->instance_id(), item->instance_id()};
    eng::RayHit g = phys->ray_cast(down);
    if (!g) {
        _target = eng::Transform(yaw.basis, spot);
        return;
    }
    _target = eng::Transform(yaw.basis, g.point);
    if (g.normal.y < 0.8f) return;  // steeper than about 37 degrees
    // The item's box is tested slightly raised and shrunk to 96 percent, so resting on the surface
    // does not count as an overlap. One hit is enough to refuse, hence the limit of 1.
    eng::Transform box_at = _target * item->box_xform;
    box_at.origin += UP * 0.03f;
    eng::ShapeQuery over(eng::Shape::box(item->size * 0.96f), box_at, 1 | 2 | 4 | 8);
    over.exclude = {item->instance_id()};
    target_ok = phys->intersect_shape(over, 1).empty();
}

// Returns the first vehicle in the player's list with an empty, fitting slot within HOLD_NEAR of
// the point, which need not be the nearest one.
CargoHold* Carry::_hold_near(const eng::Vec3& at) const {
    Player* p = player.get();
    Item* item = held.get();
    if (!p || !item) return nullptr;
    for (const auto& ref : p->vehicles) {
        CargoHold* hold = hold_of(ref.get());
        if (!hold || !hold->body()) continue;
        const eng::Transform bt = hold->body()->global_transform();
        for (const CargoSlot& s : hold->slots)
            if (s.empty() && hold->fits(*item, s) && glm::length((bt * s.xform).origin - at) < HOLD_NEAR) return hold;
    }
    return nullptr;
}

void Carry::_clear_marks() {
    for (auto& m : slot_marks)
        if (auto* n = m.get()) n->queue_free();
    slot_marks.clear();
}

// Marks are kept from frame to frame while their number matches the free slots and all still
// exist; otherwise the whole set is rebuilt.
void Carry::_show_marks(CargoHold* hold) {
    Item* item = held.get();
    if (!hold || !item) {
        _clear_marks();
        return;
    }
    std::vector<int> free = hold->free_slots_for(*item);
    bool same = free.size() == slot_marks.size();
    for (const auto& m : slot_marks) same = same && m.valid();
    if (!same) {
        _clear_marks();
        for (int i : free) {
            const CargoSlot& s = hold->slots[size_t(i)];
            auto* mi = add<eng::MeshInstance>("SlotMark", eng::Mesh::box(eng::Vec3(s.size.x, 0.04f, s.size.z), mark_mat));
            mi->cast_shadow = eng::MeshInstance::Shadow::Off;
            slot_marks.push_back(mi);
        }
    }
    // Positions are set on every call, so marks follow a moving vehicle. The 0.03 lift is along
    // the slot's own up axis, which keeps them just above the bed when the vehicle tilts.
    for (size_t k = 0; k < free.size() && k < slot_marks.size(); ++k) {
        const CargoSlot& s = hold->slots[size_t(free[k])];
        eng::Transform t = hold->body()->global_transform() * s.xform;
        t.origin += glm::normalize(t.basis[1]) * 0.03f;
        slot_marks[k]->set_global_transform(t);
    }
}

// The player is held by reference and looked up again after the wait, because he may be gone a
// tick later. Reference and kind are passed as parameters, not captured, so they live in the
// coroutine's frame after the temporary lambda is destroyed.
void Carry::scene(Player& p, const std::string& kind) {
    eng::NodeRef<Player> ref(&p);
    p.start([](eng::NodeRef<Player> ref, std::string kind) -> eng::Task {
        co_await eng::ticks(1);
        Player* p = ref.get();
        World* w = p ? World::of(p) : nullptr;
        Carry* c = p ? p->carry.get() : nullptr;
        if (!w || !c) co_return;
        std::unique_ptr<Item> made = Item::make(kind);
        if (!made) co_return;
        Item* item = w->scene().add_child(std::move(made));
        item->set_global_position(p->global_position() + UP * 0.1f);
        c->hold(item);
        eng::Log::info("ПЕРЕНОСКА: " + kind + " в руках");
    }(ref, kind));
}

}  // namespace game
