/*
 * Puts soldiers into vehicle seats, takes them out, and while they ride passes the brain's driving
 * and aim on to the vehicle. There are two kinds of seat: those the vehicle itself records,
 * reached through VehicleInterface, and cabin places, which exist only as a name on the soldier
 * and a position in the tables here. enter_vehicle sets the soldier's vehicle and seat, ride works
 * from that pair on each call, and leave_vehicle clears it. The key from class_key selects the
 * seat list, the cabin places and the way out, so these must agree with one another.
 */
#include "game/bots/bot_seats.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/combat/damage.h"
#include "game/core/net_link.h"
#include "game/core/world.h"
#include "game/player/avatar.h"
#include "game/player/player.h"
#include "game/vehicles/aa_gun.h"
#include "game/vehicles/cargo_plane.h"
#include "game/vehicles/helicopter.h"
#include "game/vehicles/jeep.h"
#include "game/vehicles/rocket_truck.h"
#include "game/vehicles/tank.h"
#include "game/vehicles/vehicle_interface.h"
#include "game/world/airfield_layout.h"
#include "game/world/spawns.h"

namespace game {

namespace {

bool finite3(const eng::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A vehicle's own bodies do not count as obstacles to the free ground beside it.
eng::Vec3 free_beside(eng::Node3D* v, const eng::Vec3& p) {
    eng::PhysicsWorld* pw = v->tree() ? eng::PhysicsWorld::of(v->tree()) : nullptr;
    if (!pw) return p;
    return Spawns::nearest_free(pw, p, BotSeats::EXIT_FREE, {v->instance_id()});
}

}  // namespace

// Whatever fits no other class ends as "Jeep", null included, so the result does not prove what
// the vehicle is; usable tests that. Helicopter kinds other than heli_attack and heli_cargo count
// as transports.
std::string BotSeats::class_key(const eng::Node* v) {
    if (const auto* h = dynamic_cast<const Helicopter*>(v)) {
        if (h->kind == "heli_attack") return "HeliAttack";
        if (h->kind == "heli_cargo") return "HeliCargo";
        return "HeliTransport";
    }
    if (dynamic_cast<const CargoPlane*>(v)) return "CargoPlane";
    if (dynamic_cast<const Tank*>(v)) return "Tank";
    if (dynamic_cast<const AAGun*>(v)) return "AAGun";
    return "Jeep";
}

// Unknown keys get the jeep's seats. The lists are static, so the returned reference stays valid.
const std::vector<std::string>& BotSeats::seats_of(const std::string& key) {
    static const std::vector<std::string> JEEP{"driver", "passenger", "rear_l", "rear_r"};
    static const std::vector<std::string> TANK{"driver", "gunner", "commander"};
    static const std::vector<std::string> AA_GUN{"gunner"};
    static const std::vector<std::string> HELI_TRANSPORT{"pilot", "minigun_l", "minigun_r", "copilot"};
    static const std::vector<std::string> HELI_ATTACK{"pilot", "gunner"};
    static const std::vector<std::string> PILOTS{"pilot", "copilot"};
    if (key == "Tank") return TANK;
    if (key == "AAGun") return AA_GUN;
    if (key == "HeliTransport") return HELI_TRANSPORT;
    if (key == "HeliAttack") return HELI_ATTACK;
    if (key == "HeliCargo" || key == "CargoPlane") return PILOTS;
    return JEEP;
}

// Places are in the vehicle's own space and their index is the cabin number, so reordering a list
// moves the seats. The plane's list alternates 0.8 and -0.8 in x for each z, which puts cabin3 at
// (-0.8, 1.45, -2).
const std::vector<eng::Vec3>& BotSeats::cabin_of(const std::string& key) {
    static const std::vector<eng::Vec3> NONE;
    static const std::vector<eng::Vec3> TRANSPORT{{0.7f, 0.9f, -1.6f}, {-0.7f, 0.9f, -1.6f}, {0.7f, 0.9f, 0.4f},
                                                  {-0.7f, 0.9f, 0.4f}, {0.7f, 0.9f, 2.4f},  {-0.7f, 0.9f, 2.4f}};
    static const std::vector<eng::Vec3> CARGO{{0.9f, 1.3f, -2.0f}, {-0.9f, 1.3f, -2.0f}, {0.9f, 1.3f, 0.5f},
                                              {-0.9f, 1.3f, 0.5f}, {0.9f, 1.3f, 3.0f},   {-0.9f, 1.3f, 3.0f},
                                              {0.9f, 1.3f, 5.5f},  {-0.9f, 1.3f, 5.5f}};
    static const std::vector<eng::Vec3> PLANE = [] {
        std::vector<eng::Vec3> out;
        for (float z : {-4.0f, -2.0f, 0.0f, 2.0f, 4.0f}) {
            out.emplace_back(0.8f, 1.45f, z);
            out.emplace_back(-0.8f, 1.45f, z);
        }
        return out;
    }();
    if (key == "HeliTransport") return TRANSPORT;
    if (key == "HeliCargo") return CARGO;
    if (key == "CargoPlane") return PLANE;
    return NONE;
}

// Recorded seats come first, then the cabin: a cargo plane gives pilot, copilot and cabin0 to
// cabin9.
std::vector<std::string> BotSeats::ride_seats(const eng::Node* v) {
    const std::string key = class_key(v);
    std::vector<std::string> out = seats_of(key);
    for (size_t i = 0; i < cabin_of(key).size(); ++i) out.push_back("cabin" + std::to_string(i));
    return out;
}

// Gives the number after "cabin", or -1 for any other name. "cabin12" gives 12; "cabin",
// "cabin1x", "cabin-1" and "cabin1234" all give -1, the last because at most three characters may
// follow the word. Whether the vehicle has such a place is for the caller to check.
int BotSeats::cabin_index(const std::string& seat) {
    if (seat.rfind("cabin", 0) != 0 || seat.size() == 5 || seat.size() > 8) return -1;
    int n = -1;
    const char* first = seat.data() + 5;
    const char* last = seat.data() + seat.size();
    auto [end, err] = std::from_chars(first, last, n);
    return err == std::errc() && end == last && n >= 0 ? n : -1;
}

bool BotSeats::usable(const eng::Node* v) {
    // The rocket truck is ruled out before the casts below, so it is refused even where it also
    // passes as one of those classes.
    if (!v || dynamic_cast<const RocketTruck*>(v)) return false;
    return dynamic_cast<const Jeep*>(v) || dynamic_cast<const Tank*>(v) || dynamic_cast<const AAGun*>(v) ||
           dynamic_cast<const Helicopter*>(v) || dynamic_cast<const CargoPlane*>(v);
}

bool BotSeats::is_aa_gun(const eng::Node* v) { return dynamic_cast<const AAGun*>(v) != nullptr; }

// From a brake of 0.3 up the throttle is ignored and the vehicle is driven backwards: a brake of
// 0.5 gives a drive of -0.3. The handbrake joins in above 0.9, and only at low speed. Non-finite
// values count as 0, so they do not reach the vehicle.
BotSeats::Inputs BotSeats::inputs_of(const native::HiveDrive& d, float speed) {
    Inputs in;
    const float throttle = std::isfinite(d.throttle) ? std::clamp(d.throttle, -1.0f, 1.0f) : 0.0f;
    const float brake = std::isfinite(d.brake) ? std::clamp(d.brake, 0.0f, 1.0f) : 0.0f;
    in.drive = brake < 0.3f ? throttle : -0.6f * brake;
    in.steer = std::isfinite(d.steer) ? std::clamp(d.steer, -1.0f, 1.0f) : 0.0f;
    in.handbrake = brake > 0.9f && std::abs(speed) < HANDBRAKE_BELOW;
    return in;
}

// Picks the strip with the nearest centre across both airfields, counting those whose name ends in
// "runway". Its rotation is in degrees from +z towards +x, so 90 gives the direction (1, 0, 0).
// When none is found the centre is p itself on the ground, with the direction and length a Runway
// starts with.
BotSeats::Runway BotSeats::runway_near(const eng::Vec3& p) const {
    Runway out;
    out.center = eng::Vec3(p.x, 0.0f, p.z);
    const World* w = _bots.world();
    if (!w) return out;
    float best = 0.0f;
    bool found = false;
    for (const eng::Variant* raw : {&w->airfield_layout, &w->jungle_layout}) {
        if (!raw->get("strips").is_array()) continue;  // that airfield is not built
        const AirfieldLayout layout = AirfieldLayout::parse(*raw, "runway");
        for (const AirfieldLayout::Strip& s : layout.strips) {
            const std::string_view tail = "runway";
            if (s.name.size() < tail.size() || s.name.compare(s.name.size() - tail.size(), tail.size(), tail) != 0)
                continue;
            const float d = glm::length(eng::Vec2(p.x, p.z) - s.center);
            if (found && d >= best) continue;
            found = true;
            best = d;
            const float r = glm::radians(s.rot);
            out.center = eng::Vec3(s.center.x, 0.0f, s.center.y);
            out.dir = eng::Vec3(std::sin(r), 0.0f, std::cos(r));
            out.length = s.length;
        }
    }
    return out;
}

// The vehicle keeps no record of cabin places, so the soldiers' own seat names are searched
// instead.
bool BotSeats::cabin_taken(const eng::Node3D* v, const std::string& seat) const {
    if (!v) return false;
    for (const auto& r : _bots.troopers)
        if (const Trooper* t = r.get(); t && t->seat_vehicle.get() == v && t->seat == seat) return true;
    return false;
}

// Each refusal comes before leave_vehicle, so a soldier who cannot get the new seat keeps the one
// he has. Keep that order when adding checks.
bool BotSeats::enter_vehicle(Trooper& t, eng::Node3D* v, const std::string& seat) {
    VehicleInterface* vi = VehicleInterface::of(v);
    if (!vi || Damage::wrecked(v)) return false;
    native::BotBrain* brain = _bots.hive();
    const int cabin = cabin_index(seat);
    // The prefix test also catches malformed names such as "cabinX", which are then refused here
    // instead of being looked up among the recorded seats.
    if (cabin >= 0 || seat.rfind("cabin", 0) == 0) {
        if (cabin < 0 || cabin >= int(cabin_of(class_key(v)).size()) || cabin_taken(v, seat)) return false;
        if (t.seated()) leave_vehicle(t);
        t.seat_vehicle = v;
        t.seat = seat;
        t.seated_physics(true);
        // A cabin passenger neither drives nor shoots, and no seat message is sent for him.
        if (brain && t.id >= 0) brain->set_vehicle(t.id, v, false, false);
        return true;
    }
    SeatPtr rec = vi->seat(seat);
    if (!rec || !rec->free()) return false;
    if (t.seated()) leave_vehicle(t);
    vi->occupy(seat, &t);
    t.seat_vehicle = v;
    t.seat = seat;
    t.seated_physics(true);
    seat_message(t, v, seat, true);
    const bool aa = is_aa_gun(v);
    // An anti-aircraft gun is never driven, even when its seat record says so; its soldier counts
    // as a shooter.
    const bool drives = rec->drive && !aa;
    const bool shoots = seat == "gunner" || aa || rec->gun;
    if (brain && t.id >= 0) {
        brain->set_vehicle(t.id, v, drives, shoots);
        // A pilot flies it: a helicopter from where it stands, the plane from its runway.
        if (const auto* h = dynamic_cast<const Helicopter*>(v); h && drives)
            brain->set_air(t.id, h->kind == "heli_attack" ? native::AIR_ATTACK : native::AIR_HELI, eng::Vec3(0.0f),
                           eng::Vec3(0.0f, 0.0f, -1.0f), 0.0f);
        if (dynamic_cast<const CargoPlane*>(v) && drives) {
            const Runway r = runway_near(v->global_position());
            brain->set_air(t.id, native::AIR_PLANE, r.center, r.dir, r.length);
        }
    }
    return true;
}

void BotSeats::leave_vehicle(Trooper& t) {
    // Depends on t.seated(), so it has to come before the seat is cleared below.
    if (native::BotBrain* brain = _bots.hive(); brain && t.id >= 0 && t.seated())
        brain->set_air(t.id, native::AIR_NONE, eng::Vec3(0.0f), eng::Vec3(0.0f, 0.0f, -1.0f), 0.0f);
    eng::Node3D* v = t.seat_vehicle.get();
    const std::string seat = t.seat;
    // The way out starts as the present position, which is kept when the vehicle is already gone.
    eng::Vec3 out = t.global_position();
    if (v && !seat.empty()) {
        const eng::Transform xf = v->global_transform();
        const int cabin = cabin_index(seat);
        const auto& places = cabin_of(class_key(v));
        if (cabin >= 0 && cabin < int(places.size())) {
            const eng::Vec3 place = places[size_t(cabin)];
            const std::string key = class_key(v);
            // Passengers of the cargo plane and cargo helicopter come out 14 along the vehicle's
            // negative z, whatever their place. Others step out on their own side: cabin1 of a
            // transport, at x = -0.7, leaves at x = -EXIT_SIDE and z = -1.6.
            const eng::Vec3 local = key == "CargoPlane" || key == "HeliCargo"
                                        ? eng::Vec3(0.0f, 0.0f, -14.0f)
                                        : eng::Vec3(place.x >= 0.0f ? EXIT_SIDE : -EXIT_SIDE, 0.0f, place.z);
            out = free_beside(v, xf.xform(local));
        } else if (VehicleInterface* vi = VehicleInterface::of(v)) {
            seat_message(t, v, seat, false);
            out = vi->vacate(seat);
            if (dynamic_cast<Helicopter*>(v)) {
                // For helicopters the spot from vacate is replaced by one 3.4 to the side the
                // soldier is on, at his own z: from a local (-0.5, 1, 2) he gets out at (-3.4, 0,
                // 2).
                const eng::Vec3 in = xf.xform_inv(t.global_position());
                out = free_beside(v, xf.xform(eng::Vec3(in.x >= 0.0f ? 3.4f : -3.4f, 0.0f, in.z)));
            }
        }
    }
    t.seat_vehicle.reset();
    t.seat.clear();
    t.seated_physics(false);
    // A non-finite spot is skipped, since it would spoil the soldier's position; otherwise he is
    // set down slightly above it.
    if (finite3(out)) t.set_global_position(out + eng::Vec3(0.0f, 0.2f, 0.0f));
    t.velocity = eng::Vec3(0.0f);
    if (Avatar* av = t.avatar.get()) av->stand();
    if (native::BotBrain* brain = _bots.hive(); brain && t.id >= 0) brain->set_vehicle(t.id, nullptr, false, false);
}

void BotSeats::ride(Trooper& t) {
    eng::Node3D* v = t.seat_vehicle.get();
    if (!v || v->is_queued_for_deletion() || Damage::wrecked(v)) return leave_vehicle(t);
    // Comes before the early returns below, so the body follows the vehicle even for cabin
    // passengers and without a brain.
    place_seated(t);
    native::BotBrain* brain = _bots.hive();
    VehicleInterface* vi = VehicleInterface::of(v);
    if (!brain || t.id < 0 || !vi || cabin_index(t.seat) >= 0) return;
    SeatPtr rec = vi->seat(t.seat);
    if (!rec) return;
    const bool aa = is_aa_gun(v);
    if (rec->drive && !aa) {
        const native::HiveDrive d = brain->get_drive(t.id);
        if (auto* car = dynamic_cast<native::CarBody*>(v)) {
            const Inputs in = inputs_of(d, glm::length(car->linear_velocity()));
            car->drive_input = in.drive;
            car->steer_input = in.steer;
            car->handbrake = in.handbrake;
        } else if (auto* tank = dynamic_cast<native::TankBody*>(v)) {
            const Inputs in = inputs_of(d, glm::length(tank->linear_velocity()));
            tank->drive_input = in.drive;
            tank->steer_input = in.steer;
        } else if (d.air) {
            fly(v, d);
        }
    }
    // The trigger is set on each call, also when the brain does not want to fire, so that it is
    // let go again. A helicopter's pilot may shoot as well as its gunners.
    if (vi->offers(VehicleOp::SetTrigger) && (t.seat == "gunner" || aa || rec->gun || (t.seat == "pilot" && dynamic_cast<Helicopter*>(v))))
        vi->set_trigger(t.seat, brain->wants_fire(t.id), brain->get_aim(t.id));
}

// Clamps the brain's values to the range of each control, with non-finite ones as 0. The sign of
// pitch differs between the two bodies: 0.4 goes to a helicopter as 0.4 and to an aircraft's
// elevator as -0.4. Vehicles of other kinds are left untouched.
void BotSeats::fly(eng::Node3D* v, const native::HiveDrive& d) {
    auto f = [](float x, float lo) { return std::isfinite(x) ? std::clamp(x, lo, 1.0f) : 0.0f; };
    if (auto* h = dynamic_cast<native::HeliBody*>(v)) {
        h->collective = f(d.lift, -1.0f);
        h->pitch_in = f(d.pitch, -1.0f);
        h->side_in = f(d.roll, -1.0f);
        h->yaw_in = f(d.yaw, -1.0f);
        h->acro = false;
        h->engine_on = d.engine;
    } else if (auto* a = dynamic_cast<native::AircraftBody*>(v)) {
        a->throttle = f(d.throttle, 0.0f);
        a->elevator = -f(d.pitch, -1.0f);
        a->aileron = f(d.roll, -1.0f);
        a->rudder = f(d.yaw, -1.0f);
        a->taxi = f(d.steer, -1.0f);
        a->brake = d.brake > 0.5f;
        a->engine_on = d.engine;
    }
}

void BotSeats::place_seated(Trooper& t) {
    eng::Node3D* v = t.seat_vehicle.get();
    if (!v) return;
    Avatar* av = t.avatar.get();
    const eng::Transform xf = v->global_transform();
    const int cabin = cabin_index(t.seat);
    if (cabin >= 0) {
        const auto& places = cabin_of(class_key(v));
        if (cabin >= int(places.size())) return;
        t.set_global_position(xf.xform(places[size_t(cabin)]));
        const eng::Vec3 f = xf.basis[2];
        if (av) av->walking(t.global_position(), std::atan2(-f.x, -f.z), 0.0f, true);
        return;
    }
    VehicleInterface* vi = VehicleInterface::of(v);
    SeatPtr rec = vi ? vi->seat(t.seat) : nullptr;
    eng::Node3D* eye = rec ? rec->eye.get() : nullptr;
    if (!eye) return;
    const eng::Transform et = eye->global_transform();
    // The soldier's origin is at his feet, so it goes below the seat's eye point by the eye
    // height.
    t.set_global_position(et.origin - eng::Vec3(0.0f, Player::EYE, 0.0f));
    if (!av) return;
    if (rec->pose == "stand") {
        // The vehicle's x axis is flipped when the eye is on the negative side, so soldiers
        // standing left and right are turned in opposite directions.
        const eng::Vec3 side = xf.basis[0] * (xf.xform_inv(et.origin).x >= 0.0f ? 1.0f : -1.0f);
        av->walking(t.global_position(), std::atan2(-side.x, -side.z), 0.0f, true);
        return;
    }
    av->seated(et, rec->pose.empty() ? "sit_drive" : rec->pose);
}

// Does nothing offline, or when the soldier or the vehicle has no network id, as the message names
// both by it.
void BotSeats::seat_message(Trooper& t, eng::Node3D* v, const std::string& seat, bool on) {
    World* w = _bots.world();
    NetLink* net = w ? w->net_link.get() : nullptr;
    if (!net || !net->online() || t.eid == 0 || !net->eid_of(v)) return;
    net->request_bot_seat(v, seat, on, int(t.eid));
}

}  // namespace game
