// Engine sounds: one loop per engine speed, each a whole number of firing cycles long so it
// runs into its start without a seam. The game cross-fades and pitches them by rpm.
#include <cmath>
#include <string>

#include "kit.h"
#include "sound.h"

namespace {

// An engine at a steady rpm: firing pulses (cylinders per revolution / 2 a revolution for a
// four-stroke), a rough sub-rumble from cycle-to-cycle differences, exhaust noise gated by the
// pulses, and the body's low-pass.
ag::Sound engine_loop(float rpm, int cylinders, float seconds, float tone_hz, float rough, uint32_t seed) {
    ag::Sound s(seconds);
    auto& x = s.samples();
    const float rate = float(s.rate());
    const float fire = rpm / 60.0f * float(cylinders) / 2.0f;  // pulses a second
    const float rev = rpm / 60.0f;
    ag::Rng rng(seed);
    const int cycles = int(std::lround(fire * seconds));
    std::vector<float> amp(size_t(cycles) + 1);
    for (float& a : amp) a = 1.0f - rough * rng.uniform();
    ag::Rng hiss(seed * 7u + 1u);
    const float two_pi = 6.2831853f;
    for (size_t i = 0; i < x.size(); ++i) {
        const float t = float(i) / rate;
        const float ph = fire * t;
        const int c = int(ph) % cycles;
        const float f = ph - std::floor(ph);
        const float pulse = std::exp(-f * 7.0f) * amp[size_t(c)];
        const float body = std::sin(two_pi * tone_hz * t) * 0.25f * pulse;
        const float crank = 0.18f * std::sin(two_pi * rev * t);
        x[i] = pulse * 0.8f + body + crank + hiss.signed_unit() * 0.22f * pulse;
    }
    s.lowpass(std::min(4000.0f, fire * 14.0f)).lowpass(std::min(6000.0f, fire * 24.0f)).highpass(18.0f);
    s.make_loop(0.05f).normalize(0.8f);
    return s;
}

bool write(ag::Output& out, const std::string& name, const ag::Sound& s) {
    auto ogg = s.ogg(0.4f);
    return !ogg.empty() && out.write("sounds/" + name + ".ogg", ogg);
}

// Tyres on a rough track: low rumbling noise with a slow wobble, looped.
ag::Sound road_rumble() {
    ag::Sound s(2.5f);
    s.noise(0.8f, 31).lowpass(220.0f).lowpass(300.0f).highpass(25.0f);
    auto& x = s.samples();
    const float rate = float(s.rate());
    for (size_t i = 0; i < x.size(); ++i) x[i] *= 0.75f + 0.25f * std::sin(6.2831853f * 3.2f * float(i) / rate);
    s.make_loop(0.2f).normalize(0.7f);
    return s;
}

// A starter motor cranking for a moment, then the engine catching with a rising bark.
ag::Sound ignition() {
    ag::Sound crank(0.7f);
    auto& c = crank.samples();
    const float rate = float(crank.rate());
    ag::Rng rng(41);
    for (size_t i = 0; i < c.size(); ++i) {
        const float t = float(i) / rate;
        const float ph = t * 11.0f;  // starter strokes a second
        const float f = ph - std::floor(ph);
        c[i] = (0.5f * std::sin(6.2831853f * 140.0f * t) + 0.4f * rng.signed_unit()) * (0.35f + 0.65f * std::exp(-f * 5.0f));
    }
    crank.lowpass(1800.0f).gain(0.55f);
    ag::Sound caught = engine_loop(1200.0f, 4, 0.9f, 120.0f, 0.3f, 42);
    caught.envelope(0.04f, 0.3f, 0.6f, 0.4f);
    ag::Sound s(1.7f);
    s.mix(crank, 1.0f, 0.0f).mix(caught, 1.0f, 0.62f);
    s.normalize(0.85f);
    return s;
}

}  // namespace

ASSETGEN_GENERATOR(sounds_vehicles) {
    bool ok = true;
    // The jeep's four-cylinder petrol engine: a busy buzz that climbs to a scream.
    ok &= write(out, "engine_car_idle", engine_loop(800.0f, 4, 3.0f, 90.0f, 0.35f, 11));
    ok &= write(out, "engine_car_mid", engine_loop(3000.0f, 4, 3.0f, 240.0f, 0.2f, 12));
    ok &= write(out, "engine_car_high", engine_loop(6000.0f, 4, 3.0f, 420.0f, 0.15f, 13));
    ok &= write(out, "road_rumble", road_rumble());
    ok &= write(out, "car_ignition", ignition());
    // The tank's twelve-cylinder diesel: a deep, heavy drone.
    ok &= write(out, "tank_engine_idle", engine_loop(700.0f, 12, 3.0f, 55.0f, 0.45f, 21));
    ok &= write(out, "tank_engine_mid", engine_loop(1400.0f, 12, 3.0f, 85.0f, 0.3f, 22));
    ok &= write(out, "tank_engine_high", engine_loop(2300.0f, 12, 3.0f, 120.0f, 0.25f, 23));
    return ok;
}
