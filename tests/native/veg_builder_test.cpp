#include <gtest/gtest.h>

#include "native/vegetation/veg_builder.h"

using native::VegBuilder;
using native::VegCell;

TEST(VegBuilder, CellsOriginsAndPartTransform) {
    // Two points in cell (-1, 0) and one in (0, -1) at cell 48.
    native::VegPoints pts = {-0.5f, 10.0f, 0.0f, 1.0f,  -47.0f, 47.0f, 1.5707964f, 2.0f,
                             3.0f, -0.01f, 0.7f, 1.1f};
    eng::Transform part;
    part.origin = eng::Vec3(1.0f, 2.0f, 0.0f);
    part.basis = eng::Mat3(0.5f);
    native::VegCellBuffers b = VegBuilder::buffers(pts, 48.0f, part, -0.04f);
    ASSERT_EQ(b.size(), 2u);
    ASSERT_EQ(b[(VegCell{-1, 0})].size(), 24u);
    ASSERT_EQ(b[(VegCell{0, -1})].size(), 12u);

    // Instance = tree transform times part transform, rows with the origin at 3, 7 and 11.
    for (int i : {0, 1}) {
        const float* p = &pts[size_t(i) * 4];
        eng::Transform want = VegBuilder::tree_transform(p[0], p[1], p[2], p[3], -0.04f) * part;
        const float* m = &b[(VegCell{-1, 0})][size_t(i) * 12];
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) EXPECT_NEAR(m[row * 4 + col], want.basis[col][row], 1e-5f);
            EXPECT_NEAR(m[row * 4 + 3], want.origin[row], 1e-4f);
        }
    }
    // Unturned, unit scale: origin = point + part offset, lifted by the y offset.
    const float* m0 = &b[(VegCell{-1, 0})][0];
    EXPECT_FLOAT_EQ(m0[3], 0.5f);
    EXPECT_FLOAT_EQ(m0[7], 1.96f);
    EXPECT_FLOAT_EQ(m0[11], 10.0f);
    // A quarter turn takes the part's +X offset to -Z: origin (-47, 4 - 0.04, 47 - 2).
    const float* m1 = &b[(VegCell{-1, 0})][12];
    EXPECT_NEAR(m1[3], -47.0f, 1e-5f);
    EXPECT_NEAR(m1[7], 3.96f, 1e-5f);
    EXPECT_NEAR(m1[11], 45.0f, 1e-5f);

    EXPECT_TRUE(VegBuilder::buffers(pts, 0.0f, part, 0.0f).empty());
}
