// Sides and vehicle hit points headless: the side queries and flag shapes, flag decals on a
// body, and a Bullet box body with `Damage` stepped at 60 Hz.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/scene_tree.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "engine/physics/shape.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "game/combat/damage.h"
#include "game/combat/fx_state.h"
#include "game/combat/sides.h"
#include "game/core/settings.h"
#include "support/world_build.h"

using eng::Vec3;
using game::Damage;
using game::Sides;

namespace {

TEST(Sides, PlayerSideFallsBackToTheHomeSide) {
    eng::SceneTree tree;
    EXPECT_EQ(Sides::count(), 2);
    EXPECT_EQ(Sides::player_side(tree.root()), Sides::base_side());  // no settings yet
    auto* s = game::Settings::install(tree, std::make_unique<game::Settings>(testing::TempDir() + "/sides_settings"));
    struct Row {
        int stored, expect;
    } rows[] = {{-1, Sides::base_side()}, {2, Sides::base_side()}, {5, Sides::base_side()}, {0, 0}, {1, 1}};
    for (const Row& r : rows) {
        s->side = r.stored;
        EXPECT_EQ(Sides::player_side(tree.root()), r.expect) << r.stored;
    }
    // A body that never got a side, and none, have side -1 and are nobody's own.
    eng::Node3D plain;
    EXPECT_EQ(Sides::side_of(&plain), -1);
    EXPECT_EQ(Sides::side_of(nullptr), -1);
    EXPECT_FALSE(Sides::own(&plain));
    // Colours: the file's, a neutral one for no side, a dark one for the dead.
    EXPECT_NE(Sides::color(0), Sides::color(1));
    EXPECT_EQ(Sides::color(-1), eng::Color(0.75f, 0.8f, 0.85f, 1.0f));
    EXPECT_EQ(Sides::dead_color(-1), eng::Color(0.2f, 0.2f, 0.2f, 1.0f));
    eng::Color dc = Sides::dead_color(0);
    EXPECT_NEAR(std::max({dc.x, dc.y, dc.z}), 0.4f, 1e-4f);
    EXPECT_EQ(Sides::parse_color("#ff8000"), eng::Color(1.0f, 128.0f / 255.0f, 0.0f, 1.0f));
    EXPECT_EQ(Sides::parse_color("#f00"), eng::Color(1, 0, 0, 1));
    EXPECT_EQ(Sides::parse_color("red"), eng::Color(1.0f));
}

TEST(Sides, FlagShapes) {
    const game::FlagForm rect = game::FlagRect{0.2f, 0.3f, 0.4f, 0.2f};
    const game::FlagForm ring = game::FlagRing{0.5f, 0.5f, 0.3f, 0.1f};
    const game::FlagForm diag = game::FlagDiag{0.2f};
    const game::FlagForm star = game::FlagStar{0.5f, 0.5f, 0.3f, 5};
    struct Row {
        const game::FlagForm* shape;
        float u, v;
        bool in;
        const char* what;
    } rows[] = {
        {&rect, 0.2f, 0.3f, true, "rect corner (edges included)"},
        {&rect, 0.6f, 0.5f, true, "rect far corner"},
        {&rect, 0.61f, 0.4f, false, "rect just outside"},
        {&ring, 0.5f, 0.2f, true, "ring on its radius straight up"},
        {&ring, 0.5f + 0.3f / 1.5f, 0.5f, true, "ring on its radius sideways (aspect 1.5)"},
        {&ring, 0.5f + 0.3f, 0.5f, false, "ring sideways without the aspect"},
        {&ring, 0.5f, 0.5f, false, "ring centre"},
        {&diag, 0.5f, 0.5f, true, "diag centre"},
        {&diag, 0.01f, 0.99f, true, "diag bottom-left"},
        {&diag, 0.05f, 0.05f, false, "diag top-left"},
        {&star, 0.5f, 0.5f - 0.28f, true, "star tip straight up"},
        {&star, 0.5f, 0.5f + 0.2f, false, "star notch straight down"},
        {&star, 0.5f, 0.5f + 0.12f, true, "star inside the inner radius below"},
        {&star, 0.5f + 0.25f / 1.5f * std::sin(eng::TAU / 5), 0.5f - 0.25f * std::cos(eng::TAU / 5), true,
         "star next tip, 72 degrees round"},
        {&star, 0.5f + 0.25f / 1.5f * std::sin(eng::TAU / 10), 0.5f - 0.25f * std::cos(eng::TAU / 10), false,
         "star between tips"},
    };
    for (const Row& r : rows) EXPECT_EQ(Sides::covers(*r.shape, r.u, r.v), r.in) << r.what;
    EXPECT_FALSE(Sides::covers(game::FlagForm{}, 0.5f, 0.5f));  // an empty shape

    // One texture per side, kept; the two sides' cloths differ.
    EXPECT_EQ(Sides::flag(0), Sides::flag(0));
    eng::Image a = Sides::flag_image(0), b = Sides::flag_image(1);
    ASSERT_EQ(a.width, Sides::FLAG_W);
    ASSERT_EQ(a.height, Sides::FLAG_H);
    EXPECT_NE(a.pixels, b.pixels);
    int holes = 0;
    for (int y = 2; y < Sides::FLAG_H - 2; ++y)
        for (int x = 2; x < Sides::FLAG_W - 2; ++x) holes += a.get(x, y).w == 0.0f;
    EXPECT_GT(holes, 50);
    EXPECT_LT(holes, Sides::FLAG_W * Sides::FLAG_H / 4);
}

TEST(Sides, FlagDecalsOnAVehicle) {
    eng::Node3D body;
    Sides::assign(&body, 0, "test_crate");
    EXPECT_EQ(Sides::side_of(&body), 0);
    auto decals = body.find_children_prefix("SideFlag");
    ASSERT_EQ(decals.size(), 2u);
    // A second assign with the other side leaves only the new decals.
    Sides::assign(&body, 1, "test_crate");
    decals = body.find_children_prefix("SideFlag");
    ASSERT_EQ(decals.size(), 2u);
    EXPECT_EQ(Sides::side_of(&body), 1);
    auto* d = dynamic_cast<eng::Decal*>(decals[0]);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->texture, Sides::flag(1));
    EXPECT_FLOAT_EQ(d->size.y, 1.0f);  // 1.01 m off the centre plane: capped at 1 m
    // It projects inward: its +Y points out of the +X flank, its image reads top up.
    EXPECT_NEAR(d->transform().basis[1].x, 1.0f, 1e-6f);
    EXPECT_NEAR(d->transform().basis[2].y, -1.0f, 1e-6f);
    EXPECT_NEAR(d->transform().basis[0].z, -1.0f, 1e-6f);  // the left edge toward +Z
    auto* r = dynamic_cast<eng::Decal*>(decals[1]);
    EXPECT_NEAR(r->transform().basis[1].x, -1.0f, 1e-6f);
    EXPECT_NEAR(r->transform().basis[0].z, 1.0f, 1e-6f);

