// A player walks up the cargo plane's lowered ramp into the hold, and rides along standing in
// it while the plane taxies.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "game/core/input_actions.h"
#include "game/player/player.h"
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
