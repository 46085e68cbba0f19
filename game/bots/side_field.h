#pragma once
// The airfield a side's bots and armory belong to: the base airfield for the base side, the
// jungle airfield for the other (read from the world's layouts, so it holds also when the
// jungle's buildings are left out).
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "game/world/airfield_layout.h"

namespace game {

class World;

class SideField {
public:
    static SideField of(const World& w, int side);

    AirfieldLayout layout;

    // The named spawn point, none when the layout lacks it.
    std::optional<eng::Transform> spawn(const std::string& name) const;
    // The base point: the spawn "player" (the origin without one).
    eng::Transform base() const;
    // Where bot n stands: the pads of "bot_spawns" (the base point without any) in turn.
    eng::Transform bot_spot(int n) const;
    std::vector<eng::Transform> pads() const;
};

}  // namespace game
