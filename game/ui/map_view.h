#pragma once
// The map's view: which world point lies at the middle of the screen and how many logical
// pixels a metre takes, with the conversions both ways and zooming about a point. Map x is
// world x, map y is world z.
#include "engine/core/math.h"

namespace game {

class MapView {
public:
    static constexpr float MAX_SCALE = 8.0f;       // px per metre at the closest
    static constexpr float MAX_SPAN = 12000.0f;    // metres across the shorter side at the widest
    static constexpr float OPEN_SPAN = 3000.0f;    // metres across the shorter side on opening

    eng::Vec2 center{0.0f};   // world (x, z)
    float scale = 0.15f;      // logical px per metre
    eng::Vec2 size{1280.0f, 720.0f};  // logical size of the view

    eng::Vec2 to_screen(eng::Vec2 w) const { return (w - center) * scale + size * 0.5f; }
    eng::Vec2 to_world(eng::Vec2 p) const { return (p - size * 0.5f) / scale + center; }

    float shorter() const;
    // The scale a browse opening takes: OPEN_SPAN across the shorter side.
    float open_scale() const { return shorter() / OPEN_SPAN; }
    // Zooms by factor about the logical point at, within the limits; the world point under
    // at stays there. A bad factor changes nothing.
    void zoom_at(eng::Vec2 at, float factor);
    // Moves the ground with the pointer by a motion in logical pixels.
    void drag(eng::Vec2 motion) { center -= motion / scale; }
};

}  // namespace game
