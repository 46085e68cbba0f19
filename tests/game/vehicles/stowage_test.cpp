// Jeeps in the cargo plane's (and the cargo helicopter's) hold on a flat headless world: when
// the hold takes one, how it rides a banking plane, how it is handed back on the ground and off
// the ramp in flight (its parachute then brings it down upright), and the ramp that will not
// close on a load.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/physics/character_body.h"
#include "engine/physics/shape.h"
#include "engine/physics/vehicle_body.h"
#include "game/core/input_actions.h"
#include "game/vehicles/cargo_plane.h"
#include "game/vehicles/helicopter.h"
#include "game/vehicles/jeep.h"
#include "game/vehicles/stowage.h"
#include "game/vehicles/vehicle_chute.h"
#include "tests/support/fixture_car.h"

using namespace eng;
using game::CargoPlane;
using game::Jeep;
using game::Stowage;
using game::VehicleChute;

namespace {

// Every test gets its own world from this fixture. The raw pointers are nodes the tree owns, so
// they are good only while `tree` lives, and `hold` stays null until load() has run.
struct HoldWorld : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    Node3D* base = nullptr;
    CargoPlane* plane = nullptr;
    Stowage* hold = nullptr;
    std::vector<Jeep*> jeeps;

    // The plane parked with its ramp down, and jeeps on its hold floor at the given z.
    void SetUp() override {
        // The input map and its actions go in before any vehicle is built. The tree is made here
        // rather than as a plain member, so TearDown can destroy it at a fixed point.
        tree = std::make_unique<SceneTree>();
        InputMap::install(*tree);
        game::InputActions::install(*tree);
        base = tree->root()->add<Node3D>("Base");
        testcar::add_ground(base, true);
        plane = base->add<CargoPlane>();
        plane->build();
        plane->toggle_ramp();
        // Seven seconds at 60 ticks each, for the ramp to come down before a jeep is placed or the
        // plane is moved.
        tree->step(60 * 7);
    }
    void TearDown() override { tree.reset(); }

    // Sets one jeep per z, dropped from 1.5 m above the plane's origin, and hands them to the hold
    // only once they are at rest. The yaw is a world yaw; it matches the plane's frame because the
    // plane still stands unturned. Each call makes a hold for its own list, while `jeeps` keeps
    // growing, so call it once per test.
    void load(std::initializer_list<float> zs, float yaw = 0.0f) {
        std::vector<NodeRef<Node3D>> list;
        for (float z : zs) {
            auto* j = base->add<Jeep>();
            j->build();
            VehicleChute::setup(j);
            j->set_global_transform(Transform::from_yaw(yaw, at(Vec3(0, 1.5f, z))));
            jeeps.push_back(j);
            list.emplace_back(j);
        }
        tree->step(120);  // rolled in and come to rest on their springs
        hold = Stowage::setup(plane, list);
    }
    // at() and in_plane() undo each other: in_plane reads a jeep's place in the plane's own axes,
    // so a jeep that rides along properly keeps the same value however the plane moves.
    Vec3 at(const Vec3& local) const { return plane->global_transform().orthonormalized().xform(local); }
    Vec3 in_plane(const Node3D* n) const { return plane->global_transform().orthonormalized().xform_inv(n->global_position()); }
    // Puts the plane straight into level flight along +Z with its engine already turning, skipping
    // the take-off. The jeeps are not moved here: only the hold can bring them along. The ramp is
    // left as it was, which after SetUp means down.
    void fly(float height, float speed) {
        plane->set_global_transform(Transform(Vec3(0, height, 0)));
        plane->set_linear_velocity(Vec3(0, 0, speed));
        plane->engine_on = true;
        plane->piloted = true;
        plane->throttle = 0.7f;
        plane->set_rpm(0.8f);
        // The parked body may have gone to sleep, and it has to be simulated again from the new
        // place.
        plane->wake();
    }
};

}  // namespace

