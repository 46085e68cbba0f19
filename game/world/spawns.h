#pragma once
// Free standing places: near a point, on an airfield's bot pads, and around a side's command
// posts. Stateless.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/math.h"

namespace eng {
class PhysicsWorld;
}

namespace game {

class Airfield;

class Spawns {
public:
    static constexpr float SPACING = 2.6f;
    static constexpr uint32_t MASK = 1 | 4 | 8 | 16;
    static constexpr int ROW = 5;

    // What player_spot needs of a command post.
    struct Post {
        eng::Transform xform;
        int side = 0;
        bool destroyed = false;
    };

    // A standing person fits: an upright capsule from 0.35 to 1.85 m above the point touches
    // nothing on MASK. Without a physics world every point is free.
    static bool free_at(const eng::PhysicsWorld* world, const eng::Vec3& p, const std::vector<uint64_t>& exclude = {});
    // The first static-world surface below a point, looking from 1 m above it (so a point under
    // a roof stays under it); (x, 0, z) when nothing is hit.
    static eng::Vec3 ground_at(const eng::PhysicsWorld* world, const eng::Vec3& p);
    static eng::Vec3 nearest_free(const eng::PhysicsWorld* world, const eng::Vec3& p, float max_radius = 12.0f,
                                  const std::vector<uint64_t>& exclude = {});
    static std::vector<eng::Transform> bot_pads(const Airfield& airfield);
    static eng::Transform bot_spot(const Airfield& airfield, int n);
    static eng::Transform bot_spot(const std::vector<eng::Transform>& pads, int n);
    // Beside the first live post of the side (posts in their registry order); k picks where.
    static std::optional<eng::Transform> player_spot(int side, const eng::PhysicsWorld* world,
                                                     const std::vector<Post>& posts, int k = 0,
                                                     const std::vector<uint64_t>& exclude = {});
};

}  // namespace game
