// Other players' nick labels in a real window under Xvfb: an enemy at 7 m shows his nick in
// the enemy colour; one 8 m away behind a wall shows none until the wall goes; one at 25 m
// shows none until he comes within 20 m. The PNGs stay in the build tree for a look.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/shot.h"
#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/io/translation.h"
#include "engine/render/image.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "engine/ui/ui.h"
#include "game/app/main_scene.h"
#include "game/core/world.h"
#include "game/net/net_player.h"
#include "game/net/nick_label.h"
#include "game/player/player.h"

using namespace eng;

namespace {

constexpr int W = 960, H = 540;

struct NickShot : testshot::WindowSuite<W, H> {};

int enemy_red(const Image& img, Vec2 at) { return testshot::enemy_red(img, at, 30); }

}  // namespace

TEST_F(NickShot, LabelsShowWithinRangeAndNotThroughWalls) {
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    Translation::load_dir();
    Ui* ui = Ui::install(tree, {});
    auto* r = tree.set_service(std::make_unique<Renderer>(window));
    ASSERT_TRUE(ui->attach(*window));
    auto step = [&] { testshot::frame(*window, tree, r); };
    auto* main = testworld::build(tree, {"sky", "ground", "airfield", "player", "rig"}, {"--mode=real", "--side=0", "--nojungle"}, step);
    ASSERT_TRUE(main->ready());
    game::World& w = main->world();
    game::Player* p = w.player.get();
    ASSERT_TRUE(p);
    for (int i = 0; i < 10; ++i) step();
    const Vec3 feet = p->global_position();
    p->place(feet, 0.0f);  // looking along -Z
    p->pitch = 0.0f;

    auto enemy = [&](int slot, const char* nick, Vec3 off) {
        auto* np = main->add<game::NetPlayer>(slot, nick);
        netp::State s;
        s.pos = feet + off;
        s.flags = 2 << netp::PF_SIDE_SHIFT;  // side 1 against our 0
        s.has = netp::State::POS | netp::State::FLAGS;
        EXPECT_TRUE(np->apply(s));
        return np;
    };
    game::NetPlayer* open = enemy(2, "ANNA", Vec3(-2.5f, 0.0f, -7.0f));
    game::NetPlayer* hidden = enemy(3, "BORIS", Vec3(0.0f, 0.0f, -8.0f));
    game::NetPlayer* far = enemy(4, "VERA", Vec3(6.0f, 0.0f, -24.0f));
    auto* wall = main->add<MeshInstance>("Wall", Mesh::box(Vec3(1.6f, 4.0f, 0.3f), Material::standard(Color(0.3f, 0.3f, 0.32f, 1.0f))));
    wall->set_global_position(feet + Vec3(0.0f, 2.0f, -4.0f));
    for (int i = 0; i < 5; ++i) step();
    ASSERT_TRUE(open->label()->has_card()) << "no fonts for the label";

    Camera* cam = r->world().camera();
    ASSERT_TRUE(cam);
    auto at = [&](game::NetPlayer* np) {
        Vec3 q = cam->project(np->label()->global_position(), Vec2(W, H));
        EXPECT_GT(q.z, 0.0f);
        return Vec2(q.x, q.y);
    };
    Image first = testshot::capture(*window, tree, r, "nick_labels.png");
    ASSERT_EQ(first.width, W);
    EXPECT_EQ(r->gl_errors(), 0);
    const int seen = enemy_red(first, at(open));
    EXPECT_GT(seen, 40) << "the enemy at 7 m shows no red nick";
    EXPECT_LT(enemy_red(first, at(hidden)), 3) << "a nick shows through the wall";
    EXPECT_LT(enemy_red(first, at(far)), 3) << "a nick shows at 25 m";

    // The wall gone and the far one within range: both nicks show.
    wall->hide();
    netp::State s;
    s.pos = feet + Vec3(5.0f, 0.0f, -11.0f);
    s.flags = 2 << netp::PF_SIDE_SHIFT;
    s.has = netp::State::POS | netp::State::FLAGS;
    ASSERT_TRUE(far->apply(s));
    Image second = testshot::capture(*window, tree, r, "nick_labels_near.png");
    ASSERT_EQ(second.width, W);
    EXPECT_GT(enemy_red(second, at(hidden)), 30) << "no nick once the wall is gone";
    EXPECT_GT(enemy_red(second, at(far)), 12) << "no nick at 12 m";
    std::printf("nick pixels: %d at 7 m, %d at 8 m, %d at 12 m\n", seen, enemy_red(second, at(hidden)), enemy_red(second, at(far)));
}
