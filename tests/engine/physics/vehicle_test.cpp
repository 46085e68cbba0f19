// A four-wheel box car on the ground, stepped tick by tick.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/scene_tree.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/vehicle_body.h"

using namespace eng;

namespace {

// Test rig: a tree holding a floor and one rear-driven, front-steered car, already wired up when
// the constructor returns. Tests step `tree` themselves and read results through `body`. Ticks are
// 1/60 s, so step(60) is one second.
struct Car {
    SceneTree tree;
    VehicleBody* body = nullptr;
    static constexpr float MASS = 1700.0f;

    explicit Car(const Vec3& at = Vec3(0, 1.0f, 0)) {
        auto* g = tree.root()->add<StaticBody>("GroundBody");
        // The slab is 4 m thick and centred at y = -2, which puts its top exactly at y = 0, the
        // height the contact checks expect.
        g->add_shape(Shape::box(Vec3(30000, 4, 30000)), Transform(Vec3(0, -2, 0)));
        body = tree.root()->add<VehicleBody>("Jeep");
        body->add_shape(Shape::box(Vec3(1.8f, 1.0f, 4.0f)));
        body->set_mass(MASS);
        body->set_center_of_mass(Vec3(0, -0.2f, 0));
        body->set_position(at);
        // Front wheels are added first, so wheels()[0] is a front wheel at x = 0.8 and wheels()[2]
        // a rear one; the tests rely on this order.
        for (float z : {1.3f, -1.3f})
            for (float x : {0.8f, -0.8f}) {
                auto* w = body->add<VehicleWheel>(z > 0 ? "Wheel_F" : "Wheel_R");
                w->set_position(Vec3(x, -0.4f, z));
                w->radius = 0.38f;
                w->rest_length = 0.18f;
                // Works out to 49. Mass does not appear because stiffness is per unit of car mass:
                // four wheels at 49 * 0.05 m give 9.8, which balances gravity.
                w->stiffness = 9.8f / (4 * 0.05f);  // 5 cm of sag under the car's weight
                w->max_force = 16000.0f;
                w->traction = z < 0;
                w->steering_wheel = z > 0;
            }
        // Runs after all four wheels are added, since the tests reach them through wheels().
        body->collect_wheels();
    }
    // Heading of the body's +Z axis seen from above: 0 facing +Z, positive toward +X, in radians
    // from -pi to pi.
    float yaw() const {
        Vec3 f = body->global_transform().orthonormalized().basis[2];
        return std::atan2(f.x, f.z);
    }
};

}  // namespace

TEST(VehicleBody, SettlesAtItsSuspensionSag) {
    Car car;
    car.tree.step(180);
    for (VehicleWheel* w : car.body->wheels()) {
        EXPECT_TRUE(w->in_contact());
        EXPECT_NEAR(w->compression(), 0.05f, 0.005f) << w->name();
        EXPECT_NEAR(w->contact_normal().y, 1.0f, 1e-3f);
        EXPECT_NEAR(w->contact_point().y, 0.0f, 0.01f);
        // ASSERT rather than EXPECT, because the next line dereferences the pointer.
        ASSERT_NE(w->contact_body(), nullptr);
        EXPECT_EQ(w->contact_body()->name(), "GroundBody");
        // The wheel node hangs at the spring's end: its bottom on the ground.
        EXPECT_NEAR(w->global_position().y - w->radius, 0.0f, 0.01f);
    }
    EXPECT_LT(glm::length(car.body->linear_velocity()), 0.02f);
}

