// The bot manager's tick and the player's orders, headless, with a scripted brain (its events
// are the test's, its orders are recorded) and recording combat, rides and carrier.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "support/fake_net_link.h"
#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/io/translation.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/shape.h"
#include "game/app/main_scene.h"
#include "game/bots/armory.h"
#include "game/bots/bot_combat.h"
#include "game/bots/bot_orders.h"
#include "game/bots/bot_rides.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/core/ride_carrier.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/items/gear.h"
#include "game/world/airfield_layout.h"
#include "game/world/vegetation.h"

using namespace eng;
using game::Armory;
using game::BotOrders;
using game::Bots;
using game::Trooper;

namespace {

// A brain that thinks nothing: it keeps what it is told and hands out the test's events.
struct ScriptBrain : native::BotBrain {
    ScriptBrain() : native::BotBrain("Hive") {}
    struct Bot {
        int order = -1;
        std::vector<Vec3> points;
        float radius = 0.0f, yaw = 0.0f;
        bool down = false, alive = true, local = true;
        int role = 0;
    };
    std::vector<Bot> bots;
    std::vector<native::HiveEvent> queue;
    // Setup already sends orders through here, so a test that counts what one action causes clears
    // the list first.
    std::vector<int> ordered;  // ids in the order set_order reached them
    int steps = 0;
    std::vector<std::shared_ptr<const native::VegScatter>> covers;  // as set_cover reached it

    // The id is the bot's index in bots, counted from 0 without gaps. The other methods index with
    // it unchecked, so a bot must be added before anything is set on it.
    int add_bot(CharacterBody*, int) override {
        bots.emplace_back();
        return int(bots.size()) - 1;
    }
    int bot_count() const override { return int(bots.size()); }
    void set_home(int, const Vec3&) override {}
    void set_skill(int, float) override {}
    void set_yaw(int id, float yaw) override { bots[size_t(id)].yaw = yaw; }
    void set_role(int id, int role) override { bots[size_t(id)].role = role; }
    void set_weapon(int, const native::HiveWeapon&) override {}
    void set_grenades(int, int) override {}
    void set_binoculars(int, bool) override {}
    void set_cover(std::shared_ptr<const native::VegScatter> s) override { covers.push_back(std::move(s)); }
    void nav_clear() override {}
    int nav_add_area(const native::NavRect&, float) override { return 0; }
    void nav_add_box(int, const Transform&, const Vec3&) override {}
    void nav_finish() override {}
    void nav_replace(int, const native::NavRect&, const std::vector<native::NavBox>&) override {}
    void set_order(int id, int type, const std::vector<Vec3>& points, float radius) override {
        Bot& b = bots[size_t(id)];
        b.order = type;
        b.points = points;
        b.radius = radius;
        ordered.push_back(id);
    }
    int get_order(int id) const override { return bots[size_t(id)].order; }
    void set_down(int id, bool d) override { bots[size_t(id)].down = d; }
    void set_alive(int id, bool a) override { bots[size_t(id)].alive = a; }
    void set_local(int id, bool l) override { bots[size_t(id)].local = l; }
    void notify_hit(int, const Vec3&) override {}
    void set_actors(const std::vector<native::HiveActor>&) override {}
    void step(float) override { ++steps; }
    // The events change hands once. A moved-from vector may still hold something, so the explicit
    // clear is what guarantees an empty queue; without it the next step might deliver the same
    // events again.
    void take_events(std::vector<native::HiveEvent>& out) override {
        out = std::move(queue);
        queue.clear();
    }
    native::HivePose get_pose(int id) const override {
        native::HivePose p;
        p.yaw = bots[size_t(id)].yaw;
        return p;
    }
    std::vector<Vec3> get_spotted(int) const override { return {}; }
    std::vector<Vec3> get_path(int) const override { return {}; }
    int get_mode(int) const override { return 0; }
    native::HiveStats take_stats() override { return {}; }

