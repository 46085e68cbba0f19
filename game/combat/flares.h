#pragma once
// The aircraft's decoy flares: a salvo of four burning flares dropped beside and below the
// vehicle, flying out with drag and gravity and burning out in 5 s. Burning flares are the
// only thing that can lure a guided missile. A salvo is one holder node in the world; the
// live flares of every salvo are listed in the world's state.
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/render/resources.h"

namespace eng {
class OmniLight;
}

namespace game {

class Flares : public eng::Node3D {
public:
    static constexpr float LIFE = 5.0f;
    static constexpr int SALVO = 4;
    static constexpr int STOCK = 16;
    static constexpr double GAP = 1.0;  // seconds between salvos
    static constexpr float DRAG = 1.2f, GRAVITY = 6.0f;
    static constexpr const char* POP_SND = "assets/sounds/flare_pop.wav";

    struct Live {
        eng::NodeRef<eng::Node3D> node;
        eng::Vec3 vel;
    };
    // The world's live flares, shared by all salvos.
    struct State {
        std::vector<Live> live;
    };

    Flares() : eng::Node3D("Flares") {}

    // One salvo when flares are left and at least 1 s passed since the last; false otherwise.
    static bool drop(eng::Node3D* vehicle);
    static void refill(eng::Node3D* vehicle);
    // Flares left on a vehicle (a full stock when never used).
    static int stock(const eng::Node3D* vehicle);
    // Draws one salvo at `at` (also for a received "flare").
    static Flares* burst(eng::Node* world, const eng::Vec3& at, const eng::Vec3& vel, const eng::Vec3& side);
    // Where the burning flares of the world are.
    static std::vector<eng::Vec3> active(eng::Node* world);

    float t = 0.0f;
    eng::MaterialPtr mat;
    eng::NodeRef<eng::OmniLight> light;

protected:
    void _ready() override;
    void _physics_process(double dt) override;
};

}  // namespace game
