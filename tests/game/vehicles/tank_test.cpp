// The tank on a flat headless world: its tracked body (rest, top speed, the pivot turn, engine
// off, a climb), getting out, the turret and its guns, the network movers, and its track marks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/render/render_nodes.h"
#include "game/combat/tank_shell.h"
#include "game/core/input_actions.h"
#include "game/vehicles/tank.h"
#include "game/vehicles/track_marks.h"
#include "tests/support/fixture_car.h"

using namespace eng;
using game::Tank;

namespace {

// Turns tick counts into seconds. Loops written as 60 * n rely on the same rate and mean n
// seconds.
constexpr double DT = 1.0 / 60.0;

// Each test gets its own tree. The tank and driver pointers stay null until make() has run, so a
// test calls make() before drive() or any look at the tank. The nodes belong to the tree; the raw
// pointers here only refer to them.
struct TankWorld : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    Node3D* base = nullptr;  // the world the tank and its shells live in
    Tank* tank = nullptr;
    Node* driver = nullptr;

    void SetUp() override {
        tree = std::make_unique<SceneTree>();
        InputMap::install(*tree);
        game::InputActions::install(*tree);
        base = tree->root()->add<Node3D>("Base");
    }
    void TearDown() override { tree.reset(); }

    // Lays the ground unless the test has laid its own, drops the tank from a little height and
    // runs 120 ticks (2 s), so that tests start from a tank settled on its springs. The driver is
    // only a plain node and is not seated yet: a test that wants the engine or a gun calls
    // occupy() itself.
    Tank* make(bool paved = true, const Vec3& at = Vec3(0, 0.3f, 0), bool ground = true) {
        if (ground) testcar::add_ground(base, paved);
        tank = base->add<Tank>();
        tank->build();
        tank->set_global_position(at);
        tree->step(120);
        driver = tree->root()->add<Node>("Driver");
        return tank;
    }
    // The driver's inputs held for n ticks (the tank keeps what it was given).
    void drive(float d, float s, int n) {
        // The inputs are written again before each step, so the tank has them on every tick. With
        // n = 0 nothing is written and no time passes.
        for (int i = 0; i < n; ++i) {
            tank->drive_input = d;
            tank->steer_input = s;
            tree->step(1);
        }
    }
    // Counts the shells still in flight. They are added beside the tank as direct children of
    // base, so one level is enough to search, and a burst shell no longer counts.
    int shells() const {
        int n = 0;
        for (const auto& c : base->children()) n += dynamic_cast<game::TankShell*>(c.get()) != nullptr;
        return n;
    }
};

}  // namespace

TEST_F(TankWorld, BuildsItsRunningGearAndTracks) {
    make();
    EXPECT_EQ(tank->name(), "Tank");
    EXPECT_EQ(tank->road_wheel_count(), 12);
    EXPECT_EQ(tank->spinner_count(), 10);  // a sprocket, an idler and three rollers a side
    for (int s = 0; s < 2; ++s) {
        // The track node comes back as a more general type. The cast and the ASSERT make sure
        // there is a multimesh before the lines below read through it.
        auto* mm = dynamic_cast<MultiMeshInstance*>(tank->track_node(s));
        ASSERT_TRUE(mm && mm->multimesh) << s;
        EXPECT_EQ(mm->multimesh->instance_count(), tank->link_count(s));
        // The loop round six road wheels, the sprocket and idler is about 16 m long.
        EXPECT_NEAR(tank->belt_length(s), 16.0f, 2.0f) << s;
        // 0.17 m is the spacing of the links, so count times spacing has to close the loop to
        // within about one link: 94 links give 15.98 m for a belt of 16 m.
        EXPECT_NEAR(float(tank->link_count(s)) * 0.17f, tank->belt_length(s), 0.2f);
        // Every link lies on its own track line, none below the ground.
        for (int i = 0; i < mm->multimesh->instance_count(); ++i) {
            const Transform t = mm->multimesh->get_transform(i);
            EXPECT_NEAR(t.origin.x, tank->track_x(s), 1e-4f);
            EXPECT_GT(t.origin.y, -0.05f);
            EXPECT_LT(t.origin.y, 1.3f);
        }
    }
    EXPECT_EQ(tank->find_child("Tick", false) != nullptr, true);
    EXPECT_TRUE(tank->marks());
    ASSERT_EQ(tank->seat_list().size(), 3u);
    EXPECT_EQ(tank->seat_list()[0]->id, "driver");
    EXPECT_TRUE(tank->seat_list()[0]->drive);
}

