// Two of these meet at a relay server: each signs in (registering on first use), the host opens
// the room "netdemo", the guest joins it, both chat, and both send their player's state at 30 Hz
// and show the other's interpolated position. Ends with one summary line and status 0 when the
// other player's chat and states arrived.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/core/log.h"
#include "engine/io/translation.h"
#include "game/net/net_client.h"
#include "game/net/net_clock.h"
#include "game/net/net_codec.h"
#include "game/net/net_fast.h"
#include "game/net/net_session.h"
#include "game/net/net_track.h"

using game::NetClient;
using game::NetClock;
using game::NetCodec;
using game::NetFast;
using game::NetSession;
using game::NetState;
using game::NetTrack;

namespace {

// The defaults suit a host with its relay on the same machine. An empty login or nick means "not
// given", and parse fills it in from the role.
struct Args {
    std::string server = "ws://127.0.0.1:8765/ws";
    std::string role = "host";
    std::string login, nick;
    bool udp = true;
    double seconds = 5.0;
};

// Returns false on an unknown switch, a role other than host or guest, or a run length that is not
// above zero; main then exits with status 2.
bool parse(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        // Matches only when the argument begins with the key, and writes to out only then, so a
        // failed try leaves the default in place. For "--seconds=8" the key is cut off and v
        // becomes "8".
        auto val = [&](const char* key, std::string& out) {
            std::string k = key;
            if (s.rfind(k, 0) != 0) return false;
            out = s.substr(k.size());
            return true;
        };
        std::string v;
        if (val("--server=", a.server) || val("--role=", a.role) || val("--login=", a.login) || val("--nick=", a.nick)) {
        } else if (val("--seconds=", v)) {
            // atof gives 0 for text that is not a number, which the final check on seconds turns
            // down.
            a.seconds = std::atof(v.c_str());
        } else if (s == "--no-udp") {
            a.udp = false;
        } else {
            std::fprintf(stderr, "netdemo: unknown switch '%s'\n", s.c_str());
            return false;
        }
    }
    // Done after the loop because --role may come after the other switches. With --role=guest and
    // no login, the account is "demo_guest", so the two roles get different accounts by default.
    if (a.login.empty()) a.login = "demo_" + a.role;
    if (a.nick.empty()) a.nick = a.role == "host" ? "Хозяин" : "Гость";
    return (a.role == "host" || a.role == "guest") && a.seconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    if (!parse(argc, argv, args)) {
        std::fprintf(stderr,
                     "kolbrant2-netdemo --server=ws://127.0.0.1:PORT/ws --role=host|guest [--login=L] [--nick=N] "
                     "[--seconds=S] [--no-udp]\n  the password comes from KOLBRANT_DEMO_PASS\n");
        return 2;
    }
    const char* pass_env = std::getenv("KOLBRANT_DEMO_PASS");
    if (!pass_env || !*pass_env) {
        std::fprintf(stderr, "netdemo: set KOLBRANT_DEMO_PASS to the demo accounts' password\n");
        return 2;
    }
    // The same password serves for the account and for the room, so host and guest must be started
    // with the same value.
    const std::string pass = pass_env;
    eng::Log::set_console(false);
    eng::Translation::load_dir();
    const char* me = args.nick.c_str();
    auto say = [&](const std::string& line) {
        std::printf("DEMO %s: %s\n", me, line.c_str());
        // Flushed line by line so that a script reading through a pipe sees progress at once.
        std::fflush(stdout);
    };

    NetSession session;
    NetFast fast;
    // Stays null until the room is joined; the snapshot handler and the main loop both test it
    // before use.
    std::unique_ptr<NetClock> clock;
    NetTrack other(NetCodec::K_PLAYER);
    int other_eid = 0, states_in = 0, chat_in = 0;
    bool met = false, tried_login = false, asked_room = false, joined = false, said = false;
    uint64_t key = 0;

    session.chat_received.connect([&](std::string from, std::string text) {
        say("чат " + from + ": " + text);
        // Our own lines are printed but not counted, since chat_in has to prove that the other
        // side's chat arrived.
        if (from != session.nick) ++chat_in;
    });
    session.notice.connect([&](std::string t) { say("сообщение: " + t); });
    session.joined.connect([&](const eng::Variant& w) {
        say("в комнате, место " + std::to_string(session.my_slot) + ", сущность " + std::to_string(session.my_eid));
        clock = std::make_unique<NetClock>();
        clock->tick_hz = int(w.get("tick_hz").as_int(30));
        key = uint64_t(w.get("udp").get("key").as_int());
        // --no-udp passes port 0, whatever port the server offered.
        int port = args.udp ? int(w.get("udp").get("port").as_int()) : 0;
        fast.start(session.client(), NetClient::host_of(args.server), port, key);
        // This finds a player who was in the room before us, as the host is for the guest. Someone
        // arriving later is picked up from the "ent" message below.
        for (const auto& e : w.get("entities").as_array())
            if (e.get("eid").as_int() != session.my_eid) other_eid = int(e.get("eid").as_int());
    });
    session.message.connect([&](const eng::Variant& m) {
        if (m.get("t").as_string() == "ent" && m.get("kind").as_int() == NetCodec::K_PLAYER) {
            other_eid = int(m.get("eid").as_int());
            // Samples of an earlier entity must not be blended with those of the new one.
            other.clear();
        }
    });
    session.rooms_changed.connect([&] {
        if (joined) return;
        for (const auto& r : session.rooms)
            if (r.name == "netdemo") {
                // Set before the join request, so another room list arriving meanwhile cannot
                // trigger a second join.
                joined = true;
                session.join_room(r.id, pass);
                return;
            }
    });
    fast.snapshot.connect([&](const std::vector<uint8_t>& bytes) {
        auto snap = NetCodec::unpack_snapshot(bytes);
        if (!snap.ok || !clock) return;
        // The clock learns from every readable snapshot, even one without a record for the other
        // player.
        clock->note_snapshot(snap.t);
        for (auto& r : snap.records) {
            if (r.eid != other_eid) continue;
            NetState s = NetCodec::decode(r.kind, r.payload);
            if (s.empty()) continue;
            // Stored under the record's own time, not its arrival time, so uneven delivery does
            // not distort the motion.
            other.add(r.time, s);
            ++states_in;
        }
    });

