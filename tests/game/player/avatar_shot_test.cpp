// The row of posed soldier figures in a real window under Xvfb: every figure is drawn where it
// stands (its body differs from the same view without the row), nothing is drawn between
// them, and the frame has no GL errors. The PNGs stay in the build tree for a look.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/render/image.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "game/app/main_scene.h"
#include "game/core/world.h"
#include "game/player/avatar.h"
#include "game/app/gear_poses.h"
#include "game/player/player.h"

using namespace eng;
using testshot::luma;

namespace {

constexpr int W = 960, H = 540;

struct AvatarShot : testshot::WindowSuite<W, H> {};

float diff(const Image& a, const Image& b, int x, int y, int w, int h) {
    Color ca = a.mean(x, y, w, h), cb = b.mean(x, y, w, h);
    return std::abs(ca.x - cb.x) + std::abs(ca.y - cb.y) + std::abs(ca.z - cb.z);
}

}  // namespace

TEST_F(AvatarShot, TheGearPosesRowStandsWhereItIsPlaced) {
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    auto* r = tree.set_service(std::make_unique<Renderer>(window));
    auto step = [&] { testshot::frame(*window, tree, r); };
    auto* main = testworld::build(tree, {"sky", "ground", "player", "rig", "vitals", "arms", "avatar"}, {"--mode=real"},
                                  step);
    ASSERT_TRUE(main->ready());
    game::World& w = main->world();
    game::Player* p = w.player.get();
    ASSERT_NE(p, nullptr);
    const Vec3 cache = p->global_position();
    // The idle figure before the player stands elsewhere in this view.
    if (auto* npc = dynamic_cast<Node3D*>(main->find_child("SoldierNpc", false))) npc->hide();
    auto row = game::GearPoses::make(w, cache, "");
    ASSERT_EQ(row.size(), 8u);
    for (int i = 0; i < 30; ++i) step();
    Image with = testshot::capture(*window, tree, r, "avatar_gear_poses.png");
    ASSERT_EQ(with.width, W);
    EXPECT_EQ(r->gl_errors(), 0);
    auto* cam = w.camera.get();
    ASSERT_NE(cam, nullptr);
    std::vector<Vec3> chests;
    for (game::Avatar* a : row) chests.push_back(cam->project(a->global_position() + Vec3(0.0f, 1.25f, 0.0f), Vec2(W, H)));
    for (game::Avatar* a : row) a->hide();
    for (int i = 0; i < 3; ++i) step();
    Image without = testshot::capture(*window, tree, r, "avatar_gear_poses_empty.png");
    for (size_t i = 0; i < chests.size(); ++i) {
        const Vec3& c = chests[i];
        ASSERT_GT(c.z, 0.0f) << "figure " << i << " is behind the camera";
        int x = int(c.x) - 4, y = int(c.y) - 6;
        ASSERT_TRUE(x > 0 && y > 0 && x + 8 < W && y + 12 < H) << "figure " << i << " is off the picture";
        EXPECT_GT(diff(with, without, x, y, 8, 12), 0.12f) << "no body drawn at figure " << i;
    }
    // Above and between two figures there is only the sky: nothing floats over the row.
    Vec3 mid = 0.5f * (row[4]->global_position() + row[5]->global_position()) + Vec3(0.0f, 2.3f, 0.0f);
    Vec3 gap = cam->project(mid, Vec2(W, H));
    int gap_x = int(gap.x) - 3, gap_y = int(gap.y) - 3;
    EXPECT_LT(diff(with, without, gap_x, gap_y, 6, 6), 0.05f) << "something drawn above the row";
}
