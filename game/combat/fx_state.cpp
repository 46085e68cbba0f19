/*
 * Ties effects bookkeeping to a world: a node leads to its world's state, busy deadlines are
 * compared with one replaceable clock, and pool keys get stable batch ids.
 */
#include "game/combat/fx_state.h"

#include <memory>

#include "engine/core/clock.h"
#include "game/core/world.h"

namespace game {

FxState* FxState::of(const eng::Node* node) {
    World* w = World::of(node);
    return w ? &w->get<FxState>() : nullptr;
}

double FxState::now() const { return clock ? clock() : eng::Clock::seconds(); }

int FxState::blasts() const {
    double t = now();
    int n = 0;
    // Holders are never removed here; a freed, detached or expired one simply stops counting.
    for (auto& h : holders)
        if (h.node.valid() && h.node->is_inside_tree() && h.busy_until > t) ++n;
    return n;
}

uint64_t FxState::batch_of(const std::string& key) {
    auto it = _batches.find(key);
    if (it != _batches.end()) return it->second;
    // Distinct per world and key; the address keeps two worlds apart.
    uint64_t id = (uint64_t(reinterpret_cast<uintptr_t>(this)) << 16) ^ uint64_t(_batches.size() + 1);
    _batches.emplace(key, id);
    return id;
}

}  // namespace game
