// The relay under load on loopback: 200 players in 20 rooms, each sending its state at 30 Hz
// over UDP. Prints the relay thread's CPU per player and the latency a state gains from its
// sender's send to another member's receive (p50, p99), snapshot tick wait included.
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "game/net/net_client.h"
#include "game/net/net_codec.h"
#include "game/net/net_fast.h"
#include "game/net/net_session.h"
#include "relay/server.h"

namespace {

using steady = std::chrono::steady_clock;
const steady::time_point T0 = steady::now();
double now_ms() { return std::chrono::duration<double, std::milli>(steady::now() - T0).count(); }

double thread_cpu_s(std::thread& t) {
    clockid_t id;
    pthread_getcpuclockid(t.native_handle(), &id);
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Player {
    std::unique_ptr<NetSession> s = std::make_unique<NetSession>();
    NetFast fast;
    uint64_t key = 0;
    int udp = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int players = 200, rooms = 20;
    double seconds = 10.0;
    if (argc > 1) players = std::max(2, std::atoi(argv[1]));
    if (argc > 2) rooms = std::max(1, std::atoi(argv[2]));
    if (argc > 3) seconds = std::max(1.0, std::atof(argv[3]));
    eng::Log::set_console(false);

    relay::ServerConfig cfg;
    cfg.port = 0;
    cfg.udp_port = 0;
    cfg.db_path = ":memory:";
    cfg.hub.hash_cost = relay::Accounts::Cost::Minimum;
    // All players come from one address here.
    cfg.max_per_address = cfg.max_unsigned = size_t(players) + 16;
    cfg.hub.register_per_address = cfg.hub.register_total = players;
    // Every player registers at once: a quarter of the hashing queue must hold them all.
    cfg.hub.max_hash_jobs = 4 * players;
    relay::Server server(cfg);
    std::string err;
    if (!server.start(err)) {
        std::fprintf(stderr, "relay_load: %s\n", err.c_str());
        return 1;
    }
    std::thread srv([&] { server.run(); });
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/ws";

    std::vector<std::unique_ptr<Player>> ps;
    for (int i = 0; i < players; ++i) ps.push_back(std::make_unique<Player>());
    auto poll_all = [&](double dt) {
        for (auto& p : ps) p->s->client()->poll(dt);
    };
    auto pump = [&](auto pred, double limit_s) {
        double end = now_ms() + limit_s * 1000;
        while (!pred() && now_ms() < end) {
            poll_all(0.001);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pred();
    };
    for (int i = 0; i < players; ++i) {
        ps[i]->s->sign_up(url, "load" + std::to_string(i), "P" + std::to_string(i), "load-pass");
        ps[i]->s->joined.connect([p = ps[i].get()](const eng::Variant& w) {
            p->key = uint64_t(w.get("udp").get("key").as_int());
            p->udp = int(w.get("udp").get("port").as_int());
        });
    }
    if (!pump([&] { return std::all_of(ps.begin(), ps.end(), [](auto& p) { return p->s->phase == "online"; }); }, 60)) {
        std::fprintf(stderr, "relay_load: sign-in did not finish\n");
        return 1;
    }
    int per_room = (players + rooms - 1) / rooms;
    for (int r = 0; r < rooms && r * per_room < players; ++r) ps[r * per_room]->s->create_room("room" + std::to_string(r), "", per_room);
    pump([&] {
        for (int r = 0; r < rooms && r * per_room < players; ++r)
            if (!ps[r * per_room]->s->in_game()) return false;
        return true;
    }, 20);
    ps[1]->s->refresh_rooms();
    pump([&] { return int(ps[1]->s->rooms.size()) >= std::min(rooms, (players + per_room - 1) / per_room); }, 10);
    std::map<std::string, int> ids;
    for (auto& l : ps[1]->s->rooms) ids[l.name] = l.id;
    for (int i = 0; i < players; ++i)
        if (i % per_room) ps[i]->s->join_room(ids["room" + std::to_string(i / per_room)], "");
    if (!pump([&] { return std::all_of(ps.begin(), ps.end(), [](auto& p) { return p->s->in_game(); }); }, 20)) {
        std::fprintf(stderr, "relay_load: not everyone entered a room\n");
        return 1;
    }

    std::vector<double> lat, after;
    lat.reserve(size_t(players * 30 * seconds * per_room));
    bool measuring = false;
    for (auto& p : ps) {
        p->fast.start(p->s->client(), "127.0.0.1", p->udp, p->key);
        p->fast.snapshot.connect([&](const std::vector<uint8_t>& bytes) {
            if (!measuring) return;
            double t = now_ms();
            auto snap = NetCodec::unpack_snapshot(bytes);
            // The relay stamps snapshots with the same steady clock as ours, in ms mod 2^32.
            uint32_t here = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         steady::now().time_since_epoch()).count());
            after.push_back(double(NetCodec::wrap_diff(here, snap.t)));
            for (auto& r : snap.records) {
                NetState s = NetCodec::decode(r.kind, r.payload);
                if (!s.empty()) lat.push_back(t - double(s.pos.x));
            }
        });
    }
    // Sends are spread over the 33 ms period, as real players' ticks are.
    std::vector<double> next(players);
    for (int i = 0; i < players; ++i) next[i] = now_ms() + 33.333 * i / players;
    double warm_end = now_ms() + 3000, end = warm_end + seconds * 1000;
    double cpu0 = 0, wall0 = 0;
    double last = now_ms();
    while (now_ms() < end) {
        double t = now_ms();
        double dt = (t - last) / 1000.0;
        last = t;
        if (!measuring && t >= warm_end) {
            measuring = true;
            cpu0 = thread_cpu_s(srv);
            wall0 = t;
        }
        for (int i = 0; i < players; ++i) {
            Player& p = *ps[i];
            p.fast.poll(dt);
            if (t >= next[i]) {
                next[i] += 1000.0 / 30.0;
                NetState s;
                s.pos = {float(std::floor(now_ms())), 1.0f, 2.0f};  // the send time rides in x
                std::vector<netp::StateRecord> recs{
                    {uint16_t(p.s->my_eid), uint8_t(NetCodec::K_PLAYER), NetCodec::encode(NetCodec::K_PLAYER, s)}};
                p.fast.send_states(NetCodec::pack_states(p.key, uint32_t(t), recs));
            }
        }
        poll_all(dt);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    double cpu = thread_cpu_s(srv) - cpu0, wall = (now_ms() - wall0) / 1000.0;
    int udp_players = 0;
    for (auto& p : ps) udp_players += p->fast.active ? 1 : 0;
    server.stop();
    srv.join();

    std::sort(lat.begin(), lat.end());
    std::sort(after.begin(), after.end());
    auto pct_of = [](const std::vector<double>& v, double q) {
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(q * double(v.size())))];
    };
    auto pct = [&](double q) { return pct_of(lat, q); };
    std::printf("relay_load: %d players in %d rooms, %d on UDP, %.1f s measured\n", players, rooms, udp_players, wall);
    std::printf("  relay CPU: %.1f %% of one core in all, %.1f us per player per second (%.3f %% of a core each)\n",
                100.0 * cpu / wall, 1e6 * cpu / wall / players, 100.0 * cpu / wall / players);
    std::printf("  states received: %zu (%.0f per second)\n", lat.size(), double(lat.size()) / wall);
    std::printf("  send-to-receive latency: p50 %.1f ms, p99 %.1f ms (a 30 Hz snapshot tick alone adds 0-33 ms)\n",
                pct(0.50), pct(0.99));
    std::printf("  of which after the snapshot left the relay: p50 %.0f ms, p99 %.0f ms (whole ms)\n", pct_of(after, 0.5),
                pct_of(after, 0.99));
    return 0;
}
