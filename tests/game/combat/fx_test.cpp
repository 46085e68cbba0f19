// The effects kit headless: pools, the light budget, what each effect builds, and the blast
// cloud's timeline, on a world node with a clock the tests move by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/scene_tree.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "game/combat/big_blast.h"
#include "game/combat/flash_lamp.h"
#include "game/combat/fx.h"
#include "game/combat/fx_emitter.h"
#include "game/combat/fx_state.h"
#include "game/combat/screen_flash.h"
#include "game/combat/tracer.h"
#include "support/world_build.h"

using eng::Vec3;
using game::BigBlast;
using game::Fx;
using game::FxState;

namespace {

// Two separate times run in these tests. The pools, lamps and blast holders read `now`, which only
// the tests change, while tree.step ages the nodes and carries out queued frees. Moving one does
// not move the other, so a test that wants an emitter free again must raise `now`, however many
// steps it has run.
struct FxWorld : ::testing::Test {
    eng::SceneTree tree;
    eng::Node3D* world = nullptr;
    FxState* st = nullptr;
    double now = 100.0;

    void SetUp() override {
        world = testworld::build(tree, {});
        st = FxState::of(world);
        ASSERT_NE(st, nullptr);
        // The lambda reads `now` through the fixture at each call, so a plain assignment in a test
        // takes effect at the next effect.
        st->clock = [this] { return now; };
    }
    // Looking up an unknown key makes an empty pool for it, so a wrong key shows as size 0. A test
    // that expects `pools` itself to be empty must not call this first.
    std::vector<FxState::Entry>& pool(const std::string& key) { return st->pools[key]; }
    // Gives null when the entry's node is gone or is not an FxEmitter, so the result needs a check
    // before use.
    static game::FxEmitter* emitter(const FxState::Entry& e) { return dynamic_cast<game::FxEmitter*>(e.emitter.get()); }
    int children_of_type_lamp() const {
        int n = 0;
        for (auto& c : world->children()) n += dynamic_cast<game::FlashLamp*>(c.get()) != nullptr;
        return n;
    }
};

TEST_F(FxWorld, PoolsGrowToTheirCapThenReuseTheOneThatFreesSoonest) {
    Vec3 up(0, 1, 0);
    for (int i = 0; i < 48; ++i) {
        now = 100.0 + 0.005 * i;
        Fx::impact(world, Vec3(float(i), 0, 0), up, true);
    }
    auto& p = pool("imp_spark");
    ASSERT_EQ(p.size(), 48u);
    eng::Particles* first = p[0].emitter.get();
    now = 100.3;  // everything still busy: the 49th cuts the first one short
    Fx::impact(world, Vec3(99, 0, 0), up, true);
    EXPECT_EQ(p.size(), 48u);
    EXPECT_EQ(first->global_position(), Vec3(99, 0, 0));
    // Cutting the emitter short also restarts its busy time from the new call, which gives 100.7.
    // That is now the latest end in the pool, so at 101.0 every entry is free.
    EXPECT_NEAR(p[0].busy_until, 100.3 + 0.4, 1e-6);
    // Once free, the first in list order is handed out again; nothing new is made.
    now = 101.0;
    Fx::impact(world, Vec3(5, 0, 5), up, true);
    EXPECT_EQ(p.size(), 48u);
    EXPECT_EQ(first->global_position(), Vec3(5, 0, 5));
    // An emitter freed by someone else leaves the pool on its next use.
    p[3].emitter->queue_free();
    // queue_free only takes effect in a frame step. Without this step the next impact would still
    // find the emitter alive and the pool would keep 48 entries.
    tree.step(1);
    Fx::impact(world, Vec3(1, 0, 1), up, true);
    EXPECT_EQ(p.size(), 47u);  // dropped; a free one serves, nothing is made
    // Every emitter of a pool shares one draw batch.
    for (auto& e : p) EXPECT_EQ(e.emitter->settings.batch, p[0].emitter->settings.batch);
    // The loop above would also pass if every batch had been left at 0, so this rules that case
    // out.
    EXPECT_NE(p[0].emitter->settings.batch, 0u);
}

// Sixty effects are spread over few pools. The impacts fill the spark and dust pools, and the
// explosions use sizes 1 and 2, full for the first six and light after that, each with fire, smoke
// and spark pools. That makes 2 + 2 * 2 * 3 = 14 pools, so the draw calls must follow the pools
// and not the emitters.
TEST_F(FxWorld, PooledEmittersShareOneDrawCallPerPool) {
    // A renderer made without a window still fills in its statistics, which is all this test
    // reads.
    auto* r = tree.set_service(std::make_unique<eng::Renderer>());
    auto* cam = world->add<eng::Camera>("Cam");
    cam->set_position(Vec3(0, 2, 30));
    cam->make_current();
    for (int i = 0; i < 30; ++i) {
        Fx::impact(world, Vec3(float(i % 6) - 3, 0, float(i / 6) - 3), Vec3(0, 1, 0), i % 2 == 0);
        Fx::explosion(world, Vec3(float(i % 5) * 3, 0, -float(i)), 1.0f + float(i % 2));
    }
    // The emitters need to run before the draw, or there would be no particles to count.
    tree.step(2);
    r->draw_frame();
    int pools = 0;
    // Empty pools draw nothing, so they must not raise the allowed number of draw calls.
    for (auto& [k, v] : st->pools) pools += v.empty() ? 0 : 1;
    EXPECT_GE(pools, 8);
    EXPECT_LE(r->stats().draw_calls, pools + 1);  // the sky is the one more
    EXPECT_GT(r->stats().particles, 500);
}

TEST_F(FxWorld, LightBudget) {
    // Long-lived lights: six, then none; giving back never goes below zero.
    for (int i = 0; i < Fx::LIGHTS; ++i) EXPECT_TRUE(Fx::light_take(world)) << i;
    EXPECT_FALSE(Fx::light_take(world));
    // Eight returns against six takes: the two extra ones must stop at zero, since a negative
    // count would let later callers take more than the limit.
    for (int i = 0; i < 8; ++i) Fx::light_done(world);
    EXPECT_EQ(st->_lights, 0);

    // Flash lamps: made until lamps and held lights reach eight; then only free ones flash.
    struct Row {
        // A new lamp is made while held + busy_lamps is below eight: 6 + 1 = 7 and 3 + 4 = 7 make
        // one, 6 + 2 = 8 and 4 + 4 = 8 do not.
        int held, busy_lamps;
        bool lamp_made;
    } rows[] = {{0, 0, true}, {6, 1, true}, {6, 2, false}, {4, 4, false}, {3, 4, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.held << " held, " << row.busy_lamps << " busy lamps");
        // Free the lamps before clearing the list, as the list holds the references used to reach
        // them.
        for (auto& l : st->lamp_pool) l.lamp->queue_free();
        tree.step(1);
        st->lamp_pool.clear();
        // The count must go back to zero before the busy lamps are made. Left at 6 from the third
        // row, it would stop the fourth row at two lamps instead of four.
        st->_lights = 0;
        // `now` stands still here, so each one second flash finds all earlier lamps busy and has
        // to make its own.
        for (int i = 0; i < row.busy_lamps; ++i) Fx::flash(world, Vec3(0, 1, 0), 5, 5, 1.0f);
        ASSERT_EQ(int(st->lamp_pool.size()), row.busy_lamps);
        st->_lights = row.held;
        Fx::flash(world, Vec3(0, 1, 0), 5, 5, 1.0f);
        EXPECT_EQ(int(st->lamp_pool.size()), row.busy_lamps + (row.lamp_made ? 1 : 0));
    }
    // A free lamp flashes whatever the budget; it fades and hides again.
    now += 2.0;
    // The last row left five lamps and three held lights, which is the full eight, so this flash
    // can only come from a lamp that the clock has freed.
    Fx::flash(world, Vec3(3, 1, 0), 12, 8, 0.35f);
    auto* lamp = st->lamp_pool.front().lamp.get();
    EXPECT_TRUE(lamp->visible());
    EXPECT_FLOAT_EQ(lamp->energy, 12.0f);
    // At 60 steps a second this is 0.2 s into a 0.35 s flash, so the lamp is dimmer but still lit.
    // The 20 steps after it bring the total to about 0.53 s, past the end.
    tree.step(12);
    EXPECT_LT(lamp->energy, 12.0f);
    tree.step(20);
    EXPECT_FALSE(lamp->visible());

    // Fires: lit while the budget lasts; the seventh burns without a light; a light that
    // leaves the world gives its place back.
    st->_lights = 0;
    std::vector<eng::Particles*> fires;
    auto* wreck = world->add<eng::Node3D>("Wreck");
    for (int i = 0; i < 7; ++i) fires.push_back(Fx::fire(wreck, Vec3(0, 1.2f, 0), 2.0f));
    EXPECT_EQ(st->_lights, Fx::LIGHTS);
    for (int i = 0; i < 6; ++i) {
        // The fire emitter keeps a reference to its light as metadata. The key is missing when the
        // budget refused a light, so a caller must test for it.
        auto* l = fires[size_t(i)]->get_meta<eng::NodeRef<eng::Node3D>>("light");
        ASSERT_TRUE(l && l->valid());
        auto* omni = dynamic_cast<eng::OmniLight*>(l->get());
        ASSERT_TRUE(omni);
        EXPECT_FLOAT_EQ(omni->range, 12.0f);
        EXPECT_NEAR(omni->position().y, 1.7f, 1e-5f);
    }
    EXPECT_FALSE(fires[6]->has_meta("light"));
    wreck->queue_free();
    tree.step(1);
    // Nothing here calls light_done: freeing the wreck must return all six places by itself, or
    // burnt out wrecks would use up the budget for good.
    EXPECT_EQ(st->_lights, 0);
}

TEST_F(FxWorld, WhatEachEffectBuilds) {
    // Expected settings of one pool's emitter. The explosion rows carry a factor of 0.8, the size
    // passed below, on those values that grow with the blast; amount and lifetime are written
    // without it.
    struct Row {
        std::string key;
        const char* kind;
        int amount;
        float life, size, speed;
        bool additive, lit;
    };
    Fx::explosion(world, Vec3(0, 1, 0), 0.8f);
    Fx::impact(world, Vec3(0, 0, 0), Vec3(0, 1, 0), true);
    Fx::impact(world, Vec3(0, 0, 0), Vec3(0, 1, 0), false);
    Fx::blood(world, Vec3(0, 1, 0), Vec3(1, 0, 0));
    const Row rows[] = {
        {"xfire_8_f", "fire", 24, 0.7f, 1.6f * 0.8f, 3.0f * 0.8f, true, false},
        {"xsmoke_8_f", "smoke", 20, 3.5f, 2.2f * 0.8f, 1.6f * 0.8f, false, true},
        {"xspark_8_f", "spark", 40, 1.2f, 0.15f, 8.0f * 0.8f, true, false},
        {"imp_spark", "spark", 8, 0.35f, 0.06f, 7.0f, true, false},
        {"imp_dust", "dust", 8, 0.9f, 0.6f, 2.5f, false, true},
        {"imp_blood", "dust", 7, 0.32f, 0.025f, 1.0f, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        auto& p = pool(row.key);
        // One call of each effect makes exactly one emitter in each of its pools.
        ASSERT_EQ(p.size(), 1u);
        auto* e = emitter(p[0]);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, row.kind);
        EXPECT_EQ(e->settings.amount, row.amount);
        EXPECT_FLOAT_EQ(e->settings.lifetime, row.life);
        EXPECT_FLOAT_EQ(e->settings.scale_max, row.size);
        EXPECT_FLOAT_EQ(e->settings.speed_max, row.speed);
        EXPECT_TRUE(e->settings.one_shot);
        EXPECT_FLOAT_EQ(e->settings.explosiveness, 0.95f);
        EXPECT_EQ(e->settings.blend == eng::ParticleSettings::Blend::Additive, row.additive);
        EXPECT_EQ(e->settings.lit, row.lit);
        EXPECT_TRUE(e->settings.texture) << "no puff texture";
    }
    auto* drops = emitter(pool("imp_blood")[0]);
    // Blood drops are neither additive nor blended like the dust they share a kind with, and their
    // size stays constant to the end of their life.
    EXPECT_EQ(drops->settings.blend, eng::ParticleSettings::Blend::Cut);
    EXPECT_FLOAT_EQ(drops->settings.size_end, 1.0f);

    // The emitter leaves all its particles at once and they live their life.
    auto* fire = pool("xfire_8_f")[0].emitter.get();
    tree.step(3);
    EXPECT_EQ(fire->alive_count(), 24);
    // 63 steps are about 1.05 s, longer than the fire's 0.7 s lifetime, and a one-shot emitter
    // does not start again.
    tree.step(60);
    EXPECT_EQ(fire->alive_count(), 0);

    // Six holders alive: the seventh explosion is light, from the "l" pools.
    for (int i = 0; i < 5; ++i) Fx::explosion(world, Vec3(0, 1, float(i)), 0.8f);
    // The explosion at the top of the test still counts although its fire has burnt out, because
    // holders expire by `now`, which has not moved. One and five make six.
    EXPECT_EQ(st->blasts(), 6);
    Fx::explosion(world, Vec3(0, 1, 9), 0.8f);
    EXPECT_EQ(pool("xfire_8_l").size(), 1u);
    // The light version cuts the particles from 24 to 6 for fire, 20 to 9 for smoke and 40 to 18
    // for sparks.
    EXPECT_EQ(emitter(pool("xfire_8_l")[0])->settings.amount, 6);
    EXPECT_EQ(emitter(pool("xsmoke_8_l")[0])->settings.amount, 9);
    EXPECT_EQ(emitter(pool("xspark_8_l")[0])->settings.amount, 18);
    // After 4 s the holders are free and explosions are full again.
    now += 4.0;
    EXPECT_EQ(st->blasts(), 0);

    // Pool tags follow the size to the nearest tenth.
    EXPECT_EQ(Fx::pool_tag(1.04f, true), "10_f");
    // 1.04 gives 10.4 and rounds to 10, while 1.06 gives 10.6 and rounds to 11. Close sizes thus
    // share a pool, and the suffix keeps full and light emitters apart because their amounts
    // differ.
    EXPECT_EQ(Fx::pool_tag(1.06f, true), "11_f");
    EXPECT_EQ(Fx::pool_tag(1.01f, false), "10_l");

    // Continuous smoke and fire belong to their parent and keep emitting.
    auto* body = world->add<eng::Node3D>("Body");
    auto* light = Fx::smoke(body, Vec3(0, 1.8f, 0.5f), false);
    auto* heavy = Fx::smoke(body, Vec3(0, 1.8f, 0.5f), true);
    auto* flame = Fx::fire(body, Vec3(0, 1.2f, 0), 2.0f);
    for (auto [e, amount, size] : {std::tuple{light, 18, 2.0f}, std::tuple{heavy, 40, 3.5f}, std::tuple{flame, 30, 2.0f}}) {
        ASSERT_TRUE(e);
        EXPECT_EQ(e->parent(), body);
        EXPECT_FALSE(e->settings.one_shot);
        // Zero explosiveness spreads the births over the lifetime, so the plume is steady and does
        // not come in bursts.
        EXPECT_FLOAT_EQ(e->settings.explosiveness, 0.0f);
        EXPECT_EQ(e->settings.amount, amount);
        EXPECT_FLOAT_EQ(e->settings.scale_max, size);
    }
    tree.step(120);
    // Because births are spread out, the plume may still be filling after 2 s, so the bound is
    // lower than the full amount of 40.
    EXPECT_GE(heavy->alive_count(), 18);
    EXPECT_TRUE(heavy->emitting);
}

// One bad value in a position, end point or size must drop the whole effect before anything is
// stored. The four containers are checked for being empty, so not even an unused pool entry may be
// left behind.
TEST_F(FxWorld, BadInputIsDropped) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Fx::explosion(world, Vec3(nan, 0, 0), 1.0f);
    Fx::explosion(world, Vec3(0, 0, 0), inf);
    Fx::explosion(world, Vec3(0, 0, 0), -1.0f);
    Fx::impact(world, Vec3(0, inf, 0), Vec3(0, 1, 0), true);
    Fx::blood(world, Vec3(nan), Vec3(0, 1, 0));
    Fx::tracer(world, Vec3(0), Vec3(nan));
    Fx::flash(world, Vec3(inf), 1, 1, 1);
    Fx::big_explosion(world, Vec3(nan));
    EXPECT_TRUE(st->pools.empty());
    EXPECT_TRUE(st->lamp_pool.empty());
    EXPECT_TRUE(st->holders.empty());
    EXPECT_TRUE(st->big_blasts.empty());
    // Fire and smoke return the emitter they make, so callers have to expect null for bad input.
    EXPECT_EQ(Fx::fire(world, Vec3(0), nan), nullptr);
    EXPECT_EQ(Fx::smoke(world, Vec3(inf), true), nullptr);
    // A non-finite normal emits straight up.
    EXPECT_EQ(Fx::impact_basis(Vec3(nan, 1, 0)), eng::Mat3(1.0f));
}

