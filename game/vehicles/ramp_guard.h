#pragma once
// Whether anything heavy stands on a carrier's ramp: a closing ramp holds where it is while
// it would crush a vehicle or a heavy item. People are no rigid bodies and never hold it.
#include <vector>

namespace eng {
class CollisionObject;
}

namespace game {

class RampGuard {
public:
    static constexpr float MIN_MASS = 5.0f;  // kg: lighter things are pushed aside
    static constexpr float HEADROOM = 2.0f;  // m of space over each ramp box that is searched
    static constexpr float LIFT = 1.05f;     // m the searched box is raised along the ramp's up
    static constexpr int MAX_HITS = 16;      // enough that a crowd on the ramp hides no jeep

    // shapes: indices of the carrier's own ramp boxes; other kinds of shape are passed over.
    static bool blocked(const eng::CollisionObject& carrier, const std::vector<int>& shapes);
};

}  // namespace game
