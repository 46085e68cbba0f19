#include <gtest/gtest.h>

#include "engine/core/scene_tree.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/physics_world.h"
#include "native/vegetation/trunk_field.h"

using native::TrunkField;
using native::VegCell;

TEST(TrunkField, StreamsCellsAndRemovalsStayGone) {
    eng::SceneTree tree;
    auto* f = tree.root()->add<TrunkField>();
    eng::PhysicsWorld* world = eng::PhysicsWorld::of(&tree);
    auto shot = [&](float x, float y) {
        return bool(world->ray_cast(eng::RayQuery(eng::Vec3(x, y, 0), eng::Vec3(x, y, 20), 1)));
    };

    eng::Transform box;
    box.origin = eng::Vec3(0, 2.5f, 0);
    // Trees at 10 m, 400 m and 1000 m along x; a second tree 0.5 m from the first.
    native::VegPoints pts = {10, 10, 0, 1.0f, 10.5f, 10, 0, 1.0f, 400, 10, 1.0f, 2.0f, 1000, 10, 0, 1.0f};
    f->add(pts, eng::Vec3(0.4f, 5.0f, 0.4f), box, 64.0f);
    ASSERT_EQ(f->box_count(), 4u);
    EXPECT_FALSE(shot(10, 1)) << "nothing is live before the first update";

    f->update(eng::Vec3(0, 0, 0), 260.0f);
    EXPECT_EQ(f->live_box_count(), 2u);
    ASSERT_NE(f->cell_body(VegCell{0, 0}), nullptr);
    EXPECT_EQ(f->cell_body(VegCell{0, 0})->shape_count(), 2);
    EXPECT_FALSE(f->cell_live(VegCell{6, 0}));
    EXPECT_TRUE(shot(10, 1));
    EXPECT_FALSE(shot(10, 5.5f)) << "above the box";

    // Scaled and turned like the tree: the box centre rises with the scale.
    f->update(eng::Vec3(400, 0, 0), 260.0f);
    bool seen = false;
    f->for_each_live([&](const TrunkField::Box& b) {
        if (b.tree_x == 400.0f) {
            seen = true;
            EXPECT_NEAR(b.xform.origin.y, 5.0f, 1e-5f);
            EXPECT_NEAR(b.half.y, 5.0f, 1e-5f);
        }
    });
    EXPECT_TRUE(seen);
    EXPECT_FALSE(f->cell_live(VegCell{0, 0}));  // its far edge is 336 m away
    EXPECT_EQ(f->cell_body(VegCell{0, 0}), nullptr);
    EXPECT_TRUE(shot(400, 9));
    EXPECT_FALSE(shot(10, 1));

    f->update(eng::Vec3(0, 0, 0), 260.0f);
    // Both trees stand within 0.6 m of (10.2, 10): both go, from the live body too.
    EXPECT_EQ(f->remove_near(10.2f, 10.0f, 0.6f), 2);
    EXPECT_EQ(f->cell_body(VegCell{0, 0})->shape_count(), 0);
    EXPECT_FALSE(shot(10, 1));
    EXPECT_EQ(f->remove_near(10.2f, 10.0f, 0.6f), 0);
    f->update(eng::Vec3(5000, 0, 0), 260.0f);
    f->update(eng::Vec3(0, 0, 0), 260.0f);
    EXPECT_EQ(f->live_box_count(), 0u);
    EXPECT_FALSE(shot(10, 1)) << "gone for good";
    EXPECT_EQ(f->box_count(), 2u);

    // Points added to a live cell get their bodies at once.
    f->add({20, 20, 0, 1.0f}, eng::Vec3(0.4f, 5.0f, 0.4f), box, 64.0f);
    EXPECT_EQ(f->cell_body(VegCell{0, 0})->shape_count(), 1);
}
