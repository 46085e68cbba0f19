#pragma once
// The winged-aircraft body: a rigid body with propeller thrust that falls to nothing at the
// propeller's speed, lift and drag from the wing area with flaps that come down on their own
// at low speed, a stall past the critical angle, and control moments that grow with dynamic
// pressure (rate damping and weathervane stability built in, the nose trimmed for level
// flight when the stick is let go). On the ground it stands on raycast legs with springs,
// brakes on the main wheels, a steered nose wheel, and slow taxiing on the engines' idle
// (with the reverser to back up).
// A vehicle faces +Z with its left at +X; lengths in m, speeds in m/s, angles in radians.
//
// Hot code: nothing allocates per tick once the legs are added.
#include <array>
#include <cstdint>

#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"

namespace native {

class AircraftBody : public eng::RigidBody {
public:
    static constexpr uint32_t GROUND_MASK = 1 | 4;
    static constexpr int MAX_LEGS = 3;
    static constexpr float AIR_DENSITY = 1.225f;
    static constexpr float CL0 = 0.25f;          // lift of the wing at zero angle, flaps up
    static constexpr float CL_SLOPE = 5.0f;      // per radian
    static constexpr float CL_FLAPS = 0.43f;     // what full flaps add
    static constexpr float CL_MAX = 1.6f;        // clean, at the critical angle
    static constexpr float INCIDENCE = 0.05f;    // the wing's angle to the fuselage
    static constexpr float IDLE_RPM = 0.3f;      // engine speed share at idle
    static constexpr float LEG_EXTENSION = 0.1f;  // a leg hangs this far below its modelled wheel
    static constexpr float MAX_STEER = 0.6f;     // nose wheel, at a standstill
    static constexpr float TAXI_SPEED = 8.0f;    // taxi +1 on idle
    static constexpr float BACK_SPEED = 3.0f;    // taxi -1 with the reverser

    explicit AircraftBody(std::string name = {});

    // Set-up.
    float wing_area = 75.0f;      // m^2
    float thrust_max = 84000.0f;  // N, both engines at a standstill
    float prop_v = 175.0f;        // m/s where the propellers stop pulling
    float flaps_speed = 72.0f;    // m/s below which the flaps come down
    float control_speed = 52.0f;  // m/s of full control authority
    // Inertia of a solid box of that size (times k).
    void set_box_inertia(const eng::Vec3& size, float k = 1.0f);
    // Legs in order (0 nose, 1 and 2 main): wheel centre in the body frame, radius, spring N/m.
    void add_leg(const eng::Vec3& position, float radius, bool nose, float spring);
    int leg_count() const { return _leg_n; }

    // Inputs, kept until written again.
    float throttle = 0.0f;  // 0..1
    float elevator = 0.0f;  // -1..1, +1 nose up
    float aileron = 0.0f;   // -1..1, +1 roll right
    float rudder = 0.0f;    // -1..1, +1 yaw right (and the nose wheel on the ground)
    float taxi = 0.0f;      // -1..1 on idle: +1 rolls forward, -1 backs up on the reverser
    bool brake = false;
    bool engine_on = false;
    bool piloted = false;   // stick, rudder and taxi count only while piloted
    // The legs carry the plane only while the gear is fully down.
    void set_gear_down(bool on) { _gear_down = on; }
    bool gear_down() const { return _gear_down; }

    // Queries.
    bool get_on_ground() const { return _on_ground; }
    float get_airspeed() const { return _airspeed; }
    float get_vertical_speed() const { return linear_velocity().y; }
    float get_flaps() const { return _flaps; }
    bool get_stalled() const { return _stalled; }
    float get_rpm() const { return _rpm; }  // 0..1
    bool get_reverser() const { return _reverser; }
    float get_leg_roll_speed(int leg) const { return valid(leg) ? _legs[size_t(leg)].roll_speed : 0.0f; }
    float get_nose_steer() const { return _steer; }
    float get_leg_compression(int leg) const { return valid(leg) ? _legs[size_t(leg)].lift : 0.0f; }
    void set_rpm(float value);
    // The wing's angle of attack and the sideslip of the last tick.
    float angle_of_attack() const { return _alpha; }
    float sideslip() const { return _beta; }
    // The critical angle of attack (the same with flaps).
    static constexpr float critical_angle() { return (CL_MAX - CL0) / CL_SLOPE; }
    // Lift coefficient at an angle of attack and flap share.
    static float lift_coefficient(float alpha, float flaps);
    // The thrust the engines give now, N.
    float thrust() const { return _thrust; }

protected:
    void _physics_process(double delta) override;

private:
    struct Leg {
        eng::Vec3 pos{0.0f};
        float radius = 0.5f, spring = 500000.0f, damper = 0.0f;
        bool nose = false;
        bool contact = false;
        float lift = 0.0f;        // metres the wheel rises above its modelled place
        float last_c = -1.0f;     // compression last tick
        float roll_speed = 0.0f;  // m/s along the wheel
    };
    bool valid(int leg) const { return leg >= 0 && leg < _leg_n; }
    void legs_step(const eng::Transform& t, float dt, float stick_scale);
    void aero_step(const eng::Transform& t, float dt);
    void engine_step(float dt);

    std::array<Leg, MAX_LEGS> _legs{};
    int _leg_n = 0;
    std::array<eng::RaySegment, MAX_LEGS> _rays{};
    std::array<eng::RayHit, MAX_LEGS> _hits{};
    bool _gear_down = true;
    bool _on_ground = false;
    bool _stalled = false;
    bool _reverser = false;
    float _airspeed = 0.0f, _flaps = 1.0f, _rpm = 0.0f, _steer = 0.0f, _thrust = 0.0f;
    float _alpha = 0.0f, _beta = 0.0f;
    float _rest_t = 0.0f;
};

}  // namespace native
