// Artillery in a small headless world: rockets bursting on the ground, a building, a truck
// and a soldier (the subsystems a burst reaches are fakes that write what they were told),
// the impacts list, fire orders over fake launchers, the orders other peers send, and the
// command posts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/node_ref.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/physics/character_body.h"
#include "engine/physics/rigid_body.h"
#include "game/app/main_scene.h"
#include "game/combat/artillery.h"
#include "game/combat/artillery_rocket.h"
#include "game/combat/command_post.h"
#include "game/combat/fx.h"
#include "game/combat/hit_routing.h"
#include "game/combat/projectiles.h"
#include "game/combat/sides.h"
#include "game/combat/structures.h"
#include "game/combat/weapons.h"
#include "game/core/world.h"
#include "support/fake_damageables.h"
#include "support/fake_net_link.h"

using eng::Vec3;
using game::ArtilleryRocket;
using game::CommandPost;

namespace {

// One decimal everywhere lets the log be matched as text: an amount of 180 is written as "180.0".
std::string f1(float v) { return eng::strfmt("%.1f", {double(v)}); }

// A launcher that takes what the role's contract says and writes down what it took.
struct FakeLauncher : eng::Node3D, game::Launcher {
    FakeLauncher() : eng::Node3D("FakeLauncher") {}
    eng::NodeRef<eng::Node3D> truck;
    // order() never lowers this, so a launcher stays ready however many orders it takes; a case
    // that wants an empty one sets it to 0.
    int left = 20;
    bool wreck = false;
    // Target and rocket count of each accepted order, oldest first; a refused order leaves no
    // entry.
    std::vector<std::pair<Vec3, int>> taken;

    eng::Node3D* body() const override { return truck.get(); }
    int number() const override { return 1; }
    std::string title() const override { return "fake"; }
    float range_min() const override { return 160.0f; }
    float range_max() const override { return 2400.0f; }
    float reload_time() const override { return 90.0f; }
    State state() const override { return State::Stowed; }
    Vec3 target() const override { return taken.empty() ? Vec3(0.0f) : taken.back().first; }
    float spread() const override { return 0.0f; }
    int salvo_index() const override { return 1; }
    void set_salvo_index(int) override {}
    bool busy() const override { return false; }
    bool ready_to_fire() const override { return !wreck && left > 0; }
    int rockets_left() const override { return left; }
    int total() const override { return 20; }
    // Refuses when not ready, when the target is outside the range, or when the count is not
    // positive, and writes down only what it accepts. The spread is not recorded, so a case has to
    // check it elsewhere, as in the record sent to other peers.
    bool order(const Vec3& p, int count, float) override {
        if (!ready_to_fire() || !in_range(p) || count <= 0) return false;
        taken.emplace_back(p, count);
        return true;
    }
    game::LauncherHud hud() const override { return {}; }
};

// A real main scene cut down to two stages, with fakes behind it. What a burst does lands in calls
// and blasts, and what would go to other peers lands in sent. gtest builds a new Field for each
// test, but the cases inside one test share it and must clear these lists themselves.
struct Field : ::testing::Test {
    eng::SceneTree tree;
    game::MainScene* main = nullptr;
    using Kind = game::Damageable::Kind;
    fakes::Damageable people{Kind::Person}, vehicles{Kind::Vehicle}, buildings{Kind::Building}, trees{Kind::Tree};
    fakes::Effects effects;
    fakes::NetLink* net = nullptr;
    std::vector<std::string> calls;
    std::vector<Vec3> blasts;
    eng::StaticBody* wall = nullptr;
    eng::RigidBody* truck = nullptr;
    // The fake link reads this through a lambda at each call, so a test can go online half-way
    // through.
    bool online = false;
    std::vector<std::pair<std::string, eng::Variant>> sent;

    game::World& world() { return main->world(); }

