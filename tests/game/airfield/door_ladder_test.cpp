// Doors made from model nodes: geometry, swing side, reversal, sliding, blocking; ladders.
#include <gtest/gtest.h>

#include "engine/core/scene_tree.h"
#include "engine/physics/physics_world.h"
#include "game/world/airfield.h"
#include "game/world/door.h"
#include "game/world/ladders.h"

using namespace eng;
using game::BoxRecord;
using game::Door;
using game::Ladders;

namespace {

// A building model with one leaf node at `hinge`, whose box runs 1.2 m along +x from it.
struct Fixture {
    std::unique_ptr<Node3D> model = std::make_unique<Node3D>("Hut");
    Node3D* leaf = nullptr;
    std::vector<BoxRecord> boxes;

    explicit Fixture(const std::string& name, bool with_box = true) {
        auto* body = model->add<Node3D>("Body");
        leaf = body->add<Node3D>(name);
        leaf->set_position(Vec3(2, 0, 3));
        leaf->add<Node3D>("LeafMesh");
        if (with_box) {
            boxes.push_back({"COL_wall", Transform(Vec3(0, 1, 0)), Vec3(4, 2, 0.2f), ""});
            boxes.push_back({"COL_leaf", Transform(Vec3(2.6f, 1.0f, 3.0f)), Vec3(1.2f, 2.0f, 0.06f), name});
        }
    }
};

void run(Door& d, float seconds) {
    for (int i = 0; i < int(seconds * 60.0f + 0.5f); ++i) d.advance(1.0f / 60.0f);
}

}  // namespace

TEST(Door, HingedLeafSwingsTowardTheOperatorAndBack) {
    Fixture f("Door_main");
    auto door = Door::from_node(f.leaf, f.boxes, f.model.get());
    ASSERT_NE(door, nullptr);
    EXPECT_FALSE(door->sliding);
    EXPECT_FLOAT_EQ(door->width, 1.2f);
    EXPECT_NEAR(glm::distance(door->leaf_dir, Vec3(1, 0, 0)), 0.0f, 1e-5f);
    EXPECT_TRUE(door->is_in_group("doors"));
    EXPECT_EQ(door->shape_count(), 1);  // the wall box is not the leaf's
    EXPECT_EQ(f.leaf->parent(), door.get());
    EXPECT_EQ(f.leaf->transform(), Transform());
    Door* d = static_cast<Door*>(f.model->add_child(std::move(door)));
    // up x (+x) = -z: an operator at -z swings it to +100 degrees, one at +z to -100.
    struct Case {
        Vec3 from;
        float target;
    };
    for (const Case& c : {Case{{2.5f, 0, 1}, Door::SWING}, Case{{2.5f, 0, 5}, -Door::SWING}}) {
        d->toggle(c.from);
        EXPECT_TRUE(d->open);
        EXPECT_FLOAT_EQ(d->target(), c.target);
        run(*d, 1.0f);
        EXPECT_FLOAT_EQ(d->position(), c.target);
        d->toggle(c.from);
        run(*d, 1.0f);
        EXPECT_FLOAT_EQ(d->position(), 0.0f);
        EXPECT_EQ(d->transform(), d->rest());
    }
    // Toggled halfway, it turns back from where it is.
    d->toggle({2.5f, 0, 1});
    run(*d, 0.45f);
    float mid = d->position();
    EXPECT_NEAR(mid, Door::SWING * 0.5f, 0.02f);
    d->toggle({2.5f, 0, 1});
    d->advance(1.0f / 60.0f);
    EXPECT_LT(d->position(), mid);
    EXPECT_GT(d->position(), mid - 0.05f);
    // The handle stays at the closed leaf's middle, 1 m up.
    EXPECT_NEAR(glm::distance(d->handle_point(), Vec3(2.6f, 1.0f, 3.0f)), 0.0f, 1e-4f);
}

TEST(Door, SlidingLeafAndLeafWithoutBox) {
    Fixture f("Slide_big");
    auto slide = Door::from_node(f.leaf, f.boxes, f.model.get());
    ASSERT_TRUE(slide->sliding);
    slide->toggle(Vec3(0));
    run(*slide, 0.9f);
    EXPECT_NEAR(slide->position(), 1.14f, 1e-4f);
    EXPECT_NEAR(glm::distance(slide->transform().origin, Vec3(2 + 1.14f, 0, 3)), 0.0f, 1e-4f);

    Fixture bare("Door_bare", false);
    auto d = Door::from_node(bare.leaf, bare.boxes, bare.model.get());
    EXPECT_EQ(d->shape_count(), 0);
    EXPECT_FLOAT_EQ(d->width, 1.0f);
    EXPECT_EQ(d->leaf_dir, Vec3(1, 0, 0));
}

TEST(Door, BlocksWhenClosedOnly) {
    SceneTree tree;
    Fixture f("Door_main");
    Node3D* model = static_cast<Node3D*>(tree.root()->add_child(std::move(f.model)));
    model->set_position(Vec3(10, 0, 0));
    Door* d = static_cast<Door*>(model->add_child(Door::from_node(f.leaf, f.boxes, model)));
    auto* world = PhysicsWorld::of(&tree);
    auto blocked = [&] {
        return world->ray_cast(RayQuery(Vec3(12.6f, 1.0f, 1.0f), Vec3(12.6f, 1.0f, 5.0f), 1)).hit;
    };
    tree.step(1);
    EXPECT_TRUE(blocked());
    d->toggle(Vec3(12.5f, 0, 1));
    tree.step(60);
    EXPECT_FALSE(blocked());
    d->toggle(Vec3(12.5f, 0, 1));
    tree.step(60);
    EXPECT_TRUE(blocked());
}

TEST(Ladders, PointsOnAndOffTheBox) {
    Ladders ladders;
    // A box 0.6 wide, 4 tall, 0.4 deep, turned a quarter, its foot on the ground at (5, 0, 5);
    // a bigger one around it registered second.
    ladders.add(game::Airfield::placed(5, 2, 5, 90), Vec3(0.6f, 4.0f, 0.4f));
    ASSERT_EQ(ladders.boxes.size(), 1u);
    ladders.add(Transform(Vec3(5, 2, 5)), Vec3(2, 4, 2));
    struct Case {
        Vec3 p;
        int index;  // -1: none
    };
    // Box frame: local x is world -z after the quarter turn.
    const Case cases[] = {
        {{5, 2, 5}, 0},
        {{5, 2, 5 + 0.3f + 0.149f}, 0},      // 0.15 beside along its width
        {{5 + 0.2f + 0.149f, 2, 5}, 0},      // 0.15 beside along its depth
        {{5, -0.199f, 5}, 0},                // 0.2 below its foot
        {{5, 4.01f, 5}, -1},                 // above its top
        {{5, 2, 5 + 0.9f}, 1},               // outside the first, inside the second
        {{5, -0.3f, 5}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p.z);
        const game::LadderBox* b = ladders.at(c.p);
        EXPECT_EQ(b ? int(b - ladders.boxes.data()) : -1, c.index);
    }
}
