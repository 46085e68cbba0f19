// The helicopters in a real window: each kind parked, seen from its left side, stands out
// from the empty desert at its cabin and tail; then the transport in flight seen from the
// chase view, nose down and rotor turning. The PNGs stay in the build tree for a look.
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
#include "game/vehicles/helicopter.h"
#include "game/world/atmosphere.h"

using namespace eng;

namespace {

constexpr int W = 960, H = 540;

}  // namespace

TEST(HeliShot, EachKindParkedAndOneInFlight) {
    Window window;
    if (!testshot::open_window(window, W, H)) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    auto* r = testworld::drawn(tree, window);
    auto* main = testworld::build(tree, {"sky", "ground"});
    ASSERT_TRUE(main->ready());
    if (auto* atmo = main->world().atmosphere.get()) atmo->set_hour(12.0f);

    auto* cam = main->add<Camera>("Camera");
    cam->set_perspective(40.0f, 0.1f, 2000.0f);
    cam->make_current();
    struct Row {
        const char* kind;
        float z;
        Vec3 cabin, tail;  // helicopter coordinates
        float back;        // how far out the camera stands
    };
    const Row rows[] = {
        {"heli_transport", 0.0f, Vec3(1.3f, 1.8f, 1.0f), Vec3(0.6f, 2.4f, -5.0f), 30.0f},
        {"heli_attack", 80.0f, Vec3(0.7f, 1.3f, 2.0f), Vec3(0.4f, 1.9f, -4.0f), 26.0f},
        {"heli_cargo", 160.0f, Vec3(1.5f, 2.8f, 3.0f), Vec3(0.8f, 3.9f, -7.0f), 42.0f},
    };
    auto aim = [&](const Row& row) {
        cam->set_position(Vec3(row.back, 2.0f, row.z));
        cam->look_at(Vec3(0.0f, 2.0f, row.z - 1.0f));
    };
    auto mean_at = [&](const Image& img, const Vec3& p) {
        const Vec3 s = cam->project(p, Vec2(W, H));
        return Vec3(img.mean(int(s.x) - 3, int(s.y) - 3, 6, 6));
    };
    std::vector<Image> empty;
    for (const Row& row : rows) {
        aim(row);
        empty.push_back(testshot::capture(window, tree, r, std::string(row.kind) + "_absent.png"));
    }
    std::vector<game::Helicopter*> helis;
    for (const Row& row : rows) {
        auto* h = main->add<game::Helicopter>();
        ASSERT_TRUE(h->build(row.kind));
        h->set_position(Vec3(0.0f, 0.02f, row.z));
        helis.push_back(h);
    }
    for (int i = 0; i < 60; ++i) tree.step(1);
    for (size_t i = 0; i < 3; ++i) {
        const Row& row = rows[i];
        aim(row);
        const Image with = testshot::capture(window, tree, r, std::string(row.kind) + "_parked.png");
        EXPECT_EQ(r->gl_errors(), 0);
        for (const Vec3& p : {row.cabin, row.tail})
            EXPECT_GT(glm::length(mean_at(with, p + Vec3(0, 0, row.z)) - mean_at(empty[i], p + Vec3(0, 0, row.z))), 0.12f)
                << row.kind << " at " << p.z;
    }

    // The transport flying ahead at 60 m, from behind and above as the chase camera sees it.
    game::Helicopter* h = helis[0];
    h->set_position(Vec3(0.0f, 60.0f, -300.0f));
    h->engine_on = true;
    h->piloted = true;
    h->set_rpm(1.0f);
    h->set_linear_velocity(Vec3(0.0f, 0.0f, 30.0f));
    h->pitch_in = 0.6f;
    for (int i = 0; i < 90; ++i) tree.step(1);
    const Transform t = h->global_transform().orthonormalized();
    const Vec3 behind = glm::normalize(Vec3(t.basis[2].x, 0.0f, t.basis[2].z));
    cam->set_position(t.origin - behind * h->camera_distance() + Vec3(0, 6.0f, 0));
    cam->look_at(t.origin + Vec3(0, 2.0f, 0));
    h->model->set_visible(false);
    const Image sky = testshot::capture(window, tree, r, "heli_flight_absent.png", 2);
    h->model->set_visible(true);
    const Image fly = testshot::capture(window, tree, r, "heli_flight.png", 2);
    EXPECT_FALSE(h->get_grounded());
    EXPECT_GT(h->pitch_angle(), 0.1f);
    EXPECT_GT(h->get_lift(), 0.0f);
    for (const Vec3& p : {Vec3(0.0f, 2.6f, -1.0f), Vec3(0.0f, 2.4f, -6.0f)})
        EXPECT_GT(glm::length(mean_at(fly, t.xform(p)) - mean_at(sky, t.xform(p))), 0.12f) << p.z;
}
