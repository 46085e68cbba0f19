#pragma once
// The anti-aircraft emplacement: a twin gun behind sandbags, a body frozen in place with one
// seat whose occupant aims and fires the gun mount. It offers the armed half of the vehicle
// interface and no driving; online it is of the jeep's kind with the sub-kind "aa_gun".
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/node_ref.h"
#include "engine/physics/rigid_body.h"
#include "game/combat/wreck_controls.h"
#include "game/vehicles/aa_station.h"
#include "game/vehicles/vehicle_interface.h"
#include "game/vehicles/vehicle_seats.h"

namespace game {

class AAMount;

class AAGun : public eng::RigidBody, public VehicleInterface, public WreckControls {
public:
    static constexpr uint32_t LAYER = 4;
    static constexpr uint32_t MASK = 1 | 4;
    static constexpr float MASS = 1800.0f;
    static constexpr float CAMERA_DISTANCE = 5.5f;
    static constexpr float HP = 160.0f;

    AAGun();
    ~AAGun() override;

    eng::NodeRef<eng::Node3D> model;
    eng::NodeRef<AAMount> mount;
    AAStation station;
    VehicleSeats seats;
    bool net_puppet = false;

    void build(bool with_sandbags = true);
    // The model when its file is missing: a base, the yaw and pitch pivots, two barrels, the
    // muzzles, the gunner's eye and one base box to be hit by.
    static std::unique_ptr<eng::Node3D> placeholder();
    bool wrecked() const;

    // The vehicle interface.
    bool offers(VehicleOp op) const override;
    const std::vector<SeatPtr>& seat_list() const override { return seats.list; }
    void occupy(const std::string& id, eng::Node* who) override;
    eng::Vec3 vacate(const std::string& id) override;
    bool can_exit(const std::string& /*id*/) const override { return true; }
    void control(double /*delta*/) override {}
    VehicleHudState hud_state() const override;
    float camera_distance() const override { return CAMERA_DISTANCE; }
    VehicleNetState net_state() const override;
    void net_apply(const VehicleNetState& state) override;
    void set_puppet(bool on) override;
    uint8_t circular_movers() const override { return 1u << 0; }  // the gun's yaw
    bool armed(const std::string& seat) const override;
    void set_trigger(const std::string& seat, bool on, const eng::Vec3& aim) override;
    void remote_trigger(const std::string& seat, bool on, const eng::Vec3& aim) override;
    std::optional<LookLimits> look_limits(const std::string& seat) const override;
    std::optional<SeatView> seat_view(const std::string& seat) const override;
    SeatHudState seat_hud(const std::string& seat) const override;

    // The wreck.
    void hold_wrecked() override {}
    void on_destroyed() override;

    // The sight's frame: the local gunner, if he sits here ("_process" calls it; tests too).
    void frame();

protected:
    void _process(double delta) override;

private:
    eng::Node3D* marker(const std::string& name, const eng::Vec3& fallback, eng::Node3D* under);
};

}  // namespace game
