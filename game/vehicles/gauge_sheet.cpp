/*
 * Turns a gauge's scale into needle angles, mark counts and labels, tolerating rounding in the
 * tick sums.
 */
#include "game/vehicles/gauge_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace game {

float GaugeSheet::angle(float v) const {
    // An empty range or a non-finite value rests at the minimum; 70 on a 0 to 140 scale gives 0.5,
    // which is straight up.
    float f = max > min && std::isfinite(v) ? (v - min) / (max - min) : 0.0f;
    f = std::clamp(f, 0.0f, 1.0f);
    return (-135.0f + 270.0f * f) * 3.14159265f / 180.0f;
}

int GaugeSheet::marks() const {
    if (!(tick > 0.0f) || !(max > min)) return 0;
    // Rounding absorbs inexact division, and the extra one counts both ends: -10 to 10 by 1 gives
    // 21 marks.
    return int(std::lround((max - min) / tick)) + 1;
}

bool GaugeSheet::major(int i) const {
    if (!(label > 0.0f)) return false;
    const float v = min + tick * float(i);
    const float r = std::fmod(v - min, label);
    const float eps = 0.01f * tick;
    // The remainder can land just below label instead of at 0, so both ends count as a hit within
    // a hundredth of a tick.
    return std::fabs(r) <= eps || std::fabs(r - label) <= eps;
}

std::string GaugeSheet::mark_label(float v) const {
    if (fraction) {
        const float f = max > min ? (v - min) / (max - min) : 0.0f;
        const int h = int(std::lround(2.0f * f));
        return h <= 0 ? "0" : h == 1 ? "\xC2\xBD" : "1";
    }
    char buf[32];
    if (std::fabs(v - std::round(v)) < 0.01f)
        std::snprintf(buf, sizeof buf, "%d", int(std::lround(v)));
    else
        std::snprintf(buf, sizeof buf, "%.1f", double(v));
    return buf;
}

}  // namespace game
