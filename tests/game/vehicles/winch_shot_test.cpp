// The cargo helicopter hovering in a real window with a jeep slung on its winch, seen from the
// side: the jeep hangs where the rope holds it and the cable stands out against the sky above
// it. The PNGs stay in the build tree for a look.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "game/core/input_actions.h"
#include "game/core/noise_textures.h"
#include "game/vehicles/helicopter.h"
#include "game/vehicles/jeep.h"
#include "game/vehicles/winch.h"
#include "game/world/atmosphere.h"

using namespace eng;

namespace {

// The same size opens the window and is given to the camera's projection, so a projected point
// lands on the matching pixel of the captured image.
constexpr int W = 960, H = 540;

}  // namespace

TEST(WinchShot, JeepSlungUnderTheCargoHelicopter) {
    Window window;
    if (!testshot::open_window(window, W, H)) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    auto* r = testworld::drawn(tree, window);
    auto* main = testworld::build(tree, {"sky", "ground"});
    ASSERT_TRUE(main->ready());
    if (auto* atmo = main->world().atmosphere.get()) atmo->set_hour(12.0f);
    auto* h = main->add<game::Helicopter>();
    ASSERT_TRUE(h->build("heli_cargo"));
    // Frozen as kinematic, the helicopter stays at 16 m however hard the slung jeep pulls on it.
    h->set_freeze_mode(RigidBody::FreezeMode::Kinematic);
    h->set_freeze(true);
    h->set_position(Vec3(0.0f, 16.0f, 0.0f));
    h->engine_on = true;
    h->set_rpm(1.0f);
    auto* jeep = main->add<game::Jeep>();
    jeep->build();
    jeep->set_position(Vec3(0.0f, 0.05f, 0.0f));
    game::Winch* w = h->winch.get();
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 30; ++i) tree.step(1);
    w->toggle();
    // Stops as soon as the jeep is slung and gives up after 1200 ticks; the assert below tells the
    // two endings apart.
    for (int i = 0; i < 60 * 20 && w->state != game::Winch::SLUNG; ++i) tree.step(1);
    ASSERT_EQ(w->state, game::Winch::SLUNG);
    ASSERT_EQ(w->tow.get(), jeep);
    // Further ticks let the reeling and swinging settle, since the tie height is measured below.
    for (int i = 0; i < 120; ++i) tree.step(1);

    auto* cam = main->add<Camera>("Camera");
    cam->set_perspective(45.0f, 0.1f, 2000.0f);
    cam->set_position(Vec3(34.0f, 9.0f, 0.0f));
    cam->look_at(Vec3(0.0f, 12.0f, 0.0f));
    cam->make_current();
    main->world().camera = cam;
    // Orthonormalizing drops any scale from the jeep's transform, so the tie offset is applied in
    // plain metres.
    const Vec3 tie = jeep->global_transform().orthonormalized().xform(w->tow_top());
    const Vec3 cable = 0.5f * (tie + w->top());
    // Projects a world point to a pixel and averages the 4 by 4 block around it, so one odd pixel
    // cannot decide the result.
    auto mean_at = [&](const Image& img, const Vec3& p) {
        const Vec3 s = cam->project(p, Vec2(W, H));
        return Vec3(img.mean(int(s.x) - 2, int(s.y) - 2, 4, 4));
    };
    // Only the drawing is switched off. The jeep's body stays on the rope, so the two pictures
    // differ by the jeep and winch and not by where things hang.
    jeep->model->set_visible(false);
    w->set_visible(false);
    const Image bare = testshot::capture(window, tree, r, "heli_sling_absent.png", 2);
    jeep->model->set_visible(true);
    w->set_visible(true);
    const Image slung = testshot::capture(window, tree, r, "heli_sling.png", 2);
    EXPECT_EQ(r->gl_errors(), 0);
    EXPECT_NEAR(tie.y, h->global_position().y - game::Winch::HANG, 0.1f);
    // Checks a point 0.9 m up the jeep and the middle of the cable; each must change colour by
    // more than 0.12 between the pictures.
    for (const Vec3& p : {jeep->global_transform().xform(Vec3(0.0f, 0.9f, 0.0f)), cable})
        EXPECT_GT(glm::length(mean_at(slung, p) - mean_at(bare, p)), 0.12f) << p.y;
}
