// The winged body with the cargo plane's numbers over a flat world, stepped tick by tick: the
// engines, the legs and the gear, the take-off run, the stall, taxiing and the reverser, and
// hands-off flight.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/shape.h"
#include "native/vehicles/aircraft_body.h"

using namespace eng;
using native::AircraftBody;

namespace {

constexpr float DEG = 3.14159265f / 180.0f;

struct Flight {
    SceneTree tree;
    AircraftBody* p = nullptr;

    explicit Flight(const Vec3& at = Vec3(0.0f)) {
        auto* g = tree.root()->add<StaticBody>("Ground");
        g->add_shape(Shape::box(Vec3(30000, 4, 30000)), Transform(Vec3(0, -2, 0)));
        p = tree.root()->add<AircraftBody>("Plane");
        p->set_mass(21000.0f);
        p->add_shape(Shape::box(Vec3(2.8f, 0.1f, 20.0f)), Transform(Vec3(0, 1.4f, 0)));
        p->add_shape(Shape::box(Vec3(29.0f, 0.3f, 3.0f)), Transform(Vec3(0, 4.5f, 0.5f)));
        p->set_center_of_mass(Vec3(0, 2.2f, 0));
        p->set_box_inertia(Vec3(23.2f, 5.0f, 20.23f), 1.0f);
        p->add_leg(Vec3(0, 0.45f, 7.2f), 0.45f, true, 260000.0f);
        p->add_leg(Vec3(1.6f, 0.6f, -0.6f), 0.6f, false, 900000.0f);
        p->add_leg(Vec3(-1.6f, 0.6f, -0.6f), 0.6f, false, 900000.0f);
        p->set_collision_layer(4);
        p->set_collision_mask(1 | 4);
        p->set_position(at);
        p->piloted = true;
        p->set_physics_process(true);
        tree.step(120);
    }
    void start_engines() {
        p->engine_on = true;
        p->set_rpm(AircraftBody::IDLE_RPM);
    }
    // In the air, level, nose along +Z at a speed, gear up.
    void fly_at(float height, float speed, float pitch = 0.0f) {
        p->set_gear_down(false);
        p->set_global_transform(Transform(Mat3(glm::mat3_cast(glm::angleAxis(-pitch, Vec3(1, 0, 0)))), Vec3(0, height, 0)));
        p->set_linear_velocity(Vec3(0, 0, speed));
        p->set_angular_velocity(Vec3(0.0f));
        p->wake();
    }
    void tick(int n = 1) { tree.step(n); }
    Vec3 pos() const { return p->global_position(); }
    float fwd_speed() const { return glm::dot(p->linear_velocity(), p->global_transform().orthonormalized().basis[2]); }
    float heading() const {
        const Vec3 f = p->global_transform().orthonormalized().basis[2];
        return std::atan2(f.x, f.z);
    }
};

}  // namespace

TEST(AircraftBody, StandsOnItsLegsAndEnginesOffGiveNoThrust) {
    Flight f;
    // At rest the mains and the nose carry it, a little sunk on their springs.
    EXPECT_TRUE(f.p->get_on_ground());
    EXPECT_NEAR(f.pos().y, 0.0f, 0.12f);
    for (int leg = 0; leg < 3; ++leg) EXPECT_GT(f.p->get_leg_compression(leg), -AircraftBody::LEG_EXTENSION) << leg;
    const Vec3 start = f.pos();
    f.p->throttle = 1.0f;
    f.p->engine_on = false;
    f.tick(600);
    EXPECT_EQ(f.p->thrust(), 0.0f);
    EXPECT_EQ(f.p->get_rpm(), 0.0f);
    EXPECT_LT(glm::length(f.pos() - start), 0.05f);
    // Idle spins the engines but pulls nothing.
    f.p->throttle = 0.0f;
    f.p->engine_on = true;
    f.tick(600);
    EXPECT_NEAR(f.p->get_rpm(), AircraftBody::IDLE_RPM, 1e-3f);
    EXPECT_LT(glm::length(f.pos() - start), 0.05f);
}

TEST(AircraftBody, GearUpGivesNoLegSupport) {
    Flight f;
    const float standing = f.pos().y;
    f.p->set_gear_down(false);
    f.p->wake();
    f.tick(240);
    // It lies on its belly box, the legs carry nothing and hang out.
    EXPECT_LT(f.pos().y, standing - 1.0f);
    for (int leg = 0; leg < 3; ++leg) EXPECT_FLOAT_EQ(f.p->get_leg_compression(leg), -AircraftBody::LEG_EXTENSION) << leg;
    EXPECT_TRUE(f.p->get_on_ground()) << "the belly counts as the ground";
    // Down again, the legs lift it back up.
    f.p->set_gear_down(true);
    f.p->wake();
    f.p->set_global_position(f.pos() + Vec3(0, 1.5f, 0));
    f.tick(240);
    EXPECT_NEAR(f.pos().y, standing, 0.05f);
}

