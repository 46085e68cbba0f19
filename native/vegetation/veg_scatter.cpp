/*
 * Places vegetation by rejection sampling and paints the same zone into a top-down picture. place
 * and place_around each wrap their acceptance rules in a candidate function; scatter feeds it
 * random numbers, tests spacing on a SpacingGrid and appends what passes. The zone, rectangles and
 * bounds are shared state, so set them before asking for points. Results hang on the order of the
 * random draws, so reordering them gives another layout for the same seed.
 */
#include "native/vegetation/veg_scatter.h"

#include <algorithm>

#include "native/vegetation/veg_math.h"
#include "native/vegetation/veg_random.h"

namespace native {

namespace {
// Draws per candidate; every candidate takes them all so the sequence never depends on which
// test rejected it.
constexpr int ATTEMPTS_PER_POINT = 30;
constexpr int MAX_GRID = 1024;

uint32_t lattice_hash(int64_t ix, int64_t iz, uint32_t seed) {
    uint32_t h = uint32_t(ix) * 0x8da6b343u ^ uint32_t(iz) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x85ebca6bu;
    h ^= h >> 16;
    h *= 0xc2b2ae35u;
    h ^= h >> 15;
    return h;
}

double lattice_value(int64_t ix, int64_t iz, uint32_t seed) {
    return double(lattice_hash(ix, iz, seed) >> 8) * (1.0 / 16777216.0);
}

// Smooth value noise in 0..1 at lattice coordinates.
double value_noise(double x, double z, uint32_t seed) {
    int64_t ix = VegMath::floor_i(x), iz = VegMath::floor_i(z);
    double fx = x - double(ix), fz = z - double(iz);
    // These curves have zero slope at both ends, so neighbouring cells join without a crease: 0.25
    // becomes 0.0625 * 2.5 = 0.15625.
    fx = fx * fx * (3.0 - 2.0 * fx);
    fz = fz * fz * (3.0 - 2.0 * fz);
    double a = lattice_value(ix, iz, seed), b = lattice_value(ix + 1, iz, seed);
    double c = lattice_value(ix, iz + 1, seed), d = lattice_value(ix + 1, iz + 1, seed);
    double top = a + (b - a) * fx, bottom = c + (d - c) * fx;
    return top + (bottom - top) * fz;
}

// The weights add up to 1, so the sum keeps to the range of value_noise. The finer layer is
// shifted and has its own seed, which keeps its lattice from lining up with the first.
double clump_noise(double x, double z, uint32_t seed) {
    return 0.65 * value_noise(x, z, seed) + 0.35 * value_noise(x * 2.03 + 17.0, z * 2.03 - 31.0, seed ^ 0x5bd1e995u);
}

// Spacing test over a coarse grid of head indices with a chain per point.
class SpacingGrid {
public:
    // A spacing of zero or less switches the grid off: free_at then accepts everything and insert
    // stores nothing.
    SpacingGrid(double x0, double x1, double z0, double z1, double spacing, int expect)
        : _x0(x0), _z0(z0), _sp2(spacing * spacing), _on(spacing > 0.0) {
        if (!_on) return;
        double ext = std::max(x1 - x0, z1 - z0);
        // A cell is never narrower than the spacing, so a point that is too close can only lie in
        // the same cell or a neighbouring one. The second term caps the grid: 2000 m across with 1
        // m spacing gives cells of 1.953125 m and 1025 per side, the extra one holding the far
        // edge.
        _cell = std::max(spacing, ext / MAX_GRID);
        _nx = int(VegMath::floor_i((x1 - x0) / _cell)) + 1;
        _nz = int(VegMath::floor_i((z1 - z0) / _cell)) + 1;
        _head.assign(size_t(_nx) * size_t(_nz), -1);
        _next.reserve(size_t(expect));
        _pos.reserve(size_t(expect) * 2);
    }

    bool free_at(double x, double z) const {
        if (!_on) return true;
        int cx = cell_x(x), cz = cell_z(z);
        for (int j = std::max(cz - 1, 0); j <= std::min(cz + 1, _nz - 1); ++j)
            for (int i = std::max(cx - 1, 0); i <= std::min(cx + 1, _nx - 1); ++i)
                for (int p = _head[size_t(j) * _nx + i]; p >= 0; p = _next[size_t(p)]) {
                    double dx = _pos[size_t(p) * 2] - x, dz = _pos[size_t(p) * 2 + 1] - z;
                    // Strictly less: two points exactly one spacing apart are both kept.
                    if (dx * dx + dz * dz < _sp2) return false;
                }
        return true;
    }

