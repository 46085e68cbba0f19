// Cockpit dials: the scale law, marks and labels, laying dials on a model, needle smoothing,
// the shared face cache, and the drawn faces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/core/scene_tree.h"
#include "engine/io/translation.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_draw.h"
#include "game/vehicles/gauge_face.h"
#include "game/vehicles/gauge_face_cache.h"
#include "game/vehicles/gauges.h"

using namespace eng;
using namespace game;

namespace {

constexpr float DEG = 3.14159265f / 180.0f;

const GaugeSheet& kind(const char* k) {
    const GaugeSheet* s = Gauges::sheet(k);
    EXPECT_NE(s, nullptr) << k;
    return *s;
}

std::vector<std::string> labels(const GaugeSheet& s) {
    std::vector<std::string> out;
    for (int i = 0; i < s.marks(); ++i)
        if (s.major(i)) out.push_back(s.mark_label(s.min + s.tick * float(i)));
    return out;
}

// A dial place on a panel: the centre, its normal and up markers.
void dial_place(Node3D* panel, const std::string& name, Vec3 at, float r, bool with_up = true) {
    panel->add<Node3D>(name)->set_position(at);
    panel->add<Node3D>(name + "_N")->set_position(at + Vec3(0, 0, 0.05f));
    if (with_up) panel->add<Node3D>(name + "_U")->set_position(at + Vec3(0, r, 0.0f));
}

Node3D* car_panel(Node* parent) {
    auto* model = parent->add<Node3D>("Model");
    auto* panel = model->add<Node3D>("Dash");
    dial_place(panel, "G_Speed", Vec3(0.3f, 1.0f, 0.5f), 0.06f);
    dial_place(panel, "G_Speed_2", Vec3(-0.3f, 1.0f, 0.5f), 0.04f);
    dial_place(panel, "G_Rpm", Vec3(0.1f, 1.0f, 0.5f), 0.05f, false);  // no up marker: no dial
    dial_place(panel, "G_Temp", Vec3(0.0f, 1.0f, 0.5f), 0.03f);
    return model;
}

const std::vector<std::pair<std::string, std::string>> CAR_NAMES{
    {"G_Speed", "car_speed"}, {"G_Rpm", "car_rpm"}, {"G_Fuel", "car_fuel"}, {"G_Temp", "car_temp"}, {"G_Oil", "car_oil"}};

float ink_share(const Image& img, ImVec2 c, float half) {
    int n = 0, ink = 0;
    for (int y = int(c.y - half); y < int(c.y + half); ++y)
        for (int x = int(c.x - half); x < int(c.x + half); ++x) {
            Color p = img.get(x, y);
            ++n;
            ink += p.x > 0.5f && p.w > 0.5f;
        }
    return n ? float(ink) / float(n) : 0.0f;
}

}  // namespace

