/*
 * Turns SDL events into InputEvents, keeps the polled input state and offers each event to the
 * registered handlers. handle_event changes the sets of held keys, buttons and wheel directions,
 * has refresh_actions recompute the actions from them, and then delivers, so a handler that polls
 * the map sees the state after the event. Touches go through finger_event, which gives each finger
 * a small index. Input fed by the game ends in the same refresh and delivery. The just_pressed and
 * just_released flags stay set until end_frame and the tick flag until end_tick, so both must run
 * at their turnover.
 */
#include "engine/input/input_map.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/core/node.h"
#include "engine/core/scene_tree.h"

namespace eng {
namespace {

// A key with scancode 0 and keycode 233 is kept as 1000233, which cannot collide with a real
// scancode in the same set.
constexpr int NO_SCANCODE = 1000000;  // keys without a scancode are kept by keycode above this

bool is_shift(int sc) { return sc == SDL_SCANCODE_LSHIFT || sc == SDL_SCANCODE_RSHIFT; }
bool is_ctrl(int sc) { return sc == SDL_SCANCODE_LCTRL || sc == SDL_SCANCODE_RCTRL; }
bool is_alt(int sc) { return sc == SDL_SCANCODE_LALT || sc == SDL_SCANCODE_RALT; }

}  // namespace

// The three short names are tested first because SDL names each side apart: "Left Shift" falls
// through to the lookup and binds that one key, while "Shift" gives a binding that either side
// holds.
InputBinding InputBinding::named(const std::string& name) {
    if (name == "Shift") return {Kind::Shift, 0};
    if (name == "Ctrl") return {Kind::Ctrl, 0};
    if (name == "Alt") return {Kind::Alt, 0};
    return key(SDL_GetScancodeFromName(name.c_str()));
}

InputMap::InputMap() = default;
InputMap::~InputMap() = default;

InputMap* InputMap::install(SceneTree& tree) {
    auto* map = tree.set_service(std::make_unique<InputMap>());
    // The tree owns the map and these hooks keep only a bare pointer to it, so the map must live
    // for as long as the two signals can fire.
    tree.frame_end.connect([map](double) { map->end_frame(); });
    tree.physics_step.connect([map](double) { map->end_tick(); });
    return map;
}

InputMap* InputMap::of(const SceneTree* tree) { return tree ? tree->service<InputMap>() : nullptr; }

// Adding an action that exists keeps its bindings and state and changes only the dead zone.
void InputMap::add_action(const std::string& action, float deadzone) {
    auto& a = _actions[action];
    a.deadzone = deadzone;
}

bool InputMap::has_action(const std::string& action) const { return _actions.count(action) != 0; }

void InputMap::erase_action(const std::string& action) { _actions.erase(action); }

// An unknown action is created here with the default dead zone, and a binding the action already
// has is not added twice.
void InputMap::action_add(const std::string& action, const InputBinding& binding) {
    auto& a = _actions[action];
    if (std::find(a.bindings.begin(), a.bindings.end(), binding) == a.bindings.end()) a.bindings.push_back(binding);
    // pressed is written directly, without an edge: binding a key that is already down makes the
    // action pressed, and the next refresh_actions sees no change to report as just_pressed.
    a.pressed = false;
    for (auto& b : a.bindings) a.pressed = a.pressed || binding_held(b);
}

void InputMap::action_clear(const std::string& action) {
    auto it = _actions.find(action);
    if (it == _actions.end()) return;
    Action& a = it->second;
    a.bindings.clear();
    // A fed action stays pressed without bindings, as its strength comes from the game. Otherwise
    // the release is recorded here, because refresh_actions would find pressed already false and
    // raise nothing.
    if (a.pressed && a.fed <= 0.0f) {
        a.pressed = false;
        a.just_released = true;
    }
}

std::vector<InputBinding> InputMap::action_bindings(const std::string& action) const {
    auto it = _actions.find(action);
    return it == _actions.end() ? std::vector<InputBinding>{} : it->second.bindings;
}

std::vector<std::string> InputMap::actions() const {
    std::vector<std::string> out;
    for (auto& [name, a] : _actions) out.push_back(name);
    return out;
}

bool InputMap::is_action_pressed(const std::string& action) const {
    auto it = _actions.find(action);
    return it != _actions.end() && it->second.pressed;
}

bool InputMap::is_action_just_pressed(const std::string& action) const {
    auto it = _actions.find(action);
    return it != _actions.end() && it->second.just_pressed;
}

bool InputMap::is_action_just_released(const std::string& action) const {
    auto it = _actions.find(action);
    return it != _actions.end() && it->second.just_released;
}

// The tick has a flag of its own, which end_frame leaves alone: a key pressed and let go between
// two ticks still reads as pressed once here, even if a frame turned over in between.
bool InputMap::is_action_just_pressed_tick(const std::string& action) const {
    auto it = _actions.find(action);
    return it != _actions.end() && it->second.tick_pressed;
}

// Every binding is digital: full strength while held; a fed action has its own strength.
float InputMap::action_strength(const std::string& action) const {
    auto it = _actions.find(action);
    if (it == _actions.end() || !it->second.pressed) return 0.0f;
    // A held binding wins over the fed strength: with the stick feeding 0.3 and a bound key down
    // the result is 1, and it drops back to 0.3 when the key goes up.
    for (auto& b : it->second.bindings)
        if (binding_held(b)) return 1.0f;
    return it->second.fed;
}

bool InputMap::feed_action(const std::string& action, bool pressed, float strength) {
    auto it = _actions.find(action);
    if (it == _actions.end()) return false;
    // A strength of 1.5 becomes 1, and NaN or infinity becomes 0, since clamp would let NaN
    // through. A press with strength 0 therefore counts as a release, both in the state and in the
    // event.
    float s = pressed && std::isfinite(strength) ? std::clamp(strength, 0.0f, 1.0f) : 0.0f;
    it->second.fed = s;
    refresh_actions();
    InputEvent e;
    e.type = InputEvent::Type::Action;
    e.action = action;
    e.pressed = s > 0.0f;
    e.strength = s;
    e.shift = shift();
    e.ctrl = ctrl();
    e.alt = alt();
    e.emulated = true;
    return deliver(e);
}

bool InputMap::feed_key(SDL_Scancode sc, bool pressed, int keycode) {
    // The zeroed event has repeat 0, so handle_event takes it as a fresh press and not as an echo.
    SDL_Event ev{};
    ev.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.keysym.scancode = sc;
    ev.key.keysym.sym = keycode ? keycode : SDL_GetKeyFromScancode(sc);
    // The modifiers held now, so feeding a key does not let go of a held Shift.
    Uint16 mod = 0;
    // The left-hand bits stand for either side, as handle_event tests them with the masks that
    // cover both.
    if (shift()) mod |= KMOD_LSHIFT;
    if (ctrl()) mod |= KMOD_LCTRL;
    if (alt()) mod |= KMOD_LALT;
    ev.key.keysym.mod = mod;
    return handle_event(ev);
}

bool InputMap::is_key_pressed(SDL_Scancode sc) const { return _keys.count(int(sc)) != 0; }
bool InputMap::is_mouse_button_pressed(int button) const { return _buttons.count(button) != 0; }
bool InputMap::shift() const { return is_key_pressed(SDL_SCANCODE_LSHIFT) || is_key_pressed(SDL_SCANCODE_RSHIFT); }
bool InputMap::ctrl() const { return is_key_pressed(SDL_SCANCODE_LCTRL) || is_key_pressed(SDL_SCANCODE_RCTRL); }
bool InputMap::alt() const { return is_key_pressed(SDL_SCANCODE_LALT) || is_key_pressed(SDL_SCANCODE_RALT); }

// Looks at the state now, while binding_matches looks at one event alone. Code 0 is an unbound key
// and is never held.
bool InputMap::binding_held(const InputBinding& b) const {
    switch (b.kind) {
    case InputBinding::Kind::Key: return b.code != 0 && _keys.count(b.code) != 0;
    case InputBinding::Kind::Shift: return shift();
    case InputBinding::Kind::Ctrl: return ctrl();
    case InputBinding::Kind::Alt: return alt();
    case InputBinding::Kind::MouseButton: return _buttons.count(b.code) != 0;
    // The wheel kinds have no code. Their Kind value itself is what handle_event puts in _wheel.
    default: return _wheel.count(int(b.kind)) != 0;
    }
}

// The held state plays no part, so a release matches as well as a press, and so does a key's
// auto-repeat. Callers that care must look at pressed and echo themselves.
bool InputMap::binding_matches(const InputBinding& b, const InputEvent& e) const {
    switch (b.kind) {
    case InputBinding::Kind::Key: return e.type == InputEvent::Type::Key && b.code != 0 && e.scancode == b.code;
    case InputBinding::Kind::Shift: return e.type == InputEvent::Type::Key && is_shift(e.scancode);
    case InputBinding::Kind::Ctrl: return e.type == InputEvent::Type::Key && is_ctrl(e.scancode);
    case InputBinding::Kind::Alt: return e.type == InputEvent::Type::Key && is_alt(e.scancode);
    case InputBinding::Kind::MouseButton: return e.type == InputEvent::Type::MouseButton && e.button == b.code;
    case InputBinding::Kind::WheelUp: return e.type == InputEvent::Type::Wheel && e.wheel.y > 0;
    case InputBinding::Kind::WheelDown: return e.type == InputEvent::Type::Wheel && e.wheel.y < 0;
    case InputBinding::Kind::WheelLeft: return e.type == InputEvent::Type::Wheel && e.wheel.x < 0;
    case InputBinding::Kind::WheelRight: return e.type == InputEvent::Type::Wheel && e.wheel.x > 0;
    }
    return false;
}

bool InputMap::event_is_action(const InputEvent& e, const std::string& action) const {
    // An Action event carries its name, so it matches even if no such action is registered.
    if (e.type == InputEvent::Type::Action) return e.action == action;
    auto it = _actions.find(action);
    if (it == _actions.end()) return false;
    for (auto& b : it->second.bindings)
        if (binding_matches(b, e)) return true;
    return false;
}

// Edges come from comparing the old and new pressed. With two bound keys down, letting go of one
// keeps the action pressed and raises nothing. The flags are only set here, never cleared, so a
// press and release within one frame leave both just_pressed and just_released set.
void InputMap::refresh_actions() {
    for (auto& [name, a] : _actions) {
        bool now = a.fed > 0.0f;
        for (auto& b : a.bindings) now = now || binding_held(b);
        if (now && !a.pressed) a.just_pressed = a.tick_pressed = true;
        if (!now && a.pressed) a.just_released = true;
        a.pressed = now;
    }
}

void InputMap::on_key(int code, bool down) {
    if (down)
        _keys.insert(code);
    else
        _keys.erase(code);
}

// Takes the event by value, as it fills in the type, index and pressed state before delivering.
// Touches are delivered as not captured, so the capture function is not asked about them.
bool InputMap::finger_event(InputEvent e, int64_t finger, bool down, bool up) {
    if (down) {
        if (_fingers.count(finger)) return false;  // a repeated down for a finger we know
        // The lowest free index is reused: with fingers 0 and 1 down, lifting 0 and touching again
        // gives 0, while the other finger remains 1.
        int index = 0;
        while (_finger_pos.count(index)) ++index;
        _fingers[finger] = index;
        _finger_pos[index] = e.position;
        e.type = InputEvent::Type::TouchDown;
        e.index = index;
        e.pressed = true;
        return deliver(e);
    }
    auto it = _fingers.find(finger);
    if (it == _fingers.end()) return false;  // motion or lift of a finger that went down elsewhere
    // The index is copied first, because erasing the entry below invalidates the iterator.
    e.index = it->second;
    if (up) {
        // The finger is forgotten before delivery, so touch_count no longer includes it when
        // handlers get the TouchUp, and its index is free again.
        _fingers.erase(it);
        _finger_pos.erase(e.index);
        e.type = InputEvent::Type::TouchUp;
        e.pressed = false;
    } else {
        e.type = InputEvent::Type::TouchMove;
        e.pressed = true;
        _finger_pos[e.index] = e.position;
    }
    return deliver(e);
}

bool InputMap::handle_event(const SDL_Event& ev) {
    InputEvent e;
    // Modifiers come from the held keys by default, since most SDL events carry none. Key events
    // replace them with their own.
    e.shift = shift();
    e.ctrl = ctrl();
    e.alt = alt();
    switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const bool down = ev.type == SDL_KEYDOWN;
        e.type = InputEvent::Type::Key;
        e.scancode = int(ev.key.keysym.scancode);
        e.keycode = int(ev.key.keysym.sym);
        e.pressed = down;
        e.echo = ev.key.repeat != 0;
        const Uint16 mod = ev.key.keysym.mod;
        e.shift = (mod & KMOD_SHIFT) != 0;
        e.ctrl = (mod & KMOD_CTRL) != 0;
        e.alt = (mod & KMOD_ALT) != 0;
        e.meta = (mod & KMOD_GUI) != 0;
        // Only presses are offered to the capture. A release always reaches the held set, or a key
        // pressed before a screen began capturing would stay held.
        const bool cap = down && captured(e);
        // An echo does not enter the set: if a press was captured and the capture then ends, the
        // repeats of that same key must not start an action.
        if (!e.echo && !cap) {
            int code = e.scancode != SDL_SCANCODE_UNKNOWN ? e.scancode : NO_SCANCODE + e.keycode;
            on_key(code, down);
        }
        // A modifier whose release we missed (it happened in another window) is let go as
        // soon as an event says it is up.
        if (!is_shift(e.scancode) && !e.shift) {
            on_key(SDL_SCANCODE_LSHIFT, false);
            on_key(SDL_SCANCODE_RSHIFT, false);
        }
        // The modifier's own event is left out. A fed left Ctrl carries the modifiers held before
        // it, so its e.ctrl is false, and without the is_ctrl test the key inserted above would be
        // erased at once.
        if (!is_ctrl(e.scancode) && !e.ctrl) {
            on_key(SDL_SCANCODE_LCTRL, false);
            on_key(SDL_SCANCODE_RCTRL, false);
        }
        if (!is_alt(e.scancode) && !e.alt) {
            on_key(SDL_SCANCODE_LALT, false);
            on_key(SDL_SCANCODE_RALT, false);
        }
        // One refresh after all the key changes, so an action sees a single change per event.
        refresh_actions();
        // A captured event still goes to the system handlers and counts as taken whatever they
        // return.
        return deliver(e, cap) || cap;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = ev.type == SDL_MOUSEBUTTONDOWN;
        e.type = InputEvent::Type::MouseButton;
        e.button = ev.button.button;
        e.pressed = down;
        e.position = Vec2(float(ev.button.x), float(ev.button.y));
        e.emulated = ev.button.which == SDL_TOUCH_MOUSEID;
        _mouse_pos = e.position;
        const bool cap = down && captured(e);
        if (down && !cap)
            _buttons.insert(e.button);
        else if (!down)
            _buttons.erase(e.button);
        refresh_actions();
        bool handled = deliver(e, cap) || cap;
        // Mouse events that SDL made from a touch are skipped, as the real finger already reports
        // itself.
        if (_emulate_touch && !e.emulated && e.button == SDL_BUTTON_LEFT) {
            InputEvent t = e;
            t.emulated = true;
            if (down && !_mouse_finger) {
                _mouse_finger = true;
                // finger_event stands left of the || so that it runs even when the mouse event was
                // already handled. Put the other way round, a handled release would leave the
                // finger down.
                handled = finger_event(t, SDL_MOUSE_TOUCHID, true, false) || handled;
            } else if (!down && _mouse_finger) {
                _mouse_finger = false;
                handled = finger_event(t, SDL_MOUSE_TOUCHID, false, true) || handled;
            }
        }
        return handled;
    }
    case SDL_MOUSEMOTION: {
        e.type = InputEvent::Type::MouseMotion;
        e.position = Vec2(float(ev.motion.x), float(ev.motion.y));
        e.relative = Vec2(float(ev.motion.xrel), float(ev.motion.yrel));
        e.emulated = ev.motion.which == SDL_TOUCH_MOUSEID;
        _mouse_pos = e.position;
        const bool cap = captured(e);
        // The pointer position follows captured motion too, but the gathered motion does not, so a
        // view turned by mouse_motion stays still under a screen that captures it.
        if (!cap) _motion += e.relative;
        bool handled = deliver(e, cap) || cap;
        if (_emulate_touch && _mouse_finger && !e.emulated) {
            InputEvent t = e;
            t.emulated = true;
            handled = finger_event(t, SDL_MOUSE_TOUCHID, false, false) || handled;
        }
        return handled;
    }
    case SDL_MOUSEWHEEL: {
        e.type = InputEvent::Type::Wheel;
        // Undoes a flipped wheel: y = 1 with the flipped direction becomes -1 and counts as
        // WheelDown.
        float k = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        e.wheel = Vec2(float(ev.wheel.x), float(ev.wheel.y)) * k;
        e.position = _mouse_pos;
        e.emulated = ev.wheel.which == SDL_TOUCH_MOUSEID;
        const bool cap = captured(e);
        e.pressed = true;
        // Leaves before _wheel is touched, so a captured wheel holds no action.
        if (cap) return deliver(e, true) || true;
        // The wheel holds its actions for the rest of the frame.
        if (e.wheel.y > 0) _wheel.insert(int(InputBinding::Kind::WheelUp));
        if (e.wheel.y < 0) _wheel.insert(int(InputBinding::Kind::WheelDown));
        if (e.wheel.x < 0) _wheel.insert(int(InputBinding::Kind::WheelLeft));
        if (e.wheel.x > 0) _wheel.insert(int(InputBinding::Kind::WheelRight));
        refresh_actions();
        return deliver(e);
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        // Touches SDL makes from the mouse would be a second finger where the mouse already is one.
        if (_emulate_touch && ev.tfinger.touchId == SDL_MOUSE_TOUCHID) return false;
        // SDL gives 0..1 across the window: x = 0.5 in a window 1280 wide becomes 640.
        e.position = Vec2(ev.tfinger.x * _window.x, ev.tfinger.y * _window.y);
        e.relative = Vec2(ev.tfinger.dx * _window.x, ev.tfinger.dy * _window.y);
        return finger_event(e, int64_t(ev.tfinger.fingerId), ev.type == SDL_FINGERDOWN, ev.type == SDL_FINGERUP);
    }
    case SDL_TEXTINPUT:
        e.type = InputEvent::Type::Text;
        e.text = ev.text.text;
        if (captured(e)) return deliver(e, true) || true;
        return deliver(e);
    case SDL_WINDOWEVENT:
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Runs before the FocusOut is delivered, so handlers get the TouchUp events first and
            // find nothing held when the focus event comes.
            release_all();
            e.type = InputEvent::Type::FocusOut;
            return deliver(e);
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            e.type = InputEvent::Type::FocusIn;
            return deliver(e);
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            _window = Vec2(float(ev.window.data1), float(ev.window.data2));
            return false;
        default: return false;
        }
    case SDL_APP_WILLENTERBACKGROUND:
        release_all();
        e.type = InputEvent::Type::FocusOut;
        return deliver(e);
    default: return false;
    }
}

