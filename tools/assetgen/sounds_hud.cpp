// The missile-lock tones of the heads-up display: a soft low pip while a launcher seeks, a
// sharp high one once it has locked (and for a missile in flight, repeated faster as it nears).
#include "kit.h"
#include "sound.h"

ASSETGEN_GENERATOR(sounds_hud) {
    ag::Sound seek(0.09f);
    seek.tone(880.0f, ag::Wave::Sine, 0.6f).tone(1760.0f, ag::Wave::Sine, 0.12f).envelope(0.004f, 0.02f, 0.7f, 0.04f);
    ag::Sound ok(0.07f);
    ok.tone(1650.0f, ag::Wave::Square, 0.35f).lowpass(5000.0f).envelope(0.002f, 0.01f, 0.8f, 0.02f);
    return out.write("sounds/lock_seek.wav", seek.normalize(0.7f).wav()) &&
           out.write("sounds/lock_ok.wav", ok.normalize(0.7f).wav());
}
