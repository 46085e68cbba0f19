// The tank's guns: the cannon's heavy report with a long rolling tail, and the coaxial machine
// gun's loop, eleven rounds a second, a whole number of rounds long so it runs without a seam.
#include <string>

#include "kit.h"
#include "sound.h"

namespace {

ag::Sound cannon() {
    ag::Sound s(2.6f);
    s.noise(1.0f, 701).highpass(900.0f).decay(0.02f);
    ag::Sound body(2.5f);
    body.noise(1.0f, 702).lowpass(420.0f).decay(0.55f);
    ag::Sound roll(2.5f);
    roll.noise(0.6f, 703).lowpass(140.0f).decay(1.1f);
    ag::Sound thump(0.6f);
    thump.tone(55.0f, ag::Wave::Sine, 1.0f, 28.0f).decay(0.16f);
    s.mix(body, 1.0f, 0.003f).mix(roll, 0.8f, 0.05f).mix(thump, 0.9f);
    return s.normalize(0.95f);
}

ag::Sound mg_loop() {
    const int rounds = 11;
    ag::Sound s(1.0f);
    for (int i = 0; i < rounds; ++i) {
        ag::Sound shot(0.09f);
        shot.noise(1.0f, 711u + uint32_t(i)).highpass(1600.0f).decay(0.012f);
        ag::Sound body(0.09f);
        body.noise(0.8f, 731u + uint32_t(i)).lowpass(1300.0f).decay(0.025f);
        shot.mix(body, 0.9f);
        s.mix(shot, 0.9f, float(i) / float(rounds));
    }
    return s.normalize(0.85f);
}

}  // namespace

ASSETGEN_GENERATOR(sounds_tank) {
    auto c = cannon().wav(), mg = mg_loop().wav();
    return !c.empty() && !mg.empty() && out.write("sounds/tank_cannon.wav", c) && out.write("sounds/mg_loop.wav", mg);
}
