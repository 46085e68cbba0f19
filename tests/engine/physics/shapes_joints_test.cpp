// Shape kinds, fast bodies, moved bodies and joints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/scene_tree.h"
#include "engine/physics/joint.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"

using namespace eng;

namespace {

Shape ramp_mesh() {
    // A 10 x 10 m square at y = 1, two triangles.
    return Shape::triangle_mesh({{-5, 1, -5}, {5, 1, -5}, {5, 1, 5}, {-5, 1, 5}}, {0, 2, 1, 0, 3, 2});
}

Shape bumpy_field() {
    // 11 x 11 samples, 1 m apart: rising 1 m a metre from the west edge, flat at 5 m from x = 0.
    std::vector<float> h;
    for (int z = 0; z < 11; ++z)
        for (int x = 0; x < 11; ++x) h.push_back(float(std::min(x, 5)));
    return Shape::height_field(11, 11, std::move(h), 1.0f);
}

}  // namespace

TEST(PhysicsShapes, EachKindStopsARayAndHoldsABall) {
    struct Case {
        const char* name;
        Shape shape;
        Vec3 probe;     // x, z of a ray straight down, and the top height expected there
    };
    const Case cases[] = {
        {"box", Shape::box(Vec3(2, 1, 2)), Vec3(0.5f, 0.5f, 0.3f)},
        {"sphere", Shape::sphere(1.0f), Vec3(0, 1.0f, 0)},
        {"capsule", Shape::capsule(0.5f, 3.0f), Vec3(0, 1.5f, 0)},
        {"cylinder", Shape::cylinder(1.0f, 2.0f), Vec3(0.5f, 1.0f, 0.5f)},
        {"hull", Shape::convex_hull({{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}, {0, 2, 0}}), Vec3(0, 2.0f, 0)},
        {"mesh", ramp_mesh(), Vec3(2, 1.0f, -3)},
        {"height field slope", bumpy_field(), Vec3(-2.5f, 2.5f, 1)},
        {"height field top", bumpy_field(), Vec3(2.5f, 5.0f, 1)},
        {"plane", Shape::plane(Vec3(0, 1, 0), 0.25f), Vec3(300, 0.25f, -40)},
    };
    for (const Case& c : cases) {
        SceneTree tree;
        auto* w = PhysicsWorld::of(&tree);
        auto* body = tree.root()->add<StaticBody>(c.name);
        ASSERT_GE(body->add_shape(c.shape), 0) << c.name;
        float x = c.probe.x, top = c.probe.y, z = c.probe.z;
        auto hit = w->ray_cast(RayQuery(Vec3(x, 20, z), Vec3(x, -20, z)));
        ASSERT_TRUE(hit) << c.name;
        EXPECT_NEAR(hit.point.y, top, 0.02f) << c.name;
        EXPECT_EQ(hit.shape, 0) << c.name;
        if (c.shape.kind == Shape::Kind::Sphere || c.shape.kind == Shape::Kind::Capsule ||
            c.shape.kind == Shape::Kind::ConvexHull || std::string(c.name) == "height field slope")
            continue;  // round or sloped tops: a ball rolls off
        auto* ball = tree.root()->add<RigidBody>("Ball");
        ball->add_shape(Shape::sphere(0.2f));
        ball->set_position(Vec3(x, top + 1, z));
        ball->set_friction(1.0f);
        ball->set_angular_damp(2.0f);
        tree.step(60);
        EXPECT_NEAR(ball->global_position().y, top + 0.2f, 0.05f) << c.name;
    }
}

TEST(PhysicsShapes, InvalidShapesAreRefused) {
    SceneTree tree;
    auto* body = tree.root()->add<StaticBody>("B");
    EXPECT_EQ(body->add_shape(Shape::box(Vec3(1, 0, 1))), -1);
    EXPECT_EQ(body->add_shape(Shape::sphere(NAN)), -1);
    EXPECT_EQ(body->add_shape(Shape::triangle_mesh({{0, 0, 0}}, {0, 1, 2})), -1);
    EXPECT_EQ(body->add_shape(Shape::height_field(3, 3, {1, 2}, 1)), -1);
    EXPECT_EQ(body->shape_count(), 0);
    // Bad query input is an empty answer.
    auto* w = PhysicsWorld::of(&tree);
    EXPECT_FALSE(w->ray_cast(RayQuery(Vec3(NAN, 0, 0), Vec3(0, -1, 0))));
    EXPECT_TRUE(w->intersect_shape(ShapeQuery(Shape::sphere(-1), Transform())).empty());
}

TEST(PhysicsBodies, ContinuousCollisionStopsAFastBodyAtAThinWall) {
    for (bool ccd : {false, true}) {
        SceneTree tree;
        auto* wall = tree.root()->add<StaticBody>("Wall");
        wall->add_shape(Shape::box(Vec3(10, 10, 0.1f)));
        wall->set_position(Vec3(0, 0, 5));
        auto* shell = tree.root()->add<RigidBody>("Shell");
        shell->add_shape(Shape::sphere(0.1f));
        shell->set_gravity_scale(0);
        shell->set_continuous_cd(ccd);
        shell->set_linear_velocity(Vec3(0, 0, 600));
        tree.step(10);
        EXPECT_EQ(shell->global_position().z < 5, ccd) << "ccd " << ccd;
    }
}

