#pragma once
// Chunks thrown by a breaking building: box-shaped rigid bodies that tumble, settle, freeze
// once at rest and vanish after a minute, at most MAX at once; and bursts of glass shards.
#include <vector>

#include "engine/core/node_ref.h"
#include "engine/physics/rigid_body.h"

namespace eng {
class Material;
}

namespace game {

class Debris : public eng::RigidBody {
public:
    static constexpr int MAX = 220;
    static constexpr uint32_t LAYER = 16;
    static constexpr uint32_t MASK = 1 | 16;
    static constexpr double FREEZE_AFTER = 25.0, LIFE = 60.0;
    static constexpr float REST_SPEED = 0.5f;

    // The world's live chunks, oldest first.
    struct State {
        std::vector<eng::NodeRef<Debris>> all;
    };

    Debris() : eng::RigidBody("Debris") {}

    // One chunk about size metres across, thrown with vel, drawn with the wall's material.
    static Debris* spawn(eng::Node* world, const eng::Vec3& at, float size, const eng::Vec3& vel,
                         std::shared_ptr<eng::Material> mat);
    // A burst of glass shards from a pane of about size metres, flying along dir.
    static void glass(eng::Node* world, const eng::Vec3& at, float size, const eng::Vec3& dir, bool sound = true);
    static int glass_count(float size);
    static int live_count(eng::Node* world);

    double _t = 0.0;

protected:
    void _physics_process(double delta) override;
};

}  // namespace game
