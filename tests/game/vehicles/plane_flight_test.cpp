// A scripted flight round the circuit of a 2 km strip: the plane takes off on full throttle,
// raises its gear, flies a full circle of the field, lowers the gear, comes down the glide
// path and lands and brakes on the runway. A plain autopilot writes the pilot's inputs, as the
// bots' brain will.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "game/core/input_actions.h"
#include "game/vehicles/cargo_plane.h"
#include "tests/support/fixture_car.h"

using namespace eng;
using game::CargoPlane;

namespace {

constexpr float RUNWAY_HALF_LENGTH = 1000.0f, RUNWAY_HALF_WIDTH = 22.5f;
constexpr float TOUCHDOWN_Z = -700.0f;

float wrap(float a) {
    while (a > 3.14159265f) a -= 6.2831853f;
    while (a < -3.14159265f) a += 6.2831853f;
    return a;
}

// Flies the plane along lines between points at a height and speed, by bank, climb rate and
// throttle; on the ground it steers the nose wheel along the line.
struct Autopilot {
    CargoPlane* p = nullptr;
    Vec2 from{0.0f}, to{0.0f};  // the line, (x, z)
    float height = 0.0f, speed = 80.0f;
    float sink = 0.0f;  // m/s the height target itself comes down at

    float heading() const {
        const Vec3 f = p->global_transform().orthonormalized().basis[2];
        return std::atan2(f.x, f.z);
    }
    // The heading that brings the plane onto the line.
    float track() const {
        const Vec3 at = p->global_position();
        const Vec2 d = glm::normalize(to - from);
        const Vec2 left(d.y, -d.x);
        const float off = glm::dot(Vec2(at.x, at.z) - from, left);
        return std::atan2(d.x, d.y) - std::clamp(off * 0.006f, -0.7f, 0.7f);
    }
    // Metres along the line still to go to its end.
    float to_go() const {
        const Vec3 at = p->global_position();
        return glm::dot(to - Vec2(at.x, at.z), glm::normalize(to - from));
    }
    void fly(float dt_climb_limit = 5.0f) {
        const Transform t = p->global_transform().orthonormalized();
        const Vec3 left = t.basis[0], fwd = t.basis[2];
        const float bank = std::asin(std::clamp(left.y, -1.0f, 1.0f));  // right wing down positive
        const float roll_rate = glm::dot(p->angular_velocity(), fwd);
        const float want_bank = -std::clamp(1.2f * wrap(track() - heading()), -0.52f, 0.52f);
        p->aileron = std::clamp(2.0f * (want_bank - bank) - 0.6f * roll_rate, -1.0f, 1.0f);
        const float want_vs = std::clamp(0.08f * (height - t.origin.y) - sink, -5.0f, dt_climb_limit);
        p->elevator = std::clamp(0.12f * (want_vs - p->get_vertical_speed()), -0.6f, 0.6f);
        p->throttle = std::clamp(0.55f + 0.08f * (speed - p->get_airspeed()), 0.0f, 1.0f);
        p->rudder = 0.0f;
    }
    void roll(float thr, bool pull) {
        p->throttle = thr;
        p->aileron = 0.0f;
        p->elevator = pull ? 0.5f : 0.0f;
        p->rudder = std::clamp(-2.0f * wrap(track() - heading()), -1.0f, 1.0f);
    }
};

}  // namespace

