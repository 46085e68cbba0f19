#pragma once
// One kind of carryable prop from data/items.json, typed once when the file is read: the hint's
// title (not translated), the mass, whether one soldier can pick it up, and its nodes in the
// items library and, failing that, the props library.
#include <string>

namespace eng {
class Variant;
}

namespace game {

struct ItemKind {
    static constexpr float MASS = 10.0f;
    static constexpr float MIN_MASS = 0.1f, MAX_MASS = 100000.0f;

    std::string id;
    std::string name;  // the id when absent
    float mass = MASS;
    bool carry = false;
    std::string node;
    std::string fallback;

    // The kind of one entry; what cannot be read keeps its default, with a warning.
    static ItemKind read(const std::string& id, const eng::Variant& entry, const std::string& where);
};

}  // namespace game
