#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/scene_tree.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "native/ballistics/bullet_field.h"

using native::BulletField;
using native::BulletHit;

namespace {

constexpr float DRAG = 0.00045f;
constexpr float DT = 1.0f / 60.0f;

eng::StaticBody* wall_at(eng::Node* parent, float x, uint32_t layer = 1) {
    auto* w = parent->add<eng::StaticBody>("Wall");
    w->add_shape(eng::Shape::box(eng::Vec3(0.2f, 100.0f, 100.0f)));
    w->set_position(eng::Vec3(x, 0, 0));
    w->set_collision_layer(layer);
    w->set_collision_mask(0);
    return w;
}

// Ticks until the field reports a hit (at most `ticks`); the hit and the tick it came in.
std::pair<BulletHit, int> fly(eng::SceneTree& tree, BulletField* f, int ticks = 600) {
    for (int i = 1; i <= ticks; ++i) {
        tree.step(1);
        auto hits = f->take_hits();
        if (!hits.empty()) return {hits[0], i};
    }
    return {BulletHit(), -1};
}

// Flat fire with quadratic drag: the horizontal speed falls as v0 / (1 + k v0 t), and the
// vertical velocity, damped the same way, gives this drop after t seconds.
double drop_after(double v0, double k, double t, double g = 9.8) {
    double a = k * v0;
    return g * (t * t / 4 + t / (2 * a) - std::log1p(a * t) / (2 * a * a));
}

}  // namespace

TEST(BulletField, FlightMatchesTheClosedFormAtRange) {
    struct Case {
        float speed, range;
    };
    for (Case c : {Case{800, 100}, Case{800, 400}, Case{800, 800}, Case{400, 400}}) {
        SCOPED_TRACE(testing::Message() << c.speed << " m/s at " << c.range << " m");
        eng::SceneTree tree;
        wall_at(tree.root(), c.range + 0.1f);
        auto* f = tree.root()->add<BulletField>();
        ASSERT_TRUE(f->add(eng::Vec3(0, 20, 0), eng::Vec3(c.speed, 0, 0), DRAG, 20, 0, false, false, 3));
        auto [hit, tick] = fly(tree, f);
        ASSERT_GT(tick, 0) << "the wall is hit";

        double t = BulletField::time_to(c.speed, DRAG, c.range);
        EXPECT_NEAR(BulletField::distance_after(c.speed, DRAG, float(t)), c.range, 0.01);
        EXPECT_EQ(tick, int(std::ceil(t / DT))) << "the hit comes in the tick the bullet reaches the wall";
        double drop = 20.0 - hit.position.y;
        double want = drop_after(c.speed, DRAG, t);
        EXPECT_NEAR(drop, want, 0.012 * want + 0.005);
        // Gravity without drag on the fall would be clearly more at long range.
        if (c.range >= 800) {
            EXPECT_LT(drop, 0.95 * 9.8 * t * t / 2);
        }
        EXPECT_NEAR(hit.dir.x, 1.0f, 1e-3f);
        EXPECT_LT(hit.dir.y, 0.0f) << "falling at the end of its flight";
    }
}

