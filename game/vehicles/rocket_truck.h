#pragma once
// The rocket truck: the truck body with a rocket artillery launcher on its bed. Its driver
// chooses the salvo with the weapon keys and, at the fire key, asks for the map's target mode;
// it cannot drive off while the launcher is deployed. Online it sends the launcher's movers
// and its copies follow them.
#include <string>

#include "engine/core/node_ref.h"
#include "game/vehicles/truck.h"

namespace game {

class RocketLauncher;

class RocketTruck : public Truck {
public:
    static constexpr float HP = 260.0f;
    static constexpr float K_IMPACT = 7.0f;
    static constexpr float SMOKE_HEIGHT = 0.5f;

    explicit RocketTruck(std::string name = "RocketTruck");

    // After the truck's build, the launcher is made on its model.
    void build();

    RocketLauncher* launcher() const;

    bool offers(VehicleOp op) const override;
    void control(double delta) override;
    void select_weapon(int n) override;
    // The driver fired: the map's target mode for this truck, when it is of the player's side,
    // not a wreck, its launcher ready and the world has a map.
    void attack();
    VehicleHudState hud_state() const override;
    VehicleNetState net_state() const override;
    void net_apply(const VehicleNetState& state) override;
    uint8_t circular_movers() const override { return 1u << 1; }  // the launcher's yaw

protected:
    // The launcher this truck carries, made at the build.
    virtual RocketLauncher* _make_launcher();

private:
    eng::NodeRef<RocketLauncher> _launcher;
    // The fire control at the last driving tick; held at first, so a press already held when
    // the truck is first driven does not count.
    bool _fire_was = true;
};

}  // namespace game
