#pragma once
// The player's steps of the world build: the soldier at its side's spawn, the camera that
// follows it, and the test switches that stand and turn it ("at", "look", "tp", "stance").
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
};

}  // namespace game
