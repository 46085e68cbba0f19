#include "native/vegetation/canopy_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace native {

void CanopyShadow::setup(float x0, float z0, float x1, float z1, int w, int h, const eng::Vec3& sun_dir) {
    _w = _h = 0;
    _light.clear();
    _crowns = 0;
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || !(x1 > x0) || !(z1 > z0)) return;
    _x0 = x0;
    _z0 = z0;
    _w = w;
    _h = h;
    _sx = float(w) / (x1 - x0);
    _sz = float(h) / (z1 - z0);
    const size_t n = size_t(w) * size_t(h);
    _light = std::vector<float>();
    _light.reserve(n);
#ifdef __linux__
    // Crowns land all over a picture of tens of megabytes: on large pages its rows cost far
    // fewer page faults and address-cache misses.
    constexpr uintptr_t HUGE = uintptr_t(2) << 20;
    const uintptr_t a = (uintptr_t(_light.data()) + HUGE - 1) & ~(HUGE - 1);
    const uintptr_t b = (uintptr_t(_light.data() + n)) & ~(HUGE - 1);
    if (b > a) madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE);
#endif
    _light.assign(n, 1.0f);
    eng::Vec3 d = sun_dir;
    float len = glm::length(d);
    // A sun below or along the horizon, or no direction at all: shade straight down.
    if (!(len > 1e-6f) || !(d.y / len < -0.05f)) d = eng::Vec3(0, -1, 0);
    else d /= len;
    _off_x = d.x / -d.y;
    _off_z = d.z / -d.y;
    float hl = std::sqrt(d.x * d.x + d.z * d.z);
    _hx = hl > 1e-6f ? d.x / hl : 1.0f;
    _hz = hl > 1e-6f ? d.z / hl : 0.0f;
    _stretch = 1.0f / -d.y;
}

void CanopyShadow::add(const VegPoints& points, float radius, float height, float density) {
    if (_w == 0 || !(radius > 0.0f) || !std::isfinite(height) || !(density > 0.0f)) return;
    density = std::min(density, 1.0f);
    const size_t n = points.size() / VEG_STRIDE;
    for (size_t i = 0; i < n; ++i) {
        const float* p = &points[i * VEG_STRIDE];
        float sc = p[3];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !(sc > 0.0f) || !std::isfinite(sc)) continue;
        float r = radius * sc, hgt = height * sc;
        // The crown's centre sits a little below the top of the tree.
        float cy = std::max(hgt - r * 0.5f, 0.0f);
        float gx = p[0] + _off_x * cy, gz = p[1] + _off_z * cy;
        float ra = r * _stretch;  // along the sun's heading
        float ext = std::max(ra, r);
        int c0 = std::max(int(std::floor((gx - ext - _x0) * _sx)), 0);
        int c1 = std::min(int(std::floor((gx + ext - _x0) * _sx)), _w - 1);
        int r0 = std::max(int(std::floor((gz - ext - _z0) * _sz)), 0);
        int r1 = std::min(int(std::floor((gz + ext - _z0) * _sz)), _h - 1);
        if (c0 > c1 || r0 > r1) continue;
        ++_crowns;
        float inv_a = 1.0f / ra, inv_b = 1.0f / r;
        const float step_x = 1.0f / _sx, step_z = 1.0f / _sz;
        // The ellipse's coordinates move by fixed steps along a row.
        const float da = step_x * _hx * inv_a, db = -step_x * _hz * inv_b;
        for (int row = r0; row <= r1; ++row) {
            float wz = _z0 + (float(row) + 0.5f) * step_z - gz;
            float wx = _x0 + (float(c0) + 0.5f) * step_x - gx;
            float a = (wx * _hx + wz * _hz) * inv_a;
            float b = (-wx * _hz + wz * _hx) * inv_b;
            float* line = &_light[size_t(row) * _w];
            for (int col = c0; col <= c1; ++col, a += da, b += db) {
                float q = a * a + b * b;
                if (q >= 1.0f) continue;
                // Denser towards the middle of the crown.
                line[col] *= 1.0f - density * std::min((1.0f - q) * 1.6f, 1.0f);
            }
        }
    }
}

VegImage CanopyShadow::image(int blur) const {
    VegImage img;
    if (_w == 0) return img;
    img.width = _w;
    img.height = _h;
    img.channels = 1;
    img.data.resize(_light.size());
    auto out = [](float shade) { return uint8_t(std::clamp(shade, 0.0f, 1.0f) * 255.0f + 0.5f); };
    const int r = std::clamp(blur, 0, 16);
    if (r == 0) {
        for (size_t i = 0; i < _light.size(); ++i) img.data[i] = out(1.0f - _light[i]);
        return img;
    }
    // Separable box blur of the shade: each row blurred once into a small ring of rows, the
    // columns summed from the ring straight into the bytes. The ring holds every row the column
    // window spans (2r + 2), so the picture costs a few rows of floats instead of a whole copy.
    const float inv = 1.0f / float(2 * r + 1);
    const size_t ring_n = size_t(2 * r + 2), w = size_t(_w);
    std::vector<float> ring(ring_n * w);
    std::vector<int> held(ring_n, -1);
    std::vector<float> line(w);
    auto row = [&](int y) -> const float* {
        const size_t slot = size_t(y) % ring_n;
        float* dst = &ring[slot * w];
        if (held[slot] == y) return dst;
        held[slot] = y;
        const float* src = &_light[size_t(y) * w];
        for (int x = 0; x < _w; ++x) line[size_t(x)] = 1.0f - src[x];
        float acc = 0;
        for (int k = -r; k <= r; ++k) acc += line[size_t(std::clamp(k, 0, _w - 1))];
        for (int x = 0; x < _w; ++x) {
            dst[x] = acc * inv;
            acc += line[size_t(std::min(x + r + 1, _w - 1))] - line[size_t(std::max(x - r, 0))];
        }
        return dst;
    };
    std::vector<float> col_acc(w, 0.0f);
    for (int k = -r; k <= r; ++k) {
        const float* src = row(std::clamp(k, 0, _h - 1));
        for (int x = 0; x < _w; ++x) col_acc[size_t(x)] += src[x];
    }
    for (int y = 0; y < _h; ++y) {
        uint8_t* dst = &img.data[size_t(y) * w];
        const float* add = row(std::min(y + r + 1, _h - 1));
        const float* sub = row(std::max(y - r, 0));
        for (int x = 0; x < _w; ++x) {
            dst[x] = out(col_acc[size_t(x)] * inv);
            col_acc[size_t(x)] += add[x] - sub[x];
        }
    }
    return img;
}

}  // namespace native
