/*
 * Turns a window size into a menu scale and its matching content size.
 */
#include "game/ui/ui_scale.h"

#include <algorithm>

namespace game {

float UiScale::factor(eng::Vec2 visible, bool touch) {
    if (touch) return std::clamp(std::min(visible.x, visible.y) / 720.0f, 1.0f, 2.4f);
    return std::clamp(visible.y / DESK_H, 1.0f, 2.2f);
}

UiScale::Fit UiScale::fit(eng::Vec2 visible, bool touch) {
    Fit f;
    f.k = factor(visible, touch);
    // A 1600 by 1280 desktop window gives k = 2 and content 800 by 640.
    f.content = visible / f.k;
    return f;
}

}  // namespace game
