// The wheeled body with the jeep's numbers on a flat world: the driving table, gears, the
// handbrake, reset_upright, ground grip and repeatability.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "engine/core/scene_tree.h"
#include "tests/support/fixture_car.h"

using namespace eng;
using testcar::FixtureCar;

namespace {

// Drives a fixture car over simple ground in a bare scene tree and measures how it moves. Drive
// sets up the ground, the car and a driver, and its tick() runs the car's control and then one
// physics step, so the two stay in pace at this step length. The tests set the key fields, which
// hold until they are changed, and read back speed, gear, wheel contact and position. A few tests
// build their own tree, where they need another car, a slope or wheel markers.
constexpr double DT = 1.0 / 60.0;

struct Drive {
    SceneTree tree;
    FixtureCar* car = nullptr;
    Node* driver = nullptr;

    // The car is dropped from 0.2 m and gets two seconds to come to rest before the driver sits
    // in, so each test starts from a settled, standing car.
    explicit Drive(bool paved = true, float grip = 1.0f) {
        testcar::add_ground(tree.root(), paved);
        car = tree.root()->add<FixtureCar>();
        car->build();
        car->set_position(Vec3(0, 0.2f, 0));
        car->soft_grip = grip;
        driver = tree.root()->add<Node>("Driver");
        tree.step(120);
        car->occupy("driver", driver);
    }
    // Control comes before the step so that the keys act in that same step. Stepping the tree
    // directly leaves control out, which some tests do on purpose.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            car->control(DT);
            tree.step(1);
        }
    }
    float v() const { return car->forward_speed(); }
    Vec3 pos() const { return car->global_position(); }
    // Full throttle until the speed is reached (or the time is up); seconds taken, -1 if never.
    double accelerate_to(float speed, double seconds) {
        // The throttle is still down when this returns, and callers build on that: the driving
        // table simply ticks on to reach top speed.
        car->key_drive = 1.0f;
        for (int i = 0; i < int(seconds * 60); ++i) {
            // Speed is tested before each tick, so a car already fast enough returns 0, and one
            // that gets there after 90 ticks returns 1.5. A speed first reached on the very last
            // tick still counts as never.
            if (v() >= speed) return i * DT;
            tick();
        }
        return -1.0;
    }
};

}  // namespace

TEST(CarBody, RestsOnItsSprings) {
    {
        // Six wheels share the weight as four do.
        SceneTree tree;
        testcar::add_ground(tree.root(), true);
        auto* car = tree.root()->add<FixtureCar>();
        car->build(6);
        tree.step(150);
        ASSERT_EQ(car->wheels().size(), 6u);
        for (const VehicleWheel* w : car->wheels()) EXPECT_NEAR(w->compression(), 0.05f, 0.012f) << w->name();
    }
    Drive d;
    for (const VehicleWheel* w : d.car->wheels()) {
        EXPECT_TRUE(w->in_contact()) << w->name();
        EXPECT_NEAR(w->compression(), 0.05f, 0.01f) << w->name();
    }
    // Only the level part of the velocity is checked.
    const Vec3 v = d.car->linear_velocity();
    EXPECT_LT(glm::length(Vec2(v.x, v.z)), 0.02f);
    EXPECT_EQ(d.car->get_gear(), 1);
    EXPECT_NEAR(d.car->get_engine_rpm(), native::CarBody::IDLE_RPM, 50.0f);
}