    void SetUp() override {
        eng::Log::set_console(false);
        game::MainScene::Hooks hooks;
        // Keeps only the projectile and structure stages; the ground, bodies and launchers the
        // tests need are added by hand.
        hooks.stages = [](std::vector<game::WorldStage>& t) {
            std::erase_if(t, [](const game::WorldStage& s) { return s.key != "projectiles" && s.key != "structures"; });
        };
        main = tree.root()->add<game::MainScene>(game::Switches::parse({"--mode=real"}), hooks);
        // Building the scene takes several ticks at most; the loop stops as soon as it is ready,
        // and after 100 ticks at the latest. The lines below use the world, so they have to come
        // after it.
        for (int i = 0; i < 100 && !main->ready(); ++i) tree.step(1);
        eng::Log::set_console(true);
        // A fixed seed makes the draws taken from this state the same in every run.
        game::Projectiles::state(main)->seed = 4242u;

        main->add<eng::StaticBody>("Ground")->add_shape(eng::Shape::plane());
        // Lanes along +x at x 40: the soldier at z 0, the truck at z 10, the wall at z 40.
        wall = main->add<eng::StaticBody>("Hangar");
        // The node stays at the origin and the shape carries the offset: 0.4 m thick, centred on
        // (40, 3, 40), so its near face is at x 39.8 and it stands from y 0 to 6.
        wall->add_shape(eng::Shape::box(Vec3(0.4f, 6, 6)), eng::Transform(Vec3(40, 3, 40)));
        truck = main->add<eng::RigidBody>("Truck");
        truck->add_shape(eng::Shape::box(Vec3(2, 2, 2)));
        truck->set_collision_layer(4);
        truck->set_collision_mask(0);
        truck->set_gravity_scale(0);
        truck->set_mass(3000);
        truck->set_meta("damage", std::string("Damage"));
        // The truck is tied to the vehicles fake body by body, while the people, buildings and
        // trees fakes are put in as a group further down.
        world().get<game::Damageables>().add_body(truck, &vehicles);
        truck->set_freeze(true);
        truck->set_position(Vec3(40, 1.5f, 10));
        auto* soldier = main->add<eng::CharacterBody>("Soldier");
        // The capsule is raised by half its height, so the node's position is at the soldier's
        // feet.
        soldier->add_shape(eng::Shape::capsule(0.4f, 1.8f), eng::Transform(Vec3(0, 0.9f, 0)));
        soldier->set_collision_layer(8);
        soldier->set_position(Vec3(40, 0.0f, 0));

        auto log = [this](std::string s) { calls.push_back(std::move(s)); };
        // Only the people fake notes blasts, so one burst gives one entry and the size of blasts
        // counts the bursts.
        people.blast = [this](const Vec3& p, float, float) { blasts.push_back(p); };
        vehicles.hit = [=](const game::Damageable::Hit& h) {
            log("vehicles.hit " + f1(h.amount) + (h.cause == game::Damageable::Cause::Blast ? " blast" : " shot"));
        };
        // Answers for the wall alone, as building 3. Any other collider gets no number, which is
        // why "buildings.hole 3" in the log can only mean the wall.
        buildings.claim = [this](const eng::Node* c, int) -> std::optional<int> {
            if (c != wall) return std::nullopt;
            return 3;
        };
        buildings.hit = [=](const game::Damageable::Hit& h) { log("buildings.damage " + f1(h.amount)); };
        buildings.hole = [=](int b, const Vec3&, const Vec3&, float r) { log("buildings.hole " + std::to_string(b) + " " + f1(r)); };
        fakes::stand_in(world().get<game::Damageables>(), {&people, &buildings, &trees});
        world().get<game::HitRouting>().effects_seam = &effects;
        net = fakes::NetLink::install(world());
        net->fake.online = [this] { return online; };
        net->fake.queue_fx = [this](const std::string& k, eng::Variant r) { sent.emplace_back(k, std::move(r)); };
        tree.step(1);
    }

    // Matches by prefix, so "buildings." finds any call to that fake, and "vehicles.hit 180" finds
    // a direct hit without fixing the rest of the entry.
    bool called(const std::string& prefix) const {
        return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    }
    // Ticks until the rocket is gone.
    void fly(ArtilleryRocket* r) {
        // The rocket frees itself when it bursts, so the loop watches a reference; the raw pointer
        // must not be used after this returns. The cap of 150 s at 60 ticks a second is longer
        // than a rocket's 120 s life.
        eng::NodeRef<ArtilleryRocket> ref(r);
        for (int i = 0; i < 60 * 150 && ref.valid(); ++i) tree.step(1);
        ASSERT_FALSE(ref.valid());
    }
    // A launcher body of a side with a fake launcher in the world's launchers.
    FakeLauncher* launcher(int side, const Vec3& at) {
        // The side and position sit on the parent node, which is what body() returns and what
        // orders are given to; the FakeLauncher below it only plays the role.
        auto* b = main->add<eng::Node3D>("Launcher");
        b->set_meta("side", side);
        b->set_position(at);
        auto* l = b->add<FakeLauncher>();
        l->truck = b;
        world().get<game::Launchers>().add(game::RoleRef<game::Launcher>(l));
        return l;
    }
};

}  // namespace