    say("вход (" + args.role + ")");
    // Registration is tried first. If the error says the login is taken ("занят"), the loop signs
    // in instead, once; any further error ends the run with status 2.
    session.sign_up(args.server, args.login, args.nick, pass);

    using steady = std::chrono::steady_clock;
    const auto start = steady::now();
    auto last = start;
    double online_for = 0.0, next_print = 1.0, next_room_ask = 0.0;
    int tick = 0;
    for (;;) {
        // About 60 passes a second. The next wake is counted from the real last one, so a late
        // pass is not made up for; dt carries the true length.
        std::this_thread::sleep_until(last + std::chrono::microseconds(16667));
        auto now = steady::now();
        double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        double total = std::chrono::duration<double>(now - start).count();
        session.client()->poll(dt);

        if (session.phase == "offline" && !session.error_text.empty()) {
            if (!tried_login && session.error_text.find("занят") != std::string::npos) {
                tried_login = true;
                session.sign_in(args.server, args.login, pass);
            } else {
                say("ОШИБКА " + session.error_text);
                return 2;
            }
        }
        if (session.phase == "online" && !asked_room) {
            if (args.role == "host") {
                asked_room = true;
                session.create_room("netdemo", pass, 4);
            } else if (total >= next_room_ask) {
                // The guest may be online before the host's room exists, so it asks again every
                // quarter second: a request at 1.00 s allows the next at 1.25 s.
                next_room_ask = total + 0.25;
                session.refresh_rooms();
            }
        }
        if (session.in_game() && clock) {
            clock->tick();
            fast.poll(dt);
            // The clock of the meeting starts once both players are in.
            if (session.room.list.size() >= 2) met = true;
            // met is never reset, so the run still reaches its end if the other player leaves
            // early.
            if (met) online_for += dt;
            if (!said && online_for > 0.2) {
                said = true;
                session.say("привет от " + args.nick);
            }
            // Our own body walks a circle; its state goes out every second tick (30 Hz).
            if (++tick % 2 == 0) {
                NetState s;
                // The angle in radians equals the seconds since the meeting, and vel is the
                // derivative of pos. At a = 0 the body is at (10, 0, 0) moving at (0, 0, 10); a
                // full circle takes about 6.28 s.
                double a = online_for;
                s.pos = {float(10 * std::cos(a)), 0.0f, float(10 * std::sin(a))};
                s.vel = {float(-10 * std::sin(a)), 0.0f, float(10 * std::cos(a))};
                s.anim = netp::A_RUN;
                std::vector<netp::StateRecord> recs{
                    {uint16_t(session.my_eid), uint8_t(NetCodec::K_PLAYER), NetCodec::encode(NetCodec::K_PLAYER, s)}};
                fast.send_states(NetCodec::pack_states(key, clock->stamp(), recs));
            }
            if (online_for >= next_print) {
                next_print += 1.0;
                // Sampled at the clock's render time, the time base that the stored records are
                // compared with. An empty result prints as (0.0, 0.0).
                NetState o = other.sample(clock->render_time());
                char buf[200];
                std::snprintf(buf, sizeof buf, "путь %s, пинг %d мс, задержка %.0f мс, другой в (%.1f, %.1f), состояний %d",
                              fast.transport_name().c_str(), fast.fallback ? session.rtt() : fast.rtt_ms, clock->delay,
                              o.empty() ? 0.0 : o.pos.x, o.empty() ? 0.0 : o.pos.z, states_in);
                say(buf);
            }
            if (online_for >= args.seconds) break;
        }
        // Counted from program start, unlike online_for, so it also covers sign-in and waiting for
        // a partner: 25 s with the default length.
        if (total > args.seconds + 20) {
            say("ОШИБКА не дождались (" + session.phase + ")");
            return 3;
        }
    }
    // One direction only: this checks what we received, so each side's status speaks for itself.
    bool ok = chat_in > 0 && states_in > 0;
    char buf[200];
    std::snprintf(buf, sizeof buf, "ИТОГ transport=%s chat=%d states=%d %s", fast.transport_name().c_str(), chat_in,
                  states_in, ok ? "OK" : "FAIL");
    say(buf);
    session.leave_room();
    // The loop no longer polls, so this gives the client one more turn after the leave request
    // before the program exits.
    session.client()->poll(0.0);
    return ok ? 0 : 1;
}
