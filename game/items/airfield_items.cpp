/*
 * Makes one item for each position of each layout entry, skips kinds for which Item::make gives
 * null, and sets each to sleep once it hangs under the airfield.
 */
#include "game/items/airfield_items.h"

#include <memory>

#include "game/items/item.h"
#include "game/world/airfield.h"

namespace game {

void AirfieldItems::place(Airfield& a) {
    if (!a.items_wanted()) return;
    for (const auto& g : a.layout.items)
        for (const auto& p : g.at) {
            std::unique_ptr<Item> item = Item::make(g.kind);
            if (!item) continue;
            item->set_transform(Airfield::placed(p.x, 0.06f, p.z, p.rot));
            auto* it = static_cast<Item*>(a.add_child(std::move(item)));
            it->set_sleeping(true);
        }
}

}  // namespace game
