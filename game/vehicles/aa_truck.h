#pragma once
// The anti-aircraft truck: the truck body with the emplacement's twin gun on its bed and a
// gunner seat beside it. Its driver aims and fires the gun while nobody mans it; once a gunner
// sits there, only he does. The gunner's way in follows the gun round the bed. Online it
// travels as a wheeled body of its own sub-kind; its copies follow the gun's movers, and a
// gunner on another peer than the driver's has his trigger told to the driver's peer.
#include <string>

#include "engine/core/node_ref.h"
#include "game/vehicles/aa_station.h"
#include "game/vehicles/truck.h"

namespace game {

class AAMount;

class AATruck : public Truck {
public:
    static constexpr float HP = 240.0f;
    static constexpr float K_IMPACT = 7.0f;
    static constexpr float GUNNER_EXIT_SPEED = 6.0f;  // m/s, either way
    static inline const eng::Vec3 PIVOT{0.0f, 1.45f, -2.45f};

    explicit AATruck(std::string name = "AATruck");

    // After the truck's build, the gun is mounted on the bed at the model's "Turret".
    void build();

    eng::NodeRef<AAMount> mount;
    AAStation station;
    eng::NodeRef<eng::Node3D> gun_model;
    eng::NodeRef<eng::Node3D> gunner_eye, gunner_entry;

    bool offers(VehicleOp op) const override;
    eng::Vec3 vacate(const std::string& id) override;
    bool can_exit(const std::string& id) const override;
    VehicleHudState hud_state() const override;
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
    void on_destroyed() override;

    // Where the gunner's way in stands for the gun's present turn, in the truck's frame.
    eng::Vec3 gunner_entry_spot() const;
    // One frame: the jeep's, the sight's and the gunner's way in (tests call it).
    void frame(double delta);

protected:
    bool _keep_box(const BoxRecord& box) const override;
    void _process(double delta) override;
};

}  // namespace game
