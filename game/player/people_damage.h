#pragma once
// People as something weapons hurt: every person body (the local player, bots, other peers'
// players) is claimed here and its hit goes to `Vitals::shot`, which finds whose it is; a
// blast reaches the local player through `Vitals::blast` (each peer hurts its own player).
#include "game/core/damageable.h"

namespace game {

class World;

class PeopleDamage : public Damageable {
public:
    // The world's people join its damage registry (once; a second call changes nothing).
    static void build(World& world);

    Kind damage_kind() const override { return Kind::Person; }
    std::optional<int> claims(const eng::Node* body, int shape) const override;
    void take_hit(const Hit& hit) override;
    void take_blast(const eng::Vec3& pos, float radius, float amount) override;

private:
    World* _world = nullptr;  // the world this state belongs to
};

}  // namespace game
