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
#include "engine/core/signal.h"
#include "game/core/bot_roster.h"
#include "game/core/damageable.h"
#include "native/bots/bot_brain.h"

namespace game {

class BotCombat;
class BotOrders;
class BotRides;
class BotSeats;
class Trooper;
class World;

class Bots : public eng::Node, public Damageable, public BotRoster {
public:
    static constexpr int NET_PER_SIDE = 20;
    static constexpr int SQUAD_SIZE = 4;
    static constexpr int SIDES = 2;
    static constexpr int BOTS_MAX = 100;
    static constexpr int PER_SCALE = 20;  // bots a side's armory stocks for at scale 1
    static constexpr int PRIORITY = -20;  // after the world replication, before the rest
    static constexpr float VEHICLE_EVERY = 1.0f;
    static constexpr float COMMANDER_EVERY = 30.0f;
    static constexpr float GRAVITY = 9.8f;
    static constexpr float BULLET_SPEED = 700.0f;  // a weapon without its own
    static constexpr float THROW_UP = 35.0f;        // degrees above the horizontal
    // The plane's jumpers leave 1 m up and 10.5 m behind its centre, one every 0.7 s after
    // the first at 0.8 s; the ramp closes 2 s after the last.
    static constexpr eng::Vec3 PLANE_JUMP{0.0f, 1.0f, -10.5f};
    static constexpr float JUMP_FIRST = 0.8f, JUMP_EVERY = 0.7f, RAMP_AFTER = 2.0f, JUMP_SPEED = 0.6f;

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
    // The stage after the network's: rebuilt or reapplied as rooms are entered and left.
    static void follow_net(World& w);
    // Bots per side: NET_PER_SIDE online, else the settings' count clamped to 0..BOTS_MAX.
    static int count(const World& w, int side);
    // Builds every squad anew with a new brain.
    void rebuild();
    // The switch "botmove": squad 1 of the player's side ordered to its point.
    void move_test();
    // The "botattack" scene: squad 5 of the player's side boards its side's last attack
    // helicopter (transport with "transport") and moves on the enemy base.
    void attack_test();

    // The soldiers; a soldier's index is its id in the brain.
    std::vector<eng::NodeRef<Trooper>> troopers;
    native::BotBrain* hive() const { return _hive.get(); }
    // Microseconds the brain's steps took since the last bot log line (or the start).
    double brain_usec() const { return _brain_us; }
    // Makes the brain at each rebuild; unset, the game's own. A test seam.
    std::function<std::unique_ptr<native::BotBrain>()> make_brain;
    std::unique_ptr<BotOrders> orders;
    // The rides (the squads' vehicles; unset at setup: the squads' own) and the combat events
    // turn into; tests replace them.
    std::unique_ptr<BotRides> rides;
    // The soldiers' vehicle seats.
    std::unique_ptr<BotSeats> seats;
    std::unique_ptr<BotCombat> combat;
    // The most puppets this peer has shown at once.
    int max_puppets = 0;
    // A kill-feed line: a soldier went down by a player's hand.
    eng::Signal<std::string> feed_line;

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
    // Back at its spot, kit and orders anew.
    void respawn(Trooper& t);
    // Into a vehicle's seat (a real seat or a "cabin%d" place); whether it now sits there.
    bool enter_vehicle(Trooper& t, eng::Node3D* vehicle, const std::string& seat);
    // Out of its vehicle, standing beside it.
    void leave_vehicle(Trooper& t);
    void forget_rides();
    // Whoever of ours sits in a wreck dies with it.
    void vehicle_destroyed(eng::Node3D* vehicle);
    // This peer took over a soldier another peer simulated.
    void adopt(Trooper& t);

    // What the network world sees.
    int bot_total() const override { return int(troopers.size()); }
    eng::Node3D* bot_node(int index) const override;
    void bind_bot(int index, int eid, bool puppet) override;
    BotNetState bot_state(int index) const override;
    void show_bot_state(int index, const BotNetState& s) override;
    void receive_orders(const BotOrdersEvent& e) override;
    void receive_kill(const BotKillEvent& e) override;
    void seat_bot(int eid, eng::Node3D* vehicle, const std::string& seat) override;

    // The shot a "fire" event makes: from the eye toward the aim, raised by half the drop over
    // the flight. The throw of a "grenade" event from the feet toward a target.
    struct Shot {
        eng::Vec3 from{0.0f}, vel{0.0f};
    };
    static std::optional<Shot> bullet(const eng::Vec3& eye, const eng::Vec3& aim, float speed);
    static Shot throw_at(const eng::Vec3& feet, const eng::Vec3& target);

    // Damage: bullets reach the soldiers through the people's routing; blasts through here.
    Kind damage_kind() const override { return Kind::Person; }
    void take_hit(const Hit&) override {}
    void take_blast(const eng::Vec3& pos, float radius, float amount) override;

    // Whether this peer simulates the bots (offline, or the room's host).
    bool simulating() const;
    World* world() const { return _world; }

protected:
    void _physics_process(double delta) override;
    void _exit_tree() override;

    // The fight set-up of "botfight": squads 1 and 2 of each side on guard near (700, -600).
    void fight_setup();
    static constexpr float LOG_EVERY = 5.0f;

private:
    void build_nav(native::BotBrain& brain);
    // A building's boxes changed: the navigation mesh under it is redone, one building a tick
    // from the next tick on (a heavy blast brings down several at once).
    void building_reshaped(int i);
    void redo_reshaped();
    void redo_nav(int i);
    void feed_actors();
    void carry_out(const native::HiveEvent& e);
    void plane_drop(Trooper& pilot);
    void run_jumps();
    void jump(Trooper& t, eng::Node3D* plane);
    void kill_line(const Trooper& t, int slot);
    void log_tick(float dt);
    void link_people();

    // The plane's jumps and its ramp's closing, by the manager's clock; weak handles, since a
    // rebuild or a wreck may free either first.
    struct Jump {
        double at = 0.0;
        eng::NodeRef<Trooper> who;
        eng::NodeRef<eng::Node3D> plane;
        bool ramp = false;  // the ramp closes rather than someone jumping
    };
    std::vector<Jump> _jumps;
    double _clock = 0.0;
    float _vehicle_t = 0.0f, _commander_t = COMMANDER_EVERY;

    World* _world = nullptr;
    eng::NodeRef<native::BotBrain> _hive;
    eng::NodeRef<native::BotBrain> _cover_given;  // the brain last handed the vegetation
    struct NavArea {
        int handle;
        native::NavRect rect;
    };
    std::vector<NavArea> _nav_areas;
    struct Reshaped {
        int building;
        uint64_t tick;
    };
    std::vector<Reshaped> _reshaped;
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