TEST_F(TankWorld, RestsWithoutDriftAndEngineOffMeansNoMotion) {
    make();
    // The tank writes its inputs also while the engine is off: nothing moves.
    tank->occupy("driver", driver);
    // This must come after occupy(), because taking the driver's seat starts the engine.
    tank->stop_engine();
    const Vec3 start = tank->global_position();
    drive(1.0f, 1.0f, 180);
    EXPECT_LT(glm::length(tank->global_position() - start), 0.02f);
    // At rest the hull sits level on its springs and falls asleep.
    drive(0.0f, 0.0f, 180);
    // The Y part of the up axis is the cosine of the tilt. The tolerance of 0.001 lets through a
    // lean of about 2.5 degrees.
    EXPECT_NEAR(tank->global_transform().orthonormalized().basis[1].y, 1.0f, 1e-3f);
    EXPECT_NEAR(tank->global_position().y, -native::TankBody::SAG, 0.03f);
    EXPECT_TRUE(tank->sleeping());
    EXPECT_LT(glm::length(tank->global_position() - start), 0.03f);
}

TEST_F(TankWorld, ReachesTopSpeedAndTurnsOnTheSpot) {
    make();
    tank->occupy("driver", driver);
    ASSERT_TRUE(tank->engine_on) << "the driver starts the engine";
    const Vec3 start = tank->global_position();
    float top = 0.0f;
    double t_top = -1.0;
    for (int i = 0; i < 60 * 30; ++i) {
        // One tick per call, so that the speed can be sampled after each. t_top keeps only the
        // first tick above 16 m/s. If that speed is never reached it stays at -1, and the check
        // for more than 4 s fails as well.
        drive(1.0f, 0.0f, 1);
        top = std::max(top, tank->forward_speed());
        if (t_top < 0.0 && tank->forward_speed() > 16.0f) t_top = i * DT;
    }
    EXPECT_NEAR(top, Tank::TOP_SPEED, 0.05f * Tank::TOP_SPEED);
    EXPECT_GT(t_top, 4.0) << "a 42 t tank does not leap to speed";
    // The tank faces +Z, so only X is compared; the long way travelled ahead does not count as
    // drift.
    EXPECT_LT(glm::length(Vec2(tank->global_position().x - start.x, 0.0f)), 1.0f) << "drifted sideways";
    EXPECT_GT(tank->get_engine_rpm(), 1800.0f);
    EXPECT_LE(tank->get_engine_rpm(), native::TankBody::MAX_RPM + 1.0f);
    // Running straight, the belt moves as fast as the hull. A larger gap would mean that the track
    // slips at top speed.
    EXPECT_NEAR(tank->get_belt(0), tank->forward_speed(), 0.3f);
    // Exit is refused at speed.
    for (const auto& s : tank->seat_list()) EXPECT_FALSE(tank->can_exit(s->id)) << s->id;
    // Stop, then steer alone: belts of opposite sign and a turn about the spot.
    drive(0.0f, 0.0f, 60 * 6);
    // The pivot is measured from a standstill. Speed left over from the run would carry the hull
    // away from the spot and spoil the 1 m check below.
    EXPECT_LT(std::fabs(tank->forward_speed()), 0.2f);
    const Vec3 pivot = tank->global_position();
    drive(0.0f, 1.0f, 60 * 4);
    EXPECT_LT(tank->get_belt(0), -0.3f);
    EXPECT_GT(tank->get_belt(1), 0.3f);
    EXPECT_GT(tank->yaw_rate(), 0.3f) << "steering left turns toward +X";
    EXPECT_LT(glm::length(tank->global_position() - pivot), 1.0f) << "a pivot turn stays on the spot";
    // The tracks' bounds are fixed, and every link still lies inside them after the run.
    for (int s = 0; s < 2; ++s) {
        auto* mm = dynamic_cast<MultiMeshInstance*>(tank->track_node(s));
        ASSERT_TRUE(mm && mm->multimesh);
        // The box and the link origins are both in the multimesh's own space, so they compare
        // directly, wherever the tank has driven to. Only the origins are tested, not the corners
        // of the links.
        const Aabb box = mm->multimesh->aabb();
        ASSERT_TRUE(box.valid);
        for (int i = 0; i < mm->multimesh->instance_count(); ++i) {
            const Vec3 o = mm->multimesh->get_transform(i).origin;
            EXPECT_TRUE(glm::all(glm::greaterThanEqual(o, box.min)) && glm::all(glm::lessThanEqual(o, box.max)))
                << "side " << s << " link " << i;
        }
    }
    std::printf("tank: top speed %.2f m/s (16 m/s after %.1f s), pivot %.2f rad/s\n", top, t_top, tank->yaw_rate());
}

