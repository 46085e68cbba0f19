// The missile truck, its launcher, the shared launch lock and the heavy missile on a flat
// headless world, with a fake network for the owner's, the relayer's and the copy's views.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/audio/audio_server.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/physics/rigid_body.h"
#include "engine/io/translation.h"
#include "game/combat/artillery.h"
#include "game/combat/artillery_rocket.h"
#include "game/combat/big_missile.h"
#include "game/combat/damage.h"
#include "game/combat/lightning.h"
#include "game/combat/missile_launcher.h"
#include "game/combat/missile_lock.h"
#include "game/combat/projectiles.h"
#include "game/combat/sides.h"
#include "game/combat/smoke_ribbon.h"
#include "game/combat/weapons.h"
#include "game/combat/zizo_alarm.h"
#include "game/core/input_actions.h"
#include "game/vehicles/missile_truck.h"
#include "support/fake_net_link.h"
#include "support/fixture_car.h"
#include "support/world_build.h"

using eng::Vec3;
using game::BigMissile;
using game::MissileLauncher;
using game::MissileLock;
using game::MissileTruck;
using State = game::Launcher::State;

namespace {

// What the lock reports as its time left while a hold stands: a hold ends at a release no one can
// foresee, so the tests compare with infinity instead of a number of seconds.
constexpr double INF = std::numeric_limits<double>::infinity();

// One lock and one clock run through the whole table, so each row starts from the state the row
// before it left, and the rows can't be reordered.
TEST(MissileLock, HoldsUntilReleasedThenCoolsDownOrLapses) {
    MissileLock lock;
    double now = 100.0;
    // The lock reads time only through this hook here. Adding to now ages it at once, which lets
    // 150 s pass without any waiting.
    lock.clock = [&] { return now; };
    enum Op { HOLD, RELEASE, RELEASE_NOW, WAIT };
    // arg is read by WAIT alone, in seconds; left is the time expected after the step.
    struct Step {
        Op op;
        double arg;
        double left;
    };
    // Each step acts, then the time left is read.
    const Step steps[] = {
        {WAIT, 0, 0},          {HOLD, 0, INF},         {WAIT, 149, INF},      {WAIT, 1, 0},  // a hold lapses at 150 s
        {HOLD, 0, INF},        {RELEASE, 0, 60},       {WAIT, 20, 40},        {WAIT, 40, 0},  // a burst: 60 s more
        {HOLD, 0, INF},        {RELEASE_NOW, 0, 0},                                           // cut short: free at once
        {HOLD, 0, INF},        {RELEASE, 0, 60},       {WAIT, 30, 30},                        // a second hold
        {HOLD, 0, INF},        {RELEASE_NOW, 0, 30},                                          // keeps the cool-down
    };
    // The last four steps show that cool-downs don't replace each other blindly. A release leaves
    // 60 s, a wait of 30 leaves 30, a new hold hides that behind infinity, and release(0.0) then
    // uncovers the 30 s still running instead of freeing the lock.
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        switch (s.op) {
            case HOLD: lock.hold(); break;
            case RELEASE: lock.release(); break;
            case RELEASE_NOW: lock.release(0.0); break;
            case WAIT: now += s.arg; break;
        }
        EXPECT_DOUBLE_EQ(lock.left(), s.left) << "step " << i;
    }
}

