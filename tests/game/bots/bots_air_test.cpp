// Bots flying: the real brain at the controls of a real helicopter and the plane over a wide
// flat ground, headless.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/shape.h"
#include "game/app/main_scene.h"
#include "game/bots/armory.h"
#include "game/bots/bot_rides.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/vehicles/cargo_plane.h"
#include "game/vehicles/helicopter.h"
#include "game/world/airfield_layout.h"
#include "native/bots/bot_hive.h"

using namespace eng;
using game::Bots;
using game::Trooper;

namespace {

// Height is left out, so an aircraft high above a point counts as being at it.
float flat(const Vec3& a, const Vec3& b) { return glm::length(Vec2(a.x - b.x, a.z - b.z)); }

// The plane's reports as the rides get them: where the plane was at each.
struct Reports : game::BotRides {
    std::vector<Vec3> drops, parks;
    // A pilot out of his seat gives a place 1e9 m off, so a drop reported then fails the distance
    // check instead of following a null pointer.
    static Vec3 where(Trooper& pilot) {
        Node3D* v = pilot.seat_vehicle.get();
        return v ? v->global_position() : Vec3(1e9f);
    }
    void plane_dropped(Trooper& pilot) override { drops.push_back(where(pilot)); }
    void plane_parked(Trooper& pilot) override { parks.push_back(where(pilot)); }
};

struct Flight : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    game::MainScene* main = nullptr;
    Bots* bots = nullptr;

    void SetUp() override {
        tree = std::make_unique<SceneTree>();
        PhysicsWorld::of(tree.get());
        const std::string dir = testing::TempDir() + "/bots_air";
        // Settings left by an earlier run would otherwise still be in the directory and could
        // change the outcome.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        game::Settings::install(*tree, std::make_unique<game::Settings>(dir));
        main = testworld::build(*tree, {});
        auto* ground = main->add<StaticBody>("Ground");
        ground->set_collision_layer(1);
        ground->add_shape(Shape::box(Vec3(12000, 2, 12000)), Transform(Vec3(0, -1, 0)));
    }
    // main and bots are plain pointers to nodes in the tree and must not be used once it is gone.
    void TearDown() override { tree.reset(); }
    game::World& world() { return main->world(); }
    // The world is built with no airfield of its own, so the base layout is handed over here.
    // Layout, head counts, armouries and rides are all in place before setup(). Troopers are
    // numbered own side first: crew(1, nullptr, 1) gives the pilot as 0 and the enemy as 1.
    // Without rides passed in, the Bots keep what they have.
    void crew(int n, std::unique_ptr<game::BotRides> rides = nullptr, int enemies = 0) {
        game::World& w = world();
        w.airfield_layout = game::AirfieldLayout::read(game::MainScene::BASE_LAYOUT).raw;
        w.settings()->bot_count = {n, enemies};
        for (int s = 0; s < 2; ++s) game::Armory::open(w, s, Vec3(0.0f, 0.0f, 3000.0f));
        bots = main->add<Bots>();
        if (rides) bots->rides = std::move(rides);
        bots->setup(w);
    }
    Trooper* trooper(int i) { return bots->troopers[size_t(i)].get(); }
    // The cast is unchecked and holds as long as the hive behind the Bots is a native::BotHive.
    // The tests need that type for the air phase and the trigger.
    native::BotHive& hive() { return *static_cast<native::BotHive*>(bots->hive()); }
};

// 2 km north-east and down within 30 m of the point, having flown there high and fast, its
// pilot in his seat all the way.
TEST_F(Flight, ABotFliesATransportHelicopterTwoKilometresAndLandsAtItsPoint) {
    crew(1);
    auto* h = main->add<game::Helicopter>();
    ASSERT_TRUE(h->build("heli_transport"));
    h->set_global_position(Vec3(0.0f, 0.5f, 0.0f));
    tree->step(30);
    Trooper* pilot = trooper(0);
    ASSERT_TRUE(bots->enter_vehicle(*pilot, h, "pilot"));
    const Vec3 goal(1400.0f, 0.0f, 1430.0f);
    bots->hive()->set_order(pilot->id, native::ORDER_MOVE, {goal}, 30.0f);
    float top = 0.0f, high = 0.0f;
    int down = 0;
    // down counts steps in a row on the ground near the goal and falls back to 0 on a bounce or a
    // touchdown elsewhere, so 120 means it has stayed landed. A flight that never gets there ends
    // after 14400 steps and fails the checks that follow.
    for (int s = 0; s < 60 * 240 && down < 120; ++s) {
        tree->step(1);
        // The peaks are kept on the way, since by the end the machine stands on the ground.
        top = std::max(top, glm::length(h->linear_velocity()));
        high = std::max(high, h->get_altitude());
        down = h->get_grounded() && flat(h->global_position(), goal) < 30.0f ? down + 1 : 0;
    }
    const Vec3 p = h->global_position();
    EXPECT_LT(flat(p, goal), 30.0f) << p.x << ", " << p.z;
    EXPECT_TRUE(h->get_grounded());
    EXPECT_GT(top, 25.0f) << "it flew, not crept";
    EXPECT_GT(high, 40.0f);
    EXPECT_FALSE(h->wrecked());
    EXPECT_EQ(pilot->seat_vehicle.get(), h);
    EXPECT_EQ(hive().get_air_phase(pilot->id), native::BotHive::AIR_LANDED);
}

