// A room's snapshots: each record encoded once and gathered for every member but its owner,
// split at whole records, and thinned for far bodies only when a member's share would pass its
// byte allowance.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "net_protocol/codec.h"
#include "relay/room_feed.h"

namespace {

struct Recorder : relay::Output {
    // Snapshots by member: UDP ones by port, WebSocket ones by connection.
    std::map<int, std::vector<netp::Bytes>> by_port;
    std::map<relay::ConnId, std::vector<netp::Bytes>> by_conn;
    void send_text(relay::ConnId, std::string) override {}
    void send_binary(relay::ConnId c, netp::Bytes b) override { by_conn[c].push_back(std::move(b)); }
    void send_udp(const relay::UdpPeer& p, netp::Bytes b) override {
        by_port[ntohs(reinterpret_cast<const sockaddr_in&>(p.addr).sin_port)].push_back(std::move(b));
    }
    void clear() {
        by_port.clear();
        by_conn.clear();
    }
};

std::vector<netp::SnapshotRecord> records(const std::vector<netp::Bytes>& grams) {
    std::vector<netp::SnapshotRecord> out;
    for (auto& g : grams) {
        auto s = netp::unpack_snapshot(g);
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.records.size(), size_t(g[5]));
        for (auto& r : s.records) out.push_back(r);
    }
    return out;
}

netp::Bytes vehicle_at(float x, float z, int parent = 0) {
    netp::State s;
    s.pos = {x, 2.0f, z};
    s.parent = parent;
    return netp::encode(netp::K_JEEP, s);
}

netp::Bytes person_at(float x, float z, int carrier = 0) {
    netp::State s;
    s.pos = {x, 1.0f, z};
    s.carrier = carrier;
    return netp::encode(netp::K_PLAYER, s);
}

void take(relay::RoomFeed& f, int owner, uint32_t time, int eid, const netp::Bytes& b) {
    uint8_t kind = b.size() == netp::VEHICLE_BYTES ? netp::K_JEEP : netp::K_PLAYER;
    relay::RoomFeed::Take t{uint16_t(eid), kind, b};
    f.take(owner, time, std::span<const relay::RoomFeed::Take>(&t, 1));
}

}  // namespace

TEST(RoomFeed, EveryOtherMemberGetsEachRecordInWholeSnapshots) {
    relay::FeedConfig cfg;
    cfg.budget = 0;
    relay::RoomFeed f(cfg);
    Recorder out;
    // Members 1 and 2 on UDP, member 3 on the WebSocket; players 1-3, vehicles 10-49 of member 1.
    for (int slot = 1; slot <= 3; ++slot) {
        f.add_member(slot, relay::ConnId(100 + slot), slot);
        f.add_body(slot, netp::K_PLAYER, slot, {});
        if (slot < 3) f.set_route(slot, true, relay::UdpPeer("127.0.0.1", uint16_t(5000 + slot)));
    }
    f.set_route(3, false, std::nullopt);
    for (int eid = 10; eid < 50; ++eid) f.add_body(eid, netp::K_JEEP, 1, {});
    take(f, 1, 990, 1, person_at(1, 1));
    take(f, 1, 1000, 1, person_at(2, 2));  // two states of one body both go
    for (int eid = 10; eid < 50; ++eid) take(f, 1, 995, eid, vehicle_at(float(eid), 0));
    take(f, 2, 1001, 2, person_at(5, 5));
    take(f, 2, 1001, 10, vehicle_at(0, 0));  // not its owner's: dropped
    f.tick(1010, out);

    auto to1 = records(out.by_port[5001]);
    ASSERT_EQ(to1.size(), 1u);
    EXPECT_EQ(to1[0].eid, 2);
    EXPECT_EQ(to1[0].time, 1001u);
    EXPECT_EQ(to1[0].payload, person_at(5, 5));
    auto to2 = records(out.by_port[5002]);
    ASSERT_EQ(to2.size(), 42u);
    EXPECT_EQ(to2[0].eid, 1);
    EXPECT_EQ(to2[0].time, 990u);
    EXPECT_EQ(to2[1].time, 1000u);
    EXPECT_EQ(to2[41].payload, vehicle_at(49, 0));
    for (auto& g : out.by_port[5002]) EXPECT_LE(g.size(), cfg.max_datagram);
    EXPECT_EQ(out.by_port[5002].size(), 2u);  // 2 person and 40 vehicle records, 1200 bytes at most each
    // The WebSocket member gets all of it in one frame.
    ASSERT_EQ(out.by_conn[103].size(), 1u);
    EXPECT_EQ(records(out.by_conn[103]).size(), 43u);

    // A new owner never gets the old owner's queued states back; a leaver's states go with it.
    out.clear();
    take(f, 1, 1020, 10, vehicle_at(7, 7));
    take(f, 2, 1020, 2, person_at(6, 6));
    f.set_owner(10, 2);
    f.remove_member(2);
    f.tick(1043, out);
    EXPECT_TRUE(out.by_port.empty());
    EXPECT_TRUE(out.by_conn.empty());
    take(f, 1, 1050, 1, person_at(3, 3));
    f.tick(1076, out);
    ASSERT_EQ(records(out.by_conn[103]).size(), 1u);
    EXPECT_EQ(f.state_of(10), vehicle_at(7, 7));
}

