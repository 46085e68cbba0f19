/*
 * Gives squads with a far goal a vehicle from the depot and sees each ride through to its end.
 * vehicles_tick groups the soldiers and, for each squad, either looks for a vehicle with
 * start_ride or advances the running ride with tick_ride. A ride goes from boarding to driving to
 * arrival, where end_ride sends everyone back to their normal orders. Transport helicopters unload
 * and then return through fly_home, while planes end through plane_dropped and plane_parked. The
 * shared state is _rides, with one entry per squad key; several steps erase the entry they are
 * working on, so its reference must not be used afterwards.
 */
#include "game/bots/squad_rides.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/strfmt.h"
#include "game/bots/bot_orders.h"
#include "game/bots/bot_seats.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/combat/damage.h"
#include "game/combat/sides.h"
#include "game/core/world.h"
#include "game/vehicles/cargo_plane.h"
#include "game/vehicles/depot.h"
#include "game/vehicles/helicopter.h"
#include "game/vehicles/vehicle_interface.h"

namespace game {

namespace {

// Distance on the ground plane; height is ignored, so a helicopter hovering right above a point is
// at distance 0.
float flat(const eng::Vec3& a, const eng::Vec3& b) { return glm::length(eng::Vec2(a.x - b.x, a.z - b.z)); }

std::string key_of(int side, int squad) { return std::to_string(side) + ":" + std::to_string(squad); }

}  // namespace

bool SquadRides::is_usable(const eng::Node* v) const { return usable ? usable(v) : BotSeats::usable(v); }

SquadRides::Kind SquadRides::kind(const eng::Node* v) const {
    // kind_of, like usable and grounded, takes the place of the built-in check whenever it is set.
    if (kind_of) return kind_of(v);
    if (const auto* h = dynamic_cast<const Helicopter*>(v)) return h->kind == "heli_attack" ? Kind::Attack : Kind::Heli;
    if (dynamic_cast<const CargoPlane*>(v)) return Kind::Plane;
    return Kind::Ground;
}

bool SquadRides::on_ground(const eng::Node* v) const {
    if (grounded) return grounded(v);
    if (const auto* h = dynamic_cast<const Helicopter*>(v)) return h->get_grounded();
    if (const auto* p = dynamic_cast<const CargoPlane*>(v)) return p->get_on_ground();
    // Ground vehicles have no flight state and count as down.
    return true;
}

float SquadRides::board_near(const std::string& class_key) {
    if (class_key == "CargoPlane") return 15.0f;
    if (class_key == "HeliCargo") return 13.0f;
    if (class_key == "HeliTransport" || class_key == "HeliAttack") return 9.0f;
    return BOARD_NEAR;
}

eng::Vec3 SquadRides::landing_zone(const eng::Vec3& from, const eng::Vec3& goal) {
    eng::Vec2 d(goal.x - from.x, goal.z - from.z);
    const float D = glm::length(d);
    // Too short to give a direction; dividing by D would yield no usable vector.
    if (D < 1e-3f) return eng::Vec3(goal.x, 0.0f, goal.z);
    const eng::Vec2 u = d / D;
    // The zone is pulled back from the goal toward the start, but never to less than 300 m from
    // the start. With D = 400 the pull is at most 100 m; with D = 250 it is 0 and the zone is the
    // goal itself.
    const float back = std::min(LZ_BACK, std::max(D - 300.0f, 0.0f));
    return eng::Vec3(goal.x - u.x * back, 0.0f, goal.z - u.y * back);
}

bool SquadRides::occupied(eng::Node3D* v) const {
    // Two checks are needed: the seat list knows whoever holds a real seat, while a soldier in a
    // "cabin" place is found only through his own seat_vehicle.
    if (VehicleInterface* vi = VehicleInterface::of(v))
        for (const SeatPtr& s : vi->seat_list())
            if (s && !s->free()) return true;
    for (const auto& r : _bots.troopers)
        if (const Trooper* t = r.get(); t && t->seat_vehicle.get() == v) return true;
    return false;
}

// A vehicle is taken from the moment a ride is recorded, before anyone sits in it, so that two
// squads don't walk to the same one.
bool SquadRides::reserved(const eng::Node3D* vehicle) const {
    if (!vehicle) return false;
    for (const auto& [key, r] : _rides)
        if (r.vehicle.get() == vehicle) return true;
    return false;
}

const SquadRides::Ride* SquadRides::ride_of(int side, int squad) const {
    auto it = _rides.find(key_of(side, squad));
    return it == _rides.end() ? nullptr : &it->second;
}

void SquadRides::log(const std::string& line) const {
    if (_world.switches().has("botlog")) eng::Log::info("БОТЫ поездка: " + line);
}

void SquadRides::forget_rides() { _rides.clear(); }

// Out of the vehicle first, then the orders anew, which replace the boarding or driving order the
// ride had given.
void SquadRides::release(Trooper& t) {
    if (t.seated()) _bots.leave_vehicle(t);
    if (_bots.orders) _bots.orders->apply_bot(t);
}

void SquadRides::vehicles_tick() {
    // The live soldiers by side and squad, in list order; a squad's lead is its first.
    std::map<std::string, Group> groups;
    // The map sorts its keys as text; this list keeps the order of first appearance, which decides
    // who picks a vehicle first. A ride started earlier in the pass already reserves its vehicle
    // against the later squads.
    std::vector<std::string> order;
    for (const auto& r : _bots.troopers) {
        Trooper* t = r.get();
        // Soldiers out of every squad go on foot.
        if (!t || !t->alive() || t->net_puppet || t->squad <= 0) continue;
        const std::string key = key_of(t->side, t->squad);
        auto [it, fresh] = groups.try_emplace(key);
        if (fresh) order.push_back(key);
        it->second.push_back(t);
    }
    for (const std::string& key : order) {
        const Group& g = groups[key];
        Trooper& lead = *g.front();
        // Without orders the goal is the lead's own position, so the distance is 0.
        const eng::Vec3 goal = _bots.orders ? _bots.orders->goal_of(lead) : lead.global_position();
        const float far = flat(lead.global_position(), goal);
        // Either call may erase or insert the ride, so the iterator is not touched after it. The
        // key stays valid because it lives in the order list, not in _rides.
        auto it = _rides.find(key);
        if (it != _rides.end()) tick_ride(key, it->second, goal, far);
        else start_ride(key, g, far);
    }
}

void SquadRides::start_ride(const std::string& key, const Group& g, float far) {
    if (far < RIDE_FROM) return;
    Trooper& lead = *g.front();
    bool allow = true;
    std::vector<int> list;
    // Where a player commands the side, his settings for the squad apply: "allow" counts as true
    // when missing, and "list" names depot spots by index. An empty list leaves every spot open.
    if (_bots.orders && _bots.orders->player_controls(lead.side)) {
        const eng::Variant veh = _bots.orders->vehicles_of(lead.number, lead.side);
        allow = veh.get("allow").as_bool(true);
        if (veh.get("list").is_array())
            for (const eng::Variant& v : veh.get("list").as_array())
                if (v.is_number()) list.push_back(int(v.as_int()));
    }
    if (!allow) return;
    Depot* depot = _world.depot.get();
    if (!depot) return;
    eng::Node3D* best = nullptr;
    int best_spot = -1;
    float best_score = 0.0f;
    for (size_t i = 0; i < depot->spots.size(); ++i) {
        eng::Node3D* v = depot->spots[i].current.get();
        // Cheap checks on the vehicle itself come first; the side, its occupants and other squads'
        // claims are checked below.
        if (!v || v->is_queued_for_deletion() || !is_usable(v) || Damage::wrecked(v) || BotSeats::is_aa_gun(v)) continue;
        if (!list.empty() && std::find(list.begin(), list.end(), int(i)) == list.end()) continue;
        if (Sides::side_of(v) != lead.side || occupied(v) || reserved(v)) continue;
        const Kind k = kind(v);
        // Starts as a ground vehicle; aircraft replace both values, and are skipped when the goal
        // is nearer than their own minimum distance.
        float rank = GROUND_RANK, reach = GROUND_REACH;
        if (k == Kind::Plane) {
            if (far < PLANE_FROM) continue;
            rank = PLANE_RANK, reach = AIR_REACH;
        } else if (k == Kind::Heli || k == Kind::Attack) {
            if (far < AIR_FROM) continue;
            rank = k == Kind::Attack ? ATTACK_RANK : HELI_RANK, reach = AIR_REACH;
        }
        const float d = flat(v->global_position(), lead.global_position());
        if (d > reach) continue;
        // A carrier is worth it only for two or more.
        if (k == Kind::Plane || k == Kind::Heli) {
            // Members up to 50 m beyond the lead's reach still count, as a squad is spread out
            // around its lead.
            int near = 0;
            for (Trooper* t : g)
                if (flat(t->global_position(), v->global_position()) <= reach + 50.0f) ++near;
            if (near < 2) continue;
        }
        const float s = score(rank, d);
        // The lowest score wins, and on a tie the earlier spot stays.
        if (!best || s < best_score) best = v, best_score = s, best_spot = int(i);
    }
    if (!best) return;
    const Kind k = kind(best);
    const bool air = k != Kind::Ground;
    Ride r;
    r.vehicle = best;
    const size_t room = BotSeats::ride_seats(best).size();
    // Seats are given in list order to those near enough; members who are too far off or beyond
    // the last seat keep their own orders and go without the ride.
    for (Trooper* t : g)
        if (r.crew.size() < room && flat(t->global_position(), best->global_position()) <= (air ? CREW_NEAR_AIR : CREW_NEAR))
            r.crew.emplace_back(t);
    if (r.crew.empty()) return;
    // Only transport helicopters get a home spot and a landing zone. The zone is fixed here from
    // where the vehicle stands now, so a goal that changes later does not move it.
    if (k == Kind::Heli) {
        r.home = best_spot;
        r.has_lz = true;
        const eng::Vec3 goal = _bots.orders ? _bots.orders->goal_of(lead) : lead.global_position();
        r.lz = landing_zone(best->global_position(), goal);
    }
    log(eng::strfmt("отряд %s берёт %s, экипаж %d, до цели %.0f м",
                    {key, best->name(), int(r.crew.size()), far}));
    _rides[key] = std::move(r);
}

void SquadRides::tick_ride(const std::string& key, Ride& r, const eng::Vec3& goal, float far) {
    eng::Node3D* v = r.vehicle.get();
    const bool valid = v && !v->is_queued_for_deletion() && !Damage::wrecked(v);
    // After the jump the ride only waits for the plane. Each call adds 1 to t, so the limits are
    // in seconds only as long as the tick comes once a second.
    if (r.dropped) {
        // The squad is out; the plane's way home ends at "parked", at its loss, or in time.
        r.t += 1.0f;
        if (!valid) {
            log("отряд " + key + ": самолёта нет");
            _rides.erase(key);
        } else if (r.t > RETURN_WAIT) {
            log("отряд " + key + ": самолёт не вернулся вовремя");
            // Read before the erase, which destroys r together with its crew.
            Trooper* pilot = r.crew.empty() ? nullptr : r.crew.front().get();
            _rides.erase(key);
            // A pilot still in the air keeps his seat; he is let go only when he is already out or
            // the plane is down.
            if (pilot && pilot->alive() && (!pilot->seated() || on_ground(v))) release(*pilot);
        }
        return;
    }
    if (r.back) return fly_home(key, r);
    const Kind k = valid ? kind(v) : Kind::Ground;
    const eng::Vec3 dest = r.has_lz ? r.lz : goal;
    const float vd = valid ? flat(dest, v->global_position()) : 0.0f;
    // Either the vehicle or the squad's lead near enough to the target ends a ground ride.
    bool arrived = vd < ARRIVE || far < ARRIVE;
    // A transport helicopter must also have landed before anyone gets out. An attack helicopter
    // never counts as arrived, so it stays with its squad until it is lost or the ride is ended
    // elsewhere.
    if (valid && (k == Kind::Heli || k == Kind::Attack))
        arrived = (vd < HELI_ARRIVE || far < ARRIVE) && on_ground(v) && k != Kind::Attack;
    // Nearness does not end a plane's ride; the pilot's drop does, through plane_dropped.
    if (valid && k == Kind::Plane) arrived = false;
    VehicleInterface* vi = valid ? VehicleInterface::of(v) : nullptr;
    // A home spot marks a transport helicopter. If nobody of the crew is at its controls, the code
    // falls through and the whole ride ends below.
    if (valid && arrived && r.home >= 0) {
        // Down at the landing zone: the squad out, the pilot home.
        // The pilot: the one at the controls (a helicopter's "pilot" seat).
        Trooper* pilot = nullptr;
        for (const auto& ref : r.crew)
            if (Trooper* t = ref.get(); t && vi && t->seat_vehicle.get() == v)
                if (SeatPtr s = vi->seat(t->seat); s && s->drive) pilot = t;
        if (pilot) {
            int out = 0;
            const std::vector<eng::NodeRef<Trooper>> crew = r.crew;
            for (const auto& ref : crew) {
                Trooper* t = ref.get();
                if (!t || t == pilot) continue;
                if (t->seated()) ++out;
                release(*t);
            }
            log(eng::strfmt("отряд %s: вертолёт сел у зоны высадки, вышли %d, летит домой", {key, out}));
            r.back = true;
            r.crew = {eng::NodeRef<Trooper>(pilot)};
            // The same counter now measures the flight home against RETURN_WAIT.
            r.t = 0.0f;
            return;
        }
    }
    if (!valid || arrived) {
        log(eng::strfmt("отряд %s выходит: %s", {key, valid ? std::string("прибыли") : std::string("машины нет")}));
        return end_ride(key);
    }
    r.t += 1.0f;
    const bool air = k != Kind::Ground;
    const float wait = air ? BOARD_WAIT_AIR : BOARD_WAIT;
    const float near = board_near(BotSeats::class_key(v));
    native::BotBrain* brain = _bots.hive();
    bool all_aboard = true;
    // A copy, since drop removes entries from r.crew while this loop runs.
    const std::vector<eng::NodeRef<Trooper>> crew = r.crew;
    for (const auto& ref : crew) {
        Trooper* t = ref.get();
        auto drop = [&] { std::erase(r.crew, ref); };
        if (!t || !t->alive()) {
            drop();
            continue;
        }
        if (t->seated()) continue;
        // Whoever boards in this very tick still counts as missing, so the vehicle leaves at the
        // next tick at the earliest, unless the wait is over.
        all_aboard = false;
        if (flat(t->global_position(), v->global_position()) <= near) {
            // The seats are tried in the order ride_seats gives, until one takes him.
            for (const std::string& seat : BotSeats::ride_seats(v))
                if (_bots.seats && _bots.seats->enter_vehicle(*t, v, seat)) {
                    log(t->nick() + " садится: " + seat);
                    break;
                }
        } else if (r.t > STRAGGLE * wait) {
            // Long overdue and still not near: he leaves the crew, so that he no longer holds up
            // the start, and gets his normal orders back.
            drop();
            log(t->nick() + " отстал");
            if (_bots.orders) _bots.orders->apply_bot(*t);
        } else if (brain && t->id >= 0) {
            // Sent again at each tick with the vehicle's present position, so the walk follows a
            // vehicle that has moved.
            brain->set_order(t->id, native::ORDER_MOVE, {v->global_position()}, BOARD_NEAR);
        }
    }
    // The driver: the last of the crew at a wheel of this vehicle.
    Trooper* driver = nullptr;
    for (const auto& ref : r.crew) {
        Trooper* t = ref.get();
        if (!t || t->seat_vehicle.get() != v || !vi) continue;
        if (SeatPtr s = vi->seat(t->seat); s && s->drive) driver = t;
    }
    // With nobody at the controls there is no one to order; the crew goes on boarding at the next
    // tick.
    if (!driver || !brain || driver->id < 0) return;
    // Leaves with everyone aboard, or short of some once the wait is over. The order is renewed at
    // each tick, so without a landing zone the driver follows a changed goal; only the log line is
    // limited to the first time.
    if (all_aboard || r.t > wait) {
        if (!r.driving)
            log(eng::strfmt(air ? "отряд %s взлетает, %s за штурвалом, до цели %.0f м"
                                : "отряд %s едет, %s за рулём, до цели %.0f м",
                            {key, driver->nick(), vd}));
        r.driving = true;
        brain->set_order(driver->id, native::ORDER_MOVE, {dest}, DRIVE_RADIUS);
    } else if (!r.driving) {
        // At the controls already, the driver waits where the vehicle stands.
        if (air) brain->set_order(driver->id, native::ORDER_WAIT, {}, 0.0f);
        else brain->set_order(driver->id, native::ORDER_MOVE, {v->global_position()}, BOARD_NEAR);
    }
}

void SquadRides::fly_home(const std::string& key, Ride& r) {
    eng::Node3D* v = r.vehicle.get();
    const bool valid = v && !v->is_queued_for_deletion() && !Damage::wrecked(v);
    Trooper* pilot = r.crew.empty() ? nullptr : r.crew.front().get();
    // The flight home depends on this one pilot in this one vehicle; if either is lost or he has
    // left it, the ride is dropped.
    if (!valid || !pilot || !pilot->alive() || pilot->seat_vehicle.get() != v) {
        log("отряд " + key + ": полёт домой прерван");
        _rides.erase(key);
        if (pilot) release(*pilot);
        return;
    }
    Depot* depot = _world.depot.get();
    // Without a valid depot spot, home is wherever the vehicle is, so it is home as soon as it
    // stands on the ground.
    eng::Vec3 home = v->global_position();
    if (depot && r.home >= 0 && r.home < int(depot->spots.size())) {
        const DepotSpot& spot = depot->spots[size_t(r.home)];
        home = spot.xform.origin;
        // The depot has put another vehicle on the spot: down beside it.
        if (eng::Node3D* c = spot.current.get(); c && c != v && !c->is_queued_for_deletion())
            home += glm::normalize(spot.xform.basis[0]) * HOME_BESIDE;
    }
    r.t += 1.0f;
    // Passing low over the spot is not enough; it must have landed there.
    const bool home_now = on_ground(v) && flat(v->global_position(), home) < HOME_NEAR;
    if (home_now || r.t > RETURN_WAIT) {
        log(eng::strfmt("отряд %s: вертолёт %s", {key, home_now ? std::string("дома") : std::string("не долетел вовремя")}));
        _rides.erase(key);
        release(*pilot);
        return;
    }
    if (native::BotBrain* brain = _bots.hive(); brain && pilot->id >= 0)
        brain->set_order(pilot->id, native::ORDER_MOVE, {home}, DRIVE_RADIUS);
}

std::string SquadRides::key_of_pilot(const Trooper& pilot) const { return key_of(pilot.side, pilot.squad); }

void SquadRides::plane_dropped(Trooper& pilot) {
    auto it = _rides.find(key_of_pilot(pilot));
    if (it == _rides.end()) return;
    // From here on tick_ride takes its waiting branch and gives no more orders, so the pilot is
    // not sent back to the squad's goal.
    it->second.dropped = true;
    it->second.t = 0.0f;
    // Only the pilot stays with the plane.
    it->second.crew = {eng::NodeRef<Trooper>(&pilot)};
    log("отряд " + it->first + " прыгает");
}

void SquadRides::plane_parked(Trooper& pilot) {
    // The ramp comes first, because release takes the pilot out of the seat through which the
    // plane is found.
    if (auto* plane = dynamic_cast<CargoPlane*>(pilot.seat_vehicle.get())) plane->ramp_target = 0.0f;
    const std::string key = key_of_pilot(pilot);
    if (_rides.erase(key)) log("отряд " + key + ": самолёт на стоянке");
    // Done even when the ride is already gone, for instance after its return time ran out.
    release(pilot);
}

void SquadRides::end_ride(const std::string& key) {
    auto it = _rides.find(key);
    if (it == _rides.end()) return;
    // The crew is copied and the entry erased before anyone is released, so the vehicle is no
    // longer reserved while they get out and take up their orders.
    const std::vector<eng::NodeRef<Trooper>> crew = it->second.crew;
    _rides.erase(it);
    for (const auto& ref : crew)
        if (Trooper* t = ref.get()) release(*t);
}

}  // namespace game
