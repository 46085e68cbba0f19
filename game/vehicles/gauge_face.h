#pragma once
// Draws one instrument's face, once, on a 256 by 256 picture with a clear background: disc,
// bezel, marks, numbers, caption and unit (or the compass card, or the horizon's caption).
// The needles are not on it: the dial shader turns them.
#include "engine/render/image.h"
#include "game/vehicles/gauge_sheet.h"

namespace eng {
class Ui;
}

namespace game {

class GaugeFace {
public:
    static constexpr int SIZE = 256;

    GaugeSheet sheet;

    // Text in the interface's default font; without one (no Ui) the face has no text.
    eng::Image draw(const eng::Ui* ui) const;
};

}  // namespace game
