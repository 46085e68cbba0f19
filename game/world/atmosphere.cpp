#include "game/world/atmosphere.h"

#include <cmath>

namespace game {

using eng::lerp;
using eng::lerpf;
using eng::smoothstep;
using eng::Vec3;

const eng::Mat3 Atmosphere::SUN_BASIS = eng::Node3D::basis_from_euler(glm::radians(Atmosphere::SUN_ROT));

namespace {

struct Tinted {
    Vec3 noon, low, night;
    Vec3 at(float low_k, float night_k) const { return lerp(lerp(noon, low, low_k), night, night_k); }
};

const Tinted SUN_TINT{{1.0f, 0.965f, 0.9f}, {1.0f, 0.62f, 0.35f}, {0.6f, 0.72f, 1.0f}};
const Tinted FOG_TINT{{0.86f, 0.83f, 0.76f}, {0.95f, 0.62f, 0.42f}, {0.16f, 0.2f, 0.3f}};
const Tinted ZENITH_TINT{{0.16f, 0.38f, 0.72f}, {0.2f, 0.25f, 0.45f}, {0.04f, 0.07f, 0.16f}};
const Tinted HORIZON_TINT{{0.82f, 0.82f, 0.78f}, {1.0f, 0.55f, 0.3f}, {0.13f, 0.16f, 0.25f}};

}  // namespace

Atmosphere::Tint Atmosphere::tint_for_hour(float h) {
    Tint t;
    float hr = std::fmod(h, 24.0f);
    if (hr < 0.0f) hr += 24.0f;
    if (hr >= 24.0f) hr = 0.0f;  // -tiny + 24 rounds up to 24
    t.hour = hr;
    float e = std::sin((hr - 6.0f) / 12.0f * eng::PI);
    t.day = smoothstep(-0.3f, 0.35f, e);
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

Vec3 Atmosphere::grade(const Vec3& c) {
    float l = 0.3f * c.x + 0.59f * c.y + 0.11f * c.z;
    Vec3 toned = lerp(Vec3(0.09f, 0.06f, 0.03f), Vec3(1.0f, 0.96f, 0.86f), l);
    Vec3 target(toned.x * (0.6f + 0.4f * c.x) / std::max(0.6f + 0.4f * l, 0.01f), toned.y, toned.z);
    Vec3 o = lerp(c, target, 0.1f);
    o.y = lerpf(o.y, 0.97f * o.y, 0.5f);
    o.z = lerpf(o.z, 0.92f * o.z + 0.01f, 0.5f);
    return glm::clamp(o, Vec3(0.0f), Vec3(1.0f));
}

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

void Atmosphere::build() {}

void Atmosphere::set_hour(float h) { hour = tint_for_hour(h).hour; }

}  // namespace game
