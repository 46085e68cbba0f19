/*
 * Builds the player and his camera into the world, then keeps both in step with what happens
 * later. The player must exist first: the rig is set up on him, and the switches return early
 * without him. Placement runs through one path, used at build, after the mode choice and once more
 * after the start. Signal handlers keep his vehicle list matching the vehicles that appear and
 * vanish. State is shared through the world's references, which are checked before use where the
 * player may be gone.
 */
#include "game/player/player_stages.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/task.h"
#include "engine/physics/rigid_body.h"
#include "game/combat/damage.h"
#include "game/core/settings.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/core/net_link.h"
#include "game/player/carry.h"
#include "game/player/camera_rig.h"
#include "game/player/player.h"
#include "game/player/player_gear.h"
#include "game/player/player_seats.h"
#include "game/player/player_spawn.h"
#include "game/vehicles/depot.h"
#include "game/world/airfield.h"

namespace game {

namespace {

int side_of(const World& w) {
    const Settings* s = w.settings();
    return s ? s->side : -1;
}

eng::Transform base_spawn(World& w) {
    eng::Transform t = PlayerSpawn::base_spawn(w.airfield.get(), w.jungle.get(), w.switches().has("jungle"), side_of(w));
    // Emitted on each call, so listeners also hear of the base spawn when settle only measures the
    // distance to it.
    if (Player* p = w.player.get()) p->base_marked.emit(t.origin);
    return t;
}

// The second placement, when the world stands: after two more ticks, a player who has not moved
// off the base spawn (no test switch put him elsewhere) is placed again, command posts in place.
eng::Task settle(World* w) {
    co_await eng::ticks(2);
    // Fetched after the wait, not before: the player may have gone or taken a seat during those
    // ticks.
    Player* p = w->player.get();
    if (!p || p->seated()) co_return;
    eng::Vec3 spawn = base_spawn(*w).origin;
    // Height is left out, because placement puts the feet on the ground found there, which can
    // differ from the spawn's height.
    eng::Vec3 d = p->global_position() - spawn;
    if (glm::length(eng::Vec2(d.x, d.z)) <= 3.0f) PlayerStages::place_at_side(*w);
}

}  // namespace

void PlayerStages::place_at_side(World& w, float aside) {
    Player* p = w.player.get();
    if (!p || p->seated()) return;
    // Offline there is no slot: everybody stands at the post itself; room members side by side.
    if (aside < 0.0f) {
        NetLink* net = w.net_link.get();
        aside = PlayerSpawn::slot_offset(net && net->online() ? net->local_slot() : 0);
    }
    PlayerSpawn::place(*p, base_spawn(w), side_of(w), {}, aside);
}

void PlayerStages::teleport(World& w, const eng::Vec3& at) {
    Player* p = w.player.get();
    if (!p) return;
    eng::Node3D* v = p->seat_vehicle();
    if (!v) {
        p->place(at + eng::Vec3(0.0f, 0.2f, 0.0f), p->yaw);
        return;
    }
    if (NetLink* link = NetLink::online_of(v); link && !link->owned(v)) return;
    // Only the heading is kept, so a vehicle lying on its side or roof arrives upright.
    const float yaw = CameraRig::yaw_of(v->global_transform().orthonormalized().basis);
    v->set_global_transform(eng::Transform::from_yaw(yaw, at + eng::Vec3(0.0f, 0.3f, 0.0f)));
    if (auto* b = dynamic_cast<eng::RigidBody*>(v)) {
        // Setting the transform leaves the velocities alone; without this the body would carry its
        // old motion on from the new place.
        b->set_linear_velocity(eng::Vec3(0.0f));
        b->set_angular_velocity(eng::Vec3(0.0f));
    }
    // The jump is no crash.
    if (Damage* d = Damage::of(v)) d->forget();
}

void PlayerStages::build_player(World& w) {
    auto* p = w.scene().add<Player>();
    p->build();
    w.player = p;
    w.local_player = p;
    // Every vehicle of both sides: an enemy jeep can be taken, and its wreck changes the world.
    for (const auto& v : w.jeeps)
        if (v.valid()) p->vehicles.push_back(v);
    if (w.plane.valid()) p->vehicles.push_back(w.plane);
    for (const auto& list : {w.helis, w.launchers, w.air_defense, w.armor, w.enemies})
        for (const auto& v : list)
            if (v.valid()) p->vehicles.push_back(v);
    Carry::attach(*p);
    // Attached before the removal handler is connected, since that handler captures this pointer.
    PlayerSeats* seats = PlayerSeats::attach(*p);
    PlayerGear::attach(*p);
    w.vehicle_removed.connect([p, seats](eng::Node3D* v) {
        // The seat and the carrier let go of the vehicle before it is dropped from the list.
        seats->forget_vehicle(v);
        p->forget_carrier(v);
        std::erase_if(p->vehicles, [v](const eng::NodeRef<eng::Node3D>& r) { return r.get() == v; });
    }, p);
    place_at_side(w);

    World* world = &w;
    // The wait starts only with the world's signal, so its two ticks count from there and not from
    // this build step.
    w.started.connect([world, p] { p->start(settle(world)); }, p);
    // The side the mode screen sets places the player.
    w.mode_chosen.connect([world](std::string) { PlayerStages::place_at_side(*world); }, p);
}

void PlayerStages::follow_depot(World& w) {
    Depot* depot = w.depot.get();
    if (!depot) return;
    World* world = &w;
    depot->spawned.connect([world](eng::Node3D* v) {
        if (Player* p = world->player.get()) {
            // A vehicle already in the list is skipped, so a repeated signal adds no second entry.
            for (const auto& r : p->vehicles)
                if (r.get() == v) return;
            p->vehicles.emplace_back(v);
        }
    }, depot);
}

void PlayerStages::build_rig(World& w) {
    auto* rig = w.scene().add<CameraRig>();
    rig->setup(w.player.get());
    w.rig = rig;
    w.camera = rig;
    rig->place_now(0.0);
}

void PlayerStages::switches(World& w) {
    Player* p = w.player.get();
    if (!p) return;
    const Switches& sw = w.switches();
    // Yaw 0 looks along -Z and grows counter-clockwise; pitch up is positive; degrees here.
    if (sw.has("at")) {
        auto v = sw.positions("at");
        // Each entry may be empty, so it is tested before it is read. For example 10,-20,90 stands
        // him at x 10, z -20, facing 90 degrees (1.571 rad); without a third number the yaw stays.
        if (v.size() >= 2 && v[0] && v[1])
            p->place(eng::Vec3(float(*v[0]), 0.1f, float(*v[1])), v.size() >= 3 && v[2] ? glm::radians(float(*v[2])) : p->yaw);
        else
            eng::Log::warn("SWITCHES: --at takes X,Z[,YAW]");
    }
    if (sw.has("look")) {
        auto v = sw.positions("look");
        if (!v.empty() && v[0]) {
            p->yaw = glm::radians(float(*v[0]));
            // The limit is about 83 degrees either way, short of straight up or down: 90 becomes
            // 1.571 rad and is cut to 1.45.
            if (v.size() >= 2 && v[1]) p->pitch = std::clamp(glm::radians(float(*v[1])), -1.45f, 1.45f);
        } else {
            eng::Log::warn("SWITCHES: --look takes YAW[,PITCH]");
        }
    }
    if (sw.has("tp")) {
        p->third_person = true;
        // Player and rig each hold their own flag, so both are set.
        if (auto* rig = w.rig.get()) rig->third_person = true;
    }
    if (sw.has("stance")) {
        double n = sw.number("stance", -1.0);
        // Compared as a double before the cast, so 1.5 is refused instead of being cut to 1. The
        // default of -1 also ends in the warning.
        if (n == 0.0 || n == 1.0 || n == 2.0)
            p->set_stance(int(n));
        else
            eng::Log::warn("SWITCHES: --stance takes 0, 1 or 2");
    }
    if (sw.has("carry")) {
        std::string kind = sw.value("carry");
        if (kind.empty())
            eng::Log::warn("SWITCHES: --carry takes KIND");
        else
            Carry::scene(*p, kind);
    }
    // Comes last, so the camera is placed from the position, view and stance the switches have
    // just set.
    if (auto* rig = w.rig.get()) rig->place_now(0.0);
}

}  // namespace game