// Ten players and forty moving vehicles: each member's share stays inside its allowance, the
// bodies near it and the vehicle it rides come every tick, every other body at least once a
// second (every two beyond a kilometre), and the last state of a body that stopped reaches
// everyone.
TEST(RoomFeed, FarBodiesThinOutWithinTheAllowance) {
    relay::FeedConfig cfg;  // 13 000 bytes a second, full rate within 150 m
    relay::RoomFeed f(cfg);
    Recorder out;
    const int members = 10, vehicles = 40, ride = 100, near_car = 101;
    for (int slot = 1; slot <= members; ++slot) {
        f.add_member(slot, relay::ConnId(slot), slot);
        f.add_body(slot, netp::K_PLAYER, slot, {});
        f.set_route(slot, true, relay::UdpPeer("127.0.0.1", uint16_t(6000 + slot)));
    }
    // Member 1 drives them all; they stand 100 m apart along x.
    for (int i = 0; i < vehicles; ++i) f.add_body(100 + i, netp::K_JEEP, 1, {});
    auto car_x = [](int i, int tick) { return 100.0f * float(i) + 0.5f * float(tick); };
    std::map<int, std::map<int, int>> last_seen;  // member -> eid -> tick
    std::map<int, std::map<int, int>> worst_gap;
    std::map<int, size_t> bytes;
    std::map<int, std::set<std::pair<int, uint32_t>>> got;
    const int ticks = 300;
    uint32_t now = 5000;
    for (int tick = 0; tick < ticks + 70; ++tick) {
        now += 33;
        bool moving = tick < ticks;
        for (int i = 0; i < vehicles && moving; ++i) take(f, 1, now - 5, 100 + i, vehicle_at(car_x(i, tick), 0));
        if (tick == ticks)  // the last states: they rest from now on
            for (int i = 0; i < vehicles; ++i) take(f, 1, now - 5, 100 + i, vehicle_at(car_x(i, tick), 0));
        // Member 2 rides car 100 as passenger; member 3 stands by car 101; the rest are at 2 km.
        for (int slot = 1; slot <= members; ++slot) {
            netp::Bytes p = slot == 2 ? person_at(0.5f, 0.3f, ride)
                            : slot == 3 ? person_at(car_x(1, tick) + 20.0f, 5.0f)
                                        : person_at(2000.0f + float(slot), 900.0f);
            take(f, slot, now - 3, slot, p);
        }
        out.clear();
        f.tick(now, out);
        for (auto& [port, grams] : out.by_port) {
            int m = port - 6000;
            for (auto& g : grams) {
                EXPECT_LE(g.size(), cfg.max_datagram);
                if (tick < ticks) bytes[m] += g.size();
            }
            for (auto& r : records(grams)) {
                // A state reaches a member once: a stored state made for another goes only to those who lack it.
                EXPECT_TRUE(got[m].insert({r.eid, r.time}).second) << "member " << m << " eid " << r.eid;
                int gap = last_seen[m].count(r.eid) ? tick - last_seen[m][r.eid] : 0;
                worst_gap[m][r.eid] = std::max(worst_gap[m][r.eid], gap);
                last_seen[m][r.eid] = tick;
                if (tick >= ticks) {
                    netp::State s = netp::decode(r.kind, r.payload);
                    if (r.eid >= 100) {
                        EXPECT_FLOAT_EQ(s.pos.x, car_x(r.eid - 100, ticks));
                    }
                }
            }
        }
    }
    const double seconds = ticks / 30.0;
    for (int m = 1; m <= members; ++m) {
        EXPECT_LE(double(bytes[m]) / seconds, double(cfg.budget) * 1.05) << "member " << m;
        for (int i = 0; i < vehicles; ++i) {
            if (m == 1) continue;
            // A second at most, two for a car that was beyond a kilometre at some time.
            auto dist = [&](int tick) {
                float mx = m == 2 ? car_x(0, tick) : m == 3 ? car_x(1, tick) + 20.0f : 2000.0f + float(m);
                float mz = m >= 4 ? 900.0f : 0.0f;
                return std::hypot(car_x(i, tick) - mx, mz);
            };
            int allowed = dist(0) > 1000.0f || dist(ticks) > 1000.0f ? 60 : 30;
            EXPECT_LE(worst_gap[m][100 + i], allowed) << "member " << m << " car " << i;
            EXPECT_EQ(last_seen[m][100 + i] >= ticks, true) << "member " << m << " never got car " << i << " at rest";
        }
    }
    // Full rate for the ride and for the car close by; far members thinned the cars out.
    EXPECT_EQ(worst_gap[2][ride], 1);
    EXPECT_EQ(worst_gap[3][near_car], 1);
    EXPECT_GT(worst_gap[5][120], 1);
    EXPECT_GT(double(bytes[5]), 0.85 * double(cfg.budget) * seconds);  // the allowance is used, not wasted
}

