// Sounds of explosions.
#include "kit.h"
#include "sound.h"

ASSETGEN_GENERATOR(sounds_fx) {
    // An explosion: a sharp crack, a low thump and a rumble that dies within 3 s (its player
    // goes with its holder after 4 s).
    ag::Sound crack(0.25f);
    crack.noise(1.0f, 71).highpass(900.0f).decay(0.03f);
    ag::Sound thump(1.2f);
    thump.tone(90.0f, ag::Wave::Sine, 1.0f, 30.0f).decay(0.25f);
    ag::Sound boom(3.0f);
    boom.noise(0.9f, 72).lowpass(420.0f).lowpass(300.0f).envelope(0.005f, 0.3f, 0.5f, 2.4f);
    boom.mix(thump, 0.9f).mix(crack, 0.6f).normalize(0.95f);

    // The heavy blast: a long, deep roar rolling on for 9 s with a second wave of rumble.
    ag::Sound roar(9.0f);
    roar.noise(1.0f, 73).lowpass(160.0f).lowpass(120.0f).envelope(0.02f, 1.5f, 0.6f, 7.0f);
    ag::Sound wave(6.0f);
    wave.noise(0.8f, 74).lowpass(90.0f).envelope(0.6f, 1.0f, 0.5f, 4.0f);
    ag::Sound low(4.0f);
    low.tone(45.0f, ag::Wave::Sine, 1.0f, 20.0f).decay(1.2f);
    ag::Sound snap(0.4f);
    snap.noise(1.0f, 75).highpass(600.0f).decay(0.06f);
    roar.mix(wave, 0.8f, 1.6f).mix(low, 0.9f).mix(snap, 0.5f).normalize(0.95f);

    return out.write("sounds/explosion.wav", boom.wav()) && out.write("sounds/big_blast.wav", roar.wav());
}
