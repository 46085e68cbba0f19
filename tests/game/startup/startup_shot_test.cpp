// The game shell in a real window under Xvfb: the loading screen while the world is built,
// then the mode screen over the world. Judged by robust picture measures; the PNGs stay in
// the build tree for a look.
#include <gtest/gtest.h>

#include "support/shot.h"

#include <cstdlib>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "game/app/app.h"
#include "game/app/main_scene.h"
#include "game/ui/load_screen.h"
#include "game/ui/mode_screen.h"

using namespace eng;
using testshot::luma;
using testshot::shot_path;

namespace {

}  // namespace

TEST(StartupShot, LoadingScreenThenModeScreenOverTheWorld) {
    game::App app(game::Switches::parse({}));
    Window* win = app.window();
    if (!win) GTEST_SKIP() << "no display (run under xvfb-run)";
    Renderer* r = app.renderer();
    r->set_frame_step(1.0 / 60.0);  // the same picture however loaded the machine
    auto* main = dynamic_cast<game::MainScene*>(app.tree().root()->find_child("Main", false));
    ASSERT_NE(main, nullptr);
    auto frame = [&](const std::string& png) {
        win->poll_events();
        app.tree().step(1);
        r->draw_frame();
        bool ok = false;
        if (!png.empty()) r->request_screenshot(shot_path(png), [&](bool v) { ok = v; });
        win->present();
        if (!png.empty()) {
            EXPECT_TRUE(ok);
        }
    };
    const int W = win->pixel_width(), H = win->pixel_height();

    // The loading screen, once the bar has reached the vegetation stage.
    auto* load = dynamic_cast<game::LoadScreen*>(main->find_child("LoadScreen", false));
    ASSERT_NE(load, nullptr);
    for (int i = 0; i < 200 && load->fraction() < 0.45; ++i) frame("");
    ASSERT_GE(load->fraction(), 0.45);
    frame("startup_loading.png");
    Image ld = Image::load_png(shot_path("startup_loading.png"));
    ASSERT_EQ(ld.width, W);
    EXPECT_LT(luma(ld.mean(0, 0, W, H)), 0.3f) << "the loading screen covers the view";
    // The bar: filled (amber) up to its fraction, empty (dark) beyond.
    int bar_y = int(H * 0.62f), bw = std::min(int(W * 0.6f), int(720 * H / 720.0f)), x0 = W / 2 - bw / 2;
    Color filled = ld.mean(x0 + 10, bar_y + 3, int(bw * 0.40f) - 20, 6);
    Color empty = ld.mean(x0 + int(bw * 0.55f), bar_y + 3, int(bw * 0.40f), 6);
    EXPECT_GT(filled.x, filled.z + 0.25f) << "bar fill not amber";
    EXPECT_LT(luma(empty), 0.15f) << "bar beyond its fraction not empty";
    EXPECT_GT(luma(ld.mean(W / 2 - 150, bar_y - 130, 300, 60)), luma(ld.mean(0, bar_y - 130, 200, 60)) + 0.05f)
        << "no title above the bar";

    // Then the mode screen over the built world.
    for (int i = 0; i < 3000 && !main->world().mode_screen.get(); ++i) frame("");
    ASSERT_TRUE(main->world().mode_screen.get());
    EXPECT_EQ(main->find_child("LoadScreen", false), nullptr);
    frame("");
    frame("startup_mode.png");
    Image md = Image::load_png(shot_path("startup_mode.png"));
    Color sky = md.mean(0, 10, W, H / 6);
    Color ground = md.mean(0, H - H / 6, W, H / 6 - 10);
    EXPECT_GT(sky.z, sky.x + 0.05f) << "the sky is not seen behind the screen";
    EXPECT_GT(ground.x, ground.z + 0.05f) << "the sand is not seen behind the screen";
    EXPECT_LT(luma(ground), 0.75f) << "the world is not dimmed";
    // Two dark cards in a row at the middle, the world between and beside them.
    float k = std::clamp(std::min(W, H) / 900.0f, 0.8f, 2.2f);
    int cw = int(340 * k), ch = int(190 * k), gap = int(28 * k), top = int((H - ch) / 2);
    int left = W / 2 - cw - gap / 2;
    Color card_a = md.mean(left + 10, top + ch / 2, cw - 20, ch / 2 - 10);
    Color card_b = md.mean(W / 2 + gap / 2 + 10, top + ch / 2, cw - 20, ch / 2 - 10);
    Color beside = md.mean(20, top + ch / 2, left - 40, ch / 2 - 10);
    EXPECT_LT(luma(card_a), luma(beside) - 0.08f) << "no mode card on the left";
    EXPECT_LT(luma(card_b), luma(beside) - 0.08f) << "no mode card on the right";
}
