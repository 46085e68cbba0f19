#pragma once
// The map's one biome zone: the jungle circle, read by the vegetation scatter, the shaders
// (as "g_biome") and the tyre marks.
#include "engine/core/math.h"

namespace eng {
class Node;
}

namespace game {

class WorldZones {
public:
    // Centre of the jungle as (x, z) in metres; full jungle within JUNGLE_IN, none beyond JUNGLE_OUT.
    static inline const eng::Vec2 JUNGLE{4800.0f, 0.0f};
    static constexpr float JUNGLE_IN = 1500.0f;
    static constexpr float JUNGLE_OUT = 2600.0f;

    // 1 inside the jungle, 0 outside, smooth between the two radii.
    static float jungle_weight(float x, float z);
    // The value of the global shader parameter "g_biome": centre x, z and the two radii.
    static eng::Vec4 biome();

    // Hands the jungle circle to the vegetation scatter and sets "g_biome" on the renderer of
    // in_tree's scene tree (none: the scatter only).
    template <class Scatter>
    static void apply(Scatter& scatter, const eng::Node* in_tree = nullptr) {
        scatter.set_biome(JUNGLE.x, JUNGLE.y, JUNGLE_IN, JUNGLE_OUT);
        set_biome_global(in_tree);
    }
    static void set_biome_global(const eng::Node* in_tree);
};

}  // namespace game
