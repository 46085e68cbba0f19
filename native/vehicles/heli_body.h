#pragma once
// The helicopter body: a rigid body lifted by one rotor whose thrust acts along the body's up
// axis, clamped to the kind's greatest lift times the square of the rotor speed. The flight
// model is meant for a keyboard and for a simple autopilot:
// - normal mode: the sticks command an attitude (up to PITCH_MAX nose down or up, ROLL_MAX
//   either way) and the body levels itself when they are let go; the rudder commands a yaw
//   rate; the collective commands a vertical speed (collective x climb), and collective 0
//   holds the height it had when the collective was let go;
// - acro mode: the sticks and rudder command body rates with no levelling, and the
//   collective sets the thrust itself (0 the weight, 1 the greatest lift, -1 none);
// - nobody at the controls with the engine running: it levels and sinks gently to the ground;
// - engine off: no thrust, the rotor spins down and the body falls.
// Descents are cushioned near the ground so a held "down" key sets it down softly.
// A vehicle faces +Z with its left at +X; lengths in m, speeds in m/s, angles in radians.
#include <cstdint>

#include "engine/physics/rigid_body.h"

namespace native {

class HeliBody : public eng::RigidBody {
public:
    static constexpr float PITCH_MAX = 25.0f * 3.14159265f / 180.0f;
    static constexpr float ROLL_MAX = 30.0f * 3.14159265f / 180.0f;
    static constexpr float YAW_RATE = 1.1f;      // rad/s at full rudder
    static constexpr float ACRO_RATE = 2.0f;     // rad/s at full stick in acro mode
    static constexpr float SPOOL_UP = 0.3f;      // rotor speed a second with the engine on
    static constexpr float SPOOL_DOWN = 0.12f;   // and off: a wreck's rotor runs down slowly
    static constexpr float SINK = 2.0f;          // m/s, the descent with nobody at the controls
    static constexpr float GROUND_AGL = 0.3f;    // at or below this height it stands on the ground
    static constexpr float ALT_RANGE = 1000.0f;  // the altitude ray's reach
    static constexpr uint32_t GROUND_MASK = 1 | 4;

    explicit HeliBody(std::string name = {});

    // Set-up: vertical speed at full collective, greatest lift in g, and the inertia of a
    // box of that size (times factor) at the body's mass.
    float climb = 8.0f;
    float max_lift_g = 2.0f;
    void set_box_inertia(const eng::Vec3& size, float factor);

    // Inputs, kept until written again.
    float collective = 0.0f;  // -1..1
    float pitch_in = 0.0f;    // -1..1, forward (nose down) positive
    float side_in = 0.0f;     // -1..1, right positive
    float yaw_in = 0.0f;      // -1..1, right positive
    bool acro = false;
    bool engine_on = false;
    bool piloted = false;
    // A body hanging below on a rope (instance id, 0 none): the height sensor looks past it.
    uint64_t sense_skip = 0;

    // Queries.
    bool get_grounded() const { return _grounded; }
    float get_rpm() const { return _rpm; }           // rotor speed 0..1
    float get_altitude() const { return _altitude; }  // above the ground under the body
    float get_lift() const { return _lift; }          // newtons along the body's up axis
    void set_rpm(float value);
    // The greatest lift at the present rotor speed, N.
    float lift_limit() const;
    // Nose-down pitch and right roll of the body against the horizon.
    float pitch_angle() const;
    float roll_angle() const;

protected:
    void _physics_process(double delta) override;

private:
    void sense();

    eng::Vec3 _box{0.0f};
    float _box_k = 0.0f;
    float _rpm = 0.0f, _altitude = 0.0f, _lift = 0.0f;
    bool _grounded = false;
    bool _holding = false;
    float _hold_y = 0.0f;
};

}  // namespace native
