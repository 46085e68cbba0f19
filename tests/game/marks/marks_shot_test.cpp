// Scorched ground and a row of bullet holes on a wall, in a real window: each measured darker
// than the clean surface beside it.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "game/combat/bullet_holes.h"
#include "game/combat/burn_map.h"
#include "game/core/noise_textures.h"
#include "game/world/atmosphere.h"

using namespace eng;

namespace {
constexpr int W = 640, H = 400;

float mean_luma(const Image& img, int x0, int y0, int w, int h) { return testshot::luma(img.mean(x0, y0, w, h)); }
}  // namespace

struct MarksShot : testshot::WindowSuite<W, H> {};

TEST_F(MarksShot, ScorchedGroundAndAHoledWall) {
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    auto* r = tree.set_service(std::make_unique<Renderer>(window));
    r->set_frame_step(1.0 / 60.0);  // the same picture however loaded the machine
    game::NoiseTextures::install(*r);
    auto* main = testworld::build(tree, {"sky", "ground"});
    ASSERT_TRUE(main->ready());
    main->world().atmosphere->set_hour(11.0f);

    // A plain wall 12 m ahead; the ground between.
    auto wall_mat = Material::standard(Color(0.75f, 0.72f, 0.66f, 1.0f), 0.9f);
    auto* wall = main->add<MeshInstance>("Wall", Mesh::box(Vec3(8, 4, 0.4f), wall_mat));
    wall->set_position(Vec3(0, 2, -12));
    auto* cam = main->add<Camera>("Cam");
    cam->set_perspective(60.0f, 0.1f, 2000.0f);
    cam->set_transform(Transform(Mat3(1.0f), Vec3(0, 1.7f, 0)).looking_at(Vec3(0, 0.8f, -10)));
    cam->make_current();

    Image clean = testshot::capture(*window, tree, r, "marks_clean.png");
    // Holes across the wall's left half at eye height; a burst on the ground in front.
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 5; ++j)
            game::BulletHoles::add_world(main, Vec3(-2.9f + 0.13f * float(i), 2.4f + 0.13f * float(j), -11.8f), Vec3(0, 0, 1));
    game::BulletHoles::add_scorch(main, Vec3(0, 0, -6), Vec3(0, 1, 0), 1.6f);
    // Uploads run every quarter second.
    for (int i = 0; i < 30; ++i) {
        tree.step(1);
    }
    Image marked = testshot::capture(*window, tree, r, "marks_scorch_holes.png");
    ASSERT_FALSE(clean.empty());
    ASSERT_FALSE(marked.empty());

    // Project the two places to find them on the picture.
    auto pix = [&](Vec3 p) {
        Mat4 vp = cam->projection_matrix(float(W) / float(H)) * glm::inverse(cam->global_transform().to_mat4());
        Vec4 c = vp * Vec4(p, 1.0f);
        return glm::ivec2(int((c.x / c.w * 0.5f + 0.5f) * W), int((1.0f - (c.y / c.w * 0.5f + 0.5f)) * H));
    };
    glm::ivec2 holes = pix(Vec3(-2.18f, 2.66f, -11.8f));
    glm::ivec2 clean_wall = pix(Vec3(2.0f, 2.66f, -11.8f));
    glm::ivec2 burn = pix(Vec3(0, 0, -6));
    // The holes' block is about 60 by 26 pixels; measure inside it.
    float holed = mean_luma(marked, holes.x - 22, holes.y - 8, 44, 16);
    float holed_before = mean_luma(clean, holes.x - 22, holes.y - 8, 44, 16);
    float other = mean_luma(marked, clean_wall.x - 22, clean_wall.y - 8, 44, 16);
    float burnt = mean_luma(marked, burn.x - 15, burn.y - 6, 30, 12);
    float sand = mean_luma(clean, burn.x - 15, burn.y - 6, 30, 12);
    EXPECT_LT(holed, holed_before * 0.85f) << "holes darken the wall";
    EXPECT_LT(holed, other * 0.85f) << "the holed part is darker than the clean part";
    EXPECT_LT(burnt, sand * 0.6f) << "the burn darkens the sand";
}
