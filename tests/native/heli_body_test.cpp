// The helicopter body over flat ground with each kind's numbers: the height hold, the climb,
// the lift limit, a stopped engine, levelling, an empty cockpit, and a whole flight flown
// through the inputs alone (take-off, 1 km, landing), as the bot autopilot flies it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/physics/collision_object.h"
#include "native/vehicles/heli_body.h"
#include "tests/support/heli_autopilot.h"

using namespace eng;
using native::HeliBody;

namespace {

constexpr double DT = 1.0 / 60.0;
constexpr float DEG = 3.14159265f / 180.0f;

struct Kind {
    const char* name;
    float mass, climb, lift;
    Vec3 box;
};
const Kind KINDS[] = {
    {"attack", 7000.0f, 9.0f, 2.2f, Vec3(3.0f, 3.0f, 16.0f)},
    {"transport", 9000.0f, 8.0f, 2.0f, Vec3(3.2f, 3.6f, 16.0f)},
    {"cargo", 16000.0f, 6.0f, 1.7f, Vec3(4.5f, 6.0f, 25.0f)},
};

struct Sky {
    SceneTree tree;
    HeliBody* heli = nullptr;

    explicit Sky(const Kind& k, float height, bool running = true) {
        auto* g = tree.root()->add<StaticBody>("Ground");
        g->add_shape(Shape::box(Vec3(30000, 4, 30000)), Transform(Vec3(0, -2, 0)));
        heli = tree.root()->add<HeliBody>("Heli");
        heli->add_shape(Shape::box(Vec3(2.4f, 2.2f, 9.0f)), Transform(Vec3(0, 1.6f, 0)));
        for (float x : {1.0f, -1.0f}) heli->add_shape(Shape::sphere(0.4f), Transform(Vec3(x, 0.4f, -1.0f)));
        heli->add_shape(Shape::sphere(0.4f), Transform(Vec3(0, 0.4f, 3.0f)));
        heli->set_collision_layer(4);
        heli->set_collision_mask(1 | 4);
        heli->set_mass(k.mass);
        heli->set_center_of_mass(Vec3(0, 1.8f, 0));
        heli->set_box_inertia(k.box, 1.0f);
        heli->climb = k.climb;
        heli->max_lift_g = k.lift;
        heli->set_position(Vec3(0, height, 0));
        heli->set_physics_process(true);
        heli->piloted = true;
        heli->engine_on = running;
        if (running) heli->set_rpm(1.0f);
    }
    void step(int n = 1) { tree.step(n); }
    float y() const { return heli->global_position().y; }
    float vy() const { return heli->linear_velocity().y; }
    float tilt() const { return std::acos(std::clamp(heli->global_transform().orthonormalized().basis[1].y, -1.0f, 1.0f)); }
};

}  // namespace

TEST(HeliBody, CollectiveSetsTheVerticalSpeedAndNeverTheLiftPastItsLimit) {
    for (const Kind& k : KINDS) {
        SCOPED_TRACE(k.name);
        // Collective 0 holds the height, also while it flies forward.
        {
            Sky s(k, 60.0f);
            s.step(60);
            const float y0 = s.y();
            float lo = y0, hi = y0;
            for (int i = 0; i < 600; ++i) {
                s.heli->pitch_in = i < 300 ? 1.0f : 0.0f;
                s.step();
                lo = std::min(lo, s.y());
                hi = std::max(hi, s.y());
            }
            EXPECT_LT(hi - y0, 0.5f);
            EXPECT_LT(y0 - lo, 0.5f);
        }
        // Full collective climbs at the kind's rate; full down sinks, slower near the ground.
        for (float c : {1.0f, -1.0f}) {
            Sky s(k, 200.0f);
            s.heli->collective = c;
            float most = 0.0f;
            for (int i = 0; i < 300; ++i) {
                s.step();
                most = std::max(most, s.heli->get_lift());
            }
            EXPECT_NEAR(s.vy(), c * k.climb, 0.3f) << c;
            EXPECT_LE(most, k.lift * k.mass * 9.8f * 1.001f);
        }
        // Asking for more than the rotor gives: the lift stops at its limit.
        {
            Sky s(k, 100.0f);
            s.heli->climb = 60.0f;
            s.heli->collective = 1.0f;
            float most = 0.0f;
            for (int i = 0; i < 120; ++i) {
                s.step();
                most = std::max(most, s.heli->get_lift());
            }
            EXPECT_NEAR(most, k.lift * k.mass * 9.8f, 0.01f * k.mass * 9.8f);
            EXPECT_LE(most, s.heli->lift_limit() * 1.001f);
        }
    }
}