TEST_F(HoldWorld, TakesAJeepThatRestsInTheParkedHoldOnlyWithItsEngineOff) {
    struct Case {
        const char* what;
        bool engine;
        float roll;  // m/s along the hold when set down
        bool taken;
    } cases[] = {
        {"engine off, at rest", false, 0.0f, true},
        {"engine running", true, 0.0f, false},
        {"engine off, rolling", false, 3.0f, false},
    };
    load({0.0f});
    Jeep* j = jeeps[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same jeep serves all the cases, so whatever the last case left stowed is let go
        // before it is moved.
        hold->release_all();
        j->set_global_transform(Transform(at(Vec3(0, 1.5f, 0.0f))));
        j->set_linear_velocity(Vec3(0.0f));
        tree->step(60);  // settles on the floor, free
        if (c.engine) j->start_engine();
        else j->stop_engine();
        // The rolling case must keep its speed, so only the standing ones are braked.
        j->handbrake = c.roll == 0.0f;
        // During the second of settling the hold may have taken the jeep, and a taken jeep is
        // frozen; it has to be free again before it is set down for the real check.
        hold->release_all();
        j->set_global_transform(Transform(at(Vec3(0, 1.5f, -3.0f))));
        j->set_linear_velocity(Vec3(0, 0, c.roll));
        // Three ticks at 3 m/s are about 0.15 m, so the rolling jeep is judged while it still
        // rolls. The standing ones get a full second to be taken.
        tree->step(c.roll > 0.0f ? 3 : 60);
        EXPECT_EQ(hold->stowed(j), c.taken);
        EXPECT_EQ(j->has_meta("stow_carrier"), c.taken);
        EXPECT_EQ(j->freeze(), c.taken);
    }
}

TEST_F(HoldWorld, TwoJeepsRideABankingPlaneAndComeOffWithoutAJolt) {
    load({-3.0f, 2.0f});
    tree->step(90);
    ASSERT_TRUE(hold->stowed(jeeps[0]));
    ASSERT_TRUE(hold->stowed(jeeps[1]));
    const Vec3 rest0 = in_plane(jeeps[0]), rest1 = in_plane(jeeps[1]);
    // Off it goes, rolls into a 30 degree bank and holds it.
    fly(600.0f, 85.0f);
    float worst = 0.0f;
    for (int i = 0; i < 600; ++i) {
        const Transform t = plane->global_transform().orthonormalized();
        // The y of the unit X axis is the sine of the bank: 0.5 at 30 degrees. The clamp keeps
        // rounding from pushing it past 1, where asin gives no number.
        const float bank = std::asin(std::clamp(t.basis[0].y, -1.0f, 1.0f));
        // Steers toward 0.52 rad, about 30 degrees, with the roll rate as damping. Level and not
        // rolling it asks for 2 * 0.52 = 1.04, clamped to full aileron; at 0.40 rad it asks for
        // 0.24, less whatever the roll rate takes off.
        plane->aileron = std::clamp(2.0f * (0.52f - bank) - 0.6f * glm::dot(plane->angular_velocity(), t.basis[2]), -1.0f, 1.0f);
        plane->elevator = 0.2f;
        tree->step(1);
        worst = std::max({worst, glm::length(in_plane(jeeps[0]) - rest0), glm::length(in_plane(jeeps[1]) - rest1)});
    }
    const float bank = std::asin(plane->global_transform().orthonormalized().basis[0].y);
    // Without a real bank, here at least 20 degrees, the small drift checked next would prove
    // nothing.
    EXPECT_GT(bank, 0.35f) << "the plane banked";
    EXPECT_LT(worst, 0.15f);
    EXPECT_EQ(jeeps[0]->get_meta_or<NodeRef<Node3D>>("stow_carrier", {}).get(), plane);

    // Back on the ground and still: the engine runs, the hold lets go, the jeep stays put.
    plane->set_global_transform(Transform(Vec3(0, 0.05f, 0)));
    // Moving the plane does not stop it: both velocities are cleared, or it would go on at flying
    // speed along the ground.
    plane->set_linear_velocity(Vec3(0.0f));
    plane->set_angular_velocity(Vec3(0.0f));
    plane->engine_on = false;
    tree->step(600);
    ASSERT_TRUE(hold->stowed(jeeps[0]));
    jeeps[0]->driven = true;  // the driver sits in, brake on, and starts it
    jeeps[0]->handbrake = true;
    jeeps[0]->start_engine();
    // Still in the hold's frame: the plane settles a little on its gear under the new load,
    // and the jeep with it.
    float fastest = 0.0f;
    Vec3 was = in_plane(jeeps[0]);
    for (int i = 0; i < 60; ++i) {
        tree->step(1);
        // Metres per tick times 60 gives m/s, so the limit of 0.2 allows about 3 mm in one tick.
        fastest = std::max(fastest, glm::length(in_plane(jeeps[0]) - was) * 60.0f);
        was = in_plane(jeeps[0]);
    }
    EXPECT_FALSE(hold->stowed(jeeps[0]));
    EXPECT_FALSE(jeeps[0]->freeze());
    EXPECT_LT(fastest, 0.2f);
    // The plane going releases whatever is still in it.
    hold->release_all();
    // This jeep's engine was never started, so release_all has to clear both the freeze and the
    // mark.
    EXPECT_FALSE(jeeps[1]->freeze());
    EXPECT_FALSE(jeeps[1]->has_meta("stow_carrier"));
}

