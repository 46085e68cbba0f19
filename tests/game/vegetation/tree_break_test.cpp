/*
 * Drives tree felling, burning and blasts in a small scene with one made-up model, then reads back
 * what is left: trees in the grid, trunks, stumps, fires and the events sent out. The fixture
 * replaces the model loader, the event sender and the random draw, so outcomes depend only on the
 * planted trees and the calls made. Trees are named by model, x, z, rotation and scale, and a key
 * must repeat the planted numbers to find its tree. Time passes only through tree.step, at 60
 * steps a second, so motion, freezing and burn times are counted in steps.
 */
#include <gtest/gtest.h>

#include "support/world_build.h"

#include <cmath>

#include "engine/core/scene_tree.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "engine/physics/shape.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "game/app/main_scene.h"
#include "game/world/tree_break.h"
#include "game/world/vegetation.h"

using game::TreeBreak;
using game::TreeKey;
using game::Vegetation;

namespace {

// The smallest mesh that can serve as a near level; its shape plays no part in the checks.
eng::MeshPtr tri() {
    auto m = std::make_shared<eng::Mesh>();
    eng::MeshArrays a;
    a.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    a.indices = {0, 1, 2};
    m->add_surface(std::move(a), eng::Material::standard());
    return m;
}

// A tree model "oak" with a trunk box 0.4 by 6 by 0.4 m centred 3 m up, and one near part,
// in a world of its own (no stages built).
struct Forest : ::testing::Test {
    // The raw pointers below are handles to nodes and state kept by this scene tree, so they must
    // not be used after it is gone.
    eng::SceneTree tree;
    game::MainScene* main = nullptr;
    Vegetation* veg = nullptr;
    eng::Node* world = nullptr;
    TreeBreak::State* st = nullptr;
    std::vector<eng::Variant> sent;
    // Counts calls of the model loader, so a test can show that a received name never reaches it.
    int loads = 0;
    std::set<std::string> stages;  // of the game's world build

    void SetUp() override {
        eng::PhysicsWorld::of(&tree);
        game::VegModels m;
        m.exists = [](const std::string& n) { return n == "oak"; };
        m.load = [this](const std::string& n) {
            ++loads;
            game::TreeProto p;
            // An unknown name still counts as a load but gives an empty model.
            if (n != "oak") return p;
            p.lod0 = {game::MeshPart{tri(), eng::Transform(), {}}};
            game::BoxRecord b;
            b.xform.origin = eng::Vec3(0, 3, 0);
            b.size = eng::Vec3(0.4f, 6, 0.4f);
            p.boxes = {b};
            return p;
        };
        main = testworld::build(tree, stages);
        veg = main->add<Vegetation>(m);
        main->world().vegetation = veg;
        world = main->add<eng::Node>("World");
        st = TreeBreak::state(world);
        ASSERT_NE(st, nullptr);
        // Outgoing events are kept here in the order they were sent, in place of a network.
        st->send = [this](const eng::Variant& ev) { sent.push_back(ev); };
        // A fixed draw of 0.5 lies below the 0.7 under which a blast sets a tree burning; tests
        // that need another outcome replace it.
        st->random = [] { return 0.5f; };
    }
    // The list is flat, four floats a tree: x, z, rotation, scale. A count that is not a multiple
    // of four would not describe whole trees.
    void plant(const std::vector<float>& pts) { veg->plant("oak", pts, game::VegKind{}); }
    int count(const std::string& name) const {
        int n = 0;
        // Matches by the start of the name, so a node whose name carries a suffix is counted too.
        for (const auto& c : world->children()) n += c->name().rfind(name, 0) == 0;
        return n;
    }
    int fires() const {
        int n = 0;
        for (const auto& c : world->children())
            if (c->name() == "TreeFire") ++n;
        return n;
    }
};

}  // namespace

