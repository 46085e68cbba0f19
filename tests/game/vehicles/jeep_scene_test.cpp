// The jeeps of a built world, headless: the fleet at both airfields with its depot spots, the
// "autodrive" scene sending the first jeep round on sand with its trails, "drive" seating the
// player at the wheel, and the depot replacing a removed jeep with the spawn list kept whole.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "game/core/input_actions.h"
#include "game/player/camera_rig.h"
#include "game/player/player.h"
#include "game/vehicles/depot.h"
#include "game/vehicles/jeep.h"
#include "game/vehicles/tire_marks.h"
#include "tests/support/world_build.h"

using namespace eng;
using game::Jeep;
using game::Player;

namespace {

const std::set<std::string> STAGES = {"ground", "airfield", "jungle", "tire_marks", "jeeps", "enemy_jeeps", "player",
                                      "jungle_start", "depot", "rig", "jeep_scenes"};

struct JeepScene : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    InputMap* input = nullptr;
    game::MainScene* main = nullptr;

    void boot(std::vector<std::string> args) {
        tree = std::make_unique<SceneTree>();
        input = InputMap::install(*tree);
        game::InputActions::install(*tree);
        args.insert(args.begin(), "--mode=real");
        main = testworld::build(*tree, STAGES, args);
        ASSERT_TRUE(main->ready());
    }
    void TearDown() override { tree.reset(); }
    game::World& world() { return main->world(); }
    Jeep* first() { return dynamic_cast<Jeep*>(world().jeep.get()); }
    static float up_y(const Node3D* n) { return n->global_transform().orthonormalized().basis[1].y; }
};

}  // namespace

TEST_F(JeepScene, FleetAtBothAirfieldsWithItsSpots) {
    boot({"--nojungle"});
    auto& w = world();
    ASSERT_EQ(w.jeeps.size(), 5u);
    ASSERT_EQ(w.enemy_jeeps.size(), 5u);
    EXPECT_EQ(w.enemies.size(), 5u);
    EXPECT_EQ(w.jeep.get(), w.jeeps[0].get());
    ASSERT_TRUE(w.depot.valid());
    EXPECT_EQ(w.depot->spots.size(), 10u);
    EXPECT_EQ(w.spawn_list.size() >= 10u, true);
    EXPECT_EQ(w.spawn_list[0].get(), w.jeeps[0].get());
    // The base jeeps stand 5 m apart along the world's z from the base "jeep" spawn, at rest.
    tree->step(120);
    for (int i = 0; i < 5; ++i) {
        const Vec3 p = w.jeeps[size_t(i)]->global_position();
        EXPECT_NEAR(p.x, 205.0f, 0.3f);
        EXPECT_NEAR(p.z, -215.0f + 5.0f * float(i), 0.3f);
        EXPECT_NEAR(p.y, 0.0f, 0.1f) << "resting on its wheels";
        EXPECT_EQ(w.jeeps[size_t(i)]->get_meta_or<int>("side", -1), 0);
    }
    // The other side's from the jungle's layout, 6 m apart along x.
    EXPECT_NEAR(w.enemy_jeeps[1]->global_position().x - w.enemy_jeeps[0]->global_position().x, 6.0f, 0.3f);
    EXPECT_EQ(w.enemy_jeeps[0]->get_meta_or<int>("side", -1), 1);
    for (const auto& j : w.jeeps) EXPECT_TRUE(j->find_child("TireMarks", false));
}

TEST_F(JeepScene, AutodriveCirclesOnSandLeavingTrails) {
    boot({"--nojungle", "--autodrive=900,900,brake,watch"});
    Jeep* j = first();
    ASSERT_TRUE(j);
    tree->step(2);
    EXPECT_NEAR(j->global_position().x, 900.0f, 1.0f);
    EXPECT_TRUE(j->engine_running());
    EXPECT_NEAR(world().player->global_position().x, 914.0f, 0.5f) << "watching from beside the circle";
    float path = 0.0f, far = 0.0f;
    Vec3 last = j->global_position();
    bool braked = false;
    for (int i = 0; i < 40 * 60; ++i) {
        tree->step(1);
        path += glm::length(j->global_position() - last);
        last = j->global_position();
        far = std::max(far, glm::length(last - Vec3(900, 0, 900)));
        braked |= j->handbrake;
    }
    EXPECT_GT(path, 100.0f);
    EXPECT_LT(far, 40.0f) << "round in a circle";
    EXPECT_TRUE(braked) << "the handbrake in every second period";
    EXPECT_GT(up_y(j), 0.8f) << "upright";
    auto* pool = world().find<game::MarkPool>();
    ASSERT_TRUE(pool);
    EXPECT_GT(pool->chunks.size(), 4u) << "trails on sand";
    // The base jeeps standing on the concrete apron left none.
    for (const auto& s : pool->chunks)
        for (const auto& pt : s->points) EXPECT_GT(pt.pos.x, 800.0f);
}

