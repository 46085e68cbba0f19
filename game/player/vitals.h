#pragma once
// The local player's health and armour: hits by kind (the vest takes its share), death, revive
// and respawn. Its static operations route damage to people: a bullet or knife hit on anyone
// goes through `shot`, explosions reach the local player through `blast`, and a vehicle wrecked
// under him kills him through `vehicle_destroyed`. Only the local player has one.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/node_ref.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "game/items/armor_holder.h"
#include "game/player/person_event.h"

namespace eng {
class Node3D;
}

namespace game {

class Player;
class World;

// What the damage routing needs of bots: the bots fill it when they exist (one per world),
// tests fill it with fakes; unset, there are none. The other peers are the world's `NetLink`.
struct PersonLinks {
    struct Bot {
        uint64_t eid = 0;       // network entity id, 0 for none
        std::string nick;
        bool puppet = false;    // another peer simulates it
        // Its own hit points: damage, from, kind, the shooter's nick and slot.
        std::function<void(float, const eng::Vec3&, const std::string&, const std::string&, int)> hit;
    };
    std::function<std::optional<Bot>(eng::Node* body)> bot;
    std::function<std::optional<Bot>(uint64_t eid)> bot_by_id;
    // The bot simulated here within 3 m of a point.
    std::function<std::optional<Bot>(const eng::Vec3& at)> shooter_near;
};

class Vitals : public eng::Node, public ArmorHolder {
public:
    static constexpr float MAX_HP = 100.0f;
    static constexpr float RESPAWN = 10.0f;
    static constexpr float BLEED = 90.0f;
    static constexpr float REVIVE_HP = 35.0f;
    static constexpr float FALL_SAFE = 11.0f;
    // A single hit is never counted above this (a received amount is clamped to it).
    static constexpr float MAX_HIT = 1000.0f;
    // How far a reviver may stand from the body (a received revive from farther is refused).
    static constexpr float REVIVE_REACH = 4.0f;
    // The blast's cover ray leaves out this much next to the centre (the face the blast sits on).
    static constexpr float COVER_SKIP = 0.2f;

    Vitals();
    ~Vitals() override;

    // The world's local player vitals, or null.
    static Vitals* current(const eng::Node* any);
    // Names the node "Vitals", adds it under the player, makes it the world's current and
    // hooks it into the player's tick (dead, landed).
    static Vitals* setup(Player* player);
    // The world-build stage: the vitals of the world's player, and the people join the
    // world's damage registry.
    static void build(World& world);

    eng::NodeRef<Player> player;
    float hp = MAX_HP;
    bool dead = false;
    float dead_t = 0.0f;
    double last_hit_t = -10.0;
    int last_hit_by = 0;
    std::string last_hit_kind;
    uint64_t last_hit_bot = 0;
    std::string last_hit_bot_nick;

    eng::Signal<> died;
    eng::Signal<> respawn_requested;

    // Written by the inventory when a vest goes on or comes off.
    float armor() const override { return _armor; }
    float armor_max() const { return _armor_max; }
    void set_armor(float armor, float armor_max) override;

    // The share of a hit that the armour takes, by kind.
    static float armor_share(const std::string& kind);
    // Damage to the local player; nothing while dead, for 0 or less, or for a non-finite amount.
    void hit(float amount, const eng::Vec3& from = eng::Vec3(0.0f), const std::string& kind = "bullet", int by = 0,
             const PersonLinks::Bot* bot = nullptr);
    bool heal(float points);
    void revive();
    void respawn();
    bool can_be_revived() const { return dead && dead_t < BLEED; }
    void landed(float speed);
    // The fall damage of a landing speed (0 up to FALL_SAFE).
    static float fall_damage(float speed);

    // A bullet or knife hit on a person, wherever that person is simulated.
    static void shot(eng::Node* target, float damage, const eng::Vec3& from, const eng::Vec3& at = eng::Vec3(0.0f),
                     eng::Node* bot = nullptr);
    // An explosion's share for the local player (any node of the world names the world).
    static void blast(eng::Node* world, const eng::Vec3& centre, float radius, float damage);
    // The damage a blast deals at distance d with the cover factor (1 open, 0.35 covered).
    static float blast_amount(float d, float radius, float damage, float cover);
    // Kills the local player seated in a wrecked vehicle.
    static void vehicle_destroyed(eng::Node3D* vehicle, int by = 0, const std::string& why = "");

    // A received event that touches people, decoded at the network boundary; it is checked
    // against what its relay-stamped sender may do and ignored otherwise.
    static void receive(World& world, const PersonEvent& event);

    // Per-frame: the time dead, also called by tests.
    void advance(double dt);

protected:
    void _exit_tree() override;
    void _process(double delta) override;

private:
    void die();
    double now() const;
    static PersonLinks* links_of(const eng::Node* any);
    void set_view_third(bool third);

    float _armor = 0.0f;
    float _armor_max = 0.0f;
    bool _third_before = false;
};

}  // namespace game
