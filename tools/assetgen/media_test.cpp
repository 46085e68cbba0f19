// A test texture and a test sound, so the texture and synthesiser paths stay exercised.
#include "kit.h"
#include "sound.h"
#include "texture.h"

ASSETGEN_GENERATOR(test_media) {
    ag::Image img(64, 64);
    img.checker(8, glm::vec4(0.8f, 0.8f, 0.75f, 1.0f), glm::vec4(0.3f, 0.32f, 0.3f, 1.0f));
    img.noise(0.04f, 7);
    ag::Sound hum(1.05f);
    hum.tone(110.0f, ag::Wave::Saw, 0.3f).noise(0.05f, 3).lowpass(900.0f).make_loop(0.05f).normalize(0.7f);
    auto ogg = hum.ogg();
    return !ogg.empty() && out.write("textures/test_checker.png", img.png()) && out.write("sounds/test_hum.wav", hum.wav()) &&
           out.write("sounds/test_hum.ogg", ogg);
}
