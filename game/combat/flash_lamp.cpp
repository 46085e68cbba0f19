/*
 * A light that start places and shows, and that dims itself each frame and stops its own
 * processing once dark, so an idle lamp does no work until started again.
 */
#include "game/combat/flash_lamp.h"

#include <algorithm>

namespace game {

FlashLamp::FlashLamp(std::string name) : eng::OmniLight(std::move(name)) {
    color = eng::Color(1.0f, 0.7f, 0.35f, 1.0f);
    energy = 0.0f;
    hide();
}

void FlashLamp::start(const eng::Vec3& pos, float e, float r, float time) {
    set_global_position(pos);
    range = r;
    energy = e;
    _energy = e;
    // The floor keeps the division in _process defined for a zero or negative time.
    _time = std::max(time, 1e-3f);
    _left = _time;
    show();
    set_process(true);
}

void FlashLamp::_process(double delta) {
    _left -= float(delta);
    if (_left <= 0.0f) {
        _left = 0.0f;
        energy = 0.0f;
        hide();
        set_process(false);
        return;
    }
    energy = _energy * _left / _time;
}

}  // namespace game
