/*
 * Watches a list of parking spots and puts a vehicle back on each one whose own is lost. tick
 * sorts the spots: a standing vehicle goes to watch, which blows it up after long neglect, and a
 * lost one runs through the wait and the clear check. Offline that ends in rebuild; online it ends
 * in ask_spawn, and the vehicle comes later through net_make. The timers in DepotSpot carry the
 * state between ticks. A spot's index is its number on the network, so peers must add their spots
 * in the same order.
 */
#include "game/vehicles/depot.h"

#include <cmath>
#include <cstdio>

#include "engine/core/scene_tree.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "game/combat/damage.h"
#include "game/core/crash_log.h"
#include "game/core/world.h"
#include "game/vehicles/vehicle_interface.h"

namespace game {

void Depot::add(eng::Node3D* vehicle, std::function<eng::Node3D*()> make, const eng::Vec3& size, std::string sub) {
    DepotSpot s;
    s.make = std::move(make);
    // The pose is read at this moment, without scale, so the vehicle must already be placed. With
    // a null vehicle the spot counts as gone from the first tick.
    s.xform = vehicle ? vehicle->global_transform().orthonormalized() : eng::Transform();
    s.size = size;
    s.current = vehicle;
    s.sub = std::move(sub);
    spots.push_back(std::move(s));
}

bool Depot::gone(const DepotSpot& s) const {
    eng::Node3D* v = s.current.get();
    if (!v || v->is_queued_for_deletion()) return true;
    return hooks.dead ? hooks.dead(v) : Damage::wrecked(v);
}

bool Depot::spot_clear(const DepotSpot& s) const {
    eng::PhysicsWorld* w = tree() ? eng::PhysicsWorld::of(tree()) : nullptr;
    if (!w) return true;
    eng::Transform at = s.xform;
    // The box is raised along the pose's own up axis to clear the ground by 0.3: for a height of 2
    // its centre goes up 1.3.
    at.origin += at.basis[1] * (s.size.y * 0.5f + 0.3f);
    eng::ShapeQuery q(eng::Shape::box(s.size), at, CLEAR_MASK);
    return w->intersect_shape(q, 1).empty();
}

eng::Node3D* Depot::rebuild(int i) {
    // The reference holds only while spots keeps its size, so a make function must not call add.
    DepotSpot& s = spots[size_t(i)];
    if (!s.make) return nullptr;
    eng::Node3D* v = s.make();
    if (!v) return nullptr;
    v->set_global_transform(s.xform);
    if (auto* rb = dynamic_cast<eng::RigidBody*>(v)) {
        rb->set_linear_velocity(eng::Vec3(0.0f));
        rb->set_angular_velocity(eng::Vec3(0.0f));
    }
    // Comes after the pose is set, so that the jump to the spot is not taken for a crash.
    if (hooks.forget)
        hooks.forget(v);
    else if (Damage* d = Damage::of(v))
        d->forget();
    s.current = v;
    s.left_t = s.free_t = s.idle_t = 0.0;
    spawned.emit(v);
    return v;
}

eng::Node3D* Depot::net_make(int spot) {
    if (spot < 0 || spot >= int(spots.size())) return nullptr;
    // One vehicle per spot: an announcement for a spot whose vehicle still stands is refused.
    if (!gone(spots[size_t(spot)])) return nullptr;
    return rebuild(spot);
}

void Depot::watch(DepotSpot& s, double delta) {
    // Not null here: tick calls this only for a vehicle that is not gone.
    eng::Node3D* v = s.current.get();
    bool idle = glm::length(v->global_position() - s.xform.origin) > AWAY && !v->has_meta("stow_carrier");
    if (idle)
        if (auto* rb = dynamic_cast<eng::RigidBody*>(v)) idle = glm::length(rb->linear_velocity()) <= IDLE_SPEED;
    if (idle)
        if (VehicleInterface* vi = VehicleInterface::of(v))
            for (const SeatPtr& seat : vi->seat_list())
                if (!seat->free()) idle = false;
    if (idle && hooks.reserved && hooks.reserved(v)) idle = false;
    if (!idle) {
        s.idle_t = 0.0;
        return;
    }
    s.idle_t += delta;
    if (s.idle_t < ABANDON) return;
    // Starts the count again, so a vehicle that outlasts the hit gets another full five minutes.
    s.idle_t = 0.0;
    Damage* damage = Damage::of(v);
    if (!hooks.hit && !damage) return;
    const eng::Vec3 p = v->global_position();
    char line[256];
    std::snprintf(line, sizeof line, "брошенная техника взорвана: %s в (%d, %d, %d)", v->name().c_str(),
                  int(std::lround(p.x)), int(std::lround(p.y)), int(std::lround(p.z)));
    CrashLog::mark(this, line);
    if (hooks.hit)
        hooks.hit(v, 99999.0f, "impact");
    else
        damage->hit(99999.0f, v->global_position(), "impact");
}

void Depot::tick(double delta) {
    for (size_t i = 0; i < spots.size(); ++i) {
        DepotSpot& s = spots[i];
        if (!gone(s)) {
            s.left_t = s.free_t = 0.0;
            watch(s, delta);
            continue;
        }
        // The old value marks the tick in which the wait runs out. With 1 s ticks, a spot clear at
        // 60 s gets its vehicle then; one blocked at that moment needs five clear ticks in a row.
        const double before = s.left_t;
        s.left_t += delta;
        if (s.left_t < WAIT) continue;
        if (!spot_clear(s)) {
            s.free_t = 0.0;
            continue;
        }
        s.free_t += delta;
        // Clear when the minute ends: at once; blocked then: after staying clear a while.
        const bool now = before < WAIT || s.free_t >= WAIT_FREE;
        if (!now) continue;
        if (online) {
            ask_spawn(int(i), s.sub);
        } else {
            rebuild(int(i));
        }
    }
}

void Depot::follow_net(World& w) {
    Depot* depot = w.depot.get();
    RoleRef<NetLink> link = w.net_link;
    if (!depot || !link) return;
    link->roles_changed.connect([depot, link] {
        if (NetLink* l = link.get()) depot->set_roles(l->online(), l->is_host());
    }, depot);
}

void Depot::ask_spawn(int spot, const std::string& sub) {
    if (hooks.request_spawn) {
        hooks.request_spawn(spot, sub);
        return;
    }
    World* w = World::of(this);
    // Without a world or a link nothing is sent; the spot's timers run on, so tick asks again.
    if (NetLink* l = w ? w->net_link.get() : nullptr) l->request_spawn(sub, spot);
}

}  // namespace game
