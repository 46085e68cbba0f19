// Sounds of launched projectiles and their decoys.
#include "kit.h"
#include "sound.h"

ASSETGEN_GENERATOR(sounds_projectiles) {
    // A rocket leaving its tube: a hard whoosh of rushing noise over a falling roar.
    ag::Sound rush(1.6f);
    rush.noise(1.0f, 81).highpass(500.0f).lowpass(5000.0f).envelope(0.01f, 0.25f, 0.45f, 1.2f);
    ag::Sound roar(1.6f);
    roar.noise(0.9f, 82).lowpass(260.0f).envelope(0.005f, 0.2f, 0.5f, 1.3f);
    ag::Sound pop(0.2f);
    pop.noise(1.0f, 83).highpass(1200.0f).decay(0.02f);
    rush.mix(roar, 0.9f).mix(pop, 0.7f).normalize(0.95f);

    // The guided missile: a softer start that swells into a long hiss as its motor burns.
    ag::Sound hiss(2.6f);
    hiss.noise(1.0f, 84).highpass(900.0f).lowpass(7000.0f).envelope(0.25f, 0.6f, 0.7f, 1.6f);
    ag::Sound drone(2.6f);
    drone.tone(140.0f, ag::Wave::Saw, 0.3f, 220.0f).lowpass(600.0f).envelope(0.2f, 0.5f, 0.6f, 1.8f);
    ag::Sound kick(0.3f);
    kick.noise(1.0f, 85).lowpass(800.0f).decay(0.05f);
    hiss.mix(drone, 0.5f).mix(kick, 0.8f).normalize(0.9f);

    // The flash-bang: a very sharp, bright crack with a short ringing tail.
    ag::Sound crack(1.4f);
    crack.noise(1.0f, 86).highpass(1500.0f).decay(0.05f);
    ag::Sound bang(1.4f);
    bang.noise(0.9f, 87).lowpass(900.0f).envelope(0.002f, 0.08f, 0.3f, 1.0f);
    ag::Sound ring(1.4f);
    ring.tone(3100.0f, ag::Wave::Sine, 0.15f).decay(0.5f);
    crack.mix(bang, 0.9f).mix(ring, 0.4f).normalize(0.95f);

    // Flares: a dull pop of the cartridge, then the fizz of burning.
    ag::Sound thud(0.9f);
    thud.tone(180.0f, ag::Wave::Sine, 1.0f, 70.0f).decay(0.06f);
    ag::Sound fizz(0.9f);
    fizz.noise(0.6f, 88).highpass(2500.0f).envelope(0.03f, 0.2f, 0.5f, 0.6f);
    thud.mix(fizz, 0.7f, 0.04f).normalize(0.9f);

    return out.write("sounds/rocket_launch.wav", rush.wav()) && out.write("sounds/launch_guided.wav", hiss.wav()) &&
           out.write("sounds/flash_bang.wav", crack.wav()) && out.write("sounds/flare_pop.wav", thud.wav());
}