    int orders_of(int id) const { return int(std::count(ordered.begin(), ordered.end(), id)); }
};

// One list keeps shots, rockets, grenades and sounds in the order they came, so a check on its
// size counts a sound as well. dmg stays 0 for everything but shots, since shoot alone is given a
// damage.
struct Combat : game::BotCombat {
    struct Call {
        std::string what;
        Vec3 from{0.0f}, vel{0.0f};
        float dmg = 0.0f;
    };
    std::vector<Call> calls;
    void shoot(Node*, const Vec3& from, const Vec3& vel, float dmg, Trooper&, bool, const std::string&) override {
        calls.push_back({"shoot", from, vel, dmg});
    }
    void rocket(Node*, const Vec3& from, const Vec3& dir, Trooper&) override { calls.push_back({"rocket", from, dir}); }
    void grenade(Node*, const Vec3& from, const Vec3& vel, Trooper&) override { calls.push_back({"grenade", from, vel}); }
    void sound(Node*, const Vec3& at, const std::string& name) override { calls.push_back({name, at}); }
};

struct Rides : game::BotRides {
    std::vector<uint64_t>* vehicle_ticks;
    SceneTree* tree;
    int dropped = 0, parked = 0;
    Rides(std::vector<uint64_t>* v, SceneTree* t) : vehicle_ticks(v), tree(t) {}
    void vehicles_tick() override { vehicle_ticks->push_back(tree->frame_count()); }
    void plane_dropped(Trooper&) override { ++dropped; }
    void plane_parked(Trooper&) override { ++parked; }
};

// A plane as its riders see it: flying along +x at 10 m/s, its ramp's targets written down.
struct Carrier : Node3D, game::RideCarrier {
    Carrier() : Node3D("Carrier") {}
    std::vector<std::pair<float, double>> ramp;  // target, scene time
    std::vector<std::string> given_up;
    Transform carrier_xform() const override { return global_transform(); }
    Vec3 carrier_velocity() const override { return Vec3(10.0f, 0.0f, 0.0f); }
    // The scene time is written beside each target, so the test can measure the closing from the
    // opening. It is read from the tree, so the carrier has to be in the scene before a drop
    // starts.
    void set_ramp_target(float t) override { ramp.emplace_back(t, tree()->time()); }
    void give_up_seat(const std::string& seat) override { given_up.push_back(seat); }
};

struct BotDrive : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    game::MainScene* main = nullptr;
    std::vector<uint64_t> vehicle_ticks;

    void SetUp() override { start({"--mode=real"}); }
    // Builds a fresh scene. Calling it again in a test drops the old one, and with it every Bots,
    // trooper and brain pointer taken from it. The settings directory is named, not cleared, so
    // two starts with the same name share their saved settings, and the restart test depends on
    // that.
    void start(std::vector<std::string> args, const std::string& settings = "bots_drive") {
        tree = std::make_unique<SceneTree>();
        PhysicsWorld::of(tree.get());
        const std::string dir = testing::TempDir() + "/" + settings;
        std::filesystem::create_directories(dir);
        auto* s = game::Settings::install(*tree, std::make_unique<game::Settings>(dir));
        s->load_saved();
        main = testworld::build(*tree, {}, args);
        game::World& w = world();
        w.airfield_layout = game::AirfieldLayout::read(game::MainScene::BASE_LAYOUT).raw;
        w.jungle_layout = game::AirfieldLayout::read(game::MainScene::JUNGLE_LAYOUT).raw;
        auto* ground = main->add<StaticBody>("Ground");
        ground->set_collision_layer(1);
        // The box is 2 m thick with its centre at y = -1, so its top is the ground at y = 0. It
        // covers x from -3500 to 8500 and z from -2000 to 2000.
        ground->add_shape(Shape::box(Vec3(12000, 2, 4000)), Transform(Vec3(2500, -1, 0)));
        vehicle_ticks.clear();
    }
    game::World& world() { return main->world(); }
    // Settings, armories and the three replaceable parts come first and setup last, because setup
    // makes the brain through make_brain and gives the soldiers their orders. For a guest, make(0,
    // 0) still yields 2 x NET_PER_SIDE soldiers.
    Bots* make(int side0, int side1) {
        game::World& w = world();
        w.settings()->bot_count = {side0, side1};
        for (int s = 0; s < 2; ++s) Armory::open(w, s, Vec3(0.0f));
        auto* b = main->add<Bots>();
        b->make_brain = [] { return std::make_unique<ScriptBrain>(); };
        b->combat = std::make_unique<Combat>();
        b->rides = std::make_unique<Rides>(&vehicle_ticks, tree.get());
        b->setup(w);
        return b;
    }
    // The cast holds only while make_brain hands out a ScriptBrain. Ask for the brain again after
    // rebuild(), which replaces it and leaves older references behind.
    static ScriptBrain& brain(Bots* b) { return *static_cast<ScriptBrain*>(b->hive()); }
    static Combat& combat(Bots* b) { return *static_cast<Combat*>(b->combat.get()); }
    // Call it after start, which makes the world, and before make, since the number of soldiers
    // depends on being online. Slot 3 is the one named player; the other slots have an empty nick.
    fakes::NetLink* online(bool host) {
        auto* link = fakes::NetLink::install(world());
        link->fake.online = [] { return true; };
        link->fake.is_host = [host] { return host; };
        link->fake.nick_of = [](int slot) { return slot == 3 ? std::string("vera") : std::string(); };
        return link;
    }
    // 60 steps make a second. Rounding matters: 29.9 x 60 can come out a hair below 1794 as a
    // double, and plain truncation would then lose a step.
    void seconds(double s) { tree->step(int(std::lround(s * 60.0))); }
};

