// The vitals display in a real window under Xvfb over a small world: health and armour at the
// bottom left, the red edges just after a hit, and the death veil with the respawn button.
// Judged by robust picture measures; the PNGs stay in the build tree for a look.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/io/translation.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "engine/ui/ui.h"
#include "game/app/main_scene.h"
#include "game/core/world.h"
#include "game/player/player.h"
#include "game/player/vitals.h"

using namespace eng;
using testshot::luma;

namespace {

constexpr int W = 960, H = 540;

struct VitalsShot : testshot::WindowSuite<W, H> {};

// How much redder than green a patch is.
float red(const Color& c) { return c.x - c.y; }

}  // namespace

TEST_F(VitalsShot, HealthArmourTheHitFlashAndTheDeathVeil) {
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    Translation::load_dir();
    Translation::set_locale("en");
    Ui* ui = Ui::install(tree, {});
    auto* r = tree.set_service(std::make_unique<Renderer>(window));
    ASSERT_TRUE(ui->attach(*window));
    auto step = [&] { testshot::frame(*window, tree, r); };
    auto* main = testworld::build(tree, {"sky", "ground", "player", "rig", "vitals", "hud", "vitals_ui"},
                                  {"--mode=real"}, step);
    ASSERT_TRUE(main->ready());
    game::Vitals* v = main->world().vitals.get();
    ASSERT_NE(v, nullptr);
    v->set_armor(60, 60);
    for (int i = 0; i < 5; ++i) step();

    Image calm = testshot::capture(*window, tree, r, "vitals_calm.png");
    ASSERT_EQ(calm.width, W);
    v->hit(40, Vec3(0), "bullet");  // 28 to the vest, 12 to the body
    Image hit = testshot::capture(*window, tree, r, "vitals_hit.png", 2);
    ASSERT_EQ(hit.width, W);
    EXPECT_EQ(r->gl_errors(), 0);

    // The edge bands (12 % of the height) turn red; the middle does not.
    int band = int(0.12f * H);
    Color top_calm = calm.mean(W / 3, 4, W / 3, band - 8), top_hit = hit.mean(W / 3, 4, W / 3, band - 8);
    Color mid_calm = calm.mean(W / 3, H / 3, W / 3, H / 6), mid_hit = hit.mean(W / 3, H / 3, W / 3, H / 6);
    EXPECT_GT(red(top_hit), red(top_calm) + 0.12f) << "no red band along the top after a hit";
    EXPECT_LT(std::fabs(luma(mid_hit) - luma(mid_calm)), 0.03f) << "the flash reached the middle";

    // Health and armour at the bottom left: pale marks above the edge band's own tint, and the
    // shield's blue to the right of the cross.
    float ks = std::clamp(H / 900.0f, 0.8f, 1.6f);
    int base = int(H - 30 * ks);
    Color cross = calm.mean(int(28 * ks + 17 * ks - 3), int(base - 23 * ks - 3), 6, 6);
    EXPECT_GT(luma(cross), 0.8f) << "no health cross";
    // In the readout's strip: the numbers' dark outlines, and the shield's blue over the sand.
    auto count = [&](const Image& img, int x0, auto pred) {
        int n = 0;
        for (int y = base - int(50 * ks); y < base; ++y)
            for (int x = x0; x < x0 + int(300 * ks); ++x) n += pred(img.get(x, y)) ? 1 : 0;
        return n;
    };
    auto dark = [](const Color& c) { return luma(c) < 0.3f; };
    auto blue = [](const Color& c) { return c.z > c.x + 0.1f; };
    EXPECT_GT(count(calm, int(20 * ks), dark), 200) << "no outlined numbers at the bottom left";
    EXPECT_EQ(count(calm, W / 2, dark), 0) << "the sand itself has dark spots";
    EXPECT_GT(count(calm, int(20 * ks), blue), 150) << "no armour shield";
    EXPECT_EQ(count(calm, W / 2, blue), 0);

    // Dead: the veil darkens everything, the words and the button stand in the middle.
    v->hit(500, Vec3(0), "other");
    for (int i = 0; i < 150; ++i) step();  // 2.5 s: the veil is at its full 0.55
    Image dead = testshot::capture(*window, tree, r, "vitals_dead.png");
    ASSERT_EQ(dead.width, W);
    Color side_dead = dead.mean(20, H / 3, W / 6, H / 6), side_calm = calm.mean(20, H / 3, W / 6, H / 6);
    EXPECT_LT(luma(side_dead), luma(side_calm) * 0.6f) << "no death veil";
    Color words = dead.mean(W / 2 - 150, H / 2 - 80, 300, 45);
    EXPECT_GT(luma(words), luma(side_dead) + 0.05f) << "no YOU_DIED in the middle";
    Color button = dead.mean(W / 2 - 150, H / 2 + 85, 300, 54);
    EXPECT_GT(std::fabs(luma(button) - luma(side_dead)), 0.03f) << "no respawn button below the middle";
}
