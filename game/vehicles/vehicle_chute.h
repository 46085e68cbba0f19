#pragma once
// The parachute of a jeep: a jeep that falls freely high above the ground (dropped from the
// cargo plane's ramp, driven off a great height) opens a canopy by itself, sinks at about
// 6 m/s, is turned upright, and drops the canopy once its wheels have stayed down a moment.
// A copy of another peer's jeep shows the canopy from the jeep's received state.
#include "engine/core/node.h"
#include "engine/core/node_ref.h"

namespace eng {
class MeshInstance;
class RigidBody;
}  // namespace eng

namespace game {

class VehicleChute : public eng::Node {
public:
    static constexpr float OPEN_AFTER = 1.5f;   // s of free fall before it opens
    static constexpr float OPEN_TIME = 1.6f;    // s to open fully
    static constexpr float MIN_HEIGHT = 25.0f;  // m above ground, at least, to open
    static constexpr float SINK = 6.0f;         // m/s the open canopy comes down at
    static constexpr float SCALE = 1.9f;        // the open canopy's size
    static constexpr float FALLING = -3.0f;     // m/s: slower sinking is no free fall
    static constexpr float GROUND_TIME = 0.4f;  // s of wheels down before the canopy goes
    static constexpr float DRIFT_TIME = 2.5f;   // s the dropped canopy drifts before it goes

    VehicleChute();
    ~VehicleChute() override;

    // Names itself "Chute" and hangs under the body.
    static VehicleChute* setup(eng::RigidBody* body);
    bool is_open() const { return _progress >= 0.0f; }
    float progress() const { return _progress; }
    eng::MeshInstance* canopy() const { return _canopy.get(); }
    // One physics tick (the node's own tick calls it).
    void step(float dt);

protected:
    void _physics_process(double delta) override;

private:
    eng::RigidBody* body() const;
    float height_above_ground() const;
    bool wheels_down() const;
    void deploy();
    void release();
    void open_more(float dt);

    float _fall_t = 0.0f;
    float _progress = -1.0f;
    float _ground_t = 0.0f;
    eng::NodeRef<eng::MeshInstance> _canopy;
};

}  // namespace game
