#pragma once
// A vehicle's pair of headlights: spots at the model's light nodes (or fallbacks in the
// vehicle's frame), shining forward and a little down, off until switched on.
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node_ref.h"

namespace eng {
class Node3D;
class SpotLight;
}  // namespace eng

namespace game {

class Headlights {
public:
    struct Spot {
        const char* name;    // the model's node ("Light_HL")
        eng::Vec3 fallback;  // where it stands without that node
    };

    // Spots as children of body, placed at the model's nodes; range in m, angle in degrees.
    void build(eng::Node3D* body, eng::Node3D* model, const std::vector<Spot>& spots, float range, float angle);
    bool on() const;
    void toggle();
    void set(bool on);

private:
    std::vector<eng::NodeRef<eng::SpotLight>> _lights;
};

}  // namespace game
