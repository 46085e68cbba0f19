#pragma once
// Every weapon ray and every explosion of the game: the instant hitscan shot of the vehicle
// guns and test scenes, its harmless replay from another peer, and the shared blast that
// grenades, rockets, missiles and shells end in. Who is told what goes through the world's
// `HitRouting`.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/variant.h"

namespace eng {
class Node;
}

namespace game {

class HitRouting;

// A received "shot", checked: finite, inside the map, the normal a unit vector.
struct ShotRecord {
    eng::Vec3 from{0.0f};
    eng::Vec3 end{0.0f};
    eng::Vec3 normal{0.0f, 1.0f, 0.0f};
    bool metal = false;
    bool tracer = false;
    // Nothing for a record with a missing, non-finite or out-of-map vector.
    static std::optional<ShotRecord> decode(const eng::Variant& fx);
};

class Weapons {
public:
    // Collision layers of every weapon ray: the static world, the local player, vehicles, and
    // bots, remote players and items. Debris, felled trees and world gear are never hit.
    static constexpr uint32_t MASK = 1 | 2 | 4 | 8;
    static constexpr float RANGE = 1500.0f;
    // Explosions look for bodies on vehicles and people, at most this many.
    static constexpr uint32_t BLAST_LAYERS = 4 | 8;
    static constexpr int BLAST_RESULTS = 64;
    // Numbers of the map box: positions outside it are no position.
    static constexpr float MAP_HALF = 15000.0f;
    static constexpr float MAP_LOW = -200.0f;
    static constexpr float MAP_HIGH = 20000.0f;

    // `world` is any node of the world the weapon fires in.
    // The instant shot: the end point (the hit, the tree, or the end of the range).
    static eng::Vec3 bullet(eng::Node* world, const eng::Vec3& from, const eng::Vec3& dir, float dmg,
                            const std::vector<uint64_t>& exclude, bool tracer, float range = RANGE);
    // A received shot drawn: impact, world hole, tracer; no damage.
    static void bullet_fx(eng::Node* world, const ShotRecord& shot);
    // An explosion: log line, effect, scorch, people everywhere, and unless remote bodies,
    // buildings and trees.
    static void blast(eng::Node* world, const eng::Vec3& pos, float radius, float dmg,
                      const eng::Vec3& normal = eng::Vec3(0.0f), bool remote = false);

    // The share of a blast that reaches a body whose origin is d metres away.
    static float blast_factor(float d, float radius);
    // The scorch radius of a blast h metres above the ground with no normal, 0 for none.
    static float scorch_radius(float radius, float height);

    // Where the hooks of a world live; none without one.
    static HitRouting* routing(eng::Node* world);
    // Inside the map box and finite.
    static bool in_map(const eng::Vec3& p);
    // A vector as the network sends it: three numbers to the nearest 0.01.
    static eng::Variant v3a(const eng::Vec3& v);
};

}  // namespace game