// Hit points are 70 times the scale squared and are stored once a tree has been hit. Tree a is
// left with 70 - 69.9 = 0.1 and falls to the next 0.1, while the larger tree survives 109 of its
// 109.375.
TEST_F(Forest, ShotsWearTreesDownAndTheLastOneFellsThem) {
    plant({0, 0, 0, 1, 10, 0, 0, 1, 20, 0, 0, 1.25f});
    TreeKey a{"oak", 0, 0, 0, 1}, b{"oak", 10, 0, 0, 1}, big{"oak", 20, 0, 0, 1.25f};
    TreeBreak::hit_tree(world, a, 69.9f, {1, 0, 0});
    EXPECT_TRUE(veg->has_tree(a));
    EXPECT_NEAR(st->hp.at(a), 0.1f, 1e-4f);
    TreeBreak::hit_tree(world, a, 0.1f, {1, 0, 0});
    EXPECT_FALSE(veg->has_tree(a));
    EXPECT_EQ(st->hp.count(a), 0u) << "dropped when it falls";
    TreeBreak::hit_tree(world, b, 70.0f, {1, 0, 0});
    EXPECT_FALSE(veg->has_tree(b)) << "a fresh tree falls to one hit of its full points";
    TreeBreak::hit_tree(world, big, 109.0f, {1, 0, 0});
    EXPECT_TRUE(veg->has_tree(big)) << "70 x 1.25 squared is 109.375";
    EXPECT_EQ(st->fallen.size(), 2u);
    EXPECT_EQ(count("Stump"), 2);
}

// Follows one fall through all its results: the grid loses the tree, the world gains a stump and a
// trunk body, and one event goes out. The second call checks that a tree already gone returns
// false and leaves no trace.
TEST_F(Forest, FellingLeavesAStumpATrunkAndOneEvent) {
    plant({5, 5, 0, 1.0f});
    TreeKey k{"oak", 5, 5, 0, 1.0f};
    ASSERT_TRUE(TreeBreak::fell(world, k, {0, 0, -1}, true));
    ASSERT_EQ(st->fallen.size(), 1u);
    eng::RigidBody* body = st->fallen[0].get();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->collision_layer(), 16u);
    // 17 is 16 + 1, so the mask includes the trunk's own layer value 16.
    EXPECT_EQ(body->collision_mask(), 17u);
    // 0.4 x 0.4 x 6 x 600 = 576 kg.
    EXPECT_NEAR(body->mass(), 576.0f, 0.5f);
    EXPECT_NEAR(body->position().y, 0.55f, 1e-4f);
    EXPECT_NE(body->find_child("Fire", false), nullptr) << "a burning trunk carries a fire";
    // Tipped about -X, so its top falls toward -Z.
    tree.step(2);
    // Turning about -X moves a point above the pivot toward -Z, the direction passed to fell. The
    // spin is read after two steps, and only its axis matters, not its speed.
    eng::Vec3 w = body->angular_velocity();
    ASSERT_GT(glm::length(w), 0.0f);
    EXPECT_LT(glm::normalize(w).x, -0.99f);
    EXPECT_EQ(count("Stump"), 1);
    EXPECT_FALSE(veg->has_tree(k));
    // The only planted tree is gone, so its standing trunk box must be gone as well, or shots and
    // vehicles would still hit it.
    EXPECT_EQ(veg->trunks->box_count(), 0u);

    ASSERT_EQ(sent.size(), 1u);
    const eng::Variant& ev = sent[0];
    EXPECT_EQ(ev.get("k").as_string(), "tree");
    // The key holds model, x, z, rotation and scale, in that order.
    ASSERT_EQ(ev.get("key").size(), 5u);
    EXPECT_EQ(ev.get("key").as_array()[0].as_string(), "oak");
    EXPECT_EQ(ev.get("key").as_array()[1].as_float(), 5.0);
    EXPECT_EQ(ev.get("d").as_array()[2].as_float(), -1.0);
    EXPECT_TRUE(ev.get("burn").as_bool());

    // Felling it again, as a repeated event would, drops nothing more.
    EXPECT_FALSE(TreeBreak::fell(world, k, {0, 0, -1}, true));
    EXPECT_EQ(st->fallen.size(), 1u);
    EXPECT_EQ(sent.size(), 1u);
}

