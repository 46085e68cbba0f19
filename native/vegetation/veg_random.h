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

    uint32_t next_u32();
    // [0, 1) in steps of 2^-24: every value is exact in a float.
    float randf();
    // a + (b - a) * randf(), rounded the same way everywhere (built without contraction).
    float range(float a, float b);
    // [0, 2 pi).
    float angle();

private:
    uint64_t _state = 0;
    uint64_t _inc = 1;
};

}  // namespace native
