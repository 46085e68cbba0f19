// The relay's choice of records under its byte allowance, without sockets: one room of 10
// players and 40 jeeps circling at 9 m/s, in three layouts (spread over the map, the two bases
// 3.6 km apart, everything within 150 m), fed at 30 Hz for 30 s of relay time. Prints per layout
// what each client gets down (mean and worst KB/s) and how far a guest's copy of a jeep within
// 100 m of him lies from the jeep itself, sampled as the game samples it (its own interpolation,
// 110 ms behind): median, 99th percentile and worst. Run: build/bench/relay_budget
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "game/net/net_track.h"
#include "net_protocol/codec.h"
#include "relay/room_feed.h"

namespace {

constexpr int PLAYERS = 10, JEEPS = 40, HZ = 30, SECONDS = 30;
constexpr double DELAY_MS = 110.0;

struct Recorder : relay::Output {
    std::map<int, std::vector<netp::Bytes>> by_port;
    void send_text(relay::ConnId, std::string) override {}
    void send_binary(relay::ConnId, netp::Bytes) override {}
    void send_udp(const relay::UdpPeer& p, netp::Bytes b) override {
        by_port[ntohs(reinterpret_cast<const sockaddr_in&>(p.addr).sin_port)].push_back(std::move(b));
    }
};

// A body going round a circle: centre, radius, speed and phase.
struct Circle {
    float cx, cz, r, v, phase;
    glm::vec3 at(double t) const {
        double a = phase + v / r * t;
        return {cx + r * float(std::cos(a)), 1.0f, cz + r * float(std::sin(a))};
    }
    glm::vec3 vel(double t) const {
        double a = phase + v / r * t;
        return {-v * float(std::sin(a)), 0.0f, v * float(std::cos(a))};
    }
};

std::vector<Circle> layout(int kind, std::mt19937& rng) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<Circle> out;
    for (int i = 0; i < PLAYERS + JEEPS; ++i) {
        const bool jeep = i >= PLAYERS;
        float cx = 0, cz = 0;
        if (kind == 0) {  // anywhere on the 11 x 6 km map
            cx = -5500.0f + 11000.0f * u(rng);
            cz = -3000.0f + 6000.0f * u(rng);
        } else if (kind == 1) {  // around two bases 3.6 km apart
            float base = (i % 2) ? 3600.0f : 0.0f;
            cx = base + 300.0f * (u(rng) - 0.5f);
            cz = 300.0f * (u(rng) - 0.5f);
        } else {  // a close fight: everything within 150 m
            float a = 6.2832f * u(rng), d = 110.0f * std::sqrt(u(rng));
            cx = d * std::cos(a);
            cz = d * std::sin(a);
        }
        float r = jeep ? 20.0f + 30.0f * u(rng) : 8.0f + 10.0f * u(rng);
        float v = jeep ? 9.0f : 1.5f + 3.5f * u(rng);
        out.push_back({cx, cz, r, v, 6.2832f * u(rng)});
    }
    return out;
}

