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

float flat(const eng::Vec3& a, const eng::Vec3& b) { return glm::length(eng::Vec2(a.x - b.x, a.z - b.z)); }

std::string key_of(int side, int squad) { return std::to_string(side) + ":" + std::to_string(squad); }

bool is_aircraft(const eng::Node* v) {
    return dynamic_cast<const Helicopter*>(v) || dynamic_cast<const CargoPlane*>(v);
}

}  // namespace

bool SquadRides::is_usable(const eng::Node* v) const { return usable ? usable(v) : BotSeats::usable(v); }

bool SquadRides::occupied(eng::Node3D* v) const {
    if (VehicleInterface* vi = VehicleInterface::of(v))
        for (const SeatPtr& s : vi->seat_list())
            if (s && !s->free()) return true;
    for (const auto& r : _bots.troopers)
        if (const Trooper* t = r.get(); t && t->seat_vehicle.get() == v) return true;
    return false;
}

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

void SquadRides::vehicles_tick() {
    // The live soldiers by side and squad, in list order; a squad's lead is its first.
    std::map<std::string, Group> groups;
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
        const eng::Vec3 goal = _bots.orders ? _bots.orders->goal_of(lead) : lead.global_position();
        const float far = flat(lead.global_position(), goal);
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
    float best_score = 0.0f;
    for (size_t i = 0; i < depot->spots.size(); ++i) {
        eng::Node3D* v = depot->spots[i].current.get();
        // Aircraft wait for pilots who can fly them.
        if (!v || v->is_queued_for_deletion() || !is_usable(v) || Damage::wrecked(v) || BotSeats::is_aa_gun(v) ||
            is_aircraft(v))
            continue;
        if (!list.empty() && std::find(list.begin(), list.end(), int(i)) == list.end()) continue;
        if (Sides::side_of(v) != lead.side || occupied(v) || reserved(v)) continue;
        const float d = flat(v->global_position(), lead.global_position());
        if (d > GROUND_REACH) continue;
        const float s = score(GROUND_RANK, d);
        if (!best || s < best_score) best = v, best_score = s;
    }
    if (!best) return;
    Ride r;
    r.vehicle = best;
    const size_t room = BotSeats::ride_seats(best).size();
    for (Trooper* t : g)
        if (r.crew.size() < room && flat(t->global_position(), best->global_position()) <= CREW_NEAR)
            r.crew.emplace_back(t);
    if (r.crew.empty()) return;
    log(eng::strfmt("отряд %s берёт %s, экипаж %d, до цели %.0f м",
                    {key, best->name(), int(r.crew.size()), far}));
    _rides[key] = std::move(r);
}

void SquadRides::tick_ride(const std::string& key, Ride& r, const eng::Vec3& goal, float far) {
    eng::Node3D* v = r.vehicle.get();
    const bool valid = v && !v->is_queued_for_deletion() && !Damage::wrecked(v);
    const float vd = valid ? flat(goal, v->global_position()) : 0.0f;
    if (!valid || vd < ARRIVE || far < ARRIVE) {
        log(eng::strfmt("отряд %s выходит: %s", {key, valid ? std::string("прибыли") : std::string("машины нет")}));
        return end_ride(key);
    }
    r.t += 1.0f;
    native::BotBrain* brain = _bots.hive();
    bool all_aboard = true;
    const std::vector<eng::NodeRef<Trooper>> crew = r.crew;
    for (const auto& ref : crew) {
        Trooper* t = ref.get();
        auto drop = [&] { std::erase(r.crew, ref); };
        if (!t || !t->alive()) {
            drop();
            continue;
        }
        if (t->seated()) continue;
        all_aboard = false;
        if (flat(t->global_position(), v->global_position()) <= BOARD_NEAR) {
            for (const std::string& seat : BotSeats::ride_seats(v))
                if (_bots.seats && _bots.seats->enter_vehicle(*t, v, seat)) {
                    log(t->nick() + " садится: " + seat);
                    break;
                }
        } else if (r.t > STRAGGLE * BOARD_WAIT) {
            drop();
            log(t->nick() + " отстал");
            if (_bots.orders) _bots.orders->apply_bot(*t);
        } else if (brain && t->id >= 0) {
            brain->set_order(t->id, native::ORDER_MOVE, {v->global_position()}, BOARD_NEAR);
        }
    }
    // The driver: the last of the crew at a wheel of this vehicle.
    Trooper* driver = nullptr;
    VehicleInterface* vi = VehicleInterface::of(v);
    for (const auto& ref : r.crew) {
        Trooper* t = ref.get();
        if (!t || t->seat_vehicle.get() != v || !vi) continue;
        if (SeatPtr s = vi->seat(t->seat); s && s->drive) driver = t;
    }
    if (!driver || !brain || driver->id < 0) return;
    if (all_aboard || r.t > BOARD_WAIT) {
        if (!r.driving) log(eng::strfmt("отряд %s едет, %s за рулём, до цели %.0f м", {key, driver->nick(), vd}));
        r.driving = true;
        brain->set_order(driver->id, native::ORDER_MOVE, {goal}, DRIVE_RADIUS);
    } else if (!r.driving) {
        // At the wheel already, the driver waits where the vehicle stands.
        brain->set_order(driver->id, native::ORDER_MOVE, {v->global_position()}, BOARD_NEAR);
    }
}

void SquadRides::end_ride(const std::string& key) {
    auto it = _rides.find(key);
    if (it == _rides.end()) return;
    const std::vector<eng::NodeRef<Trooper>> crew = it->second.crew;
    _rides.erase(it);
    for (const auto& ref : crew) {
        Trooper* t = ref.get();
        if (!t) continue;
        if (t->seated()) _bots.leave_vehicle(*t);
        if (_bots.orders) _bots.orders->apply_bot(*t);
    }
}

}  // namespace game