TEST_F(TankWorld, ExitRefusedFromThreeMetresASecond) {
    make();
    // 2.9 passes and exactly 3.0 is refused, so the limit itself already counts as too fast. The
    // negative rows show that rolling backwards is judged by the same size of speed.
    const struct {
        float v;
        bool ok;
    } cases[] = {{0.0f, true}, {2.9f, true}, {-2.9f, true}, {3.0f, false}, {-3.5f, false}};
    for (const auto& c : cases) {
        // The speed is set along the hull's own forward axis and read back without a step between,
        // so friction and springs can't change it first.
        tank->set_linear_velocity(tank->global_transform().basis[2] * c.v);
        for (const auto& s : tank->seat_list()) EXPECT_EQ(tank->can_exit(s->id), c.ok) << c.v << " " << s->id;
    }
}

TEST_F(TankWorld, ClimbsASlope) {
    // A 20-degree ramp ahead, rising along +Z.
    testcar::add_ground(base, true);
    auto* ramp = base->add<StaticBody>("Ramp");
    ramp->set_collision_layer(1);
    ramp->add_shape(Shape::box(Vec3(12.0f, 1.0f, 60.0f)));
    // Turning by -a about X lifts the +Z end. The centre lies 30 m, half the box's length, up the
    // slope from its foot, and is lowered by 0.5 / cos(a) so that the top face, not the middle,
    // starts at ground level at z = 12. For 20 degrees the centre is at about y = 9.73, z = 40.19.
    const float a = glm::radians(20.0f);
    ramp->set_global_transform(Transform(Mat3(glm::mat3_cast(glm::angleAxis(-a, Vec3(1, 0, 0)))),
                                         Vec3(0.0f, std::sin(a) * 30.0f - 0.5f / std::cos(a), 12.0f + std::cos(a) * 30.0f)));
    // Ground is false here because this test has already laid it; otherwise there would be two.
    make(true, Vec3(0, 0.3f, 0), false);
    tank->occupy("driver", driver);
    drive(1.0f, 0.0f, 60 * 6);
    // The Y part of the forward axis is the sine of the climb, 0.342 for 20 degrees.
    EXPECT_NEAR(tank->global_transform().orthonormalized().basis[2].y, std::sin(a), 0.03f) << "on the slope";
    EXPECT_GT(tank->global_position().y, 6.0f) << "made its way up the slope";
    EXPECT_GT(tank->forward_speed(), 3.0f);
    // Stopped on the slope it holds there.
    drive(0.0f, 0.0f, 60 * 3);
    // The first three seconds let the tank come to a stop. Only the three after that are measured,
    // so the braking distance doesn't count as sliding.
    const Vec3 held = tank->global_position();
    drive(0.0f, 0.0f, 60 * 3);
    EXPECT_LT(glm::length(tank->global_position() - held), 0.05f);
}