// A member whose jump the hub refuses for now (a teleport) is fed for where he says he is: the car
// beside his claimed place comes at the full rate; once the claim is withdrawn his stored place,
// 2 km off, orders his feed again and the car thins out.
TEST(RoomFeed, ARefusedJumpOrdersOnlyTheJumpersOwnFeed) {
    relay::FeedConfig cfg;
    relay::RoomFeed f(cfg);
    Recorder out;
    const int members = 3, vehicles = 40, near_car = 101;
    for (int slot = 1; slot <= members; ++slot) {
        f.add_member(slot, relay::ConnId(slot), slot);
        f.add_body(slot, netp::K_PLAYER, slot, {});
        f.set_route(slot, true, relay::UdpPeer("127.0.0.1", uint16_t(6000 + slot)));
    }
    for (int i = 0; i < vehicles; ++i) f.add_body(100 + i, netp::K_JEEP, 1, {});
    auto car_x = [](int i, int tick) { return 100.0f * float(i) + 0.5f * float(tick); };
    std::map<int, std::map<int, int>> last_seen, worst_before, worst_after;
    const int ticks = 300, withdrawn = 150;
    uint32_t now = 5000;
    for (int tick = 0; tick < ticks; ++tick) {
        now += 33;
        for (int i = 0; i < vehicles; ++i) take(f, 1, now - 5, 100 + i, vehicle_at(car_x(i, tick), 0));
        // Members 2 and 3 are stored 2 km off; member 3 says he stands beside car 101.
        take(f, 2, now - 3, 2, person_at(2000.0f, 900.0f));
        take(f, 3, now - 3, 3, person_at(2003.0f, 900.0f));
        const float claimed[3] = {car_x(1, tick) + 10.0f, 1.0f, 5.0f};
        f.set_eye(3, tick < withdrawn ? claimed : nullptr);
        out.clear();
        f.tick(now, out);
        for (auto& [port, grams] : out.by_port)
            for (auto& r : records(grams)) {
                int m = port - 6000;
                int gap = last_seen[m].count(r.eid) ? tick - last_seen[m][r.eid] : 0;
                auto& worst = tick < withdrawn ? worst_before : worst_after;
                worst[m][r.eid] = std::max(worst[m][r.eid], gap);
                last_seen[m][r.eid] = tick;
            }
    }
    EXPECT_EQ(worst_before[3][near_car], 1) << "fed where he says he is";
    EXPECT_GT(worst_before[2][near_car], 1) << "the others' feeds keep their stored places";
    EXPECT_GT(worst_after[3][near_car], 1) << "back to his stored place";
}

