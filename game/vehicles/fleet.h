#pragma once
// The world's vehicle factories and its start-up fleet, as steps of the stage table: each
// factory builds a vehicle, adds it to the main scene, gives it its side and hit points and
// joins it to the world's lists; the depot calls the same factories again to replace a lost
// vehicle.
#include <string>

#include "engine/core/math.h"

namespace game {

class Helicopter;
class AAGun;
class AATruck;
class CargoPlane;
class Jeep;
class MissileTruck;
class RocketTruck;
class Tank;
class World;

class Fleet {
public:
    static constexpr int JEEPS_PER_SIDE = 5;
    static constexpr float JEEP_HP = 100.0f;
    static constexpr float JEEP_K_IMPACT = 9.0f;
    static inline const eng::Vec3 JEEP_SPOT{2.2f, 2.0f, 4.6f};
    static constexpr int TANKS_PER_SIDE = 2;
    static constexpr float TANK_HP = 1400.0f;
    static constexpr float TANK_K_IMPACT = 3.0f;
    static inline const eng::Vec3 TANK_SPOT{3.8f, 3.0f, 9.0f};
    static inline const eng::Vec3 HELI_SPOT{5.0f, 4.5f, 18.0f};
    static inline const eng::Vec3 HELI_CARGO_SPOT{5.0f, 4.5f, 26.0f};
    static constexpr int ROCKET_TRUCKS_PER_SIDE = 5;
    static inline const eng::Vec3 TRUCK_SPOT{3.0f, 3.5f, 8.0f};
    static inline const eng::Vec3 PLANE_SPOT{30.0f, 9.0f, 25.0f};

    // `_make_jeep`: a built jeep of the side in the main scene (at its origin), with its tyre
    // marks; a base-side jeep joins `jeeps` (and becomes `jeep` when there is none).
    static Jeep* make_jeep(World& w, int side);

    // `_make_tank`: a built tank of that number and side in the main scene, its flags on its
    // model, 1400 hit points; a base-side tank joins `armor`.
    static Tank* make_tank(World& w, int number, int side);

    // `_make_heli`: a built helicopter of that kind and side in the main scene (it makes its
    // own hit points), its flags on its model; a base-side one joins `helis`. Null when the
    // kind's model is missing (it is left out).
    static Helicopter* make_heli(World& w, const std::string& kind, int side);
    // `_make_aa_gun`: a built emplacement of the side in the main scene, 160 hit points that
    // bumps never take; a base-side one joins `air_defense`, another `enemies`. Not given to the
    // depot: a destroyed one stays gone.
    static AAGun* make_aa_gun(World& w, int side);
    // Stage "aa_guns": for "aa_gun" then "aa_gun_2", one of the base side at that base spawn,
    // then one of side 1 at the jungle's "enemy_" spawn of that name.
    static void build_aa_guns(World& w);
    // `_make_aa_truck`: a built anti-aircraft truck of that number and side in the main scene,
    // its flags on its model (at the rocket truck's spots), 240 hit points, tyre marks; a
    // base-side one joins `air_defense`, another `enemies`.
    static AATruck* make_aa_truck(World& w, int number, int side);
    // Stage "aa_trucks": truck number 1 of the base side at the base "aa_truck" spawn, then one
    // of side 1 at the jungle's "enemy_aa_truck".
    static void build_aa_trucks(World& w);
    // `_make_launcher`: a built rocket truck of that number and side in the main scene, its
    // flags on its model, 260 hit points, tyre marks; a base-side truck joins `launchers`.
    static RocketTruck* make_rocket_truck(World& w, int number, int side);
    static MissileTruck* make_missile_truck(World& w, int number, int side);
    // Stage "missile_trucks": one missile truck a side beside the rocket trucks, when its
    // model exists (added at the end of the side's list, after every earlier vehicle).
    static void build_missile_trucks(World& w);
    // Stage "rocket_trucks": five base trucks at the base "launcher" spawn (8 m apart along x),
    // then five side-1 trucks at the jungle's "enemy_launcher" spawn (9 m apart along x).
    static void build_rocket_trucks(World& w);
    // `_make_plane`: a built cargo plane of the side in the main scene, 320 hit points with
    // impact factor 5 and the aircraft's crash rules; the base side's becomes `plane`.
    static CargoPlane* make_plane(World& w, int side);

    // Stage "tire_marks": the shared mark material and texture made ahead of the first trail.
    static void warm_marks(World& w);
    // Stage "jeeps": five base jeeps at the base "jeep" spawn, 5 m apart.
    static void build_jeeps(World& w);
    // Stage "enemy_jeeps": five side-1 jeeps at the jungle's "enemy_jeep" spawn, 6 m apart.
    static void build_enemy_jeeps(World& w);
    // Stage "tanks": for each number, a base tank at the base "tank" spawn (6.5 m apart along
    // x), then an enemy one at the jungle's "enemy_tank" spawn (7 m apart along z).
    static void build_tanks(World& w);
    // Stage "helis": the transport, attack and cargo helicopters at the base spawns of their
    // kind's name.
    static void build_helis(World& w);
    // Stage "enemy_helis": side 1's attack helicopter at the jungle's "enemy_heli", then its
    // transport and cargo helicopters at "enemy_" and the kind.
    static void build_enemy_helis(World& w);
    // Stage "planes": the base plane at the base "plane" spawn, the other side's at the
    // jungle's "enemy_plane" spawn.
    static void build_planes(World& w);
    // Stage "jungle_start": with the switch "jungle" the first base jeep starts at the jungle
    // airfield's "jeep" spawn.
    static void jungle_start(World& w);
    // Stage "depot": the depot and its spots in the fixed network order.
    static void build_depot(World& w);

    // A named spawn of an airfield's layout (the built airfield's when there is one).
    static eng::Transform spawn(World& w, bool base, const std::string& name);
};

}  // namespace game
