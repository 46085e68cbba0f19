// The sample stand drawn in a real window: every look the kit picks by material name shows, and
// nothing magenta (the "COL_" crate and the hidden decal) ever does. The PNG stays in the
// build tree for a look.
#include <gtest/gtest.h>

#include "support/shot.h"

#include <cmath>
#include <cstdlib>

#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "game/core/model_kit.h"
#include "game/world/atmosphere.h"

using namespace eng;
using testshot::luma;
using testshot::shot_path;
using game::ModelKit;

namespace {

// The picture's size in pixels. The same pair goes to cam->project() further down, so projected
// points serve directly as pixel positions in the saved image.
constexpr int W = 960, H = 540;

}  // namespace

TEST(ModelKitShot, SampleStandShowsEveryLookAndNoBoxes) {
    Window window;
    if (!testshot::open_window(window, W, H)) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    auto* r = tree.set_service(std::make_unique<Renderer>(&window));
    r->set_frame_step(1.0 / 60.0);  // the same picture however loaded the machine
    auto env = r->world().environment;
    // Fog would shift the colours with distance, and the checks at the end compare colours.
    env->fog_enabled = false;
    env->ambient_color = Color(0.62f, 0.68f, 0.78f, 1.0f);
    env->ambient_energy = 0.9f;
    env->sky_contribution = 0.5f;
    auto* sun = tree.root()->add<DirectionalLight>("Sun");
    sun->set_transform(Transform(game::Atmosphere::SUN_BASIS, Vec3(0)));
    sun->energy = 2.2f;
    sun->shadow.range = 60.0f;
    auto sand = Material::standard(Color(0.78f, 0.67f, 0.49f, 1.0f), 0.95f);
    tree.root()->add<MeshInstance>("Ground", Mesh::plane(Vec2(400.0f), 4, 4, sand));

    auto model = ModelKit::load_model("kit_sample");
    ASSERT_TRUE(model);
    // The boxes come out while the model is still owned here. The move into the tree below empties
    // the pointer, and from then on only the raw stand pointer reaches the model.
    EXPECT_EQ(ModelKit::take_boxes(model.get()).size(), 4u);
    EXPECT_EQ(ModelKit::take_boxes(model.get(), "LADDER_").size(), 1u);
    Node3D* stand = tree.root()->add_child(std::move(model));

    auto* cam = tree.root()->add<Camera>("Camera");
    cam->set_perspective(55.0f, 0.1f, 500.0f);
    cam->set_position(Vec3(0.0f, 2.4f, 7.6f));
    cam->look_at(Vec3(0.0f, 0.8f, 0.0f));
    cam->make_current();

    Image img;
    const std::string png = shot_path("model_kit_sample.png");
    // Two frames are drawn and presented first; the third is the one saved. The request comes
    // after draw_frame() and before present(), and the callback writes to a local of this block,
    // so it has to have run by the time ok is checked.
    for (int i = 0; i < 3; ++i) {
        window.poll_events();
        tree.step(1);
        r->draw_frame();
        if (i == 2) {
            bool ok = false;
            r->request_screenshot(png, [&](bool b) { ok = b; });
            window.present();
            EXPECT_TRUE(ok);
            img = Image::load_png(png);
        } else {
            window.present();
        }
    }
    EXPECT_EQ(r->gl_errors(), 0);
    // A failed load or another size stops the test here, since the patches below would read the
    // wrong pixels.
    ASSERT_EQ(img.width, W);
    ASSERT_EQ(img.height, H);

    int magenta = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Color c = img.get(x, y);
            // The comparison adds 1 or 0. Pure magenta (1, 0, 1) counts; white does not, because
            // its green is above 0.35.
            magenta += c.x > 0.5f && c.z > 0.5f && c.y < 0.35f;
        }
    EXPECT_LT(magenta, 20) << "a box or a hidden decal shows";

    // A patch around a point of the stand.
    auto at = [&](Vec3 p, int half = 5) {
        // From the stand's own frame to the world, then to a pixel. The patch is a square of 2 *
        // half pixels a side: 10 by default, 6 for half = 3.
        Vec3 s = cam->project(stand->global_transform().xform(p), Vec2(W, H));
        return img.mean(int(s.x) - half, int(s.y) - half, 2 * half, 2 * half);
    };
    Color lamp = at({0.0f, 0.66f, 1.2f}, 3), plastic = at({-3.3f, 0.55f, 1.26f});
    Color leaves = at({3.3f, 1.2f, 1.38f}), dial = at({2.08f, 0.62f, 1.04f}, 3), plate = at({2.48f, 1.05f, 1.04f}, 2);
    Color glass = at({-1.1f, 0.75f, 1.03f}), chrome = at({1.1f, 0.6f, 1.31f});
    EXPECT_GT(luma(lamp), 0.75f) << "the lamp glows";
    EXPECT_GT(luma(lamp), luma(plastic) + 0.3f);
    EXPECT_GT(plastic.z, plastic.x + 0.1f) << "blue plastic";
    EXPECT_GT(leaves.y, leaves.x * 1.1f) << "green leaves";
    EXPECT_GT(leaves.y, leaves.z * 1.1f);
    EXPECT_GT(luma(dial), luma(plate) + 0.2f) << "the white dial face";
    EXPECT_GT(glass.z, glass.x) << "a blue-tinted pane";
    EXPECT_GT(chrome.x, chrome.y * 2.0f) << "the unchanged material keeps its red";

    // Patterns: the corrugated sheet is ridged, the plaster beside it is not.
    auto spread = [&](Vec3 a, Vec3 b) {
        Vec3 sa = cam->project(stand->global_transform().xform(a), Vec2(W, H));
        Vec3 sb = cam->project(stand->global_transform().xform(b), Vec2(W, H));
        // The row is taken from a alone, so both ends must lie at one height on screen; the two
        // calls pass points that differ only in x.
        int x0 = int(std::min(sa.x, sb.x)), x1 = int(std::max(sa.x, sb.x)), y = int(sa.y);
        float mean = 0, var = 0;
        std::vector<float> v;
        for (int x = x0; x < x1; ++x) v.push_back(luma(img.get(x, y)));
        for (float f : v) mean += f;
        // Two ends on the same column leave v empty. Dividing by at least 1 then gives a spread of
        // 0 instead of a division by zero.
        mean /= float(std::max<size_t>(v.size(), 1));
        for (float f : v) var += (f - mean) * (f - mean);
        // The standard deviation of brightness along the row: near 0 for an even wall, larger
        // where light and dark ridges alternate.
        return std::sqrt(var / float(std::max<size_t>(v.size(), 1)));
    };
    float ridged = spread({-0.9f, 1.9f, -1.74f}, {0.9f, 1.9f, -1.74f});
    float smooth = spread({-3.0f, 1.9f, -1.67f}, {-1.5f, 1.9f, -1.67f});
    EXPECT_GT(ridged, smooth * 1.5f) << "ridges " << ridged << " plaster " << smooth;
}
