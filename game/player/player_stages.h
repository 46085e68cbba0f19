#pragma once
// The player's steps of the world build: the soldier at its side's spawn, the camera that
// follows it, and the test switches that stand and turn it ("at", "look", "tp", "stance").
#include "engine/core/math.h"

namespace game {

class World;

class PlayerStages {
public:
    // "player": made, given the world's vehicles, placed at its side's spawn; placed again once
    // the world is ready, and after the side choice of the mode screen.
    static void build_player(World& w);
    // With the depot (its stage): the vehicles it makes join the player's list.
    static void follow_depot(World& w);
    // "rig": the camera rig, current, following the player.
    static void build_rig(World& w);
    // "player_switches": the view switches of the command line, through the player.
    static void switches(World& w);
    // The side spawn placement with the slot offset (0 offline); a seated player stays put.
    // aside below 0: the room member's offset (1.6 m per slot after the first), 0 offline.
    static void place_at_side(World& w, float aside = -1.0f);
    // The map's jump to `at` (height 0): a seated player's vehicle goes 0.3 m above it, upright
    // on its old heading, at rest and spared the crash check; one on foot stands 0.2 m above.
    // Another peer's vehicle stays where it is, since its states would pull it back.
    static void teleport(World& w, const eng::Vec3& at);
};

}  // namespace game
