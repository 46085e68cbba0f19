// The cargo plane in a real window: parked with its ramp down to the ground, seen from behind,
// and in flight against the sky with its gear up. The PNGs stay in the build tree for a look.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "game/core/input_actions.h"
#include "game/core/noise_textures.h"
#include "game/vehicles/cargo_plane.h"
#include "game/world/atmosphere.h"

using namespace eng;

namespace {

constexpr int W = 960, H = 540;

}  // namespace

TEST(PlaneShot, ParkedWithTheRampDownAndInFlight) {
    Window window;
    if (!testshot::open_window(window, W, H)) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    auto* r = testworld::drawn(tree, window);
    auto* main = testworld::build(tree, {"sky", "ground"});
    ASSERT_TRUE(main->ready());
    if (auto* atmo = main->world().atmosphere.get()) atmo->set_hour(11.0f);
    eng::Node3D* base = main;

    // From behind and to the left, looking into the open hold.
    auto* cam = base->add<Camera>("Camera");
    cam->set_perspective(50.0f, 0.1f, 2000.0f);
    cam->set_position(Vec3(9.0f, 3.0f, -24.0f));
    cam->look_at(Vec3(0.0f, 2.0f, -4.0f));
    cam->make_current();
    const Image empty = testshot::capture(window, tree, r, "plane_absent.png");

    auto* plane = base->add<game::CargoPlane>();
    plane->build();
    for (int i = 0; i < 60; ++i) tree.step(1);
    plane->toggle_ramp();
    for (int i = 0; i < 60 * 7; ++i) tree.step(1);
    ASSERT_EQ(plane->ramp_open, 1.0f);
    const Image parked = testshot::capture(window, tree, r, "plane_parked_ramp.png");
    EXPECT_EQ(r->gl_errors(), 0);
    ASSERT_EQ(parked.width, W);

    auto mean_at = [&](const Image& img, const Vec3& p) {
        const Vec3 s = cam->project(p, Vec2(W, H));
        return img.mean(int(s.x) - 3, int(s.y) - 3, 6, 6);
    };
    auto differs = [&](const Image& a, const Image& b, const Vec3& p) {
        return glm::length(Vec3(mean_at(a, p)) - Vec3(mean_at(b, p)));
    };
    // The fin, a wing tip and the lowered ramp near its lip all stand out from the empty view.
    const Vec3 fin(0.0f, 7.0f, -10.5f), wing(12.0f, 4.6f, 0.5f), ramp(0.0f, 0.6f, -9.5f);
    for (const Vec3& p : {fin, wing, ramp}) EXPECT_GT(differs(parked, empty, p), 0.1f) << p.x << " " << p.y << " " << p.z;

    // In flight, seen from behind and below: the plane dark against the sky, the gear away.
    plane->set_global_transform(Transform(Vec3(0, 300, 0)));
    plane->set_linear_velocity(Vec3(0, 0, 80));
    plane->engine_on = true;
    plane->throttle = 0.7f;
    plane->set_rpm(0.8f);
    plane->ramp_target = 0.0f;
    plane->wake();
    tree.step(2);
    plane->toggle_gear();
    for (int i = 0; i < 60 * 9; ++i) {
        cam->set_position(plane->global_position() + Vec3(14.0f, -6.0f, -32.0f));
        cam->look_at(plane->global_position() + Vec3(0, 2.5f, 0));
        tree.step(1);
    }
    ASSERT_EQ(plane->gear_state(), "up");
    plane->set_freeze(true);  // held still for the two pictures
    cam->set_position(plane->global_position() + Vec3(14.0f, -6.0f, -32.0f));
    cam->look_at(plane->global_position() + Vec3(0, 2.5f, 0));
    const Image sky = [&] {
        plane->set_visible(false);
        Image img = testshot::capture(window, tree, r, "plane_sky.png", 1);
        plane->set_visible(true);
        return img;
    }();
    const Image flying = testshot::capture(window, tree, r, "plane_flying.png", 1);
    const Transform t = plane->global_transform().orthonormalized();
    for (const Vec3& p : {Vec3(0, 2.9f, -2.0f), Vec3(0, 7.0f, -10.5f), Vec3(-11.0f, 4.6f, 0.5f)})
        EXPECT_GT(differs(flying, sky, t.xform(p)), 0.1f) << p.x << " " << p.y << " " << p.z;
}
