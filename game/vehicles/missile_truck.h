#pragma once
// The missile truck: a long many-axled truck with the heavy missile on its erector. All its
// axles steer about its middle; the weapon keys choose nothing (there is one missile), the
// fire key asks for the map's target mode like the rocket truck's.
#include <string>

#include "game/vehicles/rocket_truck.h"

namespace game {

class MissileLauncher;

class MissileTruck : public RocketTruck {
public:
    static constexpr float HP = 600.0f;
    static constexpr float K_IMPACT = 5.0f;
    static constexpr float STEER_REF = 6.9f;  // m from the middle at which an axle steers fully

    explicit MissileTruck(std::string name = "MissileTruck");

    void build();
    MissileLauncher* missile_launcher() const;
    void select_weapon(int) override {}
    // The share of the steering an axle at z takes: more toward either end, opposite behind.
    static float steer_share(float z);

protected:
    RocketLauncher* _make_launcher() override;
    std::vector<std::string> _default_wheels() const override;
    float _steer_ratio(const std::string& name, const eng::Vec3& centre) const override;
    std::unique_ptr<eng::Node3D> _placeholder() const override;
};

}  // namespace game
