#pragma once
// The look of a world: sky, ambient light, fog, ambient occlusion, glow, tone mapping and
// colour adjustments. Colours are given as on screen (sRGB); the renderer makes them linear.
#include <memory>

#include "engine/core/math.h"
#include "engine/render/resources.h"

namespace eng {

struct Environment {
    enum class Background { Sky, Color, Clear };  // Clear: transparent (off-screen pictures)
    enum class ToneMap { Linear, Aces };
    enum class GlowBlend { Additive, SoftLight };

    Background background = Background::Sky;
    Color background_color{0.3f, 0.4f, 0.55f, 1.0f};
    // Custom sky: shaders/<name>.glsl with `vec3 sky(vec3 dir)`; none gives a plain gradient.
    MaterialPtr sky_material;

    // Ambient light sampled from the sky (blurred), or the flat colour when sky_contribution is 0.
    Color ambient_color{0.5f, 0.5f, 0.5f, 1.0f};
    float ambient_energy = 0.65f;
    float sky_contribution = 1.0f;
    float reflection_energy = 1.0f;

    bool fog_enabled = true;
    Color fog_color{0.86f, 0.83f, 0.76f, 1.0f};
    float fog_energy = 1.0f;
    float fog_density = 0.00016f;
    float fog_sun_scatter = 0.12f;
    float fog_aerial_perspective = 0.5f;
    float fog_sky_affect = 0.15f;

    bool ssao_enabled = true;
    float ssao_radius = 1.4f;
    float ssao_intensity = 1.6f;
    float ssao_power = 1.4f;
    float ssao_light_affect = 0.15f;

    bool glow_enabled = true;
    float glow_intensity = 0.35f;
    float glow_strength = 0.9f;
    float glow_bloom = 0.04f;
    float glow_threshold = 1.2f;
    GlowBlend glow_blend = GlowBlend::SoftLight;

    ToneMap tonemap = ToneMap::Aces;
    float exposure = 0.8f;
    float white = 6.0f;

    bool adjustments_enabled = true;
    float brightness = 1.0f;
    float contrast = 1.1f;
    float saturation = 1.0f;
    // A 3D table (Texture::make_3d) applied to the final colour, red along x, green along y,
    // blue by slice.
    TexturePtr color_grading;
};
using EnvironmentPtr = std::shared_ptr<Environment>;

}  // namespace eng
