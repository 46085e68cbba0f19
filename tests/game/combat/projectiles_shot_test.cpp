// Rockets, smoke and flares against the desert at noon, drawn in a real window: a rocket
// crossing the view leaves a trail of puffs behind its glow, a smoke grenade's cloud covers the
// ground behind it, a salvo of flares burns bright in the sky, and a far tracer is still seen.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "game/combat/bullets.h"
#include "game/combat/flares.h"
#include "game/combat/rocket.h"
#include "game/combat/smoke_screen.h"
#include "game/core/noise_textures.h"
#include "game/world/atmosphere.h"

using namespace eng;
using testshot::luma;

namespace {

constexpr int W = 960, H = 540;

struct ProjectileShot : testshot::WindowSuite<W, H> {
    SceneTree tree;
    Renderer* r = nullptr;
    Node3D* world = nullptr;
    Camera* cam = nullptr;

    void SetUp() override {
        if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
        r = tree.set_service(std::make_unique<Renderer>(window));
        r->set_frame_step(1.0 / 60.0);
        game::NoiseTextures::install(*r);
        auto* main = testworld::build(tree, {"sky", "ground", "bullets", "projectiles"});
        ASSERT_TRUE(main->ready());
        world = main;
        auto* atmo = main->world().atmosphere.get();
        ASSERT_TRUE(atmo);
        atmo->set_hour(12.0f);
        cam = world->add<Camera>("Cam");
        cam->set_perspective(70.0f, 0.1f, 16000.0f);
        cam->set_position(Vec3(0, 4.0f, 0));
        cam->make_current();
    }
    Vec2 at(const Vec3& p) const {
        Vec3 s = cam->project(p, Vec2(W, H));
        return Vec2(s.x, s.y);
    }
    // Pixels of a box whose colour moved from before by more than `by` in brightness.
    static int changed(const Image& after, const Image& before, int x0, int y0, int w, int h, float by) {
        int n = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                if (std::abs(luma(after.get(x, y)) - luma(before.get(x, y))) > by) ++n;
        return n;
    }
};

TEST_F(ProjectileShot, RocketTrailSmokeCloudAndFlares) {
    Image before = testshot::capture(*window, tree, r, "projectiles_before.png");
    ASSERT_EQ(before.width, W);

    // A heavy rocket leaving 6 m ahead toward the right, high enough to meet nothing: it is
    // slow at first, so its first puffs stand close together where it left.
    game::Rocket* rk = game::Rocket::launch(world, Vec3(-3, 4.3f, -6), Vec3(1, 0, 0), Vec3(0), true, {});
    ASSERT_NE(rk, nullptr);
    Image trail = testshot::capture(*window, tree, r, "projectiles_trail.png", 60);
    EXPECT_EQ(r->gl_errors(), 0);
    // Along the first metres it flew: puffs that the empty sky did not have; as far above
    // them the sky changed no more than its grain.
    Vec2 a = at(Vec3(-3, 4.3f, -6)), b = at(Vec3(3, 4.3f, -6));
    ASSERT_GT(b.x - a.x, 150.0f);
    int y0 = int(std::min(a.y, b.y)) - 50;
    int line = changed(trail, before, int(a.x), y0, int(b.x - a.x), 60, 0.04f);
    int sky = changed(trail, before, int(a.x), 10, int(b.x - a.x), 60, 0.04f);
    // Without a rocket neither band changes (0 of 0); its few soft puffs change about a hundred.
    EXPECT_GT(line, sky + 40) << "no smoke trail (line " << line << ", sky " << sky << ")";

    // A smoke grenade's cloud 30 m ahead, once it has risen, covers the ground there.
    game::SmokeScreen::cloud(world, Vec3(0, 0, -30), 30.0f);
    Image smoke = testshot::capture(*window, tree, r, "projectiles_smoke.png", 90);
    Vec2 c = at(Vec3(0, 3, -30));
    EXPECT_GT(changed(smoke, before, int(c.x) - 60, int(c.y) - 40, 120, 80, 0.04f), 120 * 80 / 2) << "no cloud";

    // A salvo of flares high ahead: bright warm points.
    game::Flares::burst(world, Vec3(30, 40, -60), Vec3(0), Vec3(0, 0, 1));
    Image flares = testshot::capture(*window, tree, r, "projectiles_flares.png", 10);
    EXPECT_EQ(r->gl_errors(), 0);
    int bright = 0;
    for (int y = 0; y < H / 2; ++y)
        for (int x = W / 2; x < W; ++x)
            if (luma(flares.get(x, y)) > luma(smoke.get(x, y)) + 0.15f) ++bright;
    EXPECT_GT(bright, 100) << "no burning flares";
}

}  // namespace

// A tracer crossing the view 250 m away, against the sky: widened to a pixel or two it shows
// as a dash about a dozen pixels long; at its own 1.5 cm across it fell between the pixels and
// changed none.
TEST_F(ProjectileShot, AFarTracerShowsAgainstTheSky) {
    Image before = testshot::capture(*window, tree, r, "tracer_before.png");
    ASSERT_EQ(before.width, W);
    game::Bullets::shoot(world, Vec3(-60, 24, -250), Vec3(700, 0, 0), 0.0f, nullptr, true, "");
    Image after = testshot::capture(*window, tree, r, "tracer_far.png", 3);
    EXPECT_EQ(r->gl_errors(), 0);
    const float y = at(Vec3(0, 24, -250)).y;
    ASSERT_GT(y, 20.0f);
    const int line = changed(after, before, 0, int(y) - 6, W, 12, 0.05f);
    const int above = changed(after, before, 0, int(y) - 40, W, 12, 0.05f);
    EXPECT_GT(line, 6) << "no streak where the tracer flies (" << line << ")";
    EXPECT_LT(above, 5) << "the sky above it changed (" << above << ")";
}
