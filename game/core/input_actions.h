#pragma once
// The game's 24 input actions on physical keys, bound into the engine's input map (which keeps
// the held keys, lets go of stale modifiers and of everything on focus loss), and the input
// state of the run that the touch controls and modal screens write: a service of the tree.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/variant.h"
#include "engine/input/input_map.h"
#include "game/core/modal_screens.h"

namespace eng {
class Node;
class SceneTree;
}  // namespace eng

namespace game {

class InputActions {
public:
    struct Action {
        const char* name;
        std::vector<eng::InputBinding> keys;  // Shift and Ctrl stand for either side
    };
    static const std::vector<Action>& KEYS();
    static constexpr float DEAD_ZONE = 0.2f;

    // A platform seam: the app binds the real window, tests their own.
    struct Platform {
        std::function<void()> toggle_fullscreen;
        std::function<double()> visible_height;  // pixels; none: take_look divides by 1
    };

    // Binds KEYS into the map (an action that exists keeps its bindings and gains these) and
    // takes Alt+Enter there. map may be null (no input at all).
    InputActions(eng::InputMap* map, Platform platform = {});
    ~InputActions();
    InputActions(const InputActions&) = delete;
    InputActions& operator=(const InputActions&) = delete;

    // Makes the actions the tree's service over the tree's input map.
    static InputActions* install(eng::SceneTree& tree, Platform platform = {});
    static InputActions* of(const eng::SceneTree* tree);
    static InputActions* of(const eng::Node* node);

    // Touch input: on a mobile platform or with the "touch" switch; on a desktop the mouse
    // then acts as a finger.
    void start_touch(bool mobile, bool touch_switch);

    double mouse_sens = 0.0022;
    // The screens that own the input; true while any is open: axes and fire read nothing.
    ModalScreens modal;
    bool touch = false;
    bool touch_fire = false;
    eng::Vec2 touch_look{0.0f, 0.0f};
    double touch_lever;  // NaN while the lever is not touched
    eng::Variant touch_held = eng::Variant::dict();
    bool touch_aim = false;

    // The strength of an action, 0..1: a touch button when it holds the action, else the map's.
    float held(const std::string& action) const;
    float axis(const std::string& neg, const std::string& pos) const;
    bool fire_held() const;
    // The mouse is captured, or the game is played by touch.
    bool playing() const;
    // The touch drag since the last call in radians (a full screen height turns 2.8 rad).
    eng::Vec2 take_look();

    eng::InputMap* map() const { return _map; }

private:
    bool on_event(const eng::InputEvent& e);

    eng::InputMap* _map;
    Platform _platform;
    int _handler = 0;
};

}  // namespace game
