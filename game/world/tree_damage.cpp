/*
 * Connects the weapons' damage interface to the forest of one world, passing blasts and ray hits
 * on to TreeBreak. build must run first, as it sets the world pointer the other methods need.
 */
#include "game/world/tree_damage.h"

#include "game/core/damageables.h"
#include "game/core/world.h"
#include "game/world/tree_break.h"
#include "game/world/vegetation.h"

namespace game {

void TreeDamage::build(World& w) {
    TreeDamage& t = w.get<TreeDamage>();
    t._world = &w;
    w.get<Damageables>().add(&t);
}

// A trunk is only ever struck along a ray, where its key is known.
void TreeDamage::take_hit(const Hit&) {}

void TreeDamage::take_blast(const eng::Vec3& pos, float radius, float) {
    // The amount is unused: distance against radius alone decides what happens to each tree.
    if (_world) TreeBreak::blast(&_world->scene(), pos, radius);
}

std::optional<eng::Vec3> TreeDamage::strike_on_ray(const eng::Vec3& from, const eng::Vec3& to, float amount,
                                                   const eng::Vec3& dir) {
    Vegetation* veg = _world ? _world->vegetation.get() : nullptr;
    auto t = veg ? veg->tree_on_ray(from, to) : std::nullopt;
    if (!t) return std::nullopt;
    // With no damage to deal, the call still reports where the ray meets a trunk.
    if (amount > 0.0f) TreeBreak::hit_tree(&_world->scene(), t->key, amount, dir);
    return t->point;
}

}  // namespace game
