// Lasting marks of combat in a headless world: hole and scorch pools, their fade, clearing a
// ruin, the burn map's tiles and uploads, debris and blood.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/anim/skeleton.h"
#include "engine/core/scene_tree.h"
#include "engine/render/render_nodes.h"
#include "engine/render/resources.h"
#include "game/combat/blood.h"
#include "game/combat/bullet_holes.h"
#include "game/combat/burn_map.h"
#include "game/combat/debris.h"
#include "support/world_build.h"

using game::BulletHoles;
using game::BurnMap;

namespace {

struct Marks : ::testing::Test {
    eng::SceneTree tree;
    game::MainScene* main = nullptr;
    double clock = 1000.0;
    void SetUp() override {
        main = testworld::build(tree, {});
        ASSERT_TRUE(main->ready());
        main->world().get<BulletHoles::State>().now = [this] { return clock; };
    }
    game::World& world() { return main->world(); }
    // Lets scene time pass so the 5-s fade runs, the mark clock moving along.
    void pass(double seconds) {
        int frames = int(std::lround(seconds * 60.0));
        for (int i = 0; i < frames; ++i) {
            clock += 1.0 / 60.0;
            tree.step(1);
        }
    }
    eng::MultiMesh& mm(BulletHoles::Pool* p) { return *p->node->multimesh; }
};

}  // namespace

TEST_F(Marks, HolePoolIsARingOfNineHundred) {
    for (int i = 0; i < BulletHoles::WORLD_MAX + 1; ++i)
        BulletHoles::add_world(main, eng::Vec3(float(i) * 0.01f, 1.0f, 0.0f), eng::Vec3(0, 0, 1));
    auto* pool = BulletHoles::world_pool(world());
    ASSERT_TRUE(pool);
    EXPECT_EQ(mm(pool).drawn_count(), BulletHoles::WORLD_MAX);
    EXPECT_EQ(pool->next, 1);
    // The 901st overwrote the first slot.
    EXPECT_NEAR(mm(pool).get_transform(0).origin.x, 9.0f, 1e-3f);
    // Marks sit 12 mm off the surface, facing out.
    EXPECT_NEAR(mm(pool).get_transform(1).origin.z, 0.012f, 1e-4f);
    // Non-finite marks leave nothing.
    BulletHoles::add_world(main, eng::Vec3(NAN, 0, 0), eng::Vec3(0, 1, 0));
    BulletHoles::add_world(main, eng::Vec3(0, 0, 0), eng::Vec3(0, INFINITY, 0));
    EXPECT_EQ(pool->next, 1);
}

TEST_F(Marks, MarksFadeBetweenHoldAndEnd) {
    BulletHoles::add_world(main, eng::Vec3(0, 1, 0), eng::Vec3(0, 0, 1));
    auto* pool = BulletHoles::world_pool(world());
    ASSERT_TRUE(pool);
    struct Case {
        double at;
        float alpha;
    };
    // Values are read at the 5-s tick that follows each moment.
    for (Case c : {Case{150.0, 1.0f}, Case{165.0, 0.5f}, Case{180.0, 0.0f}, Case{200.0, 0.0f}}) {
        SCOPED_TRACE(c.at);
        pass(c.at - (clock - 1000.0) + 0.05);
        // The fade ticks every 5 s of scene time; step to the next tick when needed.
        EXPECT_NEAR(mm(pool).get_color(0).w, c.alpha, 0.05f);
    }
    // A slot written again is whole.
    for (int i = 0; i < BulletHoles::WORLD_MAX; ++i)
        BulletHoles::add_world(main, eng::Vec3(0, 1, 0), eng::Vec3(0, 0, 1));
    EXPECT_FLOAT_EQ(mm(pool).get_color(0).w, 1.0f);
}

