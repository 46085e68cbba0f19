/*
 * Runs the ImGui screen layer headless: a test builds its own Ui, registers layer callbacks, and
 * calls frame() to run them before it looks at fonts, draw lists or input state. SDL events are
 * filled in by hand and passed to process_event(); what they do to wants_mouse() or wants_text()
 * is read after a later frame(), so the tests alternate the two. In the input test an event goes
 * to the Ui first and then to the InputMap tied to it by connect_input(), which is how a screen
 * can keep a click from the game. The drawing helpers are checked as plain geometry against
 * numbers worked out by hand.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_draw.h"

using namespace eng;

namespace {

TEST(UiFonts, CyrillicAndSymbolsInEveryFace) {
    Ui ui({});
    ASSERT_TRUE(ui.fonts_loaded()) << "fonts-dejavu-core";
    // Ё and ё lie outside the unbroken А to я block (0x410 to 0x44F), so a glyph range covering
    // that block alone would miss them.
    const unsigned wanted[] = {'A', 'z', 0x410 /*А*/, 0x44F /*я*/, 0x401 /*Ё*/, 0x451 /*ё*/, 0xD7 /*×*/,
                               0x2212 /*−*/, 0xB7 /*·*/, 0xB0 /*°*/, 0x2014 /*—*/, 0x2715 /*✕*/, 0x2116 /*№*/};
    for (UiFont face : {UiFont::Regular, UiFont::Bold, UiFont::Mono})
        for (float px : {12.0f, 16.0f, 24.0f, 64.0f})
            for (unsigned cp : wanted) EXPECT_TRUE(Ui::has_glyph(ui.font(face, px), cp)) << int(face) << " " << px << " " << cp;

    // The nearest baked size at or above the one asked for; past the ladder, the largest.
    struct Row {
        float ask, got;
    };
    // 16.5 goes up to 18 although 16 is closer, so text is shrunk rather than enlarged. 85 gives
    // 64, the one row where the font is smaller than the size asked for.
    for (Row r : std::vector<Row>{{16, 16}, {15, 16}, {16.5f, 18}, {1, 12}, {85, 64}, {40, 44}})
        EXPECT_FLOAT_EQ(ui.font(UiFont::Regular, r.ask)->FontSize, r.got) << r.ask;
    // A screen scale of 2 makes the default font twice the size.
    ui.set_scale(2.0f);
    EXPECT_FLOAT_EQ(ui.font()->FontSize, 34);
    // base_style() stays unscaled while the live style carries the factor, so comparing the two
    // shows that padding grows along with the text.
    EXPECT_NEAR(ImGui::GetStyle().FramePadding.x, ui.base_style().FramePadding.x * 2, 0.01);

    // The atlas stays a size a phone's GPU takes.
    ImGuiIO& io = ImGui::GetIO();
    EXPECT_LE(io.Fonts->TexWidth, 4096);
    EXPECT_LE(io.Fonts->TexHeight, 4096);
}

TEST(UiFonts, MissingFontFolderStillDraws) {
    Log::set_console(false);
    Ui ui({1.0f, {640, 480}, "/nonexistent"});
    EXPECT_FALSE(ui.fonts_loaded());
    // With no face loaded, a request for a bold font must still give a usable one, since the layer
    // below draws with it.
    ASSERT_NE(ui.font(UiFont::Bold, 20), nullptr);
    ui.add_layer(1, [] {
        Ui::begin_window("W");
        ImGui::TextUnformatted("Привет");
        ImGui::End();
    });
    ui.frame(0.016);
    ui.frame(0.016);  // a window sizes itself to its content in its first frame, unseen
    EXPECT_GT(ui.draw_data()->TotalVtxCount, 0);
}

// Whose window a draw list belongs to, in drawing order.
std::vector<std::string> draw_order(const Ui& ui) {
    std::vector<std::string> names;
    ImDrawData* d = ui.draw_data();
    // _OwnerName may be null, and building a std::string from null is undefined, so such a list
    // counts as "".
    for (int i = 0; i < d->CmdListsCount; ++i) names.push_back(d->CmdLists[i]->_OwnerName ? d->CmdLists[i]->_OwnerName : "");
    return names;
}

