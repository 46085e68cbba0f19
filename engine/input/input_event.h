#pragma once
// One input event as the game sees it, made from an SDL event by the input map.
#include <cstdint>
#include <string>

#include "engine/core/math.h"

namespace eng {

struct InputEvent {
    enum class Type {
        Key,
        MouseButton,
        MouseMotion,
        Wheel,
        TouchDown,
        TouchMove,
        TouchUp,
        Text,
        FocusIn,
        FocusOut,
        Action,  // an action pressed or released by the game itself (touch buttons, the stick)
    };
    Type type = Type::Key;

    // Key: the physical key (SDL scancode) and the layout's key (SDL keycode).
    int scancode = 0;
    int keycode = 0;
    bool pressed = false;  // key and button: down; touch: finger on the glass
    bool echo = false;     // a key's auto-repeat
    // Modifier state the event carried, either side.
    bool shift = false, ctrl = false, alt = false, meta = false;

    int button = 0;       // SDL_BUTTON_LEFT ...
    Vec2 position{0.0f};  // window coordinates (mouse and touch)
    Vec2 relative{0.0f};  // motion since the previous event of the kind
    Vec2 wheel{0.0f};     // +y away from the user, +x to the right

    int index = -1;          // touch: the finger's index, lowest free first
    bool emulated = false;   // touch made from the mouse, or mouse made from touch
    std::string text;        // Text: UTF-8
    std::string action;      // Action: its name
    float strength = 0.0f;   // Action: 0..1

    bool is_key() const { return type == Type::Key; }
    bool is_touch() const { return type == Type::TouchDown || type == Type::TouchMove || type == Type::TouchUp; }
    bool is_mouse() const { return type == Type::MouseButton || type == Type::MouseMotion || type == Type::Wheel; }
};

}  // namespace eng
