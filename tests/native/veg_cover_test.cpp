#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "native/vegetation/veg_cover.h"

using native::VegCover;

// Spots are found within the radius whatever cells they fall in, in the same order every time;
// broken points are skipped; a removal takes only what stands within its radius.
TEST(VegCover, FindsWithinTheRadiusAcrossCellsAndRemovesNearOnly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    VegCover c;
    c.add({-1, -1, 0, 1, 15.9f, 0, 0, 2, 16.1f, 0, 0, 1, 40, 40, 0, 1, nan, 0, 0, 1, 3, 3, 0, 0}, 0.5f, true);
    c.add({2, 0, 0, 1}, 0.8f, false);
    c.add({5, 5, 0, 1}, nan, false);
    EXPECT_EQ(c.size(), 5u);
    std::vector<VegCover::Spot> a, b;
    c.near(8, 0, 9.1f, a);
    c.near(8, 0, 9.1f, b);
    ASSERT_EQ(a.size(), 4u) << "the one at (40, 40) is out of reach";
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].x, b[i].x);
    float r16 = 0;
    for (const auto& s : a)
        if (s.x == 15.9f) r16 = s.radius;
    EXPECT_FLOAT_EQ(r16, 1.0f) << "the radius grows with the plant";
    EXPECT_EQ(c.remove_near(16, 0, 0.15f), 2);
    EXPECT_EQ(c.remove_near(nan, 0, 5), 0);
    a.clear();
    c.near(8, 0, 9.1f, a);
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(c.size(), 3u);
}