TEST(BulletField, HitRecordsCarryWhatWasGivenAndComeOnce) {
    eng::SceneTree tree;
    auto* wall = wall_at(tree.root(), 30);
    // The shooter's own body stands just ahead of the muzzle and is flown through.
    auto* shooter = tree.root()->add<eng::RigidBody>("Shooter");
    shooter->add_shape(eng::Shape::box(eng::Vec3(2, 2, 2)));
    shooter->set_collision_layer(2);
    shooter->set_position(eng::Vec3(1.5f, 1, 0));
    shooter->set_freeze(true);
    // Debris (layer 16) in the way is never hit.
    auto* debris = tree.root()->add<eng::StaticBody>("Debris");
    debris->add_shape(eng::Shape::box(eng::Vec3(0.5f, 4, 4)));
    debris->set_position(eng::Vec3(15, 1, 0));
    debris->set_collision_layer(16);
    debris->set_collision_mask(16);
    auto* f = tree.root()->add<BulletField>();

    ASSERT_TRUE(f->add(eng::Vec3(0, 1, 0), eng::Vec3(700, 0, 0), DRAG, 20, shooter->instance_id(), true, true, 5, 4.5f));
    auto [hit, tick] = fly(tree, f);
    ASSERT_GT(tick, 0);
    EXPECT_EQ(hit.collider, wall->instance_id());
    EXPECT_EQ(hit.shape, 0);
    EXPECT_NEAR(hit.position.x, 29.9f, 0.01f);
    EXPECT_NEAR(hit.normal.x, -1.0f, 1e-3f);
    EXPECT_EQ(hit.from, eng::Vec3(0, 1, 0));
    EXPECT_EQ(hit.shooter, shooter->instance_id());
    EXPECT_EQ(hit.dmg, 20.0f);
    EXPECT_EQ(hit.vehicle_dmg, 4.5f) << "the vehicle damage rides along from the shot";
    EXPECT_TRUE(hit.remote);
    EXPECT_EQ(hit.tag, 5);
    EXPECT_EQ(f->count(), 0) << "a bullet that hit is spent";
    tree.step(10);
    EXPECT_TRUE(f->take_hits().empty()) << "each hit is reported once";

    // Without the exclusion the same shot stops in the shooter.
    ASSERT_TRUE(f->add(eng::Vec3(0, 1, 0), eng::Vec3(700, 0, 0), DRAG, 20, 0, false, false, -1));
    auto [own, t2] = fly(tree, f);
    EXPECT_EQ(own.collider, shooter->instance_id());
}

TEST(BulletField, BadBulletsAreDroppedAndOldOnesExpire) {
    eng::SceneTree tree;
    auto* f = tree.root()->add<BulletField>();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(f->add(eng::Vec3(nan, 0, 0), eng::Vec3(700, 0, 0), DRAG, 20, 0, false, false, -1));
    EXPECT_FALSE(f->add(eng::Vec3(0, 0, 0), eng::Vec3(inf, 0, 0), DRAG, 20, 0, false, false, -1));
    EXPECT_FALSE(f->add(eng::Vec3(0, 0, 0), eng::Vec3(0, 0, 0), DRAG, 20, 0, false, false, -1));
    EXPECT_FALSE(f->add(eng::Vec3(0, 0, 0), eng::Vec3(1e30f, 0, 0), DRAG, 20, 0, false, false, -1));
    EXPECT_FALSE(f->add(eng::Vec3(0, 0, 0), eng::Vec3(700, 0, 0), nan, 20, 0, false, false, -1));
    EXPECT_FALSE(f->add(eng::Vec3(0, 0, 0), eng::Vec3(700, 0, 0), DRAG, nan, 0, false, false, -1));
    EXPECT_FALSE(f->add(eng::Vec3(0, 0, 0), eng::Vec3(700, 0, 0), DRAG, 20, 0, false, false, -1, nan));
    EXPECT_FALSE(f->add(eng::Vec3(0, 0, 0), eng::Vec3(700, 0, 0), DRAG, 20, 0, false, false, -1, -1.0f));
    EXPECT_EQ(f->count(), 0);
    // Copies of other peers' shots have a ceiling of their own.
    for (int i = 0; i < BulletField::MAX_REMOTE; ++i)
        ASSERT_TRUE(f->add(eng::Vec3(0, 10, 0), eng::Vec3(0, 900, 0), DRAG, 0, 0, false, true, -1));
    EXPECT_FALSE(f->add(eng::Vec3(0, 10, 0), eng::Vec3(0, 900, 0), DRAG, 0, 0, false, true, -1));
    EXPECT_TRUE(f->add(eng::Vec3(0, 10, 0), eng::Vec3(0, 900, 0), DRAG, 20, 0, false, false, -1));
    tree.step(int(BulletField::LIFE / DT) + 1);
    EXPECT_EQ(f->count(), 0);
    EXPECT_EQ(f->remote_count(), 0);

    // Into the open sky: nothing is hit, and the bullet is gone after its life.
    ASSERT_TRUE(f->add(eng::Vec3(0, 10, 0), eng::Vec3(0, 900, 100), DRAG, 20, 0, false, false, -1));
    tree.step(int(BulletField::LIFE / DT) - 2);
    EXPECT_EQ(f->count(), 1);
    tree.step(3);
    EXPECT_EQ(f->count(), 0);
    EXPECT_TRUE(f->take_hits().empty());
}

