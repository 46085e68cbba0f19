#pragma once
// Flat pictures of models for distant trees and grass: one front view rendered off-screen at
// load time, shown on an upright quad that stands on its bottom edge.
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/task.h"
#include "engine/render/image.h"
#include "engine/render/resources.h"
#include "game/core/mesh_part.h"

namespace game {

struct ImpostorShot {
    eng::TexturePtr tex;
    float w = 0.0f, h = 0.0f;  // the quad's size in metres
};

// What a bake of these parts will render: quad size, picture size and where the camera looks.
struct ImpostorFrame {
    float w = 0.0f, h = 0.0f;
    int px_w = 0, px_h = 0;
    float centre_x = 0.0f, front_z = 0.0f;
    bool valid = false;  // false: no part has a mesh with vertices
};

class Impostor {
public:
    static constexpr int PX = 256;
    static constexpr int MIN_PX_H = 16;
    // A very slender model would otherwise ask for a picture many times its width tall.
    static constexpr int MAX_PX_H = 2048;

    static ImpostorFrame frame_of(const std::vector<MeshPart>& parts, int px = PX);
    // Renders the parts from the front in an off-screen view under host (two drawn frames) and
    // fills *out. Without a drawing device the picture stays transparent, at its size.
    static eng::Task bake(eng::Node* host, std::vector<MeshPart> parts, int px, std::shared_ptr<ImpostorShot> out);
    static eng::MeshPtr quad(float w, float h);
    // Carries the colour of opaque pixels into the transparent ones beside them, so that
    // filtering gives the cut-out no dark rim.
    static void bleed_edges(eng::Image& img, int passes = 4);
};

}  // namespace game
