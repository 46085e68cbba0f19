// Marks of combat: blood splats for the decals on soldiers, and breaking glass.
#include <cmath>
#include <string>

#include "kit.h"
#include "sound.h"
#include "texture.h"

namespace {

// An elongated splat: a dark red core drawn out along the picture's height (the decal's
// downward side), ragged at its rim, with drops and a run below it.
ag::Image splat(uint32_t seed) {
    const int W = 128, H = 160;
    ag::Image img(W, H, glm::vec4(0, 0, 0, 0));
    ag::Rng rng(seed);
    float cx = 64.0f, cy = 60.0f;
    float rx = 34.0f + 8.0f * rng.uniform(), ry = 40.0f + 10.0f * rng.uniform();
    float wob[8];
    for (float& w : wob) w = 0.75f + 0.5f * rng.uniform();
    struct Drop {
        float x, y, r;
    };
    Drop drops[7];
    for (auto& d : drops) {
        float a = 6.2831853f * rng.uniform();
        float dist = 1.1f + 0.6f * rng.uniform();
        d = {cx + std::cos(a) * rx * dist, cy + std::sin(a) * ry * dist, 3.0f + 5.0f * rng.uniform()};
    }
    float run_x = cx + (rng.uniform() - 0.5f) * 20.0f, run_w = 5.0f + 4.0f * rng.uniform();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float dx = (float(x) - cx) / rx, dy = (float(y) - cy) / ry;
            float a = std::atan2(dy, dx);
            float k = (a + 3.1415927f) / 6.2831853f * 8.0f;
            int i0 = int(k) % 8, i1 = (i0 + 1) % 8;
            float f = k - std::floor(k);
            float edge = wob[i0] * (1.0f - f) + wob[i1] * f;
            float d = std::sqrt(dx * dx + dy * dy) / edge;
            float alpha = d < 1.0f ? 1.0f : std::max(0.0f, 1.0f - (d - 1.0f) * 6.0f);
            for (auto& dr : drops) {
                float dd = std::hypot(float(x) - dr.x, float(y) - dr.y) / dr.r;
                if (dd < 1.0f) alpha = std::max(alpha, 1.0f - dd * dd * dd);
            }
            if (float(y) > cy && std::abs(float(x) - run_x) < run_w * (1.0f - (float(y) - cy) / float(H - cy)))
                alpha = std::max(alpha, 0.9f);
            if (alpha <= 0.0f) continue;
            float dark = 0.55f + 0.25f * std::min(1.0f, d);
            img.set(x, y, glm::vec4(0.42f * dark, 0.03f, 0.03f, 0.92f * alpha));
        }
    return img;
}

}  // namespace

ASSETGEN_GENERATOR(textures_blood) {
    bool ok = true;
    for (int i = 0; i < 4; ++i)
        ok = out.write("textures/blood_splat_" + std::to_string(i) + ".png", splat(uint32_t(101 + i * 17)).png()) && ok;
    return ok;
}

ASSETGEN_GENERATOR(sounds_glass) {
    // A sharp crack, then a shower of bright tinkles dying away.
    ag::Sound s(1.4f);
    s.noise(0.8f, 7).highpass(2500.0f).decay(0.05f);
    ag::Rng rng(77);
    for (int i = 0; i < 26; ++i) {
        ag::Sound t(0.25f);
        float f = 2600.0f + 4200.0f * rng.uniform();
        t.tone(f, ag::Wave::Sine, 0.25f + 0.2f * rng.uniform()).decay(0.04f + 0.05f * rng.uniform());
        s.mix(t, 1.0f, 0.03f + 1.0f * rng.uniform() * rng.uniform());
    }
    s.normalize(0.85f);
    return out.write("sounds/glass_break.wav", s.wav());
}
