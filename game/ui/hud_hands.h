#pragma once
// Test seam: what the heads-up display reads of the hand weapons in place of the player's own
// (`world.get<HudHands>()`); a picture test fills it. Unset hooks fall back to the player's arms.
#include <functional>
#include <optional>
#include <string>

namespace game {

// The gear readout at the bottom right.
struct HandReadout {
    std::string title;          // the title shown ("" with empty hands: nothing is drawn)
    std::optional<int> rounds;  // a gear with a magazine: "rounds / spare"
    int spare = 0;              // the inventory's count of that gear's ammunition
    std::optional<int> count;   // a grenade: "×count"
};

struct HudHands {
    std::function<bool()> aiming;  // the weapon is raised to the eye
    std::function<bool()> scoped;  // an optical sight or the binoculars are up
    // With the binoculars up: their title alone; else the gear in hand.
    std::function<HandReadout()> readout;
};

}  // namespace game
