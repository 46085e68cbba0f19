/*
 * Runs the bot soldiers of both sides: it creates and arms them, feeds a brain with the people and
 * vehicles around, and turns the brain's answers into shots, throws, jumps and revivals. setup()
 * ties the manager to the world, then rebuild() makes the brain, its path grids and the soldiers.
 * On a physics tick the brain steps first; a simulating peer then carries out its events before
 * updating poses and timers. Soldiers simulated elsewhere are puppets, moved by received states.
 * The order of `troopers` matters: brain events and network bindings address soldiers by index in
 * it.
 */
#include "game/bots/bots.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/physics/physics_world.h"
#include "engine/io/translation.h"
#include "game/bots/armory.h"
#include "game/bots/bot_combat.h"
#include "game/bots/bot_orders.h"
#include "game/bots/bot_rides.h"
#include "game/bots/bot_seats.h"
#include "game/bots/nav_obstacles.h"
#include "game/bots/side_field.h"
#include "game/bots/squad_rides.h"
#include "game/bots/trooper.h"
#include "game/core/damageables.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/core/ride_carrier.h"
#include "game/combat/damage.h"
#include "game/combat/sides.h"
#include "game/combat/structures.h"
#include "game/items/gear.h"
#include "game/player/arms.h"
#include "game/player/avatar.h"
#include "game/player/player.h"
#include "game/player/vitals.h"
#include "game/net/net_player.h"
#include "game/net/net_world.h"
#include "game/vehicles/depot.h"
#include "game/vehicles/helicopter.h"
#include "game/vehicles/vehicle_interface.h"
#include "game/world/spawns.h"
#include "game/world/vegetation.h"
#include "native/bots/bot_hive.h"
#include "net_protocol/codec.h"

