/*
 * Turns a side and the two airfields into a standing place. The base transform is chosen first;
 * placement then prefers a spot by a post, falls back to that transform, and takes the height from
 * the ground below.
 */
#include "game/player/player_spawn.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/core/node3d.h"
#include "engine/physics/physics_world.h"
#include "game/combat/sides.h"
#include "game/player/player.h"
#include "game/world/airfield.h"

namespace game {

eng::Transform PlayerSpawn::base_spawn(const Airfield* base, const Airfield* jungle, bool jungle_switch, int side) {
    // A negative side means none is chosen yet and counts as the base side.
    bool other = side >= 0 && side != Sides::base_side();
    const Airfield* a = (jungle_switch || other) && jungle ? jungle : base;
    if (!a) a = jungle;
    if (!a) {
        eng::Log::warn("ИГРОК: нет аэродрома под ногами, игрок встаёт в начале координат");
        return eng::Transform();
    }
    return a->spawn("player");
}

void PlayerSpawn::place(Player& player, const eng::Transform& base, int side, const std::vector<Spawns::Post>& posts,
                        float aside) {
    eng::Transform spot = base.orthonormalized();
    const eng::PhysicsWorld* world = player.world();
    // Turns metres back into a slot index: 3.2 m / 1.6 gives 2. Rounding absorbs float error.
    int k = int(std::lround(aside / SLOT_STEP));
    if (auto s = Spawns::player_spot(side < 0 ? Sides::base_side() : side, world, posts, k, {player.instance_id()})) {
        spot = *s;
        // The spot was already picked with k, so shifting it again would count the slot twice.
        aside = 0.0f;
    }
    eng::Vec3 feet = spot.origin + spot.basis[0] * aside;
    // Strips and floors stand a little above the spawn's height: stand on what is there.
    if (world) feet = Spawns::ground_at(world, feet);
    float yaw = eng::Node3D::euler_from_basis(spot.basis).y;
    player.place(feet, yaw);
}

}  // namespace game
