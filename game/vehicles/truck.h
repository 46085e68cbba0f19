#pragma once
// The truck body the rocket, missile and anti-aircraft trucks share: the jeep's wheeled body
// tuned heavier, on six wheels, with a driver and a passenger and no cargo hold, a unit number
// in its title, and a box-and-wheels placeholder with a turret, a rack and jacks when its
// model is missing. A subclass sets its tuning before build() and adds what it carries.
#include <string>

#include "game/vehicles/jeep.h"

namespace game {

class Truck : public Jeep {
public:
    static constexpr float CAMERA_DISTANCE = 12.0f;
    static constexpr float PLACEHOLDER_WHEEL = 0.55f;

    explicit Truck(std::string name = "Truck");

    // Set by the factory before build().
    int number = 1;
    // The translation key of the title ("%d" filled with the number) and the driver's hint.
    std::string title_key = "ART_UNIT";
    std::string enter_hint = "HINT_ENTER_LAUNCHER";
    float chase_distance = CAMERA_DISTANCE;

    bool offers(VehicleOp op) const override;
    std::string title() const override;
    float camera_distance() const override { return chase_distance; }

protected:
    std::vector<std::string> _default_wheels() const override;
    void _cargo() override {}
    void _seats() override;
    std::unique_ptr<eng::Node3D> _placeholder() const override;
};

}  // namespace game
