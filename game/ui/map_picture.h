#pragma once
// The map's picture of the whole world: the ground, the jungle and the airfields' strips and
// buildings, drawn once on the CPU from the world's own data and kept with the world. A world
// built the same way gives the same picture, bit for bit.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/image.h"

namespace native {
class VegScatter;
}

namespace eng {
class Texture;
}

namespace game {

struct AirfieldLayout;
class World;

class MapPicture {
public:
    // The world rectangle the picture covers: column 0 is x X0, row 0 is z Z0.
    static constexpr float X0 = -3000.0f, Z0 = -3000.0f, X1 = 8000.0f, Z1 = 3000.0f;
    static constexpr int W = 2048;
    static constexpr int H = int(2048.0 * 6000.0 / 11000.0);  // 1117
    static constexpr float BUILDING_HALF_W = 9.0f, BUILDING_HALF_L = 7.0f;

    // Six floats a shape (centre x, centre z, half width, half length, radians, kind): each
    // layout's strips (kind 1 for dirt, else 0), then its buildings (kind 2).
    static std::vector<float> shapes(const std::vector<AirfieldLayout>& layouts);
    static eng::Image render(const native::VegScatter& scatter, const std::vector<float>& shapes);
    // FNV-1a over the size and the pixels.
    static uint64_t hash(const eng::Image& img);

    // The world's picture as a mipmapped texture, made on the first call from its vegetation's
    // scatter (an empty one without vegetation) and its two layouts.
    static std::shared_ptr<eng::Texture> of(World& w);
    // The hash of the world's picture (made if it is not yet).
    static uint64_t hash_of(World& w);

    // Kept in the world's state.
    std::shared_ptr<eng::Texture> texture;
    uint64_t digest = 0;
};

}  // namespace game
