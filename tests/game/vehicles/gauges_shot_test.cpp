// Live dials on a test panel in a real window: the needles, the horizon and the compass
// pointer stand where their values put them. The PNG stays in the build tree for a look.
#include <gtest/gtest.h>

#include "support/shot.h"

#include <cmath>

#include "engine/core/scene_tree.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "engine/io/translation.h"
#include "engine/ui/ui.h"
#include "game/vehicles/gauges.h"

using namespace eng;
using game::GaugeValue;
using game::Gauges;

namespace {

// The window's size is also the size used for projection, so the sampled pixels match the captured
// image.
constexpr int W = 960, H = 540;
constexpr float R = 0.09f;  // dial radius, m

// Lays the three nodes a dial is read from: its centre, a _N marker in front along +Z for the
// facing, and a _U marker one radius up, which gives both the up direction and the size.
void dial_place(Node3D* panel, const std::string& name, Vec3 at) {
    panel->add<Node3D>(name)->set_position(at);
    panel->add<Node3D>(name + "_N")->set_position(at + Vec3(0, 0, 0.05f));
    panel->add<Node3D>(name + "_U")->set_position(at + Vec3(0, R, 0));
}

}  // namespace

TEST(GaugesShot, NeedlesHorizonAndCompassFollowTheirValues) {
    Window window;
    if (!testshot::open_window(window, W, H)) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    Translation::load_dir();
    Translation::set_locale("en");
    Ui::install(tree, {});
    auto* r = tree.set_service(std::make_unique<Renderer>(&window));
    auto env = r->world().environment;
    // Without fog and with a fixed ambient light and sun, the brightness and colour thresholds
    // below depend on the dials and not on the surroundings.
    env->fog_enabled = false;
    env->ambient_color = Color(0.7f, 0.7f, 0.72f, 1.0f);
    env->ambient_energy = 1.0f;
    auto* sun = tree.root()->add<DirectionalLight>("Sun");
    sun->set_transform(Transform(Mat3(1.0f), Vec3(0)).looking_at(Vec3(0.3f, -0.6f, -1.0f)));
    sun->energy = 1.5f;

    // A dark dashboard with four car dials above and the horizon and compass below.
    auto* model = tree.root()->add<Node3D>("Dash");
    auto board = Material::standard(Color(0.12f, 0.12f, 0.11f, 1.0f), 0.8f);
    // The board is 0.02 thick and centred at -0.011, so its front face lies at -0.001, 1 mm behind
    // the dials' plane, and does not fight them for depth.
    model->add<MeshInstance>("Board", Mesh::box(Vec3(1.0f, 0.5f, 0.02f), board))->set_position(Vec3(0, 0, -0.011f));
    // Dials are 0.18 m across and 0.22 m apart, which leaves 4 cm of board between neighbours.
    const float xs[4] = {-0.33f, -0.11f, 0.11f, 0.33f};
    dial_place(model, "G_Speed", Vec3(xs[0], 0.11f, 0));
    dial_place(model, "G_Rpm", Vec3(xs[1], 0.11f, 0));
    dial_place(model, "G_Fuel", Vec3(xs[2], 0.11f, 0));
    dial_place(model, "G_Temp", Vec3(xs[3], 0.11f, 0));
    dial_place(model, "G_Horizon", Vec3(-0.11f, -0.11f, 0));
    dial_place(model, "G_Heading", Vec3(0.11f, -0.11f, 0));
    Gauges g;
    // Pairs each place on the model with a dial kind. The values further down are keyed by kind,
    // not by place name, and the count proves that all six places got a dial.
    ASSERT_EQ(g.attach(model, {{"G_Speed", "car_speed"},
                               {"G_Rpm", "car_rpm"},
                               {"G_Fuel", "car_fuel"},
                               {"G_Temp", "car_temp"},
                               {"G_Horizon", "plane_horizon"},
                               {"G_Heading", "plane_heading"}}),
              6);

    auto* cam = tree.root()->add<Camera>("Camera");
    cam->set_perspective(40.0f, 0.05f, 50.0f);
    cam->set_position(Vec3(0.0f, 0.0f, 0.95f));
    cam->look_at(Vec3(0.0f, 0.0f, 0.0f));
    cam->make_current();

    // The speed scale runs from 0 to 140 over -135 to 135 degrees, so 70 lands at 0. The horizon
    // takes pitch and roll, both level here, and the heading is in radians.
    const game::GaugeValues values{{"car_speed", 70.0f},   // straight up
                                   {"car_rpm", 6.0f},      // past the end: stops at 135 degrees
                                   {"car_fuel", 0.72f},
                                   {"car_temp", 30.0f},    // below the scale: stops at -135
                                   {"plane_horizon", GaugeValue(0.0f, 0.0f)},
                                   {"plane_heading", 1.5707963f}};  // east
    // Needles start at the low end and close a tenth of the remaining gap per step at this rate.
    // After 90 steps about 0.9^90, or 0.00008 of the gap, is left, so the picture shows them at
    // rest.
    for (int i = 0; i < 90; ++i) g.update(values, 1.0f / 60.0f);
    Image img = testshot::capture(window, tree, r, "gauges_panel.png");
    EXPECT_EQ(r->gl_errors(), 0);
    // The sampling below projects with W and H, so an image of another width would be read at the
    // wrong pixels.
    ASSERT_EQ(img.width, W);

    // A small patch on a dial, at a fraction of its radius toward a dial angle (degrees).
    auto at = [&](Vec3 centre, float deg, float f) {
        // Dial angles run clockwise from straight up, hence sine for x and cosine for y: 0 is up,
        // 90 is right and 135 is lower right.
        const float a = deg * 3.14159265f / 180.0f;
        Vec3 p = centre + Vec3(std::sin(a), std::cos(a), 0.0f) * (R * f) + Vec3(0, 0, 0.001f);
        Vec3 s = cam->project(p, Vec2(W, H));
        // Averages a 4 by 4 pixel patch about the point, so one edge pixel does not decide a
        // check.
        return img.mean(int(s.x) - 2, int(s.y) - 2, 4, 4);
    };
    // These centres repeat the positions given to dial_place above; move a dial there and its
    // centre here must follow.
    const Vec3 speed(xs[0], 0.11f, 0), rpm(xs[1], 0.11f, 0), temp(xs[3], 0.11f, 0);
    const Vec3 horizon(-0.11f, -0.11f, 0), heading(0.11f, -0.11f, 0);
    using testshot::luma;
    // Each needle check compares two spots at the same radius on one dial, so the needle makes the
    // difference and not the overall light.
    EXPECT_GT(luma(at(speed, 0, 0.5f)), luma(at(speed, -90, 0.5f)) + 0.3f) << "speed needle up";
    // The scale ends at 5, so 6 carried on unclamped would stand at 189 degrees, well away from
    // this spot.
    EXPECT_GT(luma(at(rpm, 135, 0.5f)), luma(at(rpm, 0, 0.5f)) + 0.3f) << "rpm needle at its end stop";
    EXPECT_GT(luma(at(temp, -135, 0.5f)), luma(at(temp, 135, 0.5f)) + 0.3f) << "temperature at its low stop";
    const Color sky = at(horizon, 0, 0.5f), ground = at(horizon, 180, 0.5f);
    EXPECT_GT(sky.z, sky.x + 0.15f) << "blue sky above a level horizon";
    EXPECT_GT(ground.x, ground.z + 0.05f) << "brown ground below";
    const Color east = at(heading, 90, 0.4f), west = at(heading, -90, 0.4f);
    EXPECT_GT(east.x, east.z + 0.3f) << "the orange pointer points east";
    // West must stay dark in red, since a bar running both ways through the centre would pass the
    // east check as well.
    EXPECT_LT(west.x, 0.3f);
}
