#pragma once
// The squads' vehicle rides as the manager drives them: a tick every second, the plane's drop
// and parking reported by its pilot, and every ride forgotten at a rebuild. Until the rides
// themselves arrive the manager holds this, which does nothing.
namespace game {

class Trooper;

class BotRides {
public:
    virtual ~BotRides() = default;
    virtual void vehicles_tick() {}
    virtual void plane_dropped(Trooper& /*pilot*/) {}
    virtual void plane_parked(Trooper& /*pilot*/) {}
    virtual void forget_rides() {}
};

}  // namespace game
