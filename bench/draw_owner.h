#pragma once
// Who a drawn node belongs to, for the benches' listings: the node right below the main scene
// or an airfield (or below a vegetation level's "Levels" when asked), its number suffix dropped.
#include <cctype>
#include <string>

#include "engine/core/node.h"
#include "game/app/main_scene.h"

namespace benchkit {

inline std::string draw_owner(const eng::Node* n, bool below_levels = false) {
    std::string o = "?";
    for (; n && n->parent(); n = n->parent()) {
        const eng::Node* up = n->parent();
        if (dynamic_cast<const game::MainScene*>(up) || up->name() == "Airfield" || up->name() == "JungleAirfield" ||
            (below_levels && up->name() == "Levels")) {
            o = n->name();
            break;
        }
    }
    while (!o.empty() && (std::isdigit((unsigned char)o.back()) || o.back() == '@')) o.pop_back();
    return o;
}

}  // namespace benchkit
