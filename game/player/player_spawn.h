#pragma once
// Where the player stands at start, after the side choice and on respawn: beside a standing
// command post of its side, else at its airfield's "player" spawn, room members side by side.
#include <vector>

#include "engine/core/math.h"
#include "game/world/spawns.h"

namespace game {

class Airfield;
class Player;

class PlayerSpawn {
public:
    static constexpr float SLOT_STEP = 1.6f;

    // The jungle airfield's "player" spawn with the switch "jungle" or for a side other than
    // the base side, else the base airfield's; the origin (with a warning) when neither exists.
    static eng::Transform base_spawn(const Airfield* base, const Airfield* jungle, bool jungle_switch, int side);
    // The offset of a room member: 1.6 m per slot after the first, 0 offline.
    static float slot_offset(int slot) { return slot > 1 ? SLOT_STEP * float(slot - 1) : 0.0f; }
    // Stands the player at a free spot by a post of its side, else `aside` metres along the
    // base spawn's x axis, facing the spot's yaw, at rest.
    static void place(Player& player, const eng::Transform& base, int side, const std::vector<Spawns::Post>& posts,
                      float aside = 0.0f);
};

}  // namespace game
