// A player walks up the cargo plane's lowered ramp into the hold, and rides along standing in
// it while the plane taxies; another opens a side door with his door key and walks up its
// boarding ladder into the cabin.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "game/core/input_actions.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/vehicles/boarding_ladder.h"
#include "game/vehicles/cargo_plane.h"
#include "tests/support/fixture_car.h"
#include "tests/support/world_build.h"

using namespace eng;
using game::CargoPlane;
using game::Player;

TEST(PlaneBoarding, UpTheRampIntoTheHoldAndAlongForTheRide) {
    SceneTree tree;
    InputMap* input = InputMap::install(tree);
    game::InputActions::install(tree);
    auto* main = testworld::build(tree, {});
    ASSERT_TRUE(main->ready());
    input->set_mouse_mode(InputMap::MouseMode::Visible);
    testcar::add_ground(main, true);
    auto* plane = main->add<CargoPlane>();
    plane->build();
    plane->toggle_ramp();
    tree.step(60 * 7);
    ASSERT_EQ(plane->ramp_open, 1.0f);

    // Behind the ramp's lip, facing the plane (yaw 0 looks along -Z).
    auto* player = main->add<Player>();
    player->build();
    player->place(Vec3(0, 0, -16), 3.14159265f);
    player->vehicles = {plane};
    tree.step(2);
    input->feed_key(SDL_SCANCODE_W, true);
    int t = 0;
    for (; t < 60 * 12 && !plane->hold_contains(player->global_position() + Vec3(0, 0.5f, 0)); ++t) tree.step(1);
    tree.step(60);
    input->feed_key(SDL_SCANCODE_W, false);
    tree.step(30);
    const Vec3 in = plane->global_transform().orthonormalized().xform_inv(player->global_position());
    ASSERT_TRUE(plane->hold_contains(player->global_position() + Vec3(0, 0.5f, 0))) << in.x << " " << in.y << " " << in.z;
    EXPECT_NEAR(in.y, 1.45f, 0.1f) << "on the hold's floor";
    EXPECT_TRUE(plane->cabin_contains(player->global_position() + Vec3(0, 0.5f, 0)));
    EXPECT_EQ(player->carrier.get(), plane);

    // The ramp comes up, the plane taxies off; its rider keeps his place in it.
    plane->toggle_ramp();
    tree.step(60 * 7);
    ASSERT_EQ(plane->ramp_open, 0.0f);
    plane->engine_on = true;
    plane->piloted = true;
    plane->set_rpm(native::AircraftBody::IDLE_RPM);
    plane->taxi = 1.0f;
    tree.step(60 * 5);
    EXPECT_GT(plane->global_position().z, 8.0f);
    const Vec3 rode = plane->global_transform().orthonormalized().xform_inv(player->global_position());
    EXPECT_LT(glm::length(rode - in), 0.3f) << rode.x << " " << rode.y << " " << rode.z;
}

TEST(PlaneBoarding, TheDoorKeyFoldsOutTheSideLadderAndHeWalksUpItIntoTheCabin) {
    SceneTree tree;
    InputMap* input = InputMap::install(tree);
    game::InputActions::install(tree);
    auto* main = testworld::build(tree, {});
    ASSERT_TRUE(main->ready());
    input->set_mouse_mode(InputMap::MouseMode::Visible);
    testcar::add_ground(main, true);
    auto* plane = main->add<CargoPlane>();
    plane->build();
    tree.step(60);
    const Transform pt = plane->global_transform().orthonormalized();
    ASSERT_FALSE(plane->doors.empty());
    const CargoPlane::PlaneDoor& door = plane->doors[0];
    ASSERT_EQ(door.ladder.side, 1) << "the left door's ladder";

    // Beside the left door outside, facing the plane: yaw pi/2 looks along -X.
    auto* player = main->add<Player>();
    player->build();
    game::PlayerSeats::attach(*player);
    const Vec3 sill = door.ladder.mid;
    player->place(pt.xform(Vec3(sill.x + 1.0f, 0.0f, sill.z)), 1.5707963f);
    player->vehicles = {plane};
    tree.step(10);
    ASSERT_EQ(plane->near_door(player->global_position()), door.name);
    input->feed_key(SDL_SCANCODE_Q, true);
    tree.step(1);
    input->feed_key(SDL_SCANCODE_Q, false);
    tree.step(60);
    ASSERT_EQ(plane->doors[0].open, 1.0f) << "the door key opened it";
    ASSERT_EQ(plane->doors[0].ladder.t, 1.0f) << "and its ladder folded out";
    ASSERT_TRUE(plane->shape_enabled(plane->doors[0].ladder.shape)) << "a slope to stand on";

    // Up the ladder and through the door.
    input->feed_key(SDL_SCANCODE_W, true);
    // Outside the fuselage and half way up: he stands on the ladder's slope.
    bool on_ladder = false;
    for (int t = 0; t < 60 * 6 && !plane->cabin_contains(player->global_position() + Vec3(0, 0.5f, 0)); ++t) {
        tree.step(1);
        const Vec3 l = pt.xform_inv(player->global_position());
        on_ladder = on_ladder || (l.x > sill.x + 0.3f && l.y > 0.4f && l.y < sill.y - 0.3f);
    }
    EXPECT_TRUE(on_ladder);
    tree.step(30);
    input->feed_key(SDL_SCANCODE_W, false);
    tree.step(30);
    const Vec3 in = pt.xform_inv(player->global_position());
    ASSERT_TRUE(plane->cabin_contains(player->global_position() + Vec3(0, 0.5f, 0))) << in.x << " " << in.y << " " << in.z;
    EXPECT_NEAR(in.y, sill.y, 0.1f) << "on the cabin floor";
    EXPECT_LT(in.x, sill.x) << "inside the door";
    EXPECT_EQ(player->carrier.get(), plane);
}
