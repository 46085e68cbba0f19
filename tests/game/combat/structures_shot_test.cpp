// A barracks of the base airfield in a real window (Xvfb, Mesa's software GL): holes through
// both long walls let the view through where the dark green wall stood (the hangar and sand
// beyond), the wall beside them stays, and the ruin of a collapse sinks below the line of sight.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "game/combat/structures.h"
#include "game/core/noise_textures.h"

using namespace eng;

namespace {

constexpr int W = 960, H = 540;

// How far a patch's mean colour moved between two pictures.
float moved(const Image& a, const Image& b, const Vec2& c, int half) {
    Color x = a.mean(int(c.x) - half, int(c.y) - half, 2 * half, 2 * half);
    Color y = b.mean(int(c.x) - half, int(c.y) - half, 2 * half, 2 * half);
    return glm::length(Vec3(x) - Vec3(y));
}

struct StructuresShot : testshot::WindowSuite<W, H> {};

TEST_F(StructuresShot, HolesAndTheRuinShowWhatLiesBehind) {
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    auto* r = tree.set_service(std::make_unique<Renderer>(window));
    r->set_frame_step(1.0 / 60.0);
    game::NoiseTextures::install(*r);
    auto* main = testworld::build(tree, {"sky", "ground", "airfield", "structures"}, {"--mode=real", "--nojungle"});
    ASSERT_TRUE(main->ready());
    auto& s = main->world().get<game::Structures>();
    int b = -1;
    for (size_t i = 0; i < s.list.size(); ++i)
        if (s.list[i].model->name() == "barracks" && glm::length(s.list[i].center() - Vec3(330, 0, -125)) < 5.0f) b = int(i);
    ASSERT_GE(b, 0);

    // Behind the barracks, looking south at its back wall between two windows.
    const Vec3 back(326.0f, 1.6f, -128.5f), front(326.0f, 1.6f, -121.5f);
    auto* cam = main->add<Camera>("Cam");
    cam->set_perspective(60.0f, 0.1f, 8000.0f);
    cam->set_position(Vec3(326.0f, 1.6f, -140.0f));
    cam->look_at(back + Vec3(0, 0.6f, 0));
    cam->make_current();
    Vec3 p = cam->project(back, Vec2(W, H));
    const Vec2 at(p.x, p.y);
    ASSERT_GT(at.x, 100);
    ASSERT_LT(at.x, W - 100);
    // The wall between the next two windows, 3.4 m off: no hole reaches it.
    Vec3 q = cam->project(Vec3(329.4f, 1.8f, -128.5f), Vec2(W, H));
    const Vec2 beside(q.x, q.y);

    Image whole = testshot::capture(*window, tree, r, "structures_whole.png");
    ASSERT_EQ(whole.width, W);

    s.hole(b, back, 1.3f, Vec3(0, 0, 1));
    s.hole(b, front, 1.3f, Vec3(0, 0, 1));
    Image holed = testshot::capture(*window, tree, r, "structures_holed.png", 5);
    EXPECT_EQ(r->gl_errors(), 0);
    EXPECT_GT(moved(holed, whole, at, 12), 0.15f) << "no hole to see through";
    EXPECT_LT(moved(holed, whole, beside, 10), 0.03f) << "the wall beside the hole stands";

    s.damage(b, 1e9f, s.list[size_t(b)].center());
    Image ruin = testshot::capture(*window, tree, r, "structures_ruin.png", 100);
    EXPECT_TRUE(s.list[size_t(b)].dead);
    EXPECT_GT(moved(ruin, whole, beside, 10), 0.15f) << "the wall did not sink";
}

}  // namespace
