// The anti-aircraft mount and its rounds: the rate at any tick rate with the barrels taking
// turns, the trigger and aim going stale, the turning rates and elevation limits, the movers
// for the network, the pool's cap and the rounds' end, and the fuse bursting beside a moving
// aircraft.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/physics/rigid_body.h"
#include "game/combat/aa_mount.h"
#include "game/combat/aa_rounds.h"
#include "game/combat/damage.h"
#include "game/core/input_actions.h"
#include "game/core/world.h"
#include "tests/support/world_build.h"

using namespace eng;
using game::AAMount;
using game::AARounds;

namespace {

constexpr float DEG = PI / 180.0f;

// A carrier with the mount's nodes: yaw pivot 1 m up, pitch pivot on it, two muzzles 2 m ahead.
struct Mount {
    Node3D* base = nullptr;
    RigidBody* body = nullptr;
    AAMount* mount = nullptr;
    AARounds* pool = nullptr;

    Mount(Node* under, const Variant& spec = Variant::dict()) {
        base = under->add<Node3D>("Base");
        body = base->add<RigidBody>("Carrier");
        body->set_freeze(true);
        auto* model = body->add<Node3D>("Model");
        auto* yaw = model->add<Node3D>("AA_Yaw");
        yaw->set_position(Vec3(0, 1, 0));
        auto* pitch = yaw->add<Node3D>("AA_Pitch");
        pitch->set_position(Vec3(0, 0.3f, 0));
        pitch->add<Node3D>("Muzzle_AA_L")->set_position(Vec3(0.2f, 0, 2));
        pitch->add<Node3D>("Muzzle_AA_R")->set_position(Vec3(-0.2f, 0, 2));
        mount = body->add<AAMount>();
        mount->setup(body, model, spec);
        pool = AARounds::get_for(base);
        // Ticks by hand at the rate a case asks for.
        mount->set_physics_process(false);
        pool->set_physics_process(false);
    }
    void hold(int ticks, double dt, const Vec3& aim, bool on = true) {
        for (int i = 0; i < ticks; ++i) {
            mount->set_trigger(on, aim);
            mount->tick(dt);
        }
    }
};

struct AATest : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    void SetUp() override {
        tree = std::make_unique<SceneTree>();
        InputMap::install(*tree);
        game::InputActions::install(*tree);
    }
    void TearDown() override { tree.reset(); }
};

}  // namespace

TEST_F(AATest, SixteenRoundsASecondAtAnyTickRateTheBarrelsInTurn) {
    struct Case {
        int hz;
        int seconds;
    } cases[] = {{20, 1}, {60, 1}, {144, 1}, {20, 3}, {60, 3}, {144, 3}, {30, 2}};
    for (const Case& c : cases) {
        Mount m(tree->root());
        const Vec3 ahead(0, 1.3f, 500);
        m.hold(1, 1.0 / c.hz, ahead);
        EXPECT_EQ(m.mount->rounds, 1) << c.hz << " Hz: the burst starts at once";
        m.hold(c.hz * c.seconds - 1, 1.0 / c.hz, ahead);
        EXPECT_EQ(m.mount->rounds, 16 * c.seconds) << c.hz << " Hz over " << c.seconds << " s";
        ASSERT_GE(m.pool->count(), 2);
        // Left, right, left...: the first round leaves the +X barrel, the second the other.
        EXPECT_GT(m.pool->position(0).x, 0.0f) << c.hz;
        EXPECT_LT(m.pool->position(1).x, 0.0f) << c.hz;
        m.base->queue_free();
        tree->step(1);
    }
}

TEST_F(AATest, ATriggerFiresOnlyTheTickAfterItAndAnAimGoesStale) {
    Mount m(tree->root());
    const double dt = 1.0 / 60.0;
    m.hold(8, dt, Vec3(0, 1.3f, 500));
    const int fired = m.mount->rounds;
    // Not asserted again: no round, though the cooldown has run out.
    for (int i = 0; i < 30; ++i) m.mount->tick(dt);
    EXPECT_EQ(m.mount->rounds, fired);
    EXPECT_FALSE(m.mount->firing);
    // An aim older than 0.2 s turns nothing; a wish without a fresh aim fires nothing.
    m.mount->set_trigger(false, Vec3(500, 1.3f, 0));
    for (int i = 0; i < 13; ++i) m.mount->tick(dt);
    const float yaw = m.mount->yaw;
    EXPECT_GT(yaw, 0.2f) << "it turned while the aim was fresh";
    for (int i = 0; i < 30; ++i) m.mount->tick(dt);
    EXPECT_FLOAT_EQ(m.mount->yaw, yaw);
    // A wreck's trigger is no wish.
    game::Damage::setup(m.body, 10.0f, 0.0f)->hit(99.0f, Vec3(0.0f));
    m.hold(10, dt, Vec3(0, 1.3f, 500));
    EXPECT_EQ(m.mount->rounds, fired);
    // A non-finite aim is refused and leaves the pose alone.
    m.mount->set_trigger(true, Vec3(NAN, 0, 0));
    m.mount->tick(dt);
    EXPECT_TRUE(std::isfinite(m.mount->yaw) && std::isfinite(m.mount->pitch));
}

