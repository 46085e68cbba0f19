#pragma once
// The input map: named actions bound to physical keys (SDL scancodes, so a binding stays on
// its key on any layout), mouse buttons and the wheel; the state of keys, buttons, modifiers
// and the pointer; mouse modes; touch with finger indices; and the delivery of events to
// nodes in order, each handler able to stop an event.
#include <SDL_scancode.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/input/input_event.h"

union SDL_Event;

namespace eng {

class Node;
class SceneTree;

struct InputBinding {
    enum class Kind { Key, Shift, Ctrl, Alt, MouseButton, WheelUp, WheelDown, WheelLeft, WheelRight };
    Kind kind = Kind::Key;
    int code = 0;  // scancode or mouse button

    static InputBinding key(SDL_Scancode sc) { return {Kind::Key, int(sc)}; }
    static InputBinding mouse(int button) { return {Kind::MouseButton, button}; }
    static InputBinding wheel_up() { return {Kind::WheelUp, 0}; }
    static InputBinding wheel_down() { return {Kind::WheelDown, 0}; }
    // By the US-layout key name: "W", "Up", "Space", "Escape", "F4"...; "Shift", "Ctrl" and
    // "Alt" match either side. A name nobody knows gives an unbound key (code 0).
    static InputBinding named(const std::string& name);
    bool operator==(const InputBinding& o) const { return kind == o.kind && code == o.code; }
};

class InputMap {
public:
    enum class MouseMode { Visible, Captured };
    // Handlers run from the highest priority down, and among equals the newest first.
    // Returning true stops the event; events no handler took then go to the Unhandled stage.
    enum class Stage { Input, Unhandled };
    using Handler = std::function<bool(const InputEvent&)>;

    InputMap();
    ~InputMap();

    // Makes a map the tree's input service, turning its frames and ticks over.
    static InputMap* install(SceneTree& tree);
    static InputMap* of(const SceneTree* tree);

    // Actions.
    void add_action(const std::string& action, float deadzone = 0.5f);
    bool has_action(const std::string& action) const;
    void erase_action(const std::string& action);
    void action_add(const std::string& action, const InputBinding& binding);
    std::vector<InputBinding> action_bindings(const std::string& action) const;
    // Unbinds every key of an action (keeping the action and its dead zone) and lets it go;
    // action_add puts bindings back.
    void action_clear(const std::string& action);
    std::vector<std::string> actions() const;

    bool is_action_pressed(const std::string& action) const;
    // Since the last frame turned over (frame code) or the last physics tick (tick code).
    bool is_action_just_pressed(const std::string& action) const;
    bool is_action_just_released(const std::string& action) const;
    bool is_action_just_pressed_tick(const std::string& action) const;
    float action_strength(const std::string& action) const;
    // Whether an event is a press or release of one of the action's bindings.
    bool event_is_action(const InputEvent& e, const std::string& action) const;

    // Raw state.
    bool is_key_pressed(SDL_Scancode sc) const;
    bool is_mouse_button_pressed(int button) const;
    bool shift() const;
    bool ctrl() const;
    bool alt() const;
    Vec2 mouse_position() const { return _mouse_pos; }
    // Relative motion gathered since the last frame turned over.
    Vec2 mouse_motion() const { return _motion; }
    int touch_count() const { return int(_fingers.size()); }

    // The entry point for every SDL event (the window forwards them; tests feed their own).
    // Updates the state, then delivers the event; true when a handler took it.
    bool handle_event(const SDL_Event& ev);
    // Delivers an event made by the game.
    bool deliver(const InputEvent& e) { return deliver(e, false); }
    // Input made by the game as if it were real (the touch controls): both the polled state
    // and the handlers see it. An action fed with a strength above 0 is held at that strength
    // until it is fed released; a key is pressed by its physical key (the logical key too).
    bool feed_action(const std::string& action, bool pressed, float strength = 1.0f);
    bool feed_key(SDL_Scancode sc, bool pressed, int keycode = 0);
    // Lets go of every key, button, action and finger, as when the window loses focus.
    void release_all();

    // Pointer: visible, or captured (relative motion, hidden cursor).
    void set_mouse_mode(MouseMode mode);
    MouseMode mouse_mode() const { return _mouse_mode; }
    // The left mouse button acts as finger 0 as well (touch on a desktop).
    void set_emulate_touch_from_mouse(bool on) { _emulate_touch = on; }
    bool emulate_touch_from_mouse() const { return _emulate_touch; }
    // Window size in window coordinates, for touch positions (SDL gives them as 0..1).
    void set_window_size(Vec2 size) { _window = size; }

    // Handlers at this priority or above see every event, even those a screen captured.
    static constexpr int SYSTEM_PRIORITY = 1000;
    int add_handler(const Node* owner, Handler handler, Stage stage = Stage::Input, int priority = 0);
    void remove_handler(int id);

    // Tells which events a screen takes (the interface sets it). A taken press, wheel, motion
    // or text presses no action and reaches only system handlers; releases always count.
    void set_capture(std::function<bool(const InputEvent&)> capture) { _capture = std::move(capture); }

    // Frame and tick turnover: the tree hooks call these after install.
    void end_frame();
    void end_tick();

private:
    struct Action {
        float deadzone = 0.5f;
        std::vector<InputBinding> bindings;
        bool pressed = false;
        float fed = 0.0f;  // strength fed by the game, 0 when none
        bool just_pressed = false, just_released = false, tick_pressed = false;
    };
    struct HandlerEntry {
        int id;
        uint64_t owner;
        Handler fn;
        Stage stage;
        int priority;
        uint64_t order;
    };

    bool binding_held(const InputBinding& b) const;
    bool binding_matches(const InputBinding& b, const InputEvent& e) const;
    void refresh_actions();
    void on_key(int scancode, bool down);
    bool finger_event(InputEvent e, int64_t finger, bool down, bool up);
    bool deliver(const InputEvent& e, bool captured);
    bool captured(const InputEvent& e) const { return _capture && _capture(e); }

    std::map<std::string, Action> _actions;
    std::set<int> _keys;  // scancodes held (keycode + 1000000 for keys without one)
    std::set<int> _buttons;
    std::set<int> _wheel;  // wheel directions moved this frame (InputBinding::Kind)
    Vec2 _mouse_pos{0.0f}, _motion{0.0f}, _window{1280.0f, 720.0f};
    MouseMode _mouse_mode = MouseMode::Visible;
    bool _emulate_touch = false;
    bool _mouse_finger = false;
    std::map<int64_t, int> _fingers;  // SDL finger id -> index
    std::map<int, Vec2> _finger_pos;  // index -> last position
    std::function<bool(const InputEvent&)> _capture;
    std::vector<HandlerEntry> _handlers;
    int _next_handler = 1;
    uint64_t _handler_order = 0;
};

}  // namespace eng