TEST(CarBody, DrivingTableOnConcrete) {
    Drive d;
    const Vec3 start = d.pos();
    // 100 km/h is 27.8 m/s; the limit of 40 s only ends the loop, and the real bounds follow.
    const double t100 = d.accelerate_to(100.0f / 3.6f, 40.0);
    ASSERT_GT(t100, 0.0) << "never reached 100 km/h";
    EXPECT_LT(t100, 20.0);
    EXPECT_GT(t100, 6.0);
    // Gears go up one at a time, each change above the shift speed, and the limiter holds
    // the top speed.
    int gear = d.car->get_gear();
    float top = 0.0f, rpm_max = 0.0f;
    for (int i = 0; i < 60 * 20; ++i) {
        // The engine speed is read before the tick, because a change of gear within the tick would
        // leave the lower speed of the new gear.
        const float rpm = d.car->get_engine_rpm();
        d.tick();
        if (d.car->get_gear() != gear) {
            EXPECT_EQ(d.car->get_gear(), gear + 1);
            EXPECT_GT(rpm, native::CarBody::UPSHIFT_RPM * 0.9f);
            gear = d.car->get_gear();
        }
        top = std::max(top, d.v());
        rpm_max = std::max(rpm_max, d.car->get_engine_rpm());
    }
    EXPECT_EQ(gear, 5);
    EXPECT_NEAR(top, 31.0f, 1.2f);
    EXPECT_LE(rpm_max, 8000.0f);
    EXPECT_GT(d.car->get_load(), 0.1f);
    // The car drives along +Z, so its x alone shows how far it strayed.
    EXPECT_NEAR(glm::length(Vec2(d.pos().x - start.x, 0.0f)), 0.0f, 2.0f) << "drifted sideways";

    // Full brakes from top speed.
    const Vec3 from = d.pos();
    d.car->key_drive = -1.0f;
    int ticks = 0;
    // The tick limit ends the loop after ten seconds if the brakes never stop the car.
    while (d.v() > 0.3f && ticks < 60 * 10) {
        d.tick();
        // Near standstill the same pedal goes over to reverse, so the brake is only expected above
        // 1 m/s.
        if (d.v() > 1.0f) {
            EXPECT_GT(d.car->get_brake(), 0.0f);
        }
        ++ticks;
    }
    const float stop = glm::length(d.pos() - from);
    EXPECT_LT(stop, 45.0f);
    EXPECT_GT(stop, 25.0f);
    std::printf("driving table: 0-100 km/h %.1f s, top speed %.1f m/s, stop from top %.1f m\n", t100, top, stop);
    // Held on, the pedal then drives backwards, a third as fast at most.
    d.tick(60 * 12);
    EXPECT_EQ(d.car->get_gear(), -1);
    EXPECT_LT(d.v(), -3.0f);
    // A third of the 31 m/s top speed is 10.3 m/s; with 0.8 of margin the car may reach about
    // -11.1 m/s.
    EXPECT_GT(d.v(), -31.0f / 3.0f - 0.8f);
}

TEST(CarBody, FullLockAtFifteenStaysUpright) {
    for (bool handbrake : {false, true}) {
        Drive d;
        ASSERT_GT(d.accelerate_to(15.0f, 20.0), 0.0);
        d.car->key_steer = 1.0f;
        d.car->key_drive = 0.4f;
        d.car->key_brake = handbrake;
        // These keep the worst moment of the six seconds, not the last one, so a car that tips and
        // falls back still fails. An up_y of 0.8 is a lean of about 37 degrees.
        float lowest_up = 1.0f, yaw_rate = 0.0f, rear_slip = 0.0f;
        for (int i = 0; i < 60 * 6; ++i) {
            d.tick();
            lowest_up = std::min(lowest_up, d.car->up_y());
            yaw_rate = std::max(yaw_rate, d.car->angular_velocity().y);
            // Wheels 2 and 3 are the rear pair, and their slips are added, so the bound below is
            // for both together.
            rear_slip = std::max(rear_slip, d.car->wheel_slip(2) + d.car->wheel_slip(3));
        }
        EXPECT_GT(lowest_up, 0.8f) << (handbrake ? "handbrake" : "plain");
        EXPECT_GT(yaw_rate, 0.5f) << "turns left";
        if (handbrake) {
            EXPECT_GT(rear_slip, 1.0f);  // the rear wheels slide
        }
    }
}

TEST(CarBody, SandIsSlowerThanConcreteAndPavedGroundKeepsFullGrip) {
    auto run = [](bool paved, float grip) {
        // Each run has a fresh car starting at the origin, so the final z is the distance covered
        // in twelve seconds.
        Drive d(paved, grip);
        d.car->key_drive = 1.0f;
        d.tick(60 * 12);
        return d.pos().z;
    };
    const float concrete = run(true, 1.0f);
    const float sand = run(false, 0.55f);
    EXPECT_LT(sand, concrete * 0.9f);
    EXPECT_GT(sand, 20.0f) << "it still gets out, slowly";
    // Soft grip is the soft ground's: on concrete it changes nothing.
    EXPECT_FLOAT_EQ(run(true, 0.3f), concrete);

    // Up a 12-degree sand slope from a standstill: slowly, but it gets up.
    SceneTree tree;
    auto* slope = tree.root()->add<StaticBody>("Dune");
    const float tilt = 12.0f * 3.14159265f / 180.0f;
    // Turning the box by the negative angle about X lifts its +Z end, so driving forwards goes
    // uphill.
    slope->add_shape(Shape::box(Vec3(40, 2, 200)),
                     Transform(glm::mat3_cast(glm::angleAxis(-tilt, Vec3(1, 0, 0))), Vec3(0, -1.0f, 0)));
    auto* car = tree.root()->add<FixtureCar>();
    car->build();
    car->soft_grip = 0.55f;
    car->set_position(Vec3(0, 0.5f, 0));
    tree.step(90);
    // The seat only needs some node in it; the root serves as the driver here.
    car->occupy("driver", tree.root());
    // The height is taken after the car has settled, so the drop onto the slope doesn't count.
    // Gaining 3 m at 12 degrees takes about 14 m of driving.
    const float y0 = car->global_position().y;
    car->key_drive = 1.0f;
    for (int i = 0; i < 60 * 8; ++i) {
        car->control(1.0 / 60.0);
        tree.step(1);
    }
    EXPECT_GT(car->global_position().y - y0, 3.0f) << "climbs";
    std::printf("sand slope: %.1f m up in 8 s, %.1f m/s, gear %d\n", car->global_position().y - y0, car->forward_speed(), car->get_gear());
    EXPECT_LT(car->forward_speed(), 20.0f) << "slowly";
}

