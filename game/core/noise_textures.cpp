/*
 * Computes grey noise pictures that repeat without a seam and hands them to the renderer as global
 * textures. `smooth` adds octaves of simplex noise and gets its wrap by blending shifted samples,
 * while `cells` uses cell noise whose lattice itself repeats. Both gather raw values first and
 * then stretch them to 0..255 by the picture's own lowest and highest value.
 */
#include "game/core/noise_textures.h"

#include "engine/render/renderer.h"
#include "engine/render/resources.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace game {
namespace {
constexpr double SKEW = 0.366025403784439;      // (sqrt(3) - 1) / 2
constexpr double UNSKEW = -0.21132486540518713;  // (1 / sqrt(3) - 1) / 2
constexpr double RADIUS2 = 2.0 / 3.0;            // kernel radius squared of the 4-point form
constexpr uint64_t PRIME_X = 0x5205402B9270C86FULL;
constexpr uint64_t PRIME_Y = 0x598CD327003817B5ULL;
constexpr uint64_t HASH_MUL = 0x53A3F72DEEC546F5ULL;

// Our own integer hash of a lattice point: the same result on every platform. The products
// wrap on purpose, so they are taken unsigned.
uint64_t hash(int seed, int64_t xi, int64_t yi) {
    // Negative coordinates are fine: the conversion to unsigned wraps by definition. The shifts
    // fold high bits down, since a multiplication carries changes only upwards.
    uint64_t h = uint64_t(seed) ^ (uint64_t(xi) * PRIME_X) ^ (uint64_t(yi) * PRIME_Y);
    h *= HASH_MUL;
    h ^= h >> 29;
    h *= HASH_MUL;
    h ^= h >> 32;
    return h;
}

struct Gradients {
    double x[24], y[24];
    Gradients() {
        // 24 directions evenly around the circle, turned off the lattice axes.
        for (int i = 0; i < 24; ++i) {
            // Steps of 15 degrees from a start of 7.5, so the directions are 7.5, 22.5 and so on,
            // and none lies along x or y.
            double a = double(i) * (M_PI / 12.0) + 0.1308996938995747;
            x[i] = std::cos(a);
            y[i] = std::sin(a);
        }
    }
};
const Gradients GRADIENTS;

double grad(int seed, int64_t xi, int64_t yi, double dx, double dy) {
    int g = int(hash(seed, xi, yi) % 24);
    return GRADIENTS.x[g] * dx + GRADIENTS.y[g] * dy;
}

// Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53: the result is at
// least 0 and always below 1.
double unit(uint64_t h) { return double(h >> 11) * (1.0 / 9007199254740992.0); }

NoiseTextures::Image normalised(NoiseTextures::Image img, const std::vector<double>& v, double lo, double hi) {
    // A flat picture would divide by zero; with a span of 1 it comes out all 0. With lo -0.5 and
    // hi 1.5, a value of 0.5 becomes 127.5 and rounds to 128.
    double span = hi > lo ? hi - lo : 1.0;
    img.pixels.resize(v.size());
    for (size_t i = 0; i < v.size(); ++i) img.pixels[i] = uint8_t(std::lround((v[i] - lo) / span * 255.0));
    return img;
}

// Samples f so that the picture wraps at its edges: four shifted copies blended by position.
NoiseTextures::Image tiled(int size, const std::function<double(double, double)>& f) {
    NoiseTextures::Image img;
    img.width = img.height = size;
    std::vector<double> v(size_t(size) * size);
    double lo = 1e300, hi = -1e300;
    for (int y = 0; y < size; ++y) {
        double t = double(y) / size;
        for (int x = 0; x < size; ++x) {
            double s = double(x) / size;
            double a = f(x, y), b = f(x - size, y), c = f(x, y - size), d = f(x - size, y - size);
            // At x = 0 only the unshifted sample counts, and towards the right edge the one
            // shifted by a whole size takes over. With size 4 the last column is 0.25 f(3) + 0.75
            // f(-1), which leads on to f(0) in the first column of the next tile.
            double val = (a * (1 - s) + b * s) * (1 - t) + (c * (1 - s) + d * s) * t;
            v[size_t(y) * size + x] = val;
            lo = std::min(lo, val);
            hi = std::max(hi, val);
        }
    }
    return normalised(img, v, lo, hi);
}
}  // namespace