// Falloff damage 100 of radius 10 on bare soldiers (no vest) by distance from the chest.
TEST_F(BotDrive, BlastHurtsByDistanceAndSkipsPuppetsAndTheDown) {
    Bots* bots = make(6, 0);
    const Vec3 at(100.0f, 1.0f, 100.0f);
    struct Case {
        float d;
        bool puppet, down;
        float hp_min, hp_max;
    };
    const Case cases[] = {
        {12.0f, false, false, 84.99f, 85.01f},  // 1.2 R: 120 x 0.25^1.5 = 15
        {3.0f, false, false, 0.0f, 0.0f},       // 0.3 R: at least 300
        {17.0f, false, false, 100.0f, 100.0f},  // beyond 1.6 R
        {3.0f, true, false, 100.0f, 100.0f},
        {3.0f, false, true, 0.0f, 0.0f},
    };
    std::vector<Trooper*> list = bots->of_side(0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        Trooper* t = list[i];
        // Without armor the lost hp is the blast's whole damage: 100 - 15 = 85 in the first case.
        t->armor = 0.0f;
        t->net_puppet = cases[i].puppet;
        if (cases[i].down) t->hit(500.0f, at, "other");
        // The feet go 1 m below the blast's height, so the chest is level with it and the distance
        // is d alone, with no height in it.
        t->set_global_position(at - Vec3(0.0f, 1.0f, 0.0f) + Vec3(cases[i].d, 0.0f, 0.0f));
    }
    // The radius of 10 does not end the damage: it reaches 1.6 x 10 = 16 m, which is why 12 m
    // still hurts and 17 m does not.
    bots->take_blast(at, 10.0f, 100.0f);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(::testing::Message() << "at " << cases[i].d << (cases[i].puppet ? " puppet" : "")
                                          << (cases[i].down ? " down" : ""));
        EXPECT_GE(list[i]->hp, cases[i].hp_min);
        EXPECT_LE(list[i]->hp, cases[i].hp_max);
        // His hp is 0 with or without the blast. Only last_kind can show that the blast left him
        // out, because it still names the earlier hit.
        if (cases[i].down) {
            EXPECT_EQ(list[i]->last_kind, "other");
        }
    }
}