TEST(CarBody, InputsActOnlyWhileDriven) {
    Drive d;
    // The driver is still in the seat, but the flag is off. The input is written straight to the
    // body and control isn't run, so the body itself has to ignore it.
    d.car->driven = false;
    d.car->drive_input = 1.0f;
    d.tree.step(120);
    EXPECT_LT(std::fabs(d.v()), 0.05f);
    EXPECT_EQ(d.car->get_throttle(), 0.0f);
}

TEST(CarBody, ResetUprightFromTheRoof) {
    Drive d;
    // 3.1 radians about Z is just short of half a turn, which puts the roof down; the 0.7 about Y
    // gives the car a heading other than zero.
    d.car->set_global_transform(Transform(glm::mat3_cast(glm::angleAxis(3.1f, Vec3(0, 0, 1))) *
                                              glm::mat3_cast(glm::angleAxis(0.7f, Vec3(0, 1, 0))),
                                          Vec3(5, 1.2f, 5)));
    d.tree.step(180);
    // If the car had rolled back by itself, the checks after the reset would prove nothing, so the
    // test stops here.
    ASSERT_LT(d.car->up_y(), -0.5f) << "lies on its roof";
    const Vec3 f = d.car->global_transform().orthonormalized().basis[2];
    // The heading is the direction of the body's forward axis on the ground, 0 along +Z. It is
    // read before the reset, after the car has come to rest on its roof.
    const float yaw = std::atan2(f.x, f.z);
    d.car->reset_upright();
    d.tree.step(120);
    EXPECT_GT(d.car->up_y(), 0.99f);
    const Vec3 f2 = d.car->global_transform().orthonormalized().basis[2];
    EXPECT_NEAR(std::remainder(std::atan2(f2.x, f2.z) - yaw, 6.2831853f), 0.0f, 0.05f) << "keeps its heading";
    for (const VehicleWheel* w : d.car->wheels()) EXPECT_TRUE(w->in_contact());
    const Vec3 v = d.car->linear_velocity();
    EXPECT_LT(glm::length(Vec2(v.x, v.z)), 0.1f);
}

TEST(CarBody, SameInputsSameDrive) {
    // The inputs take in full throttle, steering with the handbrake, and braking, each run in a
    // new tree, so nothing carries over from one run to the next.
    auto run = [] {
        Drive d;
        d.car->key_drive = 1.0f;
        d.tick(200);
        d.car->key_steer = -0.7f;
        d.car->key_brake = true;
        d.tick(100);
        d.car->key_brake = false;
        d.car->key_drive = -1.0f;
        d.tick(100);
        return d.pos();
    };
    const Vec3 a = run(), b = run();
    // The comparison is exact, with no tolerance: a difference in the last bit of any coordinate
    // fails.
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

TEST(CarBody, AckermannMarkersTurnTheInnerWheelMore) {
    SceneTree tree;
    testcar::add_ground(tree.root(), true);
    auto* car = tree.root()->add<FixtureCar>();
    car->build();
    for (VehicleWheel* w : car->wheels())
        if (w->steering_wheel) {
            // The markers give each steered wheel its place relative to the turning centre, and
            // they are set before collect_wheels runs.
            w->set_meta<float>("ack_z", w->rest_position().z + 1.2f);
            w->set_meta<float>("ack_x", w->rest_position().x);
            w->set_meta<float>("ack_ref", 2.4f);
        }
    car->wheels()[2]->set_meta<float>("steer_k", 0.5f);  // not a steering wheel: ignored
    car->collect_wheels();
    car->set_steer_angle(0.4f);
    const float left = car->wheels()[0]->steering, right = car->wheels()[1]->steering;
    EXPECT_GT(left, right);  // left turn: the left (+X) wheel is the inner one
    EXPECT_GT(right, 0.0f);
    // With 0.4 of steer the turning radius is 2.4 / tan(0.4), about 5.68 m. The inner wheel sits
    // 0.73 m nearer the centre, at 4.95 m, which gives it atan(2.4 / 4.95), about 0.452.
    EXPECT_NEAR(std::atan(2.4f / (2.4f / std::tan(0.4f) - 0.73f)), left, 1e-4f);
    EXPECT_EQ(car->wheels()[2]->steering, 0.0f);
    // A request beyond the range is cut to the limit, not refused.
    car->set_steer_angle(3.0f);
    EXPECT_FLOAT_EQ(car->get_steer_angle(), native::CarBody::MAX_STEER);
}
