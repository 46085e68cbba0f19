#pragma once
// The game's three helicopters in one class, chosen by a kind at build: the transport
// ("heli_transport": sliding side doors, a cabin for riders, door-gun stations), the attack
// helicopter ("heli_attack": pilot and gunner under a hinged canopy, reached by two boarding
// ladders) and the cargo helicopter ("heli_cargo": a rear ramp, a hold with cargo slots, a
// floor hatch over a grate). It flies on the native helicopter body; it builds itself from
// its model and sheet, moves its doors, canopy, ramp, hatches, rotors, wheels and ladders,
// seats its crew, turns the pilot's keys into the body's inputs, sounds its rotor, turbine
// and the wind, shows its dials and shares its state online.
#include <array>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/node_ref.h"
#include "game/combat/wreck_controls.h"
#include "game/core/box_record.h"
#include "game/vehicles/gauges.h"
#include "game/vehicles/heli_arms.h"
#include "game/vehicles/heli_spec.h"
#include "game/vehicles/ladder_record.h"
#include "game/vehicles/vehicle_interface.h"
#include "game/vehicles/vehicle_seats.h"
#include "native/vehicles/heli_body.h"

namespace eng {
class AudioPlayer3D;
}

namespace game {

class Winch;

class Helicopter : public native::HeliBody, public VehicleInterface, public WreckControls {
public:
    static constexpr uint32_t LAYER = 4;
    static constexpr uint32_t MASK = 1 | 4;
    static constexpr float K_IMPACT = 5.0f;
    static constexpr float TAP = 0.3f;           // s: a shorter press of X flips the acro latch
    static constexpr float OPEN_TO_ENTER = 0.8f;  // the attack canopy's opening the seats need
    static constexpr float OPEN_TO_EXIT = 0.8f;   // a door's opening a way out needs
    static constexpr float PARKED_SPEED = 1.0f;   // m/s: ladders come out only slower, on the ground
    static constexpr float EYE = 1.66f;           // a standing person's eye over the feet
    static constexpr float BLUR_RPM = 0.6f;       // above it the rotors show their blur discs

    // The constants of a kind.
    struct KindDef {
        const char* name;
        const char* node_name;
        eng::Vec3 inertia;
        float hp, climb, lift, cam, rotor_rate;
    };
    static const std::array<KindDef, 3>& HELI_KINDS();
    static const KindDef* kind_def(const std::string& kind);

    // One moving part: a door slides along the body's Z, a canopy, ramp or hatch hinges
    // about an axis through its rest origin; its boxes follow it.
    struct FollowBox {
        int shape = -1;
        eng::Transform local;  // the box in the part's frame
    };
    struct Mover {
        std::string name;
        eng::NodeRef<eng::Node3D> node;
        eng::Transform rest;  // in its parent's frame
        std::vector<FollowBox> shapes;
        float open = 0.0f;    // 0..1, moved every frame
        float target = 0.0f;  // 0 or 1
        bool hinge = false;
        eng::Vec3 axis{0.0f, 0.0f, 1.0f};
        float amount = 0.0f;  // m for a slide, radians for a hinge
        float time = 1.0f;    // s for a full travel
        bool posed = false;
    };

    explicit Helicopter(std::string name = {});
    ~Helicopter() override;

    std::string kind;
    eng::NodeRef<eng::Node3D> model;
    HeliSpec sp;
    VehicleSeats seats;
    std::vector<Mover> movers;  // doors, canopy, ramp, hatches: also the network order
    float ramp_target = 0.0f;
    Gauges gauges;
    bool net_puppet = false;
    std::optional<VehicleNetState> _net;
    eng::NodeRef<Winch> winch;  // the cargo kind's cable and hook; none on the others

    // Builds the kind; false (with a warning) for an unknown kind or a missing model, and the
    // caller leaves it out.
    bool build(const std::string& kind_name);

    bool wrecked() const;
    const KindDef& def() const { return *_def; }
    // The cabin floor: the sheet's, else 0.9 on the transport and 1.3 on the others.
    float floor_y() const;
    int ramp_mover() const { return _ramp_mover; }
    Mover* mover(const std::string& name);
    const std::vector<LadderRecord>& ladders() const { return _ladders; }
    // Parked: on the ground and slower than PARKED_SPEED.
    bool parked() const;
    bool acro_latched() const { return _acro_on; }
    // One frame of the moving parts, sound and dials (the process calls it; tests too).
    void frame(double delta);
    // Whether something stands in the closing cargo ramp's way.
    bool ramp_blocked() const;

