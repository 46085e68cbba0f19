#pragma once
// What the player decides about the bots: squads, roles, orders and the vehicles they may take,
// kept as a configuration dictionary ("bots": number -> entry, "squads": squads made empty).
// Offline there is one, saved with the settings; online one per side, shared by the side's
// players and applied by the peer that simulates the bots. Bots without an entry get their
// squad's default order, issued again by the commander every 30 s.
#include <array>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/variant.h"

namespace game {

class Bots;
class Trooper;
class World;

class BotOrders {
public:
    static constexpr std::array<const char*, 4> ORDER_NAMES{"BOT_ORDER_WAIT", "BOT_ORDER_MOVE", "BOT_ORDER_GUARD",
                                                            "BOT_ORDER_PATROL"};
    static constexpr std::array<const char*, 4> ROLE_NAMES{"BOT_ROLE_RIFLE", "BOT_ROLE_SNIPER", "BOT_ROLE_MEDIC",
                                                           "BOT_ROLE_ROCKET"};
    static constexpr float DEFAULT_RADIUS = 25.0f;  // an order without one
    static constexpr float ORDER_RADIUS = 30.0f;    // `order` without one
    static constexpr float REEQUIP_NEAR = 200.0f;   // a new role brings a new kit this near the base
    static constexpr float SIDE_STEP = 36.0f;       // squads of the move patterns pass the enemy base by this

    BotOrders(Bots& bots, World& world);

    // An order as the brain takes it: points in x/z (heights come from the ground when pushed).
    struct Order {
        int type = 0;
        std::vector<eng::Vec2> points;
        float radius = DEFAULT_RADIUS;
        bool operator==(const Order&) const = default;
    };
    // The default order of a squad between its own base and the enemy's.
    static Order default_order(int squad, const eng::Vec3& own, const eng::Vec3& enemy);
    // Squad, role and order numbers made whole in place (a read-back file has them as floats).
    static eng::Variant& normalize(eng::Variant& config);

    // The configuration of a side (-1: the player's) and a bot's entry in it (made when missing).
    eng::Variant& config(int side = -1);
    eng::Variant& entry(int number, int side = -1);
    // Whether a side's bots follow the configuration: online both, offline the player's only.
    bool player_controls(int side) const;

    // Where a soldier is headed, at height 0: the first point of its order (its entry's when
    // the player controls its side, else its squad's default), or its own bot spot.
    eng::Vec3 goal_of(const Trooper& t);

    void apply_side(int side);
    void apply_bot(Trooper& t);
    void commander_tick();

    // Changes by the player, for bots of his side by number; each is committed: offline saved
    // and applied, online shared with the side (and applied here when this peer simulates).
    void order(const std::vector<int>& numbers, int type, const std::vector<eng::Vec2>& points,
               float radius = ORDER_RADIUS);
    void clear_orders(const std::vector<int>& numbers);
    void set_role(const std::vector<int>& numbers, int role);
    void set_vehicles(const std::vector<int>& numbers, bool allow, const std::vector<int>& spots);
    void clear_vehicles(const std::vector<int>& numbers);
    void move_to_squad(const std::vector<int>& numbers, int squad);
    std::vector<int> squads();
    int new_squad();
    // The entry's "veh", or allowed to take any vehicle.
    eng::Variant vehicles_of(int number, int side = -1);

    // A side's shared configuration arrived (already checked): the bots whose entries changed
    // are applied.
    void net_receive(int side, const eng::Variant& config);
    // A room was entered or left, or its members changed: on leaving the shared configurations
    // go; the squads are rebuilt for the new counts, or applied again.
    void net_reset();

    // The shared configurations of the world's room, one per side.
    struct NetConfigs {
        std::array<eng::Variant, 2> side{eng::Variant::dict(), eng::Variant::dict()};
    };

private:
    World& world() const { return _world; }
    int player_side() const;
    void commit(const std::vector<int>& numbers);
    void apply_numbers(int side, const std::vector<int>& numbers, const std::vector<int>& old_roles);
    void push(Trooper& t, const Order& o);
    void push_default(Trooper& t);
    static Order order_of(const eng::Variant& entry);

    Bots& _bots;
    World& _world;
};

}  // namespace game
