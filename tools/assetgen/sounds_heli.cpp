// Helicopter loops: the rotor's blade slap (a thump per blade passing, over a low roar), the
// turbine's whine, the rush of the wind past the airframe and the door gun's buzz. Each is a
// whole number of its cycles long, so it runs into its start without a seam.
#include <cmath>

#include "kit.h"
#include "sound.h"

namespace {

constexpr float TWO_PI = 6.2831853f;

ag::Sound rotor() {
    const float slaps = 16.0f;  // four blades at four turns a second
    ag::Sound s(2.0f);
    auto& x = s.samples();
    const float rate = float(s.rate());
    ag::Rng rng(811);
    for (size_t i = 0; i < x.size(); ++i) {
        const float t = float(i) / rate;
        const float f = slaps * t - std::floor(slaps * t);
        const float pulse = std::exp(-f * 9.0f);
        x[i] = pulse * (0.7f * std::sin(TWO_PI * 70.0f * t) + 0.5f * rng.signed_unit()) + 0.12f * rng.signed_unit();
    }
    s.lowpass(900.0f).lowpass(1400.0f).highpass(25.0f);
    return s.make_loop(0.05f).normalize(0.85f);
}

ag::Sound turbine() {
    ag::Sound s(2.0f);
    s.tone(2200.0f, ag::Wave::Sine, 0.25f).tone(3300.0f, ag::Wave::Sine, 0.1f);
    ag::Sound hiss(2.0f);
    hiss.noise(0.5f, 821).highpass(1800.0f).lowpass(7000.0f);
    s.mix(hiss, 0.8f);
    return s.make_loop(0.1f).normalize(0.7f);
}

ag::Sound wind() {
    ag::Sound s(3.0f);
    s.noise(0.9f, 831).lowpass(700.0f).lowpass(1100.0f).highpass(60.0f);
    auto& x = s.samples();
    const float rate = float(s.rate());
    for (size_t i = 0; i < x.size(); ++i) x[i] *= 0.8f + 0.2f * std::sin(TWO_PI * float(i) / rate / 1.5f);
    return s.make_loop(0.3f).normalize(0.7f);
}

// The door gun's buzz: fifty rounds a second, a whole second long so it loops on the beat.
ag::Sound minigun() {
    const int rounds = 50;
    ag::Sound s(1.0f);
    for (int i = 0; i < rounds; ++i) {
        ag::Sound shot(0.03f);
        shot.noise(1.0f, 841u + uint32_t(i)).highpass(1200.0f).decay(0.006f);
        ag::Sound body(0.03f);
        body.noise(0.7f, 901u + uint32_t(i)).lowpass(900.0f).decay(0.012f);
        shot.mix(body, 0.9f);
        s.mix(shot, 0.8f, float(i) / float(rounds));
    }
    return s.normalize(0.8f);
}

}  // namespace

ASSETGEN_GENERATOR(sounds_heli) {
    auto r = rotor().wav(), t = turbine().wav(), w = wind().wav(), m = minigun().wav();
    return !r.empty() && !t.empty() && !w.empty() && !m.empty() && out.write("sounds/heli_rotor.wav", r) &&
           out.write("sounds/turboprop_turbine.wav", t) && out.write("sounds/wind_speed.wav", w) &&
           out.write("sounds/minigun_loop.wav", m);
}
