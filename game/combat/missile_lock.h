#pragma once
// The heavy-missile launch lock of this peer, shared by every missile launcher of both sides:
// while a heavy missile is ordered or flies, and for a while after it bursts, no other heavy
// missile order is taken. A hold that no burst ends lapses on its own. Kept in the world.
#include <functional>

namespace eng {
class Node;
}

namespace game {

class MissileLock {
public:
    static constexpr double LOCK_AFTER = 60.0;  // s closed after a burst
    static constexpr double HOLD_MAX = 150.0;   // s a hold lasts without a release

    // The game clock in seconds (ms since start / 1000); tests set their own.
    std::function<double()> clock;

    double now() const;
    void hold();
    // Ends a hold; after > 0 keeps the lock closed that long from now (never shortening it).
    void release(double after = LOCK_AFTER);
    // Seconds until an order is taken again: infinite while held, 0 when free.
    double left() const;
    bool held() const { return _hold_start >= 0.0; }

    // The lock of a node's world; null outside any world.
    static MissileLock* of(const eng::Node* any);

private:
    double _hold_start = -1.0;
    double _free_at = 0.0;
};

}  // namespace game
