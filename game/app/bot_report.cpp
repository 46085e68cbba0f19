/*
 * Turns what the test client measured into report lines and a pass or fail verdict. The caller
 * fills a check struct; a line function formats it, failures lists the keys whose condition does
 * not hold, and verdict_line joins that list into one line. step_stats reduces raw step lengths to
 * the figures a JeepCheck carries, while a PlaneCheck keeps its raw steps and has them counted on
 * use. Role names stay text in the structs and are parsed again where a rule depends on the role.
 */
#include "game/app/bot_report.h"

#include <algorithm>
#include <cmath>

#include "engine/core/strfmt.h"
#include "game/net/net_client.h"

namespace game::bot {

namespace {

std::string yes(bool b) { return b ? "да" : "нет"; }
std::string tf(bool b) { return b ? "true" : "false"; }
std::string head(const std::string& nick) { return "BOT " + nick + ": "; }

// Whole metres; "-0" would read as a different place to a parser comparing text.
double metres(float v) {
    double r = std::round(double(v));
    // -0.3 rounds to -0.0, which compares equal to 0.0 and so leaves as plain 0.0.
    return r == 0.0 ? 0.0 : r;
}

}  // namespace

Role role_of(const std::string& name) {
    if (name == "host") return Role::Host;
    if (name == "guest") return Role::Guest;
    if (name == "late") return Role::Late;
    if (name == "heli") return Role::Heli;
    if (name == "gunner") return Role::Gunner;
    if (name == "pilot") return Role::Pilot;
    if (name == "rider") return Role::Rider;
    if (name == "lifter") return Role::Lifter;
    if (name == "lifted") return Role::Lifted;
    return Role::Unknown;
}

// A role not listed, Unknown included, counts as joining.
bool host_side(Role r) { return r == Role::Host || r == Role::Heli || r == Role::Pilot || r == Role::Lifter; }

bool heli_pair(Role r) { return r == Role::Heli || r == Role::Gunner; }

bool plane_pair(Role r) { return r == Role::Pilot || r == Role::Rider; }

bool lift_pair(Role r) { return r == Role::Lifter || r == Role::Lifted; }

AfterError after_error(const std::string& code, bool signed_in_already) {
    // Once signed_in_already is true the same code gives Fail, so a caller that sets it after the
    // fallback cannot loop.
    return code == "login_taken" && !signed_in_already ? AfterError::SignIn : AfterError::Fail;
}

bool local_server(const std::string& address) {
    std::string host = NetClient::host_of(address);
    if (host == "localhost" || host == "::1") return true;
    // Only a dotted address in 127/8: a name that merely begins so ("127.0.0.1.example") is
    // somebody else's machine.
    if (host.rfind("127.", 0) != 0) return false;
    int dots = 0;
    for (char ch : host) {
        if (ch == '.') ++dots;
        else if (ch < '0' || ch > '9') return false;
    }
    return dots == 3;
}

// Measures each inner step against the mean of its two neighbours, so a steady speed-up adds
// nothing. Steps 1, 1, 2, 1, 1 have a mean of 1.2 and inner deviations of 0.5, 1 and 0.5: only the
// middle one exceeds 0.6, giving one spike, and the jitter is 100 * (2 / 3) / 1.2, about 55.6%. An
// empty list gives zeros.
StepStats step_stats(const std::vector<double>& s) {
    StepStats out;
    out.n = int(s.size());
    double sum = 0.0;
    for (double v : s) sum += v;
    out.mean = sum / double(std::max(out.n, 1));
    // Keeps the division below defined when the watched copy stood still; out.mean itself still
    // reports 0.
    double mean = std::max(out.mean, 0.000001);
    double dev = 0.0;
    // The bound is i + 1 < size() because size() - 1 would wrap round on an empty list.
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        double d = std::abs(s[i] - 0.5 * (s[i - 1] + s[i + 1]));
        dev += d;
        if (d > 0.5 * mean) ++out.spikes;
    }
    out.jitter_pct = 100.0 * dev / double(std::max(out.n - 2, 1)) / mean;
    return out;
}

