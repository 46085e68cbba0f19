// The grown map in a real window (Xvfb, Mesa's software GL): the jungle, an oasis and the desert
// seen from the air, judged by robust colour measures. The PNGs stay in the build tree.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "game/core/noise_textures.h"
#include "game/world/atmosphere.h"
#include "game/world/terrain.h"
#include "game/world/vegetation.h"

using namespace eng;

namespace {

constexpr int W = 960, H = 540;

// Share of pixels in a rectangle whose green channel leads: foliage against sand and sky.
float green_share(const Image& img, int x0, int y0, int w, int h) {
    int n = 0, g = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            Color c = img.get(x, y);
            ++n;
            g += c.y > c.x * 1.05f && c.y > c.z * 1.05f;
        }
    return n ? float(g) / float(n) : 0.0f;
}

// Share of pixels in the colour of grass blades: yellow-green, far less blue than the sand
// (whose blue stays above 0.75 of its green, in sun and in shade alike).
float blade_share(const Image& img, int x0, int y0, int w, int h) {
    int n = 0, d = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            Color c = img.get(x, y);
            ++n;
            d += c.z < c.y * 0.72f;
        }
    return n ? float(d) / float(n) : 0.0f;
}

// Of the trees the grid holds in reach of the camera, the share that shows where it stands:
// somewhere between its foot and its crown a pixel clearly darker than the sand beside it.
float trees_seen(const Image& img, const Camera* cam, const std::vector<game::TreeKey>& keys, float near, float far,
                 Vec3 offset, int* counted) {
    int n = 0, seen = 0;
    Vec3 eye = cam->global_transform().origin;
    Vec3 right = glm::normalize(glm::cross(cam->global_transform().basis * Vec3(0, 0, -1), Vec3(0, 1, 0)));
    for (const game::TreeKey& k : keys) {
        float crown = 0.0f, radius = 0.0f;
        for (const auto& kind : game::Vegetation::KINDS())
            if (kind.model == k.model) crown = kind.crown_h * k.scale, radius = kind.crown_r * k.scale;
        Vec3 foot = Vec3(k.x, 0, k.z) + offset;
        float d = glm::distance(foot, eye);
        if (crown <= 0.0f || d < near || d > far) continue;
        Vec3 a = cam->project(foot + Vec3(0, 0.5f, 0), Vec2(W, H)), b = cam->project(foot + Vec3(0, crown, 0), Vec2(W, H));
        Vec3 l = cam->project(foot - right * (radius * 2.5f), Vec2(W, H)), r = cam->project(foot + right * (radius * 2.5f), Vec2(W, H));
        if (a.z <= 0 || l.x < 3 || r.x > W - 4 || b.y < 3 || a.y > H - 4) continue;
        float sand = 0.5f * (testshot::luma(img.mean(int(l.x) - 2, int(l.y) - 2, 5, 5)) +
                             testshot::luma(img.mean(int(r.x) - 2, int(r.y) - 2, 5, 5)));
        float darkest = 1.0f;
        for (int y = int(b.y); y <= int(a.y); ++y)
            for (int x = int(a.x) - 1; x <= int(a.x) + 1; ++x) darkest = std::min(darkest, testshot::luma(img.get(x, y)));
        ++n;
        seen += darkest < sand * 0.8f;
    }
    if (counted) *counted = n;
    return n ? float(seen) / float(n) : 0.0f;
}

}  // namespace

