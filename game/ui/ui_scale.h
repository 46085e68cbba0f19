#pragma once
// One scale factor for the menus from the window's visible size, and the size a screen's
// content root takes at that scale (the whole window in scaled units).
#include "engine/core/math.h"

namespace game {

class UiScale {
public:
    // The window height at which a desktop menu is drawn at scale 1.
    static constexpr float DESK_H = 640.0f;

    struct Fit {
        float k = 1.0f;
        eng::Vec2 content{0.0f};
    };

    // Desktop: height / 640 within 1.0..2.2; touch: the smaller side / 720 within 1.0..2.4.
    static float factor(eng::Vec2 visible, bool touch);
    // Screens fit every frame, so a resize re-scales them at once.
    static Fit fit(eng::Vec2 visible, bool touch);
};

}  // namespace game
