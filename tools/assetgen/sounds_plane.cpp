// The cargo plane's loops: the propellers' blade-pass throb, the turbines' whine, the rush of
// the wind past the airframe and the gear's hydraulic motor. Each is a whole number of its
// cycles long, so it runs into its start without a seam; the game pitches them.
#include <cmath>
#include <string>

#include "kit.h"
#include "sound.h"

namespace {

constexpr float TWO_PI = 6.2831853f;

bool write_wav(ag::Output& out, const std::string& name, const ag::Sound& s) {
    auto wav = s.wav();
    return !wav.empty() && out.write("sounds/" + name + ".wav", wav);
}

// Four blades at full speed: a throb at the blade-pass rate over a buzzing harmonic and noise.
ag::Sound prop_loop() {
    ag::Sound s(2.0f);
    auto& x = s.samples();
    const float rate = float(s.rate());
    const float pass = 68.0f;  // blade passes a second, a whole number in 2 s
    ag::Rng rng(71);
    for (size_t i = 0; i < x.size(); ++i) {
        const float t = float(i) / rate;
        const float ph = pass * t - std::floor(pass * t);
        const float thump = std::exp(-ph * 5.0f);
        x[i] = 0.7f * thump + 0.25f * std::sin(TWO_PI * pass * 2.0f * t) + 0.3f * rng.signed_unit() * (0.4f + 0.6f * thump);
    }
    s.lowpass(1400.0f).highpass(30.0f).make_loop(0.05f).normalize(0.8f);
    return s;
}

// The gas turbine: a steady high whine with a little beat between its two tones, and a hiss.
ag::Sound turbine_loop() {
    ag::Sound s(2.0f);
    s.tone(1850.0f, ag::Wave::Sine, 0.25f).tone(1862.0f, ag::Wave::Sine, 0.2f).tone(620.0f, ag::Wave::Sine, 0.15f);
    ag::Sound hiss(2.0f);
    hiss.noise(0.5f, 72).lowpass(5000.0f).highpass(800.0f);
    s.mix(hiss, 0.6f).make_loop(0.05f).normalize(0.7f);
    return s;
}

// Air rushing past: broad noise with a slow swell.
ag::Sound wind_loop() {
    ag::Sound s(3.0f);
    s.noise(0.8f, 73).lowpass(900.0f).lowpass(1400.0f).highpass(60.0f);
    auto& x = s.samples();
    const float rate = float(s.rate());
    for (size_t i = 0; i < x.size(); ++i) x[i] *= 0.75f + 0.25f * std::sin(TWO_PI * float(i) / rate / 1.5f);
    s.make_loop(0.1f).normalize(0.7f);
    return s;
}

// The gear's hydraulic pump: a low hum with a rough edge.
ag::Sound gear_loop() {
    ag::Sound s(1.0f);
    s.tone(110.0f, ag::Wave::Square, 0.2f).tone(220.0f, ag::Wave::Sine, 0.2f);
    ag::Sound grit(1.0f);
    grit.noise(0.4f, 74).lowpass(600.0f);
    s.mix(grit, 0.5f).lowpass(1200.0f).make_loop(0.05f).normalize(0.7f);
    return s;
}

}  // namespace

ASSETGEN_GENERATOR(sounds_plane) {
    bool ok = true;
    ok &= write_wav(out, "turboprop_prop", prop_loop());
    ok &= write_wav(out, "turboprop_turbine", turbine_loop());
    ok &= write_wav(out, "wind_speed", wind_loop());
    ok &= write_wav(out, "gear_motor", gear_loop());
    return ok;
}