TEST_F(AATest, TurnsAtItsRatesTheShortWayWithinItsElevation) {
    const double dt = 1.0 / 60.0;
    {
        // Half a turn: about 1.65 s at 1.9 rad/s.
        Mount m(tree->root());
        const Vec3 behind(0, 1.3f, -500);
        m.hold(96, dt, behind);  // 1.6 s
        EXPECT_LT(std::fabs(m.mount->yaw), PI - 0.05f);
        m.hold(6, dt, behind);  // 1.7 s
        EXPECT_NEAR(std::fabs(m.mount->yaw), PI, 1e-3f);
        EXPECT_LE(std::fabs(m.mount->yaw), PI);
        // Just past the back on the other side: the short way, across -pi..pi.
        m.hold(30, dt, Vec3(-20, 1.3f, -500));
        EXPECT_NEAR(std::fabs(m.mount->yaw), PI - std::atan2(20.0f, 500.0f), 1e-3f);
    }
    struct Case {
        const char* what;
        Vec3 aim;
        Variant spec;
        float want_deg;
    } cases[] = {
        {"straight up", Vec3(0, 900, 1), Variant::dict(), 85.0f},
        {"into the ground", Vec3(0, -300, 10), Variant::dict(), -5.0f},
        {"level", Vec3(0, 1.0f, 300), Variant::dict(), 0.0f},
        {"the sheet's top", Vec3(0, 900, 1), Variant(Variant::Dict{{"elevation_deg", Variant(Variant::Array{-10.0, 60.0})}}), 60.0f},
        {"the sheet's foot", Vec3(0, -300, 10), Variant(Variant::Dict{{"elevation_deg", Variant(Variant::Array{-10.0, 60.0})}}), -10.0f},
        {"limits upside down are no limits", Vec3(0, 900, 1), Variant(Variant::Dict{{"elevation_deg", Variant(Variant::Array{60.0, -10.0})}}), 85.0f},
    };
    for (const Case& c : cases) {
        Mount m(tree->root(), c.spec);
        m.hold(180, dt, c.aim);
        EXPECT_NEAR(m.mount->pitch / DEG, c.want_deg, 0.01f) << c.what;
        // 1.3 rad/s: a quarter second lifts the barrels no more than 0.325 rad.
        Mount n(tree->root(), c.spec);
        n.hold(15, dt, c.aim);
        EXPECT_LE(std::fabs(n.mount->pitch), 1.3f * 0.25f + 1e-4f) << c.what;
        m.base->queue_free();
        n.base->queue_free();
        tree->step(1);
    }
}

TEST_F(AATest, MoversForTheNetworkAndAPuppetHalfWayThere) {
    Mount m(tree->root());
    m.mount->yaw = PI / 2;
    m.mount->pitch = m.mount->elevation.x;
    EXPECT_NEAR(m.mount->net_movers()[0], 0.75f, 1e-5f);
    EXPECT_NEAR(m.mount->net_movers()[1], 0.0f, 1e-5f);

    Mount p(tree->root());
    p.mount->set_remote(true);
    p.mount->yaw = 3.0f;
    // Received yaw -3.0 is 0.28 rad away across the back: half of that, wrapped.
    p.mount->net_apply({(-3.0f + PI) / (2 * PI), 1.0f}, true);
    EXPECT_NEAR(std::remainder(p.mount->yaw - (3.0f + 0.5f * (2 * PI - 6.0f)), 2 * PI), 0.0f, 1e-4f);
    EXPECT_NEAR(p.mount->pitch, 0.5f * 85.0f * DEG, 1e-4f);
    p.mount->net_apply({(-3.0f + PI) / (2 * PI), 1.0f}, true);
    EXPECT_LE(std::fabs(p.mount->yaw), PI) << "kept in -pi..pi";
    // A puppet that reports firing shoots harmless rounds at the same rate.
    for (int i = 0; i < 60; ++i) p.mount->tick(1.0 / 60.0);
    EXPECT_EQ(p.mount->rounds, 16);
    // Fewer than two movers, or no numbers, change nothing.
    const float y = p.mount->yaw;
    p.mount->net_apply({0.1f}, false);
    p.mount->net_apply({NAN, 0.5f}, false);
    EXPECT_FLOAT_EQ(p.mount->yaw, y);
    p.mount->set_remote(false);
    EXPECT_FALSE(p.mount->firing);
}