TEST(PhysicsBodies, MovedBodiesPushAndFrozenBodiesHold) {
    SceneTree tree;
    auto* g = tree.root()->add<StaticBody>("GroundBody");
    g->add_shape(Shape::plane());
    auto* crate = tree.root()->add<RigidBody>("Crate");
    crate->add_shape(Shape::box(Vec3(1)));
    crate->set_position(Vec3(0, 0.5f, 2));
    auto* door = tree.root()->add<AnimatableBody>("Door");
    door->add_shape(Shape::box(Vec3(2, 2, 0.2f)));
    door->set_position(Vec3(0, 1, 0));
    for (int i = 0; i < 60; ++i) {
        door->set_position(door->position() + Vec3(0, 0, 3.0f / 60));
        tree.step();
    }
    EXPECT_NEAR(door->linear_velocity().z, 3.0f, 0.05f);
    EXPECT_GT(crate->global_position().z, 3.4f);  // shoved ahead of the door

    // Frozen as kinematic it is moved by its node and pushes; unfrozen it falls again.
    crate->set_freeze_mode(RigidBody::FreezeMode::Kinematic);
    crate->set_freeze(true);
    crate->set_position(Vec3(10, 5, 0));
    tree.step(30);
    EXPECT_NEAR(crate->global_position().y, 5.0f, 1e-4f);
    crate->set_freeze(false);
    tree.step(90);
    EXPECT_NEAR(crate->global_position().y, 0.5f, 0.03f);
}

TEST(PhysicsJoints, PinHangsABodyAndASpringStretchesByItsLoad) {
    SceneTree tree;
    auto* ball = tree.root()->add<RigidBody>("Load");
    ball->add_shape(Shape::sphere(0.3f));
    ball->set_mass(100);
    ball->set_position(Vec3(2, 10, 0));
    auto* pin = tree.root()->add<Joint>("Pin", Joint::Type::Pin);
    pin->set_position(Vec3(0, 10, 0));
    ASSERT_TRUE(pin->connect_bodies(ball));
    tree.step(240);
    // A pendulum around the pin: always 2 m from it.
    EXPECT_NEAR(glm::length(ball->global_position() - Vec3(0, 10, 0)), 2.0f, 0.1f);
    EXPECT_LT(ball->global_position().y, 10.0f);

    // A rope-like spring along Y: stretches by m g / k.
    auto* load = tree.root()->add<RigidBody>("Crate");
    load->add_shape(Shape::box(Vec3(1)));
    load->set_mass(100);
    load->set_position(Vec3(20, 10, 0));
    auto* spring = tree.root()->add<Joint>("Winch", Joint::Type::Generic6Dof);
    spring->set_position(Vec3(20, 10, 0));
    spring->set_limit(1, 1, -1);  // free along Y
    spring->set_spring(1, true, 980.0f, 50.0f);
    ASSERT_TRUE(spring->connect_bodies(load));
    load->set_linear_damp(0.5f);
    tree.step(600);
    EXPECT_NEAR(load->global_position().y, 10.0f - 1.0f, 0.1f);
    EXPECT_NEAR(load->global_position().x, 20.0f, 0.01f);

    // Freeing the body breaks the joint without harm.
    load->queue_free();
    tree.step(5);
    EXPECT_FALSE(spring->connected());
}

TEST(PhysicsJoints, RopeHoldsOnlyAtItsLengthAndReelsIn) {
    SceneTree tree;
    auto* load = tree.root()->add<RigidBody>("Load");
    load->add_shape(Shape::box(Vec3(1)));
    load->set_mass(500);
    load->set_position(Vec3(0, 7, 0));  // its top 2.5 m under the anchor: slack on a 4 m rope
    auto* rope = tree.root()->add<Joint>("Rope", Joint::Type::Rope);
    rope->set_position(Vec3(0, 7.5f, 0));  // the load's top
    rope->rope_end = Vec3(0, 10, 0);         // tied to the world up there
    rope->set_rope_length(4.0f);
    ASSERT_TRUE(rope->connect_bodies(load));
    // Slack: a free fall until the rope takes up the 1.5 m.
    tree.step(20);
    EXPECT_NEAR(load->global_position().y, 7.0f - 0.5f * 9.8f * (20.0f / 60) * (20.0f / 60), 0.05f);
    tree.step(240);
    EXPECT_NEAR(rope->rope_span(), 4.0f, 0.03f);
    EXPECT_NEAR(load->global_position().y, 5.5f, 0.05f);
    // Swung out it stays a pendulum on the rope; reeled in it is lifted.
    load->set_linear_velocity(Vec3(6, 0, 0));
    float longest = 0.0f;
    for (int i = 0; i < 300; ++i) {
        tree.step(1);
        longest = std::max(longest, rope->rope_span());
    }
    EXPECT_LT(longest, 4.08f);
    EXPECT_GT(std::fabs(load->global_position().x), 0.05f);
    for (int i = 0; i < 120; ++i) {
        rope->set_rope_length(4.0f - 2.0f * float(i) / 120.0f);
        tree.step(1);
    }
    tree.step(240);
    EXPECT_NEAR(rope->rope_span(), 2.0f, 0.05f);
    EXPECT_GT(load->global_position().y, 7.3f);
}
