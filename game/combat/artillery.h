#pragma once
// Orders to the world's launchers: how many rockets a salvo choice takes, which launchers a
// side has, the ground under a map point, and one order to several launchers at once (those
// another peer simulates are passed on to it as one "art_order" effect).
#include <array>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "game/combat/launcher.h"

namespace eng {
class Node3D;
}

namespace game {

class World;

struct FireOrderResult {
    int fired = 0;
    int out = 0;    // refused: not ready, out of range, no rockets
    int other = 0;  // of another side
};

namespace artillery {

inline constexpr std::array<const char*, 4> SALVOS = {"SALVO_1", "SALVO_3", "SALVO_THIRD", "SALVO_ALL"};

// Rockets a salvo choice fires: 1, 3, a third of the tubes (rounded up) or all, never more
// than are left; the choice is clamped to 0..3.
int salvo_count(int salvo, int total, int left);

// The launchers of a side (of every side for side < 0), freed ones skipped, in making order.
std::vector<Launcher*> launchers(World& w, int side = -1);
// The launcher a truck carries, or null.
Launcher* launcher_of(World& w, const eng::Node3D* body);

// The first hit of a ray from 400 m down to -10 m against the static world, else height 0.
eng::Vec3 ground_at(World& w, float x, float z);

// One order for several launcher bodies at a ground point, for a side (the player's side when
// side < 0) with a spread in metres.
FireOrderResult order(World& w, const std::vector<eng::Node3D*>& bodies, const eng::Vec3& target, int salvo,
                      int side = -1, float spread = 0.0f);

}  // namespace artillery
}  // namespace game
