#pragma once
// An unguided rocket, light or heavy: it leaves at the carrier's velocity plus its launch
// speed, accelerates to its top speed under a little gravity, trails smoke with a glow behind
// it, and bursts where its ray meets something, after 6 s, or below the ground.
#include <cstdint>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"

namespace game {

class Rocket : public eng::Node3D {
public:
    struct Kind {
        float launch_speed, accel, top_speed, radius, dmg, life, gravity;
        float body_radius, body_length, puff, pitch;
    };
    static constexpr Kind LIGHT{90.0f, 200.0f, 420.0f, 6.0f, 85.0f, 6.0f, 2.5f, 0.04f, 1.3f, 0.6f, 1.0f};
    static constexpr Kind HEAVY{60.0f, 120.0f, 260.0f, 13.0f, 420.0f, 6.0f, 2.5f, 0.09f, 2.2f, 1.0f, 0.8f};
    static constexpr float FLOOR = -5.0f;
    static constexpr float TRAIL_AFTER = 3.0f;
    static constexpr const char* LAUNCH_SND = "assets/sounds/rocket_launch.wav";

    Rocket() : eng::Node3D("Rocket") {}

    // `world`: any node of the world. dir: the flight direction (made a unit vector). look:
    // a model whose meshes are the rocket's body, else a plain cylinder. Not remote and
    // online, the other peers are sent a "rocket". None (with a warning) for a non-finite
    // or zero launch.
    static Rocket* launch(eng::Node* world, const eng::Vec3& from, const eng::Vec3& dir, const eng::Vec3& carrier_vel,
                          bool heavy, const std::vector<uint64_t>& exclude, bool remote = false,
                          eng::Node* look = nullptr);

    eng::Vec3 vel{0.0f};
    std::vector<uint64_t> exclude;
    bool remote = false;
    bool heavy = false;
    Kind kind = LIGHT;
    float life = 6.0f;
    eng::NodeRef<eng::Node3D> trail;

    // One flight tick (the physics tick calls it); true while it flies on.
    bool step(double dt);

protected:
    void _ready() override;
    void _physics_process(double dt) override;
};

}  // namespace game
