#include "game/player/people_damage.h"

#include "game/combat/hit_routing.h"
#include "game/core/damageables.h"
#include "game/core/world.h"
#include "game/player/vitals.h"

namespace game {

void PeopleDamage::build(World& w) {
    PeopleDamage& p = w.get<PeopleDamage>();
    p._world = &w;
    w.get<Damageables>().add(&p);
}

// A soldier figure only bleeds: it is no one's to hurt.
std::optional<int> PeopleDamage::claims(const eng::Node* body, int) const {
    return HitRouting::person_kind(body) == HitRouting::Person::Person ? std::optional<int>(0) : std::nullopt;
}

// The shooter goes along, so that a bot's hit is his and not the local player's.
void PeopleDamage::take_hit(const Hit& h) {
    Vitals::shot(h.body, h.amount, h.from, h.at, h.shooter ? eng::Node::from_instance_id(h.shooter) : nullptr);
}

void PeopleDamage::take_blast(const eng::Vec3& pos, float radius, float amount) {
    if (_world) Vitals::blast(&_world->scene(), pos, radius, amount);
}

}  // namespace game
