/*
 * Works out the distance ranges of vegetation and grass levels and decides which cells should be
 * loaded around a moving focus. The caller adds layers, sets their ranges, and calls plan when due
 * says so. plan drops cells that are out of range and queues the missing ones, which pop then
 * hands out one by one, nearest first.
 */
#include "game/world/veg_stream.h"

#include <algorithm>
#include <cmath>

namespace game {

// The fade band is 15% of the distance within limits: 20 gives 6, 100 gives 15, 1000 gives 60.
float veg_band(float d) { return std::clamp(0.15f * d, 6.0f, 60.0f); }

VegRange veg_range(int role, bool has_next, float near0, float far0, const VegFactors& f) {
    VegRange r;
    const float near = near0 * f.r_near;
    // Far stays at least 10 beyond near, so the middle level never has an empty or inverted range.
    const float far = std::max(far0 * f.r_mid, near + 10.0f);
    if (role == 0) {
        r.min = 0;
        // Without a next level, the near one has to cover the whole distance up to far.
        r.max = has_next ? near : far;
    } else if (role == 1) {
        r.min = near;
        r.max = far;
    } else {
        r.min = far;
        // With flat levels off, max = 0 lies below min, and plan treats such a layer as not drawn.
        r.max = f.flat_on ? std::max(f.r_flat, far + 1.0f) : 0.0f;
    }
    r.band_out = veg_band(r.max);
    r.band_in = veg_band(r.min);
    // The wider of both bands. A range of 100 to 400 has 15 inside and 60 outside, so 60.
    r.band = std::max(r.band_out, r.band_in);
    return r;
}

GrassRange grass_range(bool flat, const GrassSettings& g) {
    GrassRange r;
    const float near = g.near;
    // A near range of 55 gives a band of 11. The near field then reaches 66, and the flat one,
    // with far at 130, reaches 141.
    const float band = std::clamp(0.2f * near, 4.0f, 14.0f);
    if (flat) {
        const float far = std::max(g.far_range, near + 20.0f);
        r.visible = g.on && g.far_on;
        r.radius = far + band;
        r.lod_min = near;
        r.lod_max = far;
        r.band_in = band;
        r.band_out = 2.0f * band;
    } else {
        r.visible = g.on;
        r.radius = near + band;
        r.lod_max = near;
        r.band_out = band;
    }
    return r;
}

GrassRange grass_split_range(bool plain, const GrassSettings& g) {
    GrassRange r = grass_range(false, g);
    if (!(g.near > GRASS_DETAIL)) {
        // Too short a range to split: the full tufts draw it all.
        if (plain) r.visible = false;
        // The full field keeps its whole radius here and split stays 0.
        return r;
    }
    r.split = GRASS_DETAIL;
    // The full tufts reach past the split by more than the focus moves between two rebuilds,
    // so none is missing on the near side of it.
    if (!plain) r.radius = GRASS_DETAIL + 8.0f;
    return r;
}

int VegStream::add_layer(float cell, const std::vector<native::VegCell>& keys) {
    Layer l;
    // At least 1, because plan divides by the cell size.
    l.cell = std::max(cell, 1.0f);
    l.keys.insert(keys.begin(), keys.end());
    _layers.push_back(std::move(l));
    return int(_layers.size()) - 1;
}

void VegStream::set_range(int layer, float min, float max, float band) {
    // An unknown layer is ignored. A new range takes effect at the next plan, and due does not
    // look at ranges.
    if (layer < 0 || size_t(layer) >= _layers.size()) return;
    Layer& l = _layers[size_t(layer)];
    l.min = min;
    l.max = max;
    l.band = band;
}

bool VegStream::due(const eng::Vec3& p) const {
    // Infinity marks a stream that was never planned or was invalidated.
    if (!std::isfinite(_last.x) || !std::isfinite(_last.z)) return true;
    return std::hypot(p.x - _last.x, p.z - _last.z) > STEP;
}

namespace {
// Distances from p to the nearest point and the farthest corner of a cell's square.
void cell_dist(const native::VegCell& k, float c, const eng::Vec3& p, float& near, float& far) {
    const float x0 = float(k.x) * c, z0 = float(k.z) * c;
    // Zero when p lies within the cell's span on this axis. For c = 10, cell (1, 0) and p at the
    // origin, near is 10 and far about 22.4.
    const float nx = std::max({x0 - p.x, 0.0f, p.x - x0 - c});
    const float nz = std::max({z0 - p.z, 0.0f, p.z - z0 - c});
    const float fx = std::max(std::fabs(x0 - p.x), std::fabs(x0 + c - p.x));
    const float fz = std::max(std::fabs(z0 - p.z), std::fabs(z0 + c - p.z));
    near = std::sqrt(nx * nx + nz * nz);
    far = std::sqrt(fx * fx + fz * fz);
}
}  // namespace

std::vector<VegStream::Unload> VegStream::plan(const eng::Vec3& p) {
    std::vector<Unload> out;
    _last = p;
    _queue.clear();
    for (size_t li = 0; li < _layers.size(); ++li) {
        Layer& l = _layers[li];
        const float c = l.cell, b = l.band;
        // A level with no distance range (flat levels with billboards off) draws nothing.
        const bool drawn = l.max > l.min && l.max > 0.0f;
        for (auto it = l.loaded.begin(); it != l.loaded.end();) {
            float near, far;
            cell_dist(*it, c, p, near, far);
            // Looser than the loading test below, which gives the hysteresis: with max 100, band
            // 15 and cell 20, a cell loads under 107.5 and unloads only past 130.
            if (!drawn || near > l.max + b + 0.75f * c || far < l.min - b - 0.75f * c) {
                out.push_back({int(li), *it});
                it = l.loaded.erase(it);
            } else {
                ++it;
            }
        }
        if (!drawn) continue;
        const float reach = l.max + c + b;
        // floor, not truncation, puts negative positions in the right cell: -0.5 belongs to cell
        // -1.
        const int x0 = int(std::floor((p.x - reach) / c)), x1 = int(std::floor((p.x + reach) / c));
        const int z0 = int(std::floor((p.z - reach) / c)), z1 = int(std::floor((p.z + reach) / c));
        auto visit = [&](const native::VegCell& k) {
            if (l.loaded.count(k)) return;
            float near, far;
            cell_dist(k, c, p, near, far);
            if (near < l.max + b / 2 && far > l.min - b / 2) _queue.push_back({int(li), k, near});
        };
        // Walk whichever is smaller: the square of keys in reach, or the keys that have buffers.
        if (double(x1 - x0 + 1) * double(z1 - z0 + 1) <= double(l.keys.size())) {
            for (int x = x0; x <= x1; ++x)
                for (int z = z0; z <= z1; ++z)
                    if (l.keys.count({x, z})) visit({x, z});
        } else {
            for (const native::VegCell& k : l.keys)
                if (k.x >= x0 && k.x <= x1 && k.z >= z0 && k.z <= z1) visit(k);
        }
    }
    // One order across all layers, farthest first, so pop takes the nearest cheaply from the back.
    std::stable_sort(_queue.begin(), _queue.end(), [](const Entry& a, const Entry& b) { return a.near > b.near; });
    return out;
}

bool VegStream::pop(Entry& out) {
    while (!_queue.empty()) {
        Entry e = _queue.back();
        _queue.pop_back();
        Layer& l = _layers[size_t(e.layer)];
        // The insert both marks the cell and detects one already loaded, which is skipped. The
        // caller must then really load what it gets, as the cell counts as loaded from here on.
        if (l.loaded.insert(e.cell).second) {
            out = e;
            return true;
        }
    }
    return false;
}

bool VegStream::loaded(int layer, const native::VegCell& c) const {
    return layer >= 0 && size_t(layer) < _layers.size() && _layers[size_t(layer)].loaded.count(c) != 0;
}

size_t VegStream::loaded_count() const {
    size_t n = 0;
    for (const Layer& l : _layers) n += l.loaded.size();
    return n;
}

}  // namespace game
