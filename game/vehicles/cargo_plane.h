#pragma once
// The twin-turboprop transport: flown by the winged body, built from its model and sheet file
// (or a placeholder of boxes), with a rear ramp, hinged side doors with fold-out ladders,
// retractable gear, cargo slots on the hold's floor, a cabin that carries people standing in
// it, a pilot's and a copilot's seat, propeller, turbine and wind sounds muffled inside, the
// cockpit dials, and its state shared online.
#include <array>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/node_ref.h"
#include "engine/core/variant.h"
#include "game/combat/wreck_controls.h"
#include "game/core/ride_carrier.h"
#include "game/vehicles/gauges.h"
#include "game/vehicles/ladder_record.h"
#include "game/vehicles/vehicle_interface.h"
#include "game/vehicles/vehicle_seats.h"
#include "native/vehicles/aircraft_body.h"

namespace eng {
class AudioPlayer3D;
}

namespace game {

class CargoHold;

class CargoPlane : public native::AircraftBody, public VehicleInterface, public WreckControls, public RideCarrier {
public:
    static constexpr uint32_t LAYER = 4;
    static constexpr uint32_t MASK = 1 | 4;
    static constexpr float MASS = 21000.0f;
    static constexpr float HP = 320.0f;
    static constexpr float K_IMPACT = 5.0f;
    static constexpr float CAMERA_DISTANCE = 32.0f;
    static constexpr float THROTTLE_RATE = 0.35f;  // per second on the throttle keys
    static constexpr float RAMP_TIME = 6.0f;
    static constexpr float DOOR_TIME = 0.8f;
    static constexpr float STILL = 1.0f;  // m/s: slower than this the plane stands

    // A box of the body that follows a moving part: its place relative to the part's hinge.
    struct FollowBox {
        int shape = -1;
        eng::Transform local;
    };
    struct PlaneDoor {
        std::string name;
        eng::NodeRef<eng::Node3D> node;
        eng::Transform rest;
        std::vector<FollowBox> shapes;
        float open = 0.0f, target = 0.0f;
        float deg = 0.0f;
        LadderRecord ladder;     // the boarding ladder under it, its sill on the cabin floor
        float ladder_t = 0.0f;   // the ladder's deploy fraction, as last posed
        bool posed = false;
    };
    struct Part {
        eng::NodeRef<eng::Node3D> node;
        eng::Transform rest;
    };
    struct GearWheel {
        eng::NodeRef<eng::Node3D> node;
        eng::Transform rest;
        int leg = 0;
        float radius = 0.5f, spin = 0.0f;
    };
    struct Strut {
        eng::NodeRef<eng::Node3D> node;
        eng::Transform rest;
        float retract_deg = 90.0f;
    };
    struct GearDoor {
        eng::NodeRef<eng::Node3D> node;
        eng::Transform rest;
        bool axis_z = true;
        float open_deg = 90.0f;
    };

    explicit CargoPlane(std::string name = {});
    ~CargoPlane() override;

    eng::NodeRef<eng::Node3D> model;
    VehicleSeats seats;
    eng::NodeRef<eng::Node3D> ramp;
    float ramp_open = 0.0f, ramp_target = 0.0f;
    float ramp_deg = 15.4f;
    std::vector<PlaneDoor> doors;
    bool gear_up = false;
    float gear_t = 0.0f;
    Gauges gauges;
    bool net_puppet = false;
    std::optional<VehicleNetState> _net;

    void build();

    bool wrecked() const;
    // The volumes, for world points.
    bool cabin_contains(const eng::Vec3& p) const override;
    bool hold_contains(const eng::Vec3& p) const override;
    void toggle_gear();
    // The heads-up word for the gear: "down", "moving" or "up".
    std::string gear_state() const;
    // Parts, movers, sound and dials: one frame (the plane's process calls it; tests too).
    void frame(double delta);
    // On the ground, as the native body or (on a puppet) the network says.
    bool on_ground_now() const;
    float rpm_now() const;
    float airspeed_now() const;
    float doors_t() const { return _doors_t; }
    int strut_count() const { return int(_struts.size()); }
    eng::Node3D* part(const std::string& name) const;
    eng::Node3D* stand() const { return _stand.get(); }
    // The sound players: two propellers, two turbines, the wind; and the muffling 0..1.
    eng::AudioPlayer3D* prop_sound(int i) const;
    eng::AudioPlayer3D* turbine_sound(int i) const;
    eng::AudioPlayer3D* wind_sound() const;
    eng::AudioPlayer3D* gear_sound() const;
    float muffle() const { return _muffle_k; }

    // The vehicle interface.
    bool offers(VehicleOp op) const override;
    const std::vector<SeatPtr>& seat_list() const override { return seats.list; }
    void occupy(const std::string& id, eng::Node* who) override;
    eng::Vec3 vacate(const std::string& id) override;
    bool can_exit(const std::string& /*id*/) const override { return true; }
    void control(double delta) override;
    VehicleHudState hud_state() const override;
    float camera_distance() const override { return CAMERA_DISTANCE; }
    VehicleNetState net_state() const override;
    void net_apply(const VehicleNetState& state) override;
    void set_puppet(bool on) override;
    void toggle_ramp() override;
    bool near_ramp(const eng::Vec3& p) const override;
    std::string near_door(const eng::Vec3& p) const override;
    void toggle_door(const std::string& name) override;
    eng::Vec3 door_exit(const eng::Vec3& p) const override;
    bool engine_running() const override { return engine_on; }
    CargoHold* cargo() const override { return _hold.get(); }

    // What riders jumping out see of it.
    eng::Transform carrier_xform() const override { return global_transform(); }
    eng::Vec3 carrier_velocity() const override { return linear_velocity(); }
    void set_ramp_target(float target) override { ramp_target = target; }
    void give_up_seat(const std::string& seat) override { vacate(seat); }

    // The wreck.
    void hold_wrecked() override;
    void on_destroyed() override;

protected:
    void _process(double delta) override;

private:
    std::unique_ptr<eng::Node3D> placeholder() const;
    eng::Node3D* marker(const std::string& name, const eng::Vec3& fallback);
    void make_boxes(const eng::Variant& sheet);
    void make_legs(const eng::Variant& sheet);
    void make_slots(const eng::Variant& sheet);
    void make_seats();
    void make_gear_retract(const eng::Variant& sheet);
    void make_sounds();
    bool ramp_blocked() const;
    void gear_step(float dt);
    void parts_step(float dt);
    void doors_step(float dt);
    void ramp_step(float dt);
    void sound_step(float dt);
    void gauges_step(float dt);
    void place_boxes(const std::vector<FollowBox>& boxes, const eng::Transform& hinge);
    bool inside_view() const;
    float flaps_now() const;

    std::unique_ptr<CargoHold> _hold;
    float _floor_y = 1.45f;
    eng::Transform _ramp_rest;
    std::vector<FollowBox> _ramp_shapes;
    bool _ramp_posed = false;
    std::vector<std::pair<std::string, Part>> _parts;
    std::vector<GearWheel> _gear_wheels;
    float _doors_t = 1.0f;
    std::vector<Strut> _struts;
    std::vector<GearDoor> _gdoors;
    float _gear_time = 7.0f, _gdoor_time = 1.5f;
    eng::NodeRef<eng::Node3D> _stand;
    bool _g_was = false;
    std::array<eng::NodeRef<eng::AudioPlayer3D>, 2> _props_snd, _turbines;
    eng::NodeRef<eng::AudioPlayer3D> _wind, _gear_snd;
    float _muffle_k = 0.0f;
    std::minstd_rand _rng{0x5eed};
};

}  // namespace game
