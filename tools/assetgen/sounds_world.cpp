// Ambient sounds of the open world.
#include <cmath>

#include "kit.h"
#include "sound.h"

ASSETGEN_GENERATOR(sounds_world) {
    // Desert wind: two bands of filtered noise under slow gusts, looped without a seam.
    const float len = 12.0f;
    ag::Sound low(len);
    low.noise(0.6f, 41).lowpass(260.0f).lowpass(260.0f);
    ag::Sound hiss(len);
    hiss.noise(0.25f, 42).highpass(1800.0f).lowpass(5200.0f);
    auto& a = low.samples();
    auto& b = hiss.samples();
    const float rate = float(low.rate());
    const float two_pi = 6.2831853f;
    for (size_t i = 0; i < a.size(); ++i) {
        float t = float(i) / rate;
        // Gust periods divide the loop length, so the loop stays seamless.
        float gust = 0.6f + 0.25f * std::sin(two_pi * t / 6.0f) + 0.15f * std::sin(two_pi * t / 4.0f + 1.3f);
        float whistle = 0.5f + 0.5f * std::sin(two_pi * t / 3.0f + 0.4f);
        a[i] = a[i] * gust + b[i] * gust * whistle;
    }
    low.make_loop(0.5f).normalize(0.6f);
    auto ogg = low.ogg(0.3f);
    return !ogg.empty() && out.write("sounds/desert_wind.ogg", ogg);
}