TEST(HeliBody, EngineOffFallsAndTheRotorRunsDown) {
    Sky s(KINDS[1], 300.0f);
    s.heli->collective = 1.0f;
    s.heli->engine_on = false;
    s.step(180);
    EXPECT_EQ(s.heli->get_lift(), 0.0f);
    EXPECT_LT(s.vy(), -20.0f);
    EXPECT_GT(s.heli->get_rpm(), 0.3f);  // still turning after 3 s
    EXPECT_LT(s.heli->get_rpm(), 1.0f);
}

TEST(HeliBody, LevelsItselfAfterTheSticksAreLetGo) {
    struct Case {
        float pitch, side;
        bool acro;
    };
    const Case cases[] = {{1, 0, false}, {0, 1, false}, {-1, -1, false}, {1, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pitch << "," << c.side << (c.acro ? " acro" : ""));
        Sky s(KINDS[0], 150.0f);
        s.heli->acro = c.acro;
        s.heli->pitch_in = c.pitch;
        s.heli->side_in = c.side;
        s.step(c.acro ? 12 : 120);
        if (!c.acro) {
            // The stick gives its attitude and no more.
            EXPECT_NEAR(s.heli->pitch_angle(), c.pitch * HeliBody::PITCH_MAX, 2.0f * DEG);
            EXPECT_NEAR(s.heli->roll_angle(), c.side * HeliBody::ROLL_MAX, 2.0f * DEG);
        }
        EXPECT_GT(s.tilt(), 10.0f * DEG);
        s.heli->pitch_in = s.heli->side_in = 0.0f;
        s.heli->acro = false;
        s.step(180);
        EXPECT_LT(s.tilt(), 2.0f * DEG);
    }
    // In acro mode a held stick keeps turning the body past the normal mode's limit.
    Sky s(KINDS[0], 150.0f);
    s.heli->acro = true;
    s.heli->side_in = 1.0f;
    s.step(45);
    EXPECT_GT(s.heli->roll_angle(), 45.0f * DEG);
}

TEST(HeliBody, WithNobodyAtTheControlsItSinksGentlyAndStays) {
    Sky s(KINDS[2], 40.0f);
    s.heli->piloted = false;
    s.heli->collective = 1.0f;  // left over from the pilot: ignored
    s.heli->pitch_in = 1.0f;
    float fastest = 0.0f;
    int t = 0;
    for (; t < 60 * 90 && !s.heli->get_grounded(); ++t) {
        s.step();
        fastest = std::min(fastest, s.vy());
    }
    ASSERT_TRUE(s.heli->get_grounded());
    EXPECT_GT(fastest, -HeliBody::SINK - 0.3f);
    EXPECT_LT(s.tilt(), 3.0f * DEG);
    s.step(300);
    EXPECT_TRUE(s.heli->get_grounded());
    EXPECT_LT(glm::length(s.heli->linear_velocity()), 0.2f);
    EXPECT_GT(s.heli->get_rpm(), 0.99f);  // the engines stay as they were
}

TEST(HeliBody, AutopilotTakesOffFliesAKilometreAndLands) {
    for (const Kind& k : KINDS) {
        SCOPED_TRACE(k.name);
        Sky s(k, 0.05f, false);
        s.step(60);
        ASSERT_TRUE(s.heli->get_grounded());
        s.heli->engine_on = true;
        const Vec3 goal(700.0f, 0.0f, 720.0f);  // about 1 km away, off the nose's line
        testheli::Autopilot ap(goal, 40.0f);
        int t = 0;
        for (; t < 60 * 240 && ap.phase() != testheli::Autopilot::Down; ++t) {
            ap.fly(*s.heli);
            s.step();
        }
        EXPECT_EQ(ap.phase(), testheli::Autopilot::Down) << "stuck after " << t / 60 << " s";
        const Vec3 at = s.heli->global_position();
        EXPECT_LT(glm::length(Vec2(at.x - goal.x, at.z - goal.z)), 8.0f);
        EXPECT_GT(ap.top_speed(), 30.0f);
        EXPECT_LT(s.tilt(), 5.0f * DEG);
    }
}
