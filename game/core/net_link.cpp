/*
 * Reaches a node's link through its world; no world, no link or an offline link all read as
 * offline, where bodies count as owned here.
 */
#include "game/core/net_link.h"

#include "game/core/world.h"

namespace game {

NetLink* NetLink::online_of(const eng::Node* any) {
    World* w = World::of(any);
    NetLink* n = w ? w->net_link.get() : nullptr;
    return n && n->online() ? n : nullptr;
}

bool NetLink::owned_here(const eng::Node* body) {
    NetLink* n = online_of(body);
    return !n || n->owned(body);
}

}  // namespace game
