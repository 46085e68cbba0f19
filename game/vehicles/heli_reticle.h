#pragma once
// The reflector sight's reticle: a centre dot, a cross and a ring broken where the arms meet
// it, white lines with a thin dark rim. The ring marks the cone the pilot's rockets can leave
// in. Drawn once a run and shared by every helicopter: a service of the scene tree.
#include "engine/render/image.h"
#include "engine/render/resources.h"

namespace eng {
class SceneTree;
}

namespace game {

class HeliReticle {
public:
    static constexpr int SIZE = 512;
    // The ring's radius in pixels: at 1/1.08 of the half-size, less its line.
    static constexpr float RING = 256.0f / 1.08f - 2.0f;

    // One pixel of the picture (grey in all three channels, and the opacity).
    static eng::Color pixel(int x, int y);
    static eng::Image image();
    // The tree's shared texture, drawn on first use.
    static eng::TexturePtr texture(eng::SceneTree& tree);

private:
    eng::TexturePtr _tex;
};

}  // namespace game
