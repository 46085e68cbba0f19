// The player on the real base airfield, headless, driven tick by tick with fed keys: a 50 m
// run from the spawn, every ladder of the airfield climbed to its roof, a building door opened
// and walked through, and a ride on a moving platform. Positions go to the log.
#include <gtest/gtest.h>

#include "support/world_build.h"

#include <SDL_scancode.h>

#include <cmath>
#include <memory>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/input/input_map.h"
#include "engine/physics/physics_world.h"
#include "game/player/player.h"
#include "game/player/player_spawn.h"
#include "game/core/input_actions.h"
#include "game/world/airfield.h"
#include "game/world/door.h"
#include "game/world/ladders.h"
#include "game/world/spawns.h"
#include "game/world/terrain.h"
#include "test_cabin.h"

using namespace eng;
using game::Player;

namespace {

// Test fixture whose whole suite shares one scene tree, built once with three terrain stages and a
// single player, so doors opened and ground covered in one test carry into the next. A typical
// test teleports the player, turns him with face, steps a couple of ticks to settle him, feeds
// keys and steps until a condition holds or a tick cap runs out. Results are read from his feet
// position. The run test places nobody: it needs the player still standing where the suite setup
// left him.
struct Airbase : ::testing::Test {
    static std::unique_ptr<SceneTree> tree;
    static InputMap* input;
    static game::Airfield* base;
    static game::MainScene* main;
    static Player* player;

    // Input goes in before the world is built. The two closing ticks settle the player, because
    // the first test expects him on the floor without stepping the tree itself.
    static void SetUpTestSuite() {
        tree = std::make_unique<SceneTree>();
        input = InputMap::install(*tree);
        game::InputActions::install(*tree);
        main = testworld::build(*tree, {"ground", "airfield", "jungle"});
        base = main->world().airfield.get();
        player = main->add<Player>();
        player->build();
        game::PlayerSpawn::place(*player, game::PlayerSpawn::base_spawn(base, nullptr, false, 0), 0, {});
        tree->step(2);
    }
    static void TearDownTestSuite() {
        tree.reset();
    }
    static Vec3 feet() { return player->global_position(); }
    static void key(SDL_Scancode sc, bool down) { input->feed_key(sc, down); }
    static void log_at(const char* what) {
        Vec3 p = feet();
        Log::info(strfmt("ИГРОК %s: (%.2f, %.2f, %.2f)", {what, p.x, p.y, p.z}));
    }
    // Yaw 0 looks along -Z and height is ignored. For +X, atan2(-1, 0) gives -pi/2, a quarter turn
    // to the right.
    static void face(const Vec3& dir) { player->yaw = std::atan2(-dir.x, -dir.z); }
};

std::unique_ptr<SceneTree> Airbase::tree;
InputMap* Airbase::input = nullptr;
game::Airfield* Airbase::base = nullptr;
game::MainScene* Airbase::main = nullptr;
Player* Airbase::player = nullptr;

}  // namespace

TEST_F(Airbase, StandsAtTheSpawnAndRunsFiftyMetres) {
    Transform spawn = base->spawn("player");
    log_at("на месте");
    // Height is left out of the comparison; only the horizontal place must match the spawn.
    EXPECT_LT(glm::length(Vec2(feet().x - spawn.origin.x, feet().z - spawn.origin.z)), 0.01f);
    EXPECT_TRUE(player->is_on_floor());
    Vec3 p0 = feet();
    key(SDL_SCANCODE_LSHIFT, true);
    key(SDL_SCANCODE_W, true);
    int ticks = 0;
    // At 60 ticks a second the cap is 15 s. A blocked player leaves the loop with 900 ticks and
    // then fails the time check below.
    while (ticks < 900 && glm::length(Vec2(feet().x - p0.x, feet().z - p0.z)) < 50.0f) {
        tree->step(1);
        if (++ticks % 120 == 0) log_at("бег");
    }
    key(SDL_SCANCODE_W, false);
    key(SDL_SCANCODE_LSHIFT, false);
    log_at("после 50 м");
    // 50 m at 6 m/s is 500 ticks, plus one second of slack: fewer than 560.
    EXPECT_LT(ticks, 60 * 50 / 6 + 60) << "50 m at running speed";
    EXPECT_LT(std::fabs(feet().y - p0.y), 0.3f);
}

