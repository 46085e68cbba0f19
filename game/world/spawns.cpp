/*
 * Finds standing places by trying candidates in a fixed order and taking the first that is free.
 * nearest_free and player_spot drop each candidate to the ground with a ray and then test it with
 * free_at, while bot spots are worked out from the pads alone, with no test for obstacles. Nothing
 * here is random, so equal arguments in an unchanged world give equal places.
 */
#include "game/world/spawns.h"

#include <cmath>

#include "engine/physics/physics_world.h"
#include "engine/physics/shape.h"
#include "game/world/airfield.h"

namespace game {

namespace {
constexpr float TAU = 6.28318530717958647692f;
}

bool Spawns::free_at(const eng::PhysicsWorld* world, const eng::Vec3& p, const std::vector<uint64_t>& exclude) {
    if (!world) return true;
    eng::ShapeQuery q(eng::Shape::capsule(0.4f, 1.5f), eng::Transform(p + eng::Vec3(0.0f, 1.1f, 0.0f)), MASK);
    q.exclude = exclude;
    return world->intersect_shape(q, 1).empty();
}

eng::Vec3 Spawns::ground_at(const eng::PhysicsWorld* world, const eng::Vec3& p) {
    if (!world) return eng::Vec3(p.x, 0.0f, p.z);
    eng::RayHit hit = world->ray_cast(eng::RayQuery(p + eng::Vec3(0, 1, 0), eng::Vec3(p.x, -10.0f, p.z), 1));
    return hit ? hit.point : eng::Vec3(p.x, 0.0f, p.z);
}

// Searches outward in rings 1.5 m apart, eight of them for 12 m. If all are blocked it returns the
// ground under p, so the result may be occupied.
eng::Vec3 Spawns::nearest_free(const eng::PhysicsWorld* world, const eng::Vec3& p, float max_radius,
                               const std::vector<uint64_t>& exclude) {
    eng::Vec3 g = ground_at(world, p);
    if (free_at(world, g, exclude)) return g;
    for (int ring = 1; 1.5f * float(ring) <= max_radius + 1e-4f; ++ring) {
        float r = 1.5f * float(ring);
        // About one candidate per 1.5 m of arc, but at least 8: the 1.5 m ring has room for 6 and
        // gets 8, the 3 m ring gets 12.
        int n = std::max(8, int(std::floor(TAU * r / 1.5f)));
        for (int i = 0; i < n; ++i) {
            float a = TAU * float(i) / float(n);
            eng::Vec3 c = ground_at(world, eng::Vec3(p.x + r * std::cos(a), p.y, p.z + r * std::sin(a)));
            if (free_at(world, c, exclude)) return c;
        }
    }
    return g;
}

std::vector<eng::Transform> Spawns::bot_pads(const Airfield& airfield) {
    std::vector<eng::Transform> pads;
    for (const auto& s : airfield.layout.bot_spawns)
        pads.push_back(eng::Transform::from_yaw(s.rot * (TAU / 360.0f), eng::Vec3(s.x, 0.0f, s.z)));
    if (pads.empty()) pads.push_back(airfield.spawn("player"));
    return pads;
}

eng::Transform Spawns::bot_spot(const std::vector<eng::Transform>& pads, int n) {
    if (pads.empty() || n < 0) return eng::Transform();
    const int P = int(pads.size());
    const eng::Transform& pad = pads[size_t(n % P)];
    // Bots are dealt to the pads in turn, then fill rows of five. With 3 pads, n = 20 takes pad 2
    // and k = 6: row 1, column 1, so -2.6 m along the pad's x and 2.6 m along its z.
    int k = n / P, row = k / ROW, column = k % ROW;
    eng::Transform t = pad;
    t.origin = pad.origin + pad.basis[0] * (float(column - 2) * SPACING) + pad.basis[2] * (float(row) * SPACING);
    return t;
}

eng::Transform Spawns::bot_spot(const Airfield& airfield, int n) { return bot_spot(bot_pads(airfield), n); }

std::optional<eng::Transform> Spawns::player_spot(int side, const eng::PhysicsWorld* world,
                                                  const std::vector<Post>& posts, int k,
                                                  const std::vector<uint64_t>& exclude) {
    for (const Post& post : posts) {
        if (post.side != side || post.destroyed) continue;
        for (int i = 0; i < 16; ++i) {
            // The second modulo keeps j in 0..15 for a negative k too: -3 gives 13.
            int j = ((i + k) % 16 + 16) % 16;
            float r = j < 8 ? 1.3f : 2.4f;
            float a = TAU * float(j % 8) / 8.0f;
            eng::Vec3 c = post.xform.origin + eng::Vec3(r * std::cos(a), 0.0f, r * std::sin(a));
            eng::Vec3 hit_at;
            if (world) {
                eng::RayHit hit = world->ray_cast(eng::RayQuery(c + eng::Vec3(0, 1, 0), c - eng::Vec3(0, 2, 0), 1));
                // No ground from 1 m above to 2 m below the post's height: skip this spot rather
                // than stand someone in the air.
                if (!hit) continue;
                hit_at = hit.point + eng::Vec3(0.0f, 0.05f, 0.0f);
            } else {
                hit_at = c + eng::Vec3(0.0f, 0.05f, 0.0f);
            }
            if (free_at(world, hit_at, exclude)) return eng::Transform(post.xform.basis, hit_at);
        }
    }
    return std::nullopt;
}

}  // namespace game
