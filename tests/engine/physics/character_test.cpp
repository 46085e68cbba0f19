// The character body's move-and-slide on a headless tree, tick by tick.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/scene_tree.h"
#include "engine/physics/character_body.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"

using namespace eng;

namespace {

// Walks at a set horizontal velocity under gravity, as the player does.
class Walker : public CharacterBody {
public:
    Vec3 wish{0.0f};
    explicit Walker() : CharacterBody("Walker") {
        add_shape(Shape::capsule(0.3f, 1.8f), Transform(Vec3(0, 0.9f, 0)));  // origin at the feet
        set_collision_layer(2);
        set_collision_mask(1 | 4 | 8);
        floor_max_angle = 48.0f * PI / 180.0f;
        floor_snap_length = 0.45f;
        max_step_height = 0.36f;
        set_physics_process(true);
    }
    void _physics_process(double dt) override {
        velocity.x = wish.x;
        velocity.z = wish.z;
        if (!is_on_floor()) velocity.y -= 9.8f * float(dt);
        move_and_slide(dt);
    }
};

struct Scene {
    SceneTree tree;
    StaticBody* ground = nullptr;
    Scene() {
        ground = tree.root()->add<StaticBody>("GroundBody");
        ground->add_shape(Shape::box(Vec3(30000, 4, 30000)), Transform(Vec3(0, -2, 0)));
    }
    StaticBody* block(const Vec3& size, const Transform& at) {
        auto* b = tree.root()->add<StaticBody>("Block");
        b->add_shape(Shape::box(size));
        b->set_transform(at);
        return b;
    }
    Walker* walker(const Vec3& at) {
        auto* w = tree.root()->add<Walker>();
        w->set_position(at);
        return w;
    }
};

Transform tilted_about_x(float deg, const Vec3& at) {
    return Transform(Mat3(glm::mat3_cast(glm::angleAxis(deg * PI / 180.0f, Vec3(1, 0, 0)))), at);
}

}  // namespace

TEST(CharacterBody, StandsOnTheFloorAndSnapsDownSmallDrops) {
    Scene s;
    auto* w = s.walker(Vec3(0, 1, 0));
    s.tree.step(90);
    EXPECT_TRUE(w->is_on_floor());
    EXPECT_NEAR(w->global_position().y, 0.02f, 0.01f);
    // Walking off a 0.3 m kerb keeps the feet on the floor instead of flying off it.
    auto* s2 = s.block(Vec3(4, 0.3f, 4), Transform(Vec3(0, 0.15f, 10)));
    (void)s2;
    w->set_position(Vec3(0, 0.35f, 10));
    s.tree.step(10);
    ASSERT_TRUE(w->is_on_floor());
    w->wish = Vec3(0, 0, 3);
    int airborne = 0;
    for (int i = 0; i < 60; ++i) {
        s.tree.step();
        airborne += !w->is_on_floor();
    }
    EXPECT_LE(airborne, 3);
    EXPECT_GT(w->global_position().z, 12.5f);
    EXPECT_NEAR(w->global_position().y, 0.02f, 0.02f);
}

TEST(CharacterBody, StepsUpALowLedgeButNotAHighOne) {
    struct Case {
        float ledge;
        bool climbs;
    };
    for (Case c : {Case{0.3f, true}, Case{0.1f, true}, Case{0.5f, false}}) {
        Scene s;
        s.block(Vec3(4, c.ledge, 4), Transform(Vec3(0, c.ledge / 2, 3)));
        auto* w = s.walker(Vec3(0, 0.05f, 0));
        s.tree.step(10);
        w->wish = Vec3(0, 0, 2.6f);
        s.tree.step(60);
        if (c.climbs) {
            EXPECT_NEAR(w->global_position().y, c.ledge + 0.02f, 0.02f) << c.ledge;
            EXPECT_GT(w->global_position().z, 1.8f) << c.ledge;
            EXPECT_TRUE(w->is_on_floor());
        } else {
            EXPECT_LT(w->global_position().y, 0.1f) << c.ledge;
            EXPECT_NEAR(w->global_position().z, 1 - 0.3f - 0.02f, 0.05f) << c.ledge;
            EXPECT_TRUE(w->is_on_wall());
        }
    }
}

