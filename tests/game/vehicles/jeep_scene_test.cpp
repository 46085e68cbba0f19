// The jeeps of a built world, headless: the fleet at both airfields with its depot spots, the
// "autodrive" scene sending the first jeep round on sand with its trails, "drive" seating the
// player at the wheel, and the depot replacing a removed jeep with the spawn list kept whole.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "game/core/input_actions.h"
#include "game/player/camera_rig.h"
#include "game/combat/damage.h"
#include "game/core/crash_log.h"
#include "game/combat/weapons.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/player/vitals.h"
#include "game/vehicles/depot.h"
#include "game/vehicles/jeep.h"
#include "game/vehicles/tire_marks.h"
#include "tests/support/world_build.h"

using namespace eng;
using game::Jeep;
using game::Player;

namespace {

// Handed to testworld::build by boot and by the status line test alike, so every test here runs on
// the same set of stages and differs only in its arguments.
const std::set<std::string> STAGES = {"ground", "airfield", "jungle", "tire_marks", "bullets", "jeeps", "enemy_jeeps",
                                      "player", "jungle_start", "depot", "rig", "crash_probes", "vitals", "jeep_scenes"};

// Only the tree is owned here. The raw pointers are set again for each new tree and must not be
// used once it is reset.
struct JeepScene : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    InputMap* input = nullptr;
    game::MainScene* main = nullptr;

    // Fatal assertions need a function returning void, so boot leaves its results in the fields.
    // The input map is installed before the actions, and both before the world is built.
    void boot(std::vector<std::string> args) {
        tree = std::make_unique<SceneTree>();
        input = InputMap::install(*tree);
        game::InputActions::install(*tree);
        // Goes in front of the test's own arguments: {"--nojungle"} becomes {"--mode=real",
        // "--nojungle"}.
        args.insert(args.begin(), "--mode=real");
        main = testworld::build(*tree, STAGES, args);
        ASSERT_TRUE(main->ready());
    }
    // Runs after a failed assertion too. A test may reset the tree itself first, as a second reset
    // of an empty pointer does nothing.
    void TearDown() override { tree.reset(); }
    game::World& world() { return main->world(); }
    // Null when the world's jeep is gone or is of another type, so callers assert on it before
    // use.
    Jeep* first() { return dynamic_cast<Jeep*>(world().jeep.get()); }
    // Height of the node's own up axis: 1 upright, 0.5 tipped by 60 degrees, 0 on its side, -1
    // upside down. Orthonormalizing takes any scale out first.
    static float up_y(const Node3D* n) { return n->global_transform().orthonormalized().basis[1].y; }
};

}  // namespace

TEST_F(JeepScene, FleetAtBothAirfieldsWithItsSpots) {
    boot({"--nojungle"});
    auto& w = world();
    // Fatal, because the lines below index the list from 0 to 4.
    ASSERT_EQ(w.jeeps.size(), 5u);
    ASSERT_EQ(w.enemy_jeeps.size(), 5u);
    EXPECT_EQ(w.enemies.size(), 5u);
    EXPECT_EQ(w.jeep.get(), w.jeeps[0].get());
    ASSERT_TRUE(w.depot.valid());
    // One spot for each of the five base jeeps and the five enemy ones.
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
        // The fallback of -1 makes a jeep without the "side" entry fail instead of passing as side
        // 0.
        EXPECT_EQ(w.jeeps[size_t(i)]->get_meta_or<int>("side", -1), 0);
    }
    // The other side's from the jungle's layout, 6 m apart along x.
    EXPECT_NEAR(w.enemy_jeeps[1]->global_position().x - w.enemy_jeeps[0]->global_position().x, 6.0f, 0.3f);
    EXPECT_EQ(w.enemy_jeeps[0]->get_meta_or<int>("side", -1), 1);
    for (const auto& j : w.jeeps) EXPECT_TRUE(j->find_child("TireMarks", false));
}