// Up to and including 100 m the harm is more than enough to kill: ten times a vehicle's 600 hp,
// and 901 for a building with 900 left. Just beyond, it drops to a ramp that reaches zero at 150
// m. At 125 m, half way, a person takes 50, a vehicle 0.3 * 600 = 180 and a building 350; at 140
// m, with a fifth of the ramp left, they take 20, 72 and 140.
TEST(BigMissileBlast, HarmFallsFromCertainDeathToNothingAcross100To150Metres) {
    struct Case {
        float d;
        float person, vehicle_share, building;  // the building's hp 900 of 1000
    };
    const Case cases[] = {
        {0.0f, 1000, 10, 901},  {99.0f, 1000, 10, 901}, {100.0f, 1000, 10, 901}, {125.0f, 50, 0.3f, 350},
        {140.0f, 20, 0.12f, 140}, {150.0f, 0, 0, 0},     {151.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        EXPECT_NEAR(BigMissile::person_hit(c.d), c.person, 1e-3f);
        EXPECT_NEAR(BigMissile::vehicle_hit(c.d, 600.0f), c.vehicle_share * 600.0f, 1e-2f);
        EXPECT_NEAR(BigMissile::building_hit(c.d, 900.0f, 1000.0f), c.building, 1e-2f);
    }
    // A distance that is not a number must do no harm. It compares false with everything, so a
    // range test written the wrong way round would let it through as a full hit.
    EXPECT_EQ(BigMissile::person_hit(NAN), 0.0f);
}

// The share changes sign behind the middle, so rear axles turn against the front ones. It stays
// within -1 to 1 however far out an axle sits, as the one at -20 shows.
TEST(MissileTruckSteering, AxlesSteerAboutTheMiddle) {
    struct Case {
        float z, share;
    };
    for (const Case c : {Case{8.4f, 1.0f}, Case{3.45f, 0.5f}, Case{0.3f, 0.0f}, Case{-6.9f, -1.0f}, Case{-20.0f, -1.0f}})
        EXPECT_FLOAT_EQ(MissileTruck::steer_share(c.z), c.share) << c.z;
}

// Every test gets a fresh world with one clock, now, that drives the lock. The network starts
// offline; a test that wants the online paths sets online first and then reads what was queued
// from sent.
struct MissileWorld : ::testing::Test {
    eng::SceneTree tree;
    game::MainScene* main = nullptr;
    fakes::NetLink* net = nullptr;
    MissileLock* lock = nullptr;
    double now = 1000.0;
    bool online = false;
    std::vector<std::pair<std::string, eng::Variant>> sent;

    // A failed assertion here keeps the test body from running, so the tests can use main, lock
    // and net without checking them. The console is silenced only while the world is built.
    void SetUp() override {
        eng::InputMap::install(tree);
        game::InputActions::install(tree);
        eng::Log::set_console(false);
        main = testworld::build(tree, {"projectiles"});
        eng::Log::set_console(true);
        ASSERT_TRUE(main->ready());
        testcar::add_ground(main, true);
        lock = &main->world().get<MissileLock>();
        // This is the world's own lock, the one its launchers share, so replacing its clock
        // changes the time for all of them.
        lock->clock = [this] { return now; };
        net = fakes::NetLink::install(main->world());
        // The flag is read at each call, not copied, so a test can go online after the set-up.
        net->fake.online = [this] { return online; };
        net->fake.queue_fx = [this](const std::string& k, eng::Variant r) { sent.emplace_back(k, std::move(r)); };
    }
    // A negative side stands for the player's side. The truck is built before its side is assigned
    // because the assignment takes its model.
    MissileTruck* make(const Vec3& at, int side = -1) {
        auto* t = main->add<MissileTruck>();
        t->build();
        game::Sides::assign(t, side < 0 ? game::Sides::player_side(main) : side, "missile_truck", t->model.get());
        game::Damage::setup(t, MissileTruck::HP, MissileTruck::K_IMPACT);
        t->set_global_position(at);
        return t;
    }
    // Physics and the lock's clock advance together, one tick and 1/60 s at a time, so 60 ticks
    // count as one second for both. A test that adds to now directly ages the lock alone and
    // leaves the trucks as they were.
    void step(int n) {
        for (int i = 0; i < n; ++i) {
            tree.step(1);
            now += 1.0 / 60.0;
        }
    }
    int sent_of(const std::string& k) const {
        int n = 0;
        for (const auto& [kind, r] : sent) n += kind == k;
        return n;
    }
};

}  // namespace

