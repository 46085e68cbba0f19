#pragma once
// The world's registry of what can take damage (kept in the world context:
// `World::get<Damageables>()`). Implementers that stand for many bodies (people, buildings,
// trees) are added once and asked whether a struck body is theirs; a body that has its own
// implementer (a vehicle's hull) is added by its id. Nodes take themselves out when they leave.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "game/core/damageable.h"

namespace game {

class Damageables {
public:
    struct Target {
        Damageable* who = nullptr;
        int part = -1;
        explicit operator bool() const { return who != nullptr; }
        bool is(Damageable::Kind k) const { return who && who->damage_kind() == k; }
    };

    void add(Damageable* d);
    void add_body(const eng::Node* body, Damageable* d);
    // Takes the implementer out everywhere (its bodies too).
    void remove(Damageable* d);
    void remove_body(const eng::Node* body);

    // What a struck body is: its own implementer, else the first that claims it, else none.
    Target of(const eng::Node* body, int shape = -1) const;
    // The implementers added once, in the order they were added.
    const std::vector<Damageable*>& all() const { return _all; }

private:
    std::vector<Damageable*> _all;
    std::unordered_map<uint64_t, Damageable*> _bodies;
};

}  // namespace game