void InputMap::release_all() {
    // The fed strengths must go to 0 before the refresh, or those actions would stay pressed with
    // every key up.
    for (auto& [name, a] : _actions) a.fed = 0.0f;
    _keys.clear();
    _buttons.clear();
    _wheel.clear();
    // Cleared so that the real button release, if it still comes, does not send a second TouchUp.
    _mouse_finger = false;
    refresh_actions();
    // Fingers on the glass are lifted too, so no on-screen stick stays pushed.
    std::map<int, int64_t> by_index;
    for (auto& [id, index] : _fingers) by_index[index] = id;
    // Walks a copy, since finger_event erases from _fingers, and lifts the fingers in index order.
    // Each TouchUp carries the finger's last known position, as there is no SDL event to take one
    // from.
    for (auto& [index, id] : by_index) {
        InputEvent e;
        e.position = _finger_pos[index];
        finger_event(e, id, false, true);
    }
}

// Works on a sorted copy, so a handler may add or remove handlers, itself included, or feed more
// input while the event is under way. One added meanwhile first sees the next event.
bool InputMap::deliver(const InputEvent& e, bool captured) {
    // Owners are kept as instance ids and not pointers, so a freed node can be told apart. Id 0
    // means no owner, and such a handler stays until remove_handler.
    std::erase_if(_handlers, [](const HandlerEntry& h) { return h.owner && !Node::from_instance_id(h.owner); });
    auto list = _handlers;
    // Handlers added as A (priority 0), B (10) and C (0) run in the order B, C, A.
    std::stable_sort(list.begin(), list.end(), [](const HandlerEntry& a, const HandlerEntry& b) {
        if (a.priority != b.priority) return a.priority > b.priority;
        return a.order > b.order;
    });
    // The stage outranks the priority: an Unhandled handler at 1000 still runs after an Input
    // handler at 0.
    for (Stage stage : {Stage::Input, Stage::Unhandled}) {
        for (auto& h : list) {
            if (h.stage != stage || (captured && h.priority < SYSTEM_PRIORITY)) continue;
            // Removed or freed by an earlier handler of this event.
            if (h.owner && !Node::from_instance_id(h.owner)) continue;
            if (std::none_of(_handlers.begin(), _handlers.end(), [&](const HandlerEntry& x) { return x.id == h.id; }))
                continue;
            if (h.fn(e)) return true;
        }
    }
    return false;
}