// Eight riders and the pilot in a plane: the drop opens the ramp, one jumps 0.8 s after it and
// one every 0.7 s more, each 10.5 m behind the plane with 0.6 of its speed under a canopy; the
// ramp closes 2 s after the last. A plane freed at 2 s takes its last riders with it quietly.
TEST_F(BotDrive, ThePlaneDropsItsRidersOnTimeAndSurvivesBeingFreed) {
    for (bool freed : {false, true}) {
        SCOPED_TRACE(freed ? "freed at 2 s" : "whole drop");
        start({"--mode=real"});
        Bots* bots = make(9, 0);
        auto* plane = main->add<Carrier>();
        plane->set_global_position(Vec3(0.0f, 500.0f, 0.0f));
        std::vector<Trooper*> list = bots->of_side(0);
        for (size_t i = 0; i < list.size(); ++i) {
            list[i]->seat_vehicle = plane;
            // The first two take named seats and the rest are cabin2 to cabin8, so nine soldiers
            // give one pilot and eight jumpers, in the order of the list.
            list[i]->seat = i == 0 ? "pilot" : i == 1 ? "copilot" : "cabin" + std::to_string(i);
            list[i]->seated_physics(true);
        }
        native::HiveEvent drop;
        drop.kind = "drop";
        drop.bot = list[0]->id;
        brain(bots).queue.push_back(drop);
        tree->step(1);
        const double t0 = tree->time();
        ASSERT_EQ(plane->ramp.size(), 1u);
        EXPECT_EQ(plane->ramp[0].first, 1.0f);
        EXPECT_EQ(static_cast<Rides*>(bots->rides.get())->dropped, 1);
        std::map<Trooper*, double> jumped;
        for (int i = 0; i < 60 * 10; ++i) {
            // The window is half a frame to either side of 2 s, so the plane is freed in one frame
            // only. By then the jumps at 0.8 and 1.5 s are done, and the next would be at 2.2 s.
            if (freed && std::abs(tree->time() - t0 - 2.0) < 0.5 / 60.0) plane->queue_free();
            tree->step(1);
            for (Trooper* t : list)
                if (t->chute && !jumped.count(t)) {
                    jumped[t] = tree->time() - t0;
                    if (t == list[1]) {
                        // The plane stands unturned at (0, 500, 0), so the spot is 10.5 m along
                        // its -z and 1 m up. The 1 m of slack takes in the fall and drift since
                        // the jump.
                        EXPECT_NEAR(glm::length(t->global_position() - Vec3(0.0f, 501.0f, -10.5f)), 0.0f, 1.0f);
                        EXPECT_FALSE(t->seated());
                        EXPECT_EQ(t->collision_layer(), Trooper::LAYER);
                    }
                }
        }
        EXPECT_FALSE(jumped.count(list[0])) << "the pilot stays";
        const int n = freed ? 2 : 8;  // 0.8 and 1.5 s come before 2 s
        EXPECT_EQ(int(jumped.size()), n);
        for (int k = 0; k < n; ++k) {
            ASSERT_TRUE(jumped.count(list[size_t(k + 1)])) << k;
            // Jump k is due at 0.8 + 0.7 k, the last one, k = 7, at 5.7 s. One and a half frames
            // are allowed for the step on which a timer runs out.
            EXPECT_NEAR(jumped[list[size_t(k + 1)]], 0.8 + 0.7 * k, 1.5 / 60.0) << k;
        }
        // Only the whole drop can be asked: in the other round the node has been freed and plane
        // must not be touched.
        if (!freed) {
            ASSERT_EQ(plane->ramp.size(), 2u);
            EXPECT_EQ(plane->ramp[1].first, 0.0f);
            // 8.4 = 0.8 + 8 x 0.7 + 2: the last jump is at 5.7 s, one more interval passes to 6.4
            // s, and the 2 s run from there.
            EXPECT_NEAR(plane->ramp[1].second - t0, 8.4, 1.5 / 60.0);
            EXPECT_EQ(plane->given_up, (std::vector<std::string>{"copilot"})) << "cabin places are no seats";
        }
    }
}

