/*
 * Picks the probe nearest the chest; the strict comparison leaves out one exactly at REACH and
 * keeps the first of equals.
 */
#include "game/vehicles/door_reach.h"

namespace game {

std::string DoorReach::nearest(const std::vector<Probe>& probes, const eng::Vec3& chest) {
    std::string best;
    float best_d = REACH;
    for (const Probe& p : probes)
        if (const float d = glm::length(p.at - chest); d < best_d) {
            best_d = d;
            best = p.name;
        }
    return best;
}

}  // namespace game
