#pragma once
// The fold-out boarding ladders of the aircraft: a straight 45-degree incline from a door sill
// down and outward to the ground, two rails with rungs, and a box on the vehicle body that
// people walk up as a slope. The vehicle keeps the records, decides when a ladder is wanted,
// moves its fraction and poses it; the ladder's box can be stood on only once fully out.
#include "engine/core/math.h"
#include "game/vehicles/ladder_record.h"

namespace eng {
class CollisionObject;
}

namespace game {

class BoardingLadder {
public:
    static constexpr float W = 0.75f;          // width
    static constexpr float THICK = 0.06f;      // the box's thickness
    static constexpr float SWING_TIME = 0.9f;  // seconds for a full swing out or in

    // The ladder's mesh and its disabled box on the body, for a sill in body coordinates on
    // side +1 (left) or -1 (right); stowed (t 0) but not yet posed.
    static LadderRecord make(eng::CollisionObject* body, const eng::Vec3& sill, int side);
    // Stores t (0..1) and places the ladder and its box for it.
    static void pose(LadderRecord& ladder, float t);
    // One frame: the ladder swings toward out (wanted) or stowed at its fixed rate and is
    // posed while it moves or is out.
    static void step(LadderRecord& ladder, bool wanted, float dt);
    // The rungs of a ladder of that length.
    static int rungs(float length);
    // The ladder's top end and orientation in body coordinates at fraction t.
    static eng::Transform frame(const LadderRecord& ladder, float t);
};

}  // namespace game