TEST_F(BotDrive, ShotsAimAboveTheDropAndGrenadesLandOnTheirTarget) {
    Bots* bots = make(1, 0);
    Trooper* t = bots->troopers[0].get();
    const game::GearDef& def = game::Gear::def(t->weapon);
    const Vec3 eye = t->global_position() + Vec3(0.0f, 1.6f, 0.0f);
    const Vec3 aim = eye + Vec3(0.0f, 0.0f, -300.0f);
    native::HiveEvent fire;
    fire.kind = "fire";
    fire.bot = t->id;
    fire.points = {eye, aim};
    fire.count = 2;
    brain(bots).queue = {fire};
    tree->step(1);
    ASSERT_EQ(combat(bots).calls.size(), 1u);
    const auto& shot = combat(bots).calls[0];
    // The shot is raised by the drop it will suffer. At 750 m/s, say, 300 m take 0.4 s, the fall
    // is 4.9 x 0.16 = 0.784 m, and 4.9 x 0.4 = 1.96 m/s upwards makes up just that. The level
    // speed stays def.speed.
    const float flight = 300.0f / def.speed;
    EXPECT_NEAR(glm::length(shot.from - (eye + Vec3(0, 0, -0.6f))), 0.0f, 1e-3f);
    EXPECT_NEAR(glm::length(shot.vel - Vec3(0.0f, 4.9f * flight, -def.speed)), 0.0f, 1e-2f);
    EXPECT_FLOAT_EQ(shot.dmg, def.dmg);
    // A soldier that is down shoots nothing.
    t->hit(500.0f, aim, "other");
    // The first step emptied the queue, so the same event has to be queued again; this time it
    // finds him down.
    brain(bots).queue = {fire};
    tree->step(1);
    EXPECT_EQ(combat(bots).calls.size(), 1u);

    // Thrown at 35 degrees, falling under 9.8 m/s2: where it comes down at the target's height.
    const Vec3 feet(0.0f);
    for (Vec3 off : {Vec3(20.0f, -2.0f, 0.0f), Vec3(0.0f, 0.0f, 12.0f), Vec3(-21.0f, 3.0f, 21.0f)}) {
        const Vec3 target = feet + off;
        Bots::Shot g = Bots::throw_at(feet, target);
        EXPECT_NEAR(std::atan2(g.vel.y, glm::length(Vec2(g.vel.x, g.vel.z))), glm::radians(35.0f), 1e-4f);
        const float a = -4.9f, b = g.vel.y, c = g.from.y - target.y;
        // Solves c + b t + a t^2 = 0 for the later root, the crossing on the way down. Since 2a is
        // negative, the minus before the square root picks it: a = -4.9, b = 7, c = 1.5 give 1.62
        // s, where a plus would give -0.19 s. For a target above the release point both roots are
        // positive and the early one is still climbing.
        const float tl = (-b - std::sqrt(b * b - 4.0f * a * c)) / (2.0f * a);
        const Vec3 land = g.from + g.vel * tl + Vec3(0.0f, a * tl * tl, 0.0f);
        EXPECT_LT(glm::length(Vec2(land.x - target.x, land.z - target.z)), 0.5f) << off.x << " " << off.z;
    }
}

// Down for 60 s, dead for 15 s, then back at its spot with a kit, its orders and one yaw for
// body and brain. A puppet's clocks do not run here.
TEST_F(BotDrive, TheDownBleedOutAndRespawnWithKitAndOrders) {
    Bots* bots = make(2, 0);
    Trooper* t = bots->troopers[0].get();
    Trooper* puppet = bots->troopers[1].get();
    puppet->net_puppet = true;
    puppet->down = true;
    Armory::open(world(), 0, t->global_position());
    t->set_global_position(t->global_position() + Vec3(40.0f, 0.0f, 0.0f));
    t->hit(500.0f, Vec3(0.0f), "bullet");
    // With a knife in his hand, finding rifle_heavy after the respawn shows that the kit was
    // handed out again.
    t->weapon = "knife";
    // The three waits add up to 59.5, 60.5 and 76 s. They straddle the death at 60 s and end 1 s
    // after the respawn due at 75 s.
    seconds(Trooper::BLEED - 0.5);
    EXPECT_TRUE(t->down);
    seconds(1.0);
    EXPECT_TRUE(t->dead);
    EXPECT_FALSE(brain(bots).bots[0].alive);
    // Drops the orders from setup, so the single one counted below is the one given at the
    // respawn.
    brain(bots).ordered.clear();
    seconds(Trooper::RESPAWN + 0.5);
    EXPECT_TRUE(t->alive());
    EXPECT_TRUE(brain(bots).bots[0].alive);
    EXPECT_EQ(t->weapon, "rifle_heavy");
    EXPECT_EQ(brain(bots).orders_of(t->id), 1);
    ASSERT_TRUE(t->pose());
    EXPECT_FLOAT_EQ(brain(bots).bots[0].yaw, t->pose()->yaw);
    EXPECT_FLOAT_EQ(t->pose()->yaw, bots->yaw_to_enemy(0, t->global_position()));
    EXPECT_FLOAT_EQ(puppet->down_t, 0.0f);
    EXPECT_TRUE(puppet->down);
}