void run(int kind, const char* name) {
    std::mt19937 rng(7 + uint32_t(kind));
    const std::vector<Circle> path = layout(kind, rng);
    relay::FeedConfig cfg;
    relay::RoomFeed feed(cfg);
    Recorder out;
    for (int slot = 1; slot <= PLAYERS; ++slot) {
        feed.add_member(slot, relay::ConnId(slot), slot);
        feed.add_body(slot, netp::K_PLAYER, slot, {});
        feed.set_route(slot, true, relay::UdpPeer("127.0.0.1", uint16_t(6000 + slot)));
    }
    // Each jeep is driven by one of the players, in turn.
    for (int j = 0; j < JEEPS; ++j) feed.add_body(100 + j, netp::K_JEEP, 1 + j % PLAYERS, {});
    std::map<int, size_t> bytes;
    std::map<std::pair<int, int>, game::NetTrack> copies;  // (member, jeep) -> the member's copy
    std::vector<double> err;
    uint32_t now = 100000;
    const int ticks = SECONDS * HZ;
    for (int tick = 0; tick < ticks; ++tick) {
        now += (tick % 3 == 2) ? 34 : 33;
        const double t = tick / double(HZ);
        for (int i = 0; i < PLAYERS + JEEPS; ++i) {
            const bool jeep = i >= PLAYERS;
            netp::State s;
            s.pos = path[size_t(i)].at(t);
            s.vel = path[size_t(i)].vel(t);
            s.has = netp::State::POS | netp::State::VEL;
            const glm::vec3 v = s.vel;
            s.yaw = std::atan2(-v.x, -v.z);
            if (jeep) s.quat = glm::angleAxis(s.yaw, glm::vec3(0, 1, 0));
            netp::Bytes b = netp::encode(jeep ? netp::K_JEEP : netp::K_PLAYER, s);
            int eid = jeep ? 100 + (i - PLAYERS) : i + 1;
            int owner = jeep ? 1 + (i - PLAYERS) % PLAYERS : i + 1;
            relay::RoomFeed::Take take{uint16_t(eid), uint8_t(jeep ? netp::K_JEEP : netp::K_PLAYER), b};
            feed.take(owner, now, std::span<const relay::RoomFeed::Take>(&take, 1));
        }
        out.by_port.clear();
        feed.tick(now, out);
        for (auto& [port, grams] : out.by_port) {
            const int m = port - 6000;
            for (auto& g : grams) {
                bytes[m] += g.size();
                auto snap = netp::unpack_snapshot(g);
                for (auto& r : snap.records)
                    if (r.eid >= 100) {
                        auto it = copies.try_emplace({m, r.eid}, game::NetTrack(netp::K_JEEP)).first;
                        it->second.add(r.time, netp::decode(r.kind, r.payload));
                    }
            }
        }
        // After the first seconds: every member's copy of every jeep within 100 m of him,
        // sampled where the game draws it, against where the jeep was at that moment.
        if (tick < 3 * HZ) continue;
        const double render = double(now) - DELAY_MS;
        const double t_render = t - (double(now) - render) / 1000.0;
        for (int m = 1; m <= PLAYERS; ++m) {
            const glm::vec3 me = path[size_t(m - 1)].at(t);
            for (int j = 0; j < JEEPS; ++j) {
                if (1 + j % PLAYERS == m) continue;  // his own
                const glm::vec3 truth = path[size_t(PLAYERS + j)].at(t_render);
                if (glm::length(truth - me) > 100.0f) continue;
                auto it = copies.find({m, 100 + j});
                if (it == copies.end()) continue;
                netp::State s = it->second.sample(render);
                if (!s.has_key(netp::State::POS)) continue;
                err.push_back(glm::length(s.pos - truth));
            }
        }
    }
    double mean = 0, worst = 0;
    for (int m = 1; m <= PLAYERS; ++m) {
        double kbs = double(bytes[m]) / SECONDS / 1000.0;
        mean += kbs / PLAYERS;
        worst = std::max(worst, kbs);
    }
    std::sort(err.begin(), err.end());
    auto q = [&](double f) { return err.empty() ? 0.0 : err[size_t(f * double(err.size() - 1))]; };
    std::printf("%-14s down per client: mean %5.1f KB/s, worst %5.1f KB/s (allowance %zu B/s); jeep copy within "
                "100 m: median %.3f m, p99 %.3f m, worst %.3f m (%zu samples)\n",
                name, mean, worst, cfg.budget, q(0.5), q(0.99), err.empty() ? 0.0 : err.back(), err.size());
    std::printf("RESULT layout=%s kbs_mean=%.2f kbs_max=%.2f err_median=%.3f err_p99=%.3f err_max=%.3f\n", name, mean,
                worst, q(0.5), q(0.99), err.empty() ? 0.0 : err.back());
}

}  // namespace

int main() {
    std::printf("relay budget: %d players, %d jeeps at 9 m/s, %d Hz, %d s\n", PLAYERS, JEEPS, HZ, SECONDS);
    run(0, "spread");
    run(1, "two-bases");
    run(2, "close-fight");
    return 0;
}
