// Bot soldiers, the armories and the bot manager's set-up, headless: hits and states of one
// soldier, its level of detail, the squads built for a count, the obstacle band, and kits out
// of full, empty, missing and far armories.
#include <gtest/gtest.h>

#include "game/combat/bullets.h"
#include "game/combat/structures.h"

#include <cmath>

#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/shape.h"
#include "game/app/main_scene.h"
#include "game/bots/armory.h"
#include "game/bots/bots.h"
#include "game/bots/nav_obstacles.h"
#include "game/bots/side_field.h"
#include "game/bots/trooper.h"
#include "game/core/damageables.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/items/inventory.h"
#include "game/items/world_gear.h"
#include "game/player/vitals.h"
#include "game/world/airfield_layout.h"
#include "native/bots/bot_hive.h"

using namespace eng;
using game::Armory;
using game::Bots;
using game::NavObstacles;
using game::Trooper;

namespace {

struct BotWorld : ::testing::Test {
    SceneTree tree;
    game::MainScene* main = nullptr;

    void SetUp() override {
        PhysicsWorld::of(&tree);
        game::Settings::install(tree, std::make_unique<game::Settings>(testing::TempDir() + "/bots_settings"));
        main = testworld::build(tree, stages());
        game::World& w = main->world();
        w.airfield_layout = game::AirfieldLayout::read(game::MainScene::BASE_LAYOUT).raw;
        w.jungle_layout = game::AirfieldLayout::read(game::MainScene::JUNGLE_LAYOUT).raw;
        auto* ground = main->add<StaticBody>("Ground");
        ground->set_collision_layer(1);
        ground->add_shape(Shape::box(Vec3(12000, 2, 4000)), Transform(Vec3(2500, -1, 0)));
    }
    virtual std::set<std::string> stages() const { return {}; }
    game::World& world() { return main->world(); }
    // The manager for these counts; open: the sides' armories stand at their spawns.
    Bots* make(int side0, int side1, bool open = true) {
        game::World& w = world();
        w.settings()->bot_count = {side0, side1};
        if (open)
            for (int s = 0; s < 2; ++s) Armory::open(w, s, Vec3(0.0f));
        auto* b = main->add<Bots>();
        b->setup(w);
        return b;
    }
    Trooper* soldier(int side = 0, int number = 1) {
        auto* t = main->add<Trooper>();
        t->build(side, number);
        return t;
    }
};

// Hits with 50 armour: the vest takes its share by kind, never more than it has left.
TEST_F(BotWorld, HitsTakeTheVestsShareByKind) {
    struct Case {
        const char* kind;
        float amount, armor_after, hp_after;
    };
    const Case cases[] = {
        {"bullet", 30.0f, 29.0f, 91.0f},
        {"blast", 30.0f, 38.0f, 82.0f},
        {"nuke", 100.0f, 50.0f, 0.0f},
        {"bullet", 200.0f, 0.0f, 0.0f},  // 140 would be the share: the vest's 50 only
    };
    for (const Case& c : cases) {
        Trooper* t = soldier();
        t->armor = 50.0f;
        t->hit(c.amount, Vec3(0.0f), c.kind, "him", 3);
        EXPECT_FLOAT_EQ(t->armor, c.armor_after) << c.kind << " " << c.amount;
        EXPECT_FLOAT_EQ(t->hp, c.hp_after) << c.kind << " " << c.amount;
        EXPECT_EQ(t->down, c.hp_after <= 0.0f) << c.kind << " " << c.amount;
        EXPECT_EQ(t->last_by, "him");
        EXPECT_EQ(t->last_by_slot, 3);
        EXPECT_EQ(t->last_kind, c.kind);
    }
}

TEST_F(BotWorld, AHitOnTheDownOnAPuppetOrOfNothingChangesNothing) {
    Trooper* down = soldier(0, 1);
    down->hit(150.0f, Vec3(0.0f), "bullet", "first", 2);
    ASSERT_TRUE(down->down);
    down->hit(30.0f, Vec3(0.0f), "bullet", "second", 5);
    EXPECT_EQ(down->last_by, "first");
    EXPECT_EQ(down->last_by_slot, 2);

    Trooper* puppet = soldier(0, 2);
    puppet->net_puppet = true;
    puppet->hit(30.0f, Vec3(0.0f), "bullet", "x", 1);
    Trooper* zero = soldier(0, 3);
    for (float a : {0.0f, -5.0f, NAN}) zero->hit(a, Vec3(0.0f), "bullet", "x", 1);
    for (Trooper* t : {puppet, zero}) {
        EXPECT_FLOAT_EQ(t->hp, Trooper::MAX_HP);
        EXPECT_TRUE(t->last_by.empty());
    }
}

TEST_F(BotWorld, DownRevivedDeadTwiceAndRespawned) {
    Trooper* t = soldier();
    t->revive();  // standing: nothing to revive
    EXPECT_FLOAT_EQ(t->hp, Trooper::MAX_HP);
    t->hit(120.0f, Vec3(0.0f));
    ASSERT_TRUE(t->down);
    t->revive();
    EXPECT_FALSE(t->down);
    EXPECT_FLOAT_EQ(t->hp, Trooper::REVIVE_HP);
    EXPECT_TRUE(t->alive());

    t->hit(120.0f, Vec3(0.0f));
    t->die();
    EXPECT_TRUE(t->dead);
    EXPECT_FALSE(t->down);
    t->dead_t = 5.0f;
    t->die();  // already dead: the clock runs on
    EXPECT_FLOAT_EQ(t->dead_t, 5.0f);
    t->revive();  // the dead stay dead
    EXPECT_TRUE(t->dead);

    t->armor = 20.0f;
    t->respawn(Vec3(10.0f, 1.0f, 20.0f), 1.5f);
    EXPECT_TRUE(t->alive());
    EXPECT_FLOAT_EQ(t->hp, Trooper::MAX_HP);
    EXPECT_FLOAT_EQ(t->armor, 0.0f);
    EXPECT_EQ(t->global_position(), Vec3(10.0f, 1.0f, 20.0f));
    ASSERT_TRUE(t->pose().has_value());
    EXPECT_FLOAT_EQ(t->pose()->yaw, 1.5f);
}

// Shot while the manager runs: down, the brain told; bled out after 60 s; back 15 s later,
// kitted out again at its spot.
TEST_F(BotWorld, TheManagerBleedsOutAndRespawnsTheDown) {
    Bots* bots = make(1, 0);
    ASSERT_EQ(bots->troopers.size(), 1u);
    Trooper* t = bots->troopers[0].get();
    Armory::open(world(), 0, t->global_position());
    auto* hive = dynamic_cast<native::BotHive*>(bots->hive());
    ASSERT_NE(hive, nullptr);
    game::Vitals::shot(t, 500.0f, Vec3(5.0f, 1.0f, 5.0f));
    ASSERT_TRUE(t->down);
    EXPECT_EQ(t->last_by_slot, -1);  // the local player, offline
    EXPECT_TRUE(hive->bot(t->id)->down);
    EXPECT_EQ(hive->bot(t->id)->hit_from, Vec3(5.0f, 1.0f, 5.0f));
    tree.step(int(Trooper::BLEED * 60.0f) + 5);
    EXPECT_TRUE(t->dead);
    EXPECT_FALSE(hive->bot(t->id)->alive);
    tree.step(int(Trooper::RESPAWN * 60.0f) + 5);
    EXPECT_TRUE(t->alive());
    EXPECT_TRUE(hive->bot(t->id)->alive);
    EXPECT_EQ(t->weapon, "rifle_heavy");
    EXPECT_FLOAT_EQ(t->armor, Trooper::VEST_ARMOR);
    // Beside its own body where it fell, or on it.
    Vec3 spot = bots->wait_spot(0, 0);
    EXPECT_LT(glm::length(Vec2(t->global_position().x - spot.x, t->global_position().z - spot.z)), 3.0f);
}

TEST_F(BotWorld, ABlastHurtsByDistanceAndSparesTheFarAndPuppets) {
    Bots* bots = make(3, 0);
    Trooper* near = bots->troopers[0].get();
    Trooper* puppet = bots->troopers[1].get();
    Trooper* far = bots->troopers[2].get();
    puppet->net_puppet = true;
    Vec3 at = near->global_position() + Vec3(0.0f, 1.0f, 0.0f);
    puppet->set_global_position(at + Vec3(1.0f, -1.0f, 0.0f));
    far->set_global_position(at + Vec3(17.0f, -1.0f, 0.0f));
    near->armor = 0.0f;
    for (game::Damageable* d : world().get<game::Damageables>().all())
        if (d->damage_kind() == game::Damageable::Kind::Person) d->take_blast(at, 10.0f, 100.0f);
    EXPECT_TRUE(near->down);  // at the centre: at least 300
    EXPECT_EQ(near->last_kind, "blast");
    EXPECT_FLOAT_EQ(puppet->hp, Trooper::MAX_HP);
    EXPECT_FLOAT_EQ(far->hp, Trooper::MAX_HP);  // beyond 1.6 x the radius
}

TEST_F(BotWorld, LevelOfDetailByDistance) {
    struct Case {
        float d;
        bool lying;
        Trooper::Lod want;
    };
    const Case cases[] = {
        {0.0f, false, {true, true, true}},      {40.0f, false, {true, true, true}},
        {50.0f, false, {true, false, true}},    {200.0f, false, {true, false, true}},
        {230.0f, false, {true, false, false}},  {230.0f, true, {true, false, true}},
        {950.0f, false, {false, false, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(Trooper::lod_at(c.d, c.lying), c.want) << c.d << (c.lying ? " lying" : "");
    // Applied: the figure's meshes stop casting shadows, and cast again when near.
    Trooper* t = soldier();
    t->apply_lod(100.0f);
    EXPECT_FALSE(t->lod().shadows);
    t->apply_lod(10.0f);
    EXPECT_TRUE(t->lod().shadows);
}

TEST_F(BotWorld, CountsGiveSquadsSpotsAndArmoryScales) {
    struct Case {
        int count, scale, last_squad;
    };
    const Case cases[] = {{0, 1, 0}, {4, 1, 1}, {20, 1, 5}, {21, 2, 6}, {100, 5, 25}};
    for (const Case& c : cases) {
        Bots* bots = make(c.count, 2);
        auto side0 = bots->of_side(0);
        ASSERT_EQ(int(side0.size()), c.count);
        EXPECT_EQ(int(bots->of_side(1).size()), 2);
        EXPECT_EQ(Armory::full(world(), 0, "rifle_heavy"), 6 * c.scale) << c.count;
        EXPECT_EQ(Armory::full(world(), 0, "grenade_frag"), 40 * c.scale) << c.count;
        for (int n = 0; n < c.count; ++n) {
            Trooper* t = side0[size_t(n)];
            EXPECT_EQ(t->number, n + 1);
            EXPECT_EQ(t->squad, n / 4 + 1);
            EXPECT_EQ(t->id, n);
            EXPECT_EQ(t->role, Bots::default_role(n));
        }
        if (c.count > 0) {
            EXPECT_EQ(side0.back()->squad, c.last_squad);
        }
        bots->queue_free();
        for (Trooper* t : side0) t->queue_free();
        for (Trooper* t : bots->of_side(1)) t->queue_free();
        tree.step(1);
    }
}

TEST_F(BotWorld, SoldiersStandOnTheirSpotsFacingTheEnemy) {
    Bots* bots = make(6, 6);
    // As built, before their squads' orders send them anywhere.
    for (const auto& r : bots->troopers) bots->hive()->set_order(r->id, native::ORDER_WAIT, {}, 0.0f);
    tree.step(30);
    for (int side = 0; side < 2; ++side) {
        auto list = bots->of_side(side);
        for (int n = 0; n < int(list.size()); ++n) {
            Trooper* t = list[size_t(n)];
            Vec3 spot = bots->wait_spot(side, n);
            EXPECT_LT(glm::length(Vec2(t->global_position().x - spot.x, t->global_position().z - spot.z)), 1.0f);
            EXPECT_NEAR(t->global_position().y, 0.0f, 0.05f) << "stands on the ground";
            Vec3 d = bots->base_of(1 - side).origin - t->global_position();
            ASSERT_TRUE(t->pose());
            EXPECT_NEAR(t->pose()->yaw, std::atan2(-d.x, -d.z), 1e-3f);
        }
    }
    // Bodies found by id; a shooter only within 3 m.
    Trooper* first = bots->troopers[0].get();
    EXPECT_EQ(bots->by_rid(first->instance_id()), first);
    EXPECT_EQ(bots->by_rid(0), nullptr);
    EXPECT_EQ(bots->shooter_near(first->global_position() + Vec3(2.9f, 0.0f, 0.0f)), first);
    EXPECT_EQ(bots->shooter_near(first->global_position() + Vec3(0.0f, 50.0f, 0.0f)), nullptr);
}

TEST_F(BotWorld, ObstaclesAreWhatStandsInTheWalkingBand) {
    struct Case {
        const char* what;
        Transform xf;
        Vec3 half;
        bool blocks;
    };
    const Quat on_side = glm::angleAxis(PI * 0.5f, Vec3(1, 0, 0));
    const Case cases[] = {
        {"wall 0..3 m", Transform(Vec3(0, 1.5f, 0)), Vec3(2, 1.5f, 0.1f), true},
        {"roof from 2.5 m", Transform(Vec3(0, 2.6f, 0)), Vec3(3, 0.1f, 3), false},
        {"kerb 0..0.2 m", Transform(Vec3(0, 0.1f, 0)), Vec3(2, 0.1f, 0.2f), false},
        {"slab 900 m wide", Transform(Vec3(0, 1.0f, 0)), Vec3(450, 1.0f, 2), false},
        // 0.1 m thick but 4 m along z: turned on its side it stands 4 m tall.
        {"plank turned up", Transform::from_quat(on_side, Vec3(0, 1.0f, 0)), Vec3(1, 0.05f, 2), true},
        {"plank lying", Transform(Vec3(0, 2.2f, 0)), Vec3(1, 0.05f, 2), false},
    };
    for (const Case& c : cases) EXPECT_EQ(NavObstacles::blocks(c.xf, c.half), c.blocks) << c.what;

    // From the scene: only enabled boxes, cylinders and capsules of static bodies on layer 1.
    auto* wall = main->add<StaticBody>("Wall");
    wall->set_collision_layer(1);
    wall->set_position(Vec3(100, 0, 0));
    wall->add_shape(Shape::box(Vec3(4, 3, 0.2f)), Transform(Vec3(0, 1.5f, 0)));
    wall->add_shape(Shape::cylinder(0.3f, 2.0f), Transform(Vec3(3, 1.0f, 0)));
    int off = wall->add_shape(Shape::box(Vec3(1, 1, 1)), Transform(Vec3(6, 0.5f, 0)));
    wall->set_shape_enabled(off, false);
    wall->add_shape(Shape::sphere(1.0f), Transform(Vec3(9, 1.0f, 0)));
    auto* other = main->add<StaticBody>("Debris");
    other->set_collision_layer(16);
    other->add_shape(Shape::box(Vec3(1, 2, 1)), Transform(Vec3(100, 1, 5)));
    auto found = NavObstacles::scan(main);
    int mine = 0;
    for (const auto& b : found)
        if (std::abs(b.xf.origin.x - 100.0f) < 10.0f && std::abs(b.xf.origin.z) < 6.0f) ++mine;
    EXPECT_EQ(mine, 2);

    // Around a base: only what lies within 900 m, the rectangle grown by 30 m; none, no area.
    std::vector<NavObstacles::Box> boxes{{Transform(Vec3(100, 1, 0)), Vec3(3, 1, 4)},
                                         {Transform(Vec3(2000, 1, 0)), Vec3(1, 1, 1)}};
    auto area = NavObstacles::around(boxes, Vec3(0.0f));
    ASSERT_TRUE(area);
    ASSERT_EQ(area->boxes.size(), 1u);
    const float e = std::sqrt(9.0f + 1.0f + 16.0f);  // the half extents' length
    EXPECT_NEAR(area->rect.x0, 100.0f - e - 30.0f, 1e-3f);
    EXPECT_NEAR(area->rect.z1, e + 30.0f, 1e-3f);
    EXPECT_FALSE(NavObstacles::around(boxes, Vec3(-3000.0f, 0.0f, 0.0f)));
}

TEST_F(BotWorld, TheBrainGetsAnAreaPerBaseWithObstacles) {
    auto* wall = main->add<StaticBody>("Wall");
    wall->set_collision_layer(1);
    Vec3 base = game::SideField::of(world(), 0).base().origin;
    wall->add_shape(Shape::box(Vec3(4, 3, 0.2f)), Transform(base + Vec3(10, 1.5f, 0)));
    Bots* bots = make(1, 1);
    auto* hive = dynamic_cast<native::BotHive*>(bots->hive());
    ASSERT_NE(hive, nullptr);
    EXPECT_TRUE(hive->nav_finished());
    ASSERT_EQ(hive->nav_areas().size(), 1u) << "the jungle base has no obstacle near";
    EXPECT_EQ(hive->nav_areas()[0].boxes.size(), 1u);
}

// A building whose boxes change (a hole, a collapse) has the ground under it redone with what
// stands there now; a change away from every area redoes nothing.
TEST_F(BotWorld, AReshapedBuildingRedoesTheMeshUnderIt) {
    auto* wall = main->add<StaticBody>("Wall");
    wall->set_collision_layer(1);
    Vec3 base = game::SideField::of(world(), 0).base().origin;
    const Vec3 at = base + Vec3(10, 1.5f, 0);
    int shape = wall->add_shape(Shape::box(Vec3(4, 3, 0.2f)), Transform(at));
    Bots* bots = make(1, 1);
    auto* hive = dynamic_cast<native::BotHive*>(bots->hive());
    ASSERT_NE(hive, nullptr);
    ASSERT_EQ(hive->nav_areas().size(), 1u);
    ASSERT_EQ(hive->nav_areas()[0].boxes.size(), 1u);
    auto& s = world().get<game::Structures>();
    s.list.emplace_back();
    s.list.back().lo = at - Vec3(2, 1.5f, 0.1f);
    s.list.back().hi = at + Vec3(2, 1.5f, 0.1f);
    s.list.emplace_back();
    s.list.back().lo = Vec3(-4000, 0, 3000);
    s.list.back().hi = Vec3(-3990, 5, 3010);
    wall->set_shape_enabled(shape, false);  // the wall came down
    // The mesh is redone from the tick after the change's, one building a tick.
    s.reshaped.emit(1);
    tree.step(2);
    EXPECT_EQ(hive->nav_areas()[0].boxes.size(), 1u) << "far from every area";
    s.reshaped.emit(0);
    tree.step(2);
    EXPECT_EQ(hive->nav_areas()[0].boxes.size(), 0u);
    s.reshaped.emit(7);  // no such building
    tree.step(2);
}

// A blast that brings down several buildings at once has their meshes redone one a tick, none
// in the blast's own tick.
TEST_F(BotWorld, ReshapedBuildingsAreRedoneOneATickAfterTheirs) {
    auto* wall = main->add<StaticBody>("Wall");
    wall->set_collision_layer(1);
    Vec3 base = game::SideField::of(world(), 0).base().origin;
    int a = wall->add_shape(Shape::box(Vec3(4, 3, 0.2f)), Transform(base + Vec3(10, 1.5f, 0)));
    int b = wall->add_shape(Shape::box(Vec3(4, 3, 0.2f)), Transform(base + Vec3(-10, 1.5f, 0)));
    Bots* bots = make(1, 1);
    auto* hive = dynamic_cast<native::BotHive*>(bots->hive());
    ASSERT_NE(hive, nullptr);
    ASSERT_EQ(hive->nav_areas()[0].boxes.size(), 2u);
    auto& s = world().get<game::Structures>();
    for (const Vec3& at : {base + Vec3(10, 1.5f, 0), base + Vec3(-10, 1.5f, 0)}) {
        s.list.emplace_back();
        s.list.back().lo = at - Vec3(2, 1.5f, 0.1f);
        s.list.back().hi = at + Vec3(2, 1.5f, 0.1f);
    }
    wall->set_shape_enabled(a, false);
    wall->set_shape_enabled(b, false);
    s.reshaped.emit(0);
    s.reshaped.emit(1);
    s.reshaped.emit(0);  // told twice: redone once
    tree.step(1);
    EXPECT_EQ(hive->nav_areas()[0].boxes.size(), 2u) << "nothing in the tick of the change";
    tree.step(1);
    EXPECT_EQ(hive->nav_areas()[0].boxes.size(), 1u);
    tree.step(1);
    EXPECT_EQ(hive->nav_areas()[0].boxes.size(), 0u);
}

// The first kit costs nothing and is complete while the side has an armory, empty or not.
TEST_F(BotWorld, FirstKitsFromEmptyAndMissingArmories) {
    game::World& w = world();
    w.settings()->bot_count = {4, 4};
    Armory::open(w, 0, Vec3(0.0f));
    auto* bots = main->add<Bots>();
    bots->setup(w);
    EXPECT_FALSE(w.get<Armory::State>().quiet);
    EXPECT_EQ(Armory::count(w, 0, "vest_light"), 20) << "the first kit took nothing";
    // The same first kit again out of an empty store.
    for (auto& [id, n] : *w.get<Armory::State>().stock[0]) n = 0;
    for (Trooper* t : bots->of_side(0)) {
        Armory::set_quiet(w, true);
        bots->equip(*t);
        Armory::set_quiet(w, false);
    }
    const char* first[] = {"rifle_heavy", "rifle_heavy", "smg_stock", "launcher"};
    for (int side = 0; side < 2; ++side) {
        auto list = bots->of_side(side);
        ASSERT_EQ(list.size(), 4u);
        const bool armory = side == 0;
        for (size_t i = 0; i < 4; ++i) {
            Trooper* t = list[i];
            SCOPED_TRACE(::testing::Message() << "side " << side << " bot " << i);
            EXPECT_EQ(t->weapon, first[i]);
            EXPECT_EQ(t->grenades, armory ? 2 : 0);
            EXPECT_EQ(t->binoculars, armory);
            EXPECT_FLOAT_EQ(t->armor, armory ? Trooper::VEST_ARMOR : 0.0f);
            bool medic = t->role == native::ROLE_MEDIC;
            EXPECT_EQ(t->defib, armory && medic);
            EXPECT_EQ(t->medkits, armory && medic ? 1 : 0);
        }
    }
    EXPECT_EQ(Armory::count(w, 0, "vest_light"), 0);
}

TEST_F(BotWorld, ReEquipFallsBackDownTheListThenToAPistol) {
    Bots* bots = make(1, 0);
    game::World& w = world();
    Trooper* t = bots->troopers[0].get();
    Armory::open(w, 0, t->global_position());
    auto& stock = *w.get<Armory::State>().stock[0];
    stock["rifle_heavy"] = 0;
    stock["rifle_light"] = 0;
    bots->equip(*t);
    EXPECT_EQ(t->weapon, "rifle_battle");
    EXPECT_EQ(stock["rifle_battle"], 2);
    for (const char* id : {"rifle_battle", "mg_light", "smg_stock"}) stock[id] = 0;
    bots->equip(*t);
    EXPECT_EQ(t->weapon, "pistol");
    // Beyond 250 m of the armory: a pistol and nothing else.
    t->set_global_position(t->global_position() + Vec3(260.0f, 0.0f, 0.0f));
    bots->equip(*t);
    EXPECT_EQ(t->weapon, "pistol");
    EXPECT_EQ(t->grenades, 0);
    EXPECT_FALSE(t->binoculars);
    EXPECT_FLOAT_EQ(t->armor, 0.0f);
}

TEST_F(BotWorld, ArmoryTakesRestocksAndFreesTheRackOnTheLastPiece) {
    game::World& w = world();
    EXPECT_FALSE(Armory::has_any(w, 1));
    EXPECT_FALSE(Armory::take(w, 1, "pistol", Vec3(0.0f)));
    Armory::set_quiet(w, true);
    EXPECT_FALSE(Armory::take(w, 1, "vest_light", Vec3(0.0f))) << "no armory, not even while quiet";
    Armory::set_quiet(w, false);
    EXPECT_TRUE(std::isinf(Armory::position_of(w, 1).x));

    Armory::open(w, 0, Vec3(0.0f));
    Armory::set_scale(w, 0, 0);
    EXPECT_EQ(Armory::full(w, 0, "rifle_heavy"), 6);
    Armory::set_scale(w, 0, 5);
    EXPECT_EQ(Armory::count(w, 0, "rifle_heavy"), 30);
    EXPECT_EQ(Armory::count(w, 0, "grenade_frag"), 200);
    Armory::set_scale(w, 0, 1);

    // Quiet: free, from anywhere, but only what the armory keeps.
    auto& stock = *w.get<Armory::State>().stock[0];
    stock["vest_light"] = 0;
    Armory::set_quiet(w, true);
    EXPECT_TRUE(Armory::take(w, 0, "vest_light", Vec3(5000.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(Armory::take(w, 0, "knife", Vec3(0.0f)));
    Armory::set_quiet(w, false);
    EXPECT_EQ(stock["vest_light"], 0);
    EXPECT_FALSE(Armory::take(w, 0, "pistol", Vec3(251.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(Armory::take(w, 0, "knife", Vec3(0.0f)));

    // The last pistol takes the pistol off its rack (slot 9); the last heavy sniper has none.
    Transform rack(Vec3(3.0f, 1.0f, 0.0f));
    game::WorldGear::spawn(w, game::Inventory::entry("pistol", 1), rack, Vec3(0.0f), Armory::rack_gid(0, 9));
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(Armory::take(w, 0, "pistol", Vec3(0.0f)));
    EXPECT_NE(game::WorldGear::by_gid(w, Armory::rack_gid(0, 9)), nullptr);
    ASSERT_TRUE(Armory::take(w, 0, "pistol", Vec3(0.0f)));
    EXPECT_EQ(game::WorldGear::by_gid(w, Armory::rack_gid(0, 9)), nullptr);
    EXPECT_FALSE(Armory::take(w, 0, "pistol", Vec3(0.0f)));
    size_t lying = w.get<game::WorldGears>().all.size();
    ASSERT_TRUE(Armory::take(w, 0, "sniper_heavy", Vec3(0.0f)));
    EXPECT_EQ(w.get<game::WorldGears>().all.size(), lying);

    // Restock: the scale once per 40 s, never past the full count.
    stock["vest_light"] = 0;
    Armory::set_scale(w, 0, 2);
    stock["vest_light"] = 0;
    stock["grenade_frag"] = 79;
    Armory::tick(w, 39.0f);
    EXPECT_EQ(stock["vest_light"], 0);
    Armory::tick(w, 1.5f);
    EXPECT_EQ(stock["vest_light"], 2);
    EXPECT_EQ(stock["grenade_frag"], 80);
    Armory::tick(w, 40.0f);
    EXPECT_EQ(stock["vest_light"], 4);
    EXPECT_EQ(stock["grenade_frag"], 80);
}

}  // namespace

// The brain on the ground with the real bullets: soldiers walk round what stands in their way
// and shoot at the enemies they see.
struct BotFieldWorld : BotWorld {
    std::set<std::string> stages() const override { return {"bullets", "projectiles", "vitals"}; }
    StaticBody* wall(const Vec3& centre, const Vec3& size) {
        auto* w = main->add<StaticBody>("Wall");
        w->set_collision_layer(1);
        w->add_shape(Shape::box(size), Transform(centre));
        return w;
    }
};

TEST_F(BotFieldWorld, ASoldierWalksRoundAWallToItsMovePoint) {
    Vec3 spot = game::SideField::of(world(), 0).bot_spot(0).origin;
    // A wall 12 m wide between the soldier and his point, in the path grid since it stands
    // near the base when the squads are built.
    wall(spot + Vec3(0, 1.5f, 8), Vec3(12, 3, 0.4f));
    Bots* bots = make(1, 0);
    Trooper* t = bots->troopers[0].get();
    const Vec3 goal = spot + Vec3(0, 0, 16);
    bots->hive()->set_order(t->id, native::ORDER_MOVE, {goal}, 0.0f);
    float nearest_wall = 1e9f;
    for (int i = 0; i < 60 * 20; ++i) {
        tree.step(1);
        Vec3 p = t->global_position() - (spot + Vec3(0, 0, 8));
        float dx = std::max(std::abs(p.x) - 6.0f, 0.0f), dz = std::max(std::abs(p.z) - 0.2f, 0.0f);
        nearest_wall = std::min(nearest_wall, std::sqrt(dx * dx + dz * dz));
    }
    EXPECT_LT(glm::length(Vec2(t->global_position().x - goal.x, t->global_position().z - goal.z)), 1.5f);
    EXPECT_GT(nearest_wall, Trooper::RADIUS - 0.02f);
    ASSERT_TRUE(t->pose());
    EXPECT_NEAR(t->global_position().y, 0.0f, 0.05f);
}

TEST_F(BotFieldWorld, AGuardThatSeesAnEnemyShootsHim) {
    Bots* bots = make(1, 1);
    Trooper* a = bots->of_side(0)[0];
    Trooper* b = bots->of_side(1)[0];
    const Vec3 c(700, 0.3f, -600);
    a->set_global_position(c);
    b->set_global_position(c + Vec3(0, 0, -40));
    b->armor = 0.0f;
    bots->hive()->set_order(a->id, native::ORDER_GUARD, {c}, 0.0f);
    bots->hive()->set_order(b->id, native::ORDER_GUARD, {b->global_position()}, 0.0f);
    for (int i = 0; i < 60 * 6 && b->hp >= Trooper::MAX_HP && a->hp >= Trooper::MAX_HP; ++i) tree.step(1);
    EXPECT_TRUE(b->hp < Trooper::MAX_HP || a->hp < Trooper::MAX_HP) << "shots hit";
    EXPECT_FALSE(bots->spotted(0).empty());
    ASSERT_TRUE(a->pose());
    EXPECT_GT(a->pose()->raised, 0.5f);
    // Facing his enemy: yaw 0 looks along -Z, where he stands.
    EXPECT_NEAR(a->pose()->yaw, 0.0f, 0.05f);
}

// A bot's bullet is his own: the one it hits knows him as the shooter, and a bot who falls to
// another bot writes no "you killed" line for the local player.
TEST_F(BotFieldWorld, ABotsBulletIsCreditedToHimNotToThePlayer) {
    Bots* bots = make(1, 1);
    Trooper* a = bots->of_side(0)[0];
    Trooper* b = bots->of_side(1)[0];
    const Vec3 c(700, 0.3f, -600);
    for (Trooper* t : {a, b}) bots->hive()->set_order(t->id, native::ORDER_WAIT, {}, 0.0f);
    a->set_global_position(c);
    b->set_global_position(c + Vec3(0, 0, -20));
    b->armor = 0.0f;
    std::vector<std::string> feed;
    bots->feed_line.connect([&](std::string l) { feed.push_back(l); });
    tree.step(2);
    for (int i = 0; i < 40 && b->alive() && !b->down; ++i) {
        game::Bullets::shoot(main, a->global_position() + Vec3(0, 1.4f, -0.5f), Vec3(0, 0, -700), 40.0f, a, false, "");
        tree.step(2);
    }
    EXPECT_EQ(b->last_by, a->nick());
    EXPECT_EQ(b->last_by_slot, 0);
    EXPECT_TRUE(b->down || !b->alive()) << "the shots struck";
    EXPECT_TRUE(feed.empty()) << (feed.empty() ? "" : feed.front());
}