TEST_F(Field, ARocketBurstsByWhatItStruck) {
    struct Case {
        const char* what;
        Vec3 from, vel;
        // Against a body the burst is expected 0.3 m short of the face: the 2 m truck at x 40 has
        // its face at 39, giving 38.7, and the soldier's 0.4 m radius gives 39.6 and 39.3.
        Vec3 burst;  // where the blast starts
        // own must appear for a rocket simulated here and be absent for a copy; never must be
        // absent for both.
        std::vector<std::string> own, never;
    };
    // The never lists name "vehicles.hit 180" rather than all of "vehicles.", because a blast on
    // the ground or at the wall may still reach the truck with another amount.
    const Case cases[] = {
        {"the ground", Vec3(20, 30, 20), Vec3(0, -100, 0), Vec3(20, 0, 20), {}, {"vehicles.hit 180", "buildings."}},
        {"a truck", Vec3(0, 1.5f, 10), Vec3(400, 0, 0), Vec3(38.7f, 1.5f, 10), {"vehicles.hit 180.0 shot"}, {"buildings."}},
        {"a wall", Vec3(0, 2, 40), Vec3(400, 0, 0), Vec3(39.5f, 2, 40), {"buildings.hole 3 2.4", "buildings.damage 150.0"},
         {"vehicles.hit 180"}},
        {"a soldier", Vec3(0, 1, 0), Vec3(400, 0, 0), Vec3(39.3f, 1, 0), {}, {"vehicles.hit 180", "buildings."}},
    };
    for (const Case& c : cases)
        for (bool remote : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (remote ? ", a copy" : ""));
            calls.clear();
            blasts.clear();
            ArtilleryRocket* r = ArtilleryRocket::launch(main, c.from, c.vel, {}, 0, remote);
            ASSERT_NE(r, nullptr);
            fly(r);
            // Holds for a copy too: it bursts and reports its blast to the people fake, though it
            // damages no truck or building.
            ASSERT_EQ(blasts.size(), 1u);
            // Gravity bends a short flat shot by a few centimetres.
            EXPECT_LT(glm::length(blasts[0] - c.burst), 0.15f) << blasts[0].x << " " << blasts[0].y << " " << blasts[0].z;
            for (const auto& s : c.own) EXPECT_EQ(called(s), !remote) << s;
            for (const auto& s : c.never) EXPECT_FALSE(called(s)) << s;
            if (remote) {
                EXPECT_FALSE(called("vehicles.")) << "a copy's blast reaches no body";
                EXPECT_FALSE(called("buildings."));
            }
            EXPECT_TRUE(ArtilleryRocket::flying(main).empty());
        }
}

TEST_F(Field, ARocketThatMeetsNothingBurstsAtItsEnd) {
    // Straight up far from everything: it ends at 120 s in the air; thrown down off the map
    // edge it ends below -3 m, in both cases at least at height 0.
    ArtilleryRocket* up = ArtilleryRocket::launch(main, Vec3(5000, 100, 5000), Vec3(0, 600, 0), {}, 0);
    ASSERT_NE(up, nullptr);
    fly(up);
    auto& impacts = ArtilleryRocket::state(main)->impacts;
    ASSERT_FALSE(impacts.empty());
    // Impacts are kept as map points, world x and z. A rocket fired straight up must end over the
    // point it left.
    EXPECT_EQ(impacts.back().pos, eng::Vec2(5000, 5000));
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_GE(blasts[0].y, 0.0f);
}

