/*
 * Turns the player's choices about bots into orders held by the native brain. The setters write
 * into an entry per bot number, then commit saves or sends the configuration and apply_numbers
 * carries the named entries over to the soldiers. A configuration from the network replaces the
 * side's stored one and ends in the same apply_numbers. Soldiers without an order of their own, or
 * on a side the player does not control, get a default worked out from their squad and the two
 * bases.
 */
#include "game/bots/bot_orders.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/combat/artillery.h"
#include "game/combat/sides.h"
#include "game/core/net_link.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "native/bots/bot_brain.h"

namespace game {

namespace {

using eng::Variant;

// Where the offline configuration lives when the run has no settings (bare test trees).
struct LooseConfig {
    Variant config = Variant::dict();
};

Variant& bots_of(Variant& config) {
    if (!config.get("bots").is_dict()) config.set("bots", Variant::dict());
    return config["bots"];
}

// Rounds to the nearest whole number: 2.6 gives 3. Non-numbers, NaN, infinity and sizes above 1e9
// give def, which keeps the cast to int in range.
int whole(const Variant& v, int def) {
    if (!v.is_number()) return def;
    double d = v.as_float();
    if (!std::isfinite(d) || std::abs(d) > 1e9) return def;
    return int(std::llround(d));
}

float snap(float v) { return std::round(v * 10.0f) / 10.0f; }

Variant points_of(const std::vector<eng::Vec2>& points) {
    Variant::Array out;
    for (const eng::Vec2& p : points) out.push_back(Variant(Variant::Array{double(snap(p.x)), double(snap(p.y))}));
    return Variant(std::move(out));
}

}  // namespace

BotOrders::BotOrders(Bots& bots, World& world) : _bots(bots), _world(world) {
    if (Settings* s = world.settings()) normalize(s->bot_config);
}

int BotOrders::player_side() const { return std::clamp(Sides::player_side(&_bots), 0, 1); }

BotOrders::Order BotOrders::default_order(int squad, const eng::Vec3& own, const eng::Vec3& enemy) {
    // Squad numbers repeat in fives, and anything below 1 counts as squad 1. Squad 7 gives (7 - 1)
    // % 5 + 1 = 2 and so guards a point 30% of the way to the enemy base.
    const int pattern = (std::max(squad, 1) - 1) % 5 + 1;
    const eng::Vec2 a(own.x, own.z), b(enemy.x, enemy.z);
    const eng::Vec2 way = b - a;
    Order o;
    o.type = native::ORDER_GUARD;
    switch (pattern) {
        case 1:
            o.points = {a};
            o.radius = 45.0f;
            break;
        case 2:
            o.points = {a + way * 0.3f};
            o.radius = 60.0f;
            break;
        case 5:
            o.points = {a + way * 0.45f};
            o.radius = 80.0f;
            break;
        default: {
            // Right of the way is way x up; squad 3 itself passes right, the others left.
            const float len = glm::length(way);
            // Bases at the same spot leave no direction to normalize, so a fixed one is used. With
            // the own base at (0, 0) and the enemy's at (0, -100), dir is (0, -1) and right is (1,
            // 0), which sends squad 3 to (36, -100) and squad 4 to (-36, -100).
            const eng::Vec2 dir = len > 1e-3f ? way / len : eng::Vec2(0.0f, -1.0f);
            const eng::Vec2 right(-dir.y, dir.x);
            const float s = std::max(squad, 1) == 3 ? 1.0f : -1.0f;
            o.type = native::ORDER_MOVE;
            o.points = {b + right * (SIDE_STEP * s)};
            o.radius = 50.0f;
        }
    }
    return o;
}

// Returns the object it was given. A value that is no dictionary is left alone; squad and role are
// touched only where they are numbers, while an order without a usable type gets 0.
Variant& BotOrders::normalize(Variant& config) {
    if (!config.is_dict()) return config;
    if (config.get("bots").is_dict())
        for (auto& [key, e] : config["bots"].as_dict()) {
            if (!e.is_dict()) continue;
            for (const char* k : {"squad", "role"})
                if (e.get(k).is_number()) e.set(k, whole(e.get(k), 0));
            if (e.get("order").is_dict()) e["order"].set("t", whole(e.get("order").get("t"), 0));
            if (e.get("veh").is_dict()) {
                Variant::Array list;
                if (e.get("veh").get("list").is_array())
                    for (const Variant& v : e.get("veh").get("list").as_array()) list.push_back(whole(v, 0));
                e["veh"].set("list", Variant(std::move(list)));
            }
        }
    if (config.get("squads").is_array()) {
        Variant::Array list;
        for (const Variant& v : config.get("squads").as_array()) list.push_back(whole(v, 0));
        config.set("squads", Variant(std::move(list)));
    }
    return config;
}

// Returns a reference into the stored configuration, so edits through it persist. Offline the side
// argument has no effect; online a side outside 0..1 means the player's. Without settings the
// dictionary kept with the world is used, and commit then has nothing to save.
Variant& BotOrders::config(int side) {
    World& w = world();
    const NetLink* net = w.net_link.get();
    if (net && net->online()) {
        if (side < 0 || side > 1) side = player_side();
        Variant& c = w.get<NetConfigs>().side[size_t(side)];
        if (!c.is_dict()) c = Variant::dict();
        return c;
    }
    Variant& c = w.settings() ? w.settings()->bot_config : w.get<LooseConfig>().config;
    if (!c.is_dict()) c = Variant::dict();
    return c;
}

// Looking up a bot creates an empty entry for it, so merely asking can change the configuration;
// net_receive counts an empty entry as equal to a missing one.
Variant& BotOrders::entry(int number, int side) {
    Variant& bots = bots_of(config(side));
    const std::string key = std::to_string(number);
    if (!bots.get(key).is_dict()) bots.set(key, Variant::dict());
    return bots[key];
}

bool BotOrders::player_controls(int side) const {
    const NetLink* net = world().net_link.get();
    return (net && net->online()) || side == player_side();
}

// Tolerates malformed orders: {t: 7, p: [[1, 2], [3]], r: 30} becomes type 3 with the one point
// (1, 2) and radius 30. A missing type means wait, and a non-finite radius means DEFAULT_RADIUS.
BotOrders::Order BotOrders::order_of(const Variant& e) {
    const Variant& o = e.get("order");
    Order out;
    out.type = std::clamp(whole(o.get("t"), native::ORDER_WAIT), 0, 3);
    double r = o.get("r").as_float(DEFAULT_RADIUS);
    out.radius = std::isfinite(r) ? float(r) : DEFAULT_RADIUS;
    if (o.get("p").is_array())
        for (const Variant& p : o.get("p").as_array()) {
            if (!p.is_array() || p.as_array().size() < 2) continue;
            double x = p.as_array()[0].as_float(NAN), z = p.as_array()[1].as_float(NAN);
            if (std::isfinite(x) && std::isfinite(z)) out.points.emplace_back(float(x), float(z));
        }
    return out;
}

void BotOrders::push(Trooper& t, const Order& o) {
    native::BotBrain* brain = _bots.hive();
    if (!brain || t.id < 0) return;
    std::vector<eng::Vec3> ground;
    for (const eng::Vec2& p : o.points) ground.push_back(artillery::ground_at(world(), p.x, p.y));
    brain->set_order(t.id, o.type, ground, o.radius);
}

void BotOrders::push_default(Trooper& t) {
    push(t, default_order(t.squad, _bots.base_of(t.side).origin, _bots.base_of(1 - t.side).origin));
}

// Squad and role are taken from the entry first, because the default order at the end depends on
// t.squad. The brain is told of a role only when it changes.
void BotOrders::apply_bot(Trooper& t) {
    if (!player_controls(t.side)) return push_default(t);
    Variant& e = entry(t.number, t.side);
    if (e.get("squad").is_number()) t.squad = whole(e.get("squad"), t.squad);
    if (e.get("role").is_number()) {
        int role = std::clamp(whole(e.get("role"), t.role), 0, native::ROLE_COUNT - 1);
        if (role != t.role) {
            t.role = role;
            if (native::BotBrain* b = _bots.hive(); b && t.id >= 0) b->set_role(t.id, role);
        }
    }
    t.refresh_label();
    if (e.get("order").is_dict()) return push(t, order_of(e));
    push_default(t);
}

// Makes the same choice between entry and default as apply_bot, but adds no entry for the bot and
// leaves the brain alone.
eng::Vec3 BotOrders::goal_of(const Trooper& t) {
    Order o;
    bool has = false;
    if (player_controls(t.side)) {
        const Variant& e = bots_of(config(t.side)).get(std::to_string(t.number));
        if (e.is_dict() && e.get("order").is_dict()) {
            o = order_of(e);
            has = true;
        }
    }
    if (!has) o = default_order(t.squad, _bots.base_of(t.side).origin, _bots.base_of(1 - t.side).origin);
    if (o.points.empty()) {
        // Orders without points, such as those from clear_orders, lead here; spots count from 0,
        // so number 1 has spot 0.
        const eng::Vec3 spot = _bots.wait_spot(t.side, t.number - 1);
        return eng::Vec3(spot.x, 0.0f, spot.z);
    }
    return eng::Vec3(o.points[0].x, 0.0f, o.points[0].y);
}

void BotOrders::apply_side(int side) {
    for (Trooper* t : _bots.of_side(side)) apply_bot(*t);
}

// Issues the default orders again. Soldiers with an order from the player are passed over, and so
// are living ones whose brain order is still a move; a dead one gets its default even in the
// middle of a move.
void BotOrders::commander_tick() {
    native::BotBrain* brain = _bots.hive();
    if (!brain) return;
    for (const auto& r : _bots.troopers) {
        Trooper* t = r.get();
        if (!t || t->id < 0) continue;
        if (player_controls(t->side) && entry(t->number, t->side).get("order").is_dict()) continue;
        if (brain->get_order(t->id) == native::ORDER_MOVE && t->alive()) continue;
        push_default(*t);
    }
}

// old_roles must follow the order of of_side(side), as the two are matched by index, and must be
// taken before apply_bot overwrites the roles. With no numbers nothing is applied.
void BotOrders::apply_numbers(int side, const std::vector<int>& numbers, const std::vector<int>& old_roles) {
    const bool sim = _bots.simulating();
    const std::vector<Trooper*> list = _bots.of_side(side);
    std::set<int> wanted(numbers.begin(), numbers.end());
    for (size_t i = 0; i < list.size(); ++i) {
        Trooper* t = list[i];
        if (!wanted.count(t->number)) continue;
        const int before = i < old_roles.size() ? old_roles[i] : t->role;
        apply_bot(*t);
        // Past this point kit and seats change, which is left to the peer that simulates;
        // elsewhere, and for puppets, just the entry is applied.
        if (!sim || t->net_puppet) continue;
        const eng::Vec3 base = _bots.base_of(side).origin;
        const eng::Vec3 p = t->global_position();
        if (t->role != before && t->alive() && glm::length(eng::Vec2(p.x - base.x, p.z - base.z)) <= REEQUIP_NEAR)
            _bots.equip(*t);
        native::BotBrain* brain = _bots.hive();
        // Asked after apply_bot, so the brain's answer already reflects the new order; a wait
        // takes the soldier out of his vehicle.
        if (t->seat_vehicle.valid() && brain && brain->get_order(t->id) == native::ORDER_WAIT) _bots.leave_vehicle(*t);
    }
}

// Roles are gathered while the soldiers still have their old ones, since the setters change just
// the entries. Online the side's whole configuration is sent and the settings are not saved.
void BotOrders::commit(const std::vector<int>& numbers) {
    World& w = world();
    const int side = player_side();
    std::vector<int> roles;
    for (Trooper* t : _bots.of_side(side)) roles.push_back(t->role);
    NetLink* net = w.net_link.get();
    if (net && net->online()) {
        Variant ev = Variant::dict();
        ev.set("k", "bcfg");
        ev.set("s", side);
        ev.set("c", config(side));
        net->send_event(std::move(ev));
        // The sender's own soldiers take the change now, not at their next respawn.
        apply_numbers(side, numbers, roles);
        return;
    }
    if (Settings* s = w.settings()) s->save();
    apply_numbers(side, numbers, roles);
}

void BotOrders::order(const std::vector<int>& numbers, int type, const std::vector<eng::Vec2>& points, float radius) {
    for (int n : numbers) {
        Variant o = Variant::dict();
        o.set("t", std::clamp(type, 0, 3));
        o.set("p", points_of(points));
        o.set("r", double(radius));
        entry(n).set("order", std::move(o));
    }
    commit(numbers);
}

// Stores an explicit wait without points instead of erasing the order: with no order in the entry,
// the squad's default would be pushed again.
void BotOrders::clear_orders(const std::vector<int>& numbers) {
    for (int n : numbers) {
        Variant o = Variant::dict();
        o.set("t", int(native::ORDER_WAIT));
        o.set("p", Variant::array());
        o.set("r", 10.0);
        entry(n).set("order", std::move(o));
    }
    commit(numbers);
}

void BotOrders::set_role(const std::vector<int>& numbers, int role) {
    for (int n : numbers) entry(n).set("role", std::clamp(role, 0, native::ROLE_COUNT - 1));
    commit(numbers);
}

void BotOrders::move_to_squad(const std::vector<int>& numbers, int squad) {
    for (int n : numbers) entry(n).set("squad", std::max(squad, 0));
    commit(numbers);
}

void BotOrders::set_vehicles(const std::vector<int>& numbers, bool allow, const std::vector<int>& spots) {
    for (int n : numbers) {
        Variant v = Variant::dict();
        v.set("allow", allow);
        Variant::Array list(spots.begin(), spots.end());
        v.set("list", Variant(std::move(list)));
        entry(n).set("veh", std::move(v));
    }
    // No soldier needs applying, as apply_bot does not read "veh"; the empty list means save or
    // send alone.
    commit({});
}

void BotOrders::clear_vehicles(const std::vector<int>& numbers) {
    for (int n : numbers) entry(n).erase("veh");
    commit({});
}

// The set merges squads that have soldiers with the stored ones, sorted and without repeats:
// soldiers in 1, 1 and 2 with a stored 4 give 1, 2, 4.
std::vector<int> BotOrders::squads() {
    std::set<int> all;
    for (Trooper* t : _bots.of_side(player_side())) all.insert(t->squad);
    const Variant& list = config().get("squads");
    if (list.is_array())
        for (const Variant& v : list.as_array()) all.insert(whole(v, 0));
    return {all.begin(), all.end()};
}

// Takes the lowest free number from 1 up, so squads 1, 2 and 4 give 3. It is stored because
// squads() could not otherwise see a squad without soldiers.
int BotOrders::new_squad() {
    std::vector<int> used = squads();
    int n = 1;
    while (std::find(used.begin(), used.end(), n) != used.end()) ++n;
    Variant& c = config();
    if (!c.get("squads").is_array()) c.set("squads", Variant::array());
    c["squads"].as_array().push_back(n);
    commit({});
    return n;
}

Variant BotOrders::vehicles_of(int number, int side) {
    const Variant& v = bots_of(config(side)).get(std::to_string(number)).get("veh");
    if (v.is_dict()) return v;
    Variant out = Variant::dict();
    out.set("allow", true);
    out.set("list", Variant::array());
    return out;
}

void BotOrders::net_receive(int side, const Variant& cfg) {
    if (side < 0 || side > 1 || !cfg.is_dict()) return;
    Variant& mine = world().get<NetConfigs>().side[size_t(side)];
    const Variant before = mine.is_dict() ? mine.get("bots") : Variant::dict();
    Variant next = cfg;
    mine = normalize(next);
    std::vector<int> changed;
    const Variant& now = bots_of(mine);
    auto text = [](const Variant& bots, const std::string& key) {
        // Missing and empty entries give the same text, so an entry created by a mere lookup does
        // not count as a change.
        const Variant& e = bots.is_dict() ? bots.get(key) : Variant();
        return e.is_dict() ? e.to_text() : Variant::dict().to_text();
    };
    std::vector<int> roles;
    for (Trooper* t : _bots.of_side(side)) {
        roles.push_back(t->role);
        const std::string key = std::to_string(t->number);
        if (text(before, key) != text(now, key)) changed.push_back(t->number);
    }
    apply_numbers(side, changed, roles);
}

void BotOrders::net_reset() {
    World& w = world();
    // The room's shared orders go with the room; those replayed on entering stay.
    const NetLink* net = w.net_link.get();
    if (!net || !net->online()) w.get<NetConfigs>() = NetConfigs{};
    _bots.forget_rides();
    // One side whose count is off leads to a rebuild, and the orders below are then not applied
    // here.
    for (int side = 0; side < Bots::SIDES; ++side)
        if (int(_bots.of_side(side).size()) != Bots::count(w, side)) return _bots.rebuild();
    apply_side(0);
    apply_side(1);
}

}  // namespace game