    // Flag nodes on the model win over the spots; a model with only Flag_L gets one decal.
    eng::Node3D body2;
    auto* model = body2.add<eng::Node3D>("Model");
    model->add<eng::Node3D>("Flag_L")->set_position(Vec3(0.5f, 1.2f, -1.0f));
    Sides::assign(&body2, 0, "test_crate", model);
    decals = body2.find_children_prefix("SideFlag");
    ASSERT_EQ(decals.size(), 1u);
    d = dynamic_cast<eng::Decal*>(decals[0]);
    EXPECT_NEAR(d->size.y, 0.6f, 1e-6f);
    EXPECT_NEAR(d->size.x, 0.6f, 1e-6f);
    EXPECT_NEAR(d->size.z, 0.4f, 1e-6f);
    // No flag nodes and a name the file does not list: no decals, the side still set.
    eng::Node3D body3;
    Sides::assign(&body3, 1, "no_such_model", body3.add<eng::Node3D>("Model"));
    EXPECT_TRUE(body3.find_children_prefix("SideFlag").empty());
    EXPECT_EQ(Sides::side_of(&body3), 1);
}

// A 4 x 2 x 2 m box of 2 t with `Damage` (100 hit points, factor 9) over flat ground.
struct Crate : ::testing::Test {
    eng::SceneTree tree;
    game::MainScene* main = nullptr;
    eng::RigidBody* body = nullptr;
    Damage* dmg = nullptr;
    int deaths = 0;

    void SetUp() override {
        eng::PhysicsWorld::of(&tree);
        main = testworld::build(tree, {});
        auto* ground = main->add<eng::StaticBody>("Ground");
        ground->add_shape(eng::Shape::box(Vec3(400, 2, 400)), eng::Transform(Vec3(0, -1, 0)));
        body = main->add<eng::RigidBody>("TestCrate");
        body->add_shape(eng::Shape::box(Vec3(2, 2, 4)));
        body->set_mass(2000.0f);
        body->set_position(Vec3(0, 1.0f, 0));
        dmg = Damage::setup(body, 100.0f, 9.0f);
        dmg->destroyed.connect([this] { ++deaths; });
    }
    void ticks(int n) { tree.step(n); }
};

TEST_F(Crate, SetUpMarksTheBodyAsAVehicle) {
    EXPECT_EQ(dmg->parent(), body);
    EXPECT_EQ(dmg->name(), "Damage");
    EXPECT_EQ(Damage::of(body), dmg);
    EXPECT_TRUE(body->contact_monitor());
    EXPECT_GE(body->max_contacts_reported(), 4);
    EXPECT_FALSE(Damage::wrecked(body));
    eng::Node3D person;
    EXPECT_FALSE(Damage::wrecked(&person));
    EXPECT_FALSE(Damage::wrecked(nullptr));
}

