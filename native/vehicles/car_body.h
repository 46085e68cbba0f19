#pragma once
// The wheeled-vehicle body: a raycast-wheel rigid body with an engine, a five-speed automatic
// gearbox, a tyre grip curve per wheel, rolling resistance and drag. The vehicle writes its
// inputs every tick and reads the queries for sounds, gauges, marks and the network state.
// A vehicle faces +Z with its left at +X; lengths in m, speeds in m/s, angles in radians.
//
// Wheels are the engine's wheel children; after configure the vehicle adds them and calls
// collect_wheels. Markers a wheel may carry (floats): "steer_k" (factor on the steering
// angle), and "ack_z", "ack_x", "ack_ref" together for Ackermann steering.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/physics/vehicle_body.h"

namespace native {

class CarBody : public eng::VehicleBody {
public:
    // The drivetrain's fixed numbers (the same for every car; configure scales the rest).
    static constexpr float IDLE_RPM = 800.0f;
    static constexpr float LIMIT_RPM = 6000.0f;   // the limiter starts here, full cut at CUT_RPM
    static constexpr float CUT_RPM = 6300.0f;
    static constexpr float UPSHIFT_RPM = 5600.0f;
    static constexpr float DOWNSHIFT_RPM = 2100.0f;
    static constexpr std::array<float, 5> GEARS{2.6f, 1.8f, 1.35f, 1.07f, 0.88f};
    static constexpr float MAX_STEER = 0.6f;

    explicit CarBody(std::string name = {});

    // Once at build. power: the tractive force in first gear at peak torque, N; top_speed:
    // where the limiter holds the car in top gear on level concrete. The sizes give the
    // frontal area and the inertia.
    void configure(float mass, float power, float top_speed, float length, float width, float height, float wheelbase,
                   float wheel_radius);
    // Takes the wheel children (in child order) and their markers.
    void collect_wheels();

    // Inputs, kept until written again; applied only while driven.
    float drive_input = 0.0f;  // -1..1, forward positive; against the motion it brakes
    float steer_input = 0.0f;  // -1..1, left positive
    bool handbrake = false;
    bool driven = false;
    // Grip of the soft ground under the wheels, 0..1; wheels on paved ground keep full grip.
    float soft_grip = 1.0f;

    // Queries.
    int get_gear() const { return _gear; }           // 1..5, -1 in reverse
    float get_engine_rpm() const { return _rpm; }
    float get_load() const { return _load; }         // 0..1
    float get_throttle() const { return _throttle; }  // applied, 0..1
    float get_brake() const { return _brake; }        // applied, 0..1
    float get_steer_angle() const { return _steer; }
    // A puppet turns its wheels with a received angle (within +-0.6 rad).
    void set_steer_angle(float a);
    // Wheel i's spin against the ground, 0 holding to 1 spinning or locked.
    float wheel_slip(size_t i) const { return i < _w.size() ? _w[i].slip : 0.0f; }
    // Rights a vehicle on its side or roof: same heading, level, lifted clear, at rest.
    void reset_upright();

    // Derived from configure (for tests and tools).
    float top_speed() const { return _top; }
    float final_drive() const { return _final; }
    float peak_torque() const { return _torque; }
    float drag_factor() const { return _drag; }
    // The torque curve, 0..1 of peak, at an engine speed.
    static float torque_curve(float rpm);

protected:
    void _physics_process(double delta) override;

private:
    struct WheelState {
        float steer_k = 1.0f;
        bool ackermann = false;
        float ack_z = 0.0f, ack_x = 0.0f, ack_ref = 1.0f;
        bool rear = false;
        uint64_t ground_id = 0;
        bool paved = false;
        float slip = 0.0f;
    };
    void steer_wheels(float angle);
    float ground_grip(size_t i);

    float _power = 7200.0f, _top = 31.0f, _radius = 0.38f, _wheelbase = 2.4f;
    float _torque = 0.0f, _final = 1.0f, _drag = 0.0f, _reverse_ratio = 2.5f;
    int _gear = 1;
    float _shift = 0.0f;  // seconds left of a gear change (no drive meanwhile)
    float _rpm = IDLE_RPM;
    float _load = 0.0f, _throttle = 0.0f, _brake = 0.0f, _steer = 0.0f;
    float _accel = 0.0f, _last_v = 0.0f;  // forward acceleration, smoothed
    std::vector<WheelState> _w;
};

}  // namespace native
