#pragma once
// The unattended test player of "--bot=ROLE:LOGIN:NICK:SECONDS": it registers (or signs in) at
// the relay, meets its pair in the room "nettest", plays its role's script on the online clock,
// prints "BOT <nick>: ..." lines and ends the process: 0 with its report printed, 2 when it
// could not sign in, 3 when it did not finish in time. The pair "host"/"guest": the host's
// jeep goes round under "autodrive"; the guest watches its copy, hits it for 30, boards it as
// passenger and finally wrecks it; given "autodrive", the guest first takes the wheel of
// another base jeep through the relay and sends it round there, for the host to watch. Any
// other role joins and only reports (a later entrant
// checks the host's changed world: a holed building, a felled tree). The test password comes
// from KOLBRANT_TEST_PASS only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"

namespace game {

class NetSession;
class NetWorld;
class World;

class NetBot : public eng::Node {
public:
    static constexpr const char* ROOM = "nettest";
    static constexpr const char* PASS_ENV = "KOLBRANT_TEST_PASS";
    static constexpr double GRACE = 40.0;   // beyond `seconds` before giving up
    static constexpr double LINGER = 10.0;  // after the report, waiting for the other to leave
    static constexpr double TRACE_MS = 500.0;

    NetBot() : eng::Node("NetBot") {}

    // Stage "net_bot": with the switch "bot", the client joins the world.
    static void build(World& w);
    // Splits "ROLE:LOGIN:NICK:SECONDS"; false (with a warning) when it does not fit.
    bool setup(World& w, const std::string& value, const std::string& server);

    std::string role, login, nick, server;
    double seconds = 30.0;
    bool host_side() const { return role == "host"; }

protected:
    void _ready() override;
    void _physics_process(double delta) override;

private:
    void say(const std::string& text) const;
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
    static constexpr float ORDER_X = 640.0f, ORDER_Z = -520.0f;

    World* _world = nullptr;
    eng::NodeRef<NetSession> _session;
    eng::NodeRef<NetWorld> _net;
    std::string _pass;
    double _total = 0.0, _online = -1.0, _in_room = -1.0, _since_rooms = 0.0, _reported = -1.0;
    bool _joined = false, _done = false, _signed_up_retry = false;
    bool _hit1 = false, _seat = false, _hit2 = false, _changed = false, _looked = false;
    double _last_trace = -1.0;
    // The jeep as this peer shows it: the steps of its copy and how fast it went.
    eng::Vec3 _last_pos{0.0f};
    bool _has_last = false;
    double _travel = 0.0, _speed_sum = 0.0;
    int _speed_n = 0, _steps = 0, _ticks_watched = 0;
    double _step_max = 0.0, _step_sum = 0.0;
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
};

}  // namespace game
