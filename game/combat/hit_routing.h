#pragma once
// Where a bullet or blast goes once it has met something: the per-world table of hooks that
// the weapons call for people, vehicles, buildings, trees, effects, marks, gear and the
// network. Each subsystem fills its own group when it is built; an empty hook is skipped, so
// a world without (say) effects still routes damage. Tests fill them with fakes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/core/math.h"
#include "engine/core/variant.h"
#include "game/world/tree_key.h"

namespace eng {
class Node;
class Node3D;
}  // namespace eng

namespace game {

class HitRouting {
public:
    // What a body is to a bullet.
    enum class Person { None, Person, Figure };

    struct People {
        // Who a body is. Unset: a body with the meta "person" is a person ("figure": the static
        // soldier figure, which only bleeds), else character bodies are people, nothing else is.
        std::function<Person(eng::Node* body)> kind;
        // A bullet in a person: `shot` of the vitals (body, damage, from, hit point, the bot that
        // fired or none).
        std::function<void(eng::Node* body, float dmg, const eng::Vec3& from, const eng::Vec3& at, eng::Node* bot)>
            shot;
        // An explosion's share for the local player, and for the bots this peer simulates.
        std::function<void(const eng::Vec3& pos, float radius, float dmg)> blast;
        std::function<void(const eng::Vec3& pos, float radius, float dmg)> bots_blast;
        // The bot whose body has this id, or none.
        std::function<eng::Node*(uint64_t body_id)> bot_by_body;
    } people;

    struct Vehicles {
        // `hit` of the vehicle's hit points (kind "shot" or "blast").
        std::function<void(eng::Node* vehicle, float amount, const eng::Vec3& at, const char* kind)> hit;
    } vehicles;

    struct Buildings {
        // The building whose wall is this collider's shape (its index), or -1.
        std::function<int(eng::Node* collider, int shape)> wall_of;
        std::function<void(int building, float amount, const eng::Vec3& at)> damage;
        // Breaks the windows the segment crosses.
        std::function<void(const eng::Vec3& from, const eng::Vec3& to)> windows_ray;
        // The point lies inside a wall hole (no mark there).
        std::function<bool(const eng::Vec3& at)> in_hole;
        std::function<void(const eng::Vec3& pos, float radius, float dmg)> blast;
        // A hole of this radius through the building's wall along dir (rockets, shells).
        std::function<void(int building, const eng::Vec3& at, const eng::Vec3& dir, float radius)> hole;
    } buildings;

    struct Trees {
        struct Hit {
            TreeKey key;
            eng::Vec3 point{0.0f};
        };
        // The first trunk on the segment, if any.
        std::function<std::optional<Hit>(const eng::Vec3& from, const eng::Vec3& to)> on_ray;
        std::function<void(const TreeKey& key, float dmg, const eng::Vec3& dir)> hit;
        std::function<void(const eng::Vec3& pos, float radius)> blast;
    } trees;

    struct Effects {
        // Sparks on metal, dust elsewhere.
        std::function<void(const eng::Vec3& at, const eng::Vec3& normal, bool metal)> impact;
        std::function<void(const eng::Vec3& at, const eng::Vec3& normal)> blood;
        std::function<void(const eng::Vec3& from, const eng::Vec3& to)> tracer;
        std::function<void(const eng::Vec3& at, float size)> explosion;
    } fx;

    struct Marks {
        std::function<void(const eng::Vec3& at, const eng::Vec3& normal)> world_hole;
        std::function<void(eng::Node* body, const eng::Vec3& at, const eng::Vec3& normal)> body_hole;
        // A blood mark on the person's model.
        std::function<void(eng::Node* person, const eng::Vec3& at, const eng::Vec3& dir)> blood;
        std::function<void(const eng::Vec3& at, const eng::Vec3& normal, float radius)> scorch;
    } marks;

    struct Gear {
        // The gun report of a catalogue id ("" for the default report) at a point.
        std::function<void(const eng::Vec3& at, const std::string& id)> shot_sound;
    } gear;

    struct Net {
        std::function<bool()> online;
        // This peer simulates the body (only the owner pushes it).
        std::function<bool(eng::Node* body)> owned;
        // Queues an effect record ("shot", "gun") for the other peers.
        std::function<void(const std::string& kind, eng::Variant record)> queue_fx;
        // A body's entity id (0: not networked) and the node of an entity id (none: unknown).
        std::function<int(eng::Node* body)> eid_of;
        std::function<eng::Node*(int eid)> node_of;
    } net;

    // The hooks' answers with their defaults for a hook that is unset.
    Person person_kind(eng::Node* body) const;
    bool online() const { return net.online && net.online(); }
    bool owned(eng::Node* body) const { return !online() || !net.owned || net.owned(body); }
    int wall_of(eng::Node* collider, int shape) const {
        return buildings.wall_of ? buildings.wall_of(collider, shape) : -1;
    }
    bool in_hole(const eng::Vec3& at) const { return buildings.in_hole && buildings.in_hole(at); }
};

}  // namespace game