TEST_F(JeepScene, AutodriveCirclesOnSandLeavingTrails) {
    // The two numbers are the x and z of the start. With "watch" the player stands beside the
    // circle; the next test leaves it out and finds him in the driver's seat.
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
        // Summed tick by tick, since on a circle the distance from start to end says little about
        // how far the jeep has driven.
        path += glm::length(j->global_position() - last);
        last = j->global_position();
        far = std::max(far, glm::length(last - Vec3(900, 0, 900)));
        // Latches: the handbrake is pulled only part of the time, so a single look at the end
        // could miss it.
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
    // Ten seconds at 60 ticks a second, so 60 m asks for an average above 6 m/s.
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
    // A fed action stays held until it is fed false, so the key is down for all 300 ticks.
    input->feed_action("move_forward", true);
    tree->step(300);
    input->feed_action("move_forward", false);
    EXPECT_GT(glm::length(j->global_position() - start), 20.0f) << "the keys drive it";
    // The player's position is at his feet, so the eye height is added before comparing with the
    // seat's eye point.
    EXPECT_NEAR(glm::length(p->global_position() + Vec3(0, Player::EYE, 0) - j->seat("driver")->eye->global_position()),
                0.0f, 0.5f)
        << "riding in the seat";
    // Stopped, F gets him out beside it on the ground.
    input->feed_action("brake", true);
    // Five seconds to come to a stop first, because a jeep moving at speed does not let its driver
    // out.
    tree->step(300);
    input->feed_action("brake", false);
    input->feed_action("interact", true);
    // One tick with the key down and then its release make a single press.
    tree->step(1);
    input->feed_action("interact", false);
    tree->step(2);
    EXPECT_FALSE(j->seat("driver")->who.valid());
    EXPECT_FALSE(p->seated());
    // Measured in the jeep's own frame, so the check holds whatever way it faces after the drive.
    // The driver's side is +x.
    const Vec3 local = j->global_transform().orthonormalized().xform_inv(p->global_position());
    EXPECT_GT(local.x, 1.2f) << "on the driver's side";
    EXPECT_LT(p->global_position().y, 0.3f);
}

TEST_F(JeepScene, DepotReplacesARemovedJeepOnce) {
    boot({"--nojungle"});
    auto& w = world();
    const size_t list = w.spawn_list.size();
    Node3D* second = w.jeeps[1].get();
    // Copied before the removal, to compare the new jeep's place with later.
    const Transform spot = w.depot->spots[1].xform;
    w.remove_vehicle(second);
    tree->step(1);
    EXPECT_FALSE(w.spawn_list[1].valid()) << "an empty entry keeps the indices";
    EXPECT_EQ(w.jeeps.size(), 4u);
    // With the tick above this makes just over 59.5 s, still short of the depot's minute. The next
    // 60 ticks carry it past, to about 60.5 s.
    tree->step(int(59.5 * 60));
    EXPECT_EQ(w.jeeps.size(), 4u);
    tree->step(60);
    ASSERT_EQ(w.jeeps.size(), 5u) << "the new jeep joins the base jeeps";
    Node3D* made = w.depot->spots[1].current.get();
    ASSERT_TRUE(made);
    // The new jeep goes to the end of the list, not back to index 1, so positions in jeeps do not
    // match the depot's spots after a replacement.
    EXPECT_EQ(made, w.jeeps.back().get());
    EXPECT_LT(glm::length(made->global_position() - spot.origin), 0.3f);
    EXPECT_EQ(w.spawn_list.size(), list) << "the spawn list keeps its length";
    // The player's own list of vehicles must gain the new jeep as well.
    EXPECT_NE(std::find_if(w.player->vehicles.begin(), w.player->vehicles.end(),
                           [made](const auto& r) { return r.get() == made; }),
              w.player->vehicles.end());
    // Two more minutes, long enough for a second replacement to show if the spot's wait had not
    // ended.
    tree->step(120 * 60);
    EXPECT_EQ(w.jeeps.size(), 5u) << "once";
}

TEST_F(JeepScene, ShotsWreckTheJeepUnderItsDriverWhoDiesAndTheWreckStops) {
    boot({"--nojungle", "--drive"});
    tree->step(3);
    Jeep* j = first();
    Player* p = world().player.get();
    game::Vitals* v = world().vitals.get();
    game::Damage* d = game::Damage::of(j);
    ASSERT_TRUE(j && p && v && d);
    ASSERT_TRUE(p->seated());
    // Under way, the driver holding forward throughout.
    input->feed_action("move_forward", true);
    tree->step(120);
    // Rifle shots from beside the road until the hit points are gone.
    int shots = 0;
    // The cap ends the loop if the hit points never run out; the assertion below then fails with
    // the shot count.
    while (!d->dead && shots < 200) {
        // Worked out afresh for each shot because the jeep is moving: the aim is 1 m above its
        // origin, from 12 m to the side and 1.5 m higher.
        const Vec3 at = j->global_position() + Vec3(0, 1.0f, 0);
        const Vec3 from = at + Vec3(12.0f, 1.5f, 0.0f);
        game::Weapons::bullet(&world().scene(), from, at - from, 6.0f, {}, false);
        ++shots;
        tree->step(1);
    }
    ASSERT_TRUE(d->dead) << shots << " shots";
    EXPECT_GT(shots, 10);
    // One more tick before the driver's death and the stopped engine are checked.
    tree->step(1);
    EXPECT_TRUE(v->dead) << "the driver dies with his jeep";
    EXPECT_EQ(v->last_hit_kind, "bullet");
    EXPECT_FALSE(p->seated());
    EXPECT_TRUE(j->wrecked);
    EXPECT_FALSE(j->engine_running());
    // The wreck never picks up speed again and comes to rest.
    const auto speed = [j] { return glm::length(j->linear_velocity() * Vec3(1, 0, 1)); };
    float top = 0.0f;
    // Half a second passes before the reference speed is read. The speed is horizontal only, so
    // rising or falling does not count.
    tree->step(30);
    const float after_jump = speed();
    for (int i = 0; i < 180; ++i) {
        tree->step(1);
        top = std::max(top, speed());
    }
    EXPECT_LE(top, after_jump + 0.3f);
    // The forward key is still held here, so the wreck has to come to rest in spite of it.
    tree->step(300);
    EXPECT_LT(speed(), 0.5f);
    input->feed_action("move_forward", false);
    // Up again beside it: no seat on offer, and a seat taken anyway starts no engine.
    v->revive();
    p->place(j->seat("driver")->enter->global_position(), p->yaw);
    tree->step(2);
    EXPECT_FALSE(p->seats->nearest_seat()) << "a wreck offers no seat";
    // Called directly, past the seat search that has just offered nothing.
    j->occupy("driver", p);
    tree->step(10);
    EXPECT_FALSE(j->engine_running());
    EXPECT_EQ(j->drive_input, 0.0f);
}