TEST(VehicleBody, AcceleratesBrakesToRestAndTurns) {
    Car car;
    car.tree.step(60);
    car.body->set_engine_force(6000.0f);
    car.tree.step(180);
    float v = car.body->forward_speed();
    EXPECT_GT(v, 8.0f);
    EXPECT_GT(car.body->global_position().z, 10.0f);
    EXPECT_NEAR(car.body->global_position().x, 0.0f, 0.2f);
    // At 10 m/s a 0.38 m wheel turns 26.3 rad/s, about 251 rpm.
    for (VehicleWheel* w : car.body->wheels()) {
        // Rolling forward: the rpm matches the ground speed, and the wheels hold.
        EXPECT_NEAR(w->rpm() * TAU / 60.0f * w->radius, v, 0.5f) << w->name();
        EXPECT_GT(w->skid(), 0.9f);
    }

    // Left steering while driving: the heading turns toward +X.
    car.body->set_steering(0.3f);
    car.body->set_engine_force(1500.0f);
    car.tree.step(60);
    EXPECT_GT(car.yaw(), 0.3f);
    EXPECT_GT(car.body->angular_velocity().y, 0.1f);
    EXPECT_GT(car.body->global_position().x, 1.0f);
    EXPECT_NEAR(car.body->wheels()[0]->steering, 0.3f, 1e-6f);

    // Brakes bring it to rest, and it stays there.
    car.body->set_steering(0.0f);
    car.body->set_engine_force(0.0f);
    car.body->set_brake(8000.0f);
    car.tree.step(240);
    EXPECT_LT(glm::length(car.body->linear_velocity()), 0.05f);
    // The speed bound alone would let the car creep 5 cm in a second; comparing positions tightens
    // that to 1 cm.
    Vec3 p = car.body->global_position();
    car.tree.step(60);
    EXPECT_LT(glm::length(car.body->global_position() - p), 0.01f);
}

TEST(VehicleBody, WheelsLoseContactInTheAirAndReverseRuns) {
    Car car(Vec3(0, 5, 0));
    // Five ticks of free fall drop the car only about 3 cm, so the wheels are still far above the
    // ground.
    car.tree.step(5);
    for (VehicleWheel* w : car.body->wheels()) {
        EXPECT_FALSE(w->in_contact());
        EXPECT_EQ(w->contact_body(), nullptr);
    }
    car.tree.step(120);
    car.body->set_engine_force(-4000.0f);
    car.tree.step(120);
    EXPECT_LT(car.body->forward_speed(), -3.0f);
    for (VehicleWheel* w : car.body->wheels()) EXPECT_LT(w->rpm(), 0.0f);
}

TEST(VehicleBody, BrakedCarRidesAMovingDeck) {
    Car car(Vec3(0, 2.0f, 0));
    auto* deck = car.tree.root()->add<AnimatableBody>("Deck");
    deck->add_shape(Shape::box(Vec3(20, 0.5f, 20)));
    // The deck's top is at 0.75 + 0.25 = 1 m, so a car starting at y = 2 has the same 1 m drop as
    // the default one.
    deck->set_position(Vec3(0, 0.75f, 0));
    car.body->set_brake(8000.0f);
    car.tree.step(240);
    ASSERT_EQ(car.body->wheels()[0]->contact_body(), deck);
    EXPECT_TRUE(car.body->sleeping());  // parked long enough to sleep: the moving deck wakes it
    for (int i = 0; i < 120; ++i) {
        // 5 cm a tick is 3 m/s, the speed the car must match.
        deck->set_position(deck->position() + Vec3(0, 0, 3.0f / 60));
        car.tree.step();
    }
    // Wheels braked against the deck: the car keeps up with it.
    EXPECT_NEAR(car.body->linear_velocity().z, 3.0f, 0.3f);
    // Both start at z = 0 and the deck travels 6 m, so the offset between them measures how far
    // the car slipped.
    EXPECT_NEAR(car.body->global_position().z - deck->global_position().z, 0.0f, 0.5f);
}

TEST(VehicleBody, FrozenCarKeepsItsWheelStateAndMovesWithItsNode) {
    Car car;
    car.tree.step(120);
    float sag = car.body->wheels()[2]->compression();
    car.body->set_freeze_mode(RigidBody::FreezeMode::Kinematic);
    car.body->set_freeze(true);
    // Set while frozen on purpose: it must not add to the 60 * 0.1 = 6 m moved by hand, and it is
    // still set when the car is released.
    car.body->set_engine_force(5000.0f);
    for (int i = 0; i < 60; ++i) {
        car.body->set_position(car.body->position() + Vec3(0, 0, 0.1f));
        car.tree.step();
    }
    EXPECT_NEAR(car.body->global_position().z, 6.0f, 1e-3f);
    for (VehicleWheel* w : car.body->wheels()) {
        EXPECT_TRUE(std::isfinite(w->rpm()));
        EXPECT_TRUE(w->in_contact());
    }
    EXPECT_NEAR(car.body->wheels()[2]->compression(), sag, 1e-4f);
    car.body->set_freeze(false);
    car.tree.step(60);
    EXPECT_GT(car.body->forward_speed(), 1.0f);  // driving again once let go
}
