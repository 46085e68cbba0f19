// The one-off records beside the states: events, which change the world for good (kept by the
// relay and replayed to later entrants when lasting), and effects, which only show something
// (sent in batches, never kept). Each kind goes to the part of the world that owns it; that
// part checks the record against its own world before it acts.
#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/strfmt.h"
#include "game/combat/bullet_holes.h"
#include "game/combat/artillery.h"
#include "game/combat/artillery_rocket.h"
#include "game/combat/big_missile.h"
#include "game/combat/bullets.h"
#include "game/combat/missile_launcher.h"
#include "game/combat/hit_routing.h"
#include "game/combat/projectiles.h"
#include "game/combat/sides.h"
#include "game/combat/structures.h"
#include "game/combat/weapons.h"
#include "game/core/world.h"
#include "game/items/world_gear.h"
#include "game/net/bot_records.h"
#include "game/net/net_clock.h"
#include "game/net/net_player.h"
#include "game/net/net_session.h"
#include "game/net/net_world.h"
#include "game/net/peer_records.h"
#include "game/player/person_event.h"
#include "game/player/vitals.h"
#include "game/player/player.h"
#include "game/vehicles/helicopter.h"
#include "game/vehicles/tank.h"
#include "game/vehicles/winch.h"
#include "game/vehicles/vehicle_interface.h"
#include "game/world/tree_break.h"