// The tree has its own rotation of 0.7 and a scale of 1.2, which shows that the direction is taken
// in world space and not turned with the tree.
TEST_F(Forest, AFelledTrunkFallsOverTowardItsDirectionAndRestsFrozen) {
    auto* ground = tree.root()->add<eng::StaticBody>("Ground");
    ground->add_shape(eng::Shape::plane());
    plant({0, 0, 0.7f, 1.2f});
    ASSERT_TRUE(TreeBreak::fell(world, {"oak", 0, 0, 0.7f, 1.2f}, {1, 0, 0}, false));
    eng::RigidBody* body = st->fallen[0].get();
    tree.step(120);  // two seconds
    eng::Vec3 up = body->global_transform().basis * eng::Vec3(0, 1, 0);
    // The trunk's own up axis must lean more than about 44 degrees toward +X, since the sine of
    // that angle is 0.7.
    EXPECT_GT(up.x, 0.7f) << "lying toward +X";
    EXPECT_GT(body->global_position().y, -0.5f) << "on the ground, not through it";
    EXPECT_FALSE(body->freeze());
    // 120 + 660 steps make 13 s, one second past the 12 s limit.
    tree.step(60 * 11);
    EXPECT_TRUE(body->freeze()) << "frozen 12 s after the fall";
}

// Neither direction has a horizontal part, so there is no side to fall to and normalizing it would
// divide by zero. The trunk must then turn about +X, with a finite spin.
TEST_F(Forest, AVerticalOrZeroShotTipsTheTrunkAboutX) {
    plant({0, 0, 0, 1, 3, 0, 0, 1});
    TreeBreak::fell(world, {"oak", 0, 0, 0, 1}, {0, -1, 0}, false);
    TreeBreak::fell(world, {"oak", 3, 0, 0, 1}, {0, 0, 0}, false);
    ASSERT_EQ(st->fallen.size(), 2u);
    tree.step(2);
    for (auto& ref : st->fallen) {
        eng::Vec3 w = ref->angular_velocity();
        ASSERT_GT(glm::length(w), 0.0f);
        EXPECT_GT(glm::normalize(w).x, 0.99f);
    }
}

TEST_F(Forest, BlastFellsTheNearRingAndSetsTheOuterRingBurning) {
    // r = 10: felled below 6 m, burning from 6 to 13 m, untouched beyond.
    plant({3, 0, 0, 1, 0, -5.9f, 0, 1, 6.1f, 0, 0, 1, 0, 12.9f, 0, 1, 13.5f, 0, 0, 1});
    TreeBreak::blast(world, {0, 0, 0}, 10);
    EXPECT_EQ(st->fallen.size(), 2u);
    EXPECT_EQ(fires(), 2);
    EXPECT_EQ(st->burning, 2);
    EXPECT_TRUE(veg->has_tree({"oak", 6.1f, 0, 0, 1})) << "burning trees keep standing";
    EXPECT_TRUE(veg->has_tree({"oak", 13.5f, 0, 0, 1}));
    for (const auto& ev : sent) EXPECT_TRUE(ev.get("burn").as_bool());
    // Each fell went away from the centre.
    ASSERT_EQ(sent.size(), 2u);
    // The trees stand at +X and at -Z from the centre, so the x parts of their directions are 1
    // and 0. Adding them makes the check independent of the order of the events.
    EXPECT_EQ(sent[0].get("d").as_array()[0].as_float() + sent[1].get("d").as_array()[0].as_float(), 1.0);

    // With draws above 0.7 the outer ring does not burn.
    st->random = [] { return 0.75f; };
    TreeBreak::blast(world, {0, 0, 0}, 10);
    EXPECT_EQ(st->burning, 2);
}

