/*
 * Keeps the start of a hold and the time the cool-down ends, and works out the seconds left from
 * the clock on each call.
 */
#include "game/combat/missile_lock.h"

#include <algorithm>
#include <limits>

#include "engine/core/clock.h"
#include "game/core/world.h"

namespace game {

double MissileLock::now() const { return clock ? clock() : double(eng::Clock::ticks_msec()) / 1000.0; }

void MissileLock::hold() { _hold_start = now(); }

void MissileLock::release(double after) {
    _hold_start = -1.0;
    // With 100 already set, a release of 60 at time 30 gives 90, so 100 stands.
    if (after > 0.0) _free_at = std::max(_free_at, now() + after);
}

double MissileLock::left() const {
    const double t = now();
    if (_hold_start >= 0.0 && t - _hold_start < HOLD_MAX) return std::numeric_limits<double>::infinity();
    return std::max(0.0, _free_at - t);
}

MissileLock* MissileLock::of(const eng::Node* any) {
    World* w = World::of(any);
    return w ? &w->get<MissileLock>() : nullptr;
}

}  // namespace game