TEST(UiLayers, DrawnInLayerOrderWhateverHasFocus) {
    SceneTree tree;
    Ui ui({});
    // Both panels get the same rectangle, so they overlap and their stacking matters. The callback
    // keeps only the name's pointer, which is fine for string literals.
    auto panel = [](const char* name) {
        return [name] {
            ImGui::SetNextWindowPos(ImVec2(100, 100));
            ImGui::SetNextWindowSize(ImVec2(300, 200));
            Ui::begin_window(name);
            ImGui::TextUnformatted("Настройки / Settings");
            ImGui::End();
        };
    };
    auto* menu = tree.root()->add<Node>("Menu");
    // Added as 61, 60, 5 but expected as 5, 60, 61: the layer number decides, not the order of
    // adding. Passing the menu node ties this layer's life to it.
    ui.add_layer(61, panel("Pause"), menu);
    ui.add_layer(60, panel("Settings"));
    ui.add_layer(5, [] { ui_draw::text_outlined(Ui::begin_overlay("Hud"), ImGui::GetFont(), 20, ImVec2(10, 10), IM_COL32_WHITE, "ОГОНЬ"); ImGui::End(); });
    ui.frame(0.016);
    EXPECT_EQ(draw_order(ui), (std::vector<std::string>{"Hud", "Settings", "Pause"}));

    // A click on the lower window gives it focus, not the top.
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 200;
    e.motion.y = 150;
    ui.process_event(e);
    ui.frame(0.016);
    // ImGui's focus call acts on the current context, so this Ui's context has to be made current
    // first. Focusing a window normally raises it; the next frame must restore the layer order.
    ImGui::SetCurrentContext(ui.context());
    ImGui::SetWindowFocus("Settings");
    ui.frame(0.016);
    EXPECT_EQ(draw_order(ui), (std::vector<std::string>{"Hud", "Settings", "Pause"}));
    // Each layer's lists are drawn at its own place among the renderer's overlays.
    ASSERT_EQ(ui.layer_lists(60).size(), 1u);
    EXPECT_STREQ(ui.layer_lists(60)[0]->_OwnerName, "Settings");
    EXPECT_TRUE(ui.layer_lists(30).empty());

    // A layer goes with its node.
    menu->queue_free();
    // The free is only queued until the tree steps, so the step has to come before the frame that
    // expects the layer gone.
    tree.step(1);
    ui.frame(0.016);
    EXPECT_EQ(draw_order(ui), (std::vector<std::string>{"Hud", "Settings"}));
}

TEST(UiInput, ScreensTakeWhatTheyWantTheGameGetsTheRest) {
    Ui ui({});
    InputMap input;
    ui.connect_input(input);
    input.add_action("fire");
    input.action_add("fire", InputBinding::mouse(SDL_BUTTON_LEFT));
    input.add_action("jump");
    input.action_add("jump", InputBinding::named("Space"));
    int game_events = 0, system_events = 0;
    // The comma operator counts the event and then returns false, so the handler watches without
    // claiming the event.
    input.add_handler(nullptr, [&](const InputEvent&) { return ++game_events, false; });
    // Runs in the Input stage at system priority, ahead of the screens, so it still counts a click
    // that the menu takes.
    input.add_handler(nullptr, [&](const InputEvent&) { return ++system_events, false; }, InputMap::Stage::Input,
                      InputMap::SYSTEM_PRIORITY);
    static char buf[64];
    // The buffer is static and would keep its text if the test were repeated in one process.
    buf[0] = 0;
    ui.add_layer(60, [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        Ui::begin_window("Menu");
        ImGui::InputText("##chat", buf, sizeof buf);
        ImGui::End();
    });
    // The Ui must see the event before the InputMap does, as in the game loop this stands in for.
    auto both = [&](const SDL_Event& e) {
        ui.process_event(e);
        input.handle_event(e);
    };
    auto mouse = [&](Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        // SDL_Event is a union, so only the member that matches the type is filled in.
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        both(e);
    };

    // Over the menu: the click is the menu's.
    ui.frame(0.016);
    mouse(SDL_MOUSEMOTION, 200, 150);
    ui.frame(0.016);
    ASSERT_TRUE(ui.wants_mouse());
    // The motion above may have been counted too; from here the counters cover the button press
    // alone.
    game_events = system_events = 0;
    mouse(SDL_MOUSEBUTTONDOWN, 200, 150);
    EXPECT_FALSE(input.is_action_pressed("fire"));
    EXPECT_EQ(game_events, 0);
    EXPECT_EQ(system_events, 1);
    mouse(SDL_MOUSEBUTTONUP, 200, 150);
    ui.frame(0.016);

    // Off the menu: the game's.
    mouse(SDL_MOUSEMOTION, 800, 600);
    ui.frame(0.016);
    ui.frame(0.016);
    EXPECT_FALSE(ui.wants_mouse());
    mouse(SDL_MOUSEBUTTONDOWN, 800, 600);
    EXPECT_TRUE(input.is_action_pressed("fire"));
    mouse(SDL_MOUSEBUTTONUP, 800, 600);

    // A captured pointer never goes to a screen.
    ui.set_mouse_enabled(false);
    // The same point over the menu that kept the click earlier now lets "fire" through.
    mouse(SDL_MOUSEMOTION, 200, 150);
    ui.frame(0.016);
    mouse(SDL_MOUSEBUTTONDOWN, 200, 150);
    EXPECT_TRUE(input.is_action_pressed("fire"));
    mouse(SDL_MOUSEBUTTONUP, 200, 150);
    ui.set_mouse_enabled(true);

    // A text entry with the focus takes the keys; the key that opened it types nothing.
    mouse(SDL_MOUSEMOTION, 60, 54);
    ui.frame(0.016);
    mouse(SDL_MOUSEBUTTONDOWN, 60, 54);
    ui.frame(0.016);
    mouse(SDL_MOUSEBUTTONUP, 60, 54);
    ui.frame(0.016);
    ASSERT_TRUE(ui.wants_text());
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.keysym.scancode = SDL_SCANCODE_SPACE;
    both(k);
    EXPECT_FALSE(input.is_action_pressed("jump"));
    // Drops one text event: "t" vanishes and "ы", sent next, reaches the buffer. The latter takes
    // two bytes in UTF-8, so multi-byte entry is covered as well.
    ui.swallow_next_text();
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    std::snprintf(t.text.text, sizeof t.text.text, "t");
    both(t);
    std::snprintf(t.text.text, sizeof t.text.text, "ы");
    both(t);
    ui.frame(0.016);
    EXPECT_STREQ(buf, "ы");
}