TEST(BulletField, TracersAreDrawnAlongTheLastTick) {
    eng::SceneTree tree;
    auto* f = tree.root()->add<BulletField>();
    f->set_tracer_mesh(eng::Mesh::box(eng::Vec3(0.015f, 0.015f, 1.0f)));
    for (int i = 0; i < 5; ++i)
        f->add(eng::Vec3(0, 100, float(i)), eng::Vec3(600, 0, 0), DRAG, 20, 0, i % 2 == 0, false, -1);
    tree.step(1);
    EXPECT_EQ(f->tracers_drawn(), 3);
    ASSERT_NE(f->tracer_node(), nullptr);
    auto& mm = *f->tracer_node()->multimesh;
    EXPECT_EQ(mm.drawn_count(), 3);
    eng::Transform t = mm.get_transform(0);
    // The streak lies along the flight and spans the tick's 10 m.
    EXPECT_NEAR(glm::normalize(t.basis[2]).x, 1.0f, 1e-3f);
    EXPECT_NEAR(glm::length(t.basis[2]), BulletField::distance_after(600, DRAG, DT), 0.01f);
    EXPECT_NEAR(glm::length(t.basis[0]), 1.0f, 1e-4f);
}

// A streak keeps its own width near the camera and is widened far from it, so that it still
// covers a pixel or so; less so through a narrow view; without a camera nothing is widened.
TEST(BulletField, FarTracersAreWidenedToStaySeen) {
    for (float fov : {70.0f, 10.0f, 0.0f}) {
        SCOPED_TRACE(::testing::Message() << "camera fov " << fov);
        eng::SceneTree tree;
        tree.set_service(std::make_unique<eng::Renderer>());
        if (fov > 0.0f) {
            auto* cam = tree.root()->add<eng::Camera>("Cam");
            cam->fov = fov;
            cam->make_current();
        }
        auto* f = tree.root()->add<BulletField>();
        f->set_tracer_mesh(eng::Mesh::box(eng::Vec3(0.015f, 0.015f, 1.0f)));
        f->add(eng::Vec3(0, 0, 3), eng::Vec3(0, 0, -600), DRAG, 20, 0, true, false, -1);
        f->add(eng::Vec3(0, 0, -400), eng::Vec3(0, 0, -600), DRAG, 20, 0, true, false, -1);
        tree.step(1);
        ASSERT_EQ(f->tracers_drawn(), 2);
        auto& mm = *f->tracer_node()->multimesh;
        const float per_m = fov > 0.0f ? BulletField::TRACER_PX * std::tan(glm::radians(fov) * 0.5f) /
                                             std::tan(glm::radians(BulletField::TRACER_FOV) * 0.5f)
                                       : 0.0f;
        for (int i = 0; i < 2; ++i) {
            const eng::Transform t = mm.get_transform(i);
            const float dist = glm::length(t.origin);
            const float across = 0.015f * glm::length(t.basis[0]);
            EXPECT_NEAR(glm::length(t.basis[0]), glm::length(t.basis[1]), 1e-4f);
            EXPECT_NEAR(across, std::max(0.015f, per_m * dist), 1e-4f) << "at " << dist << " m";
        }
        if (fov == 70.0f) {
            EXPECT_GT(0.015f * glm::length(mm.get_transform(1).basis[0]), 1.3f) << "over a metre at 400 m";
        }
    }
}
