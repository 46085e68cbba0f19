#pragma once
// One on-screen touch button: what it shows and what it presses, and where it stands once the
// layout has placed it.
#include <string>

#include "engine/core/math.h"

namespace game {

struct TouchButton {
    enum class Kind { Act, Key, Fire };  // an input action, a key, or the trigger held

    std::string label;  // translation key, or a digit
    std::string icon;   // icon name, possibly empty
    std::string key;    // key caption shown under the label, possibly empty
    Kind kind = Kind::Act;
    std::string value;  // Act: the action name
    int scancode = 0;   // Key: the physical key (SDL scancode)

    eng::Vec2 pos{0.0f};  // centre, pixels from the top-left corner
    float r = 0.0f;
    bool on = false;  // held now

    // A point hits the button a little outside its disc.
    bool hit(eng::Vec2 p) const { return r > 0.0f && glm::length(p - pos) < 1.15f * r; }
};

}  // namespace game
