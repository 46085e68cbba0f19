#include <gtest/gtest.h>

#include <cmath>

#include "game/net/net_clock.h"
#include "game/net/net_track.h"

using game::NetClock;
using game::NetCodec;
using game::NetState;
using game::NetTrack;

namespace {

NetState at(float x, glm::vec3 vel = glm::vec3(0.0f), bool with_vel = false) {
    NetState s;
    s.pos = {x, 0.0f, 0.0f};
    s.has = NetState::POS;
    if (with_vel) {
        s.vel = vel;
        s.has |= NetState::VEL;
    }
    return s;
}

}  // namespace

TEST(NetTrack, ExtrapolatesAtMost150msInSeconds) {
    NetTrack tr(NetCodec::K_JEEP);
    NetState s = at(0.0f, {10.0f, 0.0f, 0.0f}, true);
    s.quat = glm::quat(1, 0, 0, 0);
    s.ang = {0.0f, 2.0f, 0.0f};
    s.has |= NetState::QUAT | NetState::ANG;
    tr.add(1000, s);
    NetState out = tr.sample(1400.0);
    EXPECT_EQ(out.extra, 400);
    EXPECT_NEAR(out.pos.x, 1.5f, 1e-4);  // 10 m/s for 0.15 s
    EXPECT_NEAR(glm::angle(out.quat), 0.3f, 1e-4);
    EXPECT_NEAR(glm::axis(out.quat).y, 1.0f, 1e-4);
    // Before the oldest: the oldest as it is.
    tr.add(1100, at(5.0f));
    NetState early = tr.sample(900.0);
    EXPECT_EQ(early.pos.x, 0.0f);
    EXPECT_FALSE(early.has_key(NetState::EXTRA));
    EXPECT_TRUE(tr.sample(0.0).has_key(NetState::POS));
    EXPECT_TRUE(NetTrack().sample(5.0).empty());
}

TEST(NetTrack, HermiteOnlyForCloseStates) {
    struct Case {
        uint32_t gap;
        float expect;
    };
    // At u = 0.25 between rest states at 0 and 1: the curve eases in, the line does not.
    for (Case c : {Case{200, 0.15625f}, Case{600, 0.25f}}) {
        NetTrack tr(NetCodec::K_JEEP);
        tr.add(10000, at(0.0f, {}, true));
        tr.add(10000 + c.gap, at(1.0f, {}, true));
        NetState out = tr.sample(10000.0 + c.gap * 0.25);
        EXPECT_NEAR(out.pos.x, c.expect, 1e-4) << c.gap;
        EXPECT_EQ(out.extra, 0);
    }
}

TEST(NetTrack, StampsFixPeriodAndOrder) {
    NetTrack tr(NetCodec::K_PLAYER);
    tr.add(1000, at(0));
    tr.add(1034, at(1));
    EXPECT_NEAR(tr.states[1].fix, -0.6, 0.001);
    EXPECT_NEAR(tr.period - NetTrack::STEP, 0.01333, 0.0001);
    // A repeated stamp replaces; a late one goes in its slot.
    tr.add(1034, at(2));
    tr.add(1017, at(9));
    ASSERT_EQ(tr.states.size(), 3u);
    EXPECT_EQ(tr.states[1].t, 1017u);
    EXPECT_EQ(tr.states[2].pos.x, 2.0f);
    EXPECT_EQ(tr.latest_t, 1034u);
    tr.add(5, NetState{});  // empty: ignored
    EXPECT_EQ(tr.states.size(), 3u);
    for (uint32_t i = 0; i < 40; ++i) tr.add(2000 + 33 * i, at(float(i)));
    EXPECT_EQ(tr.states.size(), NetTrack::KEEP);
    EXPECT_EQ(tr.states.front().t, 2000u);
    tr.clear();
    EXPECT_EQ(tr.period, NetTrack::STEP);
}

TEST(NetTrack, WrapAroundAndShortestYaw) {
    NetTrack tr(NetCodec::K_PLAYER);
    NetState a = at(0.0f), b = at(1.0f), c = at(4.0f);
    for (NetState* s : {&a, &b, &c}) s->has |= NetState::YAW;
    a.yaw = 3.0f;
    b.yaw = 3.1f;
    c.yaw = -3.0f;
    tr.add(4294967280u, a);
    tr.add(0u, b);
    tr.add(30u, c);
    ASSERT_EQ(tr.states.size(), 3u);
    EXPECT_EQ(tr.states.back().t, 30u);
    NetState out = tr.sample(15.0);
    EXPECT_NEAR(out.pos.x, 2.5f, 1e-4);
    // From 3.1 to -3.0 the short way crosses pi.
    EXPECT_GT(std::abs(out.yaw), 3.1f);
    EXPECT_NEAR(NetTrack::diff(5.5, 4294967295u), 6.5, 1e-9);
}