TEST(CharacterBody, StopsAtAWallAndSlidesAlongItAtAnAngle) {
    Scene s;
    auto* wall = s.block(Vec3(40, 3, 1), Transform(Vec3(0, 1.5f, 5)));  // face at z = 4.5
    auto* w = s.walker(Vec3(0, 0.05f, 0));
    s.tree.step(10);
    w->wish = Vec3(0, 0, 4);
    s.tree.step(120);
    EXPECT_NEAR(w->global_position().z, 4.5f - 0.3f - 0.02f, 0.02f);
    EXPECT_NEAR(w->global_position().x, 0.0f, 1e-3f);
    EXPECT_TRUE(w->is_on_wall());
    EXPECT_NEAR(w->wall_normal().z, -1.0f, 1e-3f);
    bool wall_listed = false;
    for (auto& c : w->last_slide_collisions()) wall_listed |= c.collider == wall;
    EXPECT_TRUE(wall_listed);
    // At 45 degrees into the wall it keeps the part along the wall: 4 cos 45 m/s.
    w->wish = Vec3(4, 0, 4);
    float x0 = w->global_position().x;
    s.tree.step(60);
    EXPECT_NEAR(w->global_position().x - x0, 4.0f, 0.1f);
    EXPECT_NEAR(w->global_position().z, 4.5f - 0.3f - 0.02f, 0.02f);
    EXPECT_LT(w->global_position().y, 0.05f);  // sliding never lifts it up the wall
}

TEST(CharacterBody, StandsOnAGentleSlopeAndSlidesDownASteepOne) {
    struct Case {
        float deg;
        bool stays;
    };
    for (Case c : {Case{30, true}, Case{60, false}}) {
        Scene s;
        // A wide slab tilted about X, its top through the origin.
        s.block(Vec3(20, 1, 20), tilted_about_x(c.deg, Vec3(0, 6, 0)) * Transform(Vec3(0, -0.5f, 0)));
        auto* w = s.walker(Vec3(0, 7.0f, 0));
        s.tree.step(40);
        Vec3 p0 = w->global_position();
        s.tree.step(60);
        float moved = glm::length(w->global_position() - p0);
        if (c.stays) {
            EXPECT_LT(moved, 0.01f) << c.deg;
            EXPECT_TRUE(w->is_on_floor());
            EXPECT_NEAR(w->floor_angle(), c.deg * PI / 180.0f, 0.02f);
        } else {
            EXPECT_GT(moved, 0.4f) << c.deg;
            EXPECT_FALSE(w->is_on_floor());
            EXPECT_TRUE(w->is_on_wall());
            EXPECT_LT(w->global_position().y, p0.y - 0.2f);
        }
    }
}

TEST(CharacterBody, RidesAMovingPlatform) {
    Scene s;
    auto* deck = s.tree.root()->add<AnimatableBody>("Deck");
    deck->add_shape(Shape::box(Vec3(6, 0.5f, 6)));
    deck->set_position(Vec3(0, 1, 0));
    deck->set_collision_layer(4);
    struct Mover : Node {
        AnimatableBody* body;
        explicit Mover(AnimatableBody* b) : Node("Mover"), body(b) { set_physics_process(true); set_physics_process_priority(-1); }
        void _physics_process(double dt) override { body->set_position(body->position() + Vec3(2, 0, 0) * float(dt)); }
    };
    s.tree.root()->add<Mover>(deck);
    auto* w = s.walker(Vec3(0, 1.3f, 0));
    s.tree.step(30);
    ASSERT_TRUE(w->is_on_floor());
    EXPECT_EQ(w->floor_collider(), deck);
    float dx = w->global_position().x - deck->global_position().x;
    s.tree.step(120);
    EXPECT_NEAR(w->platform_velocity().x, 2.0f, 0.05f);
    EXPECT_NEAR(w->global_position().x - deck->global_position().x, dx, 0.05f);
    EXPECT_NEAR(w->global_position().y, 1.27f, 0.02f);
}

