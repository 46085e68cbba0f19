// The test client's own pieces: step statistics, the report lines a driver parses, the sign-in
// fallback, the once-actions on its clock and the verdict.
#include <gtest/gtest.h>

#include "game/app/bot_report.h"
#include "game/app/bot_schedule.h"

#include <map>

using namespace game;
using namespace game::bot;

// Jitter looks at inner steps only. Each one's deviation is its distance from the mean of its two
// neighbours, and the average deviation is given as a percentage of the mean step. For {1, 3, 1}
// that is |3 - 1| = 2 over a mean of 5/3, or 120 %. With no steps or no inner step the result is
// 0, not a division by zero.
TEST(NetBotSteps, StatisticsTable) {
    struct Case {
        std::vector<double> steps;
        int n;
        double mean, jitter;
        int spikes;
    } cases[] = {
        {{2, 2, 2, 2}, 4, 2.0, 0.0, 0},
        {{1, 3, 1}, 3, 5.0 / 3.0, 120.0, 1},
        {{}, 0, 0.0, 0.0, 0},
        {{0.5}, 1, 0.5, 0.0, 0},
        {{1, 2}, 2, 1.5, 0.0, 0},  // no inner step
        // Deviations 2, 4, 2 over a mean of 1.8: every inner step a spike.
        {{1, 1, 5, 1, 1}, 5, 1.8, 100.0 * (8.0 / 3.0) / 1.8, 3},
        // A steady ramp deviates nowhere.
        {{1, 2, 3, 4}, 4, 2.5, 0.0, 0},
    };
    for (const Case& c : cases) {
        StepStats s = step_stats(c.steps);
        SCOPED_TRACE(testing::Message() << "steps " << c.steps.size() << " mean " << c.mean);
        EXPECT_EQ(s.n, c.n);
        EXPECT_NEAR(s.mean, c.mean, 1e-9);
        EXPECT_NEAR(s.jitter_pct, c.jitter, 1e-9);
        EXPECT_EQ(s.spikes, c.spikes);
    }
}

