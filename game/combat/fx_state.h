#pragma once
// What the effects kit keeps for one world: emitter pools by key, flash lamps, the count of
// long-lived lights, explosion holders, tracers, big blasts, and the shared textures, meshes and
// materials. It dies with its world, so a reload starts with empty pools and zero counts.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/node_ref.h"
#include "engine/core/node3d.h"
#include "engine/render/resources.h"

namespace eng {
class Particles;
class OmniLight;
}  // namespace eng

namespace game {

class FlashLamp;
class Tracer;
class BigBlast;

class FxState {
public:
    struct Entry {
        eng::NodeRef<eng::Particles> emitter;
        double busy_until = 0.0;
    };
    struct Lamp {
        eng::NodeRef<FlashLamp> lamp;
        double busy_until = 0.0;
    };
    struct Holder {
        eng::NodeRef<eng::Node3D> node;  // carries the explosion's sound
        double busy_until = 0.0;
    };

    // The effects state of the world a node belongs to; none outside a world.
    static FxState* of(const eng::Node* node);

    // Seconds on the monotonic clock. Test seam: tests may replace it.
    std::function<double()> clock;
    double now() const;

    std::map<std::string, std::vector<Entry>> pools;
    std::vector<Lamp> lamp_pool;
    int _lights = 0;
    std::vector<Holder> holders;
    std::vector<eng::NodeRef<Tracer>> tracers;
    std::vector<eng::NodeRef<BigBlast>> big_blasts;

    // Explosions whose holder is still busy (their first 4 s).
    int blasts() const;
    // One draw batch per pool key.
    uint64_t batch_of(const std::string& key);

    eng::TexturePtr puff, cloud, ring;
    eng::MeshPtr card, ring_quad, tracer_box;
    eng::MaterialPtr ring_mat, tracer_mat;

private:
    std::map<std::string, uint64_t> _batches;
};

}  // namespace game
