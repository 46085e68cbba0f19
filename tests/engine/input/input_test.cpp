#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"

using namespace eng;

namespace {

SDL_Event key(SDL_Scancode sc, SDL_Keycode sym, bool down, Uint16 mod = KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event window(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

SDL_Event button(int b, bool down, int x = 10, int y = 20, Uint32 which = 0) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = Uint8(b);
    e.button.x = x;
    e.button.y = y;
    e.button.which = which;
    return e;
}

SDL_Event motion(int x, int y, int dx, int dy, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    e.motion.which = which;
    return e;
}

SDL_Event wheel(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return e;
}

SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// A few actions of the game's own table, bound by US-layout names.
void bind(InputMap& m) {
    const std::vector<std::pair<const char*, std::vector<const char*>>> table = {
        {"move_forward", {"W", "Up"}}, {"sprint", {"Shift"}}, {"throttle_down", {"Ctrl"}},
        {"door", {"Q"}},               {"pause", {"Escape"}}, {"perf", {"F4"}},
    };
    for (auto& [action, keys] : table) {
        m.add_action(action, 0.2f);
        for (auto* k : keys) m.action_add(action, InputBinding::named(k));
    }
    m.add_action("fire");
    m.action_add("fire", InputBinding::mouse(SDL_BUTTON_LEFT));
    m.add_action("zoom_in");
    m.action_add("zoom_in", InputBinding::wheel_up());
}

TEST(InputMap, ActionsStayOnTheirPhysicalKeys) {
    InputMap m;
    bind(m);
    // French layout: the key in the US "W" place types 'z', the key in the US "Z" place 'w'.
    m.handle_event(key(SDL_SCANCODE_Z, SDLK_w, true));
    EXPECT_FALSE(m.is_action_pressed("move_forward"));
    m.handle_event(key(SDL_SCANCODE_W, SDLK_z, true));
    EXPECT_TRUE(m.is_action_pressed("move_forward"));
    EXPECT_FLOAT_EQ(m.action_strength("move_forward"), 1.0f);
    // A second binding of the same action keeps it held until both are up.
    m.handle_event(key(SDL_SCANCODE_UP, SDLK_UP, true));
    m.handle_event(key(SDL_SCANCODE_W, SDLK_z, false));
    EXPECT_TRUE(m.is_action_pressed("move_forward"));
    m.handle_event(key(SDL_SCANCODE_UP, SDLK_UP, false));
    EXPECT_FALSE(m.is_action_pressed("move_forward"));
    EXPECT_FLOAT_EQ(m.action_strength("move_forward"), 0.0f);
    // Russian layout: the Q key types 'й' and has no Latin keycode at all.
    m.handle_event(key(SDL_SCANCODE_Q, 0x439, true));
    EXPECT_TRUE(m.is_action_pressed("door"));
    EXPECT_EQ(InputBinding::named("NoSuchKey").code, 0);
    EXPECT_FALSE(m.is_action_pressed("no_such_action"));
}

TEST(InputMap, ModifiersFromEitherSideAndFocusLoss) {
    InputMap m;
    bind(m);
    struct Case {
        SDL_Scancode sc;
        SDL_Keycode sym;
        Uint16 mod;
        const char* action;
    };
    const std::vector<Case> cases = {{SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, "sprint"},
                                     {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_RSHIFT, "sprint"},
                                     {SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL, "throttle_down"},
                                     {SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL, "throttle_down"}};
    for (const auto& c : cases) {
        m.handle_event(key(c.sc, c.sym, true, c.mod));
        EXPECT_TRUE(m.is_action_pressed(c.action)) << c.sc;
        // Focus lost while held, the key let go in another window, focus back: not held.
        m.handle_event(window(SDL_WINDOWEVENT_FOCUS_LOST));
        EXPECT_FALSE(m.is_action_pressed(c.action)) << c.sc;
        EXPECT_TRUE(m.is_action_just_released(c.action));
        m.handle_event(window(SDL_WINDOWEVENT_FOCUS_GAINED));
        EXPECT_FALSE(m.is_action_pressed(c.action)) << c.sc;
        EXPECT_FALSE(m.shift() || m.ctrl());
        m.end_frame();
    }
    // A missed Shift release is noticed by the next key event that says Shift is up.
    m.handle_event(key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true, KMOD_LSHIFT));
    m.handle_event(key(SDL_SCANCODE_W, SDLK_w, true, KMOD_LSHIFT));
    EXPECT_TRUE(m.is_action_pressed("sprint"));
    m.handle_event(key(SDL_SCANCODE_W, SDLK_w, false, KMOD_NONE));
    EXPECT_FALSE(m.is_action_pressed("sprint"));
}

TEST(InputMap, JustPressedRepeatAndTicks) {
    SceneTree tree;
    InputMap* m = InputMap::install(tree);
    bind(*m);
    InputEvent last;
    m->add_handler(nullptr, [&](const InputEvent& e) {
        last = e;
        return false;
    });
    m->handle_event(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true));
    EXPECT_TRUE(m->is_action_just_pressed("pause"));
    EXPECT_TRUE(m->is_action_just_pressed_tick("pause"));
    tree.process_frame(0.001);  // a frame with no physics tick in it
    EXPECT_FALSE(m->is_action_just_pressed("pause"));
    EXPECT_TRUE(m->is_action_just_pressed_tick("pause"));  // the next tick still sees it
    tree.physics_tick();
    EXPECT_FALSE(m->is_action_just_pressed_tick("pause"));
    EXPECT_TRUE(m->is_action_pressed("pause"));

