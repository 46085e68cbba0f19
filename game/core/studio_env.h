#pragma once
// The light of small off-screen views (icons, baked pictures): no sky, fog or post effects,
// linear tone, only the given ambient light.
#include <memory>

#include "engine/render/environment.h"

namespace game {

inline std::shared_ptr<eng::Environment> studio_environment(const eng::Color& ambient, float ambient_energy) {
    auto env = std::make_shared<eng::Environment>();
    env->background = eng::Environment::Background::Clear;
    env->tonemap = eng::Environment::ToneMap::Linear;
    env->exposure = 1.0f;
    env->fog_enabled = env->ssao_enabled = env->glow_enabled = env->adjustments_enabled = false;
    env->sky_contribution = 0.0f;
    env->reflection_energy = 0.0f;
    env->ambient_color = ambient;
    env->ambient_energy = ambient_energy;
    return env;
}

}  // namespace game