TEST_F(TankWorld, TurretTraversesTheShortWayAndTheGunFiresOnce) {
    make();
    tank->occupy("gunner", driver);
    EXPECT_TRUE(tank->armed("gunner"));
    EXPECT_FALSE(tank->armed("driver")) << "with a gunner aboard only he is armed";
    EXPECT_FALSE(tank->armed("commander"));
    // Aim behind and a little to the right (-X): the turret goes round clockwise, at 0.6 rad/s.
    const Vec3 behind = tank->global_transform().xform(Vec3(-5.0f, 1.5f, -200.0f));
    int ticks = 0;
    float prev = 0.0f;
    // The cap of 8 s ends the loop if the turret never arrives, and the time check after it then
    // fails. The direction is checked for the first 4 s only, well before arrival.
    while (ticks < 60 * 8) {
        tank->set_trigger("gunner", false, behind);
        tree->step(1);
        ++ticks;
        if (ticks < 60 * 4) {
            EXPECT_LT(tank->turret_yaw, prev + 1e-5f) << "turns toward -X, the shorter way";
        }
        prev = tank->turret_yaw;
        // The outer and inner fabs accept the target yaw with either sign, since the two ends of
        // the circle meet behind the hull.
        if (std::fabs(std::fabs(tank->turret_yaw) - (eng::PI - std::atan(5.0f / 200.0f))) < 0.02f) break;
    }
    EXPECT_NEAR(ticks * DT, (eng::PI - std::atan(5.0f / 200.0f)) / Tank::TURRET_SPEED, 0.2);
    // Far below the limit: the gun stops at its low limit.
    const Vec3 low = tank->global_transform().xform(Vec3(0.0f, -100.0f, 30.0f));
    for (int i = 0; i < 60 * 8; ++i) {
        tank->set_trigger("gunner", false, low);
        tree->step(1);
    }
    EXPECT_NEAR(tank->gun_el, tank->el_limits.x, 1e-3f);

    // Holding the trigger fires exactly one shell; the next needs 6 s and a new press.
    const Vec3 ahead = tank->global_transform().xform(Vec3(0.0f, 2.0f, 400.0f));
    std::vector<std::string> status;
    for (int i = 0; i < 60 * 8; ++i) {
        tank->set_trigger("gunner", true, ahead);
        tree->step(1);
        // Samples fall on ticks 1, 61, 121 and so on, just after each full second. The shot goes
        // off at the start of the loop, so status[2], about 2 s later, shows 4 s left, and
        // status[6] shows the gun loaded.
        if (i % 60 == 1) status.push_back(tank->gun_status());
    }
    EXPECT_EQ(tank->shots, 1);
    EXPECT_EQ(shells(), 0) << "the shell has long burst on the ground";
    EXPECT_TRUE(tank->loaded) << "reloaded while held, but does not fire on loading";
    ASSERT_GE(status.size(), 7u);
    for (int s = 0; s < 6; ++s) EXPECT_EQ(status[size_t(s)], eng::trf("TANK_LOADING", {int64_t(6 - s)})) << s;
    EXPECT_EQ(status[6], eng::tr("TANK_LOADED"));
    tank->set_trigger("gunner", false, ahead);
    // The tank keeps only the latest trigger entry. Without this step the release would be
    // overwritten by the press below, and the gun would see one long hold.
    tree->step(1);
    tank->set_trigger("gunner", true, ahead);
    tree->step(1);
    EXPECT_EQ(tank->shots, 2);
    EXPECT_GT(tank->recoil, 0.9f);

    // The gunner leaves: the driver is armed at once.
    tank->vacate("gunner");
    EXPECT_TRUE(tank->armed("driver"));
}

TEST_F(TankWorld, ShellFliesFromTheMuzzle) {
    make();
    tank->occupy("gunner", driver);
    const Vec3 ahead = tank->global_transform().xform(Vec3(0.0f, 2.0f, 300.0f));
    // Half a second with the trigger up lays the gun before the shot and makes the later pull a
    // fresh press.
    for (int i = 0; i < 30; ++i) {
        tank->set_trigger("gunner", false, ahead);
        tree->step(1);
    }
    tank->set_trigger("gunner", true, ahead);
    tree->step(1);
    game::TankShell* shell = nullptr;
    for (const auto& c : base->children())
        if (auto* s = dynamic_cast<game::TankShell*>(c.get())) shell = s;
    ASSERT_TRUE(shell);
    // The dot product is the part of the speed along the hull's forward axis, so a fast shell
    // leaving in a wrong direction fails too.
    EXPECT_GT(glm::dot(shell->vel, tank->global_transform().basis[2]), 500.0f) << "along the gun";
    EXPECT_GT(shell->global_position().z, 3.0f) << "from the muzzle, ahead of the hull";
}

TEST_F(TankWorld, CoaxialGunRateAndItsCountdown) {
    make();
    tank->occupy("gunner", driver);
    tank->select_weapon(1);
    tank->select_weapon(7);  // ignored
    EXPECT_EQ(tank->weapon, 1);
    EXPECT_EQ(tank->seat_hud("gunner").weapon, "WPN_TANK_MG");
    const Vec3 ahead = tank->global_transform().xform(Vec3(0.0f, 2.0f, 300.0f));
    tank->set_trigger("gunner", true, ahead);
    tree->step(1);
    EXPECT_EQ(tank->mg_rounds, 1) << "the first round at the first step";
    tree->step(59);  // the entry is kept until replaced
    // One round at the first tick and ten more in the next 59, so the rounds are at most 5.9 ticks
    // apart on average.
    EXPECT_EQ(tank->mg_rounds, 11);
    EXPECT_TRUE(tank->mg_firing);
    EXPECT_EQ(tank->net_state().axes[3], 1.0f);
    tank->set_trigger("gunner", false, ahead);
    tree->step(3);
    EXPECT_FALSE(tank->mg_firing);
    EXPECT_EQ(tank->mg_rounds, 11);
}

