// The heads-up display in a real window under Xvfb over a small world: on foot with a rifle,
// then at the wheel of a jeep, with feed, chat and the lock warning up. Each element is found
// where it belongs by comparing the frame with the display shown and hidden; nothing of it
// reaches the window's edges. The window size comes from KOLBRANT_HUD_SHOT ("1920x1080"),
// 1280x720 by default. The PNGs stay in the build tree for a look.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include <SDL.h>
#include <SDL_scancode.h>

#include <cstdio>
#include <cstdlib>

#include "engine/core/scene_tree.h"
#include "engine/input/input_event.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "engine/ui/ui.h"
#include "game/core/input_actions.h"
#include "game/app/main_scene.h"
#include "game/core/world.h"
#include "game/net/net_session.h"
#include "game/player/player.h"
#include "game/ui/hud.h"
#include "game/ui/hud_hands.h"
#include "game/player/player_seats.h"
#include "game/vehicles/vehicle_interface.h"

using game::NetSession;

using namespace eng;
using testshot::luma;

namespace {

struct Size {
    int w = 1280, h = 720;
};

Size wanted() {
    Size s;
    if (const char* e = std::getenv("KOLBRANT_HUD_SHOT")) std::sscanf(e, "%dx%d", &s.w, &s.h);
    return s;
}

struct Rect {
    const char* what;
    int x, y, w, h;
};

// Pixels that the display changed between two captures of the same view.
int changed(const Image& on, const Image& off, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(on.height, y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(on.width, x0 + w); ++x) {
            Color a = on.get(x, y), b = off.get(x, y);
            n += std::fabs(luma(a) - luma(b)) > 0.12f ? 1 : 0;
        }
    return n;
}

// The box around every vertex the display's two layers drew in the last frame.
struct Box {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    int vertices = 0;
};
Box drawn(const Ui& ui) {
    Box b;
    for (int layer : {game::Hud::LAYER, game::Hud::MESSAGE_LAYER})
        for (const ImDrawList* dl : ui.layer_lists(layer))
            for (const ImDrawVert& v : dl->VtxBuffer) {
                b.x0 = std::min(b.x0, v.pos.x), b.y0 = std::min(b.y0, v.pos.y);
                b.x1 = std::max(b.x1, v.pos.x), b.y1 = std::max(b.y1, v.pos.y);
                ++b.vertices;
            }
    return b;
}

}  // namespace