// At most 20 standing trees burn and at most 30 trunks lie at once. The two limits differ in kind:
// a fire beyond the cap is not lit, while a new trunk pushes out the oldest one.
TEST_F(Forest, FiresAndTrunksAreCapped) {
    std::vector<float> pts;
    for (int i = 0; i < 40; ++i) pts.insert(pts.end(), {float(i) * 2.0f, 50, 0, 1});
    plant(pts);
    for (int i = 0; i < 25; ++i) TreeBreak::burn_standing(world, {"oak", float(i) * 2.0f, 50, 0, 1});
    EXPECT_EQ(st->burning, 20);
    EXPECT_EQ(fires(), 20);
    // A holder that leaves the scene counts one less.
    for (const auto& c : world->children())
        if (c->name() == "TreeFire") {
            // Removing a child changes the list being walked, so the loop must stop right after
            // it.
            world->remove_child(c.get());
            break;
        }
    EXPECT_EQ(st->burning, 19);

    // These are the same trees, some of them burning; a burning tree can still be felled.
    for (int i = 0; i < 31; ++i) TreeBreak::fell(world, {"oak", float(i) * 2.0f, 50, 0, 1}, {1, 0, 0}, false);
    tree.step(1);
    EXPECT_EQ(st->fallen.size(), 30u);
    EXPECT_EQ(count("FallenTree"), 30) << "the first trunk is freed";
    EXPECT_EQ(count("Stump"), 31) << "its stump stays";
}

// Trees within 100 m vanish without stump or trunk. Of the twelve between 100 and 150 m, eight
// fall and the other four may burn, each by its own draw.
TEST_F(Forest, HeavyBlastRemovesFellsEightAndBurnsTheRest) {
    std::vector<float> pts;
    for (int i = 0; i < 5; ++i) pts.insert(pts.end(), {float(i) * 20.0f, 0, 0, 1});  // within 100 m
    for (int i = 0; i < 12; ++i) pts.insert(pts.end(), {110.0f + float(i) * 3.0f, 0, 0, 1});  // 110..143 m
    plant(pts);
    // Gives the tree at the centre a damage record, so the empty map below shows that removal
    // drops it too.
    st->hp[{"oak", 0, 0, 0, 1}] = 5.0f;
    st->random = [] { return 0.4f; };
    TreeBreak::obliterate(world, {0, 0, 0}, 100, 150);
    EXPECT_EQ(count("Stump"), 8) << "no stump inside the kill radius";
    EXPECT_EQ(st->fallen.size(), 8u);
    EXPECT_EQ(st->burning, 4) << "the other four burn with a draw below 0.5";
    EXPECT_TRUE(st->hp.empty());
    EXPECT_EQ(veg->trees_near({0, 0, 0}, 105).size(), 0u);
    int gone = 0;
    for (const auto& ev : sent) gone += ev.get("k").as_string() == "tree_gone";
    EXPECT_EQ(gone, 5);
}

