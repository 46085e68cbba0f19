#pragma once
// The jeep: the game's wheeled car and the base of the trucks. Built from its model and sheet
// file (or a box-and-wheels placeholder), it keeps four seats, headlights, an engine sound, a
// road rumble and dashboard dials, turns its steering wheel, drives from the driver's keys,
// finds a free spot beside itself for people getting out, pins its wheel meshes while it
// rides in a hold, and shares its state online. Subclasses change the tuning fields and the
// hooks before build().
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/node_ref.h"
#include "game/core/box_record.h"
#include "game/vehicles/gauges.h"
#include "game/vehicles/vehicle_interface.h"
#include "game/vehicles/vehicle_seats.h"
#include "game/combat/wreck_controls.h"
#include "game/vehicles/headlights.h"
#include "native/vehicles/car_body.h"

namespace eng {
class AudioPlayer3D;
class SpotLight;
class VehicleWheel;
}  // namespace eng

namespace game {

class CargoHold;
class EngineSound;

class Jeep : public native::CarBody, public VehicleInterface, public WreckControls {
public:
    static constexpr uint32_t LAYER = 4;
    static constexpr uint32_t MASK = 1 | 4;
    static constexpr float CAMERA_DISTANCE = 6.5f;
    static constexpr float REST_LENGTH = 0.18f;
    static constexpr float SAG = 0.05f;
    // Where the engine wheel node sits below the model's wheel centre: our wheel node is the
    // wheel centre with the spring at rest length, and a resting car sags this much.
    static constexpr float WHEEL_DROP = SAG;
    static constexpr float TIPPED_UP_Y = 0.5f;  // the reset key rights a jeep tipped past 60 degrees
    static constexpr float EXIT_RADIUS = 0.3f, EXIT_HEIGHT = 1.8f;
    static constexpr uint32_t EXIT_MASK = 1 | 4 | 8;

    explicit Jeep(std::string name = {});
    ~Jeep() override;

    // Tuning, read by build().
    std::string model_name = "jeep";
    float power = 7200.0f;
    float top_speed_ms = 31.0f;
    eng::Vec3 body_size{1.8f, 1.85f, 4.0f};  // width, height, length
    float wheel_radius = 0.38f;

    eng::NodeRef<eng::Node3D> model;
    VehicleSeats seats;
    Gauges gauges;
    bool net_puppet = false;
    std::optional<VehicleNetState> _net;
    bool engine_on = false;
    // Set when the jeep is wrecked (its hit points gone): no driving, no engine.
    bool wrecked = false;
    // What its hit points hold it to as a wreck: no engine, no drive.
    void hold_wrecked() override;
    void on_destroyed() override;
    float temperature = 40.0f;

    void build();

    void start_engine();
    void stop_engine();
    // The spot where someone leaving from the point f (a seat's eye) stands.
    eng::Vec3 exit_spot(const eng::Vec3& f) const;
    // The axis the steering wheel turns about, in its parent's frame.
    eng::Vec3 steering_axis() const { return _steer_axis; }
    bool lights_on() const;
    bool pinned() const { return !_pins.empty(); }

    // The vehicle interface.
    bool offers(VehicleOp op) const override;
    const std::vector<SeatPtr>& seat_list() const override { return seats.list; }
    void occupy(const std::string& id, eng::Node* who) override;
    eng::Vec3 vacate(const std::string& id) override;
    bool can_exit(const std::string& id) const override;
    void control(double delta) override;
    VehicleHudState hud_state() const override;
    float camera_distance() const override { return CAMERA_DISTANCE; }
    VehicleNetState net_state() const override;
    void net_apply(const VehicleNetState& state) override;
    void set_puppet(bool on) override;
    void toggle_lights() override;
    void set_stowed(bool on) override;
    bool engine_running() const override { return engine_on; }
    CargoHold* cargo() const override { return _hold.get(); }

    // One frame of the dashboard, sounds, steering wheel and pinned wheels (tests call it).
    void frame(double delta);

protected:
    // Hooks for the trucks, in the order build() uses them.
    virtual bool _keep_box(const BoxRecord& /*box*/) const { return true; }
    virtual std::vector<std::string> _default_wheels() const;
    virtual float _steer_ratio(const std::string& name, const eng::Vec3& centre) const;
    virtual void _steer_geometry(eng::VehicleWheel* /*wheel*/, const eng::Vec3& /*centre*/) {}
    // The two-slot hold behind the rear seats (the trucks have none).
    virtual void _cargo();
    virtual void _seats();
    virtual eng::Node3D* _marker(const std::string& name, const eng::Vec3& fallback);
    virtual std::unique_ptr<eng::Node3D> _placeholder() const;

    void _process(double delta) override;

private:
    void make_wheel(const std::string& name, int count, float mass);
    void make_sounds();
    void make_lights();
    void rumble(float speed);

    std::unique_ptr<CargoHold> _hold;
    eng::NodeRef<EngineSound> _engine;
    eng::NodeRef<eng::AudioPlayer3D> _rumble;
    Headlights _lights;
    eng::NodeRef<eng::Node3D> _steering_wheel;
    eng::Transform _steer_rest;
    eng::Vec3 _steer_axis{0, 0, 1};
    struct Pin {
        eng::NodeRef<eng::Node3D> mesh;
        eng::NodeRef<eng::VehicleWheel> wheel;
        eng::Transform pose;  // in the body's frame
    };
    std::vector<Pin> _pins;
};

}  // namespace game
