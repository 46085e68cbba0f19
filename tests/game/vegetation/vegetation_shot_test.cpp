// The grown map in a real window (Xvfb, Mesa's software GL): the jungle, an oasis and the desert
// seen from the air, judged by robust colour measures. The PNGs stay in the build tree.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include <cstdlib>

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

// Share of pixels darker than lit sand: grass blades and their shade.
float dark_share(const Image& img, int x0, int y0, int w, int h) {
    int n = 0, d = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            Color c = img.get(x, y);
            ++n;
            d += 0.3f * c.x + 0.59f * c.y + 0.11f * c.z < 150.0f / 255.0f;
        }
    return n ? float(d) / float(n) : 0.0f;
}

}  // namespace

TEST(VegetationShot, JungleOasisAndDesertLookGrown) {
    Window window;
    if (!testshot::open_window(window, W, H)) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    auto* r = tree.set_service(std::make_unique<Renderer>(&window));

    r->set_global("g_noise", game::NoiseTextures::texture(game::NoiseTextures::noise_tex()));
    r->set_global("g_cells", game::NoiseTextures::texture(game::NoiseTextures::cells_tex()));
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
        float min_grass = 0.0f;  // share of blade-dark pixels in the lowest third
    };
    const View views[] = {
        {"veg_jungle.png", clearing, clearing + Vec3(50, 4.0f, -30), 0.2f, 0.8f, 0.3f},
        {"veg_oasis.png", {-1300 - 110, 4.0f, 420 + 60}, {-1300, 5.0f, 420}, 0.35f, 0.6f, 0.03f},
        {"veg_desert_air.png", {-600, 70, 500}, {100, 0, 0}, 0.45f, 1.0f, 0.0006f},
        // The jungle's edge from 300 m out in the desert: far levels and flat cards.
        {"veg_jungle_edge.png", {2450, 8.0f, 0}, {3200, 6.0f, 0}, 0.35f, 0.55f, 0.2f},
        // The canopy from a low flight.
        {"veg_jungle_air.png", {3900, 120, 700}, {4800, 0, 0}, 0.45f, 1.0f, 0.5f},
        // East of the base at eye height: grass at the feet, pictures of trees to the horizon.
        {"veg_base_east.png", {560, 1.7f, -150}, {660, 1.0f, -150}, 0.44f, 0.5f, 0.02f, 0.018f},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.png);
        cam->set_position(v.eye);
        cam->look_at(v.target);
        veg->stream_now(v.eye);
        Image img = testshot::capture(window, tree, r, v.png);
        ASSERT_EQ(img.width, W);
        int y0 = int(v.y0 * H), y1 = int(v.y1 * H);
        EXPECT_GT(green_share(img, 0, y0, W, y1 - y0), v.min_green);
        if (v.min_grass > 0.0f) {
            EXPECT_GT(dark_share(img, 0, H * 2 / 3, W, H / 3), v.min_grass);
        }
    }
}