TEST(VegetationShot, JungleOasisAndDesertLookGrown) {
    Window window;
    if (!testshot::open_window(window, W, H)) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    auto* r = tree.set_service(std::make_unique<Renderer>(&window));
    r->set_frame_step(1.0 / 60.0);  // the same picture however loaded the machine

    game::NoiseTextures::install(*r);
    // Impostor bakes draw off-screen views while loading: frames are drawn meanwhile.
    auto* main = testworld::build(tree, {"sky", "ground", "vegetation"}, {"--mode=real"}, [&] {
        window.poll_events();
        tree.step(1);
        r->draw_frame();
        window.present();
    });
    bool built = main->ready();
    auto* atmo = main->world().atmosphere.get();
    auto* veg = main->world().vegetation.get();
    ASSERT_TRUE(atmo && veg);
    atmo->set_hour(12.5f);
    auto* cam = tree.root()->add<Camera>("Camera");
    cam->set_perspective(70.0f, 0.1f, 16000.0f);
    cam->make_current();
    cam->set_position(Vec3(4800, 1.7f, 0));
    ASSERT_TRUE(built);

    // Stand in a small clearing near the jungle's heart, looking down-sun so lit sides show.
    Vec3 clearing(4800, 1.7f, 0);
    for (int i = 0; i < 2500 && !veg->trees_near(clearing, 11.0f).empty(); ++i)
        clearing = Vec3(4800 - 4.0f * float(i % 50), 1.7f, 4.0f * float(i / 50));
    struct View {
        const char* png;
        Vec3 eye, target;
        float y0, y1;     // rows measured, as fractions of the height
        float min_green;
        float min_grass = 0.0f;  // share of blade-coloured pixels in the lowest third
    };
    const View views[] = {
        {"veg_jungle.png", clearing, clearing + Vec3(50, 4.0f, -30), 0.2f, 0.8f, 0.3f},
        {"veg_oasis.png", {-1300 - 110, 4.0f, 420 + 60}, {-1300, 5.0f, 420}, 0.35f, 0.6f, 0.03f},
        // The desert from a low flight: sparse acacias, judged tree by tree below.
        {"veg_desert_air.png", {-600, 70, 500}, {100, 0, 0}, 0.45f, 1.0f, 0.0f},
        // The jungle's edge from 300 m out in the desert: far levels and flat cards.
        {"veg_jungle_edge.png", {2450, 8.0f, 0}, {3200, 6.0f, 0}, 0.35f, 0.55f, 0.2f},
        // The canopy from a low flight.
        {"veg_jungle_air.png", {3900, 120, 700}, {4800, 0, 0}, 0.45f, 1.0f, 0.5f},
        // East of the base at eye height: grass at the feet, pictures of trees to the horizon.
        {"veg_base_east.png", {560, 1.7f, -150}, {660, 1.0f, -150}, 0.44f, 0.5f, 0.02f, 0.025f},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.png);
        cam->set_position(v.eye);
        cam->look_at(v.target);
        veg->stream_now(v.eye);
        Image img = testshot::capture(window, tree, r, v.png);
        ASSERT_EQ(img.width, W);
        int y0 = int(v.y0 * H), y1 = int(v.y1 * H);
        if (v.min_green > 0.0f) {
            EXPECT_GT(green_share(img, 0, y0, W, y1 - y0), v.min_green);
        }
        if (v.min_grass > 0.0f) {
            EXPECT_GT(blade_share(img, 0, H * 2 / 3, W, H / 3), v.min_grass);
        }
        if (std::string(v.png) == "veg_desert_air.png") {
            // Nearly every tree in reach shows; the same test 57 m aside, on bare sand, finds
            // next to none, so the measure tells trees from their absence.
            auto keys = veg->trees_near(v.eye, 1500.0f);
            int n = 0, n_aside = 0;
            float seen = trees_seen(img, cam, keys, 80.0f, 900.0f, Vec3(0.0f), &n);
            float aside = trees_seen(img, cam, keys, 80.0f, 900.0f, Vec3(40.0f, 0, 40.0f), &n_aside);
            std::printf("desert trees seen %.3f of %d, aside %.3f of %d\n", seen, n, aside, n_aside);
            EXPECT_GE(n, 15) << "too few trees in reach to judge";
            EXPECT_GT(seen, 0.75f) << "trees in reach missing from the picture";
            EXPECT_LT(aside, 0.2f);
        }
    }
}