// Everything within 150 m and moving: the allowance still holds, yet every moving body near a
// member reaches him at least three times a second and what he rides at the full rate.
TEST(RoomFeed, ACloseFightKeepsTheAllowanceAndRefreshesEveryNearMover) {
    relay::FeedConfig cfg;
    relay::RoomFeed f(cfg);
    Recorder out;
    const int members = 10, vehicles = 40;
    for (int slot = 1; slot <= members; ++slot) {
        f.add_member(slot, relay::ConnId(slot), slot);
        f.add_body(slot, netp::K_PLAYER, slot, {});
        f.set_route(slot, true, relay::UdpPeer("127.0.0.1", uint16_t(6000 + slot)));
    }
    for (int i = 0; i < vehicles; ++i) f.add_body(100 + i, netp::K_JEEP, 1 + i % members, {});
    // Cars on a 100 m ring at 9 m/s; members on a 30 m ring inside it; member 2 rides car 100.
    auto car = [](int i, int tick) {
        float a = 0.157f * float(i) + 0.09f * float(tick) / 30.0f;
        return std::pair<float, float>{100.0f * std::cos(a), 100.0f * std::sin(a)};
    };
    std::map<int, std::map<int, int>> last_seen, worst_gap;
    std::map<int, size_t> bytes;
    const int ticks = 300;
    uint32_t now = 5000;
    for (int tick = 0; tick < ticks; ++tick) {
        now += 33;
        for (int i = 0; i < vehicles; ++i) {
            auto [x, z] = car(i, tick);
            netp::State s;
            s.pos = {x, 2.0f, z};
            s.vel = {-9.0f * z / 100.0f, 0.0f, 9.0f * x / 100.0f};
            take(f, 1 + i % members, now, 100 + i, netp::encode(netp::K_JEEP, s));
        }
        for (int slot = 1; slot <= members; ++slot)
            take(f, slot, now, slot, slot == 2 ? person_at(0.5f, 0.3f, 100) : person_at(30.0f * std::cos(float(slot)), 30.0f * std::sin(float(slot))));
        out.clear();
        f.tick(now, out);
        for (auto& [port, grams] : out.by_port) {
            int m = port - 6000;
            for (auto& g : grams) bytes[m] += g.size();
            for (auto& r : records(grams)) {
                if (last_seen[m].count(r.eid)) worst_gap[m][r.eid] = std::max(worst_gap[m][r.eid], tick - last_seen[m][r.eid]);
                last_seen[m][r.eid] = tick;
            }
        }
    }
    for (int m = 1; m <= members; ++m) {
        EXPECT_LE(double(bytes[m]) / (ticks / 30.0), 16000.0) << "member " << m;
        // The member's place against the ring's: the distances stay as they were at the start.
        auto [mx, mz] = m == 2 ? car(0, 0) : std::pair<float, float>{30.0f * std::cos(float(m)), 30.0f * std::sin(float(m))};
        for (int i = 0; i < vehicles; ++i) {
            auto [x, z] = car(i, 0);
            if (1 + i % members != m && std::hypot(x - mx, z - mz) < 140.0f) {
                EXPECT_LE(worst_gap[m][100 + i], 10) << "member " << m << " car " << i;
            }
        }
    }
    EXPECT_EQ(worst_gap[2][100], 1) << "the ride comes every tick";
    EXPECT_GT(worst_gap[3][120], 1) << "thinned, not sent in full";
}

