/*
 * Holds the CPU side of a picture: fills, reads, writes, averages and flips RGBA8 pixels, and
 * moves them to and from PNG through stb. Colours are floats from 0 to 1 for callers and bytes in
 * storage. Pixel access works out its own offset, (y * width + x) * 4, so width, height and the
 * size of pixels must change together.
 */
#include "engine/render/image.h"

#include <algorithm>
#include <cstring>

#include <stb_image.h>
#include <stb_image_write.h>

#include "engine/core/log.h"

namespace eng {

namespace {
// Adding 0.5 rounds to the nearest byte instead of cutting down: 0.5 gives 127.5 + 0.5 = 128.
// Clamping first keeps the result within 0..255.
uint8_t to_byte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }
}  // namespace

Image::Image(int w, int h, Color fill) : width(std::max(w, 0)), height(std::max(h, 0)) {
    pixels.resize(size_t(width) * size_t(height) * 4);
    uint8_t c[4] = {to_byte(fill.x), to_byte(fill.y), to_byte(fill.z), to_byte(fill.w)};
    for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], c, 4);
}

Color Image::get(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return Color(0);
    const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
    return Color(p[0], p[1], p[2], p[3]) / 255.0f;
}

void Image::set(int x, int y, const Color& c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
    p[0] = to_byte(c.x);
    p[1] = to_byte(c.y);
    p[2] = to_byte(c.z);
    p[3] = to_byte(c.w);
}

Color Image::mean(int x0, int y0, int w, int h) const {
    // The far edges need the unclipped x0 and y0, so they come before the clamping below: x0 = -2
    // with w = 5 ends at x1 = 3 and covers three columns, not five.
    int x1 = std::min(x0 + w, width), y1 = std::min(y0 + h, height);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    if (x1 <= x0 || y1 <= y0) return Color(0);
    double s[4] = {0, 0, 0, 0};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            for (int k = 0; k < 4; ++k) s[k] += p[k];
        }
    // The 255 folds the byte-to-unit scaling into the divisor.
    double n = double(x1 - x0) * double(y1 - y0) * 255.0;
    return Color(float(s[0] / n), float(s[1] / n), float(s[2] / n), float(s[3] / n));
}

void Image::flip_rows() {
    size_t row = size_t(width) * 4;
    std::vector<uint8_t> tmp(row);
    // Swaps rows from both ends; with an odd height the middle row stays put.
    for (int y = 0; y < height / 2; ++y) {
        uint8_t* a = &pixels[size_t(y) * row];
        uint8_t* b = &pixels[size_t(height - 1 - y) * row];
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
}

Image Image::load_png(const std::string& path) {
    Image img;
    int w = 0, h = 0, n = 0;
    // The final 4 makes stb expand any file to RGBA; n only receives the file's own channel count.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data) {
        Log::warn("нет картинки " + path);
        return img;
    }
    img.width = w;
    img.height = h;
    img.pixels.assign(data, data + size_t(w) * h * 4);
    stbi_image_free(data);
    return img;
}

bool Image::save_png(const std::string& path) const {
    if (empty()) {
        Log::warn("ОКНО: пустая картинка не записана: " + path);
        return false;
    }
    if (!stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4)) {
        Log::warn("ОКНО: картинка не записана: " + path);
        return false;
    }
    return true;
}

}  // namespace eng
