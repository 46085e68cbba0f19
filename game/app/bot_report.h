#pragma once
// What the network test client measures and prints, apart from the world it reads: its roles
// and exit codes, the sign-in fallback, the step statistics of a watched copy, the report lines
// in a fixed key order (a driver script parses them) and the verdict over its own checks.
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace game::bot {

// The radius of the guest's guard order: it marks the order for the report to find.
inline constexpr float ORDER_MARK = 17.5f;

// Exit codes: the report printed and its checks held, a check failed, no sign-in, not done in
// time, a role this client does not play.
inline constexpr int EXIT_OK = 0, EXIT_VERDICT = 1, EXIT_SIGN_IN = 2, EXIT_LATE = 3, EXIT_ROLE = 4;

// "late" enters a room already in play and only reports what it finds.
enum class Role { Host, Guest, Late, Heli, Gunner, Pilot, Rider, Lifter, Lifted, Unknown };
Role role_of(const std::string& name);
// The host side creates the room; the other side joins it.
bool host_side(Role r);
// Roles that watch the attack helicopter and print its report.
bool heli_pair(Role r);
// The cargo plane's pair and the winch's pair.
bool plane_pair(Role r);
bool lift_pair(Role r);

// A refused registration becomes a sign-in once, told by the relay's code, never by its words.
enum class AfterError { SignIn, Fail };
AfterError after_error(const std::string& code, bool signed_in_already);

// Whether a relay address is on this machine (a test client's password stays here).
bool local_server(const std::string& address);

struct StepStats {
    int n = 0;
    double mean = 0.0;
    double jitter_pct = 0.0;  // mean deviation of an inner step from its neighbours' mean
    int spikes = 0;           // inner steps deviating by more than half the mean
};
StepStats step_stats(const std::vector<double>& steps);

struct JeepCheck {
    std::string nick, role;
    int art = -1, players = 1;
    double jeep_hp = -1.0;
    std::string transport;
    int rtt = 0, buffer = 0, sent = 0, recv = 0;
    // With a bot manager: bot records, puppets now and at most, bots away from their spawn, and
    // bots guarding under the guest's marked order (-1: no bot manager, no piece).
    int bots = -1, puppets = 0, puppets_max = 0, moved = 0, ordered = 0;
    double speed = 0.0;  // the host's
    StepStats steps;     // the rest: the watched copy
    int extra = 0;
    bool chat = false, seated = false;
    std::string tail;  // further keys, each " key=value"
};
std::string check_line(const JeepCheck& c);

struct HeliCheck {
    std::string nick, role;
    bool dead = false;
    double died_t = -1.0;
    bool seated = false;
    double alt = 0.0;
    bool heli_dead = false, wreck_gone = false;
    eng::Vec3 pos{0.0f};
    int players = 1;
    std::string transport;
    int sent = 0, recv = 0;
};
std::string check_line(const HeliCheck& c);
std::string burn_line(const std::string& nick, const std::string& role, int burned);
std::string gear_line(const std::string& nick, const std::string& role, bool back);
std::string zizo_line(const std::string& nick, const std::string& role, int near, int dead);
// The heavy missile's near count: a vehicle lying horizontally nearer the burst than this.
inline constexpr float ZIZO_NEAR = 95.0f;
bool near_burst(const eng::Vec3& at, const eng::Vec3& burst);

struct PlaneCheck {
    std::string nick, role;
    double alt = 0.0, ramp = 0.0, ramp_target = 0.0, jeep_drift = 0.0, wheel_turn = 0.0;
    std::vector<double> steps;  // the watched person's, in the plane's frame
    bool in_cabin = false;
    int players = 1;
};
// A step of the watched person in the plane's frame longer than this is a jump.
inline constexpr double PLANE_JUMP = 0.15;
int plane_jumps(const std::vector<double>& steps);
std::string plane_line(const PlaneCheck& c);

struct LiftCheck {
    std::string nick, role;
    bool hooked = false;
    double max_alt = 0.0;
    bool inside = false, carrier = false;
    double alt = 0.0, heli_alt = -1.0;
    int players = 1;
};
std::string lift_line(const LiftCheck& c);

struct Placed {
    int eid = 0;
    eng::Vec3 at{0.0f};
};
std::string positions_line(const std::string& nick, const std::vector<Placed>& list);

struct HeliSeen {
    std::string kind;
    bool engine = false;
    double rotor = 0.0;
    bool puppet = false;
    int eid = 0, owner = -1;
};
std::string helis_line(const std::string& nick, const std::vector<HeliSeen>& list);

// The checks of a report that fail, by key (empty: all hold); the verdict line names them.
std::vector<std::string> failures(const JeepCheck& c);
std::vector<std::string> failures(const HeliCheck& c);
std::vector<std::string> failures(const PlaneCheck& c);
std::vector<std::string> failures(const LiftCheck& c);
std::string verdict_line(const std::string& nick, const std::vector<std::string>& failed);

}  // namespace game::bot
