// The rocket truck on a flat headless world: its launcher's states tick by tick, orders it
// takes and refuses, rockets coming down at the aim point, the reload, the network movers,
// and the truck standing still while deployed.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/render/render_nodes.h"
#include "game/combat/artillery.h"
#include "game/combat/artillery_rocket.h"
#include "game/combat/command_post.h"
#include "game/combat/damage.h"
#include "game/combat/projectiles.h"
#include "game/combat/rocket_launcher.h"
#include "game/combat/sides.h"
#include "game/core/input_actions.h"
#include "game/net/net_track.h"
#include "game/vehicles/depot.h"
#include "game/vehicles/rocket_truck.h"
#include "support/fixture_car.h"
#include "support/world_build.h"

using eng::Vec3;
using game::ArtilleryRocket;
using game::RocketLauncher;
using game::CommandPost;
using game::RocketTruck;
using State = game::Launcher::State;

namespace {

struct TruckWorld : ::testing::Test {
    eng::SceneTree tree;
    game::MainScene* main = nullptr;
    RocketTruck* truck = nullptr;
    RocketLauncher* l = nullptr;

    void SetUp() override {
        eng::InputMap::install(tree);
        game::InputActions::install(tree);
        eng::Log::set_console(false);
        main = testworld::build(tree, {"projectiles"});
        eng::Log::set_console(true);
        ASSERT_TRUE(main->ready());
        game::Projectiles::state(main)->seed = 777u;
        testcar::add_ground(main, true);
    }
    RocketTruck* make(int side = -1) {
        auto* t = main->add<RocketTruck>();
        t->build();
        game::Sides::assign(t, side < 0 ? game::Sides::player_side(main) : side, "rocket_truck", t->model.get());
        game::Damage::setup(t, RocketTruck::HP, RocketTruck::K_IMPACT);
        t->set_global_position(Vec3(0, 0.3f, 0));
        tree.step(120);
        return t;
    }
    void make_main() {
        truck = make();
        l = truck->launcher();
        ASSERT_NE(l, nullptr);
        l->yaw_noise = l->speed_noise = 0.0f;
    }
    // A ground point at distance d and bearing b (rad, positive toward +X) from the truck.
    Vec3 ahead(float d, float b = 0.0f) const {
        // Level axes: a resting truck's slight pitch must not shorten the distance.
        const eng::Transform t = truck->global_transform().orthonormalized();
        const Vec3 f = glm::normalize(Vec3(t.basis[2].x, 0.0f, t.basis[2].z));
        const Vec3 r(f.z, 0.0f, -f.x);
        const Vec3 o = t.origin;
        return Vec3(o.x, 0.0f, o.z) + (f * std::cos(b) + r * std::sin(b)) * d;
    }
    // Ticks until the launcher is stowed with its jacks up (at most `most`).
    int until_stowed(int most = 4000) {
        int n = 0;
        while ((l->state() != State::Stowed || l->jack > 0.0f) && n < most) {
            tree.step(1);
            ++n;
        }
        return n;
    }
};

}  // namespace

