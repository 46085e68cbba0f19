#pragma once
// Orders to the world's launchers: how many rockets a salvo choice takes, which launchers a
// side has, the ground under a map point, and one order to several launchers at once (those
// another peer simulates are passed on to it as one "art_order" effect).
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/variant.h"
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
    int sent = 0;   // passed on to the peers that simulate them: they may still refuse
};

// A received "art_order", checked: known launcher ids only (at most IDS_MAX), a
// target on the map, the salvo choice clamped, the spread within 0..SPREAD_MAX.
struct ArtOrderRecord {
    static constexpr size_t IDS_MAX = 32;
    static constexpr float SPREAD_MAX = 200.0f;
    std::vector<int> eids;
    eng::Vec3 target{0.0f};
    int salvo = 1;
    int side = 0;
    float spread = 0.0f;
    static std::optional<ArtOrderRecord> decode(const eng::Variant& fx);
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

// A received order from a peer of `sender_side` (none for a sender not in the room): applied
// only when it orders for the sender's own side, and only to the listed launchers of that side
// which this peer simulates; everything else is left alone. The result of the order given.
FireOrderResult receive_order(World& w, const ArtOrderRecord& rec, std::optional<int> sender_side);

}  // namespace artillery
}  // namespace game