TEST_F(JeepScene, EnemyJeepsAreThePlayersToEnterAndTheirWrecksChangeTheWorld) {
    boot({"--nojungle"});
    tree->step(30);
    auto& w = world();
    Player* p = w.player.get();
    ASSERT_TRUE(p && !w.enemy_jeeps.empty());
    for (const auto& e : w.enemies)
        EXPECT_NE(std::find_if(p->vehicles.begin(), p->vehicles.end(), [&](const auto& r) { return r.get() == e.get(); }),
                  p->vehicles.end());
    auto* enemy = dynamic_cast<Jeep*>(w.enemy_jeeps[0].get());
    ASSERT_TRUE(enemy);
    p->place(enemy->seat("driver")->enter->global_position(), p->yaw);
    tree->step(2);
    auto found = p->seats->nearest_seat();
    ASSERT_TRUE(found);
    EXPECT_EQ(found.vehicle, enemy);
    // Checked before the hit too, so that the change can be put down to the wreck alone.
    EXPECT_FALSE(main->world_changed());
    game::Damage::of(enemy)->hit(500.0f, enemy->global_position());
    EXPECT_TRUE(main->world_changed()) << "an enemy wreck is a changed world";
}

// The crash log's status line tells the world's figures: bodies awake, mark pieces, and where
// the player is and in what.
TEST_F(JeepScene, TheStatusLineTellsBodiesMarksAndWhereThePlayerSits) {
    const std::string dir = testing::TempDir() + "/jeep_status";
    std::filesystem::create_directories(dir);
    // Built by hand instead of through boot, because the crash log has to be installed before the
    // world is built.
    tree = std::make_unique<SceneTree>();
    game::CrashLog* log = game::CrashLog::install(*tree, std::make_unique<game::CrashLog>(dir, dir + "/logs"));
    input = InputMap::install(*tree);
    game::InputActions::install(*tree);
    main = testworld::build(*tree, STAGES, {"--mode=real", "--nojungle", "--drive"});
    ASSERT_TRUE(main->ready());
    tree->step(3);
    Jeep* j = first();
    ASSERT_TRUE(j && world().player->seated());
    // Round a tight circle on sand to lay marks.
    j->set_global_position(Vec3(0, 0.3f, 300));
    input->feed_action("move_forward", true);
    input->feed_action("move_left", true);
    tree->step(240);
    const std::string line = log->status_line();
    // Reads the whole number right after a label: "кусков следов 12" gives 12. A missing label
    // gives -1, so the checks for more than 0 fail on it as they do on a zero.
    auto figure = [&](const std::string& label) {
        size_t at = line.find(label);
        return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + label.size());
    };
    EXPECT_GT(figure("тел активных "), 0) << line;
    EXPECT_GT(figure("кусков следов "), 0) << line;
    EXPECT_NE(line.find("игрок ("), std::string::npos) << line;
    EXPECT_NE(line.find(" в " + j->name()), std::string::npos) << line;
    // A headless run counts as a sustained drop: its line names the vehicle he sits in too.
    std::vector<std::string> drops;
    // The sink writes into a local vector by reference, so it has to be removed before that vector
    // goes. The rfind from position 0 keeps only lines that begin with the word.
    int sink = eng::Log::add_sink([&](eng::Log::Level, const std::string& l) {
        if (l.rfind("ПРОСАДКА", 0) == 0) drops.push_back(l);
    });
    tree->step(400);
    eng::Log::remove_sink(sink);
    // Fatal, since back() on an empty vector is undefined.
    ASSERT_FALSE(drops.empty());
    EXPECT_NE(drops.back().find("в технике: " + j->name()), std::string::npos) << drops.back();
    input->feed_action("move_forward", false);
    input->feed_action("move_left", false);
    // The tree goes before the directory that its crash log was given.
    tree.reset();
    std::filesystem::remove_all(dir);
}
