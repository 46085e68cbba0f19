/*
 * Expands one 64-bit seed into the generator's state and increment, and turns its 24-bit float
 * draws into ranges and angles.
 */
#include "native/vegetation/veg_random.h"

namespace native {

namespace {
uint64_t splitmix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
}  // namespace

void VegRandom::reseed(uint64_t seed) {
    uint64_t s = seed;
    _state = splitmix64(s);
    // The increment must be odd, or the generator would lose its full period.
    _inc = splitmix64(s) | 1u;
    next_u32();
}

float VegRandom::range(float a, float b) {
    float u = randf();
    return a + (b - a) * u;
}

float VegRandom::angle() {
    // 2 pi as the nearest float; one rounded product.
    return randf() * 6.28318548202514648f;
}

}  // namespace native
