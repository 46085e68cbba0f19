/*
 * Carries the player under a winch hook by overriding his position and velocity each tick while
 * the winch reference is valid, and settles both when he is let go.
 */
#include "game/player/hook_ride.h"

#include "game/player/player.h"
#include "game/vehicles/helicopter.h"
#include "game/vehicles/winch.h"

namespace game {

namespace {

eng::Vec3 heli_velocity(const Winch* w) {
    const Helicopter* h = w ? w->heli.get() : nullptr;
    return h ? Player::velocity_of(h) : eng::Vec3(0.0f);
}

}  // namespace

bool HookRide::on_hook() const { return winch.valid(); }

void HookRide::set(Player& p, Winch* w, bool inside) {
    if (w) {
        winch = w;
        return;
    }
    Winch* old = winch.get();
    winch.reset();
    // If the winch has vanished by the time of release, the player keeps the position and velocity
    // of his last tick.
    if (!old) return;
    if (inside) {
        p.set_global_position(old->inside_spot());
        p.velocity = eng::Vec3(0.0f);
    } else {
        p.velocity = heli_velocity(old);
    }
}

MovementOwner::Take HookRide::take_tick(Player& p, double /*dt*/, eng::Vec2 /*move*/) {
    const Winch* w = winch.get();
    if (!w) return Take::Pass;
    p.set_global_position(w->hook_pos() - eng::Vec3(0.0f, BELOW, 0.0f));
    p.velocity = heli_velocity(w);
    return Take::Carry;
}

}  // namespace game
