#pragma once
// The battle tank: a tracked body with a hull, a turret that traverses toward the gunner's aim,
// a gun that elevates with drop allowance, a cannon with a reload and recoil, a coaxial
// machine gun and a magnifying sight; three seats (driver, gunner, commander). Built from its
// model and sheet file (or a placeholder of boxes and cylinders with the same node names),
// it lifts its running gear onto the tracked body, lays its track links, keeps headlights,
// an engine sound, a track rumble and dials, and shares its state online.
//
// The turret and guns step in a child node "Tick", which keeps running while the network layer
// has switched a puppet body's own physics step off.
#include <array>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/node_ref.h"
#include "engine/core/variant.h"
#include "game/combat/wreck_controls.h"
#include "game/vehicles/gauges.h"
#include "game/vehicles/vehicle_interface.h"
#include "game/vehicles/vehicle_seats.h"
#include "game/vehicles/headlights.h"
#include "native/vehicles/tank_body.h"

namespace eng {
class AudioPlayer3D;
class SpotLight;
}  // namespace eng

namespace game {

class EngineSound;
class TrackMarks;

class Tank : public native::TankBody, public VehicleInterface, public WreckControls {
public:
    static constexpr uint32_t LAYER = 4;
    static constexpr uint32_t MASK = 1 | 4;
    static constexpr float MASS = 42000.0f;
    static constexpr float POWER = 1100000.0f;
    static constexpr float TOP_SPEED = 17.0f;
    static constexpr float CONTACT = 6.0f;
    static constexpr float CAMERA_DISTANCE = 13.0f;
    static constexpr float EXIT_SPEED = 3.0f;
    static constexpr float TURRET_SPEED = 0.6f;
    static constexpr float GUN_SPEED = 0.35f;
    static constexpr float RELOAD = 6.0f;
    static constexpr float MG_RATE = 11.0f;
    static constexpr float MG_DMG = 14.0f;
    static constexpr float MAG_MIN = 4.5f;
    static constexpr float MAG_MAX = 60.0f;
    static constexpr float VIEW_FOV = 72.0f;
    static constexpr float SMOKE_HEIGHT = 2.6f;
    static constexpr float RECOIL_BACK = 0.45f;

    explicit Tank(std::string name = {});
    ~Tank() override;

    int number = 1;
    eng::NodeRef<eng::Node3D> model;
    VehicleSeats seats;
    Gauges gauges;
    bool net_puppet = false;
    std::optional<VehicleNetState> _net;
    eng::Vec3 body_size{3.6f, 2.3f, 7.4f};
    eng::Vec2 el_limits{-8.0f * eng::PI / 180.0f, 18.0f * eng::PI / 180.0f};
    float temperature = 40.0f;

    // The fighting half.
    int weapon = 0;  // 0 the cannon, 1 the coaxial machine gun
    bool loaded = true;
    float reload_t = 0.0f;
    bool sight_on = false;
    float sight_mag = MAG_MIN, sight_mag_to = MAG_MIN;
    bool sight_toggle = false;
    float turret_yaw = 0.0f, gun_el = 0.0f;
    eng::Vec3 last_aim{0.0f};
    bool mg_firing = false;
    float recoil = 0.0f;
    int shots = 0;      // cannon shells fired here
    int mg_rounds = 0;  // machine-gun rounds fired here

    void build();

    bool wrecked() const;
    void start_engine();
    void stop_engine();
    bool lights_on() const;
    // The ground under a seat's exit marker: 2 m above to 4 m below it, on the world and vehicles.
    eng::Vec3 exit_point(const eng::Node3D* marker) const;
    // The turret and gun step, the reload and the recoil: one physics tick ("Tick" calls it).
    void tick(double delta);
    // The sight, sounds and dials: one frame (the tank's process calls it; tests too).
    void frame(double delta);
    // The gun status text: the machine gun's ready line, loaded, or the seconds still to go.
    std::string gun_status() const;
    // Field of view through the sight at a magnification, degrees.
    static float fov_for(float mag);
    // Where the selected weapon's round would strike at the range of the last aim point.
    eng::Vec3 gun_impact() const;
    // A cannon shot of this tank that another peer fired: recoil, flash, smoke, sound.
    void remote_shot(const eng::Vec3& muzzle, const eng::Vec3& dir);
    // The turret's and gun's movers as fractions 0..1 and back.
    std::array<float, 2> movers() const;
    void set_movers(float yaw_share, float el_share);
    eng::Node3D* turret() const { return _turret.get(); }
    eng::Node3D* gun() const { return _gun.get(); }
    eng::Node3D* track_node(int side) const { return side == 0 ? _track_l.get() : _track_r.get(); }
    TrackMarks* marks() const;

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
    uint8_t circular_movers() const override { return 1; }  // the turret
    void set_puppet(bool on) override;
    bool armed(const std::string& seat) const override;
    void set_trigger(const std::string& seat, bool on, const eng::Vec3& aim) override;
    void select_weapon(int n) override;
    std::optional<LookLimits> look_limits(const std::string& seat) const override;
    std::optional<SeatView> seat_view(const std::string& seat) const override;
    SeatHudState seat_hud(const std::string& seat) const override;
    std::string title() const override;
    void toggle_lights() override;
    bool engine_running() const override { return engine_on; }
    void zoom_by(float k) override;

    // The wreck.
    void hold_wrecked() override;
    void on_destroyed() override;

protected:
    void _process(double delta) override;

private:
    struct Trigger {
        bool set = false, on = false;
        eng::Vec3 aim{0.0f};
    };
    int seat_index(const std::string& id) const;
    eng::Node3D* marker(const std::string& name, const eng::Vec3& fallback, eng::Node3D* under = nullptr);
    std::unique_ptr<eng::Node3D> placeholder() const;
    void running_gear(const eng::Variant& sheet);
    void make_seats();
    void make_sounds();
    void make_lights();
    void fire_cannon();
    void fire_mg();
    void mg_stop();
    void pose_turret();
    void muzzle_fx(const eng::Vec3& at, const eng::Vec3& dir);
    void sight_step(double delta);

    std::array<Trigger, 3> _trig;
    bool _prev_trigger = false;
    float _mg_wait = 0.0f;
    bool _z_was = false;
    eng::NodeRef<eng::Node3D> _turret, _gun, _barrel, _breech, _muzzle, _muzzle_mg, _sight;
    eng::Transform _turret_rest, _gun_rest, _barrel_rest, _breech_rest;
    eng::NodeRef<eng::Node3D> _track_l, _track_r;
    eng::NodeRef<TrackMarks> _marks;
    eng::NodeRef<EngineSound> _engine;
    eng::NodeRef<eng::AudioPlayer3D> _rumble, _mg_loop;
    Headlights _lights;
    std::minstd_rand _rng;
};

}  // namespace game