TEST_F(Field, TheImpactsListKeepsTheNewest64) {
    auto& impacts = ArtilleryRocket::state(main)->impacts;
    // Each entry carries its index as x, so the list's ends show what was dropped: of 0 to 69 the
    // first six go, leaving 6 at the front and 69 at the back.
    for (int i = 0; i < 70; ++i) ArtilleryRocket::add_impact(main, {eng::Vec2(float(i), 0), i, 0, false});
    ASSERT_EQ(impacts.size(), ArtilleryRocket::IMPACTS_MAX);
    EXPECT_EQ(impacts.front().pos.x, 6.0f);
    EXPECT_EQ(impacts.back().pos.x, 69.0f);
    // Heavy-missile entries join untrimmed; the next artillery impact trims back to 64.
    for (int i = 0; i < 5; ++i) impacts.push_back({eng::Vec2(0), 0, 0, true});
    // The list holds 69 entries before this call and 70 with the new one, so a single add has to
    // drop six, not just one.
    ArtilleryRocket::add_impact(main, {eng::Vec2(100, 0), 100, 0, false});
    EXPECT_EQ(impacts.size(), ArtilleryRocket::IMPACTS_MAX);
    EXPECT_EQ(impacts.back().pos.x, 100.0f);
}

TEST_F(Field, TheWarmUpRocketNeverFliesAndGivesBackItsLight) {
    // The free places of the light budget, found by taking them all and giving them back.
    auto free_lights = [&] {
        // Every light taken must be given back, or the count itself would use up the budget and
        // the later comparisons would be wrong.
        int n = 0;
        while (game::Fx::light_take(main)) ++n;
        for (int i = 0; i < n; ++i) game::Fx::light_done(main);
        return n;
    };
    const int lights = free_lights();
    eng::NodeRef<eng::Node3D> holder(ArtilleryRocket::warm(main, Vec3(0, 5, -12)));
    ASSERT_TRUE(holder.valid());
    tree.step(30);
    EXPECT_TRUE(ArtilleryRocket::flying(main).empty());
    EXPECT_TRUE(ArtilleryRocket::state(main)->impacts.empty()) << "it stays where it was made";
    // The waiting rocket holds one light for as long as it exists.
    EXPECT_EQ(free_lights(), lights - 1);
    holder->queue_free();
    // queue_free only marks the holder; the ticks let it really go before the lights are counted
    // again.
    tree.step(2);
    EXPECT_EQ(free_lights(), lights);
}

TEST_F(Field, AnOrderCountsWhoTookItAndPassesOnWhatOthersSimulate) {
    const int me = game::Sides::player_side(main), them = me == 0 ? 1 : 0;
    FakeLauncher* a = launcher(me, Vec3(0, 0, 0));
    FakeLauncher* b = launcher(me, Vec3(50, 0, 0));
    // 3800 m from the target, beyond the fake's 2400 m; the launchers a and b stand about 800 m
    // from it.
    FakeLauncher* far = launcher(me, Vec3(0, 0, 3000));
    FakeLauncher* empty = launcher(me, Vec3(10, 0, 0));
    empty->left = 0;
    FakeLauncher* enemy = launcher(them, Vec3(20, 0, 0));
    auto* bare = main->add<eng::Node3D>("Jeep");
    bare->set_meta("side", me);
    const Vec3 target(0, 0, -800);
    std::vector<eng::Node3D*> all{a->body(), b->body(), far->body(), empty->body(), enemy->body(), bare};
    // Six bodies go in, but fired, out, other and sent add up to five: 2, 2, 1 and 0.
    game::FireOrderResult r = game::artillery::order(world(), all, target, 1, me);
    EXPECT_EQ(r.fired, 2);
    EXPECT_EQ(r.out, 2) << "out of range, and empty";
    EXPECT_EQ(r.other, 1);
    EXPECT_EQ(r.sent, 0);
    ASSERT_EQ(a->taken.size(), 1u);
    EXPECT_EQ(a->taken[0].second, 3) << "salvo 1 is three rockets";

    // Online, the two another peer simulates go in one record and are not reported as fired.
    online = true;
    // Ownership decides the route: a launcher simulated here takes the order directly, one
    // simulated elsewhere has its id put in the record.
    net->fake.owned = [&](eng::Node* n) { return n != a->body() && n != b->body(); };
    net->fake.eid_of = [&](eng::Node* n) { return n == a->body() ? 11 : n == b->body() ? 12 : 0; };
    sent.clear();
    r = game::artillery::order(world(), {a->body(), b->body()}, target, 3, me, 40.0f);
    EXPECT_EQ(r.fired, 0);
    EXPECT_EQ(r.sent, 2);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "art_order");
    // Decoding what was queued checks both ends of the format at once; the ids must come in the
    // order the bodies were given.
    const auto rec = game::ArtOrderRecord::decode(sent[0].second);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->eids, (std::vector<int>{11, 12}));
    EXPECT_EQ(rec->salvo, 3);
    EXPECT_EQ(rec->side, me);
    EXPECT_FLOAT_EQ(rec->spread, 40.0f);
}

