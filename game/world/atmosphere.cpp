/*
 * Derives the whole look of the sky and light from one number, the hour. tint_for_hour is a pure
 * function giving colours and strengths, and set_hour writes them to the sun, the environment and
 * the sky material that build creates. apply_graphics switches effects on and off and then sets
 * the hour from the settings as well. The film grading does not depend on the hour: it is baked
 * once into a 3D table in build.
 */
#include "game/world/atmosphere.h"

#include <cmath>

#include "engine/render/renderer.h"
#include "game/core/settings.h"

namespace game {

using eng::lerp;
using eng::lerpf;
using eng::smoothstep;
using eng::Vec3;

// Uses the same SUN_ROT as the light in build, so code reading this basis agrees with the sun in
// the scene.
const eng::Mat3 Atmosphere::SUN_BASIS = eng::Node3D::basis_from_euler(glm::radians(Atmosphere::SUN_ROT));

namespace {

struct Tinted {
    Vec3 noon, low, night;
    // Night is blended last, over the low-sun colour, so at night_k = 1 the result is pure night
    // whatever low_k is.
    Vec3 at(float low_k, float night_k) const { return lerp(lerp(noon, low, low_k), night, night_k); }
};

const Tinted SUN_TINT{{1.0f, 0.965f, 0.9f}, {1.0f, 0.62f, 0.35f}, {0.6f, 0.72f, 1.0f}};
const Tinted FOG_TINT{{0.86f, 0.83f, 0.76f}, {0.95f, 0.62f, 0.42f}, {0.16f, 0.2f, 0.3f}};
const Tinted ZENITH_TINT{{0.16f, 0.38f, 0.72f}, {0.2f, 0.25f, 0.45f}, {0.04f, 0.07f, 0.16f}};
const Tinted HORIZON_TINT{{0.82f, 0.82f, 0.78f}, {1.0f, 0.55f, 0.3f}, {0.13f, 0.16f, 0.25f}};

// As the shaders turn a colour to linear.
Vec3 srgb_to_linear(const Vec3& c) {
    auto f = [](float v) { return v < 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return Vec3(f(c.x), f(c.y), f(c.z));
}

}  // namespace

Atmosphere::Tint Atmosphere::tint_for_hour(float h) {
    Tint t;
    // fmod keeps the sign, so negative hours are shifted up: 25 becomes 1 and -1 becomes 23.
    float hr = std::fmod(h, 24.0f);
    if (hr < 0.0f) hr += 24.0f;
    if (hr >= 24.0f) hr = 0.0f;  // -tiny + 24 rounds up to 24
    t.hour = hr;
    // e stands for the sun's height: 0 at 6 and 18 h, 1 at noon, -1 at midnight. At 6 h day is
    // about 0.44 and night 0, so sun_energy is about 1.33, against 3 at noon and 0.55 at midnight.
    float e = std::sin((hr - 6.0f) / 12.0f * eng::PI);
    t.day = smoothstep(-0.3f, 0.35f, e);
    // The edges of the first factor are reversed, so it falls as e moves away from -0.05, just
    // under the horizon. The second fades the glow out on the night side, reaching 0 at e = -0.45.
    t.low = smoothstep(0.6f, 0.0f, std::fabs(e + 0.05f)) * smoothstep(-0.45f, -0.05f, e);
    t.night = 1.0f - smoothstep(-0.5f, -0.1f, e);
    t.sun_energy = 3.0f * t.day + 0.55f * t.night;
    t.sun_color = SUN_TINT.at(t.low, t.night);
    t.fog_color = FOG_TINT.at(t.low, t.night);
    t.zenith = ZENITH_TINT.at(t.low, t.night);
    t.horizon = HORIZON_TINT.at(t.low, t.night);
    t.ground_haze = t.horizon * 0.85f;
    t.ambient_energy = lerpf(0.4f, 0.65f, t.day);
    t.exposure = lerpf(1.9f, 0.8f, t.day);
    return t;
}

// The toned colour is mixed in at only a tenth, then green and blue are pulled down a little,
// which warms the bright end. In 8-bit values white comes out as 255, 250, 243, and black is
// lifted to 2, 2, 2.
Vec3 Atmosphere::grade(const Vec3& c) {
    float l = 0.3f * c.x + 0.59f * c.y + 0.11f * c.z;
    Vec3 toned = lerp(Vec3(0.09f, 0.06f, 0.03f), Vec3(1.0f, 0.96f, 0.86f), l);
    Vec3 target(toned.x * (0.6f + 0.4f * c.x) / std::max(0.6f + 0.4f * l, 0.01f), toned.y, toned.z);
    Vec3 o = lerp(c, target, 0.1f);
    o.y = lerpf(o.y, 0.97f * o.y, 0.5f);
    o.z = lerpf(o.z, 0.92f * o.z + 0.01f, 0.5f);
    return glm::clamp(o, Vec3(0.0f), Vec3(1.0f));
}

// Red runs fastest, then green, then blue, matching x, y and z of the 3D texture made from it.
// Another loop order would swap colour channels on screen. grade clamps to 0..1, so the rounded
// bytes cannot overflow.
std::vector<uint8_t> Atmosphere::grading_table() {
    constexpr int N = GRADING_SIZE;
    std::vector<uint8_t> out(size_t(N) * N * N * 3);
    size_t i = 0;
    for (int b = 0; b < N; ++b)
        for (int g = 0; g < N; ++g)
            for (int r = 0; r < N; ++r) {
                Vec3 o = grade(Vec3(r, g, b) / float(N - 1));
                for (int ch = 0; ch < 3; ++ch) out[i++] = uint8_t(std::lround(o[ch] * 255.0f));
            }
    return out;
}

eng::ShadowSettings Atmosphere::sun_shadow(bool mobile) {
    eng::ShadowSettings s;
    s.enabled = true;
    s.bias = 0.03f;
    s.normal_bias = 1.2f;
    s.blur = 1.0f;
    s.fade_start = 0.85f;
    if (mobile) {
        s.cascades = 2;
        s.splits[0] = 0.25f;
        // Two cascades have a single boundary between them, so the other two splits are parked at
        // 1.
        s.splits[1] = s.splits[2] = 1.0f;
        s.blend_cascades = false;
        s.range = 80.0f;
    } else {
        s.cascades = 4;
        s.splits[0] = 0.06f;
        s.splits[1] = 0.25f;
        s.splits[2] = 0.45f;
        s.blend_cascades = true;
        s.range = 180.0f;
    }
    return s;
}

void Atmosphere::build() {
    sun = add<eng::DirectionalLight>("Sun");
    sun->set_rotation(glm::radians(SUN_ROT));
    sun->color = eng::Color(1.0f, 0.965f, 0.9f, 1.0f);
    sun->energy = 3.0f;
    sun->shadow = sun_shadow(MOBILE);

    env = std::make_shared<eng::Environment>();
    auto& e = *env;
    sky_mat = eng::Material::shader("sky");
    e.background = eng::Environment::Background::Sky;
    e.sky_material = sky_mat;
    e.sky_contribution = 1.0f;
    e.ambient_energy = 0.65f;
    e.reflection_energy = 1.0f;
    e.tonemap = eng::Environment::ToneMap::Aces;
    e.exposure = 0.8f;
    e.white = 6.0f;
    e.fog_enabled = true;
    e.fog_color = eng::Color(0.86f, 0.83f, 0.76f, 1.0f);
    e.fog_energy = 1.0f;
    e.fog_sun_scatter = 0.12f;
    e.fog_density = 0.00016f;
    e.fog_aerial_perspective = 0.5f;
    e.fog_sky_affect = 0.15f;
    e.ssao_enabled = true;
    e.ssao_radius = 1.4f;
    e.ssao_intensity = 1.6f;
    e.ssao_power = 1.4f;
    e.ssao_light_affect = 0.15f;
    e.glow_enabled = true;
    e.glow_intensity = 0.35f;
    e.glow_strength = 0.9f;
    e.glow_bloom = 0.04f;
    e.glow_threshold = 1.2f;
    e.glow_blend = eng::Environment::GlowBlend::SoftLight;
    e.adjustments_enabled = true;
    e.brightness = 1.0f;
    e.contrast = 1.1f;
    e.saturation = 1.0f;
    std::vector<uint8_t> rgb = grading_table(), rgba(rgb.size() / 3 * 4);
    // The table has three bytes per entry and the texture gets four, so each entry is widened with
    // an opaque alpha.
    for (size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
        rgba[j] = rgb[i];
        rgba[j + 1] = rgb[i + 1];
        rgba[j + 2] = rgb[i + 2];
        rgba[j + 3] = 255;
    }
    e.color_grading = eng::Texture::make_3d(GRADING_SIZE, GRADING_SIZE, GRADING_SIZE, std::move(rgba));
    install_environment();

    post = add<eng::ScreenOverlay>("Post");
    post->material = eng::Material::shader("post");
    post->layer = -1;

    // Replaces the noon colours and strengths set above with those of the stored hour, so an hour
    // chosen before build is not lost.
    set_hour(hour);
}

void Atmosphere::_enter_tree() { install_environment(); }

// Called from both build and _enter_tree, because either may come first: entering the tree before
// build finds no env, and building outside the tree finds no renderer. The later call does the
// work.
void Atmosphere::install_environment() {
    if (!env) return;
    if (auto* r = eng::Renderer::of(this)) r->world().environment = env;
}

// May be called before build: the null checks skip what does not exist yet and only the wrapped
// hour is remembered.
void Atmosphere::set_hour(float h) {
    Tint t = tint_for_hour(h);
    hour = t.hour;
    // The sun keeps its place: only its colour and strength follow the hour.
    if (sun) {
        sun->color = eng::Color(t.sun_color, 1.0f);
        sun->energy = t.sun_energy;
    }
    if (env) {
        env->fog_color = eng::Color(t.fog_color, 1.0f);
        env->ambient_energy = t.ambient_energy;
        env->exposure = t.exposure;
    }
    if (sky_mat) {
        sky_mat->set_param("zenith", t.zenith);
        sky_mat->set_param("horizon", t.horizon);
        sky_mat->set_param("ground_haze", t.ground_haze);
        sky_mat->set_param("zenith_linear", srgb_to_linear(t.zenith));
        sky_mat->set_param("horizon_linear", srgb_to_linear(t.horizon));
        sky_mat->set_param("ground_haze_linear", srgb_to_linear(t.ground_haze));
        sky_mat->set_param("day", t.day);
        sky_mat->set_param("night", t.night);
        // The shader shows stars only above this much night.
        sky_mat->shader_name = t.night > 0.01f ? "sky" : "sky_day";
    }
}

void Atmosphere::follow_settings() {
    if (Settings* s = Settings::of(this)) s->follow_graphics(this, [this](const GraphicsValues& g) { apply_graphics(g); });
}

// The hour is applied here too, so any change of graphics settings overrides an hour set directly
// through set_hour. Only the shadows' enabled flag is touched; their cascades and range stay as
// build chose them.
void Atmosphere::apply_graphics(const GraphicsValues& g) {
    if (sun) sun->shadow.enabled = g.get(gfx::shadows);
    if (env) {
        env->ssao_enabled = g.get(gfx::ssao);
        env->glow_enabled = g.get(gfx::glow);
        env->fog_enabled = g.get(gfx::fog);
    }
    if (post) post->visible = g.get(gfx::film);
    set_hour(float(g.get(gfx::hour)));
    if (auto* r = eng::Renderer::of(this)) r->set_global("g_wind", g.get(gfx::wind) ? 1.0f : 0.0f);
}

}  // namespace game