// The second column of the basis is the emission direction. A zero or very short normal, such as
// 0.05 long, falls back to up, longer ones are normalized, and straight down must still give a
// valid basis although it is parallel to up.
TEST(FxShapes, ImpactBasisAndTracerSpans) {
    struct Row {
        Vec3 normal, emits;
    } rows[] = {
        {Vec3(0), Vec3(0, 1, 0)},           {Vec3(0, 0.05f, 0), Vec3(0, 1, 0)},
        {Vec3(0, 2, 0), Vec3(0, 1, 0)},     {Vec3(0, -1, 0), Vec3(0, -1, 0)},
        {Vec3(1, 0, 0), Vec3(1, 0, 0)},     {Vec3(1, 1, 0), glm::normalize(Vec3(1, 1, 0))},
        {Vec3(0, 0.3f, -1), glm::normalize(Vec3(0, 0.3f, -1))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.normal.x << "," << row.normal.y << "," << row.normal.z);
        eng::Mat3 b = Fx::impact_basis(row.normal);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(glm::length(b[i]), 1.0f, 1e-5f);
        EXPECT_NEAR(glm::dot(b[0], b[1]), 0.0f, 1e-5f);
        EXPECT_NEAR(glm::dot(b[1], b[2]), 0.0f, 1e-5f);
        // Unit length and right angles also hold for a mirrored basis; a determinant of +1
        // excludes it.
        EXPECT_NEAR(glm::determinant(b), 1.0f, 1e-4f);
        EXPECT_NEAR(glm::length(b[1] - row.emits), 0.0f, 1e-5f);
    }
    // The rows fit a length of min(dist, 8) and a travel of min(0.6 * dist, 40). At 5 m that is 5
    // and 3, at 100 m the travel of 60 is cut to 40.
    struct Span {
        float dist, len, travel;
    } spans[] = {{100, 8, 40}, {5, 5, 3}, {8, 8, 4.8f}, {200, 8, 40}};
    for (const Span& s : spans) {
        EXPECT_FLOAT_EQ(game::Tracer::length_for(s.dist), s.len) << s.dist;
        EXPECT_FLOAT_EQ(game::Tracer::travel_for(s.dist), s.travel) << s.dist;
    }
}

