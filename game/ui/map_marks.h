#pragma once
// What the map's live layers show this frame, worked out from the world's registries as plain
// records in world coordinates (map x is world x, map y is world z). Nothing here outlives the
// frame; freed nodes are skipped, so a wreck the depot takes away simply drops out.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"

namespace game {

class Bots;
class MapOrders;
class NetWorld;
class World;

struct MapMark {
    enum class Kind { Vehicle, Tank, RocketTruck, MissileTruck, Bot, BotDown, EnemyDown, Spotted, Mate, MateDead };
    Kind kind = Kind::Vehicle;
    eng::Vec2 at{0.0f};
    float heading = 0.0f;  // radians; the arrow or hull points along (-sin h, -cos h)
    float gun = 0.0f;      // the tank's turret heading
    eng::Color fill{1.0f}, rim{0.0f, 0.0f, 0.0f, 1.0f};
    std::string label;
    bool selected = false;
    bool wreck = false;
};

class MapMarks {
public:
    static constexpr float SPOT_RANGE = 2000.0f;  // a foreign vehicle within this of own eyes shows
    static constexpr float EYE_DEAD = 250.0f;     // a fallen enemy within this of own eyes shows
    // Squad colours by squad number modulo 7; squad 0 is the grey first.
    static const std::array<eng::Color, 7> SQUAD_COLORS;

    // The vehicles of the list: own always, others within SPOT_RANGE of the player or of an
    // own vehicle (wrecks too). Launcher trucks carry their unit number and selection.
    static std::vector<MapMark> vehicles(World* w, const std::vector<eng::NodeRef<eng::Node3D>>& list,
                                         std::optional<eng::Vec3> player, int side, const MapOrders* orders);
    // Own soldiers, fallen enemies seen by own eyes, and what own soldiers spot.
    static std::vector<MapMark> bots(const Bots* bots, std::optional<eng::Vec3> player, int side, bool labels);
    // Own-side players online, by nick.
    static std::vector<MapMark> mates(const NetWorld* net, int side);

    // A body's heading on the ground from its forward axis (-Z).
    static float heading_of(const eng::Node3D& n);
};

}  // namespace game
