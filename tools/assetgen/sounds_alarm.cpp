// The heavy missile's alarm: the siren that wails from the order to the burst, and the
// radiation crackle under the blast flash. The siren's rise, fall and peaks are fixed here and
// listed in data/zizo_siren.json for the screen's pulse: change them together.
#include <cmath>

#include "kit.h"
#include "sound.h"

namespace {

constexpr float PI = 3.14159265358979323846f;

// Four wails in a 10 s loop: each climbs for 1.6 s, rings at its top and falls away for 0.9 s.
constexpr float CYCLE = 2.5f;
constexpr int CYCLES = 4;
constexpr float RISE = 1.6f;

float smooth(float u) { return u * u * (3.0f - 2.0f * u); }

// The siren's pitch and loudness a time into one wail.
void wail(float c, float& f, float& a) {
    if (c < RISE) {
        float u = c / RISE;
        f = 260.0f + 560.0f * smooth(u);
        a = 0.55f + 0.45f * u;
    } else {
        float u = (c - RISE) / (CYCLE - RISE);
        f = 820.0f - 560.0f * smooth(u);
        a = 1.0f - 0.45f * u;
    }
}

ag::Sound siren() {
    const float len = CYCLE * float(CYCLES);
    ag::Sound s(len);
    auto& v = s.samples();
    const float rate = float(s.rate());
    // The pitch scaled so the loop holds whole periods: no click where it starts over.
    double cycles = 0.0;
    for (size_t i = 0; i < v.size(); ++i) {
        float f, a;
        wail(std::fmod(float(i) / rate, CYCLE), f, a);
        cycles += double(f) / double(rate);
    }
    const double fit = std::round(cycles) / cycles;
    double phase = 0.0;
    ag::Rng rng(91);
    for (size_t i = 0; i < v.size(); ++i) {
        float f, a;
        const float t = float(i) / rate;
        wail(std::fmod(t, CYCLE), f, a);
        const float p = float(2.0 * double(PI) * (phase - std::floor(phase)));
        // A rotor siren's hollow tone: odd harmonics, a little beating, a breath of air.
        float x = std::sin(p) + 0.35f * std::sin(3.0f * p) + 0.15f * std::sin(5.0f * p);
        x *= 0.85f + 0.15f * std::sin(2.0f * PI * 6.0f * t);
        x += 0.05f * rng.signed_unit();
        v[i] = a * x;
        phase += double(f) * fit / double(rate);
    }
    return std::move(s.lowpass(3500.0f).normalize(0.85f));
}

ag::Sound crackle() {
    // Geiger-like clicks over a thin hiss, dense and uneven; 4 s that loop.
    ag::Sound s(4.25f);
    s.noise(0.06f, 93).highpass(2000.0f);
    auto& v = s.samples();
    ag::Rng rng(94);
    const int rate = s.rate();
    size_t i = 0;
    while (i < v.size()) {
        const float amp = 0.4f + 0.6f * rng.uniform();
        const size_t len = size_t(rate / 1500);
        for (size_t k = 0; k < len && i + k < v.size(); ++k)
            v[i + k] += amp * std::exp(-float(k) / float(len) * 4.0f) * (k % 2 ? -1.0f : 1.0f);
        // Bursts of clicks and short gaps.
        i += size_t(float(rate) * (rng.uniform() < 0.2f ? 0.03f + 0.06f * rng.uniform() : 0.002f + 0.012f * rng.uniform()));
    }
    return std::move(s.make_loop(0.25f).normalize(0.8f));
}

}  // namespace

ASSETGEN_GENERATOR(sounds_alarm) {
    auto a = siren().wav(), b = crackle().wav();
    return !a.empty() && !b.empty() && out.write("sounds/zizo_siren.wav", a) && out.write("sounds/radiation.wav", b);
}
