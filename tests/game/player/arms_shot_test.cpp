// The hand weapon's sights in a real window under Xvfb over a small world: the scope's black
// mask with its open circle, the binoculars' two glasses, a flash-bang's white-out that fades
// away, and the tank gunner's and the anti-aircraft gun's sights. Judged by robust picture measures; the PNGs stay in the build tree for a look.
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
#include "game/items/inventory.h"
#include "game/player/arms.h"
#include "game/player/player.h"
#include "game/ui/aa_sight.h"
#include "game/ui/blind.h"
#include "game/ui/tank_sight.h"

using namespace eng;
using testshot::luma;

namespace {

constexpr int W = 960, H = 540;

struct ArmsShot : testshot::WindowSuite<W, H> {};

}  // namespace

TEST_F(ArmsShot, ScopeBinocularsAndAFlash) {
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    Translation::load_dir();
    Translation::set_locale("en");
    Ui* ui = Ui::install(tree, {});
    auto* r = tree.set_service(std::make_unique<Renderer>(window));
    ASSERT_TRUE(ui->attach(*window));
    auto step = [&] { testshot::frame(*window, tree, r); };
    auto* main = testworld::build(tree, {"sky", "ground", "player", "rig", "vitals", "arms", "hud", "vitals_ui"},
                                  {"--mode=real"}, step);
    ASSERT_TRUE(main->ready());
    game::Arms* arms = game::Arms::of(main);
    ASSERT_NE(arms, nullptr);
    arms->inv->add(game::Inventory::entry("rifle_scoped"));
    arms->inv->add(game::Inventory::entry("binoculars_60"));
    game::Player* p = main->world().player.get();
    p->pitch = 0.05f;  // sky above the horizon, sand below
    arms->select("primary1");
    for (int i = 0; i < 5; ++i) step();
    Image open = testshot::capture(*window, tree, r, "arms_open.png");
    ASSERT_EQ(open.width, W);

    const float rr = 0.46f * H;
    arms->aim_toggle = true;
    for (int i = 0; i < 20; ++i) step();
    ASSERT_TRUE(arms->scoped());
    Image scope = testshot::capture(*window, tree, r, "arms_scope.png");
    EXPECT_EQ(r->gl_errors(), 0);
    EXPECT_LT(luma(scope.mean(8, 8, 40, 40)), 0.03f) << "the corner is not masked";
    EXPECT_LT(luma(scope.mean(int(W / 2 + rr + 12), H / 2 - 20, 30, 40)), 0.03f) << "beside the circle is not black";
    EXPECT_GT(luma(scope.mean(W / 2 + 20, H / 2 + 40, 60, 40)), 0.3f) << "the view inside the circle is dark";

    arms->aim_toggle = false;
    for (int i = 0; i < 3; ++i) step();
    arms->toggle_binoculars();
    for (int i = 0; i < 20; ++i) step();
    Image bino = testshot::capture(*window, tree, r, "arms_binoculars.png");
    float br = 0.78f * rr;
    EXPECT_GT(luma(bino.mean(int(W / 2 - 0.42f * rr - 20), H / 2 + 30, 40, 40)), 0.3f) << "the left glass is dark";
    EXPECT_GT(luma(bino.mean(int(W / 2 + 0.42f * rr - 20), H / 2 + 30, 40, 40)), 0.3f) << "the right glass is dark";
    EXPECT_LT(luma(bino.mean(W / 2 - 8, int(H / 2 - 0.95f * br), 16, 10)), 0.05f) << "no dark notch between the glasses";
    arms->toggle_binoculars();

    // A flash: all white at first, the view back once it has faded.
    NodeRef<game::Blind> flash(game::Blind::flash(main, 2.0f));
    ASSERT_TRUE(flash.valid());
    for (int i = 0; i < 15; ++i) step();
    Image white = testshot::capture(*window, tree, r, "arms_flash.png");
    EXPECT_GT(luma(white.mean(0, 0, W, H / 2)), 0.97f) << "the flash does not white out the screen";
    EXPECT_GT(luma(white.mean(W / 3, H * 3 / 4, W / 3, H / 8)), 0.97f);
    for (int i = 0; i < int(2.5f * 60); ++i) step();
    EXPECT_FALSE(flash.valid()) << "the white layer outlived its fade";
    Image after = testshot::capture(*window, tree, r, "arms_after_flash.png");
    EXPECT_LT(std::fabs(luma(after.mean(W / 3, H / 3, W / 3, H / 3)) - luma(open.mean(W / 3, H / 3, W / 3, H / 3))),
              0.08f)
        << "the view did not come back";

    // The tank gunner's eyepiece and the anti-aircraft sight, as their vehicles will show them.
    auto* tank = main->add<game::TankSight>();
    tank->visible = true;
    tank->source.sight_mag = [] { return 4.5f; };
    for (int i = 0; i < 3; ++i) step();
    Image eyepiece = testshot::capture(*window, tree, r, "sight_tank.png");
    EXPECT_LT(luma(eyepiece.mean(4, 4, int(W / 2 - rr) - 12, H - 8)), 0.05f) << "no darkness beside the eyepiece";
    EXPECT_GT(luma(eyepiece.mean(W / 2 + 30, H / 2 - 80, 40, 30)), 0.3f) << "the eyepiece hides the view";
    tank->visible = false;
    auto* aa = main->add<game::AASight>();
    aa->visible = true;
    for (int i = 0; i < 3; ++i) step();
    Image ring = testshot::capture(*window, tree, r, "sight_aa.png");
    EXPECT_LT(luma(ring.mean(W / 2 - 1, H / 2 - 1, 2, 2)), 0.15f) << "no dark centre";
    EXPECT_GT(luma(ring.mean(W / 2 + 40, H / 2 + 40, 30, 30)), 0.3f) << "the view is covered";
    EXPECT_EQ(r->gl_errors(), 0);
}
