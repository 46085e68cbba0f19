#pragma once
// Which door of an aircraft a person works with the door key or leaves by: the door whose probe
// point is nearest his chest (1 m over his feet), when it is within reach.
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace game {

class DoorReach {
public:
    static constexpr float CHEST = 1.0f;  // m over the feet
    static constexpr float REACH = 1.8f;  // m

    struct Probe {
        std::string name;
        eng::Vec3 at{0.0f};
    };
    // The chest over world feet.
    static eng::Vec3 chest(const eng::Vec3& feet) { return feet + eng::Vec3(0.0f, CHEST, 0.0f); }
    // The probes and the chest in one frame (the aircraft's or the world's); "" when none is near.
    static std::string nearest(const std::vector<Probe>& probes, const eng::Vec3& chest);
};

}  // namespace game
