/*
 * Resolves a struck body to whatever takes its damage: a hash lookup by instance id first, then a
 * walk over the implementers added once. The pointers are not owned, so an implementer must be
 * removed before it dies.
 */
#include "game/core/damageables.h"

#include <algorithm>

#include "engine/core/node.h"

namespace game {

void Damageables::add(Damageable* d) {
    // A repeated add changes nothing, so the first add fixes the asking order.
    if (d && std::find(_all.begin(), _all.end(), d) == _all.end()) _all.push_back(d);
}

void Damageables::add_body(const eng::Node* body, Damageable* d) {
    if (body && d) _bodies[body->instance_id()] = d;
}

void Damageables::remove(Damageable* d) {
    std::erase(_all, d);
    std::erase_if(_bodies, [d](const auto& e) { return e.second == d; });
}

void Damageables::remove_body(const eng::Node* body) {
    if (body) _bodies.erase(body->instance_id());
}

Damageables::Target Damageables::of(const eng::Node* body, int shape) const {
    if (!body) return {};
    if (auto it = _bodies.find(body->instance_id()); it != _bodies.end()) return {it->second, -1};
    for (Damageable* d : _all)
        if (auto part = d->claims(body, shape)) return {d, *part};
    return {};
}

}  // namespace game
