#pragma once
// Who moves the player this tick instead of his own walk: a vehicle seat, the winch's hook, a
// free fall or a canopy. The player asks his owners in rank order (found through the world's
// `MovementOwners`); the first that takes the tick has moved him, the owners ranked after it
// are passed over, and when none takes it he walks on his own.
#include "engine/core/math.h"

namespace game {

class Player;

class MovementOwner {
public:
    // Asked in this order: a seat holds the body before a hook can, a hook before a fall.
    enum class Rank : int { Seat = 100, Hook = 200, Sky = 300 };
    // What the owner did with the tick.
    enum class Take {
        Pass,   // not his: the next owner is asked, then the player's own walk
        Hold,   // a seat holds the body; the hint is the seats'
        Carry,  // a hook placed the body; any cabin he rode is left
        Fall,   // the body falls; the hand weapon still works
    };

    virtual ~MovementOwner() = default;
    virtual Rank movement_rank() const = 0;
    // This tick's movement, with the walking input (x right, y forward, zero while modal).
    virtual Take take_tick(Player& p, double dt, eng::Vec2 move) = 0;
    // An owner ranked before this one took the tick (a seat or a hook ends a fall at once).
    virtual void passed_over(Player&) {}
};

}  // namespace game
