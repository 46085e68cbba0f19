#pragma once
// The world's vehicle factories and its start-up fleet, as steps of the stage table: each
// factory builds a vehicle, adds it to the main scene, gives it its side and hit points and
// joins it to the world's lists; the depot calls the same factories again to replace a lost
// vehicle.
#include <string>

#include "engine/core/math.h"

namespace game {

class CargoPlane;
class Jeep;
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
    static inline const eng::Vec3 PLANE_SPOT{30.0f, 9.0f, 25.0f};

    // `_make_jeep`: a built jeep of the side in the main scene (at its origin), with its tyre
    // marks; a base-side jeep joins `jeeps` (and becomes `jeep` when there is none).
    static Jeep* make_jeep(World& w, int side);

    // `_make_tank`: a built tank of that number and side in the main scene, its flags on its
    // model, 1400 hit points; a base-side tank joins `armor`.
    static Tank* make_tank(World& w, int number, int side);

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
