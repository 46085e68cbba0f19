/*
 * Draws a warm white overlay whose alpha falls as 1 - k², so half way through 75 percent is left,
 * then hides it, stops ticking and frees the node.
 */
#include "game/combat/screen_flash.h"

#include <algorithm>

namespace game {

ScreenFlash::ScreenFlash(float alpha, float time)
    : eng::ScreenOverlay("ScreenFlash"), _alpha(alpha), _time(std::max(time, 1e-3f)) {
    layer = LAYER;
    color = eng::Color(1.0f, 0.97f, 0.9f, alpha);
}

void ScreenFlash::_ready() { set_process(true); }

void ScreenFlash::_process(double delta) {
    _t += float(delta);
    float k = std::min(_t / _time, 1.0f);
    color.w = _alpha * (1.0f - k * k);
    if (k >= 1.0f) {
        visible = false;
        set_process(false);
        queue_free();
    }
}

}  // namespace game
