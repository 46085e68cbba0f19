/*
 * Seats the player in vehicles, holds him there, stands him up again, and turns key presses near
 * vehicles, gear and doors into actions. sit sets the vehicle and the seat together and net_stand
 * clears them together; while they are set, seated_tick claims his physics tick and pins his body
 * to the seat's eye point. For a shared vehicle online, taking or switching a seat from the keys
 * sends a request instead of calling sit. The hint methods and actions_now search the same
 * surroundings as input does, so a change to what a key reaches usually needs the same change
 * there.
 */
#include "game/player/player_seats.h"

#include <SDL_scancode.h>

#include <cmath>
#include <limits>

#include "engine/core/scene_tree.h"
#include "engine/input/input_event.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/physics/physics_world.h"
#include "game/core/input_actions.h"
#include "game/core/movement_owners.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/player/carry.h"
#include "game/items/item.h"
#include "game/items/world_gear.h"
#include "game/core/net_link.h"
#include "game/player/arms.h"
#include "game/combat/command_post.h"
#include "game/combat/damage.h"
#include "game/combat/sides.h"
#include "game/items/gear.h"
#include "game/player/camera_rig.h"
#include "game/player/parachute.h"
#include "game/player/player.h"
#include "game/player/player_gear.h"
#include "game/vehicles/vehicle_interface.h"