TEST_F(Forest, ReceivedEventsActOnlyOnTreesOfTheGrid) {
    plant({1, 2, 0.5f, 1.1f, 30, 2, 0.5f, 1.1f});
    sent.clear();
    // Planting may already have loaded the model, so the count starts again here.
    loads = 0;
    // Builds an event with only its kind and key; direction and burn are left out, so the defaults
    // apply.
    auto ev = [](const char* k, eng::Variant::Array key) {
        eng::Variant e = eng::Variant::dict();
        e.set("k", k);
        e.set("key", eng::Variant(std::move(key)));
        return e;
    };
    // The keys below widen these floats to double, which is exact, so narrowing gives back the
    // planted values bit for bit.
    const float rot = 0.5f, sc = 1.1f;
    // Decoded at the network boundary first: one that does not decode never acts.
    auto apply_event = [](eng::Node* in, const eng::Variant& e) {
        auto rec = game::TreeEvent::decode(e);
        return rec && TreeBreak::apply_event(in, *rec);
    };
    // Too short, malformed, unknown tree, a model name that would be a path: all ignored.
    EXPECT_FALSE(apply_event(world, ev("tree", {"oak", 1.0, 2.0, double(rot)})));
    EXPECT_FALSE(apply_event(world, ev("tree", {"oak", "x", 2.0, double(rot), double(sc)})));
    // Well formed, but no tree stands at x = 1.5, so decoding it is not enough to make it act.
    EXPECT_FALSE(apply_event(world, ev("tree", {"oak", 1.5, 2.0, double(rot), double(sc)})));
    EXPECT_FALSE(apply_event(world, ev("tree", {"../../etc/passwd", 1.0, 2.0, double(rot), double(sc)})));
    EXPECT_EQ(loads, 0) << "no model is loaded for a received name";
    EXPECT_TRUE(st->fallen.empty());

    // A real one fells with the default direction and sends nothing back; repeated, nothing more.
    eng::Variant good = ev("tree", {"oak", 1.0, 2.0, double(rot), double(sc)});
    EXPECT_TRUE(apply_event(world, good));
    EXPECT_TRUE(apply_event(world, good) == false);
    EXPECT_EQ(st->fallen.size(), 1u);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(apply_event(world, ev("tree_gone", {"oak", 30.0, 2.0, double(rot), double(sc)})));
    EXPECT_FALSE(veg->has_tree({"oak", 30, 2, rot, sc}));
    // The one stump belongs to the felled tree: tree_gone removes a tree without leaving any.
    EXPECT_EQ(count("Stump"), 1);

    // Without vegetation in the world, or outside any world, every operation does nothing.
    main->world().vegetation.reset();
    EXPECT_FALSE(apply_event(world, good));
    TreeBreak::blast(world, {0, 0, 0}, 50);
    TreeBreak::hit_tree(world, {"oak", 1, 2, rot, sc}, 500, {1, 0, 0});
    EXPECT_EQ(st->fallen.size(), 1u);
    main->world().vegetation = veg;
    // A sibling of the main scene, under the root but in no game world.
    auto* outside = tree.root()->add<eng::Node>("Outside");
    EXPECT_FALSE(TreeBreak::fell(outside, {"oak", 1, 2, rot, sc}, {1, 0, 0}, false));
    TreeBreak::burn_standing(outside, {"oak", 1, 2, rot, sc});
    EXPECT_EQ(outside->child_count(), 0u);
    EXPECT_EQ(TreeBreak::state(outside), nullptr);
}

namespace {
struct LitForest : Forest {
    // The constructor runs before SetUp, which passes the stages to the world build.
    LitForest() { stages = {"tree_fire"}; }
};
}  // namespace

// In the built world a lit tree burns with the effects' fire and smoke, which burn out in turn.
TEST_F(LitForest, AStandingTreeBurnsWithFireAndSmokeThatGoOut) {
    plant({0, 0, 0, 1.0f});
    TreeBreak::burn_standing(world, TreeKey{"oak", 0, 0, 0, 1.0f});
    ASSERT_EQ(fires(), 1);
    eng::Node* holder = nullptr;
    for (const auto& c : world->children())
        if (c->name() == "TreeFire") holder = c.get();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->find_child("Fire", false), nullptr) << "no stand-in";
    std::vector<eng::Particles*> emitters;
    // The holder may have other children, so only particle nodes are collected. Fire is expected
    // first and smoke second.
    for (const auto& c : holder->children())
        if (auto* e = dynamic_cast<eng::Particles*>(c.get())) emitters.push_back(e);
    ASSERT_EQ(emitters.size(), 2u) << "fire and smoke";
    eng::Particles* fire = emitters[0];
    eng::Particles* smoke = emitters[1];
    EXPECT_GT(smoke->position().y, fire->position().y) << "the smoke rises above the flames";
    EXPECT_TRUE(fire->emitting && smoke->emitting);
    // A draw of 0.5 burns 18.5 s; the smoke goes on 6 s more.
    tree.step(int(18.4 * 60));
    EXPECT_TRUE(fire->emitting);
    tree.step(12);
    EXPECT_FALSE(fire->emitting);
    EXPECT_TRUE(smoke->emitting);
    tree.step(6 * 60 + 6);
    EXPECT_FALSE(smoke->emitting);
}
