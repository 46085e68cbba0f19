#pragma once
// The bot manager: one node "Bots" under the world's scene that builds both sides' squads on
// their airfields' bot spots, kits every soldier out of its side's armory, gives the brain its
// path grid from the static world, and each tick lets the brain move the soldiers it simulates.
// The world finds it as `World::bots`.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/node_ref.h"
#include "game/core/damageable.h"
#include "native/bots/bot_brain.h"

namespace game {

class Trooper;
class World;

class Bots : public eng::Node, public Damageable {
public:
    static constexpr int NET_PER_SIDE = 20;
    static constexpr int SQUAD_SIZE = 4;
    static constexpr int SIDES = 2;
    static constexpr int BOTS_MAX = 100;
    static constexpr int PER_SCALE = 20;  // bots a side's armory stocks for at scale 1
    static constexpr int PRIORITY = -20;  // after the world replication, before the rest

    // The weapons of each role in order of preference.
    static constexpr std::array<std::array<std::string_view, 5>, native::ROLE_COUNT> ROLE_WEAPONS{{
        {"rifle_heavy", "rifle_light", "rifle_battle", "mg_light", "smg_stock"},
        {"sniper_bolt", "sniper_dmr", "sniper_heavy", "rifle_scoped", ""},
        {"smg_stock", "smg_compact", "rifle_light", "", ""},
        {"launcher", "launcher_guided", "", "", ""},
    }};
    // The engagement range by gear kind.
    static float range_of(const std::string& kind);

    Bots();
    ~Bots() override;

    // The world-build stage: the armories, then the manager, unless "nobots".
    static void build(World& w);

    // Joins the world (its registry, its damage, its people links) and builds the squads.
    void setup(World& w);
    // Bots per side: NET_PER_SIDE online, else the settings' count clamped to 0..BOTS_MAX.
    static int count(const World& w, int side);
    // Builds every squad anew with a new brain.
    void rebuild();

    // The soldiers; a soldier's index is its id in the brain.
    std::vector<eng::NodeRef<Trooper>> troopers;
    native::BotBrain* hive() const { return _hive.get(); }
    // Makes the brain at each rebuild; unset, the game's own. A test seam.
    std::function<std::unique_ptr<native::BotBrain>()> make_brain;

    // The base point of a side (its airfield's spawn "player").
    eng::Transform base_of(int side) const;
    // Where bot n of a side is placed: its spot, moved to the nearest free place, raised 0.3 m.
    eng::Vec3 spawn_spot(int side, int n) const;
    // Bot n's home: its spot itself.
    eng::Vec3 wait_spot(int side, int n) const;
    std::vector<Trooper*> of_side(int side) const;
    // The yaw from a point toward the enemy base.
    float yaw_to_enemy(int side, const eng::Vec3& from) const;
    // The role the n-th soldier of a side gets by default.
    static int default_role(int n);

    // A kit from the side's armory: weapon of the role, grenades, binoculars, vest, medic gear.
    void equip(Trooper& t);
    Trooper* by_rid(uint64_t body_id) const;
    // The first soldier simulated here within 3 m of a point.
    Trooper* shooter_near(const eng::Vec3& at) const;
    std::vector<eng::Vec3> spotted(int side) const;

    // What the soldiers tell their manager.
    void hit_notice(Trooper& t, const eng::Vec3& from);
    void on_down(Trooper& t);
    void on_revived(Trooper& t);
    void on_dead(Trooper& t);

    // Damage: bullets reach the soldiers through the people's routing; blasts through here.
    Kind damage_kind() const override { return Kind::Person; }
    void take_hit(const Hit&) override {}
    void take_blast(const eng::Vec3& pos, float radius, float amount) override;

    // Whether this peer simulates the bots (offline, or the room's host).
    bool simulating() const;

protected:
    void _physics_process(double delta) override;
    void _exit_tree() override;

    // The fight set-up of "botfight": squads 1 and 2 of each side on guard near (700, -600).
    void fight_setup();
    static constexpr float LOG_EVERY = 5.0f;

private:
    void build_nav(native::BotBrain& brain);
    void feed_actors();
    void carry_out(const native::HiveEvent& e);
    void log_tick(float dt);
    void link_people();

    World* _world = nullptr;
    eng::NodeRef<native::BotBrain> _hive;
    std::vector<native::HiveEvent> _events;
    std::vector<native::HiveActor> _actors;
    float _log_t = 0.0f;
    double _brain_us = 0.0;
    int _drives = 0, _shots = 0;
    bool _in_damage = false;
    uint32_t _rng = 0x2545F491u;
    float rand01();
};

}  // namespace game