// Rooms tick at their own moments of the period (whole milliseconds, a step apart), spread over
// it and the shards, the first shard filled up to its cap when it has one; each snapshot carries
// its room's scheduled moment however late its worker comes, and a worker back from a stall makes
// one tick a room, not the ones it missed.
TEST(FeedShards, RoomsTickAtTheirOwnMomentsStampedWithTheSchedule) {
    struct Case {
        size_t shards;
        int step;
        size_t cap;
    };
    for (const Case& c : {Case{2, 1, 0}, Case{3, 4, 3}}) {
        SCOPED_TRACE("step " + std::to_string(c.step) + ", cap " + std::to_string(c.cap));
        relay::FeedConfig cfg;
        relay::FeedShards shards(c.shards, 30, true, c.step, c.cap);
        std::vector<std::shared_ptr<relay::RoomFeed>> rooms;
        for (int i = 0; i < 6; ++i) {
            auto f = std::make_shared<relay::RoomFeed>(cfg);
            for (int slot = 1; slot <= 2; ++slot) {
                f->add_member(slot, relay::ConnId(slot), slot);
                f->add_body(slot, netp::K_PLAYER, slot, {});
            }
            f->set_route(1, true, relay::UdpPeer("127.0.0.1", uint16_t(6000 + i)));
            shards.add(f);
            rooms.push_back(f);
        }
        std::vector<Recorder> outs(shards.size());
        // Each worker comes 0-3 ms after the moment it asked for, a different delay each time.
        std::vector<int64_t> next(shards.size(), 1000), late(shards.size(), 0);
        for (int64_t now = 1000, k = 0; now <= 1400; ++now) {
            for (size_t s = 0; s < shards.size(); ++s) {
                if (now < next[s] + late[s]) continue;
                for (auto& f : rooms) take(*f, 2, uint32_t(now), 2, person_at(float(now), 0.0f));
                next[s] = shards.tick_due(s, now, outs[s]);
                late[s] = k++ % 4;
                EXPECT_GT(next[s], now);
            }
        }
        if (c.cap) {
            EXPECT_EQ(outs[0].by_port.size(), c.cap);  // the first shard's rooms
        }
        Recorder out;
        for (auto& o : outs) out.by_port.merge(o.by_port);
        // A moment of 30 a second is n * 1000 / 30 (whole ms) plus the room's phase (under 33 ms).
        auto phase_of = [](uint32_t t) {
            int64_t n = int64_t(t) * 30 / 1000 + 1;
            while (n * 1000 / 30 > int64_t(t)) --n;
            return int64_t(t) - n * 1000 / 30;
        };
        std::set<int64_t> phases;
        for (int i = 0; i < 6; ++i) {
            auto& grams = out.by_port[6000 + i];
            ASSERT_GE(grams.size(), 11u) << "room " << i;
            uint32_t prev = 0;
            for (auto& g : grams) {
                uint32_t t = netp::get_u32(g.data() + 1);
                if (prev) {
                    EXPECT_TRUE(t - prev == 33 || t - prev == 34) << "room " << i << " after " << prev << ": " << t;
                }
                prev = t;
                // The stamp is the room's scheduled moment, not the one its worker came at.
                EXPECT_EQ(phase_of(t), phase_of(netp::get_u32(grams.front().data() + 1))) << "room " << i;
            }
            EXPECT_EQ(phase_of(prev) % c.step, 0) << "room " << i;
            phases.insert(phase_of(prev));
        }
        EXPECT_EQ(phases.size(), 6u);  // no two rooms at one moment while moments are free

        // Half a second away: each room ticks once, at its latest missed moment.
        out.clear();
        for (auto& f : rooms) take(*f, 2, 1900, 2, person_at(1.0f, 0.0f));
        for (size_t s = 0; s < shards.size(); ++s) shards.tick_due(s, 1900, out);
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(out.by_port[6000 + i].size(), 1u) << "room " << i;
            uint32_t t = netp::get_u32(out.by_port[6000 + i][0].data() + 1);
            EXPECT_LE(t, 1900u);
            EXPECT_GT(t, 1900u - 34u);
        }
    }
}