TEST(HudShot, OnFootAndInAJeep) {
    const Size sz = wanted();
    std::unique_ptr<Window> window(testshot::new_window(sz.w, sz.h));
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    const int W = window->pixel_width(), H = window->pixel_height();
    ASSERT_EQ(W, sz.w);
    const std::string tag = std::to_string(W) + "x" + std::to_string(H);
    SceneTree tree;
    Translation::load_dir();
    Translation::set_locale("ru");
    auto* input = InputMap::install(tree);
    auto* actions = game::InputActions::install(tree);
    Ui* ui = Ui::install(tree, {});
    auto* r = tree.set_service(std::make_unique<Renderer>(window.get()));
    r->set_frame_step(1.0 / 60.0);
    ASSERT_TRUE(ui->attach(*window));
    auto step = [&] { testshot::frame(*window, tree, r); };
    auto* main = testworld::build(tree, {"sky", "ground", "airfield", "tire_marks", "jeeps", "player", "rig", "vitals", "hud", "vitals_ui"},
                                  {"--mode=real", "--nojungle"}, step);
    ASSERT_TRUE(main->ready());
    game::World& w = main->world();
    game::Hud* hud = w.hud.get();
    game::Player* p = w.player.get();
    ASSERT_TRUE(hud && p);
    input->set_mouse_mode(InputMap::MouseMode::Captured);  // in play: no "click to resume"
    ASSERT_TRUE(actions->playing());

    // A rifle in hand (the weapons fill this; here a stand-in).
    auto& hands = w.get<game::HudHands>();
    hands.aiming = [] { return false; };
    hands.scoped = [] { return false; };
    hands.readout = [] { return game::HandReadout{"АК-74", 30, 90, std::nullopt}; };

    auto messages = [&] {
        hud->feed_line("Боец убил Бот 7");
        hud->chat_line("%s%n: привет\nSYSTEM: фальшивая строка");
        hud->chat_line("Иван: едем к аэродрому, там ждут вертолёты, не отставайте");
    };
    messages();
    auto shots = [&](const std::string& name) {
        hud->base_pos = p->global_position() + Vec3(300, 0, 200);  // the compass flag, east of south-east
        hud->lock_warn(3, 1200.0f);  // steady beyond 600 m
        for (int i = 0; i < 3; ++i) step();
        hud->lock_warn(3, 1200.0f);
        hud->visible = true;
        Image on = testshot::capture(*window, tree, r, name + "_" + tag + ".png", 2);
        // Everything it drew lies inside the window, clear of its edges.
        Box b = drawn(*ui);
        EXPECT_GT(b.vertices, 1000) << name;
        EXPECT_GE(b.x0, 8.0f) << name;
        EXPECT_GE(b.y0, 6.0f) << name;
        EXPECT_LE(b.x1, float(W) - 8.0f) << name;
        EXPECT_LE(b.y1, float(H) - 6.0f) << name;
        hud->visible = false;
        Image off = testshot::capture(*window, tree, r, name + "_" + tag + "_bare.png", 2);
        hud->visible = true;
        return std::make_pair(on, off);
    };

    // On foot.
    for (int i = 0; i < 10; ++i) step();
    auto [foot, foot_bare] = shots("hud_foot");
    ASSERT_EQ(foot.width, W);
    EXPECT_EQ(r->gl_errors(), 0);
    EXPECT_EQ(hud->look().keys.empty(), false);
    // Where the elements belong, in the units of a 720-pixel window.
    const float k = game::Hud::scale_for(float(W), float(H));
    auto at = [&](const Image& on, const Image& off, const Rect& rc) {
        // x below 0 counts from the right edge, W/2 from the middle.
        return changed(on, off, rc.x, int(rc.y * k), int(rc.w * k), int(rc.h * k));
    };
    auto left = [&](float px) { return int(px * k); };
    auto from_right = [&](float px) { return W - int(px * k); };
    auto centred = [&](float half) { return W / 2 - int(half * k); };
    const Rect foot_parts[] = {
        {"key hints at the top left", left(20), 14, 380, 100},
        {"compass", centred(230), 10, 460, 46},
        {"heading under the compass", centred(30), 56, 60, 20},
        {"frame-rate lines at the top right", from_right(400), 10, 390, 50},
        {"feed at the top centre", centred(200), 78, 400, 40},
        {"lock warning", centred(360), 120, 720, 90},
        {"gear readout at the bottom right", from_right(420), 0, 396, 80},
    };
    for (const Rect& rc : foot_parts) {
        if (std::string(rc.what).find("gear") != std::string::npos)
            EXPECT_GT(changed(foot, foot_bare, rc.x, H - int(95 * k), int(rc.w * k), int(rc.h * k)), 40) << rc.what;
        else
            EXPECT_GT(at(foot, foot_bare, rc), 40) << rc.what;
    }
    EXPECT_GT(changed(foot, foot_bare, from_right(640), H / 2, int(616 * k), int(200 * k)), 40) << "chat at the right";
    // Nothing at the window's edges, nothing in the empty sky between the column and the feed.
    EXPECT_EQ(changed(foot, foot_bare, 0, 0, W, 3), 0) << "top edge";
    EXPECT_EQ(changed(foot, foot_bare, 0, H - 3, W, 3), 0) << "bottom edge";
    EXPECT_EQ(changed(foot, foot_bare, W - 3, 0, 3, H), 0) << "right edge";
    EXPECT_EQ(changed(foot, foot_bare, 24, H / 2 - 60, W / 4, 120), 0) << "left of the middle";

    // The chat input in a game room, under the compass; the feed moves down for it.
    auto* session = tree.root()->add<NetSession>();
    session->phase = "game";
    hud->session = session;
    InputEvent enter;
    enter.type = InputEvent::Type::Key;
    enter.scancode = SDL_SCANCODE_RETURN;
    enter.pressed = true;
    ASSERT_TRUE(hud->chat_takes(enter));
    for (int i = 0; i < 5; ++i) step();
    ASSERT_TRUE(hud->chatting()) << "the field keeps the focus it was given";
    EXPECT_TRUE(actions->modal);
    auto [typing, typing_bare] = shots("hud_chat");
    ASSERT_EQ(typing.width, W);
    EXPECT_GT(changed(typing, typing_bare, centred(320), int(game::Hud::CHAT_INPUT_TOP * k), int(640 * k), int(40 * k)), 40) << "the chat input";
    hud->chat_enter("");
    EXPECT_FALSE(actions->modal);

    // The chat as a player types it, through the window's events: Enter opens the field, the
    // text and a second Enter send it, and the field closes.
    std::vector<std::string> said;
    hud->say = [&](const std::string& t) { said.push_back(t); };
    // As the app wires them: every window event goes through the input map too.
    const int to_input = window->add_event_handler([input](const SDL_Event& e) { input->handle_event(e); });
    ui->connect_input(*input);
    auto key = [&](SDL_Scancode sc) {
        for (bool down : {true, false}) {
            SDL_Event ev{};
            ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            ev.key.keysym.scancode = sc;
            ev.key.keysym.sym = SDL_GetKeyFromScancode(sc);
            SDL_PushEvent(&ev);
            step();
        }
    };
    key(SDL_SCANCODE_RETURN);
    for (int i = 0; i < 3; ++i) step();
    EXPECT_TRUE(hud->chatting()) << "Enter opens the chat field and it stays open";
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof(text.text.text), "%s", "hi all");
    SDL_PushEvent(&text);
    for (int i = 0; i < 3; ++i) step();
    key(SDL_SCANCODE_RETURN);
    for (int i = 0; i < 3; ++i) step();
    EXPECT_EQ(said, std::vector<std::string>{"hi all"});
    EXPECT_FALSE(hud->chatting());
    hud->say = nullptr;
    window->remove_event_handler(to_input);

    // At the wheel of the first jeep.
    auto* jeep = w.jeep.get();
    ASSERT_TRUE(jeep);
    game::VehicleInterface* vi = game::VehicleInterface::of(jeep);
    ASSERT_TRUE(vi);
    ASSERT_TRUE(game::PlayerSeats::seat_player(w, jeep, vi->seat_list().front()));
    for (int i = 0; i < 20; ++i) step();
    ASSERT_NE(hud->look().panel.find("км/ч"), std::string::npos) << hud->look().panel;
    EXPECT_NE(hud->look().keys.find("\n"), std::string::npos);
    messages();
    auto [car, car_bare] = shots("hud_jeep");
    ASSERT_EQ(car.width, W);
    EXPECT_EQ(r->gl_errors(), 0);
    const Rect car_parts[] = {
        {"speed and gear at the top left", left(20), 14, 240, 50},
        {"key hints under them", left(20), 64, 380, 100},
        {"compass", centred(230), 10, 460, 46},
        {"feed", centred(200), 78, 400, 40},
    };
    for (const Rect& rc : car_parts) EXPECT_GT(at(car, car_bare, rc), 40) << rc.what;
    EXPECT_GT(changed(car, car_bare, from_right(640), H / 2, int(616 * k), int(200 * k)), 40) << "chat at the right";
    EXPECT_TRUE(hud->look().gear.title.empty()) << "no gear readout in a seat";
    EXPECT_TRUE(hud->look().warning.empty()) << hud->look().warning;
}
