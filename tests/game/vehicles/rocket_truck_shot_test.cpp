// The rocket truck from the side in a real window, first stowed, then deployed: the jacks
// stand on the ground beside it on their outriggers and the rack stands raised and turned,
// loaded with its rockets, above the bed where the stowed picture shows sky; and a ripple's
// bursts on open ground. The PNGs stay in the build tree for a look.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "game/combat/artillery_rocket.h"
#include "game/combat/rocket_launcher.h"
#include "game/core/input_actions.h"
#include "game/core/model_kit.h"
#include "game/core/noise_textures.h"
#include "game/vehicles/rocket_truck.h"
#include "game/world/atmosphere.h"

using namespace eng;

namespace {

constexpr int W = 960, H = 540;

}  // namespace

TEST(RocketTruckShot, DeployedWithItsRackRaised) {
    Window window;
    if (!testshot::open_window(window, W, H)) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    auto* r = testworld::drawn(tree, window);
    auto* main = testworld::build(tree, {"sky", "ground", "projectiles"});
    ASSERT_TRUE(main->ready());
    if (auto* atmo = main->world().atmosphere.get()) atmo->set_hour(12.0f);

    // From the truck's left side (+X) and a little ahead, a bit above the bed.
    auto* cam = main->add<Camera>("Camera");
    cam->set_perspective(45.0f, 0.1f, 500.0f);
    cam->set_position(Vec3(17.0f, 3.0f, 5.0f));
    cam->look_at(Vec3(0.0f, 2.2f, -0.5f));
    cam->make_current();

    auto* truck = main->add<game::RocketTruck>();
    truck->build();
    truck->set_position(Vec3(0, 0.3f, 0));
    for (int i = 0; i < 90; ++i) tree.step(1);
    game::RocketLauncher* l = truck->launcher();
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->total(), 20);
    const Image stowed = testshot::capture(window, tree, r, "rocket_truck_stowed.png");

    // Jacks down, the rack raised 40 degrees and turned toward the camera's side.
    l->jack = 1.0f;
    l->el = 0.7f;
    l->yaw = 0.5f;
    l->pose();
    const Image deployed = testshot::capture(window, tree, r, "rocket_truck_deployed.png");
    EXPECT_EQ(r->gl_errors(), 0);
    ASSERT_EQ(deployed.width, W);

    auto mean_at = [&](const Image& img, const Vec3& p) {
        const Vec3 s = cam->project(p, Vec2(W, H));
        return img.mean(int(s.x) - 3, int(s.y) - 3, 6, 6);
    };
    auto differs = [&](const Vec3& p) { return glm::length(Vec3(mean_at(deployed, p)) - Vec3(mean_at(stowed, p))); };
    // The rack's raised front end, where the stowed truck leaves sky.
    Node3D* m = game::ModelKit::find(truck->model.get(), "Muzzle_13");
    ASSERT_NE(m, nullptr);
    const Vec3 mouth = m->global_position();
    EXPECT_GT(mouth.y, 4.0f) << "raised";
    EXPECT_GT(differs(mouth - glm::normalize(m->global_transform().basis[2]) * 0.6f), 0.12f) << "the raised rack";
    // A jack's foot on the ground out beside the front wheel.
    Node3D* jack = game::ModelKit::find(truck->model.get(), "Jack_FL");
    ASSERT_NE(jack, nullptr);
    const Vec3 foot = jack->global_position() - Vec3(0, 0.3f, 0);
    EXPECT_LT(foot.y, 0.6f);
    EXPECT_GT(foot.x, 1.6f) << "out on its outrigger";
    EXPECT_GT(differs(foot), 0.08f) << "the jack stands where there was ground";
}

TEST(RocketTruckShot, ARipplesBurstsOnOpenGround) {
    Window window;
    if (!testshot::open_window(window, W, H)) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    auto* r = testworld::drawn(tree, window);
    auto* main = testworld::build(tree, {"sky", "ground", "marks", "bullets", "projectiles"});
    ASSERT_TRUE(main->ready());
    if (auto* atmo = main->world().atmosphere.get()) atmo->set_hour(12.0f);
    auto* cam = main->add<Camera>("Camera");
    cam->set_perspective(50.0f, 0.1f, 2000.0f);
    cam->set_position(Vec3(0.0f, 6.0f, 70.0f));
    cam->look_at(Vec3(0.0f, 4.0f, 0.0f));
    cam->make_current();
    const Image before = testshot::capture(window, tree, r, "artillery_bursts_before.png");

    // Five rockets from a launcher 300 m off to the side, on their arcs to a row of points.
    auto& impacts = game::ArtilleryRocket::state(main)->impacts;
    for (int i = 0; i < 5; ++i) {
        const Vec3 from(-300.0f, 2.0f, -4.0f * float(i)), to(-12.0f + 6.0f * float(i), 0.0f, -4.0f * float(i));
        game::ArtilleryRocket::launch(main, from, game::RocketLauncher::ballistic(from, to, 0.45f), {}, 0);
    }
    for (int i = 0; i < 60 * 20 && impacts.size() < 5; ++i) tree.step(1);
    ASSERT_EQ(impacts.size(), 5u);
    const Image bursts = testshot::capture(window, tree, r, "artillery_bursts.png", 8);
    EXPECT_EQ(r->gl_errors(), 0);
    // Fire, smoke and scorch at the points, where there was bare ground.
    float most = 0.0f;
    for (const auto& im : impacts) {
        const Vec3 s = cam->project(Vec3(im.pos.x, 0.5f, im.pos.y), Vec2(W, H));
        most = std::max(most, glm::length(Vec3(bursts.mean(int(s.x) - 4, int(s.y) - 4, 8, 8)) -
                                          Vec3(before.mean(int(s.x) - 4, int(s.y) - 4, 8, 8))));
    }
    EXPECT_GT(most, 0.1f) << "the bursts show";
}
