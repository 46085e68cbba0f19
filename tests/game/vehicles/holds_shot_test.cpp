// Two jeeps in the cargo plane's hold in a real window: parked with the ramp down, and then
// banking in flight with the ramp still open, seen from a camera that rides over the ramp.
// The PNGs stay in the build tree for a look.
#include <gtest/gtest.h>

#include <cmath>

#include "support/shot.h"
#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "game/core/input_actions.h"
#include "game/core/noise_textures.h"
#include "game/vehicles/cargo_plane.h"
#include "game/vehicles/jeep.h"
#include "game/vehicles/stowage.h"
#include "game/world/atmosphere.h"

using namespace eng;

namespace {

constexpr int W = 960, H = 540;

}  // namespace

TEST(HoldsShot, TwoJeepsInTheHoldParkedAndBanking) {
    Window window;
    if (!testshot::open_window(window, W, H)) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    auto* r = testworld::drawn(tree, window);
    auto* main = testworld::build(tree, {"sky", "ground"});
    ASSERT_TRUE(main->ready());
    if (auto* atmo = main->world().atmosphere.get()) atmo->set_hour(11.0f);
    eng::Node3D* base = main;

    auto* plane = base->add<game::CargoPlane>();
    plane->build();
    plane->toggle_ramp();
    for (int i = 0; i < 60 * 7; ++i) tree.step(1);
    ASSERT_EQ(plane->ramp_open, 1.0f);
    // Over the lowered ramp under the tail, riding with the plane, looking into the hold.
    auto* cam = plane->add<Camera>("Camera");
    cam->set_perspective(60.0f, 0.1f, 2000.0f);
    cam->set_position(Vec3(0.6f, 2.3f, -8.2f));
    cam->look_at(plane->global_transform().xform(Vec3(-0.2f, 2.0f, 3.0f)));
    cam->make_current();
    const Image empty = testshot::capture(window, tree, r, "holds_empty.png");

    std::vector<NodeRef<Node3D>> jeeps;
    const Transform t = plane->global_transform().orthonormalized();
    const Vec3 spots[] = {Vec3(0.0f, 1.5f, -3.2f), Vec3(0.0f, 1.5f, 2.0f)};
    for (const Vec3& s : spots) {
        auto* j = base->add<game::Jeep>();
        j->build();
        j->set_global_transform(Transform(t.basis, t.xform(s)));
        j->handbrake = true;
        jeeps.emplace_back(j);
    }
    for (int i = 0; i < 120; ++i) tree.step(1);
    auto* hold = game::Stowage::setup(plane, jeeps);
    for (int i = 0; i < 30; ++i) tree.step(1);
    for (const auto& j : jeeps) ASSERT_TRUE(hold->stowed(j.get()));
    const Image parked = testshot::capture(window, tree, r, "holds_two_jeeps_parked.png");
    EXPECT_EQ(r->gl_errors(), 0);
    // Where the hold's floor meets the view's centre, the jeeps stand out from the empty hold.
    auto hold_view = [](const Image& img) { return Vec3(img.mean(W * 2 / 5, H / 2, W / 5, H / 6)); };
    EXPECT_GT(glm::length(hold_view(parked) - hold_view(empty)), 0.03f);

    // Up and away in a 25 degree bank, the ramp still open: the jeeps ride where they were.
    const Mat3 bank(glm::mat3_cast(glm::angleAxis(0.44f, Vec3(0, 0, 1))));
    plane->set_global_transform(Transform(bank, Vec3(0, 300, 0)));
    plane->set_linear_velocity(Vec3(0, 0, 80));
    plane->engine_on = true;
    plane->throttle = 0.7f;
    plane->set_rpm(0.8f);
    plane->wake();
    for (int i = 0; i < 60; ++i) tree.step(1);
    const Image flying = testshot::capture(window, tree, r, "holds_two_jeeps_banking.png", 1);
    EXPECT_EQ(r->gl_errors(), 0);
    const Transform tf = plane->global_transform().orthonormalized();
    // Still there in the picture: the hold's view looks as it did parked, not like the empty one.
    EXPECT_LT(glm::length(hold_view(flying) - hold_view(parked)), glm::length(hold_view(flying) - hold_view(empty)));
    for (size_t i = 0; i < jeeps.size(); ++i) {
        EXPECT_TRUE(hold->stowed(jeeps[i].get()));
        EXPECT_LT(glm::length(tf.xform_inv(jeeps[i]->global_position()) - spots[i]), 0.3f);
    }
}