TEST_F(JeepScene, AutodriveWithThePlayerRiding) {
    boot({"--nojungle", "--autodrive=900,900"});
    tree->step(2);
    Jeep* j = first();
    ASSERT_TRUE(j);
    EXPECT_EQ(j->seat("driver")->who.get(), world().player.get());
    EXPECT_TRUE(world().rig->third_person);
    const Vec3 start = j->global_position();
    float path = 0.0f;
    Vec3 last = start;
    for (int i = 0; i < 10 * 60; ++i) {
        tree->step(1);
        path += glm::length(j->global_position() - last);
        last = j->global_position();
    }
    EXPECT_GT(path, 60.0f) << "the driver's idle keys do not hold it back";
}

TEST_F(JeepScene, DriveSeatsThePlayerAtTheWheel) {
    boot({"--nojungle", "--drive"});
    tree->step(3);
    Jeep* j = first();
    Player* p = world().player.get();
    ASSERT_TRUE(j && p);
    ASSERT_EQ(j->seat("driver")->who.get(), p);
    EXPECT_TRUE(p->seated());
    EXPECT_EQ(world().rig->vehicle.get(), j);
    EXPECT_TRUE(j->engine_running());
    const Vec3 start = j->global_position();
    input->feed_action("move_forward", true);
    tree->step(300);
    input->feed_action("move_forward", false);
    EXPECT_GT(glm::length(j->global_position() - start), 20.0f) << "the keys drive it";
    EXPECT_NEAR(glm::length(p->global_position() + Vec3(0, Player::EYE, 0) - j->seat("driver")->eye->global_position()),
                0.0f, 0.5f)
        << "riding in the seat";
    // Stopped, F gets him out beside it on the ground.
    input->feed_action("brake", true);
    tree->step(300);
    input->feed_action("brake", false);
    input->feed_action("interact", true);
    tree->step(1);
    input->feed_action("interact", false);
    tree->step(2);
    EXPECT_FALSE(j->seat("driver")->who.valid());
    EXPECT_FALSE(p->seated());
    const Vec3 local = j->global_transform().orthonormalized().xform_inv(p->global_position());
    EXPECT_GT(local.x, 1.2f) << "on the driver's side";
    EXPECT_LT(p->global_position().y, 0.3f);
}

TEST_F(JeepScene, DepotReplacesARemovedJeepOnce) {
    boot({"--nojungle"});
    auto& w = world();
    const size_t list = w.spawn_list.size();
    Node3D* second = w.jeeps[1].get();
    const Transform spot = w.depot->spots[1].xform;
    w.remove_vehicle(second);
    tree->step(1);
    EXPECT_FALSE(w.spawn_list[1].valid()) << "an empty entry keeps the indices";
    EXPECT_EQ(w.jeeps.size(), 4u);
    tree->step(int(59.5 * 60));
    EXPECT_EQ(w.jeeps.size(), 4u);
    tree->step(60);
    ASSERT_EQ(w.jeeps.size(), 5u) << "the new jeep joins the base jeeps";
    Node3D* made = w.depot->spots[1].current.get();
    ASSERT_TRUE(made);
    EXPECT_EQ(made, w.jeeps.back().get());
    EXPECT_LT(glm::length(made->global_position() - spot.origin), 0.3f);
    EXPECT_EQ(w.spawn_list.size(), list) << "the spawn list keeps its length";
    EXPECT_NE(std::find_if(w.player->vehicles.begin(), w.player->vehicles.end(),
                           [made](const auto& r) { return r.get() == made; }),
              w.player->vehicles.end());
    tree->step(120 * 60);
    EXPECT_EQ(w.jeeps.size(), 5u) << "once";
}