namespace game {

namespace {

using eng::Variant;

// The kinds a later entrant replays: what they changed is still there.
bool lasting(const std::string& k) { return k == "gear" || k == "struct" || k == "tree" || k == "tree_gone" || k == "bcfg"; }

// Holds NetWorld's replaying flag up while a received record is acted on. send_event and queue_fx
// do nothing under that flag, so whatever the record sets off during the call is not sent out
// again as news of our own. The destructor runs on every return path and puts back the old value
// rather than false, so a nested use cannot lower the flag early.
struct Replaying {
    bool& flag;
    bool old;
    explicit Replaying(bool& f) : flag(f), old(f) { flag = true; }
    ~Replaying() { flag = old; }
};

}  // namespace

void NetWorld::send_event(Variant ev) {
    if (!online() || replaying || !ev.is_dict()) return;
    ev.set("t", "ev");
    send(ev);
}

// Effects wait here until flush_fx sends them as a batch. Offline, or while a received record is
// being applied, they are dropped and not kept for later.
void NetWorld::queue_fx(Variant fx) {
    if (!online() || replaying || !fx.is_dict()) return;
    _fx.push_back(std::move(fx));
}

void NetWorld::queue_fx(const std::string& kind, Variant record) {
    if (!record.is_dict()) return;
    record.set("k", kind);
    queue_fx(std::move(record));
}

// The timer runs on while the queue is empty, so the first effect after a quiet spell leaves at
// the next call instead of waiting a full FX_EVERY. The 1e-9 allowance is for summed frame times
// that land just under the interval.
void NetWorld::flush_fx(double dt) {
    _fx_t += dt;
    if (_fx_t < FX_EVERY - 1e-9 || _fx.empty()) return;
    _fx_t = 0.0;
    // A batch stops at its count or size; what is left goes with the next flush.
    Variant::Array list;
    size_t bytes = 0, n = 0;
    for (; n < _fx.size() && list.size() < FX_MAX; ++n) {
        // Size is measured on the text form, plus one byte for the separator; the frame around the
        // list is not counted.
        size_t b = _fx[n].to_text().size() + 1;
        // The first record goes whatever its size. If it were held to FX_BYTES like the rest, an
        // oversized one would stay at the head and block the queue for good.
        if (!list.empty() && bytes + b > FX_BYTES) break;
        bytes += b;
        list.push_back(std::move(_fx[n]));
    }
    // Exactly the n records moved out above are dropped; the rest keep their order.
    _fx.erase(_fx.begin(), _fx.begin() + long(n));
    Variant m = Variant::dict();
    m.set("t", "fx");
    m.set("list", Variant(std::move(list)));
    send(m);
}

// Dispatches on the kind under "k": the record is decoded first and only then handed to the part
// that owns it. The result differs by kind. For gear and for harm to persons, true means only that
// the record was decoded and passed on; for structures and trees it is the owner's own answer.
bool NetWorld::apply_event(const Variant& ev, bool replay) {
    if (!ev.is_dict() || !ev.get("k").is_string()) {
        eng::Log::warn("сеть: событие без вида отброшено");
        return false;
    }
    World* w = World::of(this);
    if (!w) return false;
    const std::string k = ev.get("k").as_string();
    // A later entrant takes only what lasts; damage and deaths of then are over.
    if (replay && !lasting(k)) return false;
    // A missing or non-integer sender becomes 0, and gear and bot orders are then judged with that
    // slot.
    int from = ev.get("from").is_int() ? int(ev.get("from").as_int()) : 0;
    Replaying guard(replaying);
    if (k == "struct") {
        Structures* s = Structures::of(this);
        auto e = StructEvent::decode(ev);
        if (!e) {
            eng::Log::warn("СЕТЬ: событие о постройке отброшено");
            return false;
        }
        return s && s->apply(*e, replay);
    }
    if (k == "tree" || k == "tree_gone") {
        auto e = TreeEvent::decode(ev);
        return e && TreeBreak::apply_event(&w->scene(), *e);
    }
    if (k == "gear") {
        auto g = GearEvent::decode(ev, from);
        if (!g) return false;
        WorldGear::apply_event(*w, *g);
        return true;
    }
    if (k == "pdmg" || k == "bdmg" || k == "revive" || k == "died") {
        auto e = PersonEvent::decode(ev);
        if (!e) return false;
        Vitals::receive(*w, *e);
        return true;
    }
    if (k == "vdoor") {
        // The owner works the door; the others follow by its state.
        auto e = DoorEvent::decode(ev);
        if (!e) return false;
        eng::Node3D* v = node_of(e->eid);
        VehicleInterface* vi = VehicleInterface::of(v);
        if (!vi || !owned(v) || is_puppet(v)) return false;
        // Each operation is tried only after the vehicle says it offers it, so a ramp request to a
        // vehicle without a ramp ends as false. A name other than "ramp" and "lights" is passed on
        // as the name of a door.
        if (e->door == "ramp") {
            if (!vi->offers(VehicleOp::ToggleRamp)) return false;
            vi->toggle_ramp();
        } else if (e->door == "lights") {
            if (!vi->offers(VehicleOp::ToggleLights)) return false;
            vi->toggle_lights();
        } else {
            if (!vi->offers(VehicleOp::ToggleDoor)) return false;
            vi->toggle_door(e->door);
        }
        return true;
    }
    if (k == "bcfg") {
        // Only a player of that side gives its bots orders.
        std::optional<int> side;
        // The side stays empty when member() cannot place the sender, for instance when he has no
        // puppet here. The decoder is told that openly; a default number would pass for a real
        // side.
        if (auto m = member(from)) side = m->side;
        auto e = BotRecords::orders(ev, side);
        BotRoster* bots = w->bot_roster.get();
        if (!e || !bots) return false;
        bots->receive_orders(*e);
        return true;
    }
    if (k == "bkill") {
        // A kill line is news, not the world's state: none from a replay.
        auto e = BotRecords::kill(ev);
        BotRoster* bots = w->bot_roster.get();
        if (!e || !bots || replay) return false;
        bots->receive_kill(*e);
        return true;
    }
    // The unknown kind is cut to 24 bytes so that a long string cannot swell the log.
    eng::Log::warn("сеть: неизвестное событие " + k.substr(0, 24));
    return false;
}

// Someone's launcher holds the vehicle the local player is in: his display warns him.
bool NetWorld::lock_fx(World& w, const LockRecord& rec) const {
    eng::Node3D* target = node_of(rec.eid);
    Player* p = w.player.get();
    if (!target || !p) return false;
    // Sitting in the vehicle and having it as carrier both count as being aboard.
    const bool aboard = p->seat_vehicle() == target || p->carrier.get() == target;
    if (!aboard) return false;
    lock_warned.emit(rec.state);
    return true;
}

// Hooks a player to a helicopter's winch or lets him go. The record must come from the peer that
// owns the helicopter; hooking on also needs him in the pilot's seat, while letting go does not,
// so an owner who has left the controls can still release someone. Every peer makes these checks,
// but only the one whose slot is named changes its player. If slot 3 hooks slot 5, slot 4 returns
// true and does nothing.
bool NetWorld::hook_fx(World& w, const HookRecord& rec, int from) const {
    auto it = entities.find(rec.eid);
    auto* heli = it != entities.end() ? dynamic_cast<Helicopter*>(it->second.node.get()) : nullptr;
    Winch* winch = heli ? heli->winch.get() : nullptr;
    if (!winch) return false;
    const auto pilot = it->second.seats.find("pilot");
    const bool at_controls = pilot != it->second.seats.end() && pilot->second == from;
    if (from == 0 || it->second.owner != from || (rec.on && !at_controls)) {
        eng::Log::warn("СЕТЬ: крюк не от пилота вертолёта, пропущен");
        return false;
    }
    if (rec.slot != my_slot) return true;
    Player* p = w.player.get();
    if (!p) return false;
    p->set_hook(rec.on ? winch : nullptr, rec.inside);
    return true;
}

void NetWorld::tell_burns(int slot) {
    World* w = World::of(this);
    if (!w || !online()) return;
    Variant::Array list;
    // Each scorch is flattened to eight numbers in a fixed order: position, normal, radius, age.
    // The age is rounded to tenths, so 12.34 goes out as 12.3, which keeps the text short.
    for (const auto& [s, age] : BulletHoles::recent_scorches(&w->scene()))
        list.emplace_back(Variant::Array{double(s.p.x), double(s.p.y), double(s.p.z), double(s.n.x), double(s.n.y),
                                         double(s.n.z), double(s.r), std::round(age * 10.0) / 10.0});
    if (list.empty()) return;
    queue_fx("burns", Variant(Variant::Dict{{"for", slot}, {"s", Variant(std::move(list))}}));
}

bool NetWorld::burns_fx(World& w, const BurnsRecord& rec, int from) const {
    // Only the host's word, and only for the one it is meant for; the rest already saw them.
    if (rec.to != my_slot || !is_host_slot(from) || from == my_slot) return false;
    for (const auto& c : rec.list) BulletHoles::add_scorch(&w.scene(), c.p, c.n, c.r, c.age);
    return true;
}

// Returns the tank only if the sender may fire it, otherwise null. He must be another peer, the
// tank must not be wrecked, and the muzzle must lie within MUZZLE_REACH of the tank's position
// here. The gunner fires; the driver may do so only while the seat table has no gunner entry. With
// gunner 4 and driver 2, a shot from 2 is refused; once the gunner entry is gone, it is accepted.
Tank* NetWorld::firing_tank(int eid, int from, const eng::Vec3& muzzle) const {
    auto it = entities.find(eid);
    if (it == entities.end() || from <= 0 || from == my_slot) return nullptr;
    auto* tank = dynamic_cast<Tank*>(it->second.node.get());
    if (!tank || tank->wrecked()) return nullptr;
    const auto& seats = it->second.seats;
    auto sits = [&](const char* seat) {
        auto s = seats.find(seat);
        return s != seats.end() && s->second == from;
    };
    const bool gunner_aboard = seats.count("gunner") > 0;
    if (!(sits("gunner") || (!gunner_aboard && sits("driver")))) return nullptr;
    if (glm::length(muzzle - tank->global_position()) > MUZZLE_REACH) return nullptr;
    return tank;
}

// Finds the vehicle whose gun at this seat the sender may trigger. The seat must be held by him in
// our own table, and the vehicle must both offer a remote trigger and be armed at that seat. Our
// own slot is refused, so a record of ours that came back would not work the gun a second time.
VehicleInterface* NetWorld::seated_gun(int eid, const std::string& seat, int from) const {
    auto it = entities.find(eid);
    if (it == entities.end() || from <= 0 || from == my_slot) return nullptr;
    auto s = it->second.seats.find(seat);
    if (s == it->second.seats.end() || s->second != from) return nullptr;
    VehicleInterface* vi = VehicleInterface::of(it->second.node.get());
    if (!vi || !vi->offers(VehicleOp::RemoteTrigger) || !vi->armed(seat)) return nullptr;
    return vi;
}

// Here ownership decides, not a seat: the sender must be the peer recorded as running the entity.
// Null covers an unknown id, a wrong sender and a node that no longer exists.
eng::Node3D* NetWorld::run_by(int eid, int from) const {
    auto it = entities.find(eid);
    if (it == entities.end() || from <= 0 || from == my_slot || it->second.owner != from) return nullptr;
    return it->second.node.get();
}

// The counterpart of apply_event for effects. The sender's slot comes as an argument and is not
// read from the record, and the checks on seats and ownership below rest on it. False means the
// effect was dropped or did nothing here; a bad record costs only itself, since each call handles
// one.
bool NetWorld::apply_fx(const Variant& fx, int from) {
    if (!fx.is_dict() || !fx.get("k").is_string()) return false;
    World* w = World::of(this);
    if (!w) return false;
    const std::string k = fx.get("k").as_string();
    Replaying guard(replaying);
    eng::Node* world = &w->scene();
    if (k == "shot") {
        auto rec = ShotRecord::decode(fx);
        if (!rec) return false;
        Weapons::bullet_fx(world, *rec);
        return true;
    }
    if (k == "gun") {
        auto rec = GunRecord::decode(fx);
        if (!rec) return false;
        Bullets::remote_shot(world, *rec);
        return true;
    }
    if (k == "gren" || k == "rocket" || k == "gmsl" || k == "tshell" || k == "flare" || k == "smoke") {
        auto rec = ProjectileRecord::decode(k, fx);
        if (!rec) {
            eng::Log::warn("СЕТЬ: негодная запись \"" + k + "\" от другого игрока, пропущена");
            return false;
        }
        // A shell must pass the same seat and muzzle test as the tank's gun, and must do so before
        // the projectile is made. The tank itself is not needed here, only the verdict.
        if (k == "tshell" && !firing_tank(rec->shooter, from, rec->from)) {
            eng::Log::warn("СЕТЬ: снаряд не из танка, где сидит отправитель, пропущен");
            return false;
        }
        return Projectiles::apply(world, *rec);
    }
    if (k == "burns") {
        auto rec = BurnsRecord::decode(fx);
        return rec && burns_fx(*w, *rec, from);
    }
    if (k == "tgun") {
        auto rec = TankGunRecord::decode(fx);
        if (!rec) return false;
        Tank* t = firing_tank(rec->eid, from, rec->from);
        if (!t) {
            eng::Log::warn("СЕТЬ: выстрел танка не от его стрелка, пропущен");
            return false;
        }
        t->remote_shot(rec->from, rec->dir);
        return true;
    }
    if (k == "art") {
        auto rec = ArtRecord::decode(fx);
        if (!rec) {
            eng::Log::warn("СЕТЬ: негодная запись \"art\" от другого игрока, пропущена");
            return false;
        }
        return ArtilleryRocket::apply(world, *rec);
    }
    if (k == "art_order") {
        auto rec = ArtOrderRecord::decode(fx);
        if (!rec) {
            eng::Log::warn("СЕТЬ: негодная запись \"art_order\" от другого игрока, пропущена");
            return false;
        }
        // The sender's side is looked up from our own view of the room, and the order goes on
        // without a side if he cannot be placed. An order that fires nothing counts as not
        // applied.
        std::optional<NetLink::Member> m = member(from);
        const FireOrderResult r = artillery::receive_order(*w, *rec, m ? std::optional<int>(m->side) : std::nullopt);
        return r.fired > 0;
    }
    if (k == "hgun") {
        auto rec = GunTriggerRecord::decode(fx);
        if (!rec) return false;
        VehicleInterface* vi = seated_gun(rec->eid, rec->seat, from);
        if (!vi) {
            eng::Log::warn("СЕТЬ: спуск пулемёта не от того, кто за ним, пропущен");
            return false;
        }
        vi->remote_trigger(rec->seat, rec->on, rec->aim);
        return true;
    }
    if (k == "hook_p") {
        auto rec = HookRecord::decode(fx);
        return rec && hook_fx(*w, *rec, from);
    }
    if (k == "msl_lock" || k == "msl") {
        // Only the peer that runs the missile truck speaks for its missile.
        const Variant& e = fx.get("e");
        // Clamping comes before the cast because a double beyond int's range has no defined int
        // value: 1e12 becomes 65535 and is then looked up like any other id. Both missile kinds
        // share this ownership test, so the truck is settled before either record is decoded.
        eng::Node3D* truck = e.is_number() ? run_by(int(std::clamp(e.as_float(0.0), 0.0, 65535.0)), from) : nullptr;
        if (!truck) {
            eng::Log::warn("СЕТЬ: \"" + k + "\" не от хозяина ракетного комплекса, пропущено");
            return false;
        }
        if (k == "msl") {
            auto rec = MslRecord::decode(fx);
            return rec && MissileLauncher::receive_missile(*w, *rec, truck);
        }
        auto rec = MslLockRecord::decode(fx);
        return rec && MissileLauncher::receive_lock(*w, *rec, truck);
    }
    if (k == "lock") {
        auto rec = LockRecord::decode(fx);
        return rec && lock_fx(*w, *rec);
    }
    eng::Log::warn("сеть: неизвестный эффект " + k.substr(0, 24));
    return false;
}

// What the subsystems below ask of the room through the link.
std::string NetWorld::nick_of(int slot) const {
    // Without a session the name is empty, so callers need no check of their own.
    NetSession* s = session.get();
    return s ? s->nick_of(slot) : std::string();
}

// Side and position of whoever holds a slot. Our own slot has no puppet to ask, so it is answered
// from the local side and our own entity; if that entity has no node yet, the position is the
// origin. Slot 0 is not taken for ourselves, even while my_slot is 0. Other slots are read from
// their puppets, and no puppet means no answer.
std::optional<NetLink::Member> NetWorld::member(int slot) const {
    if (!online()) return std::nullopt;
    if (slot == my_slot && slot != 0) {
        eng::Node3D* me = node_of(my_eid);
        return Member{Sides::player_side(this), me ? me->global_position() : eng::Vec3(0.0f)};
    }
    NetPlayer* p = puppet_of(slot);
    if (!p) return std::nullopt;
    return Member{p->side, p->global_position()};
}

// Only another player's puppet has a remote slot; a null body or any other node gives none.
std::optional<int> NetWorld::remote_slot(const eng::Node* body) const {
    if (auto* np = dynamic_cast<const NetPlayer*>(body)) return np->slot;
    return std::nullopt;
}

// The fraction of a millisecond is cut off. Without a clock the result is 0, which callers cannot
// tell from a real time of 0.
int64_t NetWorld::render_time_ms() const { return clock ? int64_t(clock->render_time()) : 0; }

}  // namespace game
