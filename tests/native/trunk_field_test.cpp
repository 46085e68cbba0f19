#include <gtest/gtest.h>

#include <map>

#include "native/trunk_field.h"

using native::TrunkField;
using native::VegCell;

TEST(TrunkField, StreamsCellsAndRemovalsStayGone) {
    TrunkField f;
    std::map<VegCell, size_t> live;  // what the physics side would hold
    f.on_cell_in = [&](const VegCell& c, const std::vector<TrunkField::Box>& boxes) { live[c] = boxes.size(); };
    f.on_cell_out = [&](const VegCell& c) { live.erase(c); };

    eng::Transform box;
    box.origin = eng::Vec3(0, 2.5f, 0);
    // Trees at 10 m, 400 m and 1000 m along x; a second tree 0.5 m from the first.
    native::VegPoints pts = {10, 10, 0, 1.0f, 10.5f, 10, 0, 1.0f, 400, 10, 1.0f, 2.0f, 1000, 10, 0, 1.0f};
    f.add(pts, eng::Vec3(0.4f, 5.0f, 0.4f), box, 64.0f);
    ASSERT_EQ(f.box_count(), 4u);

    f.update(eng::Vec3(0, 0, 0), 260.0f);
    EXPECT_EQ(f.live_box_count(), 2u);
    EXPECT_EQ(live.size(), 1u);
    EXPECT_FALSE(f.cell_live(VegCell{6, 0}));

    // Scaled and turned like the tree: the box centre rises with the scale.
    f.update(eng::Vec3(400, 0, 0), 260.0f);
    bool seen = false;
    f.for_each_live([&](const TrunkField::Box& b) {
        if (b.tree_x == 400.0f) {
            seen = true;
            EXPECT_NEAR(b.xform.origin.y, 5.0f, 1e-5f);
            EXPECT_NEAR(b.half.y, 5.0f, 1e-5f);
        }
    });
    EXPECT_TRUE(seen);
    EXPECT_FALSE(f.cell_live(VegCell{0, 0}));  // its far edge is 336 m away

    f.update(eng::Vec3(0, 0, 0), 260.0f);
    // Both trees stand within 0.6 m of (10.2, 10): both go, the cell is rebuilt without them.
    EXPECT_EQ(f.remove_near(10.2f, 10.0f, 0.6f), 2);
    EXPECT_EQ(live[(VegCell{0, 0})], 0u);
    EXPECT_EQ(f.remove_near(10.2f, 10.0f, 0.6f), 0);
    f.update(eng::Vec3(5000, 0, 0), 260.0f);
    f.update(eng::Vec3(0, 0, 0), 260.0f);
    EXPECT_EQ(f.live_box_count(), 0u);
    EXPECT_EQ(f.box_count(), 2u);
}
