#pragma once
// A small synthesiser for the game's sounds: tones, noise, envelopes, filters, mixing, and
// loops whose end runs into their start without a click. Mono, written as 16-bit WAV.
#include <cstdint>
#include <vector>

namespace ag {

// Deterministic random numbers (the same on every machine and run).
class Rng {
public:
    explicit Rng(uint32_t seed) : _s(seed ? seed : 0x9E3779B9u) {}
    uint32_t next();
    float uniform();       // [0, 1)
    float signed_unit();   // [-1, 1)

private:
    uint32_t _s;
};

enum class Wave { Sine, Square, Saw, Triangle };

class Sound {
public:
    explicit Sound(float seconds, int rate = 44100);

    int rate() const { return _rate; }
    float seconds() const { return float(_s.size()) / float(_rate); }
    std::vector<float>& samples() { return _s; }
    const std::vector<float>& samples() const { return _s; }

    // Adds a tone sweeping from f0 to f1 Hz (f1 < 0: steady).
    Sound& tone(float f0, Wave wave = Wave::Sine, float amp = 0.5f, float f1 = -1.0f);
    // Adds white noise.
    Sound& noise(float amp, uint32_t seed);
    // Multiplies by an attack-decay-sustain-release envelope; release ends at the end.
    Sound& envelope(float attack, float decay, float sustain, float release);
    // Multiplies by exp(-t / tau).
    Sound& decay(float tau);
    // One-pole filters (cutoff in Hz).
    Sound& lowpass(float cutoff);
    Sound& highpass(float cutoff);
    Sound& gain(float g);
    // Scales so the loudest sample is at peak.
    Sound& normalize(float peak = 0.9f);
    // Adds other, delayed by offset seconds (cut at this sound's end).
    Sound& mix(const Sound& other, float g = 1.0f, float offset = 0.0f);
    // Folds the last `overlap` seconds into the start, so the sound loops seamlessly.
    Sound& make_loop(float overlap);

    std::vector<uint8_t> wav() const;
    // Ogg Vorbis at a VBR quality (-0.1..1); the same bytes on every run. Empty when the
    // encoder fails.
    std::vector<uint8_t> ogg(float quality = 0.4f) const;

private:
    int _rate;
    std::vector<float> _s;
};

}  // namespace ag