std::string check_line(const JeepCheck& c) {
    std::string s = head(c.nick) + eng::strfmt(
        "CHECK role=%s art=%d players=%d jeep_hp=%.0f transport=%s rtt=%d buffer=%d sent=%d recv=%d",
        {c.role, c.art, c.players, c.jeep_hp, c.transport, c.rtt, c.buffer, c.sent, c.recv});
    if (c.bots >= 0)
        s += eng::strfmt(" bots=%d puppets=%d/%d moved=%d ordered=%d",
                         {c.bots, c.puppets, c.puppets_max, c.moved, c.ordered});
    if (role_of(c.role) == Role::Host) {
        s += eng::strfmt(" speed=%.1f", {c.speed});
    } else {
        s += eng::strfmt(" steps=%d step=%.3f jitter=%.1f%% spikes=%d extra=%d chat=%s seated=%s",
                         {c.steps.n, c.steps.mean, c.steps.jitter_pct, c.steps.spikes, c.extra, yes(c.chat),
                          yes(c.seated)});
    }
    return s + c.tail;
}

std::string check_line(const HeliCheck& c) {
    return head(c.nick) +
           eng::strfmt("CHECK role=%s dead=%s died_t=%.1f seated=%s alt=%.1f heli_dead=%s wreck_gone=%s "
                       "pos=%.0f,%.0f,%.0f players=%d transport=%s sent=%d recv=%d",
                       {c.role, tf(c.dead), c.died_t, yes(c.seated), c.alt, tf(c.heli_dead), tf(c.wreck_gone),
                        metres(c.pos.x), metres(c.pos.y), metres(c.pos.z), c.players, c.transport, c.sent, c.recv});
}

std::string burn_line(const std::string& nick, const std::string& role, int burned) {
    return head(nick) + eng::strfmt("CHECK_BURN role=%s burn=%d", {role, burned});
}

std::string gear_line(const std::string& nick, const std::string& role, bool back) {
    return head(nick) + eng::strfmt("CHECK_GEAR role=%s back=%s", {role, tf(back)});
}

std::string zizo_line(const std::string& nick, const std::string& role, int near, int dead) {
    return head(nick) + eng::strfmt("CHECK_ZIZO role=%s near=%d dead=%d", {role, near, dead});
}

bool near_burst(const eng::Vec3& at, const eng::Vec3& burst) {
    // Height is ignored and the limit itself is outside: offsets of 60 and 70 m lie about 92.2 m
    // away and count, whatever the altitude.
    return glm::length(eng::Vec2(at.x - burst.x, at.z - burst.z)) < ZIZO_NEAR;
}

int plane_jumps(const std::vector<double>& steps) {
    return int(std::count_if(steps.begin(), steps.end(), [](double s) { return s > PLANE_JUMP; }));
}

std::string plane_line(const PlaneCheck& c) {
    // max_element returns end() for an empty list, which must not be dereferenced.
    double most = c.steps.empty() ? 0.0 : *std::max_element(c.steps.begin(), c.steps.end());
    return head(c.nick) + eng::strfmt("CHECK_PLANE role=%s alt=%.0f ramp=%.2f ramp_target=%.0f jeep_drift=%.2f "
                                      "wheel_turn=%.0f rider_max_step=%.3f rider_jumps=%d in_cabin=%s",
                                      {c.role, c.alt, c.ramp, c.ramp_target, c.jeep_drift, c.wheel_turn, most,
                                       plane_jumps(c.steps), tf(c.in_cabin)});
}

std::string lift_line(const LiftCheck& c) {
    return head(c.nick) + eng::strfmt("CHECK_LIFT role=%s hooked=%s max_alt=%.1f inside=%s carrier=%s alt=%.1f "
                                      "heli_alt=%.1f",
                                      {c.role, tf(c.hooked), c.max_alt, tf(c.inside), tf(c.carrier), c.alt, c.heli_alt});
}

std::string positions_line(const std::string& nick, const std::vector<Placed>& list) {
    std::string s = head(nick) + "POSITIONS";
    for (const Placed& p : list) s += eng::strfmt(" %d:%.0f,%.0f", {p.eid, metres(p.at.x), metres(p.at.z)});
    return s;
}

