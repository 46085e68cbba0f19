#pragma once
// What the thrown and fired projectiles share: the node they fly under, facing along the
// flight, one-shot sounds, trails left to fade where they stand, the records other peers get
// (checked and capped on the way in). Grenades, rockets, guided
// missiles, tank shells, flares and smoke screens each live in their own file.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node_ref.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "engine/render/resources.h"
#include "game/core/damageables.h"

namespace eng {
class Node;
class Node3D;
struct RayHit;
}  // namespace eng

namespace game {

class NetLink;
class World;

// A received projectile record, checked: points inside the map, directions unit vectors
// (a direction of length outside 0.5..1.5 is no direction), speeds bounded, the gear id one
// of the catalogue's. Kinds "gren", "rocket", "gmsl", "tshell", and "flare" (a burst: the
// carrier velocity and the side as `dir`) and "smoke" (a screen: the level forward as `dir`).
struct ProjectileRecord {
    std::string kind;
    eng::Vec3 from{0.0f};
    eng::Vec3 dir{0.0f, 0.0f, -1.0f};  // "gren": the throw velocity
    eng::Vec3 vel{0.0f};               // "rocket", "flare": the carrier velocity
    bool heavy = false;
    std::string gear = "grenade_frag";
    int target = 0;  // "gmsl": the target's entity id
    // The shooter stamp: the body's entity id with the launch point and direction in its frame.
    int shooter = 0;
    eng::Vec3 local_from{0.0f}, local_dir{0.0f};
    static std::optional<ProjectileRecord> decode(const std::string& kind, const eng::Variant& fx);
};

class Projectiles {
public:
    // Remote copies alive at once; records beyond it are dropped.
    static constexpr int REMOTE_MAX = 64;
    static constexpr float THROW_MAX = 80.0f;     // m/s, a received throw
    static constexpr float CARRIER_MAX = 500.0f;  // m/s, a received carrier velocity

    // The world's shared state.
    struct State {
        // A flash-bang blinds the local player's screen for this long; with no one listening
        // (no display), a white screen flash fades over that time instead.
        eng::Signal<float> blinded;
        // A guided missile flies at the local player's vehicle (state, distance to it).
        eng::Signal<int, float> lock_warned;
        std::deque<eng::NodeRef<eng::Node>> remote;  // remote copies in flight
        eng::MeshPtr rocket_light, rocket_heavy, shell, smoke_ball;
        eng::MeshPtr puff_card;
        eng::MaterialPtr puff_mat;
        bool cap_warned = false;
        uint32_t seed = 0x9E3779B9u;  // the world's own draws (spin, spread); tests set it
    };
    static State* state(eng::Node* world);

    // The node a projectile flies under: the world's scene, or the node itself outside a world.
    static eng::Node3D* parent_of(eng::Node* world);
    // The checks every aimed launch shares: a world, a start on the map, a direction of some
    // length and a finite carrier velocity. Gives the parent to fly under (none, with a warning
    // naming what was refused) and the direction as a unit vector.
    struct Start {
        eng::Node3D* parent = nullptr;
        eng::Vec3 dir{0.0f};
    };
    static Start aimed_start(eng::Node* world, const eng::Vec3& from, const eng::Vec3& dir, const eng::Vec3& carrier_vel,
                             const char* refused);
    // The basis whose -Z points along dir (up hint: world up, or +X near the vertical).
    static eng::Mat3 facing(const eng::Vec3& dir);
    // A number meta whichever way it was stored (whole or not); `def` when absent.
    static double meta_num(const eng::Node* n, const std::string& key, double def);
    // A draw in [a, b) from the world's generator.
    static float random(eng::Node* world, float a, float b);
    // A one-shot positional sound at a point, freed when it ends; nothing for a missing file
    // when quiet (else a warning).
    static void sound(eng::Node* world, const eng::Vec3& at, const std::string& file, float ref_distance,
                      float pitch = 1.0f, float db = 0.0f, bool quiet = false);
    // Moves a trail into the world where it stands, stops it and frees it after `seconds`.
    static void leave_trail(eng::Node* trail, float seconds);
    // Frees a node after `seconds` of scene time.
    static void free_after(eng::Node* node, double seconds);

    // What a projectile's ray met: the body, whether it is a vehicle, the building wall (-1:
    // none), and whether its surface takes a burst with its normal (the static world only: not
    // a loose body, a vehicle, a wall or a person, where a scorch would hang in the air).
    struct Strike {
        eng::Node* body = nullptr;
        Damageables::Target target;  // what the body is to the world's implementers
        bool vehicle = false;
        int wall = -1;  // the building struck, or -1
        bool surface = false;
        // A hit of `amount` on the target, if it is of that kind.
        void take(Damageable::Kind kind, float amount, const eng::Vec3& at, Damageable::Cause cause) const {
            if (target.is(kind)) target.who->take_hit({body, target.part, amount, at, at, cause});
        }
    };
    // `damageables`: the world's, or none.
    static Strike strike_of(const Damageables* damageables, const eng::RayHit& hit);
    // A ray of a projectile on the weapon layers, passing through `exclude`.
    static eng::RayHit ray(eng::Node* world, const eng::Vec3& from, const eng::Vec3& to,
                           const std::vector<uint64_t>& exclude);

    // The shooter stamp of a record: "sh", "lf" and "ld" from the first excluded body that is
    // a networked entity; nothing without one.
    static void stamp(const NetLink& net, eng::Variant& record, const std::vector<uint64_t>& exclude,
                      const eng::Vec3& from, const eng::Vec3& dir);
    // Counts a remote copy in flight: false (the copy is not to be made) when REMOTE_MAX fly.
    static bool remote_room(eng::Node* world);
    static void remote_add(eng::Node* world, eng::Node* copy);
    // A received projectile record flown as a remote copy; false when dropped.
    static bool apply(eng::Node* world, const ProjectileRecord& rec);

    // The world-build stage: shared meshes and the test scene of the "rocket" switch.
    static void build(World& world);
};

}  // namespace game
