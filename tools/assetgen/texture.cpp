/*
 * Draws into a row-by-row buffer of four bytes per pixel and encodes it as PNG. Colours are floats
 * from 0 to 1 outside and bytes inside: the drawing methods all write through set, which clips and
 * rounds, and get converts back. Random values come from seeded Rng objects, so equal arguments
 * repeat the same pattern.
 */
#include "texture.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>

#include "sound.h"

namespace ag {

// Sizes below 1 become 1, so the buffer is never empty and the clamping in get has a valid range.
Image::Image(int width, int height, const glm::vec4& fill) : _w(std::max(1, width)), _h(std::max(1, height)) {
    _px.resize(size_t(_w) * size_t(_h) * 4);
    fill_rect(0, 0, _w, _h, fill);
}

// Coordinates outside read the nearest edge pixel, whereas set ignores them.
glm::vec4 Image::get(int x, int y) const {
    x = std::clamp(x, 0, _w - 1);
    y = std::clamp(y, 0, _h - 1);
    const uint8_t* p = &_px[(size_t(y) * size_t(_w) + size_t(x)) * 4];
    return glm::vec4(p[0], p[1], p[2], p[3]) / 255.0f;
}

void Image::set(int x, int y, const glm::vec4& c) {
    if (x < 0 || y < 0 || x >= _w || y >= _h) return;
    uint8_t* p = &_px[(size_t(y) * size_t(_w) + size_t(x)) * 4];
    // Rounds to the nearest byte: 0.5 becomes 127.5 and is stored as 128.
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
}

void Image::fill_rect(int x, int y, int w, int h, const glm::vec4& c) {
    for (int j = std::max(0, y); j < std::min(_h, y + h); ++j)
        for (int i = std::max(0, x); i < std::min(_w, x + w); ++i) set(i, j, c);
}

void Image::noise(float amount, uint32_t seed) {
    Rng r(seed);
    for (int y = 0; y < _h; ++y)
        for (int x = 0; x < _w; ++x) {
            glm::vec4 c = get(x, y);
            // One draw shifts red, green and blue alike, so the hue gains no coloured speckle;
            // alpha is kept.
            float d = r.signed_unit() * amount;
            set(x, y, glm::vec4(glm::vec3(c) + d, c.w));
        }
}

void Image::checker(int cell, const glm::vec4& a, const glm::vec4& b) {
    cell = std::max(1, cell);
    for (int y = 0; y < _h; ++y)
        for (int x = 0; x < _w; ++x) set(x, y, ((x / cell + y / cell) & 1) ? b : a);
}

float Image::value_noise(float x, float y, int cell, uint32_t seed) const {
    cell = std::max(1, cell);
    // Lattice nodes per axis: 64 pixels with cell 16 give 4, so node 4 is node 0 again and the
    // edges meet.
    int gx = std::max(1, _w / cell), gy = std::max(1, _h / cell);
    auto lattice = [&](int i, int j) {
        // The remainder of a negative number is negative in C++: with gx 4, -1 stays -1, then
        // adding 4 gives 3.
        i = ((i % gx) + gx) % gx;
        j = ((j % gy) + gy) % gy;
        // The value depends only on the seed and wrapped node, so neighbouring cells agree on
        // their shared corners.
        Rng r(seed ^ (uint32_t(i) * 73856093u) ^ (uint32_t(j) * 19349663u));
        r.next();
        return r.uniform();
    };
    float fx = x / float(cell), fy = y / float(cell);
    int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    float tx = fx - float(ix), ty = fy - float(iy);
    // Flattens the slope at both cell borders, which hides creases along the lattice; 0.25 becomes
    // 0.15625.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    float a = lattice(ix, iy), b = lattice(ix + 1, iy), c = lattice(ix, iy + 1), d = lattice(ix + 1, iy + 1);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

std::vector<uint8_t> Image::png() const {
    std::vector<uint8_t> out;
    auto sink = [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        auto* p = static_cast<uint8_t*>(data);
        o->insert(o->end(), p, p + size);
    };
    stbi_write_png_to_func(sink, &out, _w, _h, 4, _px.data(), _w * 4);
    return out;
}

}  // namespace ag
