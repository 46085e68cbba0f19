// The command post's view from above and the squad panel on the map, in a real window under
// Xvfb over the base airfield: the grey filter, the aiming cross, a strike marked where it
// falls and the info line; then the map's squad tab with its panel over the picture.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/render/image.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "engine/ui/ui.h"
#include "game/combat/command_post.h"
#include "game/core/input_actions.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/player/player.h"
#include "game/ui/map_marks.h"
#include "game/ui/map_orders.h"
#include "game/ui/map_screen.h"
#include "game/ui/satellite_view.h"
#include "game/ui/squad_panel.h"
#include "native/bots/bot_brain.h"

using namespace eng;

namespace {

struct Shot {
    Window* window = nullptr;
    SceneTree tree;
    Renderer* r = nullptr;
    game::MainScene* main = nullptr;

    bool start(Window* win, const std::string& name, const std::set<std::string>& stages) {
        window = win;
        if (!window) return false;
        Translation::load_dir();
        Translation::set_locale("ru");
        InputMap::install(tree);
        game::InputActions::install(tree);
        auto* s = game::Settings::install(tree, std::make_unique<game::Settings>(testing::TempDir() + "/" + name));
        s->bot_count = {8, 8};
        Ui* ui = Ui::install(tree, {});
        r = tree.set_service(std::make_unique<Renderer>(window));
        r->set_frame_step(1.0 / 60.0);
        if (!ui->attach(*window)) return false;
        main = testworld::build(tree, stages, {"--mode=real", "--side=0", "--noveg"}, [this] { step(); });
        return main && main->ready();
    }
    void step() { testshot::frame(*window, tree, r); }
};

using SatelliteShot = testshot::WindowSuite<1280, 720>;

}  // namespace

TEST_F(SatelliteShot, TheBaseFromAboveWithAStrikeMarked) {
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    Shot s;
    ASSERT_TRUE(s.start(window, "sat_shot", {"sky", "ground", "airfield", "jeeps", "command_posts", "player", "rig", "hud", "satellite"}));
    game::World& w = s.main->world();
    game::SatelliteView* sat = dynamic_cast<game::SatelliteView*>(s.main->find_child("SatelliteView"));
    ASSERT_TRUE(sat);
    game::CommandPost* post = nullptr;
    for (game::CommandPost* p : game::CommandPost::all(w))
        if (p->side == 0 && !post) post = p;
    ASSERT_TRUE(post);
    ASSERT_TRUE(sat->open_at(*post));
    for (int i = 0; i < 30; ++i) s.step();
    ASSERT_TRUE(sat->fire());
    for (int i = 0; i < 3; ++i) s.step();
    Image img = testshot::capture(*s.window, s.tree, s.r, "satellite_strike.png", 3);
    ASSERT_EQ(img.width, 1280);
    EXPECT_EQ(s.r->gl_errors(), 0);
    auto red = [&](int x, int y) {
        Color c = img.get(x, y);
        return c.x > 0.6f && c.y < 0.35f && c.z < 0.35f;
    };
    auto red_near = [&](int cx, int cy, int half) {
        int n = 0;
        for (int y = cy - half; y <= cy + half; ++y)
            for (int x = cx - half; x <= cx + half; ++x) n += red(x, y) ? 1 : 0;
        return n;
    };
    // The cross's strokes right of and below the centre, its ring up and left.
    EXPECT_GT(red_near(640 + 45, 360, 2), 2) << "the cross";
    EXPECT_GT(red_near(640, 360 + 45, 2), 2) << "the cross";
    EXPECT_GT(red_near(640 - 24, 360 - 24, 2), 0) << "the ring";
    // The strike falls under the centre: its rings and diagonal strokes lie about it.
    Vec3 aim = sat->strikes().at(0).aim;
    const Camera* cam = s.r->world().current_camera;
    ASSERT_TRUE(cam);
    Vec3 px = cam->project(aim, Vec2(1280.0f, 720.0f));
    EXPECT_NEAR(px.x, 640.0f, 4.0f);
    EXPECT_NEAR(px.y, 360.0f, 4.0f);
    EXPECT_GT(red_near(int(px.x) + 16, int(px.y) + 16, 3), 2) << "the strike's strokes";
    // The grey veil: the corners are dull, nothing there is saturated.
    for (Vec2 c : {Vec2(200, 300), Vec2(1100, 250)}) {
        Color g = img.get(int(c.x), int(c.y));
        float spread = std::max({g.x, g.y, g.z}) - std::min({g.x, g.y, g.z});
        EXPECT_LT(spread, 0.2f) << c.x << "," << c.y;
    }
    // The info line's dark box at the bottom centre.
    EXPECT_LT(testshot::luma(img.get(640 - 150, 720 - 30)), 0.35f) << "the info line";
}

TEST_F(SatelliteShot, TheSquadPanelOnTheMap) {
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    Shot s;
    ASSERT_TRUE(s.start(window, "squad_shot", {"sky", "ground", "airfield", "jungle", "jeeps", "player", "depot", "rig", "bots", "map"}));
    auto* map = dynamic_cast<game::MapScreen*>(s.main->find_child("MapScreen"));
    ASSERT_TRUE(map);
    map->open();
    ASSERT_TRUE(map->orders.squads) << "offline the player's side takes orders";
    map->orders.tab = game::MapOrders::TAB_SQUADS;
    for (int i = 0; i < 6; ++i) s.step();
    game::SquadPanel* panel = map->squad_panel();
    ASSERT_TRUE(panel && panel->visible);
    // Squad 1 on a patrol round a square east of the base: its route is drawn on the map.
    game::Player* p = s.main->world().player.get();
    ASSERT_TRUE(p);
    const Vec3 at = p->global_position();
    panel->start_pick(native::ORDER_PATROL);
    const Vec2 route[] = {{400, -300}, {800, -300}, {800, 100}, {400, 100}};
    for (size_t i = 0; i < std::size(route); ++i) panel->point(Vec2(at.x, at.z) + route[i], i > 0);
    for (int i = 0; i < 6; ++i) s.step();
    Image img = testshot::capture(*s.window, s.tree, s.r, "squad_panel_map.png", 3);
    ASSERT_EQ(img.width, 1280);
    EXPECT_EQ(s.r->gl_errors(), 0);
    game::SquadPanel::Rect rect = panel->hit_rect();
    EXPECT_GE(rect.size.x, game::SquadPanel::MIN_W);
    EXPECT_GT(rect.size.y, 300.0f);
    EXPECT_LE(rect.pos.y + rect.size.y, 720.0f) << "fitted into the window";
    // Its dark plate over the sand of the map, and the sand beyond it.
    Color inside = img.get(int(rect.pos.x + 5), int(rect.pos.y + rect.size.y * 0.5f));  // in its margin
    Color outside = img.get(int(rect.pos.x + rect.size.x + 80), 640);
    EXPECT_LT(testshot::luma(inside), 0.25f) << "the panel";
    EXPECT_GT(testshot::luma(outside), testshot::luma(inside) + 0.2f) << "the map beside it";
    // The route's corner in squad 1's colour.
    const Vec2 corner = map->view.to_screen(Vec2(at.x, at.z) + route[1]);
    const Color c = game::MapMarks::SQUAD_COLORS[1];
    int hits = 0;
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) {
            Color g = img.get(int(corner.x) + x, int(corner.y) + y);
            hits += std::fabs(g.x - c.x) < 0.12f && std::fabs(g.y - c.y) < 0.12f && std::fabs(g.z - c.z) < 0.12f ? 1 : 0;
        }
    EXPECT_GT(hits, 3) << "the patrol's corner";
}