// These strings are an interface: the field names, their order and the number of decimals all have
// to stay as they are for a driver that parses them.
TEST(NetBotLines, GoldenStrings) {
    JeepCheck host;
    host.nick = "NtHost";
    host.role = "host";
    host.art = 11;
    host.players = 2;
    host.jeep_hp = 69.6;
    host.transport = "UDP";
    host.rtt = 3;
    host.buffer = 110;
    host.sent = 612;
    host.recv = 25;
    host.speed = 6.04;
    // The tail is appended unchanged at the end of the line, so it brings its own leading space.
    host.tail = " rider=да";
    JeepCheck guest = host;
    guest.nick = "NtGuest";
    guest.role = "guest";
    guest.steps = step_stats({1, 3, 1});
    guest.extra = 2;
    guest.chat = true;
    guest.tail.clear();
    // Only the name, role and transport are set, so its line shows the defaults: -1 for art and
    // jeep_hp, which have no value yet, and 1 for players.
    JeepCheck late;
    late.nick = "L";
    late.role = "late";
    late.transport = "…";
    HeliCheck heli;
    heli.nick = "NtHeli";
    heli.role = "heli";
    heli.dead = true;
    heli.died_t = 12.02;
    heli.seated = true;
    heli.alt = 31.25;
    heli.heli_dead = true;
    // Coordinates are rounded to whole numbers with halves going away from zero, so -250.5 prints
    // as -251. A small negative such as -0.4 prints as 0, without a minus sign.
    heli.pos = {-0.4f, 12.6f, -250.5f};
    heli.players = 2;
    heli.transport = "WS";
    heli.sent = 9;
    heli.recv = 10;
    // The role decides what follows recv: the host prints its speed, while the guest and the late
    // one print step statistics, extra, chat and seated. Position lists carry x and z and leave
    // the height out.
    struct Case {
        std::string got, want;
    } cases[] = {
        {check_line(host),
         "BOT NtHost: CHECK role=host art=11 players=2 jeep_hp=70 transport=UDP rtt=3 buffer=110 sent=612 recv=25 "
         "speed=6.0 rider=да"},
        {check_line(guest),
         "BOT NtGuest: CHECK role=guest art=11 players=2 jeep_hp=70 transport=UDP rtt=3 buffer=110 sent=612 recv=25 "
         "steps=3 step=1.667 jitter=120.0% spikes=1 extra=2 chat=да seated=нет"},
        {check_line(late),
         "BOT L: CHECK role=late art=-1 players=1 jeep_hp=-1 transport=… rtt=0 buffer=0 sent=0 recv=0 steps=0 "
         "step=0.000 jitter=0.0% spikes=0 extra=0 chat=нет seated=нет"},
        {check_line(heli),
         "BOT NtHeli: CHECK role=heli dead=true died_t=12.0 seated=да alt=31.2 heli_dead=true wreck_gone=false "
         "pos=0,13,-251 players=2 transport=WS sent=9 recv=10"},
        {burn_line("G", "gunner", 14), "BOT G: CHECK_BURN role=gunner burn=14"},
        {gear_line("G", "gunner", false), "BOT G: CHECK_GEAR role=gunner back=false"},
        {zizo_line("H", "heli", 3, 2), "BOT H: CHECK_ZIZO role=heli near=3 dead=2"},
        {positions_line("G", {{5, {12.4f, 1.0f, -0.3f}}, {9, {-700.5f, 0.0f, 80.6f}}}),
         "BOT G: POSITIONS 5:12,0 9:-701,81"},
        {positions_line("G", {}), "BOT G: POSITIONS"},
        {helis_line("G", {{"heli_attack", true, 0.954, true, 7, 1}, {"heli_cargo", false, 0.0, false, 0, -1}}),
         "BOT G: HELIS heli_attack:true/0.95/кукла/eid7/own1 heli_cargo:false/0.00/своя/eid0/own-1"},
        {verdict_line("G", {}), "BOT G: VERDICT ok"},
        {verdict_line("G", {"players", "chat"}), "BOT G: VERDICT fail players,chat"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Decided by the error code alone. A taken login leads to one sign-in attempt with the same
// account, and anything else, or a second error after that attempt, is final.
TEST(NetBotSignIn, TakenLoginSignsInOnceByCode) {
    struct Case {
        std::string code;
        bool retried;
        AfterError want;
    } cases[] = {
        {"login_taken", false, AfterError::SignIn},
        {"login_taken", true, AfterError::Fail},  // a sign-in refused after it: no loop
        {"bad_password", false, AfterError::Fail},
        {"занят", false, AfterError::Fail},  // the text's word is no code
        {"", false, AfterError::Fail},       // a lost connection
    };
    for (const Case& c : cases) EXPECT_EQ(after_error(c.code, c.retried), c.want) << c.code << " " << c.retried;
}

// The host has to match as a whole once scheme, port and path are set aside. A name that merely
// begins like the loopback address is a different machine, and the colons inside the brackets of
// an IPv6 address do not start a port.
TEST(NetBotSignIn, OnlyRelaysOnThisMachine) {
    struct Case {
        std::string address;
        bool local;
    } cases[] = {
        {"ws://127.0.0.1:8765/ws", true},   {"127.0.0.1:9000", true},  {"ws://localhost:1/ws", true},
        {"ws://[::1]:8765/ws", true},       {"wss://relay.example/ws", false},
        {"ws://10.0.0.2:8765/ws", false},   {"ws://127.0.0.1.example.net/ws", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(local_server(c.address), c.local) << c.address;
}

// Names match exactly, including case, and a misspelt one becomes Unknown, which belongs to no
// side. In each pair one role is on the host side: host, heli, pilot and lifter; their partners
// and the late one are not.
TEST(NetBotRoles, KnownRolesAndSides) {
    struct Case {
        std::string name;
        Role role;
        bool host, heli;
    } cases[] = {
        {"host", Role::Host, true, false},    {"guest", Role::Guest, false, false},
        {"heli", Role::Heli, true, true},     {"gunner", Role::Gunner, false, true},
        {"late", Role::Late, false, false},   {"gunnr", Role::Unknown, false, false},
        {"Host", Role::Unknown, false, false}, {"", Role::Unknown, false, false},
        {"pilot", Role::Pilot, true, false},  {"rider", Role::Rider, false, false},
        {"lifter", Role::Lifter, true, false}, {"lifted", Role::Lifted, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(role_of(c.name), c.role) << c.name;
        EXPECT_EQ(host_side(role_of(c.name)), c.host) << c.name;
        EXPECT_EQ(heli_pair(role_of(c.name)), c.heli) << c.name;
    }
}

// take() answers true once per action, at the first call made at or after its time. An action
// whose condition comes later than its time is not lost; it fires on the first tick that asks for
// it.
TEST(NetBotSchedule, OnceActionsOnAScriptedClock) {
    // A guest of 20 s and a pilot: ticks of 1/60 s up to 25 s; "crash" is asked only while
    // seated (from 13 s on), "gear" only once the item exists (from 9.5 s on).
    BotSchedule plan;
    const double seconds = 20.0;
    plan.add("hit", 6.0);
    plan.add("seat", seconds - 6.0);
    plan.add("crash", 12.0);
    plan.add("gear", 8.0);
    std::map<std::string, std::vector<double>> fired;
    for (int tick = 1; tick <= 25 * 60; ++tick) {
        double now = tick / 60.0;
        for (const char* name : {"hit", "seat"})
            if (plan.take(name, now)) fired[name].push_back(now);
        // The condition is tested before take(), because a successful take() uses the action up.
        // The other way round, "crash" would be spent at 12 s, when nobody is seated yet.
        if (now >= 13.0 && plan.take("crash", now)) fired["crash"].push_back(now);
        if (now >= 9.5 && plan.take("gear", now)) fired["gear"].push_back(now);
    }
    struct Want {
        const char* name;
        double at;
    } wants[] = {{"hit", 6.0}, {"seat", 14.0}, {"crash", 13.0}, {"gear", 9.5}};
    for (const Want& w : wants) {
        ASSERT_EQ(fired[w.name].size(), 1u) << w.name;
        // The clock moves in ticks, so an action may come up to one tick late, but not early.
        EXPECT_NEAR(fired[w.name][0], w.at, 1.0 / 60.0 + 1e-9) << w.name;
        EXPECT_GE(fired[w.name][0] + 1e-9, w.at) << w.name;
        EXPECT_TRUE(plan.done(w.name));
    }
    EXPECT_FALSE(plan.take("nothing", 100.0));
    // A later time given again moves an action not yet done.
    BotSchedule late;
    late.add("seat", 14.0);
    late.add("seat", 24.0);
    // At 20 s the first time, 14, has passed. False here shows that the second add() replaced it
    // and did not queue a second action.
    EXPECT_FALSE(late.take("seat", 20.0));
    EXPECT_TRUE(late.take("seat", 24.0));
}

TEST(NetBotVerdict, FailedChecksByRole) {
    // Builds a check that passes for the given role, so each case below spoils only the values it
    // is about.
    auto jeep = [](const std::string& role) {
        JeepCheck c;
        c.role = role;
        c.players = 2;
        c.transport = "UDP";
        c.speed = 6.0;
        c.steps = step_stats({0.1, 0.1, 0.1});
        // 70 is the health after the hit has come across; a guest that still sees 100 fails
        // jeep_hp.
        c.jeep_hp = 70.0;
        c.chat = c.seated = true;
        return c;
    };
    using V = std::vector<std::string>;
    JeepCheck alone = jeep("guest");
    alone.players = 1;
    JeepCheck slow = jeep("host");
    slow.speed = 2.9;
    slow.chat = false;  // not the host's check
    JeepCheck blind = jeep("guest");
    blind.steps = step_stats({});
    blind.jeep_hp = 100.0;  // the hit never came back
    blind.chat = false;
    blind.seated = false;
    // The ellipsis stands for a transport not settled yet. It fails a guest but not the late role,
    // which is also excused from having steps.
    blind.transport = "…";
    JeepCheck late = jeep("late");
    late.transport = "…";
    late.steps = step_stats({});
    EXPECT_EQ(failures(jeep("guest")), V{});
    EXPECT_EQ(failures(jeep("host")), V{});
    EXPECT_EQ(failures(alone), V{"players"});
    EXPECT_EQ(failures(slow), V{"speed"});
    // The names come in a fixed order, the one verdict_line() prints them in. The extra
    // parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(failures(blind), (V{"transport", "steps", "jeep_hp", "chat", "seated"}));
    EXPECT_EQ(failures(late), V{});
    HeliCheck h;
    h.players = 2;
    h.transport = "WS";
    h.seated = h.heli_dead = true;
    EXPECT_EQ(failures(h), V{});
    // For the helicopter pair both being seated and seeing the helicopter destroyed are required,
    // and each is reported under its own name.
    h.seated = false;
    h.heli_dead = false;
    EXPECT_EQ(failures(h), (V{"seated", "heli_dead"}));
}

TEST(NetBotRoles, AirPairs) {
    // An air role belongs to exactly one pair, so a role cannot pick up the checks of two
    // scenarios.
    for (Role r : {Role::Pilot, Role::Rider}) EXPECT_TRUE(plane_pair(r) && !lift_pair(r) && !heli_pair(r));
    for (Role r : {Role::Lifter, Role::Lifted}) EXPECT_TRUE(lift_pair(r) && !plane_pair(r) && !heli_pair(r));
    for (Role r : {Role::Host, Role::Guest, Role::Heli, Role::Gunner, Role::Late, Role::Unknown})
        EXPECT_FALSE(plane_pair(r) || lift_pair(r));
}

TEST(NetBotLines, AirPairsAndBotsGolden) {
    PlaneCheck rider;
    rider.nick = "R";
    rider.role = "rider";
    rider.alt = 400.4;
    rider.ramp = 0.996;
    rider.ramp_target = 1.0;
    rider.jeep_drift = 0.004;
    rider.wheel_turn = 2.6;
    // The line gives the largest step, 0.160, and the number of jumps. Only 0.16 counts as one,
    // since 0.15 is the limit itself.
    rider.steps = {0.01, 0.16, 0.15, 0.02};
    rider.in_cabin = true;
    LiftCheck lifted;
    lifted.nick = "L";
    lifted.role = "lifted";
    lifted.hooked = true;
    lifted.max_alt = 15.44;
    lifted.inside = lifted.carrier = true;
    lifted.alt = 15.26;
    lifted.heli_alt = 14.0;
    // Keeps its defaults: a heli_alt of -1.0 marks a helicopter that was not measured, unlike one
    // standing at height 0.
    LiftCheck none;
    none.nick = "N";
    none.role = "lifter";
    JeepCheck host;
    host.nick = "H";
    host.role = "host";
    host.art = 19;
    host.players = 2;
    host.transport = "UDP";
    // A count of bots adds the bots, puppets, moved and ordered fields before the speed; a host
    // without bots prints none of them. puppets shows the current number, then the largest seen.
    host.bots = 40;
    host.puppets_max = 3;
    host.moved = 28;
    host.ordered = 1;
    host.speed = 8.26;
    struct Case {
        std::string got, want;
    } cases[] = {
        {plane_line(rider),
         "BOT R: CHECK_PLANE role=rider alt=400 ramp=1.00 ramp_target=1 jeep_drift=0.00 wheel_turn=3 "
         "rider_max_step=0.160 rider_jumps=1 in_cabin=true"},
        {lift_line(lifted),
         "BOT L: CHECK_LIFT role=lifted hooked=true max_alt=15.4 inside=true carrier=true alt=15.3 heli_alt=14.0"},
        {lift_line(none),
         "BOT N: CHECK_LIFT role=lifter hooked=false max_alt=0.0 inside=false carrier=false alt=0.0 heli_alt=-1.0"},
        {check_line(host),
         "BOT H: CHECK role=host art=19 players=2 jeep_hp=-1 transport=UDP rtt=0 buffer=0 sent=0 recv=0 bots=40 "
         "puppets=0/3 moved=28 ordered=1 speed=8.3"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(NetBotMeasures, BurstReachAndPlaneJumps) {
    // The missile's near count: horizontal distance below 95 m, height left out.
    const eng::Vec3 burst(205.0f, 0.0f, -215.0f);
    struct Reach {
        eng::Vec3 at;
        bool near;
    } reach[] = {
        {burst + eng::Vec3(94.0f, 0.0f, 0.0f), true},
        {burst + eng::Vec3(0.0f, 0.0f, -97.0f), false},
        {burst + eng::Vec3(66.0f, 300.0f, 66.0f), true},  // 93.3 m across, high above
        {burst + eng::Vec3(70.0f, 0.0f, 70.0f), false},   // 99 m
    };
    for (const Reach& r : reach) EXPECT_EQ(near_burst(r.at, burst), r.near) << r.at.x << "," << r.at.z;
    // A step in the plane's frame above 0.15 m is a jump.
    EXPECT_EQ(plane_jumps({0.15, 0.16, 0.0, 0.150001, 3.0}), 3);
    EXPECT_EQ(plane_jumps({}), 0);
}

TEST(NetBotVerdict, AirPairsFailByRole) {
    using V = std::vector<std::string>;
    PlaneCheck p;
    p.role = "rider";
    p.players = 2;
    p.alt = 401.0;
    p.ramp = 1.0;
    p.ramp_target = 1.0;
    p.steps = {0.0, 0.0};
    p.in_cabin = true;
    EXPECT_EQ(failures(p), V{});
    PlaneCheck low = p;
    low.alt = 99.0;
    // The ramp is judged against its target of 1.0, so being halfway there is a failure.
    low.ramp = 0.5;  // still opening
    low.jeep_drift = 0.1;
    low.steps = {0.0, 0.2};
    low.in_cabin = false;
    EXPECT_EQ(failures(low), (V{"alt", "ramp", "jeep_drift", "rider_jumps", "in_cabin"}));
    PlaneCheck unseen = p;
    // No steps also means no jumps, so an empty list has its own failure, rider_steps; otherwise a
    // rider nobody saw would pass.
    unseen.steps.clear();  // the watched person never measured
    unseen.wheel_turn = 12.0;
    EXPECT_EQ(failures(unseen), (V{"wheel_turn", "rider_steps"}));

    // The lifter is judged by the hook and the helicopter's height. max_alt, inside and carrier
    // keep their defaults here and are not held against it.
    LiftCheck lifter;
    lifter.role = "lifter";
    lifter.players = 2;
    lifter.hooked = true;
    lifter.heli_alt = 14.0;
    EXPECT_EQ(failures(lifter), V{});  // his own place is no check
    lifter.heli_alt = 11.0;            // sank
    EXPECT_EQ(failures(lifter), V{"heli_alt"});
    // The opposite case: heli_alt stays at its default of -1 and is not checked, while the lifted
    // one's own height, place inside and carrier are.
    LiftCheck lifted;
    lifted.role = "lifted";
    lifted.players = 2;
    lifted.hooked = true;
    lifted.max_alt = 1.0;  // never off the ground
    EXPECT_EQ(failures(lifted), (V{"max_alt", "inside", "carrier"}));
    lifted.max_alt = 15.0;
    lifted.inside = lifted.carrier = true;
    EXPECT_EQ(failures(lifted), V{});
}