TEST_F(FxWorld, TracerFliesAlongItsLineThenHides) {
    Fx::tracer(world, Vec3(0, 1, 0), Vec3(0, 1, -100));
    ASSERT_EQ(st->tracers.size(), 1u);
    auto* t = st->tracers[0].get();
    EXPECT_TRUE(t->visible());
    // The node sits at the middle of the streak, so with its tail at the muzzle an 8 m streak
    // starts 4 m along the line.
    EXPECT_NEAR(glm::length(t->global_position() - Vec3(0, 1, -4)), 0.0f, 1e-4f);
    // The length is stored as the scale of the Z axis, so it is read from the third basis column.
    EXPECT_NEAR(glm::length(t->global_transform().basis[2]), 8.0f, 1e-4f);
    tree.step(2);
    EXPECT_LT(t->global_position().z, -4.0f - 20.0f);
    tree.step(3);
    EXPECT_FALSE(t->visible());
    // The hidden streak serves the next shot.
    Fx::tracer(world, Vec3(0, 1, 0), Vec3(0, 6, 0));
    EXPECT_EQ(st->tracers.size(), 1u);
    EXPECT_TRUE(t->visible());
}

TEST_F(FxWorld, BigExplosionTimeline) {
    Fx::big_explosion(world, Vec3(100, 0, -200));
    ASSERT_EQ(st->big_blasts.size(), 1u);
    BigBlast* b = st->big_blasts[0].get();
    EXPECT_EQ(b->global_position(), Vec3(100, 0, -200));
    // One term for each group of cards, 46 in all; the same total is checked again after the ring
    // and light have gone.
    ASSERT_EQ(b->cards().size(), 8u + 10u + 14u + 5u + 9u);
    ASSERT_TRUE(b->ring());
    ASSERT_TRUE(b->light());
    EXPECT_EQ(st->_lights, 1);  // the blast light is counted in the budget
    // No camera: 1000 m away, a flash of 0.5 * (1 - 1/9).
    game::ScreenFlash* flash = nullptr;
    // The flash hangs under the tree's root and not under the world, so that is where to look for
    // it.
    for (auto& c : tree.root()->children())
        if (auto* f = dynamic_cast<game::ScreenFlash*>(c.get())) flash = f;
    ASSERT_TRUE(flash);
    EXPECT_NEAR(flash->alpha(), 0.5f * (1.0f - 1000.0f / 9000.0f), 1e-5f);

    // Colours by the clock; the groups share one material each.
    EXPECT_EQ(BigBlast::group_color(BigBlast::FIREBALL, 0), eng::Color(1.0f, 0.95f, 0.75f, 1.0f));
    // group_color depends only on the group and the seconds since the blast, so late moments can
    // be checked without stepping there. The w component is the opacity.
    EXPECT_NEAR(BigBlast::group_color(BigBlast::FIREBALL, 1).x, 1.0f, 1e-5f);
    EXPECT_NEAR(BigBlast::group_color(BigBlast::FIREBALL, 4).w, 0.0f, 1e-5f);
    EXPECT_NEAR(BigBlast::group_color(BigBlast::DUST, 8).w, 0.45f, 1e-5f);
    EXPECT_NEAR(BigBlast::group_color(BigBlast::STEM, 31).w, 0.5f, 1e-5f);
    EXPECT_NEAR(BigBlast::group_color(BigBlast::CAP, 40).w, 0.0f, 1e-5f);

    // The fireball rises; the ring grows and goes with the light at 3.2 s.
    const auto& fireball = b->cards()[0];
    // One second in, the card must be well above its start but short of its end point.
    tree.step(60);
    EXPECT_GT(fireball.node->position().y, fireball.from.y + 30.0f);
    EXPECT_LT(fireball.node->position().y, fireball.to.y);
    // The length of a basis column is the node's scale along that axis.
    float ring_scale = glm::length(b->ring()->transform().basis[0]);
    EXPECT_GT(ring_scale, 150.0f);
    EXPECT_NEAR(b->light()->energy, 10.0f, 0.6f);
    // 60 + 150 steps make 3.5 s, just past the 3.2 s at which ring and light end.
    tree.step(150);
    EXPECT_FALSE(b->ring());
    EXPECT_FALSE(b->light());
    EXPECT_EQ(st->_lights, 0);
    EXPECT_EQ(b->cards().size(), 46u);
    // Gone, with its cards, 41.2 s after the blast.
    tree.step(60 * 38);
    // 60 + 150 + 2280 steps are 41.5 s. The entry may already be removed or may remain as a dead
    // reference; both are accepted.
    EXPECT_TRUE(st->big_blasts.empty() || !st->big_blasts[0].valid());

    // Flash and sound by distance.
    struct Row {
        // The alpha falls in a straight line to zero at 9000 m and stays there. The sound falls
        // faster at first: half way it is at 0.5 dB, where a straight line from 8 to -2 would give
        // 3.
        float dist, alpha, db;
    } rows[] = {{0, 0.5f, 8}, {4500, 0.25f, 0.5f}, {9000, 0.0f, -2}, {12000, 0.0f, -2}};
    for (const Row& r : rows) {
        EXPECT_NEAR(Fx::big_flash_alpha(r.dist), r.alpha, 1e-5f) << r.dist;
        EXPECT_NEAR(Fx::big_sound_db(r.dist), r.db, 1e-5f) << r.dist;
    }
}

