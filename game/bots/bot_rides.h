#pragma once
// The squads' vehicle rides as the manager drives them: a tick every second, the plane's drop
// and parking reported by its pilot, and every ride forgotten at a rebuild. This base does
// nothing; the manager holds the squads' rides (SquadRides) and tests put a recorder here.
namespace eng {
class Node3D;
}

namespace game {

class Trooper;

class BotRides {
public:
    virtual ~BotRides() = default;
    virtual void vehicles_tick() {}
    virtual void plane_dropped(Trooper& /*pilot*/) {}
    virtual void plane_parked(Trooper& /*pilot*/) {}
    virtual void forget_rides() {}
    // Whether a ride holds the vehicle (the depot leaves it alone then).
    virtual bool reserved(const eng::Node3D* /*vehicle*/) const { return false; }
};

}  // namespace game