std::string helis_line(const std::string& nick, const std::vector<HeliSeen>& list) {
    std::string s = head(nick) + "HELIS";
    for (const HeliSeen& h : list)
        s += eng::strfmt(" %s:%s/%.2f/%s/eid%d/own%d",
                         {h.kind, tf(h.engine), h.rotor, std::string(h.puppet ? "кукла" : "своя"), h.eid, h.owner});
    return s;
}

// Keys are pushed in a fixed order, which verdict_line keeps. The role decides how far the checks
// go: a late client answers only for the player count, the host for transport and speed as well,
// and any other role, an unrecognised one included, for transport, steps, health, chat and seat.
std::vector<std::string> failures(const JeepCheck& c) {
    std::vector<std::string> f;
    Role r = role_of(c.role);
    if (c.players < 2) f.push_back("players");
    if (r == Role::Late) return f;
    if (c.transport != "UDP" && c.transport != "WS") f.push_back("transport");
    if (r == Role::Host) {
        // Below 3 m/s a tick's move stays under the guest's step threshold.
        if (!(c.speed > 3.0)) f.push_back("speed");
        return f;
    }
    if (c.steps.n == 0) f.push_back("steps");
    // Written as a negated range so that NaN fails too; the default of -1 fails as well, while 0
    // and 70 pass.
    if (!(c.jeep_hp >= 0.0 && c.jeep_hp <= 70.0)) f.push_back("jeep_hp");
    if (!c.chat) f.push_back("chat");
    if (!c.seated) f.push_back("seated");
    return f;
}

// dead, died_t, alt and wreck_gone are printed by check_line but not judged here.
std::vector<std::string> failures(const HeliCheck& c) {
    std::vector<std::string> f;
    if (c.players < 2) f.push_back("players");
    if (c.transport != "UDP" && c.transport != "WS") f.push_back("transport");
    if (!c.seated) f.push_back("seated");
    if (!c.heli_dead) f.push_back("heli_dead");
    return f;
}

std::vector<std::string> failures(const PlaneCheck& c) {
    std::vector<std::string> f;
    if (c.players < 2) f.push_back("players");
    if (!(c.alt > 100.0)) f.push_back("alt");
    // The rider's ramp key reached the plane's owner and the ramp went down.
    if (!(c.ramp_target > 0.5 && c.ramp > 0.9)) f.push_back("ramp");
    if (!(c.jeep_drift < 0.1)) f.push_back("jeep_drift");
    if (!(c.wheel_turn < 10.0)) f.push_back("wheel_turn");
    // plane_jumps gives 0 for an empty list, so having no steps at all must fail on its own.
    if (c.steps.empty()) f.push_back("rider_steps");
    if (plane_jumps(c.steps) > 0) f.push_back("rider_jumps");
    if (!c.in_cabin) f.push_back("in_cabin");
    return f;
}

std::vector<std::string> failures(const LiftCheck& c) {
    std::vector<std::string> f;
    if (c.players < 2) f.push_back("players");
    if (!c.hooked) f.push_back("hooked");
    // The lifter answers for heli_alt, 12 to 16 m inclusive, and stops there; the load's own state
    // is checked for the other role.
    if (role_of(c.role) == Role::Lifter) {
        if (!(c.heli_alt >= 12.0 && c.heli_alt <= 16.0)) f.push_back("heli_alt");
        return f;
    }
    // Lifted off the ground and reeled into the cabin.
    if (!(c.max_alt > 1.0)) f.push_back("max_alt");
    if (!c.inside) f.push_back("inside");
    if (!c.carrier) f.push_back("carrier");
    return f;
}

std::string verdict_line(const std::string& nick, const std::vector<std::string>& failed) {
    if (failed.empty()) return head(nick) + "VERDICT ok";
    std::string s = head(nick) + "VERDICT fail";
    // The first key follows a space and later ones a comma: players and speed give "VERDICT fail
    // players,speed".
    for (size_t i = 0; i < failed.size(); ++i) s += (i ? "," : " ") + failed[i];
    return s;
}

}  // namespace game::bot