TEST(UiDraw, WrapGaugeCompassAndMap) {
    Ui ui({});
    ImGui::SetCurrentContext(ui.context());
    ImFont* f = ui.font(UiFont::Regular, 20);
    auto lines = ui_draw::wrap_lines(f, 20, "Танк уничтожен игроком Player_One\nok", 150);
    ASSERT_GE(lines.size(), 3u);
    for (auto& l : lines) EXPECT_LE(ui_draw::text_size(f, 20, l).x, 150.5f) << l;
    EXPECT_EQ(lines.back(), "ok");
    EXPECT_EQ(lines.front().back() != ' ', true);
    std::string joined;
    // Lines are rejoined with spaces, so a name broken in the middle would contain a space and not
    // be found.
    for (auto& l : lines) joined += l + " ";
    EXPECT_NE(joined.find("Player_One"), std::string::npos);  // words are kept whole

    ui_draw::GaugeStyle g;
    g.min = 0;
    g.max = 200;
    struct Row {
        float v, a;
    };
    // 100 is the middle of 0 to 200 and gives angle 0, because a0 and a1 mirror each other about
    // straight up. 300 and -5 are clamped to the ends, and NaN rests the needle at a0.
    for (Row r : std::vector<Row>{{0, g.a0}, {200, g.a1}, {100, 0}, {300, g.a1}, {-5, g.a0}, {NAN, g.a0}})
        EXPECT_NEAR(ui_draw::gauge_angle(g, r.v), r.a, 1e-5) << r.v;
    // Angle 0 points up, a quarter turn to the right.
    ImVec2 up = ui_draw::on_dial(ImVec2(100, 100), 10, 0), right = ui_draw::on_dial(ImVec2(100, 100), 10, PI / 2);
    // Screen y grows downward, so 10 pixels up from 100 is 90.
    EXPECT_NEAR(up.y, 90, 1e-4);
    EXPECT_NEAR(right.x, 110, 1e-4);

    // The result is bearing minus heading, wrapped: 10 - 350 = -340, plus 360 gives 20. A half
    // turn comes out as +180 both ways, never -180.
    for (auto [b, h, want] : std::vector<std::tuple<float, float, float>>{{10, 350, 20}, {350, 10, -20}, {180, 0, 180}, {0, 180, 180}, {90, 90, 0}})
        EXPECT_FLOAT_EQ(ui_draw::bearing_offset(b, h), want) << b << " " << h;

    ui_draw::MapView v{Vec2(1000, -500), ImVec2(640, 360), 0.5f, 0.0f};
    // At 0.5 pixels per metre, 100 m is 50 pixels, so y goes from 360 to 310.
    ImVec2 north = v.to_screen(Vec2(1000, -600));  // 100 m toward -Z: up on the map
    EXPECT_NEAR(north.x, 640, 1e-3);
    EXPECT_NEAR(north.y, 310, 1e-3);
    v.rotation = 0.7f;
    // With the map turned, to_world() must undo to_screen(). The tolerance is wider because floats
    // in the thousands lose digits on the way.
    Vec2 back = v.to_world(v.to_screen(Vec2(1234, -321)));
    EXPECT_NEAR(back.x, 1234, 1e-2);
    EXPECT_NEAR(back.y, -321, 1e-2);
}

}  // namespace
