#pragma once
// The faces of every instrument kind, drawn once and shared by all vehicles for the whole run:
// a service of the scene tree, so it outlives every vehicle and every reload of the world.
// The dials' materials (one per kind) and square meshes (one per size) are shared the same
// way, so equal dials of many vehicles draw as one call; each dial's needles ride in its own
// instance data.
#include <map>
#include <string>

#include "engine/render/resources.h"

namespace eng {
class SceneTree;
}

namespace game {

struct GaugeSheet;

class GaugeFaceCache {
public:
    // The tree's cache, made on first use.
    static GaugeFaceCache& of(eng::SceneTree& tree);

    // The face of that gauge's kind, drawn on first use with the tree's interface fonts.
    eng::TexturePtr face(const GaugeSheet& sheet, eng::SceneTree* tree);
    size_t drawn() const { return _faces.size(); }
    // The dial material of that kind (its mode and face).
    eng::MaterialPtr material(const GaugeSheet& sheet, eng::SceneTree* tree);
    // The dial's square of that edge length.
    eng::MeshPtr quad(float size);

private:
    std::map<std::string, eng::TexturePtr> _faces;
    std::map<std::string, eng::MaterialPtr> _materials;
    std::map<float, eng::MeshPtr> _quads;
};

}  // namespace game
