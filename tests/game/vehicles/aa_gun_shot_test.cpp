// The anti-aircraft gun firing in a real window: through its optical sight the cross and rings
// stand dark on the sky, and from the side the glowing streams climb away from the gun; the
// truck's gun fires from its bed the same way.
// The PNGs stay in the build tree for a look.
#include <gtest/gtest.h>

#include <cmath>

#include "support/shot.h"
#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "engine/ui/ui.h"
#include "game/combat/aa_mount.h"
#include "game/combat/aa_rounds.h"
#include "game/core/input_actions.h"
#include "game/player/player.h"
#include "game/ui/aa_sight.h"
#include "game/vehicles/aa_gun.h"
#include "game/vehicles/aa_truck.h"
#include "game/world/atmosphere.h"

using namespace eng;
using testshot::luma;

namespace {

constexpr int W = 960, H = 540;

struct AAShot : testshot::WindowSuite<W, H> {};

// The darkest pixel of a small box round a point.
float darkest(const Image& img, int cx, int cy, int r = 3) {
    float m = 1.0f;
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x)
            if (x >= 0 && y >= 0 && x < img.width && y < img.height) m = std::min(m, luma(img.get(x, y)));
    return m;
}

// Glowing tracer pixels (red-orange and bright) in the picture, away from a point.
int glowing(const Image& img, Vec2 away, float radius) {
    int n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            if (glm::length(Vec2(float(x), float(y)) - away) < radius) continue;
            const Color c = img.get(x, y);
            n += c.x > 0.75f && c.x - c.z > 0.3f ? 1 : 0;
        }
    return n;
}

}  // namespace

TEST_F(AAShot, TheSightOnTheSkyAndTheStreamsFromTheSide) {
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    Translation::load_dir();
    Ui* ui = Ui::install(tree, {});
    InputMap::install(tree);
    game::InputActions::install(tree);
    auto* r = tree.set_service(std::make_unique<Renderer>(window));
    ASSERT_TRUE(ui->attach(*window));
    r->set_frame_step(1.0 / 60.0);
    auto step = [&] { testshot::frame(*window, tree, r); };
    auto* main = testworld::build(tree, {"sky", "ground", "airfield", "jungle", "aa_rounds", "aa_guns", "player", "rig", "aa_sight",
                                   "aa_scenes"},
                                  {"--mode=real", "--nobuild", "--nojungle", "--noveg", "--aa", "--aafire", "--aasight"}, step);
    ASSERT_TRUE(main->ready());
    game::World& w = main->world();
    if (auto* atmo = w.atmosphere.get()) atmo->set_hour(12.0f);
    for (int i = 0; i < 90; ++i) step();
    auto* gun = w.air_defense.empty() ? nullptr : dynamic_cast<game::AAGun*>(w.air_defense[0].get());
    ASSERT_TRUE(gun && gun->mount.valid());
    ASSERT_TRUE(gun->mount->sight_on);
    ASSERT_TRUE(gun->mount->firing);

    const Image sight = testshot::capture(*window, tree, r, "aa_sight.png");
    ASSERT_EQ(sight.width, W);
    EXPECT_EQ(r->gl_errors(), 0);
    // The cross through the centre and the outer ring, dark on the bright sky beside them.
    const float ring = game::AASight::geometry(float(W), float(H)).r1;
    const int up = H / 2 - int(0.7f * ring);
    EXPECT_LT(darkest(sight, W / 2, up), luma(sight.get(W / 2 + 12, up)) - 0.15f) << "the vertical line";
    const int rx = W / 2 + int(ring * 0.7071f), ry = H / 2 - int(ring * 0.7071f);
    EXPECT_LT(darkest(sight, rx, ry), luma(sight.get(rx - 10, ry + 10)) - 0.15f) << "the ring";

    // From the side, 80 m off the line of fire: the streams glow over the sky where, with the
    // rounds hidden, there is nothing.
    const eng::Transform gt = gun->global_transform().orthonormalized();
    const Vec3 d = glm::normalize(gt.basis * Vec3(-300, 260, 500));
    const Vec3 side = glm::normalize(glm::cross(d, Vec3(0, 1, 0)));
    const Vec3 mid = gt.origin + d * 220.0f;
    auto* cam = main->add<Camera>("SideView");
    cam->set_perspective(50.0f, 0.5f, 2000.0f);
    cam->set_position(gt.origin + side * 160.0f + Vec3(0, 40, 0));
    cam->look_at(mid);
    cam->make_current();
    gun->mount->sight_toggle = false;
    for (int i = 0; i < 3; ++i) step();
    ASSERT_FALSE(gun->mount->sight_on);
    const Vec3 muzzle = gun->mount->muzzles[0]->global_position();
    const Vec3 at = cam->project(muzzle, Vec2(float(W), float(H)));
    const Image streams = testshot::capture(*window, tree, r, "aa_streams.png");
    w.aa_rounds->set_visible(false);
    const Image dark = testshot::capture(*window, tree, r, "aa_streams_hidden.png");
    const int lit = glowing(streams, Vec2(at.x, at.y), 30.0f), none = glowing(dark, Vec2(at.x, at.y), 30.0f);
    EXPECT_GT(lit, none + 40) << "tracer pixels " << lit << " against " << none;
}