    // Pushes the point onto the front of its cell's chain, which ends at -1. The new id indexes
    // _next and, doubled, _pos, so both must grow together. Nothing is checked here: call free_at
    // first.
    void insert(double x, double z) {
        if (!_on) return;
        int id = int(_next.size());
        size_t c = size_t(cell_z(z)) * _nx + cell_x(x);
        _next.push_back(_head[c]);
        _head[c] = id;
        _pos.push_back(x);
        _pos.push_back(z);
    }

private:
    // A point that rounding to float pushed past the edge goes into the border cell. Clamping
    // can't move two points' cells further apart, so the neighbour search still finds them.
    int cell_x(double x) const { return int(std::clamp<int64_t>(VegMath::floor_i((x - _x0) / _cell), 0, _nx - 1)); }
    int cell_z(double z) const { return int(std::clamp<int64_t>(VegMath::floor_i((z - _z0) / _cell), 0, _nz - 1)); }

    double _x0, _z0, _sp2;
    bool _on;
    double _cell = 1.0;
    int _nx = 1, _nz = 1;
    std::vector<int> _head, _next;
    std::vector<double> _pos;
};

// Infinity minus infinity and NaN minus anything are NaN, which equals nothing, so both fail. This
// relies on strict floating-point rules, which options such as -ffast-math give up.
bool finite(double v) { return v - v == 0.0; }
}  // namespace

// Non-finite input leaves the earlier zone in force; a good call replaces it.
void VegScatter::set_biome(float cx, float cz, float r_in, float r_out) {
    if (!finite(cx) || !finite(cz) || !finite(r_in) || !finite(r_out)) return;
    _has_biome = true;
    _bcx = cx;
    _bcz = cz;
    _r_in = r_in;
    _r_out = r_out;
}

void VegScatter::add_exclusion_rect(float cx, float cz, float w, float l, float angle) {
    if (!finite(cx) || !finite(cz) || !finite(w) || !finite(l) || !finite(angle)) return;
    Rect r;
    r.cx = cx;
    r.cz = cz;
    r.hw = 0.5 * (w < 0 ? -double(w) : double(w));
    r.hl = 0.5 * (l < 0 ? -double(l) : double(l));
    VegMath::sincos(angle, r.s, r.c);
    // Half extents of the turned rectangle's bounding box. With hw 2, hl 10 and a quarter turn (s
    // = 1, c = 0), ex is 10 and ez is 2.
    double ex = (r.c < 0 ? -r.c : r.c) * r.hw + (r.s < 0 ? -r.s : r.s) * r.hl;
    double ez = (r.s < 0 ? -r.s : r.s) * r.hw + (r.c < 0 ? -r.c : r.c) * r.hl;
    r.min_x = r.cx - ex;
    r.max_x = r.cx + ex;
    r.min_z = r.cz - ez;
    r.max_z = r.cz + ez;
    _rects.push_back(r);
}

// Unlike set_biome, a call with non-finite, empty or reversed bounds drops the earlier ones: place
// then returns nothing and place_around stops limiting to them.
void VegScatter::set_bounds(float x0, float x1, float z0, float z1) {
    _has_bounds = finite(x0) && finite(x1) && finite(z0) && finite(z1) && x1 > x0 && z1 > z0;
    _x0 = x0;
    _x1 = x1;
    _z0 = z0;
    _z1 = z1;
}

// Without a zone the weight is 0 everywhere, so biome 1 gets no points and the other is not
// thinned. The two early returns also cover r_in equal to r_out, so smoothstep never sees an empty
// interval.
double VegScatter::weight(double x, double z) const {
    if (!_has_biome) return 0.0;
    double dx = x - _bcx, dz = z - _bcz;
    double d = VegMath::sqrt(dx * dx + dz * dz);
    if (d <= _r_in) return 1.0;
    if (d >= _r_out) return 0.0;
    return 1.0 - VegMath::smoothstep(_r_in, _r_out, d);
}

bool VegScatter::excluded(double x, double z) const {
    for (const Rect& r : _rects) {
        if (x < r.min_x || x > r.max_x || z < r.min_z || z > r.max_z) continue;
        double dx = x - r.cx, dz = z - r.cz;
        // Turns the offset into the rectangle's own axes. After a quarter turn an offset of 1
        // along world X gives lz = 1, so the length runs along X. Points on the edge count as
        // inside.
        double lx = dx * r.c - dz * r.s;
        double lz = dx * r.s + dz * r.c;
        if ((lx < 0 ? -lx : lx) <= r.hw && (lz < 0 ? -lz : lz) <= r.hl) return true;
    }
    return false;
}

float VegScatter::biome_weight(float x, float z) const { return float(weight(x, z)); }

bool VegScatter::is_excluded(float x, float z) const { return excluded(x, z); }

// count must be positive, as it is cast to an unsigned size. Fewer points come back when the
// attempts run out first. Each point appends x, z, angle and a draw between s_min and s_max, in
// that order.
template <class Candidate>
VegPoints VegScatter::scatter(uint64_t seed, int count, int attempts, double spacing, double gx0,
                              double gx1, double gz0, double gz1, float s_min, float s_max,
                              Candidate&& candidate) const {
    VegPoints out;
    out.reserve(size_t(count) * VEG_STRIDE);
    VegRandom rng(seed);
    SpacingGrid grid(gx0, gx1, gz0, gz1, spacing, count);
    int placed = 0;
    for (int a = 0; a < attempts && placed < count; ++a) {
        double u[4];
        for (double& v : u) v = rng.randf();
        double x, z;
        if (!candidate(u, x, z)) continue;
        // Stored as floats; spacing is tested on the stored values so the grid sees what peers see.
        float fx = float(x), fz = float(z);
        // A candidate turned down here has used four draws, like one the callback refused; an
        // accepted one uses two more.
        if (!grid.free_at(fx, fz)) continue;
        grid.insert(fx, fz);
        out.push_back(fx);
        out.push_back(fz);
        out.push_back(rng.angle());
        out.push_back(rng.range(s_min, s_max));
        ++placed;
    }
    return out;
}

VegPoints VegScatter::place(int seed, int count, float spacing, float clump_scale, float clump,
                            float s_min, float s_max, int biome) const {
    if (count <= 0 || !_has_bounds || !finite(spacing) || !finite(s_min) || !finite(s_max)) return {};
    const double sx = _x1 - _x0, sz = _z1 - _z0;
    const bool clumped = finite(clump_scale) && finite(clump) && clump > 0.0f && clump_scale > 0.0f;
    const double inv_cs = clumped ? 1.0 / double(clump_scale) : 0.0;
    // Outside the clumps a point survives with (1 - clump)^2: strong clumping leaves the space
    // between groves nearly bare, weak clumping only thins it.
    const double k = clumped ? std::min(double(clump), 1.0) : 0.0;
    // A clump of 0.8 gives 0.2 * 0.2 = 0.04, and no clumping gives 1.
    const double floor_p = (1.0 - k) * (1.0 - k);
    const uint32_t nseed = uint32_t(seed) * 2654435761u + 7u;
    auto candidate = [&](const double* u, double& x, double& z) {
        x = _x0 + sx * u[0];
        z = _z0 + sz * u[1];
        if (excluded(x, z)) return false;
        double w = weight(x, z);
        // Any biome other than 1 takes the complement: where w is 0.3, biome 1 keeps 30 percent of
        // candidates and the other 70. As u[2] is below 1 and the test is strict, a want of 1
        // passes always and 0 never.
        double want = biome == 1 ? w : 1.0 - w;
        if (!(u[2] < want)) return false;
        if (clumped) {
            double n = clump_noise(x * inv_cs, z * inv_cs, nseed);
            double p = floor_p + (1.0 - floor_p) * VegMath::smoothstep(0.35, 0.65, n);
            if (!(u[3] < p)) return false;
        }
        return true;
    };
    // The product fits an int up to 2^25 points (1006632960); above that a fixed 2^30 attempts
    // stands in.
    int attempts = count > (1 << 25) ? (1 << 30) : count * ATTEMPTS_PER_POINT;
    return scatter(uint64_t(int64_t(seed)), count, attempts, spacing > 0 ? spacing : 0.0, _x0, _x1, _z0, _z1,
                   s_min, s_max, candidate);
}

VegPoints VegScatter::place_around(int seed, float x, float z, float radius, int count, float spacing,
                                   float s_min, float s_max) const {
    if (count <= 0 || !finite(x) || !finite(z) || !finite(radius) || !(radius > 0.0f) || !finite(spacing) ||
        !finite(s_min) || !finite(s_max))
        return {};
    const double cx = x, cz = z, r = radius, r2 = r * r;
    // Samples the enclosing square and keeps the disc, which gives even density and refuses about
    // 21 percent. u[2] and u[3] go unused, and the jungle zone plays no part.
    auto candidate = [&](const double* u, double& px, double& pz) {
        double dx = (2.0 * u[0] - 1.0) * r, dz = (2.0 * u[1] - 1.0) * r;
        if (dx * dx + dz * dz > r2) return false;
        px = cx + dx;
        pz = cz + dz;
        if (_has_bounds && (px < _x0 || px > _x1 || pz < _z0 || pz > _z1)) return false;
        return !excluded(px, pz);
    };
    int attempts = count > (1 << 25) ? (1 << 30) : count * ATTEMPTS_PER_POINT;
    return scatter(uint64_t(int64_t(seed)), count, attempts, spacing > 0 ? spacing : 0.0, cx - r, cx + r, cz - r,
                   cz + r, s_min, s_max, candidate);
}

VegImage VegScatter::render_map(float x0, float z0, float x1, float z1, int w, int h,
                                const std::vector<float>& shapes) const {
    VegImage img;
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || !finite(x0) || !finite(x1) || !finite(z0) || !finite(z1))
        return img;
    img.width = w;
    img.height = h;
    img.channels = 4;
    img.data.resize(size_t(w) * size_t(h) * 4);
    const double px = (double(x1) - x0) / w, pz = (double(z1) - z0) / h;
    static const double SAND[3] = {0.80, 0.70, 0.52}, JUNGLE[3] = {0.20, 0.36, 0.16};
    for (int row = 0; row < h; ++row) {
        double z = z0 + (row + 0.5) * pz;
        for (int col = 0; col < w; ++col) {
            double x = x0 + (col + 0.5) * px;
            double t = weight(x, z);
            // A faint grain so the desert does not read as a flat fill.
            double g = 0.94 + 0.06 * value_noise(x * 0.01, z * 0.01, 99u);
            uint8_t* p = &img.data[(size_t(row) * w + col) * 4];
            for (int c = 0; c < 3; ++c) {
                double v = (SAND[c] + (JUNGLE[c] - SAND[c]) * t) * g;
                p[c] = uint8_t(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
            }
            p[3] = 255;
        }
    }
    static const uint8_t KIND_RGB[3][3] = {{78, 80, 86}, {150, 112, 72}, {112, 108, 100}};
    // An incomplete group of six at the end is ignored, and later shapes paint over earlier ones.
    for (size_t i = 0; i + 6 <= shapes.size(); i += 6) {
        double cx = shapes[i], cz = shapes[i + 1], hw = shapes[i + 2], hl = shapes[i + 3];
        int kind = int(shapes[i + 5]);
        if (!finite(cx) || !finite(cz) || !finite(hw) || !finite(hl) || !finite(shapes[i + 4]) || kind < 0 ||
            kind > 2)
            continue;
        hw = hw < 0 ? -hw : hw;
        hl = hl < 0 ? -hl : hl;
        double s, c;
        VegMath::sincos(shapes[i + 4], s, c);
        double ex = (c < 0 ? -c : c) * hw + (s < 0 ? -s : s) * hl;
        double ez = (s < 0 ? -s : s) * hw + (c < 0 ? -c : c) * hl;
        // Clamping keeps the loops inside the image; the test in the shape's own axes below still
        // decides each pixel.
        int c0 = int(std::clamp<int64_t>(VegMath::floor_i((cx - ex - x0) / px), 0, w - 1));
        int c1 = int(std::clamp<int64_t>(VegMath::floor_i((cx + ex - x0) / px), 0, w - 1));
        int r0 = int(std::clamp<int64_t>(VegMath::floor_i((cz - ez - z0) / pz), 0, h - 1));
        int r1 = int(std::clamp<int64_t>(VegMath::floor_i((cz + ez - z0) / pz), 0, h - 1));
        // Shapes smaller than a pixel still show as one pixel.
        double hw_eff = std::max(hw, 0.5 * px), hl_eff = std::max(hl, 0.5 * pz);
        for (int row = r0; row <= r1; ++row) {
            double z = z0 + (row + 0.5) * pz;
            for (int col = c0; col <= c1; ++col) {
                double x = x0 + (col + 0.5) * px;
                double dx = x - cx, dz = z - cz;
                double lx = dx * c - dz * s, lz = dx * s + dz * c;
                if ((lx < 0 ? -lx : lx) > hw_eff || (lz < 0 ? -lz : lz) > hl_eff) continue;
                uint8_t* p = &img.data[(size_t(row) * w + col) * 4];
                p[0] = KIND_RGB[kind][0];
                p[1] = KIND_RGB[kind][1];
                p[2] = KIND_RGB[kind][2];
            }
        }
    }
    return img;
}

}  // namespace native
