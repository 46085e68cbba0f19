// The player's body in a small headless world stepped tick by tick, with input fed through the
// input map as the keyboard would: speeds, stances, ledges, ladders, items,
// riding a moving cabin, and the camera kept out of walls.
#include <gtest/gtest.h>

#include "support/world_build.h"

#include <SDL_scancode.h>

#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "game/items/item.h"
#include "game/player/camera_rig.h"
#include "game/player/player.h"
#include "game/core/input_actions.h"
#include "game/world/ladders.h"
#include "test_cabin.h"

using namespace eng;
using game::CameraRig;
using game::Player;

namespace {

struct PlayerWorld : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    InputMap* input = nullptr;
    game::MainScene* main = nullptr;
    Player* player = nullptr;

    void SetUp() override {
        tree = std::make_unique<SceneTree>();
        input = InputMap::install(*tree);
        game::InputActions::install(*tree);
        box(Vec3(0, -0.5f, 0), Vec3(400, 1, 400));  // the ground, top at y = 0
        // A world without stages: the player is one of its nodes and climbs its ladders.
        main = testworld::build(*tree, {});
        input->set_mouse_mode(InputMap::MouseMode::Visible);  // a built world captures the pointer
    }
    void TearDown() override { tree.reset(); }
    game::Ladders& ladders() { return main->world().get<game::Ladders>(); }

    StaticBody* box(const Vec3& centre, const Vec3& size, const Mat3& basis = Mat3(1.0f)) {
        auto* b = tree->root()->add<StaticBody>("Box");
        b->set_collision_layer(1);
        b->add_shape(Shape::box(size));
        b->set_global_transform(Transform(basis, centre));
        return b;
    }
    Player* spawn(const Vec3& feet, float yaw = 0.0f) {
        player = main->add<Player>();
        player->build();
        player->place(feet, yaw);
        tree->step(2);
        return player;
    }
    void key(SDL_Scancode sc, bool down) { input->feed_key(sc, down); }
    void hold(const char* action, bool down) { input->feed_action(action, down); }
    // Ticks until the predicate holds, at most n; the number taken.
    template <class F>
    int until(int n, F f) {
        for (int i = 0; i < n; ++i) {
            if (f()) return i;
            tree->step(1);
        }
        return n;
    }
    Vec3 feet() const { return player->global_position(); }
};

}  // namespace