int InputMap::add_handler(const Node* owner, Handler handler, Stage stage, int priority) {
    int id = _next_handler++;
    _handlers.push_back({id, owner ? owner->instance_id() : 0, std::move(handler), stage, priority, ++_handler_order});
    return id;
}

void InputMap::remove_handler(int id) {
    std::erase_if(_handlers, [id](const HandlerEntry& h) { return h.id == id; });
}

void InputMap::set_mouse_mode(MouseMode mode) {
    // The mode is stored even when SDL video is not running, so mouse_mode still answers with what
    // was set.
    _mouse_mode = mode;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_SetRelativeMouseMode(mode == MouseMode::Captured ? SDL_TRUE : SDL_FALSE);
    SDL_ShowCursor(mode == MouseMode::Captured ? SDL_DISABLE : SDL_ENABLE);
}

void InputMap::end_frame() {
    // The flags must be cleared before the wheel is released below. In the other order the
    // just_released raised by that refresh would be wiped before anyone could poll it.
    for (auto& [name, a] : _actions) a.just_pressed = a.just_released = false;
    _motion = Vec2(0.0f);
    if (!_wheel.empty()) {
        _wheel.clear();
        refresh_actions();  // the wheel's actions show as released next frame
    }
}

void InputMap::end_tick() {
    for (auto& [name, a] : _actions) a.tick_pressed = false;
}

}  // namespace eng