TEST_F(Crate, KnocksHurtAboveTheThreshold) {
    body->set_gravity_scale(0.0f);
    body->set_position(Vec3(0, 50, 0));
    ticks(12);  // past the first 10 ticks
    struct Row {
        float dv, k, expect;
    } rows[] = {{3.0f, 9, 0}, {2.9f, 9, 0}, {3.5f, 9, 4.5f}, {5.0f, 9, 18}, {5.0f, 0, 0}};
    for (const Row& r : rows) {
        dmg->k_impact = r.k;
        body->set_linear_velocity(Vec3(0));
        ticks(2);
        dmg->hp = dmg->max_hp = 1000.0f;
        body->set_linear_velocity(Vec3(r.dv, 0, 0));
        dmg->step(1.0 / 60.0);
        EXPECT_NEAR(1000.0f - dmg->hp, r.expect, 0.05f) << r.dv << " m/s, factor " << r.k;
    }
    // The first ticks after `forget` compute nothing.
    dmg->forget();
    body->set_linear_velocity(Vec3(0, 0, 20));
    dmg->step(1.0 / 60.0);
    body->set_linear_velocity(Vec3(0));
    dmg->step(1.0 / 60.0);
    EXPECT_FLOAT_EQ(dmg->hp, 1000.0f);
}

TEST_F(Crate, DropsFromFortyMetresKillFromTwoDoNot) {
    body->set_position(Vec3(0, 2.0f + 1.0f, 0));
    ticks(120);
    EXPECT_FALSE(dmg->dead) << dmg->hp;
    EXPECT_GT(dmg->hp, 0.0f);
    float after_low = dmg->hp;
    body->set_position(Vec3(0, 40.0f + 1.0f, 0));
    body->set_linear_velocity(Vec3(0));
    dmg->forget();
    ticks(240);
    EXPECT_LT(dmg->hp, after_low);
    EXPECT_TRUE(dmg->dead);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(dmg->last_why, "impact");
    // The wreck burns (a fire on the body) and smokes heavily.
    ASSERT_TRUE(dmg->fire_emitter());
    EXPECT_EQ(dmg->fire_emitter()->parent(), body);
    EXPECT_EQ(dmg->smoke_stage(), 2);
}

TEST_F(Crate, DeathRunsOnceAndTheWreckGoesAfterAMinute) {
    dmg->hit(50, body->global_position());
    EXPECT_EQ(dmg->smoke_stage(), 0);
    dmg->hit(20, body->global_position());  // 30 %: light smoke
    EXPECT_EQ(dmg->smoke_stage(), 1);
    // Bad amounts do nothing.
    for (float bad : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        dmg->hit(bad, Vec3(0));
    EXPECT_FLOAT_EQ(dmg->hp, 30.0f);
    dmg->apply_remote(0.0f, true, 3, "shot");
    EXPECT_TRUE(dmg->dead);
    EXPECT_EQ(dmg->last_by, 3);
    // Later answers on the wreck: who and why only, never a second death or new hit points.
    dmg->apply_remote(0.0f, true, 0, "");
    dmg->apply_remote(80.0f, false, 5, "blast");
    dmg->apply_remote(0.0f, false);
    dmg->hit(500, Vec3(0));
    EXPECT_EQ(deaths, 1);
    EXPECT_FLOAT_EQ(dmg->hp, 0.0f);
    EXPECT_EQ(dmg->last_by, 5);
    EXPECT_EQ(dmg->last_why, "blast");
    EXPECT_TRUE(Damage::wrecked(body));
    eng::NodeRef<eng::RigidBody> ref(body);
    ticks(60 * 59);
    EXPECT_TRUE(ref.valid());
    ticks(60 * 2);
    EXPECT_FALSE(ref.valid()) << "the wreck stays past 60 s";
}

TEST_F(Crate, OneHitFromSixtyToTwentyLeavesHeavySmokeOnly) {
    dmg->hit(40, Vec3(0));
    dmg->hit(40, Vec3(0));
    EXPECT_EQ(dmg->smoke_stage(), 2);
    ticks(1);
    int emitters = 0;
    for (auto& c : body->children()) emitters += dynamic_cast<eng::Particles*>(c.get()) != nullptr;
    EXPECT_EQ(emitters, 1);
    EXPECT_EQ(dmg->smoke_emitter()->settings.amount, 40);
}

TEST_F(Crate, ACrashAtSpeedDestroys) {
    body->set_gravity_scale(0.0f);
    body->set_position(Vec3(0, 50, 0));
    dmg->k_impact = 0.0f;  // the knock rule out of the way: the crash rule alone
    ticks(12);
    body->set_linear_velocity(Vec3(35, 0, 0));
    ticks(20);
    body->set_linear_velocity(Vec3(0));
    ticks(2);
    EXPECT_TRUE(dmg->dead);
    EXPECT_EQ(deaths, 1);
}

TEST_F(Crate, OverturnedAndStillForThirtySeconds) {
    body->set_rotation(Vec3(0, 0, eng::PI * 0.5f));  // on its side
    body->set_position(Vec3(0, 2.0f, 0));
    ticks(60 * 29);
    EXPECT_FALSE(dmg->dead);
    ticks(60 * 2);
    EXPECT_TRUE(dmg->dead);
}

}  // namespace
