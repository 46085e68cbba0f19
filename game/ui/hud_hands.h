#pragma once
// What the heads-up display reads of the player's hand weapons, filled by the weapons in the
// world's registry (`world.get<HudHands>()`), at any stage: the display asks every frame and
// shows nothing for hooks that are not set.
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
