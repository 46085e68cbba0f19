#pragma once
// The physics world of a scene tree: a service stepped once per physics tick, after the
// nodes' physics updates. Bodies join it when they enter the tree.
//
// Collision rule: two objects collide, and a query hits an object, when either one's mask
// holds the other's layer. Layers used by the game: 1, 2, 4, 8, 16.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/math.h"
#include "engine/physics/exclude_list.h"
#include "engine/physics/shape.h"

namespace eng {

class SceneTree;
class CollisionObject;

struct RayQuery {
    RayQuery() = default;
    RayQuery(const Vec3& from, const Vec3& to, uint32_t mask = 0xFFFFFFFFu) : from(from), to(to), mask(mask) {}
    Vec3 from{0.0f};
    Vec3 to{0.0f};
    uint32_t mask = 0xFFFFFFFFu;
    uint32_t layer = 0;                 // also hits objects whose mask holds this layer
    ExcludeList exclude;                // instance ids of objects to skip
    uint64_t skip = 0;                  // one more to skip, without a list to allocate
    bool hit_bodies = true;
    bool hit_areas = false;
};

struct RayHit {
    bool hit = false;
    Vec3 point{0.0f};
    Vec3 normal{0.0f};
    float fraction = 1.0f;               // along from..to
    CollisionObject* collider = nullptr; // valid for this tick only: keep a NodeRef beyond it
    uint64_t collider_id = 0;
    int shape = -1;                      // the collider's stable shape index
    explicit operator bool() const { return hit; }
};

// One ray of a batch; exclude is the instance id of one object it passes through (0: none).
struct RaySegment {
    Vec3 from{0.0f};
    Vec3 to{0.0f};
    uint64_t exclude = 0;
};

struct ShapeQuery {
    ShapeQuery() = default;
    ShapeQuery(const Shape& shape, const Transform& at, uint32_t mask = 0xFFFFFFFFu)
        : shape(shape), transform(at), mask(mask) {}
    Shape shape;
    Transform transform;
    uint32_t mask = 0xFFFFFFFFu;
    uint32_t layer = 0;
    ExcludeList exclude;
    bool hit_bodies = true;
    bool hit_areas = false;
    float margin = 0.0f;                // overlap: also report objects within this distance
};

struct ShapeHit {
    CollisionObject* collider = nullptr;
    uint64_t collider_id = 0;
    int shape = -1;
    Vec3 point{0.0f};                   // deepest point on the collider
    Vec3 normal{0.0f};                  // from the collider toward the query shape
    float depth = 0.0f;                 // penetration, > 0 when overlapping
};

struct ShapeCastHit {
    float safe = 1.0f;                  // fraction of the motion that is free
    float unsafe = 1.0f;                // fraction at which the shapes touch
    Vec3 point{0.0f};
    Vec3 normal{0.0f};                  // on the collider, facing the moving shape
    CollisionObject* collider = nullptr;
    uint64_t collider_id = 0;
    int shape = -1;
};

class PhysicsWorld {
public:
    // The world of a tree, made (and hooked to its physics tick) on first use.
    static PhysicsWorld* of(SceneTree* tree);

    explicit PhysicsWorld(SceneTree* tree);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    static bool layers_collide(uint32_t layer_a, uint32_t mask_a, uint32_t layer_b, uint32_t mask_b) {
        return (mask_a & layer_b) != 0 || (mask_b & layer_a) != 0;
    }

    Vec3 gravity() const { return _gravity; }
    void set_gravity(const Vec3& g);

    // Advances the simulation by dt (the tree calls it once per tick).
    void step(double dt);
    uint64_t step_count() const { return _steps; }

    RayHit ray_cast(const RayQuery& q) const;
    // Many rays on one mask: hits[i] answers rays[i] (the shorter span bounds both). Allocates
    // nothing, so hot code can cast thousands a tick.
    void ray_cast_batch(std::span<const RaySegment> rays, uint32_t mask, std::span<RayHit> hits) const;
    // Objects overlapping a shape, at most max_results, one entry per object.
    std::vector<ShapeHit> intersect_shape(const ShapeQuery& q, int max_results = 32) const;
    // Sweeps a convex shape from q.transform by motion; the first touch, if any.
    std::optional<ShapeCastHit> cast_shape(const ShapeQuery& q, const Vec3& motion) const;

    size_t object_count() const;

    struct Impl;
    Impl* impl() const { return _impl.get(); }

private:
    std::unique_ptr<Impl> _impl;
    Vec3 _gravity{0.0f, -9.8f, 0.0f};
    uint64_t _steps = 0;
};

}  // namespace eng