TEST_F(HoldWorld, DrivenInTheFlyingHoldItStopsAtTheWallAndReversesSlowly) {
    load({3.0f});
    tree->step(90);
    ASSERT_TRUE(hold->stowed(jeeps[0]));
    fly(600.0f, 85.0f);
    Jeep* j = jeeps[0];
    j->start_engine();
    j->driven = true;
    j->handbrake = false;
    j->drive_input = 1.0f;
    for (int i = 0; i < 240; ++i) {
        tree->step(1);
        // Stops at once if the hold loses the jeep, so that the assertion below reports that and
        // not a position somewhere in the air.
        if (!hold->stowed(j)) break;
    }
    ASSERT_TRUE(hold->stowed(j));
    const float front = in_plane(j).z;
    EXPECT_LT(front, 8.0f) << "stopped at the hold's front wall";
    // It started near z = 3, so it must also have driven forward, not just stayed put.
    EXPECT_GT(front, 3.5f);
    j->drive_input = -1.0f;
    float fastest = 0.0f;
    for (int i = 0; i < 120; ++i) {
        tree->step(1);
        // Speed along the hold is negative in reverse, hence the sign. Comparing the peak with
        // TOP_REV shows both that the limit is reached and that it is not passed.
        fastest = std::max(fastest, -hold->entries()[0].speed);
    }
    EXPECT_NEAR(fastest, Stowage::TOP_REV, 0.01f);
}