// A line for the local player's kill and for another player's (with the event for the other
// peers), none for a bot's or a blast's.
TEST_F(BotDrive, KillLinesAndEventsBySlot) {
    eng::Translation::load_dir();
    struct Case {
        int slot;
        bool online;
        const char* line;  // empty: none
        bool event;
    };
    const Case cases[] = {
        {-1, false, "FEED_YOU_KILLED", false},
        {3, true, "FEED_KILLED", true},
        {0, true, "", false},
        {0, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "slot " << c.slot << (c.online ? " online" : ""));
        start({"--mode=real"});
        std::vector<Variant> events;
        if (c.online) online(true)->fake.send_event = [&](Variant e) { events.push_back(e); };
        Bots* bots = make(1, 0);
        std::vector<std::string> lines;
        bots->feed_line.connect([&](std::string l) { lines.push_back(l); });
        Trooper* t = bots->troopers[0].get();
        t->eid = 42;
        // The last argument says who fired: -1 is the local player, 3 the other player, and 0
        // stands for no player.
        t->hit(500.0f, Vec3(0.0f), "bullet", "", c.slot);
        ASSERT_TRUE(t->down);
        if (!*c.line) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            std::string want = c.slot < 0 ? eng::trf(c.line, {t->nick()}) : eng::trf(c.line, {std::string("vera"), t->nick()});
            EXPECT_EQ(lines[0], want);
            // Comparing with trf alone would pass if both sides lacked the name; this line makes
            // sure that it was filled in.
            EXPECT_NE(lines[0].find(t->nick()), std::string::npos);
        }
        ASSERT_EQ(events.size(), c.event ? 1u : 0u);
        if (c.event) {
            EXPECT_EQ(events[0].get("k").as_string(), "bkill");
            EXPECT_EQ(events[0].get("e").as_int(), 42);
            EXPECT_EQ(events[0].get("by").as_int(), 3);
        }
    }
}

// The vehicle tick on the very first drive and then every second; the commander first at 30 s
// and never under "botfight"; a guest's most puppets never falls.
TEST_F(BotDrive, TimersRunInTheirOrder) {
    for (bool fight : {false, true}) {
        SCOPED_TRACE(fight ? "botfight" : "plain");
        start(fight ? std::vector<std::string>{"--mode=real", "--botfight"} : std::vector<std::string>{"--mode=real"});
        Bots* bots = make(4, 0);
        brain(bots).ordered.clear();
        tree->step(1);
        EXPECT_EQ(vehicle_ticks.size(), 1u) << "on the first drive";
        // 29.9 s are 1794 steps, 1795 with the one before: 29.92 s, still short of the commander's
        // 30 s.
        seconds(29.9);
        EXPECT_TRUE(brain(bots).ordered.empty());
        ASSERT_GE(vehicle_ticks.size(), 29u);
        for (size_t i = 1; i < vehicle_ticks.size(); ++i) EXPECT_NEAR(double(vehicle_ticks[i] - vehicle_ticks[i - 1]), 60.0, 1.0);
        // 12 more steps reach 30.12 s and one order for each of the four soldiers. By 65.1 s there
        // has been one more round, hence 8.
        seconds(0.2);
        EXPECT_EQ(brain(bots).ordered.size(), fight ? 0u : 4u);
        seconds(35.0);
        EXPECT_EQ(brain(bots).ordered.size(), fight ? 0u : 8u);
    }
    start({"--mode=real"});
    online(false);
    Bots* bots = make(0, 0);
    ASSERT_EQ(bots->troopers.size(), size_t(2 * Bots::NET_PER_SIDE));
    for (int n : {5, 2, 7}) {
        for (size_t i = 0; i < bots->troopers.size(); ++i) bots->troopers[i]->net_puppet = int(i) < n;
        tree->step(1);
        // 5, then 2, then 7 puppets give 5, 5 and 7: a smaller number leaves the maximum alone.
        EXPECT_EQ(bots->max_puppets, std::max(n, 5));
    }
    EXPECT_FALSE(brain(bots).bots[0].local);
}

