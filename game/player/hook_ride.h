#pragma once
// The local player hanging on another peer's winch hook: while it holds him, each tick he
// stands under his own copy of the hook and moves with the helicopter; let go, he is set down
// in the cabin or keeps the helicopter's velocity in the open.
#include "engine/core/node.h"
#include "engine/core/node_ref.h"
#include "game/core/movement_owner.h"

namespace game {

class Winch;

class HookRide : public eng::Node, public MovementOwner {
public:
    static constexpr float BELOW = 1.9f;  // the feet under the hook

    HookRide() : eng::Node("HookRide") {}

    eng::NodeRef<Winch> winch;
    bool on_hook() const;

    // Taken on (a winch) or let go (null; inside: set down in the cabin).
    void set(Player& p, Winch* w, bool inside);

    Rank movement_rank() const override { return Rank::Hook; }
    Take take_tick(Player& p, double dt, eng::Vec2 move) override;
};

}  // namespace game
