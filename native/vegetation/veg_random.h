#pragma once
// The vegetation's random generator. Every peer must draw the same sequence for a seed, so it
// is our own integer generator (PCG32 seeded through SplitMix64) and its float draws are exact
// conversions: no std:: distributions, whose output differs between standard libraries.
#include <cstdint>

namespace native {

class VegRandom {
public:
    explicit VegRandom(uint64_t seed = 0) { reseed(seed); }
    void reseed(uint64_t seed);

    // Inline: placement draws millions of these (integer work and an exact conversion only).
    uint32_t next_u32() {
        uint64_t old = _state;
        _state = old * 6364136223846793005ull + _inc;
        uint32_t xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
        uint32_t rot = uint32_t(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
    }
    // [0, 1) in steps of 2^-24: every value is exact in a float.
    float randf() { return float(next_u32() >> 8) * (1.0f / 16777216.0f); }
    // a + (b - a) * randf(), rounded the same way everywhere (built without contraction).
    float range(float a, float b);
    // [0, 2 pi).
    float angle();

private:
    uint64_t _state = 0;
    uint64_t _inc = 1;
};

}  // namespace native
