// The attack helicopter's pilot firing rockets at a building, seen through his own eyes in a
// real window: the reflector sight's ring stands out where the glass is, rockets are on their
// way and their bursts scorch the building's wall. The PNGs stay in the build tree for a look.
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
#include "game/combat/rocket.h"
#include "game/combat/bullet_holes.h"
#include "game/core/input_actions.h"
#include "game/player/camera_rig.h"
#include "game/vehicles/heli_arms.h"
#include "game/vehicles/helicopter.h"
#include "game/world/atmosphere.h"

using namespace eng;
using testshot::luma;

namespace {

constexpr int W = 960, H = 540;

struct HeliSightShot : testshot::WindowSuite<W, H> {};

}  // namespace

TEST_F(HeliSightShot, TheSightInFirstPersonWithRocketsLeaving) {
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
    auto* main = testworld::build(tree,
                                  {"sky", "ground", "airfield", "vehicles", "bullets", "projectiles", "structures", "helis",
                                   "player", "rig", "heli_scenes"},
                                  {"--mode=real", "--nojungle", "--noveg", "--nobots", "--heli=attack", "--helifire"}, step);
    ASSERT_TRUE(main->ready());
    game::World& w = main->world();
    if (auto* atmo = w.atmosphere.get()) atmo->set_hour(12.0f);
    game::Helicopter* heli = nullptr;
    for (const auto& v : w.helis)
        if (auto* h = dynamic_cast<game::Helicopter*>(v.get()); h && h->kind == "heli_attack") heli = h;
    ASSERT_NE(heli, nullptr);
    for (int i = 0; i < 100; ++i) step();
    Node3D* glass = heli->arms.sight_glass();
    ASSERT_TRUE(glass && glass->visible()) << "the local pilot looks through his own eyes";

    const Image with = testshot::capture(*window, tree, r, "heli_sight.png");
    EXPECT_EQ(r->gl_errors(), 0);
    int rockets = 0;
    for (const auto& c : main->children()) rockets += dynamic_cast<game::Rocket*>(c.get()) ? 1 : 0;
    EXPECT_GT(rockets, 0) << "rockets on their way";
    // The bursts blacken the building they strike.
    const std::optional<Vec3> target = [&]() -> std::optional<Vec3> {
        for (const auto& [s, age] : game::BulletHoles::recent_scorches(main))
            if (s.p.y > 0.5f) return s.p;
        return std::nullopt;
    }();
    ASSERT_TRUE(target) << "no burst on a wall";
    EXPECT_LT(glm::length(*target - heli->global_position()), 400.0f);

    // The ring where the glass shows it: brighter than the same view without the glass.
    const Camera* cam = w.rig.valid() ? static_cast<const Camera*>(w.rig.get()) : w.camera.get();
    ASSERT_NE(cam, nullptr);
    const Transform gt = glass->global_transform().orthonormalized();
    const float ring = std::tan(game::HeliArms::ROCKET_CONE) * game::HeliArms::SIGHT_D;
    const Vec3 c = cam->project(gt.origin, Vec2(W, H));
    const float rp = glm::length(Vec2(cam->project(gt.xform(Vec3(ring, 0, 0)), Vec2(W, H))) - Vec2(c));
    ASSERT_GT(rp, 20.0f);
    // Out of the view for the second picture (it stays shown while the pilot sits).
    const Vec3 was = glass->position();
    glass->set_position(was + Vec3(0.0f, -50.0f, 0.0f));
    const Image without = testshot::capture(*window, tree, r, "heli_sight_hidden.png");
    glass->set_position(was);
    int lit = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float d = glm::length(Vec2(float(x), float(y)) - Vec2(c));
            if (d < 0.85f * rp || d > 1.15f * rp) continue;
            lit += luma(with.get(x, y)) > luma(without.get(x, y)) + 0.08f ? 1 : 0;
        }
    EXPECT_GT(lit, 25) << "ring pixels, ring radius " << rp;
}
