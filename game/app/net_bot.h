#pragma once
// The unattended test player of "--bot=ROLE:LOGIN:NICK:SECONDS": it registers (or signs in) at
// the relay, meets its pair in the room "nettest", plays its role's script on the online clock,
// prints "BOT <nick>: ..." lines and ends the process (codes in bot_report.h: 0 with its
// report printed and its own checks holding, 1 when one fails, 2 when it could not sign in,
// 3 when it did not finish in time, 4 for a role it does not play). The pair "host"/"guest":
// the host drives the home jeep in a circle (under "autodrive" at the given spot); the guest
// watches its copy, orders the side's first bot to guard and the first launcher to fire one
// rocket, hits the jeep for 30, chats, boards it as passenger and finally wrecks it ("botshot":
// a picture of the copy first); given "autodrive", the guest first takes the wheel of another
// base jeep through the relay and sends it round there, for the host to watch. The pair
// "heli"/"gunner": the pilot flies the attack helicopter up and crashes it, launches the heavy
// missile and a rocket barrage; the gunner rides it. The pairs "pilot"/"rider" (plane_pair.h)
// and "lifter"/"lifted" (lift_pair.h) have classes of their own. "late" joins a room in play
// and only reports (the host's changed world: a holed building, a felled tree). Each waits
// after its report for the other's (a chat line), so neither leaves before both have counted.
// The test password comes from KOLBRANT_TEST_PASS only; a relay not on this machine is refused
// without the switch "bot_remote".
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "game/app/bot_report.h"
#include "game/app/bot_schedule.h"

namespace game {

class BigMissile;
class LiftPair;
class NetSession;
class NetWorld;
class PlanePair;
class World;

class NetBot : public eng::Node {
public:
    static constexpr const char* ROOM = "nettest";
    static constexpr const char* PASS_ENV = "KOLBRANT_TEST_PASS";
    static constexpr double GRACE = 40.0;   // beyond `seconds` before giving up
    static constexpr double LINGER = 20.0;  // after the report, waiting for the other's
    static constexpr double TRACE_MS = 500.0;
    // Told to the room after the report; the other waits for it before leaving.
    static constexpr const char* REPORTED = "BOT отчёт готов";
    static constexpr const char* GREETING = "привет от гостя";
    static constexpr int CACHE_GID = 1001;

    NetBot();
    ~NetBot() override;

    // Stage "net_bot": with the switch "bot", the client joins the world.
    static void build(World& w);
    // Splits "ROLE:LOGIN:NICK:SECONDS"; false (with a warning) when it does not fit.
    bool setup(World& w, const std::string& value, const std::string& server);

    std::string role, login, nick, server;
    double seconds = 30.0;
    bool host_side() const { return bot::host_side(bot::role_of(role)); }

    // What the pairs' own classes use.
    World* world() const { return _world; }
    NetWorld* net() const;
    // "BOT <nick>: text".
    void say(const std::string& text) const;
    // Seated in the given vehicle, or in any when null.
    bool seated_in(const eng::Node3D* vehicle = nullptr) const;
    int players() const;

protected:
    void _ready() override;
    void _physics_process(double delta) override;
    void _process(double delta) override;

private:
    void print(const std::string& line) const;
    void on_chat(const std::string& from, const std::string& text);
    void drive_round(eng::Node3D* j);
    eng::Node3D* attack_heli() const;
    void heli_tick();
    void gunner_tick();
    void watch_heli(eng::Node3D* h);
    void crash(eng::Node3D* h);
    void heli_report();
    // At 14 s: the heavy missile at the first home jeep and every rocket truck's barrage.
    void barrage();
    // Notes the bursts of the heavy missiles this peer shows, with the vehicles near each.
    void watch_bursts();
    void zizo_report();
    void air_report();
    void extra_lines();
    void finish(int code);
    void on_changed();
    void on_rooms();
    void host_tick();
    void guest_tick();
    void trace(const eng::Node3D* jeep, double at_ms);
    void report();
    void look_at_change();
    // The host changes the world early (a hole in the first building, the nearest tree felled)
    // for a later entrant to find.
    void change_world();
    int holes() const;
    int fallen() const;
    eng::Node3D* jeep() const;
    // The guest's own jeep: the wheel asked of the relay, then driven round at _drive_at.
    void drive_own();
    // On the host, how far the copy of a jeep another member drives has gone.
    void watch_other();
    // The bots of the room: the host fells one of the enemy's, the guest watches the puppets
    // walk and fall and orders his side's first bot; the report tells what each saw.
    void watch_bots();
    std::string bots_report() const;
    // The bots whose entry carries the guest's marked radius and whose brain guards.
    int guarding() const;
    // "botshot": the guest faces the jeep's copy at 11 s and saves the view at 12 s.
    void botshot(eng::Node3D* jeep);
    static constexpr float ORDER_X = 640.0f, ORDER_Z = -520.0f;

    World* _world = nullptr;
    eng::NodeRef<NetSession> _session;
    eng::NodeRef<NetWorld> _net;
    std::string _pass;
    double _total = 0.0, _online = -1.0, _in_room = -1.0, _since_rooms = 0.0, _reported = -1.0;
    bot::Role _role = bot::Role::Unknown;
    BotSchedule _plan;
    bool _joined = false, _done = false, _signed_up_retry = false, _failed = false, _peer_reported = false;
    bool _chat = false;
    std::string _last_chat;
    bool _far_done = false;
    bool _hit1 = false, _seat = false, _hit2 = false, _changed = false, _looked = false;
    double _last_trace = -1.0;
    // The jeep as this peer shows it: the steps of its copy and how fast it went.
    eng::Vec3 _last_pos{0.0f};
    bool _has_last = false;
    double _travel = 0.0, _speed_sum = 0.0;
    int _speed_n = 0, _ticks_watched = 0, _extra = 0;
    std::vector<double> _steps;
    double _step_max = 0.0, _seated_t = -1.0;
    bool _asked_wheel = false;
    bool _was_seated = false, _rider = false;
    float _hp_mid = -1.0f;  // the jeep's lowest hit points above zero seen here
    bool _drive = false, _driving = false;
    eng::Vec2 _drive_at{0.0f};
    eng::NodeRef<eng::Node3D> _own, _other;
    eng::Vec3 _other_last{0.0f};
    double _other_moved = 0.0;
    std::vector<eng::Vec3> _bot_last;
    double _bot_moved = 0.0;
    int _bot_down = 0, _bot_lines = 0;
    bool _bot_felled = false, _bot_ordered = false, _bots_followed = false;
    // The attack helicopter as this peer sees it.
    eng::NodeRef<eng::Node3D> _heli_seen;
    bool _heli_known = false, _heli_wrecked = false, _asked_heli = false, _sat_told = false;
    double _alt_max = 0.0, _died_t = -1.0, _gunner_ask = 0.0;
    // The heavy missile: its target, and the vehicles within reach at its burst.
    std::vector<std::pair<eng::NodeRef<BigMissile>, eng::Vec3>> _missiles;
    bool _launched = false, _burst = false, _blast_known = false;
    eng::Vec3 _blast{0.0f};
    std::vector<eng::NodeRef<eng::Node3D>> _near;
    std::string _shot;
    // The most bots seen guarding under the guest's order here (a later order may replace it).
    int _ordered_max = 0, _ordered_ticks = 0;
    std::unique_ptr<PlanePair> _plane;
    std::unique_ptr<LiftPair> _lift;
};

}  // namespace game