double NoiseTextures::simplex(int seed, double x, double y) {
    // Skew onto the triangle lattice, then sum the kernels of every vertex within reach.
    double s = SKEW * (x + y);
    double xs = x + s, ys = y + s;
    int64_t xb = int64_t(std::floor(xs)), yb = int64_t(std::floor(ys));
    double value = 0.0;
    // These 16 vertices take in each one whose kernel can reach the point; the farther ones drop
    // out at the radius test.
    for (int64_t j = yb - 1; j <= yb + 2; ++j) {
        for (int64_t i = xb - 1; i <= xb + 2; ++i) {
            // Moves a lattice vertex back to the plane: (1, 0) lands at about (0.789, -0.211) and
            // (1, 1) at (0.577, 0.577).
            double t = double(i + j) * UNSKEW;
            double dx = x - (double(i) + t), dy = y - (double(j) + t);
            double a = RADIUS2 - dx * dx - dy * dy;
            if (a <= 0) continue;
            double a2 = a * a;
            // The fourth power brings each kernel to zero smoothly at its radius, so skipping
            // vertices beyond it leaves no step.
            value += a2 * a2 * grad(seed, i, j, dx, dy);
        }
    }
    return value * 18.24196194486065;  // brings the peaks to about +-1
}

double NoiseTextures::worley(int seed, double x, double y, int period) {
    // The remainder of a negative number is negative in C++, hence the second step: with period 8,
    // cell -1 gives -1, then 7. A period of 0 or less means no wrapping.
    auto wrap = [period](int64_t c) { return period > 0 ? ((c % period) + period) % period : c; };
    int64_t cx = int64_t(std::floor(x)), cy = int64_t(std::floor(y));
    double f1 = 1e9, f2 = 1e9;
    for (int64_t j = cy - 1; j <= cy + 1; ++j) {
        for (int64_t i = cx - 1; i <= cx + 1; ++i) {
            int64_t wi = wrap(i), wj = wrap(j);
            // The wrapped cell picks the random offset and the unwrapped one places it, so a cell
            // past the edge repeats its twin from the other side. The next seed makes the y offset
            // differ from x.
            double px = double(i) + unit(hash(seed, wi, wj));
            double py = double(j) + unit(hash(seed + 1, wi, wj));
            double d = std::hypot(px - x, py - y);
            if (d < f1) {
                f2 = f1;
                f1 = d;
            } else if (d < f2) {
                f2 = d;
            }
        }
    }
    // Zero where two points are equally near, which draws the borders between cells, and larger
    // towards a cell's own point.
    return f2 - f1;
}

NoiseTextures::Image NoiseTextures::smooth(int size, double frequency, int octaves, int seed) {
    return tiled(size, [=](double x, double y) {
        double sum = 0.0, amp = 1.0, freq = frequency;
        for (int o = 0; o < octaves; ++o) {
            // Each octave has its own seed, double the frequency and half the weight: 1, 0.5,
            // 0.25. The sum may pass 1, which the later stretching absorbs.
            sum += simplex(seed + o, x * freq, y * freq) * amp;
            freq *= 2.0;
            amp *= 0.5;
        }
        return sum;
    });
}

NoiseTextures::Image NoiseTextures::cells(int size, double frequency, int seed) {
    // A whole number of cells per tile lets the cells wrap exactly, without blending.
    int period = std::max(1, int(std::lround(size * frequency)));
    // The frequency is taken again from the rounded count: size 256 at 0.03 asks for 7.68 cells,
    // gets 8, and samples at 0.03125. The minimum of 1 above keeps `worley` from reading 0 as no
    // wrapping.
    double f = double(period) / size;
    Image img;
    img.width = img.height = size;
    std::vector<double> v(size_t(size) * size);
    double lo = 1e300, hi = -1e300;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double val = worley(seed, (x + 0.5) * f, (y + 0.5) * f, period);
            v[size_t(y) * size + x] = val;
            lo = std::min(lo, val);
            hi = std::max(hi, val);
        }
    return normalised(img, v, lo, hi);
}

std::shared_ptr<eng::Texture> NoiseTextures::texture(const Image& img) {
    eng::Image rgba(img.width, img.height);
    for (size_t i = 0; i < img.pixels.size() && i * 4 + 3 < rgba.pixels.size(); ++i) {
        uint8_t v = img.pixels[i];
        rgba.pixels[i * 4] = rgba.pixels[i * 4 + 1] = rgba.pixels[i * 4 + 2] = v;
        rgba.pixels[i * 4 + 3] = 255;
    }
    auto tex = eng::Texture::from_image(std::move(rgba), true);
    // The bytes are plain numbers, not colours, so they must not go through the sRGB conversion
    // when sampled.
    tex->srgb = false;
    return tex;
}

void NoiseTextures::install(eng::Renderer& renderer) {
    renderer.set_global("g_noise", texture(noise_tex()));
    renderer.set_global("g_cells", texture(cells_tex()));
}

}  // namespace game
