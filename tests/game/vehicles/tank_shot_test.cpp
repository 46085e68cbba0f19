// The tank from the side in a real window: the hull and turret stand out from the empty sand,
// its tracks run dark under the wheels, and a fired shell leaves smoke at the muzzle. The PNGs
// stay in the build tree for a look.
#include <gtest/gtest.h>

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
#include "game/world/atmosphere.h"
#include "game/vehicles/tank.h"

using namespace eng;

namespace {

constexpr int W = 960, H = 540;

}  // namespace

TEST(TankShot, TheTankFromTheSideWithItsTracksAndMuzzleSmoke) {
    Window window;
    if (!testshot::open_window(window, W, H)) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    auto* r = testworld::drawn(tree, window);
    // The desert at midday, with the world's effects for the muzzle smoke.
    auto* main = testworld::build(tree, {"sky", "ground"});
    ASSERT_TRUE(main->ready());
    if (auto* atmo = main->world().atmosphere.get()) atmo->set_hour(12.0f);
    eng::Node3D* base = main;
    const float gy = 0.0f;
    (void)gy;

    // From the tank's left side (+X), level with its hull.
    auto* cam = base->add<Camera>("Camera");
    cam->set_perspective(40.0f, 0.1f, 500.0f);
    cam->set_position(Vec3(17.0f, 1.6f, 0.5f));
    cam->look_at(Vec3(0.0f, 1.2f, 0.5f));
    cam->make_current();

    const Image empty = testshot::capture(window, tree, r, "tank_absent.png");
    auto* tank = base->add<game::Tank>();
    tank->build();
    tank->set_position(Vec3(0, 0.3f, 0));
    for (int i = 0; i < 90; ++i) tree.step(1);
    const Image with = testshot::capture(window, tree, r, "tank_side.png");
    EXPECT_EQ(r->gl_errors(), 0);
    ASSERT_EQ(with.width, W);

    auto px = [&](const Vec3& p) {
        const Vec3 s = cam->project(p, Vec2(W, H));
        return Vec2(s.x, s.y);
    };
    auto mean_at = [&](const Image& img, const Vec3& p) {
        const Vec2 s = px(p);
        return img.mean(int(s.x) - 3, int(s.y) - 3, 6, 6);
    };
    using testshot::luma;
    // The hull's flank, the turret and the track under the road wheels, against the empty view.
    const Vec3 flank(1.8f, 1.2f, 0.0f), turret(1.3f, 2.0f, -0.3f), track(1.8f, 0.04f, 1.3f);
    for (const Vec3& p : {flank, turret})
        EXPECT_GT(glm::length(Vec3(mean_at(with, p)) - Vec3(mean_at(empty, p))), 0.12f) << p.y;
    EXPECT_LT(luma(mean_at(with, track)), luma(mean_at(empty, track)) - 0.25f) << "dark track on the sand";
    EXPECT_LT(luma(mean_at(with, track)), luma(mean_at(with, flank))) << "the track darker than the paint";
    // The gun reaches far ahead of the hull.
    const Vec3 barrel(0.0f, 2.07f, 4.2f);
    EXPECT_GT(glm::length(Vec3(mean_at(with, barrel)) - Vec3(mean_at(empty, barrel))), 0.12f) << "the gun";

    // A shot: the muzzle's smoke hangs in front of the gun a moment later.
    auto* gunner = base->add<Node>("Gunner");
    tank->occupy("gunner", gunner);
    const Vec3 aim = tank->global_transform().xform(Vec3(0.0f, 2.2f, 400.0f));
    tank->set_trigger("gunner", false, aim);
    tree.step(2);
    const Image before = testshot::capture(window, tree, r, "tank_before_shot.png", 2);
    tank->set_trigger("gunner", true, aim);
    for (int i = 0; i < 6; ++i) tree.step(1);
    const Image smoke = testshot::capture(window, tree, r, "tank_shot.png", 2);
    EXPECT_EQ(tank->shots, 1);
    // Somewhere in the box ahead of the muzzle the picture changed.
    const Vec2 a = px(Vec3(0.0f, 0.8f, 5.3f)), b = px(Vec3(0.0f, 3.8f, 9.5f));
    float most = 0.0f;
    for (int y = int(std::min(a.y, b.y)); y < int(std::max(a.y, b.y)); y += 6)
        for (int x = int(std::min(a.x, b.x)); x < int(std::max(a.x, b.x)); x += 6)
            most = std::max(most, glm::length(Vec3(smoke.mean(x, y, 6, 6)) - Vec3(before.mean(x, y, 6, 6))));
    EXPECT_GT(most, 0.1f) << "smoke and flash at the muzzle";
}
