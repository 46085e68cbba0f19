#include "game/world/world_zones.h"

#include <cmath>

namespace game {

float WorldZones::jungle_weight(float x, float z) {
    float d = std::hypot(x - JUNGLE.x, z - JUNGLE.y);
    return 1.0f - eng::smoothstep(JUNGLE_IN, JUNGLE_OUT, d);
}

eng::Vec4 WorldZones::biome() { return {JUNGLE.x, JUNGLE.y, JUNGLE_IN, JUNGLE_OUT}; }

void WorldZones::set_biome_global() {
    // Set once the renderer's global parameters are wired in.
}

}  // namespace game
