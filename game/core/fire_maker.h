#pragma once
// What the world below the effects asks of them when something catches fire (a lit tree): a
// fire that burns out. The effects layer implements it; without one a plain marker stands in.
#include "engine/core/math.h"

namespace eng {
class Node3D;
}

namespace game {

class FireMaker {
public:
    virtual ~FireMaker() = default;
    // Fire and smoke under `on` at `at` (its frame), of a size, burning for `seconds`.
    virtual void burn(eng::Node3D* on, const eng::Vec3& at, float size, float seconds) const = 0;
};

}  // namespace game