TEST_F(AAShot, TheTrucksGunFiresFromItsBed) {
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    Translation::load_dir();
    Ui* ui = Ui::install(tree, {});
    InputMap::install(tree);
    game::InputActions::install(tree);
    auto* r = tree.set_service(std::make_unique<Renderer>(window));
    ASSERT_TRUE(ui->attach(*window));
    r->set_frame_step(1.0 / 60.0);
    auto step = [&] { testshot::frame(*window, tree, r); };
    auto* main = testworld::build(tree, {"sky", "ground", "airfield", "jungle", "aa_rounds", "aa_trucks", "player", "rig",
                                         "aa_sight", "aa_scenes"},
                                  {"--mode=real", "--nobuild", "--nojungle", "--noveg", "--aa=truck", "--aafire"}, step);
    ASSERT_TRUE(main->ready());
    game::World& w = main->world();
    if (auto* atmo = w.atmosphere.get()) atmo->set_hour(12.0f);
    for (int i = 0; i < 90; ++i) step();
    auto* truck = w.air_defense.empty() ? nullptr : dynamic_cast<game::AATruck*>(w.air_defense[0].get());
    ASSERT_TRUE(truck && truck->mount.valid());
    ASSERT_TRUE(truck->mount->firing);

    // From 22 m off its side, a little above: the truck, its gun and the streams leaving it.
    const eng::Transform tt = truck->global_transform().orthonormalized();
    auto* cam = main->add<Camera>("SideView");
    cam->set_perspective(50.0f, 0.3f, 2000.0f);
    cam->set_position(tt.xform(Vec3(22.0f, 5.0f, -6.0f)));
    cam->look_at(tt.xform(Vec3(0.0f, 6.0f, 4.0f)));
    cam->make_current();
    for (int i = 0; i < 3; ++i) step();
    const Vec3 muzzle = truck->mount->muzzles[0]->global_position();
    const Vec3 at = cam->project(muzzle, Vec2(float(W), float(H)));
    const Image shot = testshot::capture(*window, tree, r, "aa_truck.png");
    EXPECT_EQ(r->gl_errors(), 0);
    w.aa_rounds->set_visible(false);
    const Image dark = testshot::capture(*window, tree, r, "aa_truck_hidden.png");
    const int lit = glowing(shot, Vec2(at.x, at.y), 30.0f), none = glowing(dark, Vec2(at.x, at.y), 30.0f);
    EXPECT_GT(lit, none + 40) << "tracer pixels " << lit << " against " << none;
    // The truck's body stands dark against the bright sand and sky behind it.
    const Vec3 body = cam->project(tt.xform(Vec3(0.0f, 1.6f, 0.0f)), Vec2(float(W), float(H)));
    EXPECT_LT(luma(shot.get(int(body.x), int(body.y))), luma(shot.get(int(body.x), H - 8)) - 0.1f) << "the truck's side";
}
