#pragma once
// One kind of cockpit instrument: caption, scale and how its needles move.
#include <string>

namespace game {

struct GaugeSheet {
    enum Mode { NEEDLE = 0, TWO_NEEDLES = 1, HORIZON = 2, COMPASS = 3 };

    std::string kind;
    std::string title;   // translation key of the caption
    std::string unit;    // a translation key ("G_...") or a text shown as it stands
    float min = 0.0f, max = 1.0f;
    float tick = 0.1f;   // step between marks
    float label = 0.5f;  // step between numbered major marks
    int mode = NEEDLE;
    std::string legend;  // translation key of a small line above the centre, "" for none
    bool fraction = false;  // numbers shown as "0", "½", "1"

    // The needle's angle for a value: 0 straight up, clockwise positive, the scale sweeping
    // 270 degrees from 135 left of up at min to 135 right at max; values beyond stop there.
    float angle(float v) const;
    // Whether mark i (value min + tick * i) is a numbered major mark.
    bool major(int i) const;
    // How many marks the dial has (marks 0..count()-1).
    int marks() const;
    // The number written at a major mark.
    std::string mark_label(float v) const;
};

}  // namespace game
