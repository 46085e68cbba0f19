/*
 * Draws the sight picture by formula, pixel by pixel, and keeps the finished texture in a scene
 * tree service, so later calls reuse it.
 */
#include "game/vehicles/heli_reticle.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_tree.h"

namespace game {

namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// How much of the line set, widened by w pixels, covers a pixel at offset p from the centre.
float coverage(const eng::Vec2& p, float w) {
    const float d = glm::length(p);
    const float r = HeliReticle::RING;
    float c = clamp01(1.8f + w - d);
    // The smaller offset is the distance to the nearest arm; arms run from about 99 to 235 pixels
    // out.
    if (d > 0.42f * r - w && d < r + w) c = std::max(c, clamp01(1.4f + w - std::min(std::fabs(p.x), std::fabs(p.y))));
    float deg = std::atan2(p.y, p.x) * 180.0f / eng::PI;
    // Folds all quarters into one: -30 becomes 330, then 60. The ring skips 14 degrees on either
    // side of each arm.
    deg = std::fmod(deg + 360.0f, 90.0f);
    if (deg > 14.0f && deg < 76.0f) c = std::max(c, clamp01(1.4f + w - std::fabs(d - r)));
    return c;
}

}  // namespace

eng::Color HeliReticle::pixel(int x, int y) {
    const eng::Vec2 p(float(x) + 0.5f - SIZE * 0.5f, float(y) + 0.5f - SIZE * 0.5f);
    const float a = coverage(p, 0.0f);
    const float o = coverage(p, 1.2f);
    // Inside a line a and o are both 1, giving white; in the widened rim a falls first, giving
    // dark grey.
    const float grey = std::min(1.0f, a / std::max(o, 0.001f));
    return eng::Color(grey, grey, grey, std::max(0.3f * o, 0.78f * a));
}

eng::Image HeliReticle::image() {
    eng::Image img(SIZE, SIZE);
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) img.set(x, y, pixel(x, y));
    return img;
}

eng::TexturePtr HeliReticle::texture(eng::SceneTree& tree) {
    HeliReticle* r = tree.service<HeliReticle>();
    if (!r) r = tree.set_service(std::make_unique<HeliReticle>());
    if (!r->_tex) {
        r->_tex = eng::Texture::from_image(image(), true);
        r->_tex->repeat = false;
    }
    return r->_tex;
}

}  // namespace game
