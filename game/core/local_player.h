#pragma once
// What the weapons below the player ask of the local player: where his eyes are (a flash-bang
// blinds him), whether he lives, and whether he rides a vehicle (a missile flying at it warns
// him). The player implements it; the world context holds it as `local_player`.
#include <cstdint>

#include "engine/core/math.h"

namespace eng {
class Node3D;
}

namespace game {

class LocalPlayer {
public:
    virtual ~LocalPlayer() = default;
    // The standing eye above the feet.
    virtual eng::Vec3 eye_position() const = 0;
    // His body's instance id (a ray toward his eyes skips it).
    virtual uint64_t body_id() const = 0;
    // False once the world's vitals say he is dead.
    virtual bool alive() const = 0;
    // He sits in the vehicle or rides on it on foot.
    virtual bool aboard(const eng::Node3D* vehicle) const = 0;
    // He looks through his own eyes (not the chase view).
    virtual bool first_person() const { return true; }
};

}  // namespace game
