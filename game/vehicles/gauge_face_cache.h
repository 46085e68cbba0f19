#pragma once
// The faces of every instrument kind, drawn once and shared by all vehicles for the whole run:
// a service of the scene tree, so it outlives every vehicle and every reload of the world.
#include <map>
#include <string>

#include "engine/render/resources.h"

namespace eng {
class SceneTree;
}

namespace game {

struct GaugeSpec;

class GaugeFaceCache {
public:
    // The tree's cache, made on first use.
    static GaugeFaceCache& of(eng::SceneTree& tree);

    // The face of that gauge's kind, drawn on first use with the tree's interface fonts.
    eng::TexturePtr face(const GaugeSpec& spec, eng::SceneTree* tree);
    size_t drawn() const { return _faces.size(); }

private:
    std::map<std::string, eng::TexturePtr> _faces;
};

}  // namespace game