TEST_F(BotDrive, DefaultRolesAndOrdersBySquad) {
    // The six pieces join into one string of 24 letters, one per soldier; four make a squad. Only
    // numbers 16 to 19 break the pattern, with S and R in turn.
    const char* roles = "RRMK" "RRMK" "RRMK" "RRMK" "SRSR" "RRMK";
    for (int n = 0; n < 24; ++n) {
        const int r = Bots::default_role(n);
        // The role values 0 to 3 are places in this string, so a change in their numbering has to
        // be made here too.
        const char got = "RSMK"[r];
        EXPECT_EQ(got, roles[n]) << n;
    }
    const Vec3 own(0.0f), enemy(0.0f, 5.0f, -1000.0f);  // the enemy straight ahead, right is +x
    struct Case {
        int squad, type;
        Vec2 point;
        float radius;
    };
    // Points are x and z. Squads 0, 1 and 6 hold their own point, 2 and 7 stand 300 m ahead and 5
    // stands 450 m ahead. The others move on the enemy: squad 3 goes 36 m to his right, 4, 8 and 9
    // go 36 m to his left, as seen from the own side.
    const Case cases[] = {
        {0, native::ORDER_GUARD, {0, 0}, 45},     {1, native::ORDER_GUARD, {0, 0}, 45},
        {2, native::ORDER_GUARD, {0, -300}, 60},  {3, native::ORDER_MOVE, {36, -1000}, 50},
        {4, native::ORDER_MOVE, {-36, -1000}, 50}, {5, native::ORDER_GUARD, {0, -450}, 80},
        {6, native::ORDER_GUARD, {0, 0}, 45},     {7, native::ORDER_GUARD, {0, -300}, 60},
        {8, native::ORDER_MOVE, {-36, -1000}, 50}, {9, native::ORDER_MOVE, {-36, -1000}, 50},
    };
    for (const Case& c : cases) {
        BotOrders::Order o = BotOrders::default_order(c.squad, own, enemy);
        EXPECT_EQ(o.type, c.type) << c.squad;
        ASSERT_EQ(o.points.size(), 1u);
        EXPECT_NEAR(glm::length(o.points[0] - c.point), 0.0f, 1e-3f) << c.squad;
        EXPECT_FLOAT_EQ(o.radius, c.radius) << c.squad;
    }
}

TEST_F(BotDrive, NormalizeMakesNumbersWhole) {
    // Whole numbers arrive as 2.0 and the like. Bot 3 also lacks an order type, which becomes 0,
    // bot 4 lacks a vehicle list, and bot 5 is a bare number where an object belongs, which has to
    // come through unchanged.
    Variant cfg = *Variant::parse(
        R"({"bots": {"3": {"squad": 2.0, "role": 1.0, "order": {"p": [[1.5, 2.0]], "r": 30.5},
            "veh": {"allow": false, "list": [4.0, 7.0]}}, "4": {"veh": {"allow": true}}, "5": 7},
            "squads": [6.0, 9.0]})");
    BotOrders::normalize(cfg);
    const Variant& e = cfg.get("bots").get("3");
    for (const Variant* v : {&e.get("squad"), &e.get("role"), &e.get("order").get("t"),
                             &e.get("veh").get("list").as_array()[1], &cfg.get("squads").as_array()[0]})
        EXPECT_TRUE(v->is_int()) << v->to_text();
    EXPECT_EQ(e.get("squad").as_int(), 2);
    EXPECT_EQ(e.get("order").get("t").as_int(), 0);
    EXPECT_DOUBLE_EQ(e.get("order").get("r").as_float(), 30.5) << "other values stay";
    EXPECT_TRUE(cfg.get("bots").get("4").get("veh").get("list").is_array());
    EXPECT_EQ(cfg.get("bots").get("5").as_int(), 7);
    EXPECT_EQ(cfg.get("squads").as_array()[1].as_int(), 9);
}

// Offline one configuration, for the player's side only, saved: an order survives a restart
// and reaches the brain again. The enemy ignores it.
TEST_F(BotDrive, OfflineOrdersAreThePlayersSideOnlyAndSurviveARestart) {
    // Clears what an earlier run of the test saved. It must not be repeated before the second
    // start, which is to find what the first one saved.
    std::filesystem::remove_all(testing::TempDir() + "/bots_restart");
    start({"--mode=real"}, "bots_restart");
    world().settings()->set_side(0);
    Bots* bots = make(8, 4);
    // Soldiers are named by number from 1, so 2 is index 1 in the brain here. x = 100.04 lies off
    // the 0.1 m grid and comes out as 100.0.
    bots->orders->order({2}, native::ORDER_MOVE, {Vec2(100.04f, -250.0f)}, 25.0f);
    bots->orders->move_to_squad({8}, 4);
    EXPECT_EQ(bots->orders->new_squad(), 3) << "squads 1, 2 and 4 are in use";
    ScriptBrain& b = brain(bots);
    EXPECT_EQ(b.bots[1].order, native::ORDER_MOVE);
    EXPECT_NEAR(b.bots[1].points[0].x, 100.0f, 1e-4f) << "snapped to 0.1 m";
    // The enemy's first soldier, given the same number, keeps his default.
    bots->orders->entry(1, 1).set("order", *Variant::parse(R"({"t": 1, "p": [[500, 500]], "r": 5})"));
    bots->orders->apply_side(1);
    Trooper* enemy = bots->of_side(1)[0];
    EXPECT_EQ(b.bots[size_t(enemy->id)].order, native::ORDER_GUARD);

    // The first scene is gone after this, and bots and b with it. No order is given below, so
    // ORDER_MOVE can only come from the saved settings.
    start({"--mode=real"}, "bots_restart");
    world().settings()->set_side(0);
    Bots* again = make(8, 4);
    ScriptBrain& b2 = brain(again);
    EXPECT_EQ(b2.bots[1].order, native::ORDER_MOVE);
    ASSERT_EQ(b2.bots[1].points.size(), 1u);
    EXPECT_NEAR(b2.bots[1].points[0].z, -250.0f, 1e-3f);
    EXPECT_FLOAT_EQ(b2.bots[1].radius, 25.0f);
    EXPECT_EQ(again->of_side(0)[7]->squad, 4);
    // Squad 3 was made but nobody was put in it; the empty squad is kept as well.
    EXPECT_EQ(again->orders->squads(), (std::vector<int>{1, 2, 3, 4}));
}

