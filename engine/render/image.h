#pragma once
// A CPU picture in RGBA8, top row first; PNG files in and out.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace eng {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // RGBA, width * height * 4

    Image() = default;
    Image(int w, int h, Color fill = Color(0, 0, 0, 0));
    bool empty() const { return width <= 0 || height <= 0; }

    Color get(int x, int y) const;  // 0..1 per channel; outside gives transparent black
    void set(int x, int y, const Color& c);
    // Mean colour of a rectangle clipped to the picture (0..1 per channel).
    Color mean(int x0, int y0, int w, int h) const;
    void flip_rows();

    // False (with a warning) when the file can't be read or written.
    static Image load_png(const std::string& path);
    bool save_png(const std::string& path) const;
};

}  // namespace eng