TEST_F(Airbase, ClimbsEveryLadderOfTheAirfieldOntoItsRoof) {
    const auto& boxes = main->world().get<game::Ladders>().boxes;
    // Without this an airfield with no ladders would pass the loop unnoticed.
    ASSERT_FALSE(boxes.empty());
    for (size_t i = 0; i < boxes.size(); ++i) {
        const game::LadderBox box = boxes[i];
        // The box's local Z, flattened to the horizontal, is the side he starts from. He stands
        // 1.2 m out along it and faces back.
        Vec3 out = box.xform.basis[2];
        out.y = 0.0f;
        out = glm::normalize(out);
        Vec3 foot = box.xform.origin - Vec3(0, box.half.y, 0);
        if (foot.y > 1.0f) continue;  // ladders that do not stand on the ground (none today)
        SCOPED_TRACE(strfmt("ladder %d at (%.1f, %.1f)", {int(i), foot.x, foot.z}));
        player->place(game::Spawns::ground_at(player->world(), foot + out * 1.2f), 0.0f);
        face(-out);
        player->pitch = 0.0f;
        tree->step(2);
        key(SDL_SCANCODE_W, true);
        // The counter is not reset between the two loops, so the approach and the climb share the
        // 900 ticks.
        int t = 0;
        while (t < 120 && !player->climbing) tree->step(1), ++t;
        ASSERT_TRUE(player->climbing) << "walking into the ladder grabs it";
        log_at("на лестнице");
        while (t < 900 && player->climbing) tree->step(1), ++t;
        // Forward stays held past the end of the climb to carry him off the ladder and onto the
        // roof; the 60 ticks without keys let him come to rest.
        tree->step(40);
        key(SDL_SCANCODE_W, false);
        tree->step(60);
        log_at("на крыше");
        float top = box.xform.origin.y + box.half.y;
        EXPECT_FALSE(player->climbing);
        EXPECT_TRUE(player->is_on_floor());
        // A box top at 4.9 m asks for feet above 2.8 m. For tops below 4.6 m the fixed 2.5 m limit
        // that follows is the stricter one.
        EXPECT_GT(feet().y, top - 0.9f - 1.2f) << "up on the roof, not back at the foot";
        EXPECT_GT(feet().y, 2.5f);
    }
}

TEST_F(Airbase, OpensABuildingDoorAndWalksThroughIt) {
    game::Door* door = nullptr;
    // There is no break, so the last match wins. Sliding doors are passed over because the test
    // measures a swing.
    for (const auto& ref : tree->nodes_in_group<game::Door>("doors"))
        if (game::Door* d = ref.get(); d && !d->sliding && d->name() == "Door_main") door = d;
    ASSERT_TRUE(door) << "the command post building's door";
    Vec3 handle = door->handle_point();
    // The leaf direction is given in the parent's frame, and orthonormalizing drops any scale.
    // Crossing up with it gives the horizontal way through: a leaf along +X yields -Z.
    Vec3 along = door->parent_3d()->global_transform().orthonormalized().basis * door->leaf_dir;
    Vec3 normal = glm::normalize(glm::cross(Vec3(0, 1, 0), along));
    // Outside: the side with room to stand.
    Vec3 side = game::Spawns::free_at(player->world(), handle - Vec3(0, 1, 0) + normal * 1.3f) ? normal : -normal;
    Vec3 doorway = handle;  // the middle of the leaf is the middle of the opening
    player->place(game::Spawns::ground_at(player->world(), doorway + side * 1.3f - Vec3(0, 1, 0)), 0.0f);
    face(-side);
    tree->step(2);
    log_at("у двери");
    // Press and release both arrive before the next tick, and the door must already count as open
    // without one.
    input->feed_action("door", true);
    input->feed_action("door", false);
    EXPECT_TRUE(door->open);
    tree->step(70);
    // The absolute value accepts a leaf swung either way.
    EXPECT_NEAR(std::fabs(door->position()), game::Door::SWING, 1e-3f);
    Vec3 p0 = feet();
    key(SDL_SCANCODE_W, true);
    tree->step(90);
    key(SDL_SCANCODE_W, false);
    log_at("за дверью");
    // He starts 1.3 m before the opening, so 2.3 m of progress puts him a metre beyond it.
    EXPECT_GT(glm::dot(feet() - p0, -side), 2.3f) << "through the open door";
}