TEST(PlayerSpeed, ByStanceSprintAndLoad) {
    struct Case {
        int stance;
        bool sprint;
        std::optional<float> mass;
        float want;
    } cases[] = {
        {0, false, {}, 2.6f},   {0, true, {}, 6.0f},      {1, false, {}, 1.3f},      {1, true, {}, 2.34f},
        {2, false, {}, 0.5f},   {2, true, {}, 0.9f},      {0, true, 50.0f, 2.34f},   {0, false, 0.0f, 2.34f},
        {0, false, 200.0f, 0.91f}, {1, true, 50.0f, 1.404f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Player::speed_for(c.stance, c.sprint, c.mass), c.want, 1e-3f)
            << "stance " << c.stance << " sprint " << c.sprint << " mass " << c.mass.value_or(-1);
}

TEST_F(PlayerWorld, WalksAndRunsAtTheirSpeedsOnFlatGroundAndUpASlope) {
    // A 20 degree ramp rising toward -Z, starting 10 m ahead.
    float a = glm::radians(20.0f);
    Mat3 tilt = glm::mat3_cast(glm::angleAxis(a, Vec3(1, 0, 0)));
    // Its low end's top edge lies on the ground at z = -10.
    box(Vec3(0, 20.0f * std::sin(a) - 0.5f * std::cos(a), -10.0f - 0.5f * std::sin(a) - 20.0f * std::cos(a)), Vec3(6, 1, 40), tilt);
    spawn(Vec3(0, 0, 20));  // looking along -Z, toward the ramp
    key(SDL_SCANCODE_W, true);
    tree->step(30);
    Vec3 p0 = feet();
    tree->step(60);
    EXPECT_NEAR(glm::length(feet() - p0), 2.6f, 0.05f) << "walking: 2.6 m in a second";
    EXPECT_NEAR(feet().y, 0.0f, 0.03f);
    key(SDL_SCANCODE_LSHIFT, true);
    tree->step(10);
    p0 = feet();
    tree->step(60);
    EXPECT_NEAR(glm::length(Vec2(feet().x - p0.x, feet().z - p0.z)), 6.0f, 0.1f) << "running: 6 m in a second";
    key(SDL_SCANCODE_LSHIFT, false);
    // On the ramp the horizontal speed stays the walking speed (constant speed on slopes).
    ASSERT_LT(until(600, [&] { return feet().z < -16.0f; }), 600);
    p0 = feet();
    tree->step(60);
    EXPECT_NEAR(p0.z - feet().z, 2.6f, 0.1f);
    EXPECT_GT(feet().y, p0.y + 0.8f) << "climbing the slope";
    key(SDL_SCANCODE_W, false);
    tree->step(30);
    p0 = feet();
    tree->step(60);
    EXPECT_LT(glm::length(feet() - p0), 0.02f) << "standing on the slope does not slide";
}

TEST_F(PlayerWorld, StanceKeyAndHeadroom) {
    spawn(Vec3(0, 0, 0));
    auto tap = [&] {
        key(SDL_SCANCODE_LCTRL, true);
        key(SDL_SCANCODE_LCTRL, false);  // both between two ticks: the tap still counts
        tree->step(1);
    };
    tap();
    EXPECT_EQ(player->stance, 1);
    tap();
    EXPECT_EQ(player->stance, 2);
    tap();
    EXPECT_EQ(player->stance, 0) << "three taps: standing again";
    tap();
    tap();
    ASSERT_EQ(player->stance, 2);
    key(SDL_SCANCODE_LCTRL, true);
    tree->step(20);
    EXPECT_EQ(player->stance, 2) << "not yet a long press";
    tree->step(2);
    EXPECT_EQ(player->stance, 0) << "held 0.35 s: stands up";
    key(SDL_SCANCODE_LCTRL, false);
    tree->step(1);
    EXPECT_EQ(player->stance, 0) << "the release after a long press does not cycle";

    // Sprinting crouched keeps the crouch at 2.34 m/s.
    tap();
    ASSERT_EQ(player->stance, 1);
    key(SDL_SCANCODE_LSHIFT, true);
    key(SDL_SCANCODE_W, true);
    tree->step(20);
    Vec3 p0 = feet();
    tree->step(60);
    EXPECT_NEAR(glm::length(feet() - p0), 2.34f, 0.05f);
    EXPECT_EQ(player->stance, 1);
    key(SDL_SCANCODE_LSHIFT, false);
    key(SDL_SCANCODE_W, false);

    // Under a ceiling 1.5 m up: prone, a tap asks to stand and is refused, so is the jump.
    tap();
    ASSERT_EQ(player->stance, 2);
    box(feet() + Vec3(0, 1.5f + 0.25f, 0), Vec3(4, 0.5f, 4));
    tree->step(1);
    tap();
    EXPECT_EQ(player->stance, 2) << "no room to stand";
    EXPECT_FALSE(player->set_stance(0));
    EXPECT_TRUE(player->set_stance(1)) << "a crouch fits under 1.5 m";
    hold("jump", true);
    tree->step(1);
    hold("jump", false);
    tree->step(5);
    EXPECT_EQ(player->stance, 1);
    EXPECT_NEAR(feet().y, 0.0f, 0.02f) << "no jump while crouched";
    // Out in the open, jump while crouched stands up instead of jumping.
    player->place(Vec3(20, 0, 0), 0.0f);
    tree->step(2);
    hold("jump", true);
    tree->step(1);
    hold("jump", false);
    EXPECT_EQ(player->stance, 0);
    tree->step(5);
    EXPECT_NEAR(feet().y, 0.0f, 0.02f);
    // Standing, it jumps: about JUMP^2 / 2g = 0.99 m high.
    hold("jump", true);
    tree->step(1);
    hold("jump", false);
    float top = 0.0f;
    for (int i = 0; i < 90; ++i) {
        tree->step(1);
        top = std::max(top, feet().y);
    }
    EXPECT_NEAR(top, 0.99f, 0.06f);
    EXPECT_NEAR(feet().y, 0.0f, 0.02f) << "landed";
    // The eye height eases with the stance on every tick, whatever the view.
    player->third_person = true;
    player->set_stance(2);
    tree->step(60);
    EXPECT_NEAR(player->eye_h, 0.42f, 0.01f);
}

TEST_F(PlayerWorld, StepsOntoAKerbButNotALedge) {
    box(Vec3(0, 0.15f, -3.0f), Vec3(4, 0.3f, 2));    // kerb ahead
    box(Vec3(10, 0.3f, -3.0f), Vec3(4, 0.6f, 2));    // ledge ahead of the second start
    spawn(Vec3(0, 0, 0));
    key(SDL_SCANCODE_W, true);
    tree->step(90);
    EXPECT_NEAR(feet().y, 0.3f, 0.04f) << "up the 0.3 m kerb without a jump";
    EXPECT_LT(feet().z, -2.3f);
    key(SDL_SCANCODE_W, false);
    player->place(Vec3(10, 0, 0), 0.0f);
    tree->step(2);
    key(SDL_SCANCODE_W, true);
    tree->step(90);
    EXPECT_NEAR(feet().y, 0.0f, 0.03f) << "a 0.6 m ledge stops the walk";
    EXPECT_GT(feet().z, -2.0f - 0.31f);
    key(SDL_SCANCODE_W, false);
}

TEST_F(PlayerWorld, LadderClimbedToTheTopAndLeftThere) {
    // A 4 m wall with a flat roof; the ladder against its south face, climbed facing north.
    box(Vec3(0, 2.0f, -3.0f), Vec3(6, 4, 4));  // south face at z = -1
    ladders().add(Transform(Vec3(0, 2.45f, -0.85f)), Vec3(0.6f, 4.9f, 0.4f));
    spawn(Vec3(0, 0, 1.0f));
    // Backing away at the foot does not grab it.
    player->place(Vec3(0, 0, -0.6f), 0.0f);
    tree->step(1);
    key(SDL_SCANCODE_S, true);
    tree->step(20);
    key(SDL_SCANCODE_S, false);
    EXPECT_FALSE(player->climbing);
    EXPECT_GT(feet().z, -0.1f);
    // Forward climbs at 2.2 m/s.
    key(SDL_SCANCODE_W, true);
    ASSERT_LT(until(120, [&] { return player->climbing; }), 120);
    float y0 = feet().y;
    tree->step(30);
    EXPECT_NEAR(feet().y - y0, 1.1f, 0.05f);
    // At the top: the hop onto the roof, then standing on it.
    ASSERT_LT(until(240, [&] { return !player->climbing; }), 240);
    tree->step(90);
    key(SDL_SCANCODE_W, false);
    tree->step(30);
    EXPECT_NEAR(feet().y, 4.0f, 0.05f) << "on the roof";
    EXPECT_LT(feet().z, -1.2f);
    EXPECT_FALSE(player->climbing);
}

TEST_F(PlayerWorld, JumpPushesOffALadderAndTheFloorEndsADescent) {
    box(Vec3(0, 2.0f, -3.0f), Vec3(6, 4, 4));
    ladders().add(Transform(Vec3(0, 2.45f, -0.85f)), Vec3(0.6f, 4.9f, 0.4f));
    spawn(Vec3(0, 0, -0.6f));
    key(SDL_SCANCODE_W, true);
    tree->step(40);
    ASSERT_TRUE(player->climbing);
    key(SDL_SCANCODE_W, false);
    key(SDL_SCANCODE_S, true);
    ASSERT_LT(until(120, [&] { return !player->climbing; }), 120) << "down to the floor";
    EXPECT_NEAR(feet().y, 0.0f, 0.03f);
    key(SDL_SCANCODE_S, false);
    key(SDL_SCANCODE_W, true);
    tree->step(40);
    ASSERT_TRUE(player->climbing);
    hold("jump", true);
    tree->step(1);
    hold("jump", false);
    key(SDL_SCANCODE_W, false);
    EXPECT_FALSE(player->climbing);
    EXPECT_GT(player->velocity.z, 1.0f) << "pushed off backwards, away from the look";
}

TEST_F(PlayerWorld, PushesLooseItems) {
    auto item = game::Item::make("ammo_crate");
    ASSERT_TRUE(item);
    auto* crate = tree->root()->add_child(std::move(item));
    crate->set_global_position(Vec3(0, 0.0f, -2.0f));
    spawn(Vec3(0, 0, 0));
    tree->step(30);
    float z0 = crate->global_position().z;
    key(SDL_SCANCODE_W, true);
    tree->step(120);
    key(SDL_SCANCODE_W, false);
    EXPECT_LT(crate->global_position().z, z0 - 1.0f) << "the crate slides ahead of the walker";
}

TEST_F(PlayerWorld, RidingAMovingCabinKeepsThePlaceOnIt) {
    auto* cab = tree->root()->add<TestCabin>();
    cab->set_collision_layer(4);
    cab->add_shape(Shape::box(Vec3(6, 0.2f, 6)), Transform(Vec3(0, -0.1f, 0)));  // the cabin floor
    cab->set_global_position(Vec3(0, 50, 0));
    cab->vel = Vec3(60, 0, 0);
    cab->turn = 0.2f;
    spawn(Vec3(1.0f, 50.0f, 0.5f), 0.3f);
    player->vehicles = {cab};
    tree->step(2);
    ASSERT_EQ(player->carrier.get(), cab);
    Vec3 local0 = cab->global_transform().orthonormalized().xform_inv(feet());
    float yaw0 = player->yaw, cab_yaw0 = CameraRig::yaw_of(cab->global_transform().basis);
    tree->step(120);
    Vec3 local = cab->global_transform().orthonormalized().xform_inv(feet());
    EXPECT_LT(glm::length(local - local0), 0.01f) << "fixed in the cabin's frame";
    float turned = wrap_angle(CameraRig::yaw_of(cab->global_transform().basis) - cab_yaw0);
    EXPECT_NEAR(turned, 0.2f * 2.0f, 0.02f);
    EXPECT_NEAR(wrap_angle(player->yaw - yaw0), turned, 0.02f) << "the view turns with the cabin";
    EXPECT_EQ(CameraRig::inside_of(nullptr, cab), -1);

    // A push of 0.6 m in one tick is undone at the end of that tick.
    {
        Vec3 before = cab->global_transform().orthonormalized().xform_inv(feet());
        player->set_global_position(feet() + Vec3(0, 0, 0.6f));
        tree->step(1);
        Vec3 after = cab->global_transform().orthonormalized().xform_inv(feet());
        EXPECT_LT(glm::length(after - before), 0.02f);
    }
    // A carrier moved by hand (a teleport) keeps its rider in place.
    {
        Vec3 before = cab->global_transform().orthonormalized().xform_inv(feet());
        cab->set_global_position(cab->global_position() + Vec3(0, 0, 20));
        tree->step(3);
        ASSERT_EQ(player->carrier.get(), cab);
        Vec3 after = cab->global_transform().orthonormalized().xform_inv(feet());
        EXPECT_LT(glm::length(Vec2(after.x - before.x, after.z - before.z)), 0.05f);
    }
    // Walking in the cabin moves the player within it.
    key(SDL_SCANCODE_W, true);
    tree->step(30);
    key(SDL_SCANCODE_W, false);
    Vec3 walked = cab->global_transform().orthonormalized().xform_inv(feet());
    EXPECT_GT(glm::length(walked - local), 0.8f);
    ASSERT_EQ(player->carrier.get(), cab);

    // Level, the door jump is not offered; banked 20 degrees it is, and keeps the cabin's speed.
    EXPECT_FALSE(player->door_jump_spot());
    cab->turn = 0.0f;
    Transform banked = cab->global_transform();
    banked.basis = glm::mat3_cast(glm::angleAxis(glm::radians(20.0f), Vec3(0, 0, 1))) * Transform::from_yaw(0).basis;
    cab->set_global_transform(banked);
    tree->step(2);
    ASSERT_TRUE(player->door_jump_spot());
    ASSERT_TRUE(player->door_jump());
    EXPECT_FALSE(player->carrier.valid());
    EXPECT_NEAR(player->velocity.x, 60.0f, 0.5f);
    EXPECT_TRUE(player->has_collision_exception(cab)) << "not hit by the cabin it left";
    tree->step(61);
    EXPECT_FALSE(player->has_collision_exception(cab)) << "for one second";
}

TEST_F(PlayerWorld, SteppingOffASlowCarrierAddsItsSpeedAndIgnoresNothing) {
    auto* cab = tree->root()->add<TestCabin>();
    cab->set_collision_layer(4);
    cab->add_shape(Shape::box(Vec3(6, 0.2f, 6)), Transform(Vec3(0, -0.1f, 0)));
    cab->set_global_position(Vec3(0, 0.2f, 0));
    cab->vel = Vec3(5, 0, 0);
    spawn(Vec3(2.5f, 0.2f, 0.0f), -eng::PI * 0.5f);  // looking along +X, toward the cabin's edge
    player->vehicles = {cab};
    tree->step(2);
    ASSERT_EQ(player->carrier.get(), cab);
    // Placed elsewhere (a respawn, a teleport), he leaves the cabin where he is put.
    player->place(Vec3(20, 0, 20), 0.0f);
    tree->step(2);
    EXPECT_FALSE(player->carrier.valid());
    EXPECT_LT(glm::length(feet() - Vec3(20, 0, 20)), 0.05f);
    player->place(cab->global_position() + Vec3(0.5f, 0.0f, 0.0f), -eng::PI * 0.5f);
    tree->step(2);
    ASSERT_EQ(player->carrier.get(), cab);
    key(SDL_SCANCODE_W, true);
    ASSERT_LT(until(120, [&] { return !player->carrier.valid(); }), 120);
    key(SDL_SCANCODE_W, false);
    EXPECT_GT(player->velocity.x, 5.0f) << "the carrier's 5 m/s added to the walk";
    EXPECT_FALSE(player->has_collision_exception(cab));
}

TEST_F(PlayerWorld, ALongStallNeverDropsThePlayerThroughTheGround) {
    spawn(Vec3(0, 0, 0));
    key(SDL_SCANCODE_W, true);
    tree->iteration(3.0);  // one stalled frame: capped catch-up ticks
    tree->iteration(1.0 / 60.0);
    key(SDL_SCANCODE_W, false);
    EXPECT_GT(feet().y, -0.05f);
    EXPECT_TRUE(player->is_on_floor());
    // Fallen out of the world anyway: put back at y = 1.
    player->set_global_position(Vec3(5, -30, 5));
    tree->step(1);
    EXPECT_NEAR(feet().y, 1.0f, 0.01f);
}

TEST_F(PlayerWorld, ThirdPersonCameraStaysInFrontOfAWallAndTheEyeOutOfIt) {
    spawn(Vec3(0, 0, 0));  // looking along -Z
    auto* rig = tree->root()->add<CameraRig>();
    rig->setup(player);
    rig->third_person = player->third_person = true;
    tree->step(2);
    // Open ground: 3.2 m behind the shoulder point.
    Vec3 target = player->render_position() + Vec3(0.45f, 1.55f, 0);
    EXPECT_NEAR(glm::length(rig->global_position() - target), std::sqrt(3.2f * 3.2f + 0.15f * 0.15f), 0.02f);
    // Three wheel steps down: 3.2 * 1.12^3.
    for (int i = 0; i < 3; ++i) rig->zoom(1.0f);
    tree->step(1);
    EXPECT_NEAR(glm::length(rig->global_position() - target), std::sqrt(std::pow(3.2f * 1.404928f, 2.0f) + 0.0225f), 0.02f);
    for (int i = 0; i < 40; ++i) rig->zoom(1.0f);
    EXPECT_FLOAT_EQ(rig->dist_scale, 5.0f);
    for (int i = 0; i < 80; ++i) rig->zoom(-1.0f);
    EXPECT_FLOAT_EQ(rig->dist_scale, 0.3f);
    rig->dist_scale = 1.0f;
    // A wall 1 m behind the player: the camera stops 0.25 in front of it.
    box(Vec3(0, 2, 1.0f + 0.5f), Vec3(10, 4, 1));  // face at z = 1
    tree->step(1);
    EXPECT_NEAR(rig->global_position().z, 1.0f - 0.25f * (1.0f - 0.45f / 3.2f), 0.05f);
    EXPECT_LT(rig->global_position().z, 1.0f);
    // First person, facing the wall from 0.2 m: the probe keeps the eye out of it.
    rig->third_person = player->third_person = false;
    player->place(Vec3(0, 0, 0.68f), eng::PI);  // looking along +Z at the wall
    player->pitch = 0.0f;
    tree->step(2);
    EXPECT_LT(rig->global_position().z, 1.0f - CameraRig::PROBE + 0.01f);
    EXPECT_NEAR(rig->global_position().y, Player::EYE, 0.06f);
}

TEST_F(PlayerWorld, FieldOfViewEasesWithoutOvershootOnALongFrame) {
    spawn(Vec3(0, 0, 0));
    auto* rig = tree->root()->add<CameraRig>();
    rig->setup(player);
    float z = 4.0f;
    player->zoom_seam = [&] { return z; };
    for (int i = 0; i < 120; ++i) rig->place_now(1.0 / 60.0);
    EXPECT_NEAR(rig->fov, 2.0f * glm::degrees(std::atan(std::tan(glm::radians(37.5f)) / 4.0f)), 0.1f);
    EXPECT_NEAR(rig->fov, 21.7f, 0.1f);
    z = 1.0f;
    rig->place_now(0.5);  // a hitch: lands on 75, never beyond
    EXPECT_LE(rig->fov, 75.0f + 1e-3f);
    EXPECT_NEAR(rig->fov, 75.0f, 1e-3f);
    rig->toggle_inspect();
    rig->place_now(0.5);
    EXPECT_NEAR(rig->fov, 60.0f, 1e-3f);
    EXPECT_TRUE(player->third_person);
    // The inspect orbit starts in front of the player, looking back at him.
    Vec3 to_cam = rig->global_position() - player->global_position();
    EXPECT_GT(glm::dot(to_cam, Player::forward_of(player->yaw)), 2.0f);
    rig->toggle_inspect();
    EXPECT_FALSE(player->third_person);
}

TEST_F(PlayerWorld, MouseLookViewKeysAndTheWheelThroughTheInputMap) {
    spawn(Vec3(0, 0, 0));
    auto* rig = tree->root()->add<CameraRig>();
    rig->setup(player);
    auto motion = [&](float dx, float dy) {
        InputEvent e;
        e.type = InputEvent::Type::MouseMotion;
        e.relative = Vec2(dx, dy);
        return input->deliver(e);
    };
    auto wheel = [&](float y) {
        InputEvent e;
        e.type = InputEvent::Type::Wheel;
        e.wheel = Vec2(0, y);
        return input->deliver(e);
    };
    // The pointer is free: motion does nothing, a click captures it and does nothing else.
    EXPECT_FALSE(motion(100, 0));
    EXPECT_FLOAT_EQ(player->yaw, 0.0f);
    InputEvent click;
    click.type = InputEvent::Type::MouseButton;
    click.button = 1;
    click.pressed = true;
    input->deliver(click);
    ASSERT_EQ(input->mouse_mode(), InputMap::MouseMode::Captured);
    // 100 px right at the default sensitivity turns 0.22 rad right; pitch stops at 1.45.
    motion(100, 0);
    EXPECT_NEAR(player->yaw, -0.22f, 1e-4f);
    motion(0, -10000);
    EXPECT_FLOAT_EQ(player->pitch, 1.45f);
    // A 4x optic divides the turn on foot.
    player->zoom_seam = [] { return 4.0f; };
    motion(100, 0);
    EXPECT_NEAR(player->yaw, -0.22f - 0.055f, 1e-4f);
    player->zoom_seam = nullptr;
    // "view" toggles third person for both; F3 orbits, "view" leaves the orbit first.
    hold("view", true);
    hold("view", false);
    EXPECT_TRUE(player->third_person);
    EXPECT_TRUE(rig->third_person);
    key(SDL_SCANCODE_F3, true);
    key(SDL_SCANCODE_F3, false);
    EXPECT_TRUE(rig->inspect);
    float orbit = rig->orbit_yaw;
    motion(50, 0);
    EXPECT_NEAR(rig->orbit_yaw, orbit - 0.11f, 1e-4f) << "in the orbit, the mouse turns the orbit";
    wheel(1);
    EXPECT_NEAR(rig->inspect_dist, 2.6f * 0.88f, 1e-4f);
    hold("view", true);
    hold("view", false);
    EXPECT_FALSE(rig->inspect);
    EXPECT_FALSE(player->third_person) << "back to the view from before the orbit, then toggled";
    wheel(-1);
    EXPECT_NEAR(rig->dist_scale, 1.12f, 1e-4f);
    // A modal screen: no look, no walking.
    game::InputActions::of(tree.get())->modal.open(nullptr, "test");
    float yaw = player->yaw;
    motion(100, 0);
    EXPECT_FLOAT_EQ(player->yaw, yaw);
    key(SDL_SCANCODE_W, true);
    tree->step(30);
    key(SDL_SCANCODE_W, false);
    EXPECT_LT(glm::length(feet()), 0.01f);
    game::InputActions::of(tree.get())->modal.close(nullptr, "test");
}

TEST_F(PlayerWorld, LongFallsCallTheParachuteAndLandingsTheVitals) {
    spawn(Vec3(0, 0, 0));
    std::vector<float> landings;
    std::vector<Vec3> chutes;
    player->landed.connect([&](float v) { landings.push_back(v); });
    player->long_fall.connect([&](Vec3 v) { chutes.push_back(v); });
    // 30 m onto the ground: no parachute, one landing at about sqrt(2 g 30).
    player->place(Vec3(0, 30, 0), 0.0f);
    ASSERT_LT(until(300, [&] { return !landings.empty(); }), 300);
    EXPECT_TRUE(chutes.empty()) << "ground within 40 m below";
    EXPECT_NEAR(landings.front(), std::sqrt(2.0f * Player::GRAVITY * 30.0f), 0.6f);
    // From 300 m: the parachute starts on the first tick faster than 8 m/s, with that velocity.
    landings.clear();
    player->place(Vec3(0, 300, 0), 0.0f);
    ASSERT_LT(until(120, [&] { return !chutes.empty(); }), 120);
    EXPECT_LT(chutes.front().y, -8.0f);
    EXPECT_GT(chutes.front().y, -8.0f - Player::GRAVITY / 60.0f - 0.01f);
    // A small hop lands softly: below 2 m/s nothing is reported.
    chutes.clear();
    player->place(Vec3(0, 0.1f, 0), 0.0f);
    tree->step(60);
    EXPECT_TRUE(landings.empty());
}