TEST_F(Marks, ScorchDensityFlatGroundAndClearIn) {
    // Facing up: the burn map, no mark.
    BulletHoles::add_scorch(main, eng::Vec3(5, 0, 5), eng::Vec3(0, 1, 0), 2.0f);
    EXPECT_FALSE(BulletHoles::scorch_pool(world()));
    ASSERT_TRUE(world().burn_map.get());
    EXPECT_EQ(world().burn_map->tile_count(), 1u);
    // On a wall: a mark of size 2r; at most two around one spot.
    for (int i = 0; i < 3; ++i) BulletHoles::add_scorch(main, eng::Vec3(0.3f * float(i), 2, 0), eng::Vec3(0, 0, 1), 2.0f);
    auto* pool = BulletHoles::scorch_pool(world());
    ASSERT_TRUE(pool);
    EXPECT_EQ(mm(pool).drawn_count(), 2);
    EXPECT_NEAR(glm::length(mm(pool).get_transform(0).basis[0]), 4.0f, 1e-3f);
    // A collapse hides what lies inside its box; hidden marks no longer count.
    eng::Aabb box;
    box.min = eng::Vec3(-1, 0, -1);
    box.max = eng::Vec3(1, 4, 1);
    BulletHoles::add_world(main, eng::Vec3(0, 1.5f, 0.5f), eng::Vec3(0, 0, 1));
    BulletHoles::add_world(main, eng::Vec3(5, 1.5f, 0.5f), eng::Vec3(0, 0, 1));
    BulletHoles::clear_in(main, box);
    auto* holes = BulletHoles::world_pool(world());
    EXPECT_FLOAT_EQ(glm::length(mm(holes).get_transform(0).basis[0]), 0.0f);
    EXPECT_GT(glm::length(mm(holes).get_transform(1).basis[0]), 0.1f) << "outside the box";
    BulletHoles::add_scorch(main, eng::Vec3(0.2f, 2, 0), eng::Vec3(0, 0, 1), 2.0f);
    EXPECT_EQ(mm(pool).drawn_count(), 3);
}

TEST_F(Marks, BodyHolesFollowTheirVehicle) {
    auto* body = main->add<eng::Node3D>("Van");
    body->set_position(eng::Vec3(10, 0, 0));
    BulletHoles::add_body(body, eng::Vec3(10, 1, 1), eng::Vec3(0, 0, 1));
    auto* pool = BulletHoles::body_pool(body);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->node->parent(), body);
    EXPECT_NEAR(mm(pool).get_transform(0).origin.x, 0.0f, 1e-4f) << "in the body's frame";
    body->queue_free();
    tree.step(1);
    pass(5.1);  // the fade prunes the pool of the freed body
    EXPECT_TRUE(world().get<BulletHoles::State>().body_pools.empty());
}

TEST(BurnMapLogic, DiametersAndBrushes) {
    EXPECT_EQ(BurnMap::diameter(0.5f), 8);
    EXPECT_EQ(BurnMap::diameter(1.0f), 10);
    EXPECT_EQ(BurnMap::diameter(100.0f), 1000);
    EXPECT_EQ(BurnMap::diameter(1000.0f), 1024);
    BurnMap m;
    EXPECT_EQ(m.brush(10)[0].width, 8);
    EXPECT_EQ(m.brush(1000)[0].width, 1000);
}

TEST_F(Marks, BurnStampAcrossAFourTileCornerIsSeamless) {
    auto* map = BurnMap::get_for(main);
    ASSERT_TRUE(map);
    map->now = [this] { return clock; };
    map->stamp(eng::Vec3(128.0f, 0, 128.0f), 3.0f);
    ASSERT_EQ(map->tile_count(), 4u);
    for (auto k : {BurnMap::Key{0, 0}, BurnMap::Key{0, 1}, BurnMap::Key{1, 0}, BurnMap::Key{1, 1}}) {
        const auto* t = map->tile(k);
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->dirty);
    }
    // Pixels either side of the border belong to one brush: the last column of tile 0 and the
    // first of tile 1 differ no more than neighbours inside one tile do.
    auto& a = const_cast<BurnMap::Tile*>(map->tile({0, 0}))->img();
    auto& b = const_cast<BurnMap::Tile*>(map->tile({1, 0}))->img();
    float across = std::abs(a.get(511, 505).w - b.get(0, 505).w);
    float inside = std::abs(a.get(510, 505).w - a.get(511, 505).w);
    EXPECT_LT(across, inside + 0.2f);
    EXPECT_GT(a.get(511, 511).w, 0.5f) << "the centre is burnt";
    EXPECT_GT(b.get(0, 511).w, 0.5f);
}

