#include <gtest/gtest.h>

#include "native/vegetation/canopy_shadow.h"

TEST(CanopyShadow, CrownShadeFallsAlongTheSun) {
    native::CanopyShadow c;
    const eng::Vec3 sun(0.2155f, -0.9135f, -0.3449f);
    c.setup(-2800, -2900, 7700, 2900, 5250, 2900, sun);
    native::VegImage empty = c.image(2);
    ASSERT_EQ(empty.width, 5250);
    ASSERT_EQ(empty.height, 2900);
    ASSERT_EQ(empty.data.size(), 5250u * 2900u);
    EXPECT_EQ(empty.data[0], 0);

    // One big crown at (0, 0), 20 m up: its shade lies toward +x, -z of the trunk.
    c.add({0.0f, 0.0f, 0.0f, 1.0f}, 6.0f, 24.0f, 0.9f);
    native::VegImage img = c.image(2);
    auto at = [&](float x, float z) {
        int col = int((x + 2800) / 2), row = int((z + 2900) / 2);
        return img.data[size_t(row) * 5250 + col];
    };
    float cy = 24.0f - 3.0f;
    float sx = 0.2155f / 0.9135f * cy, sz = -0.3449f / 0.9135f * cy;
    EXPECT_GT(at(sx, sz), 150);
    EXPECT_LT(at(-sx, -sz), 10);
    EXPECT_EQ(at(1000, 1000), 0);
    // Crowns outside the picture and bad input are left out.
    c.add({-9000.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f}, 6.0f, 24.0f, 0.9f);
    EXPECT_EQ(c.crowns(), 1u);
}