namespace game {

namespace {

// False when there is no world or no settings, so the full entry rules are the fallback.
bool simple_mode(const eng::Node* n) {
    const World* w = World::of(n);
    const Settings* s = w ? w->settings() : nullptr;
    return s && s->simple();
}

// Null outside the scene tree; callers must check it.
eng::InputMap* input_of(const eng::Node* n) { return n->tree() ? eng::InputMap::of(n->tree()) : nullptr; }

float horizontal(const eng::Vec3& d) { return std::sqrt(d.x * d.x + d.z * d.z); }

}  // namespace

PlayerSeats::PlayerSeats() : eng::Node("Seats") {}

// Registering as a movement owner is what lets a seat take his tick. Without a world only the ref
// is set, so the player should be in a world before this is called.
PlayerSeats* PlayerSeats::attach(Player& p) {
    auto* s = p.add<PlayerSeats>();
    p.seats = s;
    if (World* w = World::of(&p)) w->get<MovementOwners>().add_node(p, *s);
    return s;
}

// Seats him directly: no reach test, no can_enter and no request to the relay. The free check
// belongs here because sit does not make it.
bool PlayerSeats::seat_player(World& w, eng::Node3D* vehicle, const SeatPtr& seat) {
    Player* p = w.player.get();
    PlayerSeats* seats = p ? p->seats.get() : nullptr;
    if (!seats || !VehicleInterface::of(vehicle) || !seat || !seat->free()) return false;
    seats->sit(vehicle, seat);
    return true;
}

// Goes to net_stand and not leave, so the vehicle cannot refuse the exit and no request is sent.
void PlayerSeats::leave_seat(World& w) {
    Player* p = w.player.get();
    if (PlayerSeats* seats = p ? p->seats.get() : nullptr) seats->net_stand();
}

// Hold keeps the walking code from moving him while he sits; Pass gives the tick on to it.
MovementOwner::Take PlayerSeats::take_tick(Player&, double dt, eng::Vec2) {
    return seated_tick(dt) ? Take::Hold : Take::Pass;
}

Player* PlayerSeats::player() const { return dynamic_cast<Player*>(parent()); }

VehicleInterface* PlayerSeats::iface() const { return VehicleInterface::of(_vehicle.get()); }

// Two separate measures: whether a seat is in reach depends on its entry point (or, in simple
// mode, also on a box around its eye point), but the winner is the seat whose eye point is
// horizontally nearest. On a tie the first one found stays. An empty Found means no seat.
PlayerSeats::Found PlayerSeats::nearest_seat() const {
    Player* p = player();
    if (!p) return {};
    const bool simple = simple_mode(this);
    const eng::Vec3 ref = p->global_position() + eng::Vec3(0.0f, REF_H, 0.0f);
    Found best;
    float best_d = std::numeric_limits<float>::infinity();
    for (const auto& ref_v : p->vehicles) {
        eng::Node3D* v = ref_v.get();
        VehicleInterface* vi = VehicleInterface::of(v);
        // A wreck offers no seat.
        if (!vi || Damage::wrecked(v)) continue;
        for (const SeatPtr& s : vi->seat_list()) {
            // Gun seats are left out here: they are taken with the pick key through gun_station.
            if (!s || !s->free() || s->gun) continue;
            // Simple mode skips the vehicle's own entry conditions.
            if (!simple && vi->offers(VehicleOp::CanEnter) && !vi->can_enter(s->id)) continue;
            eng::Node3D* eye = s->eye.get();
            eng::Node3D* enter = s->enter.get();
            if (!eye) continue;
            // A seat without an entry point can be reached in simple mode only.
            bool close = enter && glm::length(enter->global_position() - ref) <= s->radius + REACH;
            if (!close && simple) {
                eng::Vec3 d = eye->global_position() - ref;
                close = horizontal(d) <= SIMPLE_H && std::fabs(d.y) <= SIMPLE_V;
            }
            if (!close) continue;
            float d = horizontal(eye->global_position() - ref);
            if (d < best_d) {
                best_d = d;
                best.vehicle = v;
                best.seat = s;
            }
        }
    }
    return best;
}

// Online the relay hands out the seats of shared vehicles: its answer seats the player.
static NetLink* seat_net(const eng::Node* n, const eng::Node* vehicle) {
    // Null offline or when the vehicle has no network id; the caller then changes seats at once by
    // itself.
    NetLink* net = NetLink::online_of(n);
    return net && net->eid_of(vehicle) ? net : nullptr;
}

// Online, true means only that the request was accepted for sending on; he is not seated yet when
// this returns.
bool PlayerSeats::enter_nearest() {
    Found f = nearest_seat();
    if (!f) return false;
    if (NetLink* net = seat_net(this, f.vehicle)) return net->request_seat(f.vehicle, f.seat->id, true);
    sit(f.vehicle, f.seat);
    return true;
}

// Handles three starts: on foot, in another vehicle, and in another seat of the same one. It does
// not test whether the seat is free, so callers have to. The old seat is given up before the new
// one is occupied.
void PlayerSeats::sit(eng::Node3D* vehicle, SeatPtr seat) {
    Player* p = player();
    VehicleInterface* vi = VehicleInterface::of(vehicle);
    if (!p || !vi || !seat) return;
    if (seated() && _vehicle.get() != vehicle) {
        // Changing vehicles is a full stand-up, exit point included; the lines below then move him
        // on to the new seat.
        net_stand();
    } else if (seated()) {
        if (VehicleInterface* old = iface()) old->vacate(_seat->id);  // its stand point is not used
    }
    // Nobody sits down with a crate in his arms: it is let go where it is.
    if (Carry* c = carry()) c->release();
    // Back to standing, since the body is placed with the standing eye height EYE.
    p->set_stance(0, true);
    if (CameraRig* rig = p->rig.get(); rig && rig->inspect) rig->toggle_inspect();
    _vehicle = vehicle;
    _seat = seat;
    vi->occupy(seat->id, p);
    p->set_collider(false);
    p->velocity = eng::Vec3(0.0f);
    // Yaw is seat-relative: 0 looks along the vehicle's forward.
    float yaw = 0.0f, pitch = -0.08f;
    if (seat->gun) {
        pitch = -0.1f;
        // A gunner starts in the middle of his yaw range: limits of 0.5 and 2.5 give 1.5. Without
        // limits the yaw stays 0.
        if (vi->offers(VehicleOp::LookLimits))
            if (auto lim = vi->look_limits(seat->id)) yaw = 0.5f * ((*lim)[0].x + (*lim)[0].y);
    }
    p->yaw = yaw;
    p->pitch = pitch;
    // From here the seat carries him, so riding the cabin on foot has to end.
    p->carrier.reset();
    if (CameraRig* rig = p->rig.get()) rig->follow_vehicle(vehicle, seat);
    // Place the body at once, so the first frame already shows the seat.
    if (eng::Node3D* eye = seat->eye.get()) {
        // The eye point minus EYE gives the feet: an eye at height 3.0 puts them at 1.34.
        // Resetting the interpolation keeps the view from sweeping over from where he stood.
        p->set_global_position(eye->global_position() - eng::Vec3(0.0f, Player::EYE, 0.0f));
        p->reset_interpolation();
    }
}

// The exit he asks for himself, which the vehicle may refuse through can_exit. Online the seat is
// given back by a request, but he stands up at once without waiting for an answer.
void PlayerSeats::leave() {
    VehicleInterface* vi = iface();
    if (!seated() || !vi) return;
    if (!vi->can_exit(_seat->id)) return;
    if (NetLink* net = seat_net(this, _vehicle.get())) net->request_seat(_vehicle.get(), _seat->id, false);
    net_stand();
}

// Stands him up without asking the vehicle, and does nothing when he has no seat.
void PlayerSeats::net_stand() {
    Player* p = player();
    if (!_seat) return;
    eng::Node3D* v = _vehicle.get();
    VehicleInterface* vi = VehicleInterface::of(v);
    // Seat and vehicle are cleared before the calls below, so anything that comes back into this
    // class finds nobody seated and a second net_stand returns at once.
    SeatPtr seat = std::move(_seat);
    _seat.reset();
    _vehicle.reset();
    if (!p) return;
    if (v && vi) {
        eng::Mat3 basis = v->global_transform().orthonormalized().basis;
        // vacate frees the seat and gives the stand point the vehicle wants; safe_exit replaces it
        // when the capsule does not fit there.
        eng::Vec3 at = safe_exit(v, vi->vacate(seat->id));
        // The vehicle's forward is its +Z axis. For z = (1, 0, 0) the yaw is atan2(-1, 0) = -pi/2,
        // and forward_of(-pi/2) is (1, 0, 0) again.
        eng::Vec3 z = basis[2];
        p->set_collider(true);
        // Facing the way the vehicle faces (the player's yaw 0 looks along -Z).
        p->place(at, std::atan2(-z.x, -z.z));
    } else {
        // With the vehicle gone there is no exit point: he stays where he is, solid again and at
        // rest.
        p->set_collider(true);
        p->velocity = eng::Vec3(0.0f);
    }
    if (CameraRig* rig = p->rig.get()) rig->follow_player(p);
}

// Tests a standing soldier with his feet at the given point. Without a physics world every point
// counts as fitting.
bool PlayerSeats::capsule_fits(const eng::Vec3& feet, const eng::Node3D* v) const {
    Player* p = player();
    eng::PhysicsWorld* w = p ? p->world() : nullptr;
    if (!w) return true;
    const float h = Player::STANCE_H[0];
    // The capsule is 0.1 shorter than he is, with its centre at 0.95 instead of 0.9, so the floor
    // under his feet does not count as an obstacle.
    eng::ShapeQuery q(eng::Shape::capsule(Player::RADIUS, h - 0.1f),
                      eng::Transform(eng::Vec3(feet.x, feet.y + 0.05f + h * 0.5f, feet.z)), Player::MASK);
    q.exclude = {p->instance_id()};
    (void)v;  // the vehicle's own body counts: standing inside it is no exit
    return w->intersect_shape(q, 1).empty();
}

// Tries the wanted point, then the exits of the vehicle's seats in list order, and returns the
// first that fits.
eng::Vec3 PlayerSeats::safe_exit(eng::Node3D* v, const eng::Vec3& wanted) const {
    if (capsule_fits(wanted, v)) return wanted;
    if (VehicleInterface* vi = VehicleInterface::of(v))
        for (const SeatPtr& s : vi->seat_list())
            if (eng::Node3D* e = s ? s->exit.get() : nullptr)
                if (capsule_fits(e->global_position(), v)) return e->global_position();
    // Every side is blocked: the roof, clear of the body.
    eng::Vec3 top = v->global_position() + eng::Vec3(0.0f, 2.5f, 0.0f);
    // This last resort is not tested: 2.5 straight up from the vehicle's origin, whatever its
    // tilt.
    return top;
}

// True means the tick is taken. It must keep running while he sits, as it works the controls, the
// trigger and his position.
bool PlayerSeats::seated_tick(double dt) {
    Player* p = player();
    VehicleInterface* vi = iface();
    if (!p) return false;
    // Comes before the seated test so a lost vehicle is cleaned up first; returning false lets him
    // walk or fall in this same tick.
    if (_seat && !vi) {  // the vehicle went without telling
        net_stand();
        return false;
    }
    if (!seated()) return false;
    if (_seat->drive) vi->control(dt);
    // An armed seat reports its trigger and aim every tick, released too.
    if (vi->offers(VehicleOp::SetTrigger) && vi->offers(VehicleOp::Armed) && vi->armed(_seat->id)) {
        // Without input actions the trigger is reported as released, so a gun cannot stay firing.
        const InputActions* a = InputActions::of(this);
        vi->trigger_from(_seat->id, p, a && a->fire_held(), aim_point());
    }
    if (eng::Node3D* eye = _seat->eye.get())
        p->set_global_position(eye->global_position() - eng::Vec3(0.0f, Player::EYE, 0.0f));
    p->velocity = eng::Vec3(0.0f);
    // Follows the release of the key, which input does not see because it handles presses only.
    // The exit hint depends on it.
    if (auto* in = input_of(this)) _interact_held = in->is_action_pressed("interact");
    return true;
}

// The point under the middle of the view: the first thing the ray hits within AIM_RANGE, else the
// far end of the ray. The rig's camera is preferred to the world's; with neither, the result is
// the origin.
eng::Vec3 PlayerSeats::aim_point() const {
    World* w = World::of(this);
    const eng::Camera* cam = w && w->rig.valid() ? static_cast<const eng::Camera*>(w->rig.get()) : w ? w->camera.get() : nullptr;
    if (!cam) return eng::Vec3(0.0f);
    const eng::Transform t = cam->global_transform().orthonormalized();
    const eng::Vec3 from = t.origin, to = from - t.basis[2] * AIM_RANGE;
    eng::PhysicsWorld* pw = tree() ? eng::PhysicsWorld::of(tree()) : nullptr;
    if (!pw) return to;
    eng::RayQuery q(from, to, 1 | 4 | 8);
    // The ray starts near or inside his own body and vehicle, so both are excluded; otherwise it
    // would end on them.
    if (Player* p = player()) q.exclude.push_back(p->instance_id());
    if (eng::Node3D* v = _vehicle.get()) q.exclude.push_back(v->instance_id());
    if (eng::RayHit h = pw->ray_cast(q)) return h.point;
    return to;
}

// Returns a translation key, not text, and the first match wins. The order should follow what the
// keys do: a load in his hands comes first because it blocks taking a seat.
std::string PlayerSeats::hint() const {
    if (seated()) {
        VehicleInterface* vi = iface();
        // When the vehicle does not let him out, the reason shows only while he holds the key.
        if (vi && !vi->can_exit(_seat->id)) return _interact_held ? "HINT_EXIT_AIR" : "";
        return "HINT_EXIT";
    }
    Carry* c = carry();
    // CARRY_HINT is a marker: hint_text replaces it with the text the carry part supplies.
    if (c && c->held.valid()) return CARRY_HINT;
    Player* p = player();
    if (!p) return {};
    if (p->door_jump_spot()) return "HINT_DOOR_JUMP";
    if (Found f = nearest_seat()) return f.seat->hint;
    if (gun_station()) return "HINT_GUN_TAKE";
    if (c && !c->hint().empty()) return CARRY_HINT;
    if (PlayerGear* g = gear(); g && g->revive_target()) return "HINT_REVIVE";
    if (PlayerGear* g = gear(); g && g->looked_gear()) return "HINT_PICK_GEAR";
    if (p->near_door()) return "HINT_DOOR";
    for (const auto& ref : p->vehicles) {
        VehicleInterface* vi = VehicleInterface::of(ref.get());
        if (vi && vi->offers(VehicleOp::NearDoor) && !vi->near_door(p->global_position()).empty()) return "HINT_DOOR";
    }
    // A second loop, so a door of any vehicle is offered before a ramp of any vehicle.
    for (const auto& ref : p->vehicles) {
        VehicleInterface* vi = VehicleInterface::of(ref.get());
        if (!vi || !vi->offers(VehicleOp::NearRamp) || !vi->near_ramp(p->global_position())) continue;
        if (vi->offers(VehicleOp::RampHint)) return vi->ramp_hint();
        return "HINT_RAMP_OPEN";
    }
    return {};
}

// Turns the key into shown text. The carry text is passed through as it comes, and the gear hint
// gets the item's title filled in.
std::string PlayerSeats::hint_text() const {
    std::string key = hint();
    if (key == CARRY_HINT) {
        Carry* c = carry();
        return c ? c->hint() : std::string();
    }
    if (key == "HINT_PICK_GEAR") {
        WorldGear* g = gear() ? gear()->looked_gear() : nullptr;
        return eng::trf(key, {g ? g->title() : std::string()});
    }
    return key.empty() ? key : eng::tr(key);
}

Carry* PlayerSeats::carry() const {
    Player* p = player();
    return p ? p->carry.get() : nullptr;
}

// The first match in the order of the vehicle list, not the nearest one. A station that is taken
// does not end the search; the next vehicle is tried.
PlayerSeats::Found PlayerSeats::gun_station() const {
    Player* p = player();
    if (!p) return {};
    eng::Vec3 look = Player::forward_of(p->yaw);
    for (const auto& ref : p->vehicles) {
        VehicleInterface* vi = VehicleInterface::of(ref.get());
        if (!vi || !vi->offers(VehicleOp::GunStationNear)) continue;
        if (SeatPtr s = vi->gun_station_near(p->global_position(), look); s && s->free()) return Found{ref.get(), s};
    }
    return {};
}

PlayerGear* PlayerSeats::gear() const {
    Player* p = player();
    return p ? p->gear.get() : nullptr;
}

// One key, tried in order: leave a gun seat, put down a load, revive or pick up gear, man a gun,
// lift a loose item. With his hands full, gear and guns are not considered.
bool PlayerSeats::pick() {
    if (seated()) {
        // A door gunner leaves his station with the pick key; other seats ignore it.
        if (_seat->gun) {
            leave();
            return true;
        }
        return false;
    }
    Carry* c = carry();
    const bool carrying = c && c->held.valid();
    if (!carrying)
        if (PlayerGear* g = gear(); g && g->gear_action()) return true;
    if (carrying) {
        c->toggle();
        return true;
    }
    if (Found f = gun_station()) {
        sit(f.vehicle, f.seat);
        return true;
    }
    if (c) c->toggle();
    // With a carry part the key counts as used, even if there was nothing to lift.
    return c != nullptr;
}

// True means the request was sent and the caller must not act itself. False, offline or for a
// vehicle simulated here, means the caller does the work.
bool PlayerSeats::ask_owner(const eng::Node3D* v, const std::string& what) const {
    // Another peer simulates it: that peer works it, and the new state comes back with the
    // vehicle's; nothing moves here.
    NetLink* net = NetLink::online_of(this);
    if (!net || net->owned(v)) return false;
    eng::Variant ev = eng::Variant::dict();
    ev.set("k", "vdoor");
    ev.set("e", int64_t(net->eid_of(v)));
    // The same event carries a door's name, "ramp" or "lights".
    ev.set("d", what);
    net->send_event(std::move(ev));
    return true;
}

// Works the first vehicle in the list that qualifies: the one he sits in, one whose ramp is near,
// or one whose origin is at most 16 from his feet.
bool PlayerSeats::ramp_near() {
    Player* p = player();
    if (!p) return false;
    const eng::Vec3 feet = p->global_position();
    for (const auto& ref : p->vehicles) {
        eng::Node3D* v = ref.get();
        VehicleInterface* vi = VehicleInterface::of(v);
        if (!vi || !vi->offers(VehicleOp::ToggleRamp)) continue;
        bool mine = seated() && _vehicle.get() == v;
        bool near = vi->offers(VehicleOp::NearRamp) && vi->near_ramp(feet);
        if (!mine && !near && glm::length(v->global_position() - feet) > 16.0f) continue;
        if (!ask_owner(v, "ramp")) vi->toggle_ramp();
        return true;
    }
    return false;
}

// Reports which actions would do something now. In the sky that is the canopy alone, and only
// until it is open; in a seat nothing is set.
PlayerSeats::FootActions PlayerSeats::actions_now() const {
    FootActions a;
    Player* p = player();
    if (!p) return a;
    if (p->in_sky()) {
        const Parachute* chute = Parachute::of(p);
        a.chute = !(chute && chute->is_open());
        return a;
    }
    if (seated()) return a;
    Carry* c = carry();
    const bool carrying = c && c->held.valid();
    // No seat while carrying, matching input, which refuses one with full hands.
    a.seat = !carrying && (nearest_seat() || p->door_jump_spot().has_value());
    a.pick = carrying || (c && !c->hint().empty()) || (gear() && (gear()->looked_gear() || gear()->revive_target()));
    if (gun_station()) a.pick = true;
    const eng::Vec3 feet = p->global_position();
    for (const auto& ref : p->vehicles) {
        VehicleInterface* vi = VehicleInterface::of(ref.get());
        if (!vi) continue;
        if (vi->offers(VehicleOp::NearDoor) && !vi->near_door(feet).empty()) a.door = true;
        if (vi->offers(VehicleOp::NearRamp) && vi->near_ramp(feet)) a.ramp = true;
    }
    if (p->near_door()) a.door = true;
    return a;
}

// An empty name means no door of that vehicle is near, and the search goes on. At most one door is
// worked per press.
bool PlayerSeats::toggle_vehicle_door() {
    Player* p = player();
    if (!p) return false;
    for (const auto& ref : p->vehicles) {
        VehicleInterface* vi = VehicleInterface::of(ref.get());
        if (!vi || !vi->offers(VehicleOp::NearDoor) || !vi->offers(VehicleOp::ToggleDoor)) continue;
        // The name comes from the vehicle's own door table and goes back to it unchanged.
        std::string name = vi->near_door(p->global_position());
        if (name.empty()) continue;
        if (!ask_owner(ref.get(), name)) vi->toggle_door(name);
        return true;
    }
    return false;
}

void PlayerSeats::switch_seat() {
    VehicleInterface* vi = iface();
    if (!seated() || !vi) return;
    SeatPtr next = vi->next_free_seat(_seat->id);
    if (!next) return;
    // For a shared vehicle he keeps his old seat until the request is answered; otherwise sit
    // vacates it and takes the new one directly.
    if (NetLink* net = seat_net(this, _vehicle.get())) net->request_seat(_vehicle.get(), next->id, true);
    else sit(_vehicle.get(), next);
}

// Call it while the vehicle still exists and he is set down at an exit. If the ref is already dead
// he is stood up as well, in place.
void PlayerSeats::forget_vehicle(const eng::Node3D* vehicle) {
    if (_seat && (!_vehicle.valid() || _vehicle.get() == vehicle)) net_stand();
}

// True means the event was taken. Releases and key repeats are dropped at the top, so each branch
// below runs once per press.
bool PlayerSeats::input(const eng::InputEvent& e) {
    eng::InputMap* in = input_of(this);
    if (!in || !e.pressed || e.echo) return false;
    if (in->event_is_action(e, "interact")) {
        _interact_held = true;
        // The key is used up in a seat even when the vehicle refuses the exit.
        if (seated()) {
            leave();
            return true;
        }
        // The door jump comes before the seat search; otherwise a seat within reach in the cabin
        // would take the key.
        if (Player* p = player(); p && p->door_jump()) return true;
        // Hands full, no seat is taken.
        if (Carry* c = carry(); c && c->held.valid()) return false;
        // At a command post the key opens its view from above.
        if (World* w = World::of(this); w && player())
            if (CommandPost* post = CommandPost::near(*w, player()->global_position()))
                if (PostViews* views = w->find<PostViews>(); views && views->view && views->view->open_at(*post)) return true;
        return enter_nearest();
    }
    if (in->event_is_action(e, "switch_seat") && seated()) {
        switch_seat();
        return true;
    }
    if (in->event_is_action(e, "pick")) return pick();
    if (in->event_is_action(e, "ramp")) {
        // On foot with a magazine gun in hand R only reloads.
        const Arms* arms = Arms::of(this);
        // False passes the key on, so the weapon can still use it.
        if (!seated() && arms && Gear::def(arms->held_id()).has_mag()) return false;
        return ramp_near();
    }
    // Number keys pick a weapon from the drive seat, or from any seat that holds a weapon.
    if (e.type == eng::InputEvent::Type::Key && seated() && e.scancode >= SDL_SCANCODE_1 && e.scancode <= SDL_SCANCODE_4) {
        VehicleInterface* vi = iface();
        if (vi && vi->offers(VehicleOp::SelectWeapon) && (_seat->drive || vi->offers(VehicleOp::Armed))) {
            // The scancodes of 1 to 4 follow one another, so the subtraction gives an index from
            // 0: key 3 selects weapon 2.
            vi->select_weapon(int(e.scancode - SDL_SCANCODE_1));
            return true;
        }
    }
    // The lights on the press only: a held key that repeats would make them flicker.
    if (e.type == eng::InputEvent::Type::Key && e.scancode == SDL_SCANCODE_L && seated()) {
        VehicleInterface* vi = iface();
        if (vi && vi->offers(VehicleOp::ToggleLights) && !ask_owner(_vehicle.get(), "lights")) vi->toggle_lights();
        return true;
    }
    // The winch keys belong to the drive seat only.
    if (e.type == eng::InputEvent::Type::Key && (e.scancode == SDL_SCANCODE_H || e.scancode == SDL_SCANCODE_G) && seated() &&
        _seat->drive) {
        // A vehicle without a winch leaves the key untaken; G does not then drop gear, as that
        // branch is for a player on foot.
        VehicleInterface* vi = iface();
        const bool h = e.scancode == SDL_SCANCODE_H;
        if (vi && vi->offers(h ? VehicleOp::WinchToggle : VehicleOp::WinchRelease)) {
            if (h) vi->winch_toggle();
            else vi->winch_release();
            return true;
        }
    }
    if (e.type == eng::InputEvent::Type::Key && e.scancode == SDL_SCANCODE_G && !seated()) {
        PlayerGear* g = gear();
        Arms* arms = Arms::of(this);
        // An empty hand drops nothing, but the key still counts as used.
        if (g && arms)
            if (GearEntryPtr h = arms->held()) g->drop_gear(h);
        return true;
    }
    return false;
}

}  // namespace game