TEST_F(MissileWorld, AnOrderLocksEveryLauncherUntilAMinuteAfterTheBurst) {
    MissileTruck* a = make(Vec3(0, 0.5f, 0));
    MissileTruck* b = make(Vec3(40, 0.5f, 0));
    step(120);
    MissileLauncher* la = a->missile_launcher();
    MissileLauncher* lb = b->missile_launcher();
    ASSERT_TRUE(la && lb);
    EXPECT_EQ(la->total(), 1) << "the bare model's one missile";
    EXPECT_TRUE(la->ready_to_fire());
    // Both refusals must leave the lock free, or the valid order at 1500 m below would fail too.
    EXPECT_FALSE(la->order(Vec3(0, 0, 700), 1, 0)) << "short of 800 m";
    EXPECT_FALSE(la->order(Vec3(0, 0, 7100), 1, 0)) << "past 7000 m";
    const Vec3 target(0, 0, 1500);
    ASSERT_TRUE(la->order(target, 1, 0));
    EXPECT_EQ(la->lock_left(), INF);
    EXPECT_FALSE(lb->ready_to_fire());
    EXPECT_FALSE(lb->order(target, 1, 0)) << "the lock is shared";
    EXPECT_TRUE(la->alarm_on());
    EXPECT_EQ(MissileLauncher::sounding(main->world()), la);

    // Stowed with the lock held, the other truck's status names the flight.
    EXPECT_EQ(lb->hud().status, eng::tr("MSL_LOCK_FLY"));
    float progress = 0.0f;
    int launched_at = -1, burst_at = -1;
    // The launcher has no missile before the launch as well as after the burst, so the burst
    // counts only once a launch was seen. The world's list of flying missiles must be empty too.
    // The limit of two minutes keeps a missile that never bursts from hanging the test.
    for (int tick = 1; tick < 60 * 120 && burst_at < 0; ++tick) {
        step(1);
        const float p = la->alarm_progress();
        EXPECT_GE(p, progress) << "tick " << tick;
        progress = p;
        if (launched_at < 0 && la->missile()) launched_at = tick;
        if (launched_at > 0 && !la->missile() && BigMissile::flying(main).empty()) burst_at = tick;
    }
    // The stages before the launch add up to 3.6 + 9.8 + 2.5 = 15.9 s, the middle one being a
    // quarter turn of 1.571 rad at 0.16 rad/s. That is about tick 955, with 12 ticks of leeway
    // either way.
    ASSERT_GT(launched_at, 0);
    ASSERT_GT(burst_at, 0);
    // 3.6 s of jacks, the erector up at 0.16 rad/s, 2.5 s in fire.
    EXPECT_NEAR(launched_at / 60.0, 3.6 + (eng::PI / 2) / 0.16 + 2.5, 0.2);
    EXPECT_GT(progress, 0.9f);
    EXPECT_NEAR(lb->lock_left(), 60.0, 0.1);
    EXPECT_EQ(lb->hud().status, eng::trf("MSL_LOCK", {int64_t(60)}));
    ASSERT_FALSE(game::ArtilleryRocket::state(main)->impacts.empty());
    const game::ImpactRecord& hit = game::ArtilleryRocket::state(main)->impacts.back();
    EXPECT_TRUE(hit.big);
    EXPECT_LT(glm::length(hit.pos - eng::Vec2(target.x, target.z)), 40.0f) << hit.pos.x << ", " << hit.pos.y;
    // Only the clock jumps. The cool-down runs out, but no tick passes for the reload, which is
    // how the two trucks come to differ below.
    now += 61.0;
    EXPECT_EQ(lb->lock_left(), 0.0);
    EXPECT_TRUE(lb->ready_to_fire());
    EXPECT_FALSE(la->ready_to_fire()) << "its missile is back only after the reload";
}

// The screen's alarm follows the first sounding launcher: quiet before the order, greying with
// its siren's marks after it, a little at first (the burst is still far off).
TEST_F(MissileWorld, TheScreensAlarmFollowsAnOrderedLaunchersSiren) {
    // The siren's clock is its sound's: mixed here a tick at a time, as a device would.
    eng::AudioServer* audio = eng::AudioServer::install(tree, {eng::AudioServer::Output::Loopback, 16, 48000});
    // One tick of sound: 48000 / 60 = 800 frames, with two channels each.
    std::vector<float> mixed(2 * 800);
    game::ZizoAlarm::build(main->world());
    game::ZizoAlarm* alarm = game::ZizoAlarm::of(main);
    ASSERT_NE(alarm, nullptr);
    MissileTruck* t = make(Vec3(0, 0.5f, 0));
    step(120);
    EXPECT_FALSE(alarm->showing());
    ASSERT_TRUE(t->missile_launcher()->order(Vec3(0, 0, 3000), 1, 0));
    float top = 0.0f;
    int shown = 0;
    for (int i = 0; i < 60 * 4; ++i) {
        step(1);
        audio->render(mixed.data(), 800);
        top = std::max(top, alarm->grey());
        shown += alarm->showing();
    }
    EXPECT_GT(top, 0.01f) << "the siren's first wail greys the screen";
    EXPECT_LT(top, 0.1f) << "only a little so early";
    EXPECT_GT(shown, 30);
    EXPECT_LT(shown, 60 * 4) << "the pulse falls away between wails";
}

