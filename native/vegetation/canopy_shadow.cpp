#include "native/vegetation/canopy_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace native {

void CanopyShadow::setup(float x0, float z0, float x1, float z1, int w, int h, const eng::Vec3& sun_dir) {
    _w = _h = 0;
    _list.clear();
    _crowns = 0;
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || !(x1 > x0) || !(z1 > z0)) return;
    _x0 = x0;
    _z0 = z0;
    _w = w;
    _h = h;
    _sx = float(w) / (x1 - x0);
    _sz = float(h) / (z1 - z0);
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
        _list.push_back(Crown{gx, gz, 1.0f / ra, 1.0f / r, density, c0, c1, r0, r1});
    }
}

void CanopyShadow::paint(int y0, int y1, const std::vector<uint32_t>& crowns, float* out) const {
    std::fill(out, out + size_t(y1 - y0) * size_t(_w), 1.0f);
    const float step_x = 1.0f / _sx, step_z = 1.0f / _sz;
    for (uint32_t ci : crowns) {
        const Crown& k = _list[ci];
        // The ellipse's coordinates move by fixed steps along a row.
        const float da = step_x * _hx * k.inv_a, db = -step_x * _hz * k.inv_b;
        for (int row = std::max(k.r0, y0); row <= std::min(k.r1, y1 - 1); ++row) {
            float wz = _z0 + (float(row) + 0.5f) * step_z - k.gz;
            float wx = _x0 + (float(k.c0) + 0.5f) * step_x - k.gx;
            float a = (wx * _hx + wz * _hz) * k.inv_a;
            float b = (-wx * _hz + wz * _hx) * k.inv_b;
            float* line = out + size_t(row - y0) * size_t(_w);
            for (int col = k.c0; col <= k.c1; ++col, a += da, b += db) {
                float q = a * a + b * b;
                if (q >= 1.0f) continue;
                // Denser towards the middle of the crown.
                line[col] *= 1.0f - k.density * std::min((1.0f - q) * 1.6f, 1.0f);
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
    const size_t w = size_t(_w);
    img.data.resize(w * size_t(_h));
    // Rounded first, then held to a byte: the same value as rounding the clamped shade (which
    // lies within rounding of 0..1), and it vectorises where float compares would not.
    auto out = [](float shade) { return uint8_t(std::min(std::max(int(shade * 255.0f + 0.5f), 0), 255)); };
    // The crowns of each band, in the order they came.
    const int bands = (_h + BAND - 1) / BAND;
    std::vector<std::vector<uint32_t>> of_band(static_cast<size_t>(bands));
    for (size_t i = 0; i < _list.size(); ++i)
        for (int b = _list[i].r0 / BAND; b <= _list[i].r1 / BAND; ++b) of_band[size_t(b)].push_back(uint32_t(i));
    std::vector<float> band(size_t(BAND) * w);
    int painted = -1;
    // A row of the light, its band painted when first asked for.
    auto light = [&](int y) -> const float* {
        const int b = y / BAND;
        if (b != painted) {
            paint(b * BAND, std::min((b + 1) * BAND, _h), of_band[size_t(b)], band.data());
            painted = b;
        }
        return &band[size_t(y - b * BAND) * w];
    };
    const int r = std::clamp(blur, 0, 16);
    if (r == 0) {
        for (int y = 0; y < _h; ++y) {
            const float* src = light(y);
            for (size_t x = 0; x < w; ++x) img.data[size_t(y) * w + x] = out(1.0f - src[x]);
        }
        return img;
    }
    // Separable box blur of the shade: each row blurred once into a small ring of rows, the
    // columns summed from the ring straight into the bytes. The ring holds every row the column
    // window spans (2r + 2); rows are asked for in order, so each band is painted once.
    const float inv = 1.0f / float(2 * r + 1);
    const size_t ring_n = size_t(2 * r + 2);
    std::vector<float> ring(ring_n * w);
    std::vector<int> held(ring_n, -1);
    std::vector<float> line(w);
    auto row = [&](int y) -> const float* {
        const size_t slot = size_t(y) % ring_n;
        float* dst = &ring[slot * w];
        if (held[slot] == y) return dst;
        held[slot] = y;
        if (of_band[size_t(y / BAND)].empty()) {
            // A row without crowns is all sun: its blur is exactly nothing.
            std::fill(dst, dst + w, 0.0f);
            return dst;
        }
        const float* __restrict src = light(y);
        float* __restrict ln = line.data();
        for (size_t x = 0; x < w; ++x) ln[x] = 1.0f - src[x];
        float acc = 0;
        for (int k = -r; k <= r; ++k) acc += ln[size_t(std::clamp(k, 0, _w - 1))];
        // The window's edges clamp only near the ends of the row.
        const int inner0 = std::min(r, _w), inner1 = std::max(inner0, _w - r - 1);
        int x = 0;
        for (; x < inner0; ++x) {
            dst[x] = acc * inv;
            acc += ln[size_t(std::min(x + r + 1, _w - 1))] - ln[size_t(std::max(x - r, 0))];
        }
        for (; x < inner1; ++x) {
            dst[x] = acc * inv;
            acc += ln[size_t(x + r + 1)] - ln[size_t(x - r)];
        }
        for (; x < _w; ++x) {
            dst[x] = acc * inv;
            acc += ln[size_t(std::min(x + r + 1, _w - 1))] - ln[size_t(std::max(x - r, 0))];
        }
        return dst;
    };
    std::vector<float> col_acc(w, 0.0f);
    for (int k = -r; k <= r; ++k) {
        const float* src = row(std::clamp(k, 0, _h - 1));
        for (int x = 0; x < _w; ++x) col_acc[size_t(x)] += src[x];
    }
    for (int y = 0; y < _h; ++y) {
        // Bytes may alias anything: without restrict the column loop is not vectorised.
        uint8_t* __restrict dst = &img.data[size_t(y) * w];
        const float* __restrict add = row(std::min(y + r + 1, _h - 1));
        const float* __restrict sub = row(std::max(y - r, 0));
        float* __restrict acc = col_acc.data();
        for (size_t x = 0; x < w; ++x) {
            dst[x] = out(acc[x] * inv);
            acc[x] += add[x] - sub[x];
        }
    }
    return img;
}

}  // namespace native
