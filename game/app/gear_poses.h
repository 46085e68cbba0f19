#pragma once
// The row of posed soldier figures of the --gear_poses scene: eight bodies standing still with
// their weapons held, aimed up and down, beside the base gear cache; the last one plays the
// switch's action (with "blood", all of them do, with five blood marks each).
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace game {

class Avatar;
class World;

class GearPoses {
public:
    struct Figure {
        const char* gear;
        bool aimed;
        float pitch;
    };
    static const std::vector<Figure>& row();
    // The world-build stage: the scene once the world runs, when the switch asks for it.
    static void build(World& w);
    // The figures now, along x from cache - 7 m, 2 m apart; the player looks at them.
    static std::vector<Avatar*> make(World& w, const eng::Vec3& cache, const std::string& act);
    // The base gear cache: 9 m behind the base airfield's jeep spawn.
    static eng::Vec3 cache_point(World& w);
};

}  // namespace game