    // Auto-repeat is flagged and presses nothing anew.
    m->handle_event(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true, KMOD_NONE, true));
    EXPECT_TRUE(last.echo);
    EXPECT_TRUE(m->event_is_action(last, "pause"));
    EXPECT_FALSE(m->is_action_just_pressed("pause"));
    m->handle_event(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false));
    EXPECT_FALSE(m->is_action_pressed("pause"));

    // A tap inside one frame is seen as both pressed and released.
    tree.step(1);
    m->handle_event(key(SDL_SCANCODE_F4, SDLK_F4, true));
    m->handle_event(key(SDL_SCANCODE_F4, SDLK_F4, false));
    EXPECT_TRUE(m->is_action_just_pressed("perf"));
    EXPECT_TRUE(m->is_action_just_released("perf"));
    EXPECT_FALSE(m->is_action_pressed("perf"));
}

TEST(InputMap, MouseButtonsWheelAndModes) {
    SceneTree tree;
    InputMap* m = InputMap::install(tree);
    bind(*m);
    m->handle_event(button(SDL_BUTTON_LEFT, true, 100, 50));
    EXPECT_TRUE(m->is_action_pressed("fire"));
    EXPECT_TRUE(m->is_mouse_button_pressed(SDL_BUTTON_LEFT));
    EXPECT_EQ(m->mouse_position(), Vec2(100, 50));
    m->handle_event(motion(103, 46, 3, -4));
    m->handle_event(motion(110, 46, 7, 0));
    EXPECT_EQ(m->mouse_motion(), Vec2(10, -4));
    m->handle_event(window(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_FALSE(m->is_action_pressed("fire"));

    tree.step(1);
    EXPECT_EQ(m->mouse_motion(), Vec2(0, 0));
    m->handle_event(wheel(-1));
    EXPECT_FALSE(m->is_action_pressed("zoom_in"));
    m->handle_event(wheel(1));
    EXPECT_TRUE(m->is_action_just_pressed("zoom_in"));
    EXPECT_TRUE(m->is_action_pressed("zoom_in"));
    tree.step(1);  // the wheel holds its action for its frame only
    EXPECT_FALSE(m->is_action_pressed("zoom_in"));
    EXPECT_TRUE(m->is_action_just_released("zoom_in"));

    // Without a video subsystem the mode is kept and nothing breaks.
    m->set_mouse_mode(InputMap::MouseMode::Captured);
    EXPECT_EQ(m->mouse_mode(), InputMap::MouseMode::Captured);
}

TEST(InputMap, FedActionsAndKeysActAsIfReal) {
    InputMap m;
    bind(m);
    m.add_action("brake", 0.2f);
    m.action_add("brake", InputBinding::named("Space"));
    std::vector<InputEvent> seen;
    m.add_handler(nullptr, [&](const InputEvent& e) {
        seen.push_back(e);
        return false;
    });
    // A touch stick holds an action at part strength.
    m.feed_action("brake", true, 0.5f);
    EXPECT_TRUE(m.is_action_pressed("brake"));
    EXPECT_TRUE(m.is_action_just_pressed("brake"));
    EXPECT_FLOAT_EQ(m.action_strength("brake"), 0.5f);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(m.event_is_action(seen[0], "brake"));
    EXPECT_FALSE(m.event_is_action(seen[0], "door"));
    // The real key on top of it gives full strength; letting the key go keeps the fed part.
    m.handle_event(key(SDL_SCANCODE_SPACE, SDLK_SPACE, true));
    EXPECT_FLOAT_EQ(m.action_strength("brake"), 1.0f);
    m.handle_event(key(SDL_SCANCODE_SPACE, SDLK_SPACE, false));
    EXPECT_FLOAT_EQ(m.action_strength("brake"), 0.5f);
    m.feed_action("brake", false);
    EXPECT_FALSE(m.is_action_pressed("brake"));
    EXPECT_TRUE(m.is_action_just_released("brake"));
    EXPECT_FALSE(m.feed_action("no_such_action", true));
    // A fed action is let go with everything else when the window loses focus.
    m.feed_action("brake", true, 1.0f);
    m.handle_event(window(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_FALSE(m.is_action_pressed("brake"));

    // A touch button presses a key: the key's actions and the key handlers see it, and a
    // Shift held on the keyboard stays held.
    m.handle_event(key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true, KMOD_LSHIFT));
    seen.clear();
    m.feed_key(SDL_SCANCODE_Q, true);
    EXPECT_TRUE(m.is_action_pressed("door"));
    EXPECT_TRUE(m.is_action_pressed("sprint"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].scancode, SDL_SCANCODE_Q);
    EXPECT_TRUE(seen[0].pressed);
    m.feed_key(SDL_SCANCODE_Q, false);
    EXPECT_FALSE(m.is_action_pressed("door"));
}

struct Recorder {
    std::vector<InputEvent> touches;
    void attach(InputMap& m) {
        m.add_handler(nullptr, [this](const InputEvent& e) {
            if (e.is_touch()) touches.push_back(e);
            return false;
        });
    }
};

TEST(InputMap, TouchFingersGetIndices) {
    InputMap m;
    m.set_window_size(Vec2(1000, 500));
    Recorder r;
    r.attach(m);
    m.handle_event(finger(SDL_FINGERDOWN, 71, 0.5f, 0.5f));
    m.handle_event(finger(SDL_FINGERDOWN, 72, 0.1f, 0.2f));
    m.handle_event(finger(SDL_FINGERMOTION, 72, 0.2f, 0.2f));
    m.handle_event(finger(SDL_FINGERUP, 71, 0.5f, 0.5f));
    m.handle_event(finger(SDL_FINGERDOWN, 73, 0.9f, 0.9f));  // takes the freed index 0
    m.handle_event(finger(SDL_FINGERMOTION, 99, 0.3f, 0.3f));  // never went down here: ignored
    m.handle_event(window(SDL_WINDOWEVENT_FOCUS_LOST));  // lifts both remaining fingers
    struct Want {
        InputEvent::Type type;
        int index;
        Vec2 pos;
    };
    using T = InputEvent::Type;
    const std::vector<Want> want = {{T::TouchDown, 0, {500, 250}}, {T::TouchDown, 1, {100, 100}},
                                    {T::TouchMove, 1, {200, 100}}, {T::TouchUp, 0, {500, 250}},
                                    {T::TouchDown, 0, {900, 450}}, {T::TouchUp, 0, {900, 450}},
                                    {T::TouchUp, 1, {200, 100}}};
    std::vector<std::tuple<T, int, Vec2>> got;
    for (auto& e : r.touches) got.emplace_back(e.type, e.index, e.position);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(std::get<0>(got[i]), want[i].type) << i;
        EXPECT_EQ(std::get<1>(got[i]), want[i].index) << i;
        EXPECT_NEAR(std::get<2>(got[i]).x, want[i].pos.x, 0.01) << i;
        EXPECT_NEAR(std::get<2>(got[i]).y, want[i].pos.y, 0.01) << i;
    }
    EXPECT_EQ(m.touch_count(), 0);
}

TEST(InputMap, MouseEmulatesTouchOnRequest) {
    InputMap m;
    Recorder r;
    r.attach(m);
    m.handle_event(button(SDL_BUTTON_LEFT, true, 5, 5));
    m.handle_event(button(SDL_BUTTON_LEFT, false, 5, 5));
    EXPECT_TRUE(r.touches.empty());

    m.set_emulate_touch_from_mouse(true);
    m.handle_event(button(SDL_BUTTON_RIGHT, true, 5, 5));  // only the left button is a finger
    m.handle_event(motion(6, 6, 1, 1));                      // no finger down yet
    m.handle_event(button(SDL_BUTTON_LEFT, true, 10, 20));
    m.handle_event(motion(15, 25, 5, 5));
    m.handle_event(button(SDL_BUTTON_LEFT, false, 15, 25));
    // SDL's own mouse events made from real touches are not turned back into touches.
    m.handle_event(button(SDL_BUTTON_LEFT, true, 1, 1, SDL_TOUCH_MOUSEID));
    ASSERT_EQ(r.touches.size(), 3u);
    EXPECT_EQ(r.touches[0].type, InputEvent::Type::TouchDown);
    EXPECT_EQ(r.touches[1].type, InputEvent::Type::TouchMove);
    EXPECT_EQ(r.touches[1].relative, Vec2(5, 5));
    EXPECT_EQ(r.touches[2].type, InputEvent::Type::TouchUp);
    for (auto& t : r.touches) {
        EXPECT_EQ(t.index, 0);
        EXPECT_TRUE(t.emulated);
    }
    EXPECT_EQ(r.touches[2].position, Vec2(15, 25));
}

// With the mouse standing in for a finger, the touches SDL itself may make from the mouse are
// dropped (the press would be two fingers); real touch devices still count.
TEST(InputMap, TouchesMadeFromTheMouseDoNotDoubleTheMouseFinger) {
    InputMap m;
    Recorder r;
    r.attach(m);
    m.set_emulate_touch_from_mouse(true);
    m.handle_event(button(SDL_BUTTON_LEFT, true, 10, 20));
    SDL_Event made = finger(SDL_FINGERDOWN, 1, 0.1f, 0.1f);
    made.tfinger.touchId = SDL_MOUSE_TOUCHID;
    m.handle_event(made);
    SDL_Event real = finger(SDL_FINGERDOWN, 2, 0.5f, 0.5f);
    real.tfinger.touchId = 4;
    m.handle_event(real);
    EXPECT_EQ(m.touch_count(), 2);
    ASSERT_EQ(r.touches.size(), 2u);
    EXPECT_EQ(r.touches[0].index, 0);
    EXPECT_TRUE(r.touches[0].emulated);
    EXPECT_EQ(r.touches[1].index, 1);
    EXPECT_FALSE(r.touches[1].emulated);
}

TEST(InputMap, DeliveryOrderAndHandledEvents) {
    SceneTree tree;
    InputMap* m = InputMap::install(tree);
    std::vector<std::string> seen;
    auto taker = [&](const char* name, bool takes) {
        return [&seen, name, takes](const InputEvent&) {
            seen.push_back(name);
            return takes;
        };
    };
    auto* hud = tree.root()->add<Node>("Hud");
    auto* menu = tree.root()->add<Node>("Menu");
    m->add_handler(nullptr, taker("player", false), InputMap::Stage::Unhandled);
    m->add_handler(hud, taker("hud", false));
    int menu_id = m->add_handler(menu, taker("menu", true));
    m->add_handler(nullptr, taker("touch", false), InputMap::Stage::Input, 10);

    auto esc = key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
    EXPECT_TRUE(m->handle_event(esc));  // the newest screen first, and it takes the key
    EXPECT_EQ(seen, (std::vector<std::string>{"touch", "menu"}));

    seen.clear();
    m->remove_handler(menu_id);
    EXPECT_FALSE(m->handle_event(esc));
    EXPECT_EQ(seen, (std::vector<std::string>{"touch", "hud", "player"}));

    seen.clear();
    hud->queue_free();
    tree.step(1);
    m->handle_event(esc);
    EXPECT_EQ(seen, (std::vector<std::string>{"touch", "player"}));
}

}  // namespace
