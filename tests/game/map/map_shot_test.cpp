// The map in a real window under Xvfb over a small world: the base airfield's picture, the
// player's arrow, own soldiers by squad colour, own vehicles, and a rocket truck selected with
// its reach and a mark with its spread ring. Each is found by its colour where the view puts it.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "engine/ui/ui.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/combat/launcher.h"
#include "game/combat/sides.h"
#include "game/core/input_actions.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/player/player.h"
#include "game/ui/map_marks.h"
#include "game/ui/map_screen.h"
#include "game/world/airfield_layout.h"

using namespace eng;

namespace {

// A rocket truck as the map sees one (the trucks themselves come with their own issue).
struct StandInTruck : Node3D, game::Launcher {
    StandInTruck() : Node3D("StandInTruck") {}
    Node3D* body() const override { return const_cast<StandInTruck*>(this); }
    int number() const override { return 1; }
    std::string title() const override { return "РСЗО 1"; }
    float range_min() const override { return 160.0f; }
    float range_max() const override { return 2400.0f; }
    float reload_time() const override { return 30.0f; }
    State state() const override { return State::Stowed; }
    Vec3 target() const override { return Vec3(0.0f); }
    float spread() const override { return 0.0f; }
    int salvo_index() const override { return 1; }
    void set_salvo_index(int) override {}
    bool busy() const override { return false; }
    bool ready_to_fire() const override { return true; }
    int rockets_left() const override { return 12; }
    int total() const override { return 12; }
    bool order(const Vec3&, int, float) override { return false; }
    game::LauncherHud hud() const override {
        game::LauncherHud h;
        h.status = "ART_READY";
        h.left = h.total = 12;
        return h;
    }
};

// Pixels of a small square around p within tol of a colour (per channel).
int near_colour(const Image& img, Vec2 p, const Color& c, int half = 3, float tol = 0.12f) {
    int n = 0;
    for (int y = int(p.y) - half; y <= int(p.y) + half; ++y)
        for (int x = int(p.x) - half; x <= int(p.x) + half; ++x) {
            Color g = img.get(x, y);
            n += std::fabs(g.x - c.x) < tol && std::fabs(g.y - c.y) < tol && std::fabs(g.z - c.z) < tol ? 1 : 0;
        }
    return n;
}

}  // namespace

TEST(MapShot, OwnPositionSquadsAndAMarkedOrder) {
    std::unique_ptr<Window> window(testshot::new_window(1280, 720));
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    Translation::load_dir();
    Translation::set_locale("ru");
    InputMap::install(tree);
    game::InputActions::install(tree);
    auto* settings = game::Settings::install(tree, std::make_unique<game::Settings>(testing::TempDir() + "/map_shot"));
    settings->bot_count = {8, 8};
    Ui* ui = Ui::install(tree, {});
    auto* r = tree.set_service(std::make_unique<Renderer>(window.get()));
    r->set_frame_step(1.0 / 60.0);
    ASSERT_TRUE(ui->attach(*window));
    auto step = [&] { testshot::frame(*window, tree, r); };
    auto* main = testworld::build(tree, {"sky", "ground", "airfield", "jungle", "jeeps", "tanks", "player", "depot", "rig", "bots", "map"},
                                  {"--mode=real", "--side=0", "--noveg"}, step);
    ASSERT_TRUE(main->ready());
    game::World& w = main->world();
    game::Player* p = w.player.get();
    game::MapScreen* map = dynamic_cast<game::MapScreen*>(main->find_child("MapScreen"));
    ASSERT_TRUE(p && map);
    ASSERT_TRUE(w.bots.valid());

    auto* truck = main->add<StandInTruck>();
    truck->set_meta("side", 0);
    truck->set_position(p->global_position() + Vec3(120.0f, 0.0f, 260.0f));
    w.get<game::Launchers>().add(game::RoleRef<game::Launcher>(truck));
    map->vehicles.emplace_back(truck);

    map->open();
    ASSERT_TRUE(map->is_open());
    map->view.scale = 0.5f;
    map->orders.toggle(truck);
    map->orders.spread = 60.0f;
    Vec3 at = truck->global_position();
    map->mark = Vec2(at.x + 900.0f, at.z - 300.0f);
    for (int i = 0; i < 4; ++i) step();
    Image img = testshot::capture(*window, tree, r, "map_order.png", 3);
    ASSERT_EQ(img.width, 1280);
    EXPECT_EQ(r->gl_errors(), 0);

    const game::MapView& v = map->view;
    auto px = [&](const Vec3& q) { return v.to_screen(Vec2(q.x, q.z)); };
    // The player's arrow, orange, where he stands.
    EXPECT_GT(near_colour(img, px(p->global_position()), Color(1.0f, 0.55f, 0.1f, 1.0f), 2), 3) << "the player";
    // The mark: red around a white centre.
    Vec2 mark = v.to_screen(*map->mark);
    EXPECT_GT(near_colour(img, mark, Color(1.0f, 1.0f, 1.0f, 1.0f), 1), 3) << "the mark's centre";
    EXPECT_GT(near_colour(img, mark + Vec2(6.5f, 0.0f), Color(0.9f, 0.1f, 0.08f, 1.0f), 1), 3) << "the mark";
    // The selected truck: its side's square in a selection frame.
    EXPECT_GT(near_colour(img, px(at) + Vec2(-5.0f, 4.0f), game::Sides::color(0), 1, 0.15f), 3) << "the rocket truck";
    // An own soldier who stands alone in his squad colour (the others may hide under the arrow).
    int soldiers = 0;
    for (game::Trooper* t : w.bots->of_side(0)) {
        if (!t->alive()) continue;
        Color c = game::MapMarks::SQUAD_COLORS[size_t(t->squad % 7)];
        soldiers += near_colour(img, px(t->global_position()), c, 1, 0.1f) >= 3 ? 1 : 0;
    }
    EXPECT_GT(soldiers, 0) << "own soldiers";
    // The base strip on the picture: dark grey tarmac, unlike the sand around.
    game::AirfieldLayout base = game::AirfieldLayout::parse(w.airfield_layout);
    ASSERT_FALSE(base.strips.empty());
    Vec2 strip = v.to_screen(base.strips[0].center + Vec2(0.0f, base.strips[0].length * 0.3f));
    Color tarmac = img.get(int(strip.x), int(strip.y));
    EXPECT_LT(testshot::luma(tarmac), 0.45f) << "the base strip";
    // The panel at the top left lists the truck over a dark plate.
    EXPECT_LT(testshot::luma(img.get(200, 150)), 0.3f) << "the order panel";
}
