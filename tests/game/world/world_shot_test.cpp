// The sky, the ground and the light at noon, at dusk and at night, drawn in a real window and
// judged by robust picture measures. The PNGs stay in the build tree for a look.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "game/core/noise_textures.h"
#include "game/world/atmosphere.h"
#include "game/world/terrain.h"
#include "game/world/world_zones.h"

using namespace eng;
using testshot::luma;
using testshot::shot_path;
using game::Atmosphere;
using game::Terrain;

namespace {

constexpr int W = 960, H = 540;

Variant dirt_layout() {
    Variant strip = Variant::dict();
    strip.set("name", "dirt_runway");
    strip.set("mode", 3);
    strip.set("center", Variant(Variant::Array{Variant(14.0), Variant(-60.0)}));
    strip.set("width", 24.0);
    strip.set("length", 400.0);
    strip.set("rot", 20.0);
    Variant l = Variant::dict();
    l.set("strips", Variant(Variant::Array{strip}));
    return l;
}

struct WorldShot : testshot::WindowSuite<W, H> {
    SceneTree tree;
    Renderer* r = nullptr;
    Atmosphere* atmo = nullptr;
    Camera* cam = nullptr;

    void SetUp() override {
        if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
        r = tree.set_service(std::make_unique<Renderer>(window));
        r->set_frame_step(1.0 / 60.0);  // the same picture however loaded the machine
        game::NoiseTextures::install(*r);
        auto* main = testworld::build(tree, {"sky", "ground"});
        ASSERT_TRUE(main->ready());
        atmo = main->world().atmosphere.get();
        auto* terrain = main->world().terrain.get();
        ASSERT_TRUE(atmo && terrain);
        terrain->set_dirt({dirt_layout()});
        // Two crates to throw shadows on the sand.
        auto crate = Material::standard(Color(0.45f, 0.4f, 0.3f, 1.0f), 0.8f);
        for (Vec3 at : {Vec3(-4, 1, -14), Vec3(3, 1.5f, -22)}) {
            auto* b = tree.root()->add<MeshInstance>("Crate", Mesh::box(Vec3(at.y * 2), crate));
            b->set_position(at);
        }
        cam = tree.root()->add<Camera>("Cam");
        cam->set_perspective(70.0f, 0.1f, 16000.0f);
        cam->set_position(Vec3(0, 2.2f, 0));
        cam->set_rotation(Vec3(glm::radians(-6.0f), glm::radians(-20.0f), 0));
        cam->make_current();
    }
    Image shot(float hour, const std::string& png) {
        atmo->set_hour(hour);
        Image img;
        for (int i = 0; i < 3; ++i) {
            window->poll_events();
            tree.step(1);
            r->draw_frame();
            if (i == 2) {
                bool ok = false;
                r->request_screenshot(shot_path(png), [&](bool v) { ok = v; });
                window->present();
                EXPECT_TRUE(ok);
                img = Image::load_png(shot_path(png));
            } else {
                window->present();
            }
        }
        return img;
    }
    int horizon_row() const { return int(cam->project(Vec3(-1800, 0, -5000), Vec2(W, H)).y); }
};

// Spread of the mean brightness over a grid of blocks: flat colour gives about 0.
float block_spread(const Image& img, int x0, int y0, int w, int h, int n) {
    std::vector<float> v;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) v.push_back(luma(img.mean(x0 + i * w / n, y0 + j * h / n, w / n, h / n)));
    float mean = 0, var = 0;
    for (float x : v) mean += x;
    mean /= float(v.size());
    for (float x : v) var += (x - mean) * (x - mean);
    return std::sqrt(var / float(v.size()));
}

}  // namespace

