/*
 * Turns keys, mouse and touch state into the answers the game asks for: strength of an action, an
 * axis, fire, look. The constructor fills the engine's input map and hooks one handler into it,
 * which the destructor takes out again. Readers combine that map with the public touch fields that
 * other code writes, and an open modal screen silences axes and fire but not held().
 */
#include "game/core/input_actions.h"

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>

#include <algorithm>
#include <cmath>

#include "engine/core/node.h"
#include "engine/core/scene_tree.h"

namespace game {

namespace {
using B = eng::InputBinding;
const B SHIFT{B::Kind::Shift, 0};
const B CTRL{B::Kind::Ctrl, 0};
B key(SDL_Scancode sc) { return B::key(sc); }
}  // namespace

// Some keys serve two actions: Space is jump and brake, Q is door and rudder_left, E is pick and
// rudder_right, Shift is sprint and throttle_up. One press raises both, so the reader decides
// which one counts.
const std::vector<InputActions::Action>& InputActions::KEYS() {
    static const std::vector<Action> keys = {
        {"move_forward", {key(SDL_SCANCODE_W), key(SDL_SCANCODE_UP)}},
        {"move_back", {key(SDL_SCANCODE_S), key(SDL_SCANCODE_DOWN)}},
        {"move_left", {key(SDL_SCANCODE_A), key(SDL_SCANCODE_LEFT)}},
        {"move_right", {key(SDL_SCANCODE_D), key(SDL_SCANCODE_RIGHT)}},
        {"sprint", {SHIFT}},
        {"jump", {key(SDL_SCANCODE_SPACE)}},
        {"interact", {key(SDL_SCANCODE_F)}},
        {"door", {key(SDL_SCANCODE_Q)}},
        {"view", {key(SDL_SCANCODE_V)}},
        {"ramp", {key(SDL_SCANCODE_R)}},
        {"pick", {key(SDL_SCANCODE_E)}},
        {"smoke", {key(SDL_SCANCODE_X)}},
        {"throttle_up", {SHIFT}},
        {"throttle_down", {CTRL}},
        {"rudder_left", {key(SDL_SCANCODE_Q)}},
        {"rudder_right", {key(SDL_SCANCODE_E)}},
        {"engines", {key(SDL_SCANCODE_I)}},
        {"brake", {key(SDL_SCANCODE_SPACE)}},
        {"pause", {key(SDL_SCANCODE_ESCAPE)}},
        {"perf", {key(SDL_SCANCODE_F4)}},
        {"map", {key(SDL_SCANCODE_M)}},
        {"settings", {key(SDL_SCANCODE_P)}},
        {"switch_seat", {key(SDL_SCANCODE_C)}},
        {"flares", {key(SDL_SCANCODE_Z)}},
    };
    return keys;
}

InputActions::InputActions(eng::InputMap* map, Platform platform)
    : touch_lever(std::nan("")), _map(map), _platform(std::move(platform)) {
    if (!_map) return;
    for (const Action& a : KEYS()) {
        if (!_map->has_action(a.name)) _map->add_action(a.name, DEAD_ZONE);
        for (const B& b : a.keys) _map->action_add(a.name, b);
    }
    // The handler captures this, so its id is kept for the destructor. The map is held as a plain
    // pointer and must outlive this object.
    _handler = _map->add_handler(nullptr, [this](const eng::InputEvent& e) { return on_event(e); },
                                 eng::InputMap::Stage::Input, eng::InputMap::SYSTEM_PRIORITY);
}

InputActions::~InputActions() {
    if (_map && _handler) _map->remove_handler(_handler);
}

InputActions* InputActions::install(eng::SceneTree& tree, Platform platform) {
    return tree.set_service(std::make_unique<InputActions>(eng::InputMap::of(&tree), std::move(platform)));
}

InputActions* InputActions::of(const eng::SceneTree* tree) { return tree ? tree->service<InputActions>() : nullptr; }

InputActions* InputActions::of(const eng::Node* node) { return node ? of(node->tree()) : nullptr; }

void InputActions::start_touch(bool mobile, bool touch_switch) {
    // Touch only ever switches on here: a later call with both arguments false leaves it on.
    touch = touch || mobile || touch_switch;
    if (touch && !mobile && _map) _map->set_emulate_touch_from_mouse(true);
}

bool InputActions::on_event(const eng::InputEvent& e) {
    // Alt+Enter (a fresh press) switches fullscreen and goes no further.
    if (touch || e.type != eng::InputEvent::Type::Key || !e.pressed || e.echo || !e.alt) return false;
    // Both the physical key and the layout's key code are tested, so Enter matches by either, the
    // keypad's too.
    bool enter = e.scancode == SDL_SCANCODE_RETURN || e.scancode == SDL_SCANCODE_KP_ENTER || e.keycode == SDLK_RETURN ||
                 e.keycode == SDLK_KP_ENTER;
    if (!enter) return false;
    // The press is consumed even when no toggle is bound.
    if (_platform.toggle_fullscreen) _platform.toggle_fullscreen();
    return true;
}

float InputActions::held(const std::string& action) const {
    // A touch entry wins even at 0, hiding a key held for the same action.
    if (touch_held.has(action)) return float(touch_held.get(action).as_float());
    return _map ? _map->action_strength(action) : 0.0f;
}

float InputActions::axis(const std::string& neg, const std::string& pos) const {
    if (modal) return 0.0f;
    // Opposite keys held together cancel out: 1 - 1 = 0.
    return held(pos) - held(neg);
}

bool InputActions::fire_held() const {
    if (modal) return false;
    if (touch_fire) return true;
    // A free cursor is there to click with, so button 1 fires only while the mouse is captured.
    return _map && _map->mouse_mode() == eng::InputMap::MouseMode::Captured && _map->is_mouse_button_pressed(1);
}

bool InputActions::playing() const {
    return touch || (_map && _map->mouse_mode() == eng::InputMap::MouseMode::Captured);
}

eng::Vec2 InputActions::take_look() {
    double h = _platform.visible_height ? _platform.visible_height() : 1.0;
    // Keeps a zero height from dividing the drag by zero.
    h = std::max(1.0, h);
    // A drag of 540 pixels on a height of 1080 gives 540 / 1080 * 2.8 = 1.4 rad.
    eng::Vec2 out = touch_look / float(h) * 2.8f;
    // Reading uses the drag up, so a second reader in the same frame would get zero.
    touch_look = eng::Vec2(0.0f);
    return out;
}

}  // namespace game
