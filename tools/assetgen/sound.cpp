/*
 * Synthesizes mono sound in a float buffer whose length is set at construction. Tones, noise and
 * mixes add to what is there, while envelopes, gains and filters rework the buffer in place, so
 * the order of chained calls shapes the result. Samples may go beyond -1 to 1 along the way; wav()
 * clamps them when it writes 16-bit data.
 */
#include "sound.h"

#include <algorithm>
#include <cmath>

namespace ag {
namespace {
constexpr float PI = 3.14159265358979323846f;
}

// A state of zero would stay zero for good, as shifts and xors cannot leave it.
uint32_t Rng::next() {
    // xorshift32
    _s ^= _s << 13;
    _s ^= _s >> 17;
    _s ^= _s << 5;
    return _s;
}
// Keeps the top 24 bits, which a float holds exactly, so the result stays below 1.
float Rng::uniform() { return float(next() >> 8) / float(1u << 24); }
float Rng::signed_unit() { return uniform() * 2.0f - 1.0f; }

Sound::Sound(float seconds, int rate) : _rate(rate), _s(size_t(std::max(0.0f, seconds) * float(rate) + 0.5f), 0.0f) {}

Sound& Sound::tone(float f0, Wave wave, float amp, float f1) {
    // A negative end frequency means a steady pitch.
    if (f1 < 0.0f) f1 = f0;
    double phase = 0.0;
    const size_t n = _s.size();
    for (size_t i = 0; i < n; ++i) {
        float t = n > 1 ? float(i) / float(n - 1) : 0.0f;
        float f = f0 + (f1 - f0) * t;
        float p = float(phase - std::floor(phase));
        float v = 0.0f;
        switch (wave) {
            case Wave::Sine: v = std::sin(2.0f * PI * p); break;
            case Wave::Square: v = p < 0.5f ? 1.0f : -1.0f; break;
            case Wave::Saw: v = 2.0f * p - 1.0f; break;
            case Wave::Triangle: v = p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p; break;
        }
        _s[i] += amp * v;
        // Phase is summed step by step so that a gliding pitch has no jumps, in double to limit
        // drift.
        phase += double(f) / double(_rate);
    }
    return *this;
}

Sound& Sound::noise(float amp, uint32_t seed) {
    Rng r(seed);
    for (auto& x : _s) x += amp * r.signed_unit();
    return *this;
}

// Release scales whatever level is current: in a 1 s sound with sustain 0.5 and release 0.2, the
// level at 0.9 s is 0.5 * 0.5 = 0.25.
Sound& Sound::envelope(float attack, float decay_s, float sustain, float release) {
    const float len = seconds();
    for (size_t i = 0; i < _s.size(); ++i) {
        float t = float(i) / float(_rate);
        float e;
        if (t < attack) e = attack > 0 ? t / attack : 1.0f;
        else if (t < attack + decay_s) e = 1.0f - (1.0f - sustain) * (t - attack) / decay_s;
        else e = sustain;
        float to_end = len - t;
        if (to_end < release && release > 0) e *= std::max(0.0f, to_end / release);
        _s[i] *= e;
    }
    return *this;
}

// The level falls to about 37% after tau seconds; tau must not be zero.
Sound& Sound::decay(float tau) {
    for (size_t i = 0; i < _s.size(); ++i) _s[i] *= std::exp(-float(i) / float(_rate) / tau);
    return *this;
}

Sound& Sound::lowpass(float cutoff) {
    float rc = 1.0f / (2.0f * PI * cutoff), dt = 1.0f / float(_rate);
    // The output moves by the fraction a toward each input: a 1000 Hz cutoff at 44100 samples per
    // second gives about 0.125.
    float a = dt / (rc + dt), y = 0.0f;
    for (auto& x : _s) x = y = y + a * (x - y);
    return *this;
}

Sound& Sound::highpass(float cutoff) {
    float rc = 1.0f / (2.0f * PI * cutoff), dt = 1.0f / float(_rate);
    float a = rc / (rc + dt), y = 0.0f, prev = 0.0f;
    for (auto& x : _s) {
        y = a * (y + x - prev);
        // Saves the input before it is overwritten, as the next step needs the unfiltered value.
        prev = x;
        x = y;
    }
    return *this;
}

Sound& Sound::gain(float g) {
    for (auto& x : _s) x *= g;
    return *this;
}

Sound& Sound::normalize(float peak) {
    float m = 0.0f;
    for (float x : _s) m = std::max(m, std::fabs(x));
    // A silent buffer is left alone, which avoids dividing by zero.
    if (m > 1e-9f) gain(peak / m);
    return *this;
}

// Samples that fall outside this buffer are dropped, so it never grows. They are added one for one
// without resampling, so both rates should match.
Sound& Sound::mix(const Sound& o, float g, float offset) {
    long start = long(offset * float(_rate));
    for (size_t i = 0; i < o._s.size(); ++i) {
        long j = start + long(i);
        if (j >= 0 && size_t(j) < _s.size()) _s[size_t(j)] += g * o._s[i];
    }
    return *this;
}

Sound& Sound::make_loop(float overlap) {
    // At most half the length, so head and tail cannot overlap.
    size_t n = std::min(_s.size() / 2, size_t(overlap * float(_rate)));
    if (n == 0) return *this;
    // Equal-power cross-fade of the tail into the head, then drop the tail.
    size_t tail = _s.size() - n;
    for (size_t i = 0; i < n; ++i) {
        float t = (float(i) + 0.5f) / float(n);
        float in = std::sin(0.5f * PI * t), out = std::cos(0.5f * PI * t);
        // With 1000 samples and n = 100, sample 0 becomes nearly old sample 900, which follows on
        // from 899, the new last one, so the wrap is smooth.
        _s[i] = _s[i] * in + _s[tail + i] * out;
    }
    _s.resize(tail);
    return *this;
}

std::vector<uint8_t> Sound::wav() const {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(t[i]));
    };
    uint32_t data = uint32_t(_s.size() * 2);
    tag("RIFF");
    // Counts the bytes after this field: 4 for WAVE, 24 for the format chunk, 8 for the data
    // header, then the samples.
    u32(36 + data);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(uint32_t(_rate));
    u32(uint32_t(_rate) * 2);
    u16(2);
    u16(16);
    tag("data");
    u32(data);
    for (float x : _s) {
        float c = std::clamp(x, -1.0f, 1.0f);
        // Scaling by 32767 keeps both extremes within 16 bits.
        u16(uint16_t(int16_t(std::lround(c * 32767.0f))));
    }
    return b;
}

}  // namespace ag