// Online each side follows its shared configuration; a received one applies only the bots
// whose entries changed.
TEST_F(BotDrive, AReceivedConfigurationAppliesOnlyWhatChanged) {
    online(true);
    Bots* bots = make(0, 0);
    ScriptBrain& b = brain(bots);
    auto cfg = [](const char* text) { return *Variant::parse(text); };
    auto count = [&](int side, int number) {
        Trooper* t = bots->of_side(side)[size_t(number - 1)];
        return b.orders_of(t->id);
    };
    b.ordered.clear();
    bots->orders->net_receive(1, cfg(R"({"bots": {"2": {"order": {"t": 1, "p": [[10, 20]], "r": 5.0}}}})"));
    EXPECT_EQ(int(b.ordered.size()), 1);
    EXPECT_EQ(count(1, 2), 1);
    Trooper* two = bots->of_side(1)[1];
    EXPECT_EQ(b.bots[size_t(two->id)].order, native::ORDER_MOVE);
    // The same again changes nothing; a new role for bot 3 and bot 2 gone applies those two.
    bots->orders->net_receive(1, cfg(R"({"bots": {"2": {"order": {"t": 1, "p": [[10, 20]], "r": 5.0}}}})"));
    EXPECT_EQ(int(b.ordered.size()), 1);
    // Bot 2 is missing from this configuration, which counts as a change: he is given his default
    // order again. With bot 3 that makes 1 + 2 = 3 orders in all.
    bots->orders->net_receive(1, cfg(R"({"bots": {"3": {"role": 1}}})"));
    EXPECT_EQ(count(1, 2), 2);
    EXPECT_EQ(count(1, 3), 1);
    EXPECT_EQ(int(b.ordered.size()), 3);
    EXPECT_EQ(bots->of_side(1)[2]->role, native::ROLE_SNIPER);
    EXPECT_EQ(b.bots[size_t(two->id)].order, native::ORDER_GUARD) << "back on its default";
}

}  // namespace

// The vegetation grows after the squads are made: each brain gets it as cover once it exists.
TEST_F(BotDrive, EveryBrainGetsTheVegetationAsCoverOnce) {
    Bots* bots = make(2, 0);
    tree->step(2);
    EXPECT_TRUE(brain(bots).covers.empty()) << "no vegetation yet";
    auto* veg = main->add<game::Vegetation>(game::VegModels{});
    world().vegetation = veg;
    tree->step(2);
    EXPECT_TRUE(brain(bots).covers.empty()) << "not grown yet";
    // The scatter turning up is what counts as grown. Three steps follow and one cover arrives, so
    // it is handed over once and not on every step.
    veg->scatter = std::make_shared<native::VegScatter>();
    tree->step(3);
    ASSERT_EQ(brain(bots).covers.size(), 1u);
    EXPECT_EQ(brain(bots).covers[0], veg->scatter);
    // rebuild makes a new brain, whose record starts empty; brain(bots) is called again below to
    // reach that one and not the old one.
    bots->rebuild();
    tree->step(2);
    ASSERT_EQ(brain(bots).covers.size(), 1u) << "the new brain's own";
    EXPECT_EQ(brain(bots).covers[0], veg->scatter);
}