namespace game {

namespace {

// Metres added to a spawn point's height, so that a body starts just above the ground and not in
// it.
constexpr float SPAWN_RAISE = 0.3f;
// How far from a given point shooter_near() still accepts a soldier as the one who fired.
constexpr float SHOOTER_REACH = 3.0f;

std::string rect_text(const native::NavRect& r) {
    return eng::strfmt("(%.0f, %.0f)–(%.0f, %.0f)", {r.x0, r.z0, r.x1, r.z1});
}

}  // namespace

// The range handed to the brain with the weapon, by the gear's kind and not by its id. A kind
// missing from the list gets 250, so a new kind works without an entry here, only with a middling
// reach.
float Bots::range_of(const std::string& kind) {
    if (kind == "pistol") return 60.0f;
    if (kind == "smg") return 140.0f;
    if (kind == "rifle") return 320.0f;
    if (kind == "mg") return 360.0f;
    if (kind == "sniper") return 750.0f;
    if (kind == "launcher") return 300.0f;
    if (kind == "guided") return 450.0f;
    return 250.0f;
}

// The helpers for seats and combat exist from construction. `orders` and `rides` need the world
// and come in setup(), which is why callers test those two for null.
Bots::Bots() : eng::Node("Bots"), seats(std::make_unique<BotSeats>(*this)), combat(std::make_unique<BotCombat>()) {}
// Defaulted here, where the included headers make the helper classes complete types;
// std::unique_ptr needs that to delete them.
Bots::~Bots() = default;

// The armory is built before setup(), because setup() ends in rebuild(), which already draws
// weapons from it. With the "nobots" switch no manager is made, so w.bots is not set from here.
// The test switches come last, since they need soldiers and orders.
void Bots::build(World& w) {
    if (w.switches().has("nobots")) return;
    Armory::build(w);
    auto* bots = w.scene().add<Bots>();
    bots->setup(w);
    if (w.switches().has("botmove")) bots->move_test();
    if (w.switches().has("botattack")) bots->attack_test();
}

// Test scene: puts squad 5 of the player's side beside a helicopter of the wanted kind, gives the
// squad that depot spot as its vehicle and orders it to the enemy base. Without such a helicopter
// the squad stays where it is and gets spot -1.
void Bots::attack_test() {
    if (!_world || !orders) return;
    World& w = *_world;
    const int side = std::clamp(Sides::player_side(this), 0, SIDES - 1);
    const std::string kind = w.switches().value("botattack") == "transport" ? "heli_transport" : "heli_attack";
    int spot = -1;
    Helicopter* heli = nullptr;
    // No break on a match: with several helicopters of this kind and side, the last spot in the
    // depot's list is used.
    if (Depot* depot = w.depot.get())
        for (size_t i = 0; i < depot->spots.size(); ++i) {
            auto* h = dynamic_cast<Helicopter*>(depot->spots[i].current.get());
            if (h && h->kind == kind && Sides::side_of(h) == side) spot = int(i), heli = h;
        }
    // Orders take soldiers' numbers, which start at 1 within a side, not brain ids or list
    // indices.
    std::vector<int> numbers;
    for (Trooper* t : of_side(side))
        if (t->squad == 5) numbers.push_back(t->number);
    if (numbers.empty()) return eng::Log::warn("SWITCHES: --botattack needs squad 5 of the player's side (--bots=20)");
    // The scene starts with the squad at the helicopter, in reach of it.
    int k = 0;
    if (heli)
        for (Trooper* t : of_side(side))
            if (t->squad == 5) {
                // Two files, 7 m to either side of the helicopter in its own frame, with 2 m
                // between rows: k = 0 and 1 stand at x = 7 and -7 with z = 0, k = 2 and 3 at the
                // same x with z = 2. nearest_free() then shifts a place that is blocked.
                const eng::Vec3 at = heli->global_transform().xform(eng::Vec3(k % 2 ? -7.0f : 7.0f, 0.0f, float(k / 2) * 2.0f));
                t->set_global_position(Spawns::nearest_free(eng::PhysicsWorld::of(w.tree()), at) +
                                       eng::Vec3(0.0f, SPAWN_RAISE, 0.0f));
                ++k;
            }
    // This run's orders are not the player's: nothing of them is saved.
    if (Settings* s = w.settings()) s->volatile_ = true;
    const eng::Vec3 enemy = base_of(1 - side).origin;
    // The vehicles are assigned before the move order, so the order already finds the squad with
    // its helicopter.
    orders->set_vehicles(numbers, true, spot >= 0 ? std::vector<int>{spot} : std::vector<int>{-1});
    orders->order(numbers, native::ORDER_MOVE, {eng::Vec2(enemy.x, enemy.z)}, 50.0f);
    eng::Log::info(eng::strfmt("СЦЕНА botattack: отряд 5 (%d) берёт %s на месте %d и идёт на (%.0f, %.0f)",
                               {int(numbers.size()), kind, spot, enemy.x, enemy.z}));
}

// Test order: sends squad 1 of the player's side to the point given with the switch or, without a
// usable point, 1000 m from its first soldier toward the enemy base.
void Bots::move_test() {
    if (!_world || !orders) return;
    const int side = std::clamp(Sides::player_side(this), 0, SIDES - 1);
    std::vector<int> numbers;
    Trooper* lead = nullptr;
    for (Trooper* t : of_side(side))
        if (t->squad == 1) {
            numbers.push_back(t->number);
            if (!lead) lead = t;
        }
    if (!lead) return eng::Log::warn("SWITCHES: --botmove needs bots of the player's side");
    auto v = _world->switches().positions("botmove");
    eng::Vec2 to;
    // Both coordinates must have been parsed; a missing or unreadable one falls back to the
    // direction of the enemy base.
    if (v.size() >= 2 && v[0] && v[1]) {
        to = eng::Vec2(float(*v[0]), float(*v[1]));
    } else {
        const eng::Vec3 a = lead->global_position(), b = base_of(1 - side).origin;
        eng::Vec2 d(b.x - a.x, b.z - a.z);
        // Normalizing a vector of zero length gives NaN, so within 1 m of the enemy base the
        // direction is simply -Z.
        d = glm::length(d) > 1.0f ? glm::normalize(d) : eng::Vec2(0.0f, -1.0f);
        to = eng::Vec2(a.x, a.z) + d * 1000.0f;
    }
    eng::Log::info(eng::strfmt("БОТЫ: отряд 1 идёт к (%.0f, %.0f)", {to.x, to.y}));
    // Held for this run only: the saved configuration keeps the player's own orders.
    for (int n : numbers) {
        // The order is written into the soldier's configuration entry in its stored form: "t" the
        // type, "p" a list of [x, z] points, "r" the radius. It takes effect only when apply_bot()
        // below reads the entries.
        eng::Variant o = eng::Variant::dict();
        o.set("t", int(native::ORDER_MOVE));
        o.set("p", eng::Variant(eng::Variant::Array{eng::Variant(eng::Variant::Array{double(to.x), double(to.y)})}));
        o.set("r", double(BotOrders::ORDER_RADIUS));
        orders->entry(n, side).set("order", std::move(o));
    }
    for (Trooper* t : of_side(side))
        if (t->squad == 1) orders->apply_bot(*t);
}

// Resets the orders' network state whenever this peer's role changes. It needs both the manager
// and the link in the world and does nothing if either is missing, so it must be called after both
// have been made.
void Bots::follow_net(World& w) {
    Bots* bots = w.bots.get();
    NetLink* net = w.net_link.get();
    if (!bots || !net) return;
    net->roles_changed.connect([bots] {
        if (bots->orders) bots->orders->net_reset();
    }, bots);
}

// Registers the manager with the world and makes what rebuild() relies on. The order counts:
// `orders` and `rides` must exist before rebuild(), which applies the orders to a side's new
// soldiers and clears old rides.
void Bots::setup(World& w) {
    _world = &w;
    set_name("Bots");
    w.bots = this;
    w.bot_roster = this;
    if (!orders) orders = std::make_unique<BotOrders>(*this, w);
    if (!rides) rides = std::make_unique<SquadRides>(*this, w);
    // Lets the depot ask whether bots have reserved a vehicle. A hook that is already set is kept.
    // The lambda holds a node reference instead of `this`, so after the manager is gone it answers
    // false and touches no freed memory.
    if (Depot* depot = w.depot.get(); depot && !depot->hooks.reserved) {
        eng::NodeRef<Bots> self(this);
        depot->hooks.reserved = [self](eng::Node3D* v) {
            Bots* b = self.get();
            return b && b->rides && b->rides->reserved(v);
        };
    }
    w.vehicle_destroyed.connect([this](eng::Node3D* v, int, std::string) { vehicle_destroyed(v); }, this);
    // Only queues the building; the path grid is redone from _physics_process(), in a later tick.
    w.get<Structures>().reshaped.connect([this](int i) { building_reshaped(i); }, this);
    set_physics_process_priority(PRIORITY);
    set_physics_process(true);
    w.get<Damageables>().add(this);
    _in_damage = true;
    link_people();
    rebuild();
}

// The flag pairs the removal with the add() in setup(), so leaving the tree twice removes the
// manager from the damage list once.
void Bots::_exit_tree() {
    if (!_world) return;
    if (_in_damage) _world->get<Damageables>().remove(this);
    _in_damage = false;
}

// Soldiers for a side. Online the number is fixed and the local setting ignored, because peers
// address bots by index and need rosters of the same size. Offline it is the setting, held within
// 0 to BOTS_MAX; without settings, or for a side out of range, it is 0.
int Bots::count(const World& w, int side) {
    if (side < 0 || side >= SIDES) return 0;
    const NetLink* net = w.net_link.get();
    if (net && net->online()) return NET_PER_SIDE;
    const Settings* s = w.settings();
    return std::clamp(s ? s->bot_count[size_t(side)] : 0, 0, BOTS_MAX);
}

// True when this peer decides for the bots: with no network link, offline, or as the host. Other
// peers still step the brain but return before its events are carried out.
bool Bots::simulating() const {
    const NetLink* net = _world ? _world->net_link.get() : nullptr;
    return !net || !net->online() || net->is_host();
}

// A xorshift generator: cheap, and it repeats the same sequence from the same state. The state
// must not become zero, for shifts and XORs of zero stay zero. With a 32-bit state the top 24 bits
// are kept, which a float holds exactly, so the result is at least 0 and below 1.
float Bots::rand01() {
    _rng ^= _rng << 13;
    _rng ^= _rng >> 17;
    _rng ^= _rng << 5;
    return float(_rng >> 8) / float(1u << 24);
}

// The role from the soldier's index n, counted from 0. Squads 5, 10, 15 and so on alternate sniper
// and rifleman; the others follow the table by place. With four to a squad, n = 6 is place 2 of
// squad 2, a medic, and n = 16 opens squad 5 as a sniper.
int Bots::default_role(int n) {
    if (n < 0) return native::ROLE_RIFLE;
    if ((n / SQUAD_SIZE) % 5 == 4) return n % 2 == 0 ? native::ROLE_SNIPER : native::ROLE_RIFLE;
    static constexpr int BY_PLACE[SQUAD_SIZE] = {native::ROLE_RIFLE, native::ROLE_RIFLE, native::ROLE_MEDIC,
                                                 native::ROLE_ROCKET};
    return BY_PLACE[n % SQUAD_SIZE];
}

eng::Transform Bots::base_of(int side) const {
    return _world ? SideField::of(*_world, side).base() : eng::Transform();
}

eng::Vec3 Bots::wait_spot(int side, int n) const {
    return _world ? SideField::of(*_world, side).bot_spot(n).origin : eng::Vec3(0.0f);
}

// The waiting place moved to free ground and raised a little. The search for free ground needs a
// physics world, so before the scene is in the tree the plain place is used.
eng::Vec3 Bots::spawn_spot(int side, int n) const {
    eng::Vec3 p = wait_spot(side, n);
    if (_world && _world->scene().is_inside_tree())
        p = Spawns::nearest_free(eng::PhysicsWorld::of(_world->tree()), p);
    return p + eng::Vec3(0.0f, SPAWN_RAISE, 0.0f);
}

// Yaw 0 looks along -Z, hence the negated components. With the enemy base straight toward +X the
// offset is (1, 0, 0) and the result is atan2(-1, 0), a quarter turn of -90 degrees.
float Bots::yaw_to_enemy(int side, const eng::Vec3& from) const {
    eng::Vec3 d = base_of(1 - side).origin - from;
    return std::atan2(-d.x, -d.z);
}

std::vector<Trooper*> Bots::of_side(int side) const {
    std::vector<Trooper*> out;
    for (const auto& r : troopers)
        if (Trooper* t = r.get(); t && t->side == side) out.push_back(t);
    return out;
}

// Throws away the soldiers and the brain and makes both anew from the current counts. Ids, poses
// and grid handles of the old brain mean nothing to the new one, so nothing is carried over.
void Bots::rebuild() {
    if (!_world) return;
    World& w = *_world;
    for (auto& r : troopers)
        if (Trooper* t = r.get()) {
            // Out of the seat while the soldier still exists, so that the vehicle is not left with
            // a seat held by a freed node.
            if (t->seated()) leave_vehicle(*t);
            t->queue_free();
        }
    troopers.clear();
    // Pending jumps and ramp closings belong to the old soldiers' flights.
    _jumps.clear();
    if (native::BotBrain* old = _hive.get()) old->queue_free();
    // make_brain lets another brain be plugged in; when it is unset or returns null the BotHive is
    // used.
    std::unique_ptr<native::BotBrain> made = make_brain ? make_brain() : nullptr;
    if (!made) made = std::make_unique<native::BotHive>();
    native::BotBrain* brain = add_child(std::move(made));
    brain->set_name("Hive");
    _hive = brain;
    build_nav(*brain);
    forget_rides();

    for (int side = 0; side < SIDES; ++side) {
        const int n_side = count(w, side);
        // Stock grows with the side's size, rounded up: exactly PER_SCALE soldiers give scale 1,
        // one more gives 2, and an empty side gives 0.
        Armory::set_scale(w, side, (n_side + PER_SCALE - 1) / PER_SCALE);
        for (int n = 0; n < n_side; ++n) {
            auto* t = w.scene().add<Trooper>();
            t->build(side, n + 1);
            t->squad = n / SQUAD_SIZE + 1;
            t->set_global_position(spawn_spot(side, n));
            // The brain's id comes back in its events as an index into `troopers`, so soldiers
            // must be added to the brain and to the list in the same order.
            t->id = brain->add_bot(t, side);
            brain->set_home(t->id, wait_spot(side, n));
            // Skill varies from 0.8 up to just under 1.2, so soldiers of one squad do not all
            // perform alike.
            brain->set_skill(t->id, 0.8f + 0.4f * rand01());
            brain->set_yaw(t->id, yaw_to_enemy(side, t->global_position()));
            troopers.emplace_back(t);
            t->role = default_role(n);
            brain->set_role(t->id, t->role);
            // The first kit costs the armory nothing.
            Armory::set_quiet(w, true);
            equip(*t);
            Armory::set_quiet(w, false);
            t->set_pose(brain->get_pose(t->id));
        }
        // Applied once the whole side exists, so orders can find every soldier they name.
        if (orders) orders->apply_side(side);
    }
    if (w.switches().has("botfight")) fight_setup();
}

// Test scene: stands squads 1 and 2 of both sides 260 m apart at x = 700 and has them guard their
// spots. While its switch is on, _physics_process() leaves out the commander, which could
// otherwise replace these orders.
void Bots::fight_setup() {
    native::BotBrain* brain = hive();
    if (!brain) return;
    int n = 0;
    for (const auto& r : troopers) {
        Trooper* t = r.get();
        if (!t || t->squad > 2 || t->side < 0 || t->side >= SIDES) continue;
        ++n;
        const eng::Vec3 c = t->side == 0 ? eng::Vec3(700.0f, 0.0f, -600.0f) : eng::Vec3(700.0f, 0.0f, -860.0f);
        // Spreads them in a line, 3 m apart: number 1 stands at -9 m from the centre, number 4 on
        // it, number 8 at 12 m.
        t->set_global_position(c + eng::Vec3(float(t->number - 4) * 3.0f, SPAWN_RAISE, 0.0f));
        t->velocity = eng::Vec3(0.0f);
        brain->set_order(t->id, native::ORDER_GUARD, {c}, 25.0f);
    }
    eng::Log::info("СЦЕНА botfight: бойцов " + std::to_string(n) + " у (700, -600) и (700, -860)");
}

// A building already waiting is not queued again. One rebuild is enough, as it reads the obstacles
// as they are when it runs, so later changes are included.
void Bots::building_reshaped(int i) {
    for (const Reshaped& r : _reshaped)
        if (r.building == i) return;
    _reshaped.push_back({i, tree() ? tree()->tick_count() : 0});
}

// Redoes at most one building a tick, oldest first, which spreads the cost when a blast changes
// several. Entries are queued in tick order, so if the front one is too fresh the rest are as
// well.
void Bots::redo_reshaped() {
    // Not in the tick of the change: that tick carries the blast that made it.
    if (_reshaped.empty() || !tree() || _reshaped.front().tick >= tree()->tick_count()) return;
    const int i = _reshaped.front().building;
    _reshaped.erase(_reshaped.begin());
    redo_nav(i);
}

// Replaces the part of the path grid around one building and leaves the rest of the grid alone.
// The brain gets the region and the obstacles now in it; an empty list is valid and means nothing
// stands there any more.
void Bots::redo_nav(int i) {
    native::BotBrain* brain = hive();
    if (!brain || !_world) return;
    const Structures& s = _world->get<Structures>();
    if (i < 0 || size_t(i) >= s.list.size()) return;
    const auto& rec = s.list[size_t(i)];
    // The building's ground, with a margin for boxes that stick out of it.
    native::NavRect region{rec.lo.x - 1.0f, rec.lo.z - 1.0f, rec.hi.x + 1.0f, rec.hi.z + 1.0f};
    std::vector<native::NavBox> boxes;
    bool scanned = false;
    for (const NavArea& a : _nav_areas) {
        // Skips areas that do not touch the building's ground. Most of the map has no grid, so a
        // building far from both bases costs no scan.
        if (region.x1 < a.rect.x0 || region.x0 > a.rect.x1 || region.z1 < a.rect.z0 || region.z0 > a.rect.z1) continue;
        // The scan walks the whole scene, so it runs only when the first overlapping area is
        // found, and its result serves the other areas too.
        if (!scanned) {
            for (const NavObstacles::Box& b : NavObstacles::scan(&_world->scene())) {
                const eng::Vec3& o = b.xf.origin;
                // A box is picked by its centre. The margin on the region keeps parts whose centre
                // lies slightly outside the building's bounds.
                if (o.x >= region.x0 && o.x <= region.x1 && o.z >= region.z0 && o.z <= region.z1)
                    boxes.push_back(native::NavBox{b.xf, b.half});
            }
            scanned = true;
        }
        uint64_t start = eng::Clock::ticks_msec();
        brain->nav_replace(a.handle, region, boxes);
        eng::Log::info(eng::strfmt("ПУТЬ: постройка %d изменилась, участок пересобран за %d мс (препятствий %d)",
                                   {i, int(eng::Clock::ticks_msec() - start), int(boxes.size())}));
    }
}

// Builds a grid around each base that has an area. The calls to the brain keep an order: clear,
// add areas, fill them with boxes, finish. Handle and bounds are remembered in _nav_areas, as
// redo_nav() needs them to replace a part later.
void Bots::build_nav(native::BotBrain& brain) {
    uint64_t start = eng::Clock::ticks_msec();
    brain.nav_clear();
    _nav_areas.clear();
    std::vector<NavObstacles::Box> all = NavObstacles::scan(&_world->scene());
    for (int side = 0; side < SIDES; ++side) {
        std::optional<NavObstacles::Area> area = NavObstacles::around(all, base_of(side).origin);
        if (!area) continue;
        int h = brain.nav_add_area(area->rect, NavObstacles::CELL);
        _nav_areas.push_back({h, area->rect});
        for (const NavObstacles::Box& b : area->boxes) brain.nav_add_box(h, b.xf, b.half);
        eng::Log::info(eng::strfmt("ПУТЬ: участок страны %d — %s, препятствий %d",
                                   {side, rect_text(area->rect), int(area->boxes.size())}));
    }
    brain.nav_finish();
    eng::Log::info(eng::strfmt("ПУТЬ: сетка собрана за %d мс", {int(eng::Clock::ticks_msec() - start)}));
}

// Hands a soldier the kit of his role from his side's stock and tells the brain what he carries.
// It runs at creation and after each respawn. Items the armory refuses are left out, so the kit
// shrinks as stock runs down.
void Bots::equip(Trooper& t) {
    if (!_world) return;
    World& w = *_world;
    const int side = t.side;
    const eng::Vec3 at = t.global_position();
    auto take = [&](const std::string& id) { return Armory::take(w, side, id, at); };
    // An unknown role is armed as a rifleman, which keeps the index inside the table.
    const auto& list = ROLE_WEAPONS[size_t(t.role >= 0 && t.role < native::ROLE_COUNT ? t.role : native::ROLE_RIFLE)];

    std::string weapon;
    // The list is in order of preference, and the loop stops at the first weapon granted, so only
    // one is drawn from stock. Empty entries are padding.
    for (std::string_view id : list)
        if (!id.empty() && take(std::string(id))) {
            weapon = id;
            break;
        }
    // Nobody goes unarmed. If the armory still has something, but nothing from this role's list,
    // he gets a pistol; if it has nothing at all, he gets the role's first choice. Neither is
    // taken from stock.
    if (weapon.empty()) weapon = Armory::has_any(w, side) ? "pistol" : std::string(list[0]);
    t.weapon = weapon;

    const GearDef& def = Gear::def(weapon);
    native::HiveWeapon hw;
    hw.range = range_of(def.kind);
    hw.rate = def.rate;
    hw.rocket = def.kind == "launcher" || def.kind == "guided";
    // Two separate requests, so the last grenade in stock still gives him one: the count is 0, 1
    // or 2.
    t.grenades = int(take("grenade_frag")) + int(take("grenade_frag"));
    // For a sniper the test ends before take(), so his binoculars use up no stock.
    t.binoculars = t.role == native::ROLE_SNIPER || take("binoculars_60");
    t.armor = take("vest_light") ? Trooper::VEST_ARMOR : 0.0f;
    if (t.role == native::ROLE_MEDIC) {
        t.defib = take("defibrillator");
        t.medkits = take("medkit_large") ? 1 : 0;
    }
    if (native::BotBrain* b = hive(); b && t.id >= 0) {
        b->set_weapon(t.id, hw);
        b->set_grenades(t.id, t.grenades);
        b->set_binoculars(t.id, t.binoculars);
    }
    t.refresh_label();
}

// Finds a soldier by the instance id of his body node. Id 0 stands for no body and matches nobody.
Trooper* Bots::by_rid(uint64_t body_id) const {
    if (body_id == 0) return nullptr;
    for (const auto& r : troopers)
        if (Trooper* t = r.get(); t && t->instance_id() == body_id) return t;
    return nullptr;
}

// Returns the first match in roster order within reach, not the closest. Puppets are passed over,
// as their shots are simulated by another peer.
Trooper* Bots::shooter_near(const eng::Vec3& at) const {
    for (const auto& r : troopers)
        if (Trooper* t = r.get(); t && !t->net_puppet && glm::length(t->global_position() - at) <= SHOOTER_REACH)
            return t;
    return nullptr;
}

std::vector<eng::Vec3> Bots::spotted(int side) const {
    native::BotBrain* b = hive();
    return b ? b->get_spotted(side) : std::vector<eng::Vec3>{};
}

void Bots::hit_notice(Trooper& t, const eng::Vec3& from) {
    if (native::BotBrain* b = hive(); b && t.id >= 0) b->notify_hit(t.id, from);
}

// Makes the kill feed line. A negative slot means the local player and uses the "you" text;
// otherwise the nick comes from the network link, with "?" when there is no link or the nick is
// empty.
void Bots::kill_line(const Trooper& t, int slot) {
    std::string line;
    if (slot < 0) {
        line = eng::trf("FEED_YOU_KILLED", {t.nick()});
    } else {
        const NetLink* net = _world ? _world->net_link.get() : nullptr;
        std::string who = net ? net->nick_of(slot) : std::string();
        line = eng::trf("FEED_KILLED", {who.empty() ? std::string("?") : who, t.nick()});
    }
    if (_world && _world->switches().has("botlog")) eng::Log::info("БОТЫ лента: " + line);
    feed_line.emit(line);
}

// Called when a soldier goes down: he leaves his vehicle, the brain stops counting on him, and a
// kill by a player is announced. The slot of the last hit decides who is named: negative for the
// local player, positive for a network player, 0 for neither.
void Bots::on_down(Trooper& t) {
    if (_world && _world->switches().has("botlog")) eng::Log::info("БОТЫ: " + t.nick() + " ранен");
    if (t.seated()) leave_vehicle(t);
    if (native::BotBrain* b = hive(); b && t.id >= 0) b->set_down(t.id, true);
    const int slot = t.last_by_slot;
    if (slot == 0) return;  // a bot or a blast: no line
    kill_line(t, slot);
    NetLink* net = _world ? _world->net_link.get() : nullptr;
    // Only kills credited to a network slot are sent, and only for a soldier with a network id,
    // because receive_kill() on the other peers finds him by that id.
    if (slot > 0 && t.eid && net && net->online()) {
        eng::Variant ev = eng::Variant::dict();
        ev.set("k", "bkill");
        ev.set("e", int64_t(t.eid));
        ev.set("by", slot);
        net->send_event(std::move(ev));
    }
}

void Bots::on_revived(Trooper& t) {
    if (native::BotBrain* b = hive(); b && t.id >= 0) b->set_down(t.id, false);
}

void Bots::on_dead(Trooper& t) {
    if (_world && _world->switches().has("botlog")) eng::Log::info("БОТЫ: " + t.nick() + " погиб");
    native::BotBrain* b = hive();
    if (!b || t.id < 0) return;
    // Down and dead are separate states in the brain, so the first is cleared when the second
    // begins.
    b->set_down(t.id, false);
    b->set_alive(t.id, false);
}

// Brings a dead soldier back at his own place with a fresh kit. The brain's state is reset before
// equip() and apply_bot(), so weapon and orders reach a soldier it already counts as living.
void Bots::respawn(Trooper& t) {
    native::BotBrain* brain = hive();
    // Numbers start at 1, places at 0.
    const eng::Vec3 at = spawn_spot(t.side, t.number - 1);
    // Body and brain face the same way: toward the enemy base.
    const float yaw = yaw_to_enemy(t.side, at);
    t.chute = false;
    t.respawn(at, yaw);
    if (brain && t.id >= 0) {
        brain->set_alive(t.id, true);
        brain->set_down(t.id, false);
        brain->set_chute(t.id, false);
        brain->set_yaw(t.id, yaw);
    }
    equip(t);
    if (orders) orders->apply_bot(t);
    if (_world && _world->switches().has("botlog")) eng::Log::info("БОТЫ: " + t.nick() + " вернулся на базу");
}

bool Bots::enter_vehicle(Trooper& t, eng::Node3D* vehicle, const std::string& seat) {
    return seats && seats->enter_vehicle(t, vehicle, seat);
}

void Bots::leave_vehicle(Trooper& t) {
    if (seats) seats->leave_vehicle(t);
}

void Bots::forget_rides() {
    if (rides) rides->forget_rides();
}

// Kills this peer's soldiers aboard a destroyed vehicle; the peers that simulate the puppets do it
// for theirs. The walk uses a copy of references, so it stays valid whatever the deaths set off.
void Bots::vehicle_destroyed(eng::Node3D* vehicle) {
    if (!vehicle) return;
    std::vector<eng::NodeRef<Trooper>> list = troopers;
    for (const auto& r : list) {
        Trooper* t = r.get();
        if (!t || t->net_puppet || t->seat_vehicle.get() != vehicle) continue;
        const eng::Vec3 from = vehicle->global_position();
        // Out first, so the hit and the death meet him off the seat. die() then follows at once,
        // without the bleeding time a downed soldier normally gets.
        leave_vehicle(*t);
        t->hit(1000.0f, from, "other");
        t->die();
    }
}

// Takes over a soldier who was a puppet until now. This peer's brain did not steer him, so it gets
// his present state and then his orders.
void Bots::adopt(Trooper& t) {
    native::BotBrain* b = hive();
    if (b && t.id >= 0) {
        b->set_alive(t.id, !t.dead);
        b->set_down(t.id, t.down);
    }
    if (orders) orders->apply_bot(t);
}

eng::Node3D* Bots::bot_node(int index) const {
    return index >= 0 && index < int(troopers.size()) ? troopers[size_t(index)].get() : nullptr;
}

// Ties the soldier at an index to a network id and says who simulates him. Negative ids become 0,
// which means none. Only the change from puppet to local calls adopt(); repeating the same binding
// has no further effect.
void Bots::bind_bot(int index, int eid, bool puppet) {
    Trooper* t = static_cast<Trooper*>(bot_node(index));
    if (!t) return;
    t->eid = uint64_t(std::max(eid, 0));
    const bool was = t->net_puppet;
    t->net_puppet = puppet;
    if (was && !puppet) adopt(*t);
}

BotNetState Bots::bot_state(int index) const {
    const Trooper* t = static_cast<const Trooper*>(bot_node(index));
    return t ? t->net_state() : BotNetState{};
}

void Bots::show_bot_state(int index, const BotNetState& s) {
    Trooper* t = static_cast<Trooper*>(bot_node(index));
    // A state is applied to puppets only, so a late one cannot overwrite a soldier this peer has
    // begun to simulate.
    if (t && t->net_puppet) t->net_apply(s);
}

void Bots::receive_orders(const BotOrdersEvent& e) {
    if (orders) orders->net_receive(e.side, e.config);
}

void Bots::receive_kill(const BotKillEvent& e) {
    if (e.eid <= 0) return;
    for (const auto& r : troopers)
        if (Trooper* t = r.get(); t && t->eid == uint64_t(e.eid)) return kill_line(*t, e.by);
}

// Shows a puppet getting into a seat or, with a null vehicle, out of it. Local soldiers are
// skipped, as their seats are handled by enter_vehicle() and leave_vehicle().
void Bots::seat_bot(int eid, eng::Node3D* vehicle, const std::string& seat) {
    if (eid <= 0) return;
    for (const auto& r : troopers) {
        Trooper* t = r.get();
        if (!t || t->eid != uint64_t(eid) || !t->net_puppet) continue;
        if (vehicle) {
            t->seat_vehicle = vehicle;
            t->seat = seat;
            t->seated_physics(true);
            if (seats) seats->place_seated(*t);
        } else if (t->seat == seat) {
            t->seat_vehicle.reset();
            t->seat.clear();
            t->seated_physics(false);
            if (Avatar* av = t->avatar.get()) av->stand();
        }
        return;
    }
}

void Bots::take_blast(const eng::Vec3& pos, float radius, float amount) {
    // Soldiers may go down (and their manager's lists change) while the blast runs.
    std::vector<eng::NodeRef<Trooper>> hit = troopers;
    for (const auto& r : hit) {
        Trooper* t = r.get();
        if (!t || t->net_puppet || !t->alive()) continue;
        // Distance is measured to a point 1 m above the feet, about the middle of a standing body,
        // so a blast on the ground beside him is not taken as a direct hit.
        float d = glm::length(pos - (t->global_position() + eng::Vec3(0.0f, 1.0f, 0.0f)));
        float a = Vitals::blast_amount(d, radius, amount, 1.0f);
        if (a > 0.0f) t->hit(a, pos, "blast");
    }
}

// Gives other code a way to reach bots without knowing Trooper: lookups by body, by network id and
// by a shot's origin. They return a small record, or nothing. The lambdas hold node references, so
// calling them after the manager or a soldier is gone does nothing.
void Bots::link_people() {
    PersonLinks& links = _world->get<PersonLinks>();
    auto as_bot = [](Trooper* t) -> std::optional<PersonLinks::Bot> {
        if (!t) return std::nullopt;
        PersonLinks::Bot b;
        b.eid = t->eid;
        b.nick = t->nick();
        b.puppet = t->net_puppet;
        eng::NodeRef<Trooper> ref(t);
        // The record may outlive the soldier, so the hit looks him up again through the reference.
        b.hit = [ref](float amount, const eng::Vec3& from, const std::string& kind, const std::string& by, int slot) {
            if (Trooper* s = ref.get()) s->hit(amount, from, kind, by, slot);
        };
        return b;
    };
    eng::NodeRef<Bots> self(this);
    links.bot = [self, as_bot](eng::Node* body) -> std::optional<PersonLinks::Bot> {
        Bots* b = self.get();
        return b && body ? as_bot(b->by_rid(body->instance_id())) : std::nullopt;
    };
    links.bot_by_id = [self, as_bot](uint64_t eid) -> std::optional<PersonLinks::Bot> {
        Bots* b = self.get();
        if (!b || eid == 0) return std::nullopt;
        for (const auto& r : b->troopers)
            if (Trooper* t = r.get(); t && t->eid == eid) return as_bot(t);
        return std::nullopt;
    };
    links.shooter_near = [self, as_bot](const eng::Vec3& at) -> std::optional<PersonLinks::Bot> {
        Bots* b = self.get();
        return b ? as_bot(b->shooter_near(at)) : std::nullopt;
    };
}

void Bots::_physics_process(double delta) {
    redo_reshaped();
    native::BotBrain* brain = hive();
    if (!brain || !_world || troopers.empty()) return;
    const float dt = float(delta);
    const bool sim = simulating();
    const uint64_t start = eng::Clock::ticks_usec();
    // Tells the brain which soldiers this peer decides for. It is refreshed on each tick because
    // the host role and the puppet flags can change at any time.
    for (const auto& r : troopers)
        if (Trooper* t = r.get()) brain->set_local(t->id, sim && !t->net_puppet);
    // The vegetation may grow after the brain is made; each brain gets it once.
    if (_cover_given.get() != brain)
        if (Vegetation* veg = _world->vegetation.get(); veg && veg->scatter) {
            brain->set_cover(veg->scatter);
            _cover_given = brain;
        }
    feed_actors();
    brain->set_actors(_actors);
    brain->step(dt);
    _brain_us += double(eng::Clock::ticks_usec() - start);
    ++_drives;
    if (!sim) {
        // Puppets move by their states; only their count is this peer's.
        int puppets = 0;
        for (const auto& r : troopers)
            if (Trooper* t = r.get(); t && t->net_puppet) {
                ++puppets;
                if (t->seated() && seats) seats->place_seated(*t);
            }
        max_puppets = std::max(max_puppets, puppets);
        return;
    }
    // The clock of the jump schedule. It advances only while this peer simulates, so jumps wait
    // with it.
    _clock += delta;
    brain->take_events(_events);
    // Events come before the poses, so a soldier who is revived, lands or jumps in this tick is
    // already handled in his new state by the loop below.
    for (const native::HiveEvent& e : _events) carry_out(e);
    run_jumps();
    // A copy again, since riding, dying and respawning run code that may change the list.
    std::vector<eng::NodeRef<Trooper>> list = troopers;
    for (const auto& r : list) {
        Trooper* t = r.get();
        if (!t || t->net_puppet) continue;
        t->set_pose(brain->get_pose(t->id));
        if (t->seated() && t->alive() && seats) seats->ride(*t);
        // The brain does not move the downed and the dead, so those in the air fall here until
        // they reach the floor. Seated ones are left to their seat.
        if ((t->down || t->dead) && !t->seated() && !t->is_on_floor()) {
            t->velocity.y -= GRAVITY * dt;
            t->move_and_slide(delta);
        }
        // A soldier is first down, bleeding for Trooper::BLEED seconds unless revived, then dead
        // for Trooper::RESPAWN seconds, then back at base.
        if (t->down) {
            t->down_t += dt;
            if (t->down_t > Trooper::BLEED) t->die();
        } else if (t->dead) {
            t->dead_t += dt;
            if (t->dead_t > Trooper::RESPAWN) respawn(*t);
        }
    }
    Armory::tick(*_world, dt);
    if (_world->switches().has("botlog")) log_tick(dt);
    // Rides and the commander run on their own slower timers, as their decisions do not need the
    // rate of physics.
    _vehicle_t -= dt;
    if (_vehicle_t <= 0.0f) {
        _vehicle_t = VEHICLE_EVERY;
        if (rides) rides->vehicles_tick();
    }
    _commander_t -= dt;
    if (_commander_t <= 0.0f && !_world->switches().has("botfight")) {
        _commander_t = COMMANDER_EVERY;
        if (orders) orders->commander_tick();
    }
}

// Lists the people and crewed vehicles the brain may notice, anew for each tick. Keys are negative
// and split by kind: -1 for the local player, from -2 down for remote players, from -100 down for
// vehicles.
void Bots::feed_actors() {
    _actors.clear();
    Player* p = _world->player.get();
    const int my_side = Sides::player_side(this);
    if (p && p->is_inside_tree()) {
        native::HiveActor a;
        a.id = p->instance_id();
        a.pos = p->global_position();
        a.side = my_side;
        const LocalPlayer* lp = _world->local_player.get();
        // Without a LocalPlayer record the player counts as alive.
        a.alive = !lp || lp->alive();
        a.key = -1;
        a.stance = std::clamp(p->stance, 0, 2);
        a.height = Player::STANCE_H[size_t(a.stance)];
        a.yaw = p->yaw;
        eng::Node3D* seat = p->seat_vehicle();
        a.seat_vehicle = seat ? seat->instance_id() : 0;
        a.speed = glm::length(eng::Vec2(p->velocity.x, p->velocity.z));
        _actors.push_back(a);
    }
    // Remote players the brain may see, in the network world's order.
    NetWorld* net = _world->net.get();
    if (net && net->online()) {
        int key = -2;
        for (NetPlayer* np : net->remote_players()) {
            if (!np || !np->is_visible_in_tree()) continue;
            native::HiveActor a;
            a.id = np->instance_id();
            a.pos = np->global_position();
            a.side = np->side;
            a.alive = !np->dead;
            a.key = key--;
            a.stance = np->anim == netp::A_CROUCH ? 1 : np->anim == netp::A_PRONE ? 2 : 0;
            a.height = Player::STANCE_H[size_t(a.stance)];
            a.yaw = np->yaw;
            eng::Node3D* seat = np->seat_vehicle.get();
            a.seat_vehicle = seat ? seat->instance_id() : 0;
            a.speed = np->speed;
            _actors.push_back(a);
        }
    }
    // The player's known vehicles, keyed by their place among the unwrecked; only crewed ones
    // are rows.
    if (!p) return;
    int key = -100;
    for (const auto& ref : p->vehicles) {
        eng::Node3D* v = ref.get();
        if (!v || Damage::wrecked(v)) continue;
        // The key is taken before the crew is checked, so a vehicle keeps its key when people get
        // in or out. If the first of three is wrecked, the second has -100 and the third -101,
        // crewed or not.
        const int k = key--;
        VehicleInterface* vi = VehicleInterface::of(v);
        if (!vi) continue;
        // The side of the first person found in the seats becomes the vehicle's side; -1 means
        // nobody of a known kind sits there and the vehicle is left out.
        int crew = -1;
        for (const SeatPtr& seat : vi->seat_list()) {
            eng::Node* who = seat ? seat->who.get() : nullptr;
            if (!who) continue;
            if (auto* t = dynamic_cast<Trooper*>(who)) crew = t->side;
            else if (who == p) crew = my_side;
            else if (auto* np = dynamic_cast<NetPlayer*>(who)) crew = np->side;
            if (crew >= 0) break;
        }
        if (crew < 0) continue;
        native::HiveActor a;
        a.id = v->instance_id();
        a.pos = v->global_position();
        a.side = crew;
        a.key = k;
        a.height = 2.5f;
        a.person = false;
        a.vehicle = true;
        a.seat_vehicle = v->instance_id();
        _actors.push_back(a);
    }
}

// Start and velocity of a bullet that should pass through the aim point. Nothing is returned for
// points closer than 1 cm, for a length that is not finite or for a speed that is not positive;
// `!(x > y)` also catches NaN, which `x <= y` would let through.
std::optional<Bots::Shot> Bots::bullet(const eng::Vec3& eye, const eng::Vec3& aim, float speed) {
    const float len = glm::length(aim - eye);
    if (!(len > 0.01f) || !std::isfinite(len) || !(speed > 0.0f)) return std::nullopt;
    const eng::Vec3 dir = (aim - eye) / len;
    const float flight = len / speed;
    // Up by half the drop over the flight: the bullet falls onto the aim point.
    return Shot{eye + dir * 0.6f, dir * speed + eng::Vec3(0.0f, GRAVITY * flight * 0.5f, 0.0f)};
}

// A throw at the fixed angle THROW_UP from 1.6 m above the feet; only the speed is fitted to the
// target.
Bots::Shot Bots::throw_at(const eng::Vec3& feet, const eng::Vec3& target) {
    const eng::Vec3 from = feet + eng::Vec3(0.0f, 1.6f, 0.0f);
    const eng::Vec2 flat(target.x - from.x, target.z - from.z);
    const float d = glm::length(flat);
    const float up = glm::radians(THROW_UP), c = std::cos(up);
    const float h = target.y - from.y;
    // The flight equation solved for speed squared. At 45 degrees with gravity 9.8, d = 20 and h =
    // -1.6 give 9.8 * 400 / 21.6, about 181, so 13.5 m/s. A target on or above the straight line
    // of the throw cannot be reached at this angle; the lower bound of 1 keeps the divisor
    // positive there.
    const float v2 = GRAVITY * d * d / (2.0f * c * c * std::max(d * std::tan(up) - h, 1.0f));
    const float speed = std::sqrt(std::max(v2, 1.0f));
    // A target right above or below gives d = 0; the bound avoids dividing by zero, and the throw
    // goes up.
    const float k = 1.0f / std::max(d, 0.01f);
    const eng::Vec3 dir(flat.x * k * c, std::sin(up), flat.y * k * c);
    return Shot{from, dir * speed};
}

// Turns one brain event into its effect in the world. The soldier is checked again, since an
// earlier event of the same tick may have put him down. Unknown kinds, and shots or grenades
// without enough points, are ignored.
void Bots::carry_out(const native::HiveEvent& e) {
    if (e.bot < 0 || e.bot >= int(troopers.size())) return;
    Trooper* t = troopers[size_t(e.bot)].get();
    if (!t || !t->alive()) return;
    eng::Node* world = &_world->scene();
    if ((e.kind == "fire" || e.kind == "rocket") && e.count == 2) {
        const eng::Vec3 eye = e.points[0], aim = e.points[1];
        if (e.kind == "rocket") {
            const float len = glm::length(aim - eye);
            if (!(len > 0.01f) || !std::isfinite(len)) return;
            const eng::Vec3 dir = (aim - eye) / len;
            // The rocket starts 1.2 m ahead of the eye along its path, and it gets no correction
            // for drop.
            combat->rocket(world, eye + dir * 1.2f, dir, *t);
            return;
        }
        const GearDef& def = Gear::def(t->weapon);
        // Weapons whose gear entry has no speed use the common bullet speed.
        auto shot = bullet(eye, aim, def.speed > 0.0f ? def.speed : BULLET_SPEED);
        if (!shot) return;
        combat->shoot(world, shot->from, shot->vel, def.dmg, *t, rand01() < 0.25f, t->weapon);
        ++_shots;
    } else if (e.kind == "grenade" && e.count >= 1) {
        Shot s = throw_at(t->global_position(), e.points[0]);
        combat->grenade(world, s.from, s.vel, *t);
        if (Avatar* av = t->avatar.get()) av->act("throw");
    } else if (e.kind == "reload") {
        if (Avatar* av = t->avatar.get()) av->act("reload");
    } else if (e.kind == "drop") {
        plane_drop(*t);
    } else if (e.kind == "landed") {
        t->chute = false;
        if (orders) orders->apply_bot(*t);
    } else if (e.kind == "parked") {
        if (rides) rides->plane_parked(*t);
    } else if (e.kind == "revive") {
        if (e.other < 0 || e.other >= int(troopers.size())) return;
        Trooper* o = troopers[size_t(e.other)].get();
        // The other soldier may have died or been raised since the brain decided, so he must still
        // be down, and the one helping must carry a defibrillator. It is not used up.
        if (!o || !o->down || !t->defib) return;
        o->revive();
        combat->sound(world, o->global_position(), "defib");
        if (_world->switches().has("botlog")) eng::Log::info("БОТЫ: " + t->nick() + " поднял " + o->nick());
    }
}

// Starts a parachute drop: opens the ramp and schedules a jump for each soldier in the plane
// except the pilot. With three of them the jumps come at JUMP_FIRST plus 0, 1 and 2 times
// JUMP_EVERY, and the ramp closes RAMP_AFTER later than a fourth jump would come.
void Bots::plane_drop(Trooper& pilot) {
    eng::Node3D* plane = pilot.seat_vehicle.get();
    auto* carrier = dynamic_cast<RideCarrier*>(plane);
    if (!carrier) return;
    carrier->set_ramp_target(1.0f);
    int k = 0;
    for (const auto& r : troopers) {
        Trooper* t = r.get();
        if (!t || t == &pilot || t->seat_vehicle.get() != plane) continue;
        _jumps.push_back({_clock + JUMP_FIRST + JUMP_EVERY * k++, eng::NodeRef<Trooper>(t), eng::NodeRef<eng::Node3D>(plane)});
    }
    if (rides) rides->plane_dropped(pilot);
    _jumps.push_back({_clock + JUMP_FIRST + JUMP_EVERY * k + RAMP_AFTER, {}, eng::NodeRef<eng::Node3D>(plane), true});
}

void Bots::run_jumps() {
    // A jump may free nothing, but its soldier's orders may add none either: walk a copy.
    std::vector<Jump> due;
    std::erase_if(_jumps, [&](const Jump& j) {
        // The clock is a sum of tick lengths; the small tolerance keeps a rounding error from
        // delaying a jump by a tick.
        if (j.at > _clock + 1e-6) return false;
        due.push_back(j);
        return true;
    });
    for (const Jump& j : due) {
        eng::Node3D* plane = j.plane.get();
        if (!plane) continue;
        Trooper* t = j.who.get();
        if (j.ramp) {
            // Between planning and jumping a soldier may have got out or the plane may be gone, so
            // both are checked at the moment of the jump.
            if (auto* c = dynamic_cast<RideCarrier*>(plane)) c->set_ramp_target(0.0f);
        } else if (t && t->seat_vehicle.get() == plane) {
            jump(*t, plane);
        }
    }
}

// Puts one soldier out of the plane under a parachute. The brain's "landed" event later ends the
// descent and gives him his orders again.
void Bots::jump(Trooper& t, eng::Node3D* plane) {
    auto* carrier = dynamic_cast<RideCarrier*>(plane);
    if (!carrier) return;
    const eng::Vec3 at = carrier->carrier_xform().xform(PLANE_JUMP);
    const eng::Vec3 vel = carrier->carrier_velocity() * JUMP_SPEED;
    // Cabin places are not seats of the carrier, so only a real seat is given up and reported to
    // the network. This needs t.seat and must come before it is cleared.
    if (t.seat.rfind("cabin", 0) != 0) {
        carrier->give_up_seat(t.seat);
        if (NetLink* net = _world->net_link.get(); net && net->online()) net->request_seat(plane, t.seat, false);
    }
    t.seat_vehicle.reset();
    t.seat.clear();
    t.seated_physics(false);
    t.set_global_position(at);
    // He keeps part of the plane's speed, set by JUMP_SPEED. Position and speed are set after his
    // seated physics is switched off, so they apply to a free body.
    t.velocity = vel;
    t.chute = true;
    if (native::BotBrain* brain = hive(); brain && t.id >= 0) {
        brain->set_vehicle(t.id, nullptr, false, false);
        brain->set_chute(t.id, true);
    }
    if (orders) orders->apply_bot(t);
}

// Writes the brain's average cost per step and a summary for each side every LOG_EVERY seconds.
void Bots::log_tick(float dt) {
    _log_t -= dt;
    if (_log_t > 0.0f) return;
    _log_t = LOG_EVERY;
    native::BotBrain* brain = hive();
    if (!brain) return;
    native::HiveStats st = brain->take_stats();
    // The sums are in microseconds, so dividing by steps * 1000 gives milliseconds per step. The
    // lower bound of 1 avoids dividing by zero when no step was made.
    const double per = double(std::max(st.steps, 1)) * 1000.0;
    eng::Log::info(eng::strfmt("БОТЫ такт: улей %.2f мс (зрение %.2f, решения %.2f, ход %.2f, вождение %.2f)",
                               {_brain_us / double(std::max(_drives, 1)) / 1000.0, st.sight / per, st.decisions / per,
                                st.walking / per, st.driving / per}));
    _brain_us = 0.0;
    _drives = 0;
    for (int side = 0; side < SIDES; ++side) {
        int alive = 0, down = 0, dead = 0, walking = 0, seated = 0;
        std::map<int, int> modes;  // of the living, by the brain's mode
        float far = 0.0f;
        const eng::Vec3 base = base_of(side).origin;
        for (Trooper* t : of_side(side)) {
            alive += t->alive();
            down += t->down;
            dead += t->dead;
            seated += t->seated();
            if (t->alive()) ++modes[brain->get_mode(t->id)];
            walking += !brain->get_path(t->id).empty();
            // Horizontal distance only, so height in a helicopter does not count.
            far = std::max(far, glm::length(eng::Vec2(t->global_position().x - base.x, t->global_position().z - base.z)));
        }
        // Gives text like "{1: 3, 4: 2}", mode first and then the number of soldiers. The length
        // test leaves out the comma before the first pair.
        std::string by_mode = "{";
        for (const auto& [mode, n] : modes)
            by_mode += (by_mode.size() > 1 ? ", " : "") + std::to_string(mode) + ": " + std::to_string(n);
        by_mode += "}";
        eng::Log::info(eng::strfmt("БОТЫ страна %d: живы %d, ранены %d, погибли %d, в технике %d, режимы %s, "
                                   "засвечено врагов %d, выстрелов %d, по пути %d, дальше всех от базы %.0f м",
                                   {side, alive, down, dead, seated, by_mode, int(brain->get_spotted(side).size()),
                                    _shots, walking, far}));
    }
}

}  // namespace game
