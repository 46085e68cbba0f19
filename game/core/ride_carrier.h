#pragma once
// What a vehicle that carries soldiers offers the bots riding it: where it is and how fast it
// goes (a jumper leaves with part of its speed), its ramp, and a seat given up at a jump. The
// plane implements it; tests use a fake carrier.
#include <string>

#include "engine/core/math.h"

namespace game {

class RideCarrier {
public:
    virtual ~RideCarrier() = default;
    virtual eng::Transform carrier_xform() const = 0;
    virtual eng::Vec3 carrier_velocity() const = 0;
    // 1 opens the ramp, 0 closes it.
    virtual void set_ramp_target(float target) = 0;
    // A soldier leaves a seat ("cabin%d" places are no seats and need nothing).
    virtual void give_up_seat(const std::string& /*seat*/) {}
};

}  // namespace game