// A turret's share wraps at 1: half way from 0.9 to 0.1 is 0 (straight back), not 0.5 (the
// front); a mover not marked circular still goes the straight way.
TEST(NetTrack, CircularMoversTakeTheShortArc) {
    NetTrack tr(NetCodec::K_JEEP);
    tr.circular = 1;
    NetState a = at(0.0f), b = at(1.0f);
    for (NetState* s : {&a, &b}) s->has |= NetState::MOVERS;
    a.movers[0] = 0.9f, b.movers[0] = 0.1f;
    a.movers[1] = 0.9f, b.movers[1] = 0.1f;
    tr.add(0u, a);
    tr.add(30u, b);
    NetState mid = tr.sample(15.0);
    EXPECT_NEAR(std::fmod(mid.movers[0] + 0.5f, 1.0f), 0.5f, 0.01f);
    EXPECT_NEAR(mid.movers[1], 0.5f, 0.01f);
    NetState late = tr.sample(22.5);
    EXPECT_NEAR(late.movers[0], 0.05f, 0.01f);
}

TEST(NetClock, OffsetLearning) {
    uint64_t wall = 100000;
    NetClock clk([&] { return wall; });
    clk.note_snapshot(150000);  // first: at once
    EXPECT_EQ(clk.offset, 50000);
    clk.note_snapshot(149990);  // slower, while the fast one is in the window: no change
    EXPECT_EQ(clk.offset, 50000);
    for (int i = 0; i < 250; ++i) {  // past the 4 s window
        clk.tick();
        wall = uint64_t(clk.sim_ms);
    }
    uint32_t local = uint32_t(clk.sim_ms);
    clk.note_snapshot(local + 49990);  // slower ones now lower it a millisecond each
    EXPECT_EQ(clk.offset, 49999);
    clk.note_snapshot(local + 49990);
    EXPECT_EQ(clk.offset, 49998);
    clk.note_snapshot(local + 50020);  // faster: at once up
    EXPECT_EQ(clk.offset, 50020);
    clk.note_snapshot(local + 60000);  // far off: jumps
    EXPECT_EQ(clk.offset, 60000);
    EXPECT_EQ(clk.server_now(), local + 60000);
}

TEST(NetClock, DelayTargetFollowsLateness) {
    uint64_t wall = 5000;
    NetClock clk([&] { return wall; });
    for (int i = 0; i < 60; ++i) {
        clk.tick();
        wall = 5000 + uint64_t(clk.sim_ms - 5000.0);
    }
    EXPECT_EQ(clk.delay_target, 110.0);  // no snapshots: no change
    clk.note_snapshot(uint32_t(clk.sim_ms));
    for (int i = 0; i < 19; ++i) clk.note_snapshot(uint32_t(clk.sim_ms) - 40);  // 40 ms late
    for (int i = 0; i < 60; ++i) clk.tick();
    EXPECT_NEAR(clk.delay_target, 100.0 + 39.0 + 15.0, 1.0);
    EXPECT_GT(clk.delay, 110.0);
    EXPECT_LE(clk.delay, 110.0 + 0.2 * 120);
}

TEST(NetClock, StallsKeepServerTimeRight) {
    uint64_t wall = 1000000;
    NetClock clk([&] { return wall; });
    const int64_t server_ahead = 7000;
    auto snap = [&] { clk.note_snapshot(uint32_t(wall + server_ahead)); };
    snap();
    EXPECT_EQ(int64_t(clk.server_now()), int64_t(wall) + server_ahead);
    // A one-second hitch: the simulation clock lags the wall, and the offset absorbs it.
    wall += 1000;
    clk.tick();
    snap();
    EXPECT_NEAR(double(clk.server_now()), double(wall + server_ahead), 20.0);
    // A long stall makes the simulation clock jump to the wall clock.
    wall += 5000;
    clk.tick();
    EXPECT_NEAR(clk.sim_ms, double(wall), 0.001);
}