TEST_F(WorldShot, DesertAtNoonDuskAndNight) {
    Image noon = shot(12, "world_noon.png");
    Image dusk = shot(18, "world_dusk.png");
    Image night = shot(20, "world_night.png");
    ASSERT_EQ(noon.width, W);
    int hz = horizon_row();
    ASSERT_GT(hz, H / 5);
    ASSERT_LT(hz, H * 2 / 3);

    Color sky_noon = noon.mean(0, 8, W, hz / 3), sky_dusk = dusk.mean(0, 8, W, hz / 3),
          sky_night = night.mean(0, 8, W, hz / 3);
    Color band_noon = noon.mean(0, hz - 12, W, 8), band_dusk = dusk.mean(0, hz - 12, W, 8);
    Color ground_noon = noon.mean(0, hz + (H - hz) / 3, W, (H - hz) / 2);
    Color ground_dusk = dusk.mean(0, hz + (H - hz) / 3, W, (H - hz) / 2);
    Color ground_night = night.mean(0, hz + (H - hz) / 3, W, (H - hz) / 2);

    // Noon: a blue sky above sand that is warm (red over blue) and not one flat colour.
    EXPECT_GT(sky_noon.z, sky_noon.x + 0.1f) << "noon sky not blue";
    EXPECT_GT(ground_noon.x, ground_noon.z + 0.1f) << "noon ground not sand";
    EXPECT_GT(luma(ground_noon), 0.3f);
    EXPECT_GT(block_spread(noon, 0, hz + 20, W, H - hz - 20, 8), 0.01f) << "ground is a flat colour";

    // Dusk: the horizon turns orange, the light falls, the sky is still lit.
    EXPECT_GT(band_dusk.x - band_dusk.z, band_noon.x - band_noon.z + 0.1f) << "no warm horizon at dusk";
    EXPECT_LT(luma(ground_dusk), luma(ground_noon));
    EXPECT_GT(luma(sky_dusk), 0.1f);

    // Night: dark sky, dim bluish ground.
    EXPECT_LT(luma(sky_night), 0.15f);
    EXPECT_LT(luma(sky_night), luma(sky_noon) * 0.35f);
    EXPECT_LT(luma(ground_night), luma(ground_noon) * 0.6f);

    // The crates throw shadows: the sand just beside a crate, on the sun's far side, is darker.
    Vec3 d = atmo->sun->direction();
    Vec3 base(3, 0, -22);
    Vec3 shade = base + Vec3(d.x, 0, d.z) / glm::length(Vec2(d.x, d.z)) * 2.2f;
    Vec3 open = base + Vec3(6, 0, 0);
    auto px = [&](const Image& img, const Vec3& p) {
        Vec3 s = cam->project(p, Vec2(W, H));
        return img.mean(int(s.x) - 2, int(s.y) - 2, 5, 5);
    };
    Color in_shade = px(noon, shade), in_sun = px(noon, open);
    EXPECT_LT(luma(in_shade), luma(in_sun) * 0.8f) << "no crate shadow";
    // Under a bright sky the shadow is still lit sand, with its colour, not black.
    EXPECT_GT(luma(in_shade), luma(in_sun) * 0.5f) << "shade reads black";
    EXPECT_GT(in_shade.x, in_shade.z) << "shade lost the sand's colour";

}

// From the air toward the jungle and the hills beyond it: darker soil in the jungle circle.
TEST_F(WorldShot, JungleSoilAndHillsFromTheAir) {
    cam->set_position(Vec3(1200, 350, 0));
    cam->set_rotation(Vec3(glm::radians(-7.0f), glm::radians(-90.0f), 0));
    Image img = shot(12, "world_air.png");
    ASSERT_EQ(img.width, W);
    auto px = [&](const Vec3& p, int half) {
        Vec3 s = cam->project(p, Vec2(W, H));
        EXPECT_GT(s.z, 0.0f);
        return img.mean(int(s.x) - half, int(s.y) - half, 2 * half + 1, 2 * half + 1);
    };
    // The haze over 3.6 km pales any ground, so the soil is judged against the same view
    // without the jungle circle: the same place reads clearly darker with it.
    Color jungle = px(Vec3(4800, 0, 0), 12);
    r->set_global("g_biome", Vec4(0.0f));
    img = shot(12, "world_air_no_jungle.png");
    Color bare = px(Vec3(4800, 0, 0), 12);
    game::WorldZones::set_biome_global(tree.root());
    std::printf("jungle soil %.3f without %.3f\n", luma(jungle), luma(bare));
    EXPECT_LT(luma(jungle), luma(bare) * 0.92f) << "no jungle soil";
}
// From above, the dirt strip lies where the layout puts it, turned 20 degrees from +z toward +x.
TEST_F(WorldShot, DirtStripSeenFromAbove) {
    cam->set_position(Vec3(14, 500, -60));
    cam->set_rotation(Vec3(glm::radians(-90.0f), 0, 0));
    Image img = shot(12, "world_dirt_top.png");
    ASSERT_EQ(img.width, W);
    float rot = glm::radians(20.0f);
    Vec3 along(std::sin(rot), 0, std::cos(rot)), across(std::cos(rot), 0, -std::sin(rot));
    auto px = [&](const Vec3& p) {
        Vec3 s = cam->project(p, Vec2(W, H));
        return luma(img.mean(int(s.x) - 2, int(s.y) - 2, 5, 5));
    };
    float on = 0, off = 0;
    for (float t : {-170.0f, -90.0f, 90.0f, 170.0f}) {
        Vec3 p = Vec3(14, 0, -60) + along * t;
        on += px(p);
        off += 0.5f * (px(p + across * 40.0f) + px(p - across * 40.0f));
    }
    EXPECT_LT(on, off * 0.9f) << "no dirt strip where the layout puts it";
    // Past its ends there is sand again.
    float beyond = 0.5f * (px(Vec3(14, 0, -60) + along * 240.0f) + px(Vec3(14, 0, -60) - along * 240.0f));
    EXPECT_GT(beyond, on / 4 * 1.1f);
}