TEST_F(TruckWorld, TheSalvoRunsItsStatesOnTheirTicks) {
    make_main();
    ASSERT_EQ(l->total(), 20);
    ASSERT_EQ(l->rockets_left(), 20);
    struct Case {
        int count, loaded;
    };
    for (const Case c : {Case{3, 20}, Case{20, 2}, Case{1, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.count << " of " << c.loaded);
        // Empty the first tubes by firing them off before the case (then wait out the reload).
        if (l->rockets_left() != c.loaded) {
            ASSERT_TRUE(l->order(ahead(700), l->rockets_left() - c.loaded, 0));
            until_stowed();
            ASSERT_EQ(l->rockets_left(), c.loaded);
        }
        ASSERT_TRUE(l->order(ahead(720, 0.8f), c.count, 0));
        std::map<State, int> first;  // the tick each state began
        std::vector<int> launches;
        std::vector<std::pair<float, float>> stow;  // (yaw, el) at each STOW tick
        float last_jack = l->jack;
        bool el_before_yaw = false, jack_before_el = false;
        first[l->state()] = 0;
        for (int tick = 1; tick < 3000 && !(l->state() == State::Stowed && l->jack == 0.0f); ++tick) {
            const int left = l->rockets_left();
            const float yaw = l->yaw, el = l->el;
            tree.step(1);
            if (!first.count(l->state())) first[l->state()] = tick;
            if (l->rockets_left() < left) launches.push_back(tick);
            if (l->state() == State::Stow) {
                if (l->el < el && std::fabs(yaw) > 0.001f) el_before_yaw = true;
                if (l->jack < last_jack && el > 0.0f) jack_before_el = true;
            }
            last_jack = l->jack;
        }
        const int fired = std::min(c.count, c.loaded);
        ASSERT_EQ(int(launches.size()), fired);
        EXPECT_EQ(first[State::Raise] - first[State::Deploy], 156) << "2.6 s of jacks";
        EXPECT_EQ(launches.front(), first[State::Fire] + 1) << "the first rocket on the tick after the turn";
        for (size_t i = 1; i < launches.size(); ++i) EXPECT_EQ(launches[i] - launches[i - 1], 15) << "0.25 s apart";
        EXPECT_EQ(first[State::Hold] - launches.back(), 15) << "holding one gap after the last";
        EXPECT_EQ(first[State::Stow] - first[State::Hold], 240);
        EXPECT_FALSE(el_before_yaw) << "the rack turns home before it comes down";
        EXPECT_FALSE(jack_before_el) << "the jacks rise last";
        EXPECT_EQ(l->rockets_left(), c.loaded - fired);
        // Refill before the next case: 90 s of stowed waiting.
        tree.step(int(RocketLauncher::RELOAD * 60) + 2);
        EXPECT_EQ(l->rockets_left(), 20);
    }
}

TEST_F(TruckWorld, OrdersAreTakenOnlyInRangeWithRocketsOnAnIntactTruck) {
    make_main();
    const float lo = RocketLauncher::RANGE_MIN, hi = RocketLauncher::RANGE_MAX;
    struct Case {
        const char* what;
        float d;
        int count;
        bool taken;
    };
    const Case cases[] = {{"at the least range", lo + 0.001f, 3, true}, {"a centimetre short", lo - 0.01f, 3, false},
                          {"at the most range", hi - 0.001f, 3, true},  {"a centimetre beyond", hi + 0.01f, 3, false},
                          {"no rockets asked", 800, 0, false},          {"fewer than none", 800, -2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Vec3 before = l->target();
        const State s = l->state();
        EXPECT_EQ(l->order(ahead(c.d), c.count, 0), c.taken);
        if (!c.taken) {
            EXPECT_EQ(l->target(), before) << "a refusal changes nothing";
            EXPECT_EQ(l->state(), s);
        }
    }
    // The spread is held to 200 m.
    ASSERT_TRUE(l->order(ahead(800), 3, 500.0f));
    EXPECT_FLOAT_EQ(l->spread(), RocketLauncher::SPREAD_MAX);

    // A new order while firing re-aims with its own count; the rest of the old one is dropped.
    ASSERT_TRUE(l->order(ahead(800), 20, 0));
    while (l->rockets_left() > 17) tree.step(1);
    ASSERT_EQ(l->state(), State::Fire);
    ASSERT_TRUE(l->order(ahead(1500, -0.5f), 2, 0));
    EXPECT_EQ(l->state(), State::Raise) << "jacks are down already";
    until_stowed();
    EXPECT_EQ(l->rockets_left(), 15);

    // Wrecked in mid-salvo: it stops at once, says so, and is not busy.
    ASSERT_TRUE(l->order(ahead(800), 20, 0));
    while (l->rockets_left() > 12) tree.step(1);
    game::Damage::of(truck)->hit(100000.0f, truck->global_position());
    tree.step(30);
    EXPECT_EQ(l->rockets_left(), 12);
    EXPECT_EQ(l->state(), State::Stowed);
    EXPECT_EQ(l->status_key(), "ART_WRECKED");
    EXPECT_FALSE(l->busy());
    EXPECT_FALSE(l->ready_to_fire());
    EXPECT_FALSE(l->order(ahead(800), 3, 0));
}

TEST_F(TruckWorld, RocketsComeDownAtTheAimPoint) {
    make_main();
    struct Case {
        float d, bearing, spread;
    };
    auto& impacts = ArtilleryRocket::state(main)->impacts;
    for (const Case c : {Case{300, 0.3f, 0}, Case{1400, -1.0f, 0}, Case{2300, 2.5f, 0}, Case{900, 0.0f, 60}}) {
        SCOPED_TRACE(::testing::Message() << c.d << " m, spread " << c.spread);
        const Vec3 aim = ahead(c.d, c.bearing);
        impacts.clear();
        ASSERT_TRUE(l->order(aim, 3, c.spread));
        for (int i = 0; i < 60 * 60 && impacts.size() < 3; ++i) tree.step(1);
        ASSERT_EQ(impacts.size(), 3u);
        float spread_seen = 0.0f;
        for (const auto& im : impacts) {
            const float off = std::hypot(im.pos.x - aim.x, im.pos.y - aim.z);
            if (c.spread == 0.0f) {
                EXPECT_LT(off, 4.0f);
            }
            EXPECT_LT(off, c.spread + 4.0f);
            spread_seen = std::max(spread_seen, off);
            EXPECT_EQ(im.side, game::Sides::side_of(truck));
        }
        if (c.spread > 0.0f) {
            EXPECT_GT(spread_seen, 4.0f) << "each rocket at its own point of the disc";
        }
        until_stowed();
    }
}

TEST(Ballistic, ReachesItsTargetUnderGravityAlone) {
    struct Case {
        float r, dy, el_deg;
    };
    for (const Case c : {Case{160, 0, 25}, Case{720, -3, 37.5f}, Case{2400, 12, 50}, Case{1000, 40, 30}, Case{500, 0, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.r << " m, " << c.dy << " m up at " << c.el_deg);
        const Vec3 a(10, 3, -20), b = a + Vec3(c.r * 0.6f, c.dy, -c.r * 0.8f);
        Vec3 v = RocketLauncher::ballistic(a, b, c.el_deg * eng::PI / 180.0f);
        const float el = std::atan2(v.y, std::hypot(v.x, v.z)) * 180.0f / eng::PI;
        EXPECT_NEAR(el, std::max(c.el_deg, 5.0f), 0.01f) << "below 5 degrees it climbs at 5";
        // The rocket's own rule: gravity first, then the move; it lands where its height
        // comes back down to the target's.
        Vec3 p = a;
        for (int i = 0; i < 60 * 200; ++i) {
            v.y -= ArtilleryRocket::G / 60.0f;
            const Vec3 n = p + v / 60.0f;
            if (v.y < 0.0f && n.y <= b.y) break;
            p = n;
        }
        EXPECT_LT(std::hypot(p.x - b.x, p.z - b.z), 4.0f);
    }
    // A target above the tube's line: the fixed slow speed.
    const Vec3 v = RocketLauncher::ballistic(Vec3(0), Vec3(100, 200, 0), 30.0f * eng::PI / 180.0f);
    EXPECT_NEAR(glm::length(v), RocketLauncher::SLOW_SPEED, 0.01f);
}

TEST_F(TruckWorld, TheTubesRefillTogetherAfterStowedWaiting) {
    make_main();
    ASSERT_TRUE(l->order(ahead(700), 2, 0));
    bool reload_shown_while_busy = false;
    while (l->busy()) {
        tree.step(1);
        if (l->busy() && l->hud().reload >= 0.0f) reload_shown_while_busy = true;
    }
    EXPECT_FALSE(reload_shown_while_busy);
    ASSERT_EQ(l->rockets_left(), 18);
    EXPECT_NEAR(l->hud().reload, RocketLauncher::RELOAD, 0.05f);
    tree.step(60 * 45);
    EXPECT_NEAR(l->hud().reload, RocketLauncher::RELOAD - 45.0f, 0.05f);
    EXPECT_EQ(l->rockets_left(), 18) << "not one at a time";
    tree.step(60 * 45 + 2);
    EXPECT_EQ(l->rockets_left(), 20);
    EXPECT_FLOAT_EQ(l->hud().reload, -1.0f);
    EXPECT_EQ(l->status_key(), "ART_READY");
}

TEST_F(TruckWorld, APuppetFollowsItsOwnersMovers) {
    make_main();
    truck->set_puppet(true);
    // Fewer than four movers mean nothing.
    l->net_apply({1.0f, 0.5f, 1.0f});
    tree.step(10);
    EXPECT_EQ(l->jack, 0.0f);
    // Jacks down, the rack raised half way, turned a quarter right, half the tubes loaded.
    l->net_apply({1.0f, 0.75f, 0.5f, 0.5f});
    tree.step(600);
    EXPECT_NEAR(l->jack, 1.0f, 1e-4f);
    EXPECT_NEAR(l->yaw, eng::PI / 2, 1e-3f);
    EXPECT_NEAR(l->el, eng::PI / 4, 1e-3f);
    EXPECT_EQ(l->state(), State::Fire) << "a copy only mirrors its jacks";
    for (int i = 0; i < 20; ++i) EXPECT_EQ(l->loaded()[size_t(i)], i >= 10) << "tube " << i + 1;
    // The movers round-trip through the owner's encoding.
    const auto m = l->net_movers();
    EXPECT_NEAR(m[1], 0.75f, 1e-4f);
    EXPECT_NEAR(m[3], 0.5f, 1e-4f);
    // Across the back (yaw +-pi) it turns the short way, never through the front.
    l->net_apply({1.0f, 0.99f, 0.5f, 0.5f});
    tree.step(600);
    l->net_apply({1.0f, 0.01f, 0.5f, 0.5f});
    for (int i = 0; i < 60; ++i) {
        tree.step(1);
        EXPECT_GT(std::fabs(l->yaw), 2.5f) << "tick " << i;
    }
}

TEST(NetTrack, TurnMoversTakeTheShortArc) {
    struct Case {
        float a, b, half;
    };
    // Shares of a turn either side of the wrap, and plain ones for contrast.
    for (const Case c : {Case{0.98f, 0.02f, 0.0f}, Case{0.02f, 0.96f, 0.99f}, Case{0.25f, 0.7f, 0.475f}}) {
        game::NetTrack t;
        t.circular = 1u << 1;
        for (int i = 0; i < 2; ++i) {
            game::NetState s;
            s.has = game::NetState::MOVERS;
            s.movers[1] = i == 0 ? c.a : c.b;
            s.movers[2] = i == 0 ? c.a : c.b;
            t.add(uint32_t(1000 + 100 * i), s);
        }
        const game::NetState mid = t.sample(1050.0);
        EXPECT_NEAR(mid.movers[1], c.half, 1e-3f) << c.a << " to " << c.b;
        EXPECT_NEAR(mid.movers[2], (c.a + c.b) / 2, 1e-3f) << "a plain mover stays linear";
    }
}

TEST_F(TruckWorld, TheTruckStandsWhileDeployedAndFiresOnlyOnAFreshPress) {
    make_main();
    auto* driver = main->add<eng::Node>("Driver");
    truck->occupy("driver", driver);
    auto* acts = game::InputActions::of(truck);
    ASSERT_NE(acts, nullptr);
    // A stand-in map that counts the target modes asked of it.
    struct Map : eng::Node, game::TargetPicker {
        int asked = 0;
        std::vector<eng::Node3D*> last;
        void open_target(const std::vector<eng::Node3D*>& trucks) override {
            ++asked;
            last = trucks;
        }
    };
    auto* map = main->add<Map>();
    main->world().get<game::TargetPickers>().map = game::RoleRef<game::TargetPicker>(map);
    const int& asked = map->asked;

    // Held when he sat in: nothing until released and pressed again.
    acts->touch_fire = true;
    truck->control(1.0 / 60);
    EXPECT_EQ(asked, 0);
    acts->touch_fire = false;
    truck->control(1.0 / 60);
    acts->touch_fire = true;
    truck->control(1.0 / 60);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(map->last, std::vector<eng::Node3D*>{truck}) << "for this truck alone";
    acts->touch_fire = false;

    // Stowed, it drives off.
    const Vec3 start = truck->global_position();
    const Vec3 fwd = glm::normalize(truck->global_transform().basis[2]);
    for (int i = 0; i < 300; ++i) {
        truck->drive_input = 1.0f;
        truck->handbrake = false;
        tree.step(1);
    }
    EXPECT_GT(glm::dot(truck->global_position() - start, fwd), 3.0f) << "five seconds of throttle";
    for (int i = 0; i < 300; ++i) {
        truck->drive_input = 0.0f;
        truck->handbrake = true;
        tree.step(1);
    }

    // Deploying: whatever the keys, no drive and the handbrake on.
    ASSERT_TRUE(l->order(ahead(800), 1, 0));
    tree.step(5);
    ASSERT_TRUE(l->busy());
    truck->control(1.0 / 60);
    EXPECT_EQ(truck->drive_input, 0.0f);
    EXPECT_TRUE(truck->handbrake);

    // Another side's truck, or an empty one, asks nothing.
    RocketTruck* other = make(game::Sides::player_side(main) == 0 ? 1 : 0);
    other->occupy("driver", driver);
    for (bool on : {false, true}) {
        acts->touch_fire = on;
        other->control(1.0 / 60);
    }
    EXPECT_EQ(asked, 1);
}

TEST(TruckParks, FiveTrucksStandInEachSidesParkWithTheirSpotsAndThePostsAtBothAirfields) {
    eng::SceneTree tree;
    eng::InputMap::install(tree);
    game::InputActions::install(tree);
    eng::Log::set_console(false);
    game::MainScene* main = testworld::build(tree, {"ground", "airfield", "jungle", "projectiles", "jeeps", "rocket_trucks",
                                                    "enemy_jeeps", "command_posts", "depot"},
                                             {"--mode=real", "--nojungle"});
    eng::Log::set_console(true);
    ASSERT_TRUE(main->ready());
    game::World& w = main->world();
    tree.step(120);
    ASSERT_EQ(w.launchers.size(), 5u);
    ASSERT_EQ(w.enemies.size(), 10u);
    for (int i = 0; i < 5; ++i) {
        auto* base = dynamic_cast<RocketTruck*>(w.launchers[size_t(i)].get());
        auto* enemy = dynamic_cast<RocketTruck*>(w.enemies[size_t(i)].get());
        ASSERT_TRUE(base && enemy) << i;
        EXPECT_EQ(base->number, i + 1);
        EXPECT_EQ(game::Sides::side_of(base), game::Sides::base_side());
        EXPECT_EQ(game::Sides::side_of(enemy), 1);
        // The base "launcher" spawn (430, -300), 8 m apart along x; the jungle's 9 m apart.
        EXPECT_NEAR(base->global_position().x, 430.0f + 8.0f * float(i), 0.3f);
        EXPECT_NEAR(base->global_position().z, -300.0f, 0.3f);
        EXPECT_NEAR(base->global_position().y, 0.0f, 0.15f) << "resting on its wheels";
        EXPECT_NEAR(enemy->global_position().x - w.enemies[0]->global_position().x, 9.0f * float(i), 0.3f);
        EXPECT_EQ(game::Damage::of(base)->max_hp, RocketTruck::HP);
        EXPECT_FALSE(base->launcher()->busy());
    }
    EXPECT_TRUE(dynamic_cast<game::Jeep*>(w.enemies[5].get()) && !dynamic_cast<RocketTruck*>(w.enemies[5].get()))
        << "the enemy jeeps after the trucks";
    EXPECT_EQ(game::artillery::launchers(w, game::Sides::base_side()).size(), 5u);
    EXPECT_EQ(game::artillery::launchers(w).size(), 10u);
    // Spots: the base jeeps, the base trucks, then the other side's trucks and jeeps.
    ASSERT_EQ(w.depot->spots.size(), 20u);
    for (size_t i = 5; i < 15; ++i) EXPECT_NE(dynamic_cast<RocketTruck*>(w.depot->spots[i].current.get()), nullptr) << i;
    // A post at each airfield: the base side's and the other's.
    const auto posts = CommandPost::all(w);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0]->side, game::Sides::base_side());
    EXPECT_EQ(posts[1]->side, 1 - game::Sides::base_side());
    EXPECT_NEAR(posts[0]->global_position().x, 290.0f, 0.01f);
    EXPECT_NEAR(posts[0]->global_position().y, 0.54f, 0.01f);
}
