// Both airfields on the terrain under the real sky, in a real window (Xvfb, Mesa's software
// GL), from a few views a player would see; judged by robust measures. PNGs stay in the build.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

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
    r->set_frame_step(1.0 / 60.0);  // the same picture however loaded the machine
    game::NoiseTextures::install(*r);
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
        float min_grey;  // 0: judged below instead (hazy sand reads grey from the air)
    };
    const View views[] = {
        // Standing on the apron, looking at the hangars.
        {"airfield_hangars.png", {215, 1.7f, 40}, {320, 4.0f, 70}, 0.15f},
        // By the control tower, toward the barracks and the command post.
        {"airfield_camp.png", {215, 2.0f, -115}, {300, 1.0f, -170}, 0.05f},
        // The whole base from the air, the runway beyond.
        {"airfield_base_air.png", {520, 180, -420}, {150, 0, 0}, 0.0f},
        // Close by: the control tower with its glass cab and ladder, a barracks and the post.
        {"airfield_tower.png", {225, 3.0f, -75}, {240, 5.0f, -95}, 0.05f},
        // The middle hangar with its sliding doors open, from the hangar apron.
        {"airfield_hangar_open.png", {268, 2.0f, 80}, {320, 4.0f, 70}, 0.0f},
        // The jungle airfield from the air.
        {"airfield_jungle_air.png", {4520, 180, -620}, {4800, 0, -150}, 0.0f},
    };
    // Open the middle hangar's leaves.
    auto toggle_middle_hangar = [&] {
        for (auto& d : tree.nodes_in_group<game::Door>("doors")) {
            Vec3 h = d->handle_point();
            if (glm::distance(Vec2(h.x, h.z), Vec2(320, 70)) < 20.0f) d->toggle(h + Vec3(-3, 0, 0));
        }
        tree.step(60);
    };
    toggle_middle_hangar();
    std::map<std::string, Image> shots;
    for (const View& v : views) {
        SCOPED_TRACE(v.png);
        cam->set_position(v.eye);
        cam->look_at(v.target);
        Image img = testshot::capture(window, tree, r, v.png);
        ASSERT_EQ(img.width, W);
        if (v.min_grey > 0.0f) {
            EXPECT_GT(grey_share(img, H / 3, H), v.min_grey);
        }
        shots[v.png] = img;
    }
    auto view = [&](const char* png) {
        for (const View& v : views)
            if (std::string(v.png) == png) {
                cam->set_position(v.eye);
                cam->look_at(v.target);
            }
    };
    auto block = [&](const Image& img, const Vec3& p, int half) {
        Vec3 s = cam->project(p, Vec2(W, H));
        EXPECT_GT(s.z, 0.0f);
        return img.mean(int(s.x) - half, int(s.y) - half, 2 * half + 1, 2 * half + 1);
    };

    // Through the open doors the hangar's shaded inside shows: darker than the front beside
    // the opening (where the leaves slide). With the doors shut the same place is a leaf as
    // bright as the front.
    auto inside_ratio = [&](const Image& img) {
        Color inside = block(img, Vec3(308, 3.5f, 70), 12);
        Color leaves = 0.5f * (block(img, Vec3(307.7f, 3.5f, 56.5f), 5) + block(img, Vec3(307.7f, 3.5f, 83.5f), 5));
        return testshot::luma(inside) / std::max(testshot::luma(leaves), 1e-3f);
    };
    view("airfield_hangar_open.png");
    float open_ratio = inside_ratio(shots["airfield_hangar_open.png"]);
    toggle_middle_hangar();
    float shut_ratio = inside_ratio(testshot::capture(window, tree, r, "airfield_hangar_shut.png"));
    std::printf("hangar inside/leaves: open %.3f shut %.3f\n", open_ratio, shut_ratio);
    EXPECT_LT(open_ratio, 0.8f) << "the open hangar does not show its inside";
    EXPECT_GT(shut_ratio, 0.85f) << "the measure cannot tell shut doors";

    // From the air the aprons are concrete where the layouts put them: grey, where the same
    // pixels with the apron hidden show the sand's yellow. Chroma: how much less blue than red.
    struct Paved {
        const char* png;
        game::Airfield* field;
        Vec3 centre;
    };
    for (const Paved& p : {Paved{"airfield_base_air.png", main->world().airfield.get(), Vec3(190, 0, 0)},
                           Paved{"airfield_jungle_air.png", main->world().jungle.get(), Vec3(4800, 0, -190)}}) {
        SCOPED_TRACE(p.png);
        view(p.png);
        Color paved = block(shots[p.png], p.centre, 5);
        auto* apron = dynamic_cast<Node3D*>(p.field->find_child("apron_body", false));
        ASSERT_NE(apron, nullptr);
        apron->set_visible(false);
        Color bare = block(testshot::capture(window, tree, r, std::string("bare_") + p.png), p.centre, 5);
        apron->set_visible(true);
        std::printf("%s paved %.3f %.3f %.3f bare %.3f %.3f %.3f\n", p.png, paved.x, paved.y, paved.z, bare.x, bare.y,
                    bare.z);
        auto chroma = [](const Color& c) { return (c.x - c.z) / std::max(c.x, 1e-3f); };
        EXPECT_LT(chroma(paved), chroma(bare) * 0.8f) << "no grey concrete where the apron lies";
        EXPECT_GT(paved.z, paved.x * 0.85f) << "the apron reads as sand";
    }
}