    // The vehicle interface.
    bool offers(VehicleOp op) const override;
    const std::vector<SeatPtr>& seat_list() const override { return seats.list; }
    bool can_enter(const std::string& id) const override;
    void occupy(const std::string& id, eng::Node* who) override;
    eng::Vec3 vacate(const std::string& id) override;
    bool can_exit(const std::string& /*id*/) const override { return true; }
    void control(double delta) override;
    VehicleHudState hud_state() const override;
    float camera_distance() const override;
    VehicleNetState net_state() const override;
    void net_apply(const VehicleNetState& state) override;
    void set_puppet(bool on) override;
    void toggle_ramp() override;
    bool near_ramp(const eng::Vec3& p) const override;
    std::string ramp_hint() const override;
    std::string near_door(const eng::Vec3& p) const override;
    void toggle_door(const std::string& name) override;
    eng::Vec3 door_exit(const eng::Vec3& p) const override;
    bool cabin_contains(const eng::Vec3& p) const override;
    bool hold_contains(const eng::Vec3& p) const override;
    SeatPtr gun_station_near(const eng::Vec3& p, const eng::Vec3& look) const override;
    bool engine_running() const override { return engine_on; }
    CargoHold* cargo() const override { return _hold.get(); }
    void winch_toggle() override;
    void winch_release() override;

    // The weapons (helicopter_arms.cpp forwards to them).
    HeliArms arms;
    bool arms_offer(VehicleOp op) const;
    bool armed(const std::string& seat) const override;
    void set_trigger(const std::string& seat, bool on, const eng::Vec3& aim) override;
    void remote_trigger(const std::string& seat, bool on, const eng::Vec3& aim) override;
    void select_weapon(int n) override;
    std::optional<LookLimits> look_limits(const std::string& seat) const override;
    SeatHudState seat_hud(const std::string& seat) const override;

    // The wreck.
    void hold_wrecked() override;
    void on_destroyed() override;

protected:
    void _process(double delta) override;

private:
    struct Rotor {
        eng::NodeRef<eng::Node3D> node;
        eng::Transform rest;
        eng::Vec3 axis{0.0f, 1.0f, 0.0f};
        float rate = 0.0f;  // turns a second at full rpm
        float angle = 0.0f;
    };
    struct Wheel {
        eng::NodeRef<eng::Node3D> node;
        eng::Transform rest;
        float radius = 0.4f;
        float spin = 0.0f;
    };
    eng::Node3D* marker(const std::string& name, const eng::Vec3& fallback);
    void make_movers(const std::vector<BoxRecord>& boxes);
    void add_mover(const std::string& name, bool hinge, const eng::Vec3& axis, float amount, float time,
                   const std::vector<BoxRecord>& boxes);
    void make_gear();
    void make_rotors();
    void make_seats();
    void make_sounds();
    void make_arms();
    void merge_arms_hud(VehicleHudState& h) const;
    void make_ladders();
    void make_hold();
    void step_movers(float dt);
    void step_ladders(float dt);
    void step_sound(float dt);
    float rpm_now() const;
    bool grounded_now() const;
    eng::Vec3 to_local(const eng::Vec3& world) const;
    eng::Vec3 to_world(const eng::Vec3& local) const;

    const KindDef* _def = nullptr;
    int _ramp_mover = -1;
    std::vector<LadderRecord> _ladders;
    std::vector<Rotor> _rotors;
    std::vector<eng::NodeRef<eng::Node3D>> _discs;  // the rotors' blur, shown once they turn fast
    std::vector<Wheel> _wheels;
    eng::NodeRef<eng::Node3D> _stand;
    std::unique_ptr<CargoHold> _hold;
    bool _x_was = false;
    float _x_held = 0.0f;
    bool _acro_on = false;
    float _muffle_k = 0.0f;
    eng::NodeRef<eng::AudioPlayer3D> _rotor_snd, _turb_snd, _wind;
    std::minstd_rand _rng;
};

}  // namespace game