TEST_F(TankWorld, SightFieldAndZoomLimits) {
    // Magnification divides the tangent of the half angle, not the angle: 4.5 * tan(9.17°) and 60
    // * tan(0.695°) both come to about 0.727.
    EXPECT_NEAR(Tank::fov_for(4.5f), 18.34f, 0.01f);
    EXPECT_NEAR(Tank::fov_for(60.0f), 1.39f, 0.01f);
    make();
    // The factors act one after another on the same tank: far past the upper limit, far past the
    // lower one, then a small change. The target magnification has to stay within its limits after
    // each.
    for (float k : {100.0f, 0.001f, 1.5f}) {
        tank->zoom_by(k);
        EXPECT_GE(tank->sight_mag_to, Tank::MAG_MIN);
        EXPECT_LE(tank->sight_mag_to, Tank::MAG_MAX);
    }
    EXPECT_FALSE(tank->seat_view("gunner")) << "no view while the sight is off";
    const auto lim = tank->look_limits("gunner");
    ASSERT_TRUE(lim);
    EXPECT_NEAR((*lim)[1].x, -0.35f, 1e-6f);
    EXPECT_FALSE(tank->look_limits("driver"));
}

TEST_F(TankWorld, MoversRoundTripAndAPuppetFollowsThem) {
    make();
    tank->occupy("gunner", driver);
    // This aim is 135 degrees round, 2.36 rad or about 4 s of turning, so after 8 s the turret
    // stands still and the state is taken at rest.
    const Vec3 aim = tank->global_transform().xform(Vec3(-50.0f, 5.0f, -50.0f));
    for (int i = 0; i < 60 * 8; ++i) {
        tank->set_trigger("gunner", false, aim);
        tree->step(1);
    }
    tank->toggle_lights();
    tank->start_engine();
    const game::VehicleNetState s = tank->net_state();
    // Through the wire's byte per mover.
    game::VehicleNetState w = game::VehicleNetState::from_codec(s.to_codec());
    auto* puppet = base->add<Tank>("Puppet");
    puppet->build();
    puppet->set_puppet(true);
    puppet->net_apply(w);
    // One byte splits the full circle into 255 steps of about 0.025 rad, and the error may be one
    // step. wrap_angle keeps two yaws on either side of the half turn from reading as a whole
    // circle apart.
    EXPECT_NEAR(eng::wrap_angle(puppet->turret_yaw - tank->turret_yaw), 0.0f, 2.0f * eng::PI / 255.0f);
    EXPECT_NEAR(puppet->gun_el, tank->gun_el, (tank->el_limits.y - tank->el_limits.x) / 255.0f + 1e-3f);
    EXPECT_TRUE(puppet->lights_on());
    EXPECT_TRUE(puppet->engine_on);
    // A puppet never aims itself: a trigger there moves nothing.
    const float yaw = puppet->turret_yaw;
    puppet->occupy("gunner", driver);
    puppet->set_trigger("gunner", true, puppet->global_transform().xform(Vec3(50.0f, 0.0f, 0.0f)));
    tree->step(30);
    EXPECT_EQ(puppet->turret_yaw, yaw);
    EXPECT_EQ(puppet->shots, 0);
}

TEST_F(TankWorld, TrackMarksFollowSlip) {
    // Soft ground is marked even without slip and gets darker with more. Paved ground shows
    // nothing at a slip of 0.5 and takes a mark only when the track really slides.
    const struct {
        const char* kind;
        float slip, alpha;
    } cases[] = {{"sand", 0.0f, 0.55f}, {"sand", 8.0f, 0.9f}, {"dirt", 1.0f, 0.8f},
                 {"paved", 0.5f, 0.0f}, {"paved", 2.5f, 0.5f}, {"paved", 9.0f, 0.7f}};
    for (const auto& c : cases) EXPECT_NEAR(game::TrackMarks::alpha_for(c.kind, c.slip), c.alpha, 1e-5f) << c.kind << c.slip;
    EXPECT_NEAR(game::TrackMarks::slip_of(1.0f, 1.0f, 0.0f, 1.42f), 0.0f, 1e-6f);
    // With no forward speed, a yaw rate of 0.5 moves the ground under a track 1.42 m from the
    // centre at 0.71 m/s. A belt running at 0.8 the same way slips by the remaining 0.09.
    EXPECT_NEAR(game::TrackMarks::slip_of(-0.8f, 0.0f, 0.5f, 1.42f), 0.09f, 1e-5f);
    // On soft ground a driven tank leaves two trails; standing, none.
    make(false);
    EXPECT_EQ(tank->marks()->trail_points(0), 0u);
    tank->occupy("driver", driver);
    drive(1.0f, 0.0f, 120);
    EXPECT_GT(tank->marks()->trail_points(0), 4u);
    EXPECT_GT(tank->marks()->trail_points(1), 4u);
}