// Every door of both airfields, both ways, at the first try: the player opens it from the
// middle of the opening, walks straight and must come out 1.2 m beyond it on the far side.
TEST_F(Airbase, WalksThroughEveryDoorOfBothAirfieldsBothWays) {
    int doors = 0;
    for (const auto& ref : tree->nodes_in_group<game::Door>("doors")) {
        game::Door* door = ref.get();
        if (!door) continue;
        ++doors;
        Vec3 mid = door->handle_point() - Vec3(0, 1, 0);
        auto frame = door->parent_3d()->global_transform().orthonormalized().basis;
        Vec3 along = frame * door->leaf_dir;
        Vec3 normal = glm::normalize(glm::cross(Vec3(0, 1, 0), along));
        SCOPED_TRACE(strfmt("%s at (%.1f, %.1f)", {door->name(), mid.x, mid.z}));
        for (float side : {1.0f, -1.0f}) {
            Vec3 out = normal * side;
            Vec3 start = mid + out * 1.3f;
            if (!game::Spawns::free_at(player->world(), start)) continue;  // a wall or crate there
            player->place(game::Spawns::ground_at(player->world(), start + Vec3(0, 0.6f, 0)), 0.0f);
            face(-out);
            player->pitch = 0.0f;
            tree->step(2);
            // A door still open from the other side or from an earlier test gets no second press.
            if (!door->open) {
                input->feed_action("door", true);  // as a player opens it, from where he stands
                input->feed_action("door", false);
            }
            ASSERT_TRUE(door->open) << "the door is in reach from the middle of its opening";
            tree->step(70);
            key(SDL_SCANCODE_W, true);
            // From 1.3 m before to 1.2 m beyond is 2.5 m, about 58 ticks at the 2.6 m/s walk, so
            // 150 leaves room for a brief snag.
            int t = 0;
            while (t < 150 && glm::dot(feet() - mid, -out) < 1.2f) tree->step(1), ++t;
            key(SDL_SCANCODE_W, false);
            EXPECT_GT(glm::dot(feet() - mid, -out), 1.2f) << "from the side " << side;
            // With a zero second component the length is simply the absolute sideways drift along
            // the leaf.
            EXPECT_LT(glm::length(Vec2(glm::dot(feet() - mid, along), 0.0f)), 0.5f) << "kept to the middle";
        }
    }
    // Counts doors found, including any whose sides were both skipped for lack of room.
    EXPECT_GE(doors, 6);
}

TEST_F(Airbase, RidesAMovingPlatformAcrossTheApron) {
    Transform spawn = base->spawn("player");
    auto* cab = tree->root()->add<TestCabin>();
    cab->set_collision_layer(4);
    // The slab is 0.2 m thick and lowered by half of that, so its top lies at the cabin's origin
    // and feet can be placed relative to it.
    cab->add_shape(Shape::box(Vec3(6, 0.2f, 6)), Transform(Vec3(0, -0.1f, 0)));
    cab->set_global_position(spawn.origin + Vec3(0, 1.5f, 30.0f));
    cab->vel = Vec3(3, 0, 0);
    cab->turn = 0.15f;
    tree->step(2);  // its first move is the jump to its place
    player->vehicles = {cab};
    // Off the centre, so the platform's turning has to carry him as well as its travel.
    player->place(cab->global_position() + Vec3(0.5f, 0.02f, 0.5f), 0.0f);
    tree->step(2);
    ASSERT_EQ(player->carrier.get(), cab);
    // Feet in the platform's own frame: a rider who is carried properly keeps these coordinates
    // while the world position changes.
    Vec3 l0 = cab->global_transform().orthonormalized().xform_inv(feet());
    for (int i = 0; i < 4; ++i) {
        tree->step(60);
        log_at("на платформе");
    }
    Vec3 l1 = cab->global_transform().orthonormalized().xform_inv(feet());
    EXPECT_LT(glm::length(l1 - l0), 0.02f);
    // Four seconds at 3 m/s is about 12 m; this shows the platform really travelled, so the small
    // local drift means something.
    EXPECT_GT(glm::length(cab->global_position() - (spawn.origin + Vec3(0, 1.5f, 30.0f))), 10.0f);
    cab->queue_free();
    tree->step(2);
    EXPECT_FALSE(player->carrier.valid()) << "a freed carrier ends the ride";
    // The player outlives this test, so the list must not keep the freed platform.
    player->vehicles.clear();
}
