// Both airfields on the terrain under the real sky, in a real window (Xvfb, Mesa's software
// GL), from a few views a player would see; judged by robust measures. PNGs stay in the build.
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
#include "game/world/airfield.h"
#include "game/world/atmosphere.h"
#include "game/world/door.h"
#include "game/world/terrain.h"

using namespace eng;

namespace {

constexpr int W = 960, H = 540;

// Share of grey pixels (concrete, metal walls) in a band: sand is much redder than blue.
float grey_share(const Image& img, int y0, int y1) {
    int n = 0, g = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < img.width; ++x) {
            Color c = img.get(x, y);
            ++n;
            g += c.x > 0.15f && c.z > c.x * 0.82f;
        }
    return n ? float(g) / float(n) : 0.0f;
}

}  // namespace

TEST(AirfieldShot, BothAirfieldsFromTheGroundAndTheAir) {
    Window window;
    if (!testshot::open_window(window, W, H)) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    auto* r = tree.set_service(std::make_unique<Renderer>(&window));
    r->set_global("g_noise", game::NoiseTextures::texture(game::NoiseTextures::noise_tex()));
    r->set_global("g_cells", game::NoiseTextures::texture(game::NoiseTextures::cells_tex()));
    auto* main = testworld::build(tree, {"sky", "ground", "airfield", "jungle"});
    ASSERT_TRUE(main->ready());
    auto* atmo = main->world().atmosphere.get();
    auto* terrain = main->world().terrain.get();
    ASSERT_TRUE(atmo && terrain && main->world().airfield.get() && main->world().jungle.get());
    atmo->set_hour(10.5f);
    terrain->set_dirt_edge(7.0f);
    auto* cam = tree.root()->add<Camera>("Camera");
    cam->set_perspective(70.0f, 0.1f, 16000.0f);
    cam->make_current();

    struct View {
        const char* png;
        Vec3 eye, target;
        float min_grey;
    };
    const View views[] = {
        // Standing on the apron, looking at the hangars.
        {"airfield_hangars.png", {215, 1.7f, 40}, {320, 4.0f, 70}, 0.15f},
        // By the control tower, toward the barracks and the command post.
        {"airfield_camp.png", {215, 2.0f, -115}, {300, 1.0f, -170}, 0.05f},
        // The whole base from the air, the runway beyond.
        {"airfield_base_air.png", {520, 180, -420}, {150, 0, 0}, 0.01f},
        // Close by: the control tower with its glass cab and ladder, a barracks and the post.
        {"airfield_tower.png", {225, 3.0f, -75}, {240, 5.0f, -95}, 0.05f},
        // The middle hangar with its sliding doors open, from the hangar apron.
        {"airfield_hangar_open.png", {268, 2.0f, 80}, {320, 4.0f, 70}, 0.05f},
        // The jungle airfield from the air.
        {"airfield_jungle_air.png", {4520, 180, -620}, {4800, 0, -150}, 0.01f},
    };
    // Open the middle hangar's leaves.
    for (auto& d : tree.nodes_in_group<game::Door>("doors")) {
        Vec3 h = d->handle_point();
        if (glm::distance(Vec2(h.x, h.z), Vec2(320, 70)) < 20.0f) d->toggle(h + Vec3(-3, 0, 0));
    }
    tree.step(60);
    for (const View& v : views) {
        SCOPED_TRACE(v.png);
        cam->set_position(v.eye);
        cam->look_at(v.target);
        Image img = testshot::capture(window, tree, r, v.png);
        ASSERT_EQ(img.width, W);
        EXPECT_GT(grey_share(img, H / 3, H), v.min_grey);
    }
}