TEST(Gauges, ScaleMarksAndLabels) {
    EXPECT_EQ(Gauges::KINDS().size(), 11u);
    struct Case {
        const char* kind;
        float value, degrees;
    };
    const Case cases[] = {{"car_speed", 0, -135}, {"car_speed", 140, 135}, {"car_speed", 70, 0},
                          {"car_temp", 30, -135}, {"car_rpm", 6, 135},     {"plane_vs", 0, 0}};
    for (const Case& c : cases) EXPECT_NEAR(kind(c.kind).angle(c.value), c.degrees * DEG, 1e-4f) << c.kind << c.value;
    EXPECT_EQ(labels(kind("car_temp")), (std::vector<std::string>{"40", "80", "120"}));
    EXPECT_EQ(labels(kind("plane_vs")), (std::vector<std::string>{"-10", "-5", "0", "5", "10"}));
    EXPECT_EQ(labels(kind("car_fuel")), (std::vector<std::string>{"0", "\xC2\xBD", "1"}));
    EXPECT_EQ(labels(kind("car_rpm")), (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
    EXPECT_EQ(labels(kind("car_oil")), (std::vector<std::string>{"0", "5"}));
    EXPECT_EQ(kind("car_rpm").marks(), 11);
    EXPECT_EQ(kind("plane_rpm").mode, GaugeSheet::TWO_NEEDLES);
    EXPECT_EQ(kind("plane_rpm").legend, "G_LR");
    EXPECT_EQ(Gauges::sheet("car_boost"), nullptr);
}

TEST(Gauges, AttachLaysDialsAndNeedlesSwingIn) {
    SceneTree tree;
    Node3D* model = car_panel(tree.root());
    Gauges g;
    EXPECT_EQ(g.attach(model, CAR_NAMES), 3);  // speed, its copy, temperature
    ASSERT_EQ(g.list.size(), 3u);
    auto* live = dynamic_cast<MeshInstance*>(model->find_child("LiveG_Speed"));
    auto* copy = dynamic_cast<MeshInstance*>(model->find_child("LiveG_Speed_2"));
    ASSERT_TRUE(live && copy);
    EXPECT_EQ(live->parent()->name(), "Dash");
    EXPECT_EQ(model->find_child("LiveG_Rpm"), nullptr);
    EXPECT_EQ(live->cast_shadow, MeshInstance::Shadow::Off);
    EXPECT_NEAR(live->mesh->aabb().size().x, 0.12f, 1e-4f);  // 2r
    EXPECT_NEAR(live->transform().basis[2].z, 1.0f, 1e-5f);  // faces its normal marker
    EXPECT_NEAR(live->transform().basis[1].y, 1.0f, 1e-5f);
    EXPECT_EQ(g.list[0].mat, g.list[1].mat) << "dials of one kind share their material";
    EXPECT_NE(live->mesh, copy->mesh) << "a smaller copy has its own square";

    // Needles start at the bottom of the scale and swing in at 6 per second.
    EXPECT_EQ(g.list[0].v, 0.0f);
    EXPECT_EQ(g.list[2].v, 40.0f);
    g.update({{"car_speed", 100.0f}, {"car_temp", 30.0f}}, 1.0f / 60.0f);
    EXPECT_NEAR(g.list[0].v, 10.0f, 1e-4f);
    EXPECT_EQ(g.list[0].v, g.list[1].v) << "both copies follow one value";
    for (int i = 0; i < 29; ++i) g.update({{"car_speed", 100.0f}, {"car_temp", 30.0f}}, 1.0f / 60.0f);
    EXPECT_GT(g.list[0].v, 95.0f);
    // The needle rides in the dial's own instance data, not in the shared material.
    EXPECT_NEAR(g.list[2].node->instance_custom.x, -135.0f * DEG, 1e-4f) << "30 C rests at the 40 stop";
    EXPECT_NEAR(g.list[0].node->instance_custom.x, kind("car_speed").angle(g.list[0].v), 1e-5f);
    EXPECT_EQ(g.list[2].mat->param("a1"), nullptr);
    // A dial left out of the values keeps its state; bad numbers change nothing.
    const float kept = g.list[0].v;
    g.update({{"car_temp", 90.0f}}, 0.5f);
    EXPECT_EQ(g.list[0].v, kept);
    g.update({{"car_speed", NAN}}, 0.5f);
    EXPECT_EQ(g.list[0].v, kept);
}

TEST(Gauges, HorizonAndCompassAreNotSmoothed) {
    SceneTree tree;
    auto* model = tree.root()->add<Node3D>("Plane");
    dial_place(model, "G_Horizon", Vec3(0, 1, 0), 0.05f);
    dial_place(model, "G_Heading", Vec3(0.2f, 1, 0), 0.05f);
    dial_place(model, "G_Rpm", Vec3(0.4f, 1, 0), 0.05f);
    Gauges g;
    ASSERT_EQ(g.attach(model, {{"G_Horizon", "plane_horizon"}, {"G_Heading", "plane_heading"}, {"G_Rpm", "plane_rpm"}}),
              3);
    g.update({{"plane_horizon", GaugeValue(0.2f, -0.4f)}, {"plane_heading", 1.5f}, {"plane_rpm", GaugeValue(50, 100)}},
             1.0f / 60.0f);
    EXPECT_EQ(g.list[0].node->instance_custom, Vec4(0.2f, -0.4f, 0.0f, 0.0f));  // pitch, roll
    EXPECT_EQ(g.list[1].node->instance_custom.x, 1.5f);                         // heading
    EXPECT_NEAR(g.list[2].v, 5.0f, 1e-4f);
    EXPECT_NEAR(g.list[2].v2, 10.0f, 1e-4f);
    EXPECT_EQ(*std::get_if<int>(g.list[2].mat->param("mode")), 1);
}

TEST(Gauges, FacesAreDrawnOncePerKindAndOutliveVehicles) {
    SceneTree tree;
    Node3D* first = car_panel(tree.root());
    Node3D* second = car_panel(tree.root());
    Gauges a, b;
    a.attach(first, CAR_NAMES);
    b.attach(second, CAR_NAMES);
    EXPECT_EQ(GaugeFaceCache::of(tree).drawn(), 2u);  // speed and temperature
    const auto* fa = std::get_if<TexturePtr>(a.list[0].mat->param("face"));
    const auto* fb = std::get_if<TexturePtr>(b.list[0].mat->param("face"));
    ASSERT_TRUE(fa && fb && *fa);
    EXPECT_EQ(fa->get(), fb->get());
    // Equal dials of two vehicles share material and square, so they draw as one call, while
    // each keeps its own needle.
    EXPECT_EQ(a.list[0].mat, b.list[0].mat);
    EXPECT_EQ(a.list[0].node->mesh, b.list[0].node->mesh);
    a.update({{"car_speed", 140.0f}}, 1.0f);
    EXPECT_NE(a.list[0].node->instance_custom, b.list[0].node->instance_custom);
    a.list.clear();
    first->queue_free();
    tree.step(1);
    EXPECT_EQ(Gauges::face("car_speed", second).get(), fb->get());
    EXPECT_EQ((*fb)->width(), GaugeFace::SIZE);
}

// Headless, with fonts at hand, nothing is drawn for the eye: the face is a clear stand-in of
// the same size.
TEST(Gauges, AHeadlessTreeDrawsNoFace) {
    SceneTree tree;
    Ui::install(tree, {});
    tree.set_service(std::make_unique<Renderer>());
    auto* host = tree.root()->add<Node3D>("Host");
    TexturePtr face = Gauges::face("car_speed", host);
    ASSERT_TRUE(face);
    const Image& img = face->image();
    ASSERT_EQ(img.width, GaugeFace::SIZE);
    for (int y = 0; y < img.height; y += 7)
        for (int x = 0; x < img.width; x += 7) ASSERT_EQ(img.get(x, y).w, 0.0f) << x << "," << y;
}

TEST(GaugeFace, DrawsMarksNumbersAndCaption) {
    SceneTree tree;
    Translation::load_dir();
    Translation::set_locale("en");
    Ui* ui = Ui::install(tree, {});
    ASSERT_TRUE(ui->fonts_loaded());
    GaugeFace f;
    f.sheet = *Gauges::sheet("car_temp");
    Image img = f.draw(ui);
    ASSERT_EQ(img.width, 256);
    // KOLBRANT_SHOT_DIR keeps the faces for a look.
    if (const char* dir = std::getenv("KOLBRANT_SHOT_DIR"))
        for (const char* k : {"car_temp", "car_fuel", "plane_rpm", "plane_heading", "car_rpm"}) {
            GaugeFace g;
            g.sheet = *Gauges::sheet(k);
            g.draw(ui).save_png(std::string(dir) + "/face_" + k + ".png");
        }
    const float R = 128.0f;
    const ImVec2 c(R, R);
    // Clear corners, the dark disc, the bezel ring.
    EXPECT_EQ(img.get(2, 2).w, 0.0f);
    const Color disc = img.get(128, 100);
    EXPECT_NEAR(disc.x, 0.07f, 0.02f);
    EXPECT_GT(disc.w, 0.99f);
    const Color bezel = img.get(128, 3);
    EXPECT_NEAR(bezel.x, 0.25f, 0.04f);
    // Numbers at the major marks (40, 80, 120), none at a minor one (60).
    for (float v : {40.0f, 80.0f, 120.0f})
        EXPECT_GT(ink_share(img, ui_draw::on_dial(c, R - 62.0f, f.sheet.angle(v)), 14.0f), 0.05f) << v;
    EXPECT_LT(ink_share(img, ui_draw::on_dial(c, R - 62.0f, f.sheet.angle(60.0f)), 8.0f), 0.01f);
    // A major mark's stroke, the caption below the centre.
    EXPECT_GT(ink_share(img, ui_draw::on_dial(c, R - 23.0f, f.sheet.angle(80.0f)), 3.0f), 0.3f);
    EXPECT_GT(ink_share(img, ImVec2(R, R + 52.0f), 10.0f), 0.03f);
    // The horizon's face is clear for the shader, all but its caption.
    f.sheet = *Gauges::sheet("plane_horizon");
    img = f.draw(ui);
    EXPECT_EQ(img.get(128, 128).w, 0.0f);
    EXPECT_GT(ink_share(img, ImVec2(R, 256.0f - 20.0f), 10.0f), 0.03f);
    // The compass card: north in orange at the top.
    f.sheet = *Gauges::sheet("plane_heading");
    img = f.draw(ui);
    int orange = 0;
    for (int y = 60; y < 92; ++y)
        for (int x = 112; x < 144; ++x) {
            Color p = img.get(x, y);
            orange += p.x > 0.8f && p.y > 0.5f && p.y < 0.8f && p.z < 0.4f;
        }
    EXPECT_GT(orange, 20);
    // Without fonts: the marks, no text, no failure.
    f.sheet = *Gauges::sheet("car_temp");
    img = f.draw(nullptr);
    EXPECT_GT(ink_share(img, ui_draw::on_dial(c, R - 23.0f, f.sheet.angle(80.0f)), 3.0f), 0.3f);
    EXPECT_LT(ink_share(img, ui_draw::on_dial(c, R - 62.0f, f.sheet.angle(80.0f)), 10.0f), 0.01f);
}