// An attack helicopter on its way sees an enemy soldier in the open 900 m ahead: it holds off
// at about its hold-off distance, nose on him, and fires.
TEST_F(Flight, ABotFlownAttackHelicopterHoldsOffAndFiresAtWhatItSees) {
    crew(1, nullptr, 1);
    auto* h = main->add<game::Helicopter>();
    ASSERT_TRUE(h->build("heli_attack"));
    h->set_global_position(Vec3(0.0f, 0.5f, 0.0f));
    Trooper* enemy = trooper(1);
    ASSERT_EQ(enemy->side, 1);
    // He stands right on the way to the point at x = 2500, so a helicopter that ignored him would
    // fly over him and fail the distance check.
    enemy->set_global_position(Vec3(900.0f, 0.2f, 0.0f));
    tree->step(30);
    bots->hive()->set_order(enemy->id, native::ORDER_WAIT, {}, 0.0f);
    Trooper* pilot = trooper(0);
    ASSERT_TRUE(bots->enter_vehicle(*pilot, h, "pilot"));
    bots->hive()->set_order(pilot->id, native::ORDER_MOVE, {Vec3(2500.0f, 0.0f, 0.0f)}, 30.0f);
    bool fired = false, fought = false;
    float nearest = 1e9f;
    for (int s = 0; s < 60 * 60; ++s) {
        tree->step(1);
        const bool fighting = hive().get_air_phase(pilot->id) == native::BotHive::AIR_FIGHT;
        fought = fought || fighting;
        // wants_fire() tells of the trigger, not of a hit. The nose is checked at each such step:
        // both directions are flattened, and a dot product over 0.7 means within about 45 degrees.
        if (fighting && hive().wants_fire(pilot->id)) {
            fired = true;
            const Vec3 f = h->global_transform().basis[2];
            const Vec3 to = enemy->global_position() - h->global_position();
            EXPECT_GT(glm::dot(glm::normalize(Vec2(f.x, f.z)), glm::normalize(Vec2(to.x, to.z))), 0.7f) << "nose on him";
        }
        // Once he is dead the helicopter may go on along its route, and passing over the place
        // must not count as coming too close.
        if (enemy->alive()) nearest = std::min(nearest, flat(h->global_position(), enemy->global_position()));
    }
    EXPECT_TRUE(fought);
    EXPECT_TRUE(fired);
    EXPECT_GT(nearest, native::BotHive::ATTACK_HOLD - 150.0f) << "it kept off";
    EXPECT_FALSE(h->wrecked());
}

// From its apron spot onto the main runway, 2.5 km out to its drop point and back: one
// "drop" over the point, and "parked" later, standing on the runway.
TEST_F(Flight, ThePlanesDropRunDropsOnceOverItsPointAndParksBack) {
    crew(3, std::make_unique<Reports>());
    auto* rep = static_cast<Reports*>(bots->rides.get());
    auto* plane = main->add<game::CargoPlane>();
    plane->build();
    // On its apron spot beside the runway, facing it: it taxis out first.
    plane->set_rotation(Vec3(0.0f, glm::radians(-90.0f), 0.0f));
    // With +z as the nose, -90 degrees points it along -x, from x = 170 to the runway around x =
    // 0.
    plane->set_global_position(Vec3(170.0f, 3.0f, -70.0f));
    tree->step(60);
    Trooper* pilot = trooper(0);
    ASSERT_TRUE(bots->enter_vehicle(*pilot, plane, "pilot"));
    ASSERT_TRUE(bots->enter_vehicle(*trooper(1), plane, "copilot"));
    ASSERT_TRUE(bots->enter_vehicle(*trooper(2), plane, "cabin0"));
    const Vec3 point(1500.0f, 0.0f, 2000.0f);
    bots->hive()->set_order(pilot->id, native::ORDER_MOVE, {point}, 30.0f);
    float high = 0.0f;
    // Ends at the first parked report, or after 36000 steps, ten minutes at 60 steps a second.
    for (int s = 0; s < 60 * 600 && rep->parks.empty(); ++s) {
        tree->step(1);
        high = std::max(high, plane->global_position().y);
    }
    ASSERT_EQ(rep->drops.size(), 1u);
    EXPECT_LT(flat(rep->drops[0], point), native::BotHive::DROP_NEAR + 1.0f);
    EXPECT_GT(rep->drops[0].y, 150.0f) << "high enough for the canopies";
    ASSERT_EQ(rep->parks.size(), 1u);
    const Vec3 p = plane->global_position();
    EXPECT_LT(std::abs(p.x), 22.0f) << "on the runway: " << p.x << ", " << p.z;
    EXPECT_LT(std::abs(p.z), 1000.0f);
    EXPECT_LT(glm::length(plane->linear_velocity()), 1.5f);
    EXPECT_FALSE(plane->wrecked());
    // The loop above stops at the first parked report, so 300 more steps give a second drop or
    // parked report time to show up.
    for (int s = 0; s < 60 * 5; ++s) tree->step(1);
    EXPECT_EQ(rep->drops.size(), 1u);
    EXPECT_EQ(rep->parks.size(), 1u);
}

}  // namespace