// In flight the missile's smoke column stands from the ground up to it and stops growing at
// the burst; lightning plays around it only once it is high above its start and its target.
TEST_F(MissileWorld, TheMissilesSmokeColumnAndLightningFollowItsFlight) {
    const Vec3 from(0, 20, 0), target(0, 0, 1500);
    // The third axis, the one that points forward, is turned to world up, so the missile starts
    // straight upwards from 20 m.
    const eng::Transform up(eng::Mat3(Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0, 1, 0)), from);
    eng::NodeRef<BigMissile> m = BigMissile::launch(main, nullptr, up, target, {}, 0);
    ASSERT_TRUE(m.valid());
    eng::NodeRef<game::SmokeRibbon> ribbon = m->ribbon();
    ASSERT_TRUE(ribbon.valid());
    ASSERT_FALSE(ribbon->points().empty());
    EXPECT_NEAR(ribbon->points().front().pos.y, 0.0f, 0.6f) << "the column stands from the ground";
    // Counts the bolts alive at this moment. One bolt is counted again on each tick it lives, so
    // the sums tell only none from some.
    auto bolts = [&] {
        int n = 0;
        for (const auto& c : main->children()) n += dynamic_cast<game::Lightning*>(c.get()) != nullptr;
        return n;
    };
    int low_bolts = 0, high_bolts = 0;
    bool risen = false;
    while (m.valid() && !m->is_queued_for_deletion()) {
        step(1);
        // The step may have freed the missile, so the handle is checked again before it is used.
        if (!m.valid()) break;
        const float y = m->global_position().y - from.y;
        // Once set it stays set, so the low part of the descent is not taken for the climb. The 40
        // m above the storm's height are left out of both counts.
        risen = risen || y > BigMissile::STORM_LO;
        // Bolts live 0.21 s: counted on the way up, below the storm's height, and high up.
        if (!risen) {
            low_bolts += bolts();
            EXPECT_FALSE(m->storm_light()->visible());
        } else if (y > BigMissile::STORM_LO + 40.0f) {
            high_bolts += bolts();
        }
        ASSERT_LT(tree.tick_count(), 60u * 200u);
    }
    EXPECT_EQ(low_bolts, 0) << "no lightning near the ground";
    EXPECT_GT(high_bolts, 0) << "lightning high in the sky";
    ASSERT_TRUE(ribbon.valid()) << "the column outlives its missile";
    EXPECT_FALSE(ribbon->live());
    EXPECT_GT(ribbon->points().size(), 20u) << "points every 14 m along the path";
}

TEST_F(MissileWorld, OnlineTheOwnerTellsTheLockWithItsTargetAndACutShortOrderFreesIt) {
    online = true;
    MissileTruck* a = make(Vec3(0, 0.5f, 0));
    // Gives the truck the network id 7 that the records must carry; other nodes get 0.
    net->fake.eid_of = [a](eng::Node* n) { return n == a ? 7 : 0; };
    step(120);
    MissileLauncher* l = a->missile_launcher();
    const Vec3 target(300, 0, 2000);
    ASSERT_TRUE(l->order(target, 1, 0));
    EXPECT_EQ(sent_of("msl_lock"), 0) << "told at the tick: an order replayed from a peer is told too";
    step(1);
    ASSERT_EQ(sent_of("msl_lock"), 1);
    EXPECT_EQ(sent.back().second.get("e").as_int(), 7);
    EXPECT_EQ(sent.back().second.get("t"), game::Weapons::v3a(target));
    // Two seconds in, the jacks are still moving, so no missile exists yet and the wreck ends the
    // order before a launch.
    step(120);
    // The truck is wrecked during the rise: its hold ends here and everywhere.
    game::Damage::of(a)->hit(10000.0f, a->global_position());
    step(2);
    EXPECT_EQ(l->lock_left(), 0.0);
    ASSERT_EQ(sent_of("msl_lock"), 2);
    EXPECT_TRUE(sent.back().second.get("off").as_bool());
    EXPECT_EQ(sent_of("msl"), 0);
}