TEST_F(FxWorld, WarmUpBuildsTheBlastPiecesUnderItsParent) {
    auto* holder = world->add<eng::Node3D>("Warm");
    Fx::warm_big(holder);
    EXPECT_GE(holder->child_count(), 2u);
    // These resources are kept in the shared state, so they outlive the holder and a later blast
    // finds them ready.
    EXPECT_TRUE(st->card && st->ring_quad && st->cloud && st->ring);
    // A real blast puts its flash under the root; warming up must not light the screen.
    for (auto& c : tree.root()->children()) EXPECT_FALSE(dynamic_cast<game::ScreenFlash*>(c.get()));
    holder->queue_free();
    tree.step(1);
    // Searching the world shows that no warm-up piece was attached outside the holder and survived
    // it.
    EXPECT_EQ(world->find_child("WarmCloud"), nullptr);
}

TEST(FxTextures, PuffCloudAndRing) {
    eng::Image puff = Fx::puff_image();
    ASSERT_EQ(puff.width, 64);
    // The w component is opacity: solid in the middle and clear at the border, so the square
    // card's edge does not show.
    EXPECT_GT(puff.get(31, 31).w, 0.9f);
    EXPECT_LT(puff.get(0, 31).w, 0.01f);
    eng::Image cloud = Fx::cloud_image();
    ASSERT_EQ(cloud.width, 128);
    EXPECT_GT(cloud.get(64, 64).w, 0.9f);
    EXPECT_LT(cloud.get(0, 0).w, 0.01f);
    // Lighter at the top.
    EXPECT_GT(cloud.mean(32, 24, 64, 30).x, cloud.mean(32, 74, 64, 30).x + 0.08f);
    eng::Image ring = Fx::ring_image();
    // 57 / 64 is about 0.89 of the half width, on the band. The check at 40 / 64, about 0.63,
    // makes sure that the band is thin and the inside is clear.
    EXPECT_GT(ring.get(64 + 57, 64).w, 0.5f);  // 0.9 of the half width
    EXPECT_LT(ring.get(64, 64).w, 0.01f);
    EXPECT_LT(ring.get(64 + 40, 64).w, 0.01f);
}

}  // namespace