TEST(CharacterBody, PushesRigidBodiesAndTestMoveFindsThem) {
    Scene s;
    auto* crate = s.tree.root()->add<RigidBody>("Crate");
    crate->add_shape(Shape::box(Vec3(1)));
    crate->set_collision_layer(8);
    crate->set_collision_mask(1 | 2 | 4 | 8);
    crate->set_mass(10);
    crate->set_position(Vec3(0, 0.5f, 2));
    auto* w = s.walker(Vec3(0, 0.05f, 0));
    s.tree.step(10);
    auto hit = w->test_move(w->global_transform(), Vec3(0, 0, 3));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, crate);
    EXPECT_NEAR(hit->travel.z, 1.5f - 0.3f - 0.02f, 0.02f);
    // Debris (layer 16, looking at the world only) neither blocks nor is seen.
    crate->set_collision_layer(16);
    crate->set_collision_mask(1);
    EXPECT_FALSE(w->test_move(w->global_transform(), Vec3(0, 0, 3)));
}

TEST(CharacterBody, ConstantSpeedUpASlopeAndHeadAgainstACeiling) {
    for (bool constant : {false, true}) {
        Scene s;
        // A 30 degree ramp rising toward +Z from z = 2, its top through (0, 0, 2).
        s.block(Vec3(10, 1, 40), tilted_about_x(-30, Vec3(0, 0, 2)) * Transform(Vec3(0, -0.5f, 20)));
        auto* w = s.walker(Vec3(0, 1.5f, 4));
        w->floor_constant_speed = constant;
        s.tree.step(30);
        ASSERT_TRUE(w->is_on_floor());
        w->wish = Vec3(0, 0, 2.6f);
        float z0 = w->global_position().z;
        s.tree.step(60);
        float dz = w->global_position().z - z0;
        // The walk keeps its ground speed, or loses to the slope what projecting onto it takes.
        EXPECT_NEAR(dz, constant ? 2.6f : 2.6f * 0.75f, 0.12f) << constant;
        EXPECT_TRUE(w->is_on_floor());
    }
    Scene s;
    s.block(Vec3(4, 0.5f, 4), Transform(Vec3(0, 2.55f, 0)));  // underside at 2.3 m
    auto* w = s.walker(Vec3(0, 0.05f, 0));
    s.tree.step(10);
    w->velocity.y = 5.0f;
    bool hit_head = false;
    for (int i = 0; i < 20 && !hit_head; ++i) {
        s.tree.step();
        hit_head = w->is_on_ceiling();
    }
    EXPECT_TRUE(hit_head);
    EXPECT_LE(w->velocity.y, 0.0f);  // the ceiling took the upward speed
    EXPECT_NEAR(w->global_position().y + 1.8f, 2.3f - 0.02f, 0.03f);
}

// A body taken out of the collisions (a soldier sitting down in a car) is out of them at once,
// even against a body it already touched: put inside the car, it must not throw it.
TEST(CharacterBody, LayersClearedDropTheContactsItAlreadyHad) {
    Scene s;
    auto* car = s.tree.root()->add<RigidBody>("Car");
    car->add_shape(Shape::box(Vec3(2, 1, 4)));
    car->set_collision_layer(4);
    car->set_collision_mask(1 | 2 | 4);
    car->set_mass(1500);
    car->set_position(Vec3(0, 0.5f, 0));
    auto* w = s.walker(Vec3(1.32f, 0.05f, 0));  // against the car's side
    w->wish = Vec3(-1, 0, 0);
    s.tree.step(30);
    w->wish = Vec3(0.0f);
    s.tree.step(30);  // the car comes to rest again
    ASSERT_LT(glm::length(car->linear_velocity()), 0.1f);
    w->set_physics_process(false);
    w->set_collision_layer(0);
    w->set_collision_mask(0);
    for (int i = 0; i < 10; ++i) {
        w->set_global_position(Vec3(0.3f * float(i % 2), 0.2f, 0));  // moved with the seat, inside the car
        s.tree.step(1);
        for (const auto& c : car->contacts()) EXPECT_NE(c.other, w) << "tick " << i;
    }
    EXPECT_LT(glm::length(car->linear_velocity()), 0.1f);
    // Back in the collisions beside the car, it touches it again.
    w->set_global_position(Vec3(1.32f, 0.05f, 0));
    w->set_collision_layer(2);
    w->set_collision_mask(1 | 4 | 8);
    w->wish = Vec3(-1, 0, 0);
    w->set_physics_process(true);
    s.tree.step(10);
    EXPECT_TRUE(w->test_move(w->global_transform(), Vec3(-1, 0, 0)));
}
