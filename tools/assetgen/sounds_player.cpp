// The soldier's own sounds: footsteps on hard ground and on sand and grass, four of each.
#include <string>

#include "kit.h"
#include "sound.h"

namespace {

// A boot on concrete: a dull heel thump, then the short bright scuff of the sole.
ag::Sound concrete_step(uint32_t seed) {
    ag::Rng r(seed);
    ag::Sound s(0.22f);
    s.tone(90.0f + 25.0f * r.uniform(), ag::Wave::Sine, 0.5f, 55.0f).decay(0.025f);
    ag::Sound scuff(0.22f);
    scuff.noise(0.55f, seed * 7 + 1).highpass(1200.0f + 600.0f * r.uniform()).lowpass(6500.0f).decay(0.035f);
    s.mix(scuff, 1.0f, 0.008f + 0.01f * r.uniform());
    return s.normalize(0.8f);
}

// A boot in sand and dry grass: a soft low crunch that lasts longer and has no click.
ag::Sound grass_step(uint32_t seed) {
    ag::Rng r(seed);
    ag::Sound s(0.3f);
    s.noise(0.5f, seed * 11 + 3).lowpass(1400.0f + 500.0f * r.uniform()).lowpass(2400.0f).envelope(0.02f, 0.08f, 0.4f, 0.15f);
    ag::Sound rustle(0.3f);
    rustle.noise(0.2f, seed * 13 + 5).highpass(2500.0f).lowpass(5000.0f).envelope(0.03f, 0.1f, 0.2f, 0.12f);
    s.mix(rustle, 1.0f, 0.02f);
    return s.normalize(0.6f);
}

}  // namespace

ASSETGEN_GENERATOR(sounds_player) {
    for (int i = 1; i <= 4; ++i) {
        auto hard = concrete_step(uint32_t(100 + i)).ogg(0.3f);
        auto soft = grass_step(uint32_t(200 + i)).ogg(0.3f);
        std::string n = std::to_string(i);
        if (hard.empty() || soft.empty()) return false;
        if (!out.write("sounds/footstep_concrete_" + n + ".ogg", hard) || !out.write("sounds/footstep_grass_" + n + ".ogg", soft))
            return false;
    }
    return true;
}
