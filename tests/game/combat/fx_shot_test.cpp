// One explosion and one spark impact against the desert at noon, drawn in a real window: the
// blast must light up its part of the picture and the sparks theirs, with no GL errors.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "game/combat/fx.h"
#include "game/core/noise_textures.h"
#include "game/world/atmosphere.h"

using namespace eng;
using testshot::luma;

namespace {

constexpr int W = 960, H = 540;

struct FxShot : testshot::WindowSuite<W, H> {
    SceneTree tree;
    Renderer* r = nullptr;
    Node3D* world = nullptr;
    Camera* cam = nullptr;

    void SetUp() override {
        if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
        r = tree.set_service(std::make_unique<Renderer>(window));
        r->set_frame_step(1.0 / 60.0);
        game::NoiseTextures::install(*r);
        auto* main = testworld::build(tree, {"sky", "ground"});
        ASSERT_TRUE(main->ready());
        world = main;
        auto* atmo = main->world().atmosphere.get();
        ASSERT_TRUE(atmo);
        atmo->set_hour(18.5f);
        cam = world->add<Camera>("Cam");
        cam->set_perspective(70.0f, 0.1f, 16000.0f);
        cam->set_position(Vec3(0, 6.0f, 0));
        cam->set_rotation(Vec3(glm::radians(-24.0f), 0, 0));
        cam->make_current();
    }
    Vec2 at(const Vec3& p) const {
        Vec3 s = cam->project(p, Vec2(W, H));
        return Vec2(s.x, s.y);
    }
    // Pixels of a window around a point whose brightness rose by more than `by`.
    static int brighter(const Image& after, const Image& before, Vec2 c, int half, float by) {
        int n = 0;
        for (int y = int(c.y) - half; y <= int(c.y) + half; ++y)
            for (int x = int(c.x) - half; x <= int(c.x) + half; ++x)
                if (luma(after.get(x, y)) > luma(before.get(x, y)) + by) ++n;
        return n;
    }
};

TEST_F(FxShot, ExplosionAndSparksLightTheDesert) {
    Image before = testshot::capture(*window, tree, r, "fx_before.png");
    ASSERT_EQ(before.width, W);

    const Vec3 blast(0, 0.5f, -14), spark(2.0f, 0.3f, -6);
    game::Fx::explosion(world, blast, 2.0f);
    for (int i = 0; i < 3; ++i) game::Fx::impact(world, spark, Vec3(0, 1, 0), true);
    Image after = testshot::capture(*window, tree, r, "fx_explosion.png", 15);
    EXPECT_EQ(r->gl_errors(), 0);
    // The fireball: its part of the picture is brighter than before and than the ground beside.
    Vec2 b = at(blast + Vec3(0, 0.3f, 0));
    ASSERT_GT(b.x, 100);
    ASSERT_LT(b.x, W - 100);
    Color core = after.mean(int(b.x) - 25, int(b.y) - 25, 50, 50);
    Color core_before = before.mean(int(b.x) - 25, int(b.y) - 25, 50, 50);
    Color beside = after.mean(int(b.x) + 200, int(b.y) - 25, 50, 50);
    EXPECT_GT(luma(core), luma(core_before) + 0.08f) << "no fireball";
    EXPECT_GT(luma(core), luma(beside) + 0.05f) << "fireball not brighter than the ground beside";
    EXPECT_GT(core.x, core.z + 0.1f) << "fireball not warm";
    EXPECT_GT(brighter(after, before, b, 60, 0.15f), 400) << "fireball too small";

    // The sparks: a few bright points where there were none.
    Vec2 s = at(spark);
    EXPECT_GT(brighter(after, before, s, 40, 0.12f), 3) << "no sparks";
    // Far from both, the picture is unchanged.
    EXPECT_LT(brighter(after, before, Vec2(80, H - 60), 40, 0.12f), 5);
}

}  // namespace
