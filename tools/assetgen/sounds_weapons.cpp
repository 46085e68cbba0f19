// Sounds of the hand weapons: four gun reports, the dry click, the magazine change, the knife,
// the bandage, the defibrillator and the ringing ears of a flash-bang (the lock tones are the
// heads-up display's).
#include <string>

#include "kit.h"
#include "sound.h"

namespace {

// A report: the crack of the muzzle (bright noise), the body of the blast (low thump) and a
// tail that rings out; bigger guns are lower and last longer.
ag::Sound report(float crack_hz, float body_hz, float tail, uint32_t seed, float crack = 1.0f) {
    ag::Sound s(tail + 0.05f);
    s.noise(crack, seed).highpass(crack_hz).decay(0.012f);
    ag::Sound body(tail);
    body.noise(0.9f, seed + 1).lowpass(body_hz).decay(tail * 0.25f);
    ag::Sound thump(0.3f);
    thump.tone(body_hz * 0.18f, ag::Wave::Sine, 0.8f, body_hz * 0.08f).decay(0.05f);
    s.mix(body, 0.9f, 0.002f).mix(thump, 0.7f);
    return s.normalize(0.95f);
}

ag::Sound click(float hz, uint32_t seed, float amp = 1.0f) {
    ag::Sound s(0.06f);
    s.noise(amp, seed).highpass(hz).decay(0.004f);
    return s;
}

}  // namespace

ASSETGEN_GENERATOR(sounds_weapons) {
    ag::Sound pistol = report(2500.0f, 1800.0f, 0.35f, 301);
    ag::Sound smg = report(3000.0f, 2200.0f, 0.25f, 311, 0.8f);
    ag::Sound rifle = report(2000.0f, 1400.0f, 0.6f, 321);
    ag::Sound sniper = report(1500.0f, 900.0f, 1.1f, 331);

    ag::Sound dry(0.08f);
    dry.mix(click(4000.0f, 341, 0.7f)).normalize(0.5f);

    // The magazine out, a pause, the new one in and the bolt.
    ag::Sound reload(1.2f);
    reload.mix(click(1500.0f, 351), 0.8f, 0.05f).mix(click(2200.0f, 352), 0.6f, 0.1f);
    reload.mix(click(1200.0f, 353), 1.0f, 0.7f).mix(click(2800.0f, 354), 0.9f, 0.95f).mix(click(3500.0f, 355), 0.7f, 1.02f);
    reload.normalize(0.7f);

    // A swish of air.
    ag::Sound knife(0.3f);
    knife.noise(0.8f, 361).highpass(1800.0f).lowpass(6000.0f).envelope(0.08f, 0.1f, 0.3f, 0.1f).normalize(0.6f);

    // Cloth torn and wrapped.
    ag::Sound bandage(1.6f);
    for (int i = 0; i < 5; ++i) {
        ag::Sound rip(0.25f);
        rip.noise(0.7f, uint32_t(371 + i)).highpass(900.0f).lowpass(4000.0f).envelope(0.02f, 0.08f, 0.4f, 0.1f);
        bandage.mix(rip, 1.0f, 0.1f + 0.3f * float(i));
    }
    bandage.normalize(0.6f);

    // The charge whine, then the shock.
    ag::Sound defib(1.4f);
    defib.tone(600.0f, ag::Wave::Sine, 0.3f, 2400.0f).envelope(0.05f, 0.2f, 0.9f, 0.3f);
    ag::Sound zap(0.25f);
    zap.noise(1.0f, 381).lowpass(3000.0f).decay(0.05f);
    defib.mix(zap, 1.0f, 1.1f).normalize(0.7f);

    // The ringing in the ears: a high whistle with a hiss.
    ag::Sound ring(5.0f);
    ring.tone(3400.0f, ag::Wave::Sine, 0.5f, 3300.0f).mix(ag::Sound(5.0f).noise(0.12f, 391).highpass(5000.0f));
    ring.envelope(0.01f, 0.3f, 0.7f, 3.5f).normalize(0.6f);

    return out.write("sounds/gun_pistol.wav", pistol.wav()) && out.write("sounds/gun_smg.wav", smg.wav()) &&
           out.write("sounds/gun_rifle.wav", rifle.wav()) && out.write("sounds/gun_sniper.wav", sniper.wav()) &&
           out.write("sounds/gun_dry.wav", dry.wav()) && out.write("sounds/gun_reload.wav", reload.wav()) &&
           out.write("sounds/knife.wav", knife.wav()) && out.write("sounds/bandage.wav", bandage.wav()) &&
           out.write("sounds/defib.wav", defib.wav()) && out.write("sounds/flash_ring.wav", ring.wav());
}
