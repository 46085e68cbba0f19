/*
 * Builds the vehicles of both sides, parks them at named spots and enters them in the world's
 * lists. The make_ functions create one vehicle and give it its side; the build_ functions call
 * them, look up a pose with spawn and set it with put. build_depot belongs at the end: it reads
 * the filled lists and the present poses, and hands the depot the same make_ functions for later
 * replacements. The jeeps must exist before a cargo helicopter or plane is made, as a carrier is
 * told its jeeps at that moment.
 */
#include "game/vehicles/fleet.h"

#include "engine/core/log.h"
#include "game/combat/damage.h"
#include "game/combat/sides.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/vehicles/aa_gun.h"
#include "game/vehicles/aa_truck.h"
#include "game/vehicles/cargo_plane.h"
#include "game/vehicles/depot.h"
#include "game/vehicles/helicopter.h"
#include "game/vehicles/jeep.h"
#include "game/core/model_kit.h"
#include "game/vehicles/missile_truck.h"
#include "game/vehicles/rocket_truck.h"
#include "game/vehicles/stowage.h"
#include "game/vehicles/tank.h"
#include "game/vehicles/tire_marks.h"
#include "game/vehicles/vehicle_chute.h"
#include "game/world/airfield.h"

namespace game {

namespace {

constexpr float DEG = eng::PI / 180.0f;

// A carrier's hold takes the jeeps of both sides known now (a later jeep is never its load).
void give_stowage(World& w, eng::RigidBody* carrier) {
    // A copy, because the other side's jeeps are appended and must not end up in w.jeeps.
    std::vector<eng::NodeRef<eng::Node3D>> jeeps = w.jeeps;
    jeeps.insert(jeeps.end(), w.enemy_jeeps.begin(), w.enemy_jeeps.end());
    Stowage::setup(carrier, jeeps);
}

// Places a made vehicle at rest.
void put(eng::Node3D* v, const eng::Transform& t) {
    v->set_global_transform(t);
    // A vehicle that is not a rigid body has no velocity to clear and gets the pose alone.
    if (auto* rb = dynamic_cast<eng::RigidBody*>(v)) {
        rb->set_linear_velocity(eng::Vec3(0.0f));
        rb->set_angular_velocity(eng::Vec3(0.0f));
    }
}

}  // namespace

eng::Transform Fleet::spawn(World& w, bool base, const std::string& name) {
    // An airfield that was built answers for itself; the layout is read only when the one asked
    // for is absent.
    if (Airfield* a = base ? w.airfield.get() : w.jungle.get()) return a->spawn(name);
    // The jungle left out: its layout still names the spots.
    const eng::Variant& p = (base ? w.airfield_layout : w.jungle_layout).get("spawn").get(name);
    // An entry is x, z and an optional yaw in degrees, at height 0: [120, -40, 90] gives the point
    // (120, 0, -40) turned by 1.571 rad.
    if (p.is_array() && p.size() >= 2) {
        const auto& a = p.as_array();
        float yaw = a.size() >= 3 ? float(a[2].as_float()) : 0.0f;
        return eng::Transform::from_yaw(yaw * DEG, eng::Vec3(float(a[0].as_float()), 0.0f, float(a[1].as_float())));
    }
    // An unknown name does not stop the building: the caller gets the default pose and goes on.
    eng::Log::warn(std::string(base ? "Airfield" : "JungleAirfield") + ": no spawn \"" + name + "\" in the layout");
    return eng::Transform();
}

// Lists only a base jeep; build_enemy_jeeps enters the other side's itself, in two lists.
Jeep* Fleet::make_jeep(World& w, int side) {
    auto* j = w.scene().add<Jeep>();
    j->build();
    // Its side with the flags at the "jeep" spots, then hit points 100 and crash factor 9; the
    // vehicle parachute comes with its own class.
    Sides::assign(j, side, "jeep");
    Damage::setup(j, 100.0f, 9.0f);
    TireMarks::attach(j);
    VehicleChute::setup(j);
    if (side == Sides::base_side()) {
        w.jeeps.emplace_back(j);
        // The first base jeep holds w.jeep; a replacement takes it over only when the old
        // reference is no longer valid.
        if (!w.jeep.valid()) w.jeep = j;
    }
    return j;
}

Tank* Fleet::make_tank(World& w, int number, int side) {
    auto* t = w.scene().add<Tank>();
    // Set before build, so the number is there while build runs. Sides::assign has to follow
    // build, since it is passed the model.
    t->number = number;
    t->build();
    Sides::assign(t, side, "tank", t->model.get());
    Damage::setup(t, TANK_HP, TANK_K_IMPACT);
    // The other side's tank is entered in w.enemies by build_tanks.
    if (side == Sides::base_side()) w.armor.emplace_back(t);
    return t;
}

Helicopter* Fleet::make_heli(World& w, const std::string& kind, int side) {
    auto* h = w.scene().add<Helicopter>();
    // A failed build leaves before the helicopter enters a list. Callers must expect the null: the
    // build functions skip it, and the depot's rebuild returns without touching its spot, so the
    // depot tries again later.
    if (!h->build(kind)) {
        h->queue_free();
        return nullptr;
    }
    Sides::assign(h, side, kind, h->model.get());
    // Runs for a replacement too, which then gets the jeeps listed at that time rather than those
    // its predecessor knew.
    if (kind == "heli_cargo") give_stowage(w, h);
    if (side == Sides::base_side()) w.helis.emplace_back(h);
    // Holds the aircraft of both sides, planes included, unlike w.helis with the base side's
    // helicopters.
    w.aircraft.emplace_back(h);
    return h;
}

void Fleet::build_helis(World& w) {
    // At the base airfield the kind is also the name of the spot.
    for (const char* kind : {"heli_transport", "heli_attack", "heli_cargo"}) {
        const eng::Transform at = spawn(w, true, kind);
        // Helicopters are set down 0.02 above the spot, where tanks and jeeps get 0.3.
        if (Helicopter* h = make_heli(w, kind, Sides::base_side()))
            put(h, eng::Transform(at.basis, at.origin + eng::Vec3(0.0f, 0.02f, 0.0f)));
    }
}

void Fleet::build_enemy_helis(World& w) {
    // Kind and spot name differ here, so they come in pairs. Their order carries over into
    // w.enemies and from there into the depot's spot numbers.
    const std::pair<const char*, const char*> list[] = {
        {"heli_attack", "enemy_heli"}, {"heli_transport", "enemy_heli_transport"}, {"heli_cargo", "enemy_heli_cargo"}};
    for (const auto& [kind, spot] : list) {
        const eng::Transform at = spawn(w, false, spot);
        if (Helicopter* h = make_heli(w, kind, 1)) {
            put(h, eng::Transform(at.basis, at.origin + eng::Vec3(0.0f, 0.02f, 0.0f)));
            w.enemies.emplace_back(h);
        }
    }
}

RocketTruck* Fleet::make_rocket_truck(World& w, int number, int side) {
    auto* t = w.scene().add<RocketTruck>();
    t->number = number;
    t->build();
    Sides::assign(t, side, "rocket_truck", t->model.get());
    Damage::setup(t, RocketTruck::HP, RocketTruck::K_IMPACT);
    TireMarks::attach(t);
    // build_rocket_trucks enters the other side's truck itself.
    if (side == Sides::base_side()) w.launchers.emplace_back(t);
    return t;
}

void Fleet::build_rocket_trucks(World& w) {
    const eng::Transform home = spawn(w, true, "launcher");
    for (int i = 0; i < ROCKET_TRUCKS_PER_SIDE; ++i) {
        RocketTruck* t = make_rocket_truck(w, i + 1, Sides::base_side());
        // The offset is added in world axes, not turned with the spot's yaw: truck 1 stands on the
        // spot and truck 2 would stand 8 further along x.
        put(t, eng::Transform(home.basis, home.origin + eng::Vec3(8.0f * float(i), 0.3f, 0.0f)));
    }
    const eng::Transform away = spawn(w, false, "enemy_launcher");
    for (int i = 0; i < ROCKET_TRUCKS_PER_SIDE; ++i) {
        RocketTruck* t = make_rocket_truck(w, i + 1, 1);
        put(t, eng::Transform(away.basis, away.origin + eng::Vec3(9.0f * float(i), 0.3f, 0.0f)));
        w.enemies.emplace_back(t);
    }
}

// Enters the truck in a list for either side, so a caller must not add it to w.enemies again, as
// is done for a rocket truck.
MissileTruck* Fleet::make_missile_truck(World& w, int number, int side) {
    auto* t = w.scene().add<MissileTruck>();
    t->number = number;
    t->build();
    Sides::assign(t, side, "missile_truck", t->model.get());
    Damage::setup(t, MissileTruck::HP, MissileTruck::K_IMPACT);
    TireMarks::attach(t);
    (side == Sides::base_side() ? w.launchers : w.enemies).emplace_back(t);
    return t;
}

void Fleet::build_missile_trucks(World& w) {
    // Made only with its model: the placeholder is no truck to show a player.
    if (!ModelKit::exists("missile_truck")) return;
    const eng::Transform home = spawn(w, true, "launcher");
    // Shares the rocket trucks' spot. Their row runs from it towards rising x, so this truck goes
    // 30 the other way.
    put(make_missile_truck(w, 1, Sides::base_side()), eng::Transform(home.basis, home.origin + eng::Vec3(-30.0f, 0.5f, 0.0f)));
    const eng::Transform away = spawn(w, false, "enemy_launcher");
    put(make_missile_truck(w, 1, 1), eng::Transform(away.basis, away.origin + eng::Vec3(-30.0f, 0.5f, 0.0f)));
}

CargoPlane* Fleet::make_plane(World& w, int side) {
    auto* p = w.scene().add<CargoPlane>();
    p->build();
    Sides::assign(p, side, "cargo_plane", p->model.get());
    // The kind is set on the component that setup returns, so this cannot move ahead of it.
    if (Damage* d = Damage::setup(p, CargoPlane::HP, CargoPlane::K_IMPACT)) d->kind = Damage::Kind::Plane;
    give_stowage(w, p);
    // One base plane is kept here; a replacement takes the place only when the old reference is no
    // longer valid.
    if (side == Sides::base_side() && !w.plane.valid()) w.plane = p;
    w.aircraft.emplace_back(p);
    return p;
}

void Fleet::build_planes(World& w) {
    put(make_plane(w, Sides::base_side()), spawn(w, true, "plane"));
    CargoPlane* e = make_plane(w, 1);
    put(e, spawn(w, false, "enemy_plane"));
    // make_plane has put it in w.aircraft only, so the entry among the enemies is made here.
    w.enemies.emplace_back(e);
}

void Fleet::build_tanks(World& w) {
    const eng::Transform home = spawn(w, true, "tank");
    const eng::Transform away = spawn(w, false, "enemy_tank");
    // The sides are made by turns, yet each side's list stays in number order. The base row runs
    // along x in steps of 6.5, the other along z in steps of 7: for i = 2 that is 13 and 14 from
    // the spot.
    for (int i = 0; i < TANKS_PER_SIDE; ++i) {
        Tank* b = make_tank(w, i + 1, Sides::base_side());
        put(b, eng::Transform(home.basis, home.origin + eng::Vec3(6.5f * float(i), 0.3f, 0.0f)));
        Tank* e = make_tank(w, i + 1, 1);
        put(e, eng::Transform(away.basis, away.origin + eng::Vec3(0.0f, 0.3f, 7.0f * float(i))));
        w.enemies.emplace_back(e);
    }
}

AAGun* Fleet::make_aa_gun(World& w, int side) {
    auto* g = w.scene().add<AAGun>();
    g->build(true);
    Sides::assign(g, side, "aa_gun", g->model.get());
    // The crash factor is 0 for the emplacement, where the trucks pass their own K_IMPACT.
    Damage::setup(g, AAGun::HP, 0.0f);
    (side == Sides::base_side() ? w.air_defense : w.enemies).emplace_back(g);
    return g;
}

void Fleet::build_aa_guns(World& w) {
    // The other side's spots carry the same names behind a prefix, "enemy_aa_gun" and
    // "enemy_aa_gun_2". make_aa_gun does the listing for both sides.
    for (const char* name : {"aa_gun", "aa_gun_2"}) {
        put(make_aa_gun(w, Sides::base_side()), spawn(w, true, name));
        put(make_aa_gun(w, 1), spawn(w, false, std::string("enemy_") + name));
    }
}

AATruck* Fleet::make_aa_truck(World& w, int number, int side) {
    auto* t = w.scene().add<AATruck>();
    t->number = number;
    t->build();
    // Passes the rocket truck's kind, so the side's flags go to that kind's places; "aa_truck"
    // serves as the spot name and as the depot's sub-kind.
    Sides::assign(t, side, "rocket_truck", t->model.get());
    Damage::setup(t, AATruck::HP, AATruck::K_IMPACT);
    TireMarks::attach(t);
    (side == Sides::base_side() ? w.air_defense : w.enemies).emplace_back(t);
    return t;
}

void Fleet::build_aa_trucks(World& w) {
    const eng::Transform home = spawn(w, true, "aa_truck");
    // One truck per side, so there is no row offset, only the lift; make_aa_truck has listed it.
    put(make_aa_truck(w, 1, Sides::base_side()), eng::Transform(home.basis, home.origin + eng::Vec3(0.0f, 0.3f, 0.0f)));
    const eng::Transform away = spawn(w, false, "enemy_aa_truck");
    put(make_aa_truck(w, 1, 1), eng::Transform(away.basis, away.origin + eng::Vec3(0.0f, 0.3f, 0.0f)));
}

// Called for its effect on the pool alone; the cast marks the dropped result as intended.
void Fleet::warm_marks(World& w) { (void)w.get<MarkPool>().material(); }

void Fleet::build_jeeps(World& w) {
    const int base = Sides::base_side();
    const eng::Transform home = spawn(w, true, "jeep");
    for (int i = 0; i < JEEPS_PER_SIDE; ++i) {
        Jeep* j = make_jeep(w, base);
        // No listing here, since make_jeep does it for the base side. This row runs along z in
        // steps of 5, the jungle's along x in steps of 6.
        put(j, eng::Transform(home.basis, home.origin + eng::Vec3(0.0f, 0.3f, 5.0f * float(i))));
    }
}

void Fleet::build_enemy_jeeps(World& w) {
    const eng::Transform away = spawn(w, false, "enemy_jeep");
    for (int i = 0; i < JEEPS_PER_SIDE; ++i) {
        Jeep* j = make_jeep(w, 1);
        put(j, eng::Transform(away.basis, away.origin + eng::Vec3(6.0f * float(i), 0.3f, 0.0f)));
        w.enemies.emplace_back(j);
        // give_stowage reads this list, so without the entry no carrier would know the jeep.
        w.enemy_jeeps.emplace_back(j);
    }
}

// Moves the jeep held in w.jeep to the jungle airfield when the "jungle" switch is given, so
// build_jeeps must have run. Called before build_depot, it also makes the jungle pose the jeep's
// spot, because the depot records the pose it finds.
void Fleet::jungle_start(World& w) {
    if (!w.switches().has("jungle")) return;
    if (eng::Node3D* j = w.jeep.get()) {
        eng::Transform t = spawn(w, false, "jeep");
        put(j, eng::Transform(t.basis, t.origin + eng::Vec3(0.0f, 0.3f, 0.0f)));
    }
}

// Needs the vehicles made and placed, as Depot::add records each one's present pose. The blocks
// below fix the spot numbers: jeeps, plane, helicopters, launchers, anti-aircraft trucks, tanks,
// then the other side. With two base jeeps, the plane gets spot 2. Peers exchange these numbers,
// so a change of order must reach all of them.
void Fleet::build_depot(World& w) {
    // The static spawn list: every vehicle in the lists' order, then the carryable items of
    // the base airfield and of the jungle airfield.
    w.spawn_list.clear();
    for (const auto& list : {w.jeeps})
        for (const auto& v : list) w.spawn_list.push_back(v);
    // An invalid plane leaves no gap: the entries after it move up by one.
    if (w.plane.valid()) w.spawn_list.push_back(w.plane);
    for (const auto& list : {w.helis, w.launchers, w.air_defense, w.armor, w.enemies})
        for (const auto& v : list) w.spawn_list.push_back(v);
    // Either airfield may be absent and then adds no items.
    for (Airfield* a : {w.airfield.get(), w.jungle.get()})
        if (a)
            for (eng::Node* c : a->find_children_prefix("Item_", false))
                if (auto* n = dynamic_cast<eng::Node3D*>(c)) w.spawn_list.emplace_back(n);

    auto* depot = w.scene().add<Depot>();
    w.depot = depot;
    // The make functions are called long after this function returns, so they hold the world's
    // address, and the world must still exist then.
    World* world = &w;
    const int base = Sides::base_side();
    // add only stores the make function, so w.jeeps does not grow while the loop walks it. A later
    // call enters the new jeep in the list through make_jeep.
    for (const auto& j : w.jeeps)
        if (j.valid()) depot->add(j.get(), [world, base] { return static_cast<eng::Node3D*>(make_jeep(*world, base)); },
                                  JEEP_SPOT, "jeep");
    if (auto* p = dynamic_cast<CargoPlane*>(w.plane.get()))
        depot->add(p, [world, base] { return static_cast<eng::Node3D*>(make_plane(*world, base)); }, PLANE_SPOT, "plane");
    // The kind is captured by value, as are the numbers further down: the old vehicle may no
    // longer exist when its replacement is built.
    for (const auto& v : w.helis)
        if (auto* h = dynamic_cast<Helicopter*>(v.get()))
            depot->add(h, [world, base, k = h->kind] { return static_cast<eng::Node3D*>(make_heli(*world, k, base)); },
                       h->kind == "heli_cargo" ? HELI_CARGO_SPOT : HELI_SPOT, h->kind);
    // The list mixes two classes, so the cast decides which make function and sub-kind the spot
    // gets.
    for (const auto& v : w.launchers)
        if (auto* m = dynamic_cast<MissileTruck*>(v.get()))
            depot->add(m, [world, base, n = m->number] { return static_cast<eng::Node3D*>(make_missile_truck(*world, n, base)); },
                       TRUCK_SPOT, "missile_truck");
        else if (auto* t = dynamic_cast<RocketTruck*>(v.get()))
            depot->add(t, [world, base, n = t->number] { return static_cast<eng::Node3D*>(make_rocket_truck(*world, n, base)); },
                       TRUCK_SPOT, "rocket_truck");
    // The anti-aircraft trucks come back; the emplacements do not.
    for (const auto& v : w.air_defense)
        if (auto* a = dynamic_cast<AATruck*>(v.get()))
            depot->add(a, [world, base, n = a->number] { return static_cast<eng::Node3D*>(make_aa_truck(*world, n, base)); },
                       TRUCK_SPOT, "aa_truck");
    // The tanks close the base side's spots. In the loop after this one, an emplacement among
    // w.enemies matches none of the casts and so gets no spot.
    for (const auto& v : w.armor)
        if (auto* t = dynamic_cast<Tank*>(v.get()))
            depot->add(t, [world, base, n = t->number] { return static_cast<eng::Node3D*>(make_tank(*world, n, base)); },
                       TANK_SPOT, "tank");
    // The other side's vehicles by kind in their list order.
    for (const auto& v : w.enemies)
        if (auto* h = dynamic_cast<Helicopter*>(v.get()))
            depot->add(h, [world, k = h->kind] { return static_cast<eng::Node3D*>(make_heli(*world, k, 1)); },
                       h->kind == "heli_cargo" ? HELI_CARGO_SPOT : HELI_SPOT, h->kind);
        else if (auto* t = dynamic_cast<Tank*>(v.get()))
            depot->add(t, [world, n = t->number] { return static_cast<eng::Node3D*>(make_tank(*world, n, 1)); }, TANK_SPOT,
                       "tank");
        else if (auto* m = dynamic_cast<MissileTruck*>(v.get()))
            depot->add(m, [world, n = m->number] { return static_cast<eng::Node3D*>(make_missile_truck(*world, n, 1)); },
                       TRUCK_SPOT, "missile_truck");
        else if (auto* r = dynamic_cast<RocketTruck*>(v.get()))
            depot->add(r, [world, n = r->number] { return static_cast<eng::Node3D*>(make_rocket_truck(*world, n, 1)); },
                       TRUCK_SPOT, "rocket_truck");
        else if (auto* a = dynamic_cast<AATruck*>(v.get()))
            depot->add(a, [world, n = a->number] { return static_cast<eng::Node3D*>(make_aa_truck(*world, n, 1)); },
                       TRUCK_SPOT, "aa_truck");
        else if (dynamic_cast<CargoPlane*>(v.get()))
            depot->add(v.get(), [world] { return static_cast<eng::Node3D*>(make_plane(*world, 1)); }, PLANE_SPOT, "plane");
        else if (dynamic_cast<Jeep*>(v.get()))
            depot->add(v.get(), [world] { return static_cast<eng::Node3D*>(make_jeep(*world, 1)); }, JEEP_SPOT, "jeep");
    // Offline it runs; online the network roles leave it to the host.
    depot->set_roles(false, false);
}

}  // namespace game