TEST(AircraftBody, FullThrottleLeavesTheStripBelowSeventy) {
    Flight f;
    f.start_engines();
    f.p->throttle = 1.0f;
    float lift_off = -1.0f;
    float run = 0.0f;
    int air = 0;
    for (int i = 0; i < 60 * 90 && lift_off < 0.0f; ++i) {
        // Rotate at 55 m/s, as the pilot pulls the stick.
        f.p->elevator = f.p->get_airspeed() > 55.0f ? 0.6f : 0.0f;
        f.tick();
        air = f.p->get_on_ground() ? 0 : air + 1;
        if (air == 30) {
            lift_off = f.p->get_airspeed();
            run = f.pos().z;
        }
    }
    ASSERT_GT(lift_off, 0.0f) << "still on the ground after 90 s";
    EXPECT_LT(lift_off, 70.0f);
    EXPECT_GT(lift_off, 45.0f);
    EXPECT_LT(run, 1800.0f) << "off the 2 km strip before its end";
    EXPECT_GT(f.p->get_flaps(), 0.5f) << "flaps down for the take-off";
    // It climbs away on a little back stick, and let go the flaps come up past their speed.
    f.p->elevator = 0.3f;
    f.tick(60 * 20);
    EXPECT_GT(f.pos().y, 60.0f);
    EXPECT_GT(f.p->get_airspeed(), 55.0f);
    f.p->elevator = 0.0f;
    f.tick(60 * 30);
    EXPECT_LT(f.p->get_flaps(), 0.1f);
}

TEST(AircraftBody, StallsPastTheCriticalAngle) {
    // The lift the wing can give sets the stall speeds of a 21 t plane.
    for (float flaps : {0.0f, 1.0f}) {
        const float cl = AircraftBody::lift_coefficient(AircraftBody::critical_angle(), flaps);
        const float v = std::sqrt(2.0f * 21000.0f * 9.8f / (AircraftBody::AIR_DENSITY * 75.0f * cl));
        EXPECT_NEAR(v, flaps > 0.5f ? 47.0f : 53.0f, 1.5f) << flaps;
        EXPECT_LT(AircraftBody::lift_coefficient(AircraftBody::critical_angle() + 0.2f, flaps), cl) << flaps;
    }
    struct Case {
        float speed, pitch_deg;
        bool stalled;
    };
    const Case cases[] = {{80, 0, false}, {80, 10, false}, {80, 25, true}, {40, 25, true}, {60, -10, false}};
    for (const Case& c : cases) {
        Flight f;
        f.fly_at(800.0f, c.speed, c.pitch_deg * DEG);
        f.tick();
        EXPECT_EQ(f.p->get_stalled(), c.stalled) << c.speed << " m/s at " << c.pitch_deg << " deg";
        EXPECT_NEAR(f.p->angle_of_attack(), c.pitch_deg * DEG + AircraftBody::INCIDENCE, 0.02f);
    }
    // Flying on slower and slower with the stick held back: it stalls, sinks, and recovers
    // once the stick is let go.
    Flight f;
    f.fly_at(1500.0f, 70.0f);
    bool stalled = false;
    for (int i = 0; i < 60 * 40 && !stalled; ++i) {
        f.p->elevator = 1.0f;
        f.tick();
        stalled = f.p->get_stalled();
    }
    EXPECT_TRUE(stalled);
    EXPECT_LT(f.p->get_airspeed(), 60.0f);
    f.p->elevator = 0.0f;
    const float slowest = f.p->get_airspeed();
    f.tick(60 * 10);
    EXPECT_FALSE(f.p->get_stalled());
    EXPECT_LT(f.p->angle_of_attack(), AircraftBody::critical_angle() - 0.05f);
    EXPECT_GT(f.p->get_airspeed(), slowest);
}

TEST(AircraftBody, TaxiesSteersBacksUpAndBrakes) {
    Flight f;
    f.start_engines();
    f.p->taxi = 1.0f;
    f.tick(60 * 15);
    EXPECT_NEAR(f.fwd_speed(), AircraftBody::TAXI_SPEED, 1.0f);
    EXPECT_FALSE(f.p->get_reverser());
    EXPECT_GT(f.p->get_rpm(), AircraftBody::IDLE_RPM);
    EXPECT_NEAR(f.p->get_leg_roll_speed(1), f.fwd_speed(), 0.3f);
    // Right rudder steers the nose wheel right: the nose turns toward -X.
    const float h0 = f.heading();
    f.p->rudder = 1.0f;
    f.tick(60 * 4);
    EXPECT_LT(f.p->get_nose_steer(), -0.2f);
    EXPECT_LT(f.heading() - h0, -0.3f);
    f.p->rudder = 0.0f;
    // The brakes stop it.
    f.p->taxi = 0.0f;
    f.p->brake = true;
    f.tick(60 * 4);
    EXPECT_LT(std::fabs(f.fwd_speed()), 0.2f);
    // Backing up on the reverser.
    f.p->brake = false;
    f.p->taxi = -1.0f;
    f.tick(60 * 10);
    EXPECT_TRUE(f.p->get_reverser());
    EXPECT_NEAR(f.fwd_speed(), -AircraftBody::BACK_SPEED, 0.7f);
    // Let go of the controls, nothing pulls: the stick and taxi count only while piloted.
    f.p->piloted = false;
    f.p->brake = true;
    f.tick(60 * 4);
    EXPECT_FALSE(f.p->get_reverser());
    EXPECT_LT(std::fabs(f.fwd_speed()), 0.2f);
}

TEST(AircraftBody, FliesLevelHandsOffAndTurnsOnTheAilerons) {
    Flight f;
    f.fly_at(600.0f, 90.0f);
    f.start_engines();
    f.p->set_rpm(0.8f);
    f.p->throttle = 0.7f;
    f.tick(60 * 20);
    EXPECT_NEAR(f.pos().y, 600.0f, 80.0f);
    EXPECT_LT(std::fabs(f.p->get_vertical_speed()), 3.0f);
    EXPECT_GT(f.p->get_airspeed(), 70.0f);
    // A bank to the right turns it right, and it stays in the air.
    const float h0 = f.heading();
    f.p->aileron = 1.0f;
    f.tick(30);
    f.p->aileron = 0.0f;
    f.tick(60 * 10);
    EXPECT_LT(f.heading() - h0, -0.2f);
    EXPECT_GT(f.pos().y, 350.0f);
}