TEST_F(HoldWorld, DrivenOffTheRampAt300mItComesDownUprightUnderItsCanopy) {
    load({-3.0f}, 3.14159265f);  // facing the ramp
    tree->step(90);
    ASSERT_TRUE(hold->stowed(jeeps[0]));
    fly(300.0f, 80.0f);
    Jeep* j = jeeps[0];
    VehicleChute* chute = dynamic_cast<VehicleChute*>(j->find_child("Chute", false));
    ASSERT_TRUE(chute);
    j->start_engine();
    j->driven = true;
    j->handbrake = false;
    j->drive_input = 1.0f;
    bool released = false, opened = false, landed = false;
    Vec3 at_release{0.0f};
    float touchdown = 0.0f;
    for (int i = 0; i < 60 * 120 && !landed; ++i) {
        // Read before the step, because the release happens inside it and the jeep leaves with the
        // speed the plane had then.
        const Vec3 pv = plane->linear_velocity();
        tree->step(1);
        if (!released && !hold->stowed(j)) {
            released = true;
            at_release = j->linear_velocity() - pv;
            j->drive_input = 0.0f;
        }
        opened |= chute->is_open();
        bool down = false;
        for (const VehicleWheel* w : j->wheels()) down |= w->in_contact();
        // Overwritten only while no wheel touches, so it ends as the sink rate of the last tick in
        // the air, before the ground has slowed the jeep.
        if (opened && !down) touchdown = -j->linear_velocity().y;
        // `opened` stays true once set, so a closed canopy counts as a landing only after it has
        // been open.
        landed = opened && !chute->is_open();
    }
    ASSERT_TRUE(released);
    // Out with the plane's velocity and its own few metres a second backward.
    EXPECT_LT(at_release.z, -1.0f);
    // The plane flies along +Z and the jeep drives out along -Z, so its own speed shows as a
    // negative difference, bounded by its top speed in the hold plus 0.5 m/s.
    EXPECT_GT(at_release.z, -Stowage::TOP_FWD - 0.5f);
    EXPECT_TRUE(opened);
    ASSERT_TRUE(landed);
    EXPECT_LT(j->global_position().y, 5.0f);
    EXPECT_NEAR(touchdown, VehicleChute::SINK, 0.3f);
    // This is the cosine of the tilt: 0.9 allows about 26 degrees.
    EXPECT_GT(j->global_transform().orthonormalized().basis[1].y, 0.9f) << "upright";
    tree->step(60 * 3);
    EXPECT_EQ(chute->canopy(), nullptr);
}

