// The placement ghost in a real window under Xvfb: a carried crate over flat ground shows a
// pale see-through copy where it would land, and over a steep slope a red one. Judged against
// the same view without the ghost; the PNGs stay in the build tree for a look.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include <cmath>

#include "engine/core/scene_tree.h"
#include "engine/physics/physics_world.h"
#include "engine/render/image.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "game/player/carry.h"
#include "game/app/main_scene.h"
#include "game/core/world.h"
#include "game/items/item.h"
#include "game/player/player.h"

using namespace eng;
using testshot::luma;

namespace {

constexpr int W = 960, H = 540;
struct CarryShot : testshot::WindowSuite<W, H> {};

StaticBody* slab(Node* parent, const Vec3& size, const Transform& at, const Color& colour) {
    auto* b = parent->add<StaticBody>("Slab");
    b->set_collision_layer(1);
    b->add_shape(Shape::box(size));
    b->add<MeshInstance>("Mesh", Mesh::box(size, Material::standard(colour, 0.9f)));
    b->set_global_transform(at);
    return b;
}

}  // namespace

TEST_F(CarryShot, APaleGhostOnFlatGroundARedOneOnASlope) {
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    auto* r = tree.set_service(std::make_unique<Renderer>(window));
    r->set_frame_step(1.0 / 60.0);
    auto step = [&] { testshot::frame(*window, tree, r); };
    auto* main = testworld::build(tree, {"sky", "player", "rig"}, {"--mode=real"}, step);
    ASSERT_TRUE(main->ready());
    game::World& w = main->world();
    game::Player* p = w.player.get();
    ASSERT_NE(p, nullptr);
    slab(main, Vec3(60, 1, 60), Transform(Mat3(1.0f), Vec3(0, -0.5f, 0)), Color(0.35f, 0.3f, 0.22f, 1.0f));
    p->place(Vec3(0, 0.05f, 0), 0.0f);
    p->pitch = -0.6f;
    auto* c = p->find_child_of_type<game::Carry>(false);
    ASSERT_NE(c, nullptr);
    game::Item* item = main->add_child(game::Item::make("ammo_crate"));
    ASSERT_NE(item, nullptr);
    c->hold(item);
    // The crate in the hands stays out of the picture: the ghost is what is judged.
    item->visual->set_visible(false);
    for (int i = 0; i < 20; ++i) step();
    ASSERT_TRUE(c->target_ok);

    auto* cam = w.camera.get();
    ASSERT_NE(cam, nullptr);
    auto ghost_spot = [&] {
        Vec3 top = (c->_target * item->box_xform).origin + Vec3(0, item->size.y * 0.5f, 0);
        return cam->project(top, Vec2(W, H));
    };
    auto patch = [&](const Image& img, const Vec3& at) { return img.mean(int(at.x) - 8, int(at.y) - 2, 16, 10); };

    Vec3 at = ghost_spot();
    ASSERT_GT(at.x, 20.0f);
    ASSERT_LT(at.x, W - 20.0f);
    ASSERT_GT(at.y, 20.0f);
    ASSERT_LT(at.y, H - 20.0f);
    Image ok = testshot::capture(*window, tree, r, "carry_ghost_ok.png");
    c->ghost->set_visible(false);
    Image bare = testshot::capture(*window, tree, r, "carry_ghost_none.png");
    c->ghost->set_visible(true);
    ASSERT_EQ(ok.width, W);
    EXPECT_EQ(r->gl_errors(), 0);
    Color with = patch(ok, at), without = patch(bare, at);
    EXPECT_GT(luma(with), luma(without) + 0.08f) << "no pale ghost where the crate would go";
    // White over sand pales it: no redder than the sand alone.
    EXPECT_LE(with.x - with.y, without.x - without.y + 0.01f) << "the fitting ghost is not white";

    // A 45 degree slope where it would go: the same ghost turns red.
    slab(main, Vec3(3, 0.2f, 3), Transform(glm::mat3_cast(glm::angleAxis(PI * 0.25f, Vec3(1, 0, 0))), Vec3(0, 0.3f, -1.6f)),
         Color(0.35f, 0.3f, 0.22f, 1.0f));
    for (int i = 0; i < 5; ++i) step();
    ASSERT_FALSE(c->target_ok);
    at = ghost_spot();
    Image bad = testshot::capture(*window, tree, r, "carry_ghost_bad.png");
    c->ghost->set_visible(false);
    Image slope = testshot::capture(*window, tree, r, "carry_ghost_slope.png");
    Color red_with = patch(bad, at), red_without = patch(slope, at);
    EXPECT_GT((red_with.x - red_with.y) - (red_without.x - red_without.y), 0.04f) << "the ghost on the slope is not red";
}
