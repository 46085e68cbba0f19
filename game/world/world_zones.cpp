/*
 * Evaluates the jungle circle for world positions and packs the same four numbers for the shaders.
 */
#include "game/world/world_zones.h"

#include <cmath>

#include "engine/render/renderer.h"

namespace game {

float WorldZones::jungle_weight(float x, float z) {
    float d = std::hypot(x - JUNGLE.x, z - JUNGLE.y);
    // At 2050 m, midway between the radii, this gives 0.5.
    return 1.0f - eng::smoothstep(JUNGLE_IN, JUNGLE_OUT, d);
}

eng::Vec4 WorldZones::biome() { return {JUNGLE.x, JUNGLE.y, JUNGLE_IN, JUNGLE_OUT}; }

void WorldZones::set_biome_global(const eng::Node* in_tree) {
    if (auto* r = eng::Renderer::of(in_tree)) r->set_global("g_biome", biome());
}

}  // namespace game
