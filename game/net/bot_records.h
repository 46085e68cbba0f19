#pragma once
// The bot events of another peer, checked where they enter: a side's orders ("bcfg"), taken
// only from a player of that side and only with known squads, roles and orders, finite points
// on the map and bounded radii, capped in size; and a bot's kill line ("bkill").
#include <optional>

#include "engine/core/variant.h"
#include "game/core/bot_roster.h"

namespace game {

class BotRecords {
public:
    static constexpr int NUMBER_MAX = 100;  // bots a side may have
    static constexpr int SQUAD_MAX = 64;
    static constexpr size_t POINTS_MAX = 16;
    static constexpr size_t SPOTS_MAX = 64;
    static constexpr int SPOT_MAX = 4096;
    static constexpr double MAP_REACH = 20000.0;  // |x| and |z| of any point on the map
    static constexpr double RADIUS_MAX = 2000.0;

    // sender_side: the side the sending member plays on (none: unknown, refused).
    static std::optional<BotOrdersEvent> orders(const eng::Variant& ev, std::optional<int> sender_side);
    static std::optional<BotKillEvent> kill(const eng::Variant& ev);
    // One entry as kept, or none when any of its fields is out of bounds.
    static std::optional<eng::Variant> entry(const eng::Variant& e);
};

}  // namespace game