TEST_F(AATest, ThePoolCapsItsRoundsAndEndsThemByAgeAndDepth) {
    auto* base = tree->root()->add<Node3D>("Base");
    AARounds* pool = AARounds::get_for(base);
    EXPECT_EQ(AARounds::get_for(base), pool) << "one pool per world";
    for (int i = 0; i < AARounds::MAX; ++i) ASSERT_TRUE(pool->fire(Vec3(float(i), 100, 0), Vec3(0, 200, 0), 12, {}));
    EXPECT_FALSE(pool->fire(Vec3(0, 100, 0), Vec3(0, 200, 0), 12, {})) << "the 601st";
    EXPECT_FALSE(pool->fire(Vec3(NAN, 0, 0), Vec3(0.0f), 12, {}));
    pool->clear();
    EXPECT_EQ(pool->count(), 0);
    EXPECT_EQ(pool->tracers_drawn(), 0);

    pool->fire(Vec3(0, 1000, 0), Vec3(0, 300, 0), 12, {});   // flies its whole life
    pool->fire(Vec3(5, -1.9f, 0), Vec3(0, -10, 0), 12, {});  // goes below -2 m within a tick
    pool->step(1.0 / 60.0);
    EXPECT_EQ(pool->count(), 1);
    ASSERT_EQ(pool->tracers_drawn(), 1);
    // The streak's box: along the flight, its front end at the round, as long as the path so far.
    const Transform box = pool->tracer_mesh()->get_transform(0);
    const Vec3 front = box.xform(Vec3(0, 0, 0.5f));
    EXPECT_LT(glm::length(front - pool->position(0)), 1e-3f);
    EXPECT_NEAR(glm::length(box.basis[2]), glm::length(pool->position(0) - Vec3(0, 1000, 0)), 1e-3f);
    EXPECT_GT(glm::normalize(box.basis[2]).y, 0.999f);
    EXPECT_NEAR(glm::length(box.basis[0]), 0.1f, 1e-4f) << "no camera: the thinnest";
    int t = 1;
    for (; t < 600 && pool->count() == 1; ++t) {
        pool->step(1.0 / 60.0);
        if (pool->count() == 1 && pool->age(0) > AARounds::BURN) {
            EXPECT_EQ(pool->tracers_drawn(), 0) << "dark after 3.2 s";
        }
    }
    EXPECT_NEAR(t / 60.0, AARounds::LIFE, 1.5 / 60.0) << "gone 4.5 s after leaving";
    // Tracers thicken with the distance from the camera, and are never longer than the path.
    EXPECT_FLOAT_EQ(AARounds::thickness(100.0f), 0.35f);
    EXPECT_FLOAT_EQ(AARounds::thickness(1000.0f), 3.5f);
    EXPECT_FLOAT_EQ(AARounds::thickness(5.0f), 0.1f);
    EXPECT_FLOAT_EQ(AARounds::tracer_length(0.35f, 500.0f), 18.0f);
    EXPECT_FLOAT_EQ(AARounds::tracer_length(0.35f, 4.0f), 4.0f);
}

TEST_F(AATest, RoundsBurstBesideAMovingAircraftAndHurtItByTheBlast) {
    auto* main = testworld::build(*tree, {"bullets", "projectiles", "aa_rounds"});
    ASSERT_TRUE(main->ready());
    game::World& w = main->world();
    struct Case {
        const char* what;
        float miss;  // metres above the aircraft's centre the round is aimed
        bool remote;
        bool bursts, hurts;
    } cases[] = {
        {"straight at it", 0.0f, false, true, true},
        {"a near miss over it", 6.0f, false, true, true},
        {"well clear", 30.0f, false, false, false},
        {"another peer's round", 0.0f, true, true, false},
    };
    const Vec3 speed(60, 0, 0);
    for (const Case& c : cases) {
        auto* plane = w.scene().add<RigidBody>("Aircraft");
        plane->set_collision_layer(4);
        plane->set_collision_mask(1 | 4);
        plane->add_shape(Shape::box(Vec3(10, 2, 4)));
        plane->set_freeze_mode(RigidBody::FreezeMode::Kinematic);
        plane->set_freeze(true);
        const Vec3 start(-40, 300, 400);
        plane->set_global_position(start);
        game::Damage* d = game::Damage::setup(plane, 500.0f, 0.0f);
        w.aircraft.emplace_back(plane);
        tree->step(1);
        AARounds* pool = w.aa_rounds.get();
        ASSERT_TRUE(pool);
        pool->clear();
        const int before = pool->bursts();
        // Aimed where it will be when the round gets there, allowing for the drop.
        const Vec3 from(0, 1, 0);
        float t = glm::length(start - from) / AARounds::SPEED;
        for (int k = 0; k < 3; ++k) t = glm::length(start + speed * t - from) / AARounds::SPEED;
        const Vec3 at = start + speed * t + Vec3(0, c.miss + 0.5f * AARounds::GRAVITY * t * t, 0);
        pool->fire(from, glm::normalize(at - from) * AARounds::SPEED, 12.0f, {}, c.remote);
        for (int i = 0; i < 90; ++i) {
            plane->set_global_position(plane->global_position() + speed / 60.0f);
            tree->step(1);
        }
        EXPECT_EQ(pool->bursts() > before, c.bursts) << c.what;
        EXPECT_EQ(d->hp < 500.0f, c.hurts) << c.what << ": hp " << d->hp;
        EXPECT_EQ(pool->count() == 0, c.bursts) << c.what << ": a burst round is gone";
        plane->queue_free();
        tree->step(1);
    }
}