TEST_F(MissileWorld, APuppetFollowsItsOwnersLockAndMissile) {
    online = true;
    MissileTruck* a = make(Vec3(0, 0.5f, 0));
    // Marks the truck as another peer's before its first tick, so it never runs as an owned one.
    a->set_meta("net_puppet", true);
    step(60);
    MissileLauncher* l = a->missile_launcher();
    const Vec3 target(0, 0, 3000);
    const auto held = game::MslLockRecord::decode(eng::Variant(eng::Variant::Dict{{"k", "msl_lock"}, {"e", 7}, {"t", game::Weapons::v3a(target)}}));
    ASSERT_TRUE(held);
    ASSERT_TRUE(MissileLauncher::receive_lock(main->world(), *held, a));
    EXPECT_EQ(l->lock_left(), INF);
    EXPECT_EQ(l->target(), target) << "the alarm's estimate and the map aim at the real target";
    EXPECT_FALSE(l->alarm_on()) << "its jacks are still up";

    const auto msl = game::MslRecord::decode(eng::Variant(eng::Variant::Dict{
        {"k", "msl"}, {"f", game::Weapons::v3a(Vec3(0, 20, 0))}, {"t", game::Weapons::v3a(target)}, {"s", 0}, {"e", 7}}));
    ASSERT_TRUE(msl);
    ASSERT_TRUE(MissileLauncher::receive_missile(main->world(), *msl, a));
    ASSERT_NE(l->missile(), nullptr);
    EXPECT_TRUE(l->missile()->remote);
    EXPECT_TRUE(l->alarm_on());
    EXPECT_EQ(sent_of("msl"), 0) << "a copy is never told on";
    // While a copy flies, a release cannot open the lock.
    const auto off = game::MslLockRecord::decode(eng::Variant(eng::Variant::Dict{{"e", 7}, {"off", true}}));
    // A release needs no target, while a hold without one is refused.
    ASSERT_TRUE(off && off->off);
    EXPECT_FALSE(MissileLauncher::receive_lock(main->world(), *off, a));
    EXPECT_EQ(l->lock_left(), INF);
    // The copy's own burst starts the 60 s here; no further record is received.
    for (int i = 0; i < 60 * 90 && l->missile(); ++i) step(1);
    EXPECT_EQ(l->missile(), nullptr) << "the copy freed itself at its burst, the launcher's handle went with it";
    EXPECT_NEAR(l->lock_left(), 60.0, 0.1);
    EXPECT_FALSE(l->alarm_on());
}

TEST_F(MissileWorld, ARelayedOrderHoldsTheLockOnTheOrderingPeer) {
    online = true;
    MissileTruck* a = make(Vec3(0, 0.5f, 0));
    net->fake.eid_of = [a](eng::Node* n) { return n == a ? 7 : 0; };
    // This peer owns everything except the truck, so the order has to be sent on to its owner
    // instead of being carried out here.
    net->fake.owned = [a](eng::Node* n) { return n != a; };
    step(60);
    const auto r = game::artillery::order(main->world(), {a}, Vec3(0, 0, 2000), 0, game::Sides::side_of(a));
    EXPECT_EQ(r.sent, 1);
    ASSERT_EQ(sent_of("art_order"), 1);
    // The lock is held at once, without waiting for the owner's answer, and that is what turns the
    // second order away.
    EXPECT_EQ(a->missile_launcher()->lock_left(), INF);
    EXPECT_EQ(game::artillery::order(main->world(), {a}, Vec3(0, 0, 2000), 0, game::Sides::side_of(a)).out, 1)
        << "a second order is refused while the first is on its way";
}

// Each record breaks one thing, so a refusal points to that check. The text target has the right
// length of three, which shows that the elements' type is checked as well.
TEST(MissileRecords, MalformedOrForeignRecordsAreRefused) {
    using eng::Variant;
    const Variant ok = game::Weapons::v3a(Vec3(10, 0, 10));
    const Variant far = game::Weapons::v3a(Vec3(1e6f, 0, 0));
    struct Case {
        const char* what;
        Variant rec;
    };
    const Case lock_cases[] = {
        {"not a dict", Variant("msl_lock")},
        {"no truck", Variant(Variant::Dict{{"t", ok}})},
        {"truck id 0", Variant(Variant::Dict{{"e", 0}, {"t", ok}})},
        {"no target", Variant(Variant::Dict{{"e", 3}})},
        {"target off the map", Variant(Variant::Dict{{"e", 3}, {"t", far}})},
        {"target of text", Variant(Variant::Dict{{"e", 3}, {"t", Variant(Variant::Array{"a", "b", "c"})}})},
    };
    for (const Case& c : lock_cases) EXPECT_FALSE(game::MslLockRecord::decode(c.rec)) << c.what;
    const Case msl_cases[] = {
        {"no truck", Variant(Variant::Dict{{"f", ok}, {"t", ok}})},
        {"no start", Variant(Variant::Dict{{"e", 3}, {"t", ok}})},
        {"start off the map", Variant(Variant::Dict{{"e", 3}, {"f", far}, {"t", ok}})},
        {"target off the map", Variant(Variant::Dict{{"e", 3}, {"f", ok}, {"t", far}})},
    };
    for (const Case& c : msl_cases) EXPECT_FALSE(game::MslRecord::decode(c.rec)) << c.what;
}