TEST_F(Field, AReceivedOrderIsTakenOnlyForTheSendersOwnLaunchers) {
    const int me = game::Sides::player_side(main), them = me == 0 ? 1 : 0;
    FakeLauncher* mine = launcher(me, Vec3(0, 0, 0));
    FakeLauncher* theirs = launcher(them, Vec3(30, 0, 0));
    FakeLauncher* remote = launcher(me, Vec3(60, 0, 0));
    online = true;
    // Ids 1 to 3 are the three launchers. Any other, such as 99 in the first case, finds no node
    // and must be passed over without spoiling the rest of the order.
    net->fake.node_of = [&](int eid) -> eng::Node* {
        return eid == 1 ? mine->body() : eid == 2 ? theirs->body() : eid == 3 ? remote->body() : nullptr;
    };
    net->fake.owned = [&](eng::Node* n) { return n != remote->body(); };
    // Builds the dictionary by hand instead of going through order(), so a case can carry an
    // unknown id, an empty list or a point off the map.
    auto record = [](std::vector<int> ids, Vec3 p, int side) {
        eng::Variant::Array e;
        for (int i : ids) e.emplace_back(i);
        return eng::Variant(eng::Variant::Dict{{"k", "art_order"},
                                               {"e", eng::Variant(std::move(e))},
                                               {"p", game::Weapons::v3a(p)},
                                               {"n", 2},
                                               {"s", side},
                                               {"r", 0}});
    };
    struct Case {
        const char* what;
        std::vector<int> ids;
        int side;
        // The side of the peer the order came from, or empty when no such peer is in the room.
        std::optional<int> sender;
        int mine, theirs;  // orders each took
    };
    // About 700 m from all three launchers, well inside 160 to 2400 m, so range is never why an
    // order is refused here.
    const Vec3 target(0, 0, -700);
    // An order is taken when the sender's side, the record's side and the launcher's side agree
    // and the launcher is simulated here. In the first case id 1 passes, 2 is on the other side, 3
    // belongs to another peer and 99 is nobody.
    const Case cases[] = {
        {"the sender's side, its launchers", {1, 2, 3, 99}, me, me, 1, 0},
        {"for the other side", {1, 2}, them, me, 0, 0},
        {"from a sender of the other side", {1}, me, them, 0, 0},
        {"from nobody in the room", {1}, me, std::nullopt, 0, 0},
        {"the other side ordering its own", {1, 2}, them, them, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mine->taken.clear();
        theirs->taken.clear();
        remote->taken.clear();
        auto rec = game::ArtOrderRecord::decode(record(c.ids, target, c.side));
        ASSERT_TRUE(rec);
        game::artillery::receive_order(world(), *rec, c.sender);
        EXPECT_EQ(int(mine->taken.size()), c.mine);
        EXPECT_EQ(int(theirs->taken.size()), c.theirs);
        EXPECT_TRUE(remote->taken.empty()) << "another peer's launcher is his to order";
    }
    // Records that never reach an order.
    const Vec3 nowhere(1e9f, 0, 0);
    EXPECT_FALSE(game::ArtOrderRecord::decode(record({1}, nowhere, me))) << "off the map";
    EXPECT_FALSE(game::ArtOrderRecord::decode(record({}, target, me))) << "no launcher";
    EXPECT_FALSE(game::ArtOrderRecord::decode(record({0}, target, me))) << "no such id";
    // Starts from a record that is otherwise good and replaces only the position, so the NaN alone
    // can be what gets it refused.
    eng::Variant nan = record({1}, target, me);
    nan.set("p", eng::Variant(eng::Variant::Array{0.0, std::nan(""), 0.0}));
    EXPECT_FALSE(game::ArtOrderRecord::decode(nan));
    EXPECT_FALSE(game::ArtOrderRecord::decode(eng::Variant("art_order")));
    // A received "art" with an absurd speed is dropped too.
    EXPECT_FALSE(game::ArtRecord::decode(eng::Variant(eng::Variant::Dict{
        {"f", game::Weapons::v3a(Vec3(0))}, {"v", eng::Variant(eng::Variant::Array{0.0, 1e6, 0.0})}, {"s", 0}})));
}

TEST_F(Field, ACommandPostDropsFiveStrikesAReload) {
    CommandPost* post = CommandPost::make(world(), eng::Transform(Vec3(100, 0, 100)), 0);
    const Vec3 target(300, 0, 300);
    // All five are fired without a tick between them, so the rockets are still at their starting
    // points when they are measured below.
    for (int i = 0; i < CommandPost::SHOTS; ++i) EXPECT_TRUE(post->fire(target)) << i;
    auto rockets = ArtilleryRocket::flying(main);
    ASSERT_EQ(rockets.size(), 5u);
    for (ArtilleryRocket* r : rockets) {
        const Vec3 p = r->global_position();
        EXPECT_NEAR(p.y, 900.0f, 1e-3f);
        // The scatter is bounded on each axis separately, a square of 6 m either way round the
        // target.
        EXPECT_LE(std::max(std::fabs(p.x - 300), std::fabs(p.z - 300)), 6.0f);
        EXPECT_NEAR(glm::length(r->vel), 320.0f, 0.01f);
    }
    EXPECT_FALSE(post->fire(target));
    EXPECT_FLOAT_EQ(post->reload_left(), 90.0f);
    tree.step(60 * 45);
    EXPECT_NEAR(post->reload_left(), 45.0f, 0.05f);
    // Half-way through the reload there is still no strike: the shots come back together at its
    // end, not one by one.
    EXPECT_EQ(post->shots, 0);
    // Two ticks over the full 90 s leave room for rounding in the summed time steps.
    tree.step(60 * 45 + 2);
    EXPECT_EQ(post->shots, CommandPost::SHOTS);
    // The strikes came down on the target.
    for (const auto& im : ArtilleryRocket::state(main)->impacts) EXPECT_LT(std::hypot(im.pos.x - 300, im.pos.y - 300), 8.0f);
}

TEST_F(Field, APlayerIsAtAPostWithinReachUnlessItsBuildingFell) {
    CommandPost* post = CommandPost::make(world(), eng::Transform(Vec3(100, 5, 100)), 1);
    EXPECT_EQ(post->name(), "CommandPost_1");
    struct Case {
        float across, below;
        bool at;
    };
    // Distance across and height are judged separately: 2.7 m across and 2 m below is 3.4 m away
    // and still at the post, while 2.8 m across on the level is not. The last case has a negative
    // below, so it stands 2.4 m above.
    for (const Case c : {Case{2.7f, 2.0f, true}, Case{2.8f, 0.0f, false}, Case{0.0f, 2.5f, false}, Case{-2.0f, -2.4f, true}}) {
        EXPECT_EQ(CommandPost::near(world(), Vec3(100 + c.across, 5 - c.below, 100)) == post, c.at)
            << c.across << " across, " << c.below << " below";
    }
    // A building round it: standing, the post works; fallen, it is destroyed.
    auto& st = world().get<game::Structures>();
    // The box encloses the post at (100, 5, 100). It is listed after the post was made, so the
    // post has to look for its building when asked.
    game::Structures::Record rec;
    rec.lo = Vec3(95, 0, 95);
    rec.hi = Vec3(105, 6.0f, 105);
    st.list.push_back(rec);
    EXPECT_FALSE(post->destroyed());
    // push_back stored a copy, so the flag must be set on the list's entry; changing rec would do
    // nothing.
    st.list.back().dead = true;
    EXPECT_TRUE(post->destroyed());
    // Asked at the post's own position, where reach cannot be the reason for finding none.
    EXPECT_EQ(CommandPost::near(world(), Vec3(100, 5, 100)), nullptr);
}
