// The touch controls in a real window under Xvfb over a small world, on foot, at the wheel of
// a jeep and in a stand-in plane (the lever): each button is found at its place by comparing the frame with the overlay shown
// and hidden, nothing is drawn over the middle of the view, the trigger's disc is red and a
// held button is drawn stronger. The PNGs stay in
// the build tree for a look.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/fixture_car.h"
#include "support/world_build.h"

#include <SDL.h>

#include <memory>
#include <string>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "engine/ui/ui.h"
#include "game/app/main_scene.h"
#include "game/core/input_actions.h"
#include "game/core/world.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/ui/touch_controls.h"
#include "game/vehicles/vehicle_interface.h"

using namespace eng;
using testshot::luma;

namespace {

// Pixels within a square around a point that the overlay changed between two captures of the same view.
int changed(const Image& on, const Image& off, Vec2 c, float r) {
    int n = 0;
    for (int y = std::max(0, int(c.y - r)); y < std::min(on.height, int(c.y + r)); ++y)
        for (int x = std::max(0, int(c.x - r)); x < std::min(on.width, int(c.x + r)); ++x)
            n += std::fabs(luma(on.get(x, y)) - luma(off.get(x, y))) > 0.05f ? 1 : 0;
    return n;
}

// The fixture car with a plane's panel.
struct Plane : testcar::FixtureCar {
    game::VehicleHudState hud_state() const override {
        game::VehicleHudState h;
        h.kind = "plane";
        return h;
    }
};

}  // namespace

TEST(TouchShot, WalkingAndDrivingLayouts) {
    std::unique_ptr<Window> window(testshot::new_window(1280, 720));
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    Translation::load_dir();
    Translation::set_locale("ru");
    auto* input = InputMap::install(tree);
    input->set_window_size(Vec2(float(window->width()), float(window->height())));
    auto* actions = game::InputActions::install(tree);
    actions->start_touch(false, true);
    Ui* ui = Ui::install(tree, {});
    auto* r = tree.set_service(std::make_unique<Renderer>(window.get()));
    r->set_frame_step(1.0 / 60.0);
    ASSERT_TRUE(ui->attach(*window));
    auto step = [&] { testshot::frame(*window, tree, r); };
    auto* main = testworld::build(tree, {"sky", "ground", "airfield", "tire_marks", "jeeps", "player", "rig", "vitals", "touch"},
                                  {"--mode=real", "--nojungle", "--nobuild"}, step);
    ASSERT_TRUE(main->ready());
    game::World& w = main->world();
    game::TouchControls* touch = w.touch_controls.get();
    ASSERT_NE(touch, nullptr);
    for (int i = 0; i < 10; ++i) step();

    // Every button of the layout drew at its place, and nothing else moved.
    auto check = [&](const std::string& name) {
        Image on = testshot::capture(*window, tree, r, name + ".png", 2);
        actions->touch = false;
        Image off = testshot::capture(*window, tree, r, name + "_bare.png", 2);
        actions->touch = true;
        const auto& l = touch->layout();
        for (const auto* g : {&l.cross, &l.main, &l.aux, &l.wpn, &l.top})
            for (const auto& b : *g) EXPECT_GT(changed(on, off, b.pos, b.r), int(b.r * b.r * 0.3f)) << name << ": " << b.label;
        // The overlay drew nothing over the middle of the view.
        int middle = 0;
        for (const ImDrawList* dl : ui->layer_lists(game::TouchControls::LAYER))
            for (const ImDrawVert& v : dl->VtxBuffer) middle += std::fabs(v.pos.x - 640.0f) < 200.0f && std::fabs(v.pos.y - 300.0f) < 120.0f;
        EXPECT_EQ(middle, 0) << name;
        return on;
    };
    Image foot = check("touch_foot");
    ASSERT_EQ(touch->context(), game::TouchLayout::Context::Foot);
    const game::TouchButton fire = touch->layout().main.at(0);
    ASSERT_EQ(fire.label, "TOUCH_FIRE");
    const Color idle = foot.get(int(fire.pos.x), int(fire.pos.y + 0.6f * fire.r));
    EXPECT_GT(idle.x, idle.y + 0.15f) << "the trigger's disc is red";

    // Held, the trigger's disc is drawn stronger.
    SDL_Event e{};
    e.type = SDL_FINGERDOWN;
    e.tfinger.fingerId = 1;
    e.tfinger.x = fire.pos.x / 1280.0f;
    e.tfinger.y = fire.pos.y / 720.0f;
    input->handle_event(e);
    Image held = testshot::capture(*window, tree, r, "touch_foot_fire.png", 2);
    const Color strong = held.get(int(fire.pos.x), int(fire.pos.y + 0.6f * fire.r));
    EXPECT_GT(strong.x - strong.y, idle.x - idle.y + 0.05f);
    e.type = SDL_FINGERUP;
    input->handle_event(e);

    // At the wheel of the first base jeep: the car set.
    Node3D* jeep = w.jeep.get();
    auto* vi = game::VehicleInterface::of(jeep);
    ASSERT_TRUE(vi);
    ASSERT_TRUE(game::PlayerSeats::seat_player(w, jeep, vi->seat_list().front()));
    for (int i = 0; i < 10; ++i) step();
    check("touch_jeep");
    EXPECT_EQ(touch->context(), game::TouchLayout::Context::Car);
    EXPECT_EQ(touch->layout().main.at(0).label, "TOUCH_BRAKE");
    game::PlayerSeats::leave_seat(w);

    // In a stand-in plane: the lever beside the rudder buttons, its band below zero red, the
    // knob where the finger put it.
    auto* plane = main->add<Plane>();
    plane->build();
    plane->set_global_position(w.player->global_position() + Vec3(12, 0.5f, 0));
    for (int i = 0; i < 5; ++i) step();
    ASSERT_TRUE(game::PlayerSeats::seat_player(w, plane, plane->seat("driver")));
    for (int i = 0; i < 5; ++i) step();
    ASSERT_EQ(touch->context(), game::TouchLayout::Context::Plane);
    const auto& l = touch->layout();
    ASSERT_TRUE(l.has_lever());
    const float x = (l.lever_min.x + l.lever_max.x) * 0.5f;
    e.type = SDL_FINGERDOWN;
    e.tfinger.fingerId = 2;
    e.tfinger.x = x / 1280.0f;
    e.tfinger.y = l.lever_min.y / 720.0f;  // full throttle: the knob at the top
    input->handle_event(e);
    e.type = SDL_FINGERUP;
    input->handle_event(e);
    Image fly = check("touch_plane");
    const float band = l.lever_max.y - 0.05f * (l.lever_max.y - l.lever_min.y);
    const Color reverse = fly.get(int(x), int(band));
    EXPECT_GT(reverse.x, reverse.y + 0.1f) << "the reverse band is red";
    const Color knob = fly.get(int(x), int(l.lever_min.y + 2.0f));
    EXPECT_GT(luma(knob), 0.75f) << "the knob at full throttle";
    EXPECT_EQ(r->gl_errors(), 0);
}