TEST_F(Marks, BurnUploadsThreeAtATimeAndTilesFade) {
    auto* map = BurnMap::get_for(main);
    map->now = [this] { return clock; };
    for (int i = 0; i < 10; ++i) map->stamp(eng::Vec3(64.0f + 128.0f * float(i), 0, 64.0f), 2.0f);
    ASSERT_EQ(map->tile_count(), 10u);
    auto uploaded = [&] {
        int n = 0;
        for (auto& t : map->tiles()) n += t.uploads;
        return n;
    };
    std::vector<int> seen;
    for (int f = 0; f < 40 && uploaded() < 10; ++f) {
        int before = uploaded();
        tree.step(1);
        clock += 1.0 / 60.0;
        if (uploaded() != before) seen.push_back(uploaded() - before);
    }
    EXPECT_EQ(seen, (std::vector<int>{3, 3, 3, 1}));
    // Restamped at 170 s: whole again, gone 180 s after that.
    pass(170.0);
    map->stamp(eng::Vec3(64.0f, 0, 64.0f), 2.0f);
    pass(20.0);
    EXPECT_EQ(map->tile_count(), 1u);
    pass(165.0);
    EXPECT_EQ(map->tile_count(), 0u);
}

TEST_F(Marks, DebrisCapHoldsAcrossFreedChunks) {
    eng::Vec3 at(0, 5, 0);
    std::vector<eng::NodeRef<game::Debris>> made;
    for (int i = 0; i < game::Debris::MAX; ++i) made.push_back(game::Debris::spawn(main, at, 0.5f, eng::Vec3(0), nullptr));
    // Some go by other means (a collapse, a reload of part of the world).
    for (int i = 0; i < 5; ++i) made[size_t(i)]->queue_free();
    tree.step(1);
    auto* newest = game::Debris::spawn(main, at, 0.5f, eng::Vec3(0), nullptr);
    ASSERT_TRUE(newest);
    tree.step(1);
    EXPECT_EQ(game::Debris::live_count(main), game::Debris::MAX - 4);
    EXPECT_TRUE(made[5].valid()) << "the cap counts only live chunks";
    for (int i = 0; i < 4; ++i) game::Debris::spawn(main, at, 0.5f, eng::Vec3(0), nullptr);
    game::Debris::spawn(main, at, 0.5f, eng::Vec3(0), nullptr);
    tree.step(1);
    EXPECT_EQ(game::Debris::live_count(main), game::Debris::MAX);
    EXPECT_FALSE(made[5].valid()) << "the oldest live chunk made room";
    // Mass is clamped to 2..900 kg.
    EXPECT_FLOAT_EQ(newest->mass() >= 2.0f && newest->mass() <= 900.0f, true);
    EXPECT_EQ(game::Debris::glass_count(0.2f), 10);
    EXPECT_EQ(game::Debris::glass_count(3.0f), 60);
}

TEST_F(Marks, BloodFollowsTheNearestBoneAndKeepsTen) {
    auto* model = main->add<eng::Node3D>("Soldier");
    auto* sk = model->add<eng::Skeleton>();
    int hips = sk->add_bone("Hips", -1, eng::Transform(eng::Vec3(0, 1, 0)));
    int spine = sk->add_bone("Spine", hips, eng::Transform(eng::Vec3(0, 0.5f, 0)));
    sk->add_bone("Head", spine, eng::Transform(eng::Vec3(0, 0.4f, 0)));
    auto* mesh = model->add<eng::MeshInstance>("Body", eng::Mesh::box(eng::Vec3(0.5f, 1.8f, 0.3f)));
    game::Blood::mark(model);
    EXPECT_TRUE(mesh->in_layer(game::Blood::LAYER));
    EXPECT_TRUE(mesh->in_layer(1)) << "keeps its own layer";
    EXPECT_EQ(game::Blood::nearest_bone(*sk, eng::Vec3(0.1f, 1.95f, 0)), spine);
    EXPECT_EQ(game::Blood::nearest_bone(*sk, eng::Vec3(0.3f, 1.2f, 0)), hips);
    EXPECT_EQ(game::Blood::nearest_bone(*sk, eng::Vec3(0.0f, 2.5f, 0)), spine) << "the first of equals";
    for (int i = 0; i < 11; ++i) game::Blood::add(model, eng::Vec3(0, 1.2f, 0.3f), eng::Vec3(0, 0, -1));
    tree.step(1);
    EXPECT_EQ(game::Blood::count(model), game::Blood::MAX);
    // From straight above the long side follows y x +X; the basis stays orthonormal.
    eng::Mat3 b = game::Blood::basis_for(eng::Vec3(0, -1, 0));
    EXPECT_NEAR(b[1].y, 1.0f, 1e-5f);
    EXPECT_NEAR(glm::dot(b[0], b[2]), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::length(b[2]), 1.0f, 1e-5f);
    game::Blood::clear(model);
    EXPECT_EQ(game::Blood::count(model), 0);
}