TEST(PlaneFlight, TakesOffCirclesAndLandsOnTheRunway) {
    SceneTree tree;
    InputMap::install(tree);
    game::InputActions::install(tree);
    testcar::add_ground(tree.root(), true);
    auto* plane = tree.root()->add<CargoPlane>();
    plane->build();
    plane->set_global_position(Vec3(0, 0, -950));
    tree.step(60);
    plane->piloted = true;
    plane->engine_on = true;
    plane->set_rpm(native::AircraftBody::IDLE_RPM);

    Autopilot ap{plane};
    // Out along the runway, a left-hand circle round the field, then final down the runway.
    const Vec2 points[] = {{0, -950}, {0, 3000}, {3000, 3000}, {3000, -4500}, {0, -4500}, {0, RUNWAY_HALF_LENGTH}};
    int leg = 0;
    ap.from = points[0];
    ap.to = points[1];
    enum Phase { Roll, Climb, Circuit, Final, Flare, Landed } phase = Roll;
    float lift_off_z = 1e9f, touch_z = 1e9f, touch_x = 1e9f, touch_vs = 0.0f, top = 0.0f, turned = 0.0f;
    float last_heading = ap.heading();
    bool gear_went_up = false;
    int ticks = 0;
    for (; ticks < 60 * 60 * 10 && !(phase == Landed && plane->get_airspeed() < 0.5f); ++ticks) {
        const Vec3 at = plane->global_position();
        const bool ground = plane->get_on_ground();
        top = std::max(top, at.y);
        const float h = ap.heading();
        if (phase != Roll && phase != Landed) turned += wrap(h - last_heading);
        last_heading = h;
        switch (phase) {
            case Roll:
                ap.roll(1.0f, plane->get_airspeed() > 55.0f);
                if (!ground && at.y > 3.0f) {
                    lift_off_z = at.z;
                    phase = Climb;
                }
                break;
            case Climb:
                ap.height = 200.0f;
                ap.speed = 80.0f;
                ap.fly(3.0f);
                if (at.y > 40.0f && !plane->gear_up) plane->toggle_gear();
                if (plane->gear_state() == "up") gear_went_up = true;
                if (ap.to_go() < 1100.0f) phase = Circuit;
                break;
            case Circuit:
            case Final:
                // The next leg once the turn onto it should begin.
                if (ap.to_go() < 1100.0f && leg + 2 < int(std::size(points))) {
                    ++leg;
                    ap.from = points[leg];
                    ap.to = points[leg + 1];
                }
                if (leg >= 3 && plane->gear_up) plane->toggle_gear();  // down for the base leg
                if (leg == 4) phase = Final;
                if (phase == Final) {
                    // Three degrees down to the touchdown point.
                    ap.height = std::max(0.0f, (TOUCHDOWN_Z - at.z) * 0.0524f);
                    ap.speed = 62.0f;
                    ap.sink = at.y > 1.0f ? plane->get_airspeed() * 0.0524f : 0.0f;
                } else {
                    ap.height = 160.0f;
                    ap.speed = 75.0f;
                }
                ap.fly();
                if (phase == Final && at.y < 8.0f) phase = Flare;
                break;
            case Flare:
                ap.fly();
                plane->throttle = 0.0f;
                plane->elevator = std::clamp(0.12f * (-0.8f - plane->get_vertical_speed()), -0.3f, 0.8f);
                if (ground) {
                    touch_z = at.z;
                    touch_x = at.x;
                    touch_vs = plane->get_vertical_speed();
                    phase = Landed;
                }
                break;
            case Landed:
                ap.roll(0.0f, false);
                plane->brake = true;
                break;
        }
        tree.step(1);
    }
    const Vec3 stop = plane->global_position();
    std::printf("lift-off at z %.0f, top %.0f m, turned %.2f rad, touchdown at (%.1f, %.0f) %.2f m/s, stop at (%.1f, %.0f) after %.0f s\n",
                double(lift_off_z), double(top), double(turned), double(touch_x), double(touch_z), double(touch_vs), double(stop.x),
                double(stop.z), ticks / 60.0);
    ASSERT_EQ(phase, Landed) << "never touched down";
    EXPECT_LT(lift_off_z, RUNWAY_HALF_LENGTH) << "off the ground before the end of the strip";
    EXPECT_TRUE(gear_went_up);
    EXPECT_EQ(plane->gear_state(), "down");
    EXPECT_GT(top, 120.0f);
    EXPECT_NEAR(turned, 2.0f * 3.14159265f, 0.5f) << "one full circle";
    EXPECT_GT(touch_z, -RUNWAY_HALF_LENGTH);
    EXPECT_LT(std::fabs(touch_x), RUNWAY_HALF_WIDTH);
    EXPECT_GT(touch_vs, -3.0f) << "a landing, not a crash";
    EXPECT_LT(plane->get_airspeed(), 0.5f);
    EXPECT_LT(stop.z, RUNWAY_HALF_LENGTH) << "stopped on the runway";
    EXPECT_LT(std::fabs(stop.x), RUNWAY_HALF_WIDTH);
    EXPECT_GT(plane->global_transform().orthonormalized().basis[1].y, 0.95f) << "upright on its wheels";
}
