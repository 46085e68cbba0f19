#pragma once
// The forest as something weapons hurt: a trunk has no body, so a shot finds it along its
// segment through the vegetation's grid; hits and blasts go on to the tree breaking.
#include "game/core/damageable.h"

namespace game {

class World;

class TreeDamage : public Damageable {
public:
    // The world's trees join its damage registry (once; a second call changes nothing).
    static void build(World& world);

    Kind damage_kind() const override { return Kind::Tree; }
    void take_hit(const Hit& hit) override;
    void take_blast(const eng::Vec3& pos, float radius, float amount) override;
    std::optional<eng::Vec3> strike_on_ray(const eng::Vec3& from, const eng::Vec3& to, float amount,
                                           const eng::Vec3& dir) override;

private:
    World* _world = nullptr;  // the world this state belongs to
};

}  // namespace game
