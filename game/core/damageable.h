#pragma once
// What a weapon can hurt: vehicles, people, buildings and trees. Each implementer registers
// with its world's `Damageables` and the weapons call it directly; what a hit costs each kind
// (a share of the bullet, a hole, a blast radius) is the weapons' business, what it does to
// the thing hit is the implementer's.
#include <cstdint>
#include <optional>

#include "engine/core/math.h"

namespace eng {
class Node;
}

namespace game {

class Damageable {
public:
    enum class Kind { Vehicle, Person, Building, Tree };
    enum class Cause { Shot, Blast };

    struct Hit {
        eng::Node* body = nullptr;  // the body struck, none for a trunk
        int part = -1;              // the implementer's own index of what was struck (a building)
        float amount = 0.0f;
        eng::Vec3 at{0.0f};
        eng::Vec3 from{0.0f};       // where the shot came from
        Cause cause = Cause::Shot;
        uint64_t shooter = 0;       // the shooter's body (instance id), 0 unknown
    };

    virtual ~Damageable() = default;
    virtual Kind damage_kind() const = 0;

    // The part of this implementer a struck body (and its shape) is, or none when the body is
    // not one of its own. Bodies registered one by one are never asked.
    virtual std::optional<int> claims(const eng::Node* body, int shape) const {
        (void)body, (void)shape;
        return std::nullopt;
    }
    virtual void take_hit(const Hit& hit) = 0;
    // An explosion somewhere in the world: the implementer finds what of its own is near.
    virtual void take_blast(const eng::Vec3& pos, float radius, float amount) { (void)pos, (void)radius, (void)amount; }
    // A hole of this radius punched along dir (rockets, shells) into a part.
    virtual void take_hole(int part, const eng::Vec3& at, const eng::Vec3& dir, float radius) {
        (void)part, (void)at, (void)dir, (void)radius;
    }

    // Things that no body stands for (trunks): the first on the segment takes `amount` along
    // dir (nothing with 0, which only finds it) and gives the point it was struck.
    virtual std::optional<eng::Vec3> strike_on_ray(const eng::Vec3& from, const eng::Vec3& to, float amount,
                                                   const eng::Vec3& dir) {
        (void)from, (void)to, (void)amount, (void)dir;
        return std::nullopt;
    }
    // A shot passed along the segment (the windows on it break).
    virtual void ray_passed(const eng::Vec3& from, const eng::Vec3& to) { (void)from, (void)to; }
    // The point lies where a mark would hang in the air (inside a hole of a wall).
    virtual bool spares_mark(const eng::Vec3& at) const {
        (void)at;
        return false;
    }
};

}  // namespace game
