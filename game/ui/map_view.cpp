/*
 * Keeps zooming inside scale limits that follow the view's size.
 */
#include "game/ui/map_view.h"

#include <algorithm>
#include <cmath>

namespace game {

float MapView::shorter() const { return std::max(std::min(size.x, size.y), 1.0f); }

void MapView::zoom_at(eng::Vec2 at, float factor) {
    if (!std::isfinite(factor) || factor <= 0.0f || !std::isfinite(at.x) || !std::isfinite(at.y)) return;
    eng::Vec2 held = to_world(at);
    scale = std::clamp(scale * factor, shorter() / MAX_SPAN, MAX_SCALE);
    // Solves to_screen for center at the new scale, so it must follow the clamp.
    center = held - (at - size * 0.5f) / scale;
}

}  // namespace game