// No Stowage is set up here, so the ramp has to notice the jeep by itself. Each case starts with
// the ramp down and must leave it down for the next.
TEST_F(HoldWorld, TheRampWaitsForAJeepButNotForAPersonOrALightCrate) {
    struct Case {
        const char* what;
        bool holds;
    } cases[] = {{"jeep", true}, {"person", false}, {"4 kg crate", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Node3D* thing = nullptr;
        const Vec3 on_ramp = at(Vec3(0, 1.2f, -7.6f));
        if (std::string(c.what) == "jeep") {
            auto* j = base->add<Jeep>();
            j->build();
            j->set_global_transform(Transform::from_yaw(3.14159265f, on_ramp));
            j->handbrake = true;
            thing = j;
        } else if (std::string(c.what) == "person") {
            auto* p = base->add<CharacterBody>("Person");
            p->add_shape(Shape::capsule(0.3f, 1.8f));
            p->set_collision_layer(2);
            p->set_global_position(on_ramp + Vec3(0, 0.5f, 0));
            thing = p;
        } else {
            auto* r = base->add<RigidBody>("Crate");
            r->set_mass(4.0f);
            r->set_collision_layer(8);
            r->add_shape(Shape::box(Vec3(0.5f)));
            r->set_global_position(on_ramp);
            thing = r;
        }
        tree->step(30);
        plane->toggle_ramp();
        tree->step(60 * 7);
        // The exact 1.0 means a held ramp has not moved at all, rather than stopped part way.
        EXPECT_EQ(plane->ramp_open == 1.0f, c.holds) << plane->ramp_open;
        thing->queue_free();
        // No second toggle: the order to close is still waiting and is carried out once the jeep
        // is gone.
        tree->step(60 * 7);
        EXPECT_EQ(plane->ramp_open, 0.0f);
        plane->toggle_ramp();
        tree->step(60 * 7);
    }
}

TEST(VehicleChuteFall, OpensOnlyInALongFreeFallAndRightsTheJeep) {
    struct Case {
        const char* what;
        float height;
        float sink;     // m/s, held: the fall it starts with
        bool flipped;
        bool opens;
    } cases[] = {
        {"a 20 m cliff", 20.0f, 0.0f, false, false},
        {"sinking at 2.9 m/s", 300.0f, 2.9f, false, false},
        {"dropped at 300 m upside down", 300.0f, 0.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneTree tree;
        InputMap::install(tree);
        game::InputActions::install(tree);
        testcar::add_ground(tree.root(), true);
        auto* j = tree.root()->add<Jeep>();
        j->build();
        auto* chute = VehicleChute::setup(j);
        Transform t(Vec3(0, c.height, 0));
        // Half a turn about the long axis puts the wheels on top, so the jeep starts with its up
        // axis at -1.
        if (c.flipped) t.basis = Mat3(glm::mat3_cast(glm::angleAxis(3.14159265f, Vec3(0, 0, 1))));
        j->set_global_transform(t);
        bool opened = false;
        float sink_open = 0.0f;
        for (int i = 0; i < 60 * 70; ++i) {
            if (c.sink > 0.0f && !opened) {
                // Set again each tick with gravity off, so the sink never grows. At 2.9 m/s the 70
                // s cover about 203 m of the 300, and the loop ends with the jeep still in the
                // air.
                j->set_linear_velocity(Vec3(0, -c.sink, 0));
                j->set_gravity_scale(0.0f);
            }
            tree.step(1);
            const float y = j->global_position().y;
            // Sampled only between 40 and 100 m, well below the drop and clear of the ground, to
            // read the steady sink under the canopy.
            if (chute->is_open() && y > 40.0f && y < 100.0f) sink_open = -j->linear_velocity().y;
            opened |= chute->is_open();
            if (j->global_position().y < 3.0f && !chute->is_open() && i > 60) break;
        }
        EXPECT_EQ(opened, c.opens);
        if (!c.opens) continue;
        EXPECT_NEAR(sink_open, VehicleChute::SINK, 0.5f);
        EXPECT_GT(j->global_transform().orthonormalized().basis[1].y, 0.9f);
    }
}

TEST(HeliHold, TheCargoHelicopterTakesAJeepAlongInItsClimb) {
    SceneTree tree;
    InputMap::install(tree);
    game::InputActions::install(tree);
    testcar::add_ground(tree.root(), true);
    auto* heli = tree.root()->add<game::Helicopter>();
    ASSERT_TRUE(heli->build("heli_cargo"));
    heli->set_global_position(Vec3(0, 0.02f, 0));
    heli->toggle_ramp();
    tree.step(60 * 6);
    auto* j = tree.root()->add<Jeep>();
    j->build();
    const Transform t = heli->global_transform().orthonormalized();
    // Placed in the helicopter's own axes, 5 cm above its floor, whose height differs from the
    // plane's.
    j->set_global_transform(Transform(t.basis, t.xform(Vec3(0.0f, heli->floor_y() + 0.05f, 2.0f))));
    j->handbrake = true;
    tree.step(120);
    auto* hold = Stowage::setup(heli, {NodeRef<Node3D>(j)});
    tree.step(30);
    ASSERT_TRUE(hold->stowed(j));
    // `t` was read before the jeep went in, so any settling of the helicopter since then counts
    // toward the 0.15 m allowed below.
    const Vec3 rest = t.xform_inv(j->global_position());
    // Lifted and turned as a climbing, yawing helicopter would be: the jeep goes with it.
    heli->set_global_transform(Transform(Mat3(glm::mat3_cast(glm::angleAxis(0.6f, Vec3(0, 1, 0)))), Vec3(0, 120, 0)));
    tree.step(60);
    // The frame is read afresh, since the helicopter has moved on during the 60 ticks; the jeep is
    // compared with where its carrier is now.
    const Transform now = heli->global_transform().orthonormalized();
    EXPECT_LT(glm::length(now.xform_inv(j->global_position()) - rest), 0.15f);
    EXPECT_TRUE(hold->stowed(j));
}
