/*
 * Checks the geometry of the flat picture that stands in for a distant plant: the size of its
 * frame, the quad it is drawn on and the colour around its cut-out. The cases share no state and
 * use only boxes and a four-pixel image, so no window is opened.
 */
#include <gtest/gtest.h>

#include "game/world/impostor.h"

using game::Impostor;
using game::MeshPart;

namespace {
// The box is centred on its origin, so one 10 m tall needs y = 5 to stand on the ground.
MeshPart box_part(eng::Vec3 size, eng::Vec3 at) {
    MeshPart p;
    p.mesh = eng::Mesh::box(size);
    p.xform.origin = at;
    return p;
}
}  // namespace

TEST(Impostor, PictureSizeRules) {
    struct Case {
        const char* what;
        std::vector<MeshPart> parts;
        int px;
        float w, h;
        int px_h;
    };
    // In these rows the frame is 4 percent wider and 3 percent taller than the parts. The tree's
    // rows come from 256 x 10.3 / 4.16 = 633.8, cut to 633 and not rounded up.
    const Case cases[] = {
        // 4 m wide and 10 m tall, standing on the ground.
        {"tree", {box_part({4, 10, 2}, {0, 5, 0})}, 256, 4.16f, 10.3f, 633},
        {"low parts: height from 0.5 m", {box_part({2, 0.2f, 2}, {0, 0.1f, 0})}, 128, 2.08f, 0.515f, 31},
        {"wide and flat: at least 16 rows", {box_part({20, 0.2f, 1}, {0, 0.1f, 0})}, 256, 20.8f, 0.515f, 16},
        {"deeper than wide takes z", {box_part({1, 4, 3}, {0, 2, 0})}, 256, 3.12f, 4.12f, 338},
        {"height from the ground, not the bounds", {box_part({4, 2, 1}, {0, 9, 0})}, 256, 4.16f, 10.3f, 633},
        {"two parts: their union", {box_part({1, 2, 1}, {-1.5f, 1, 0}), box_part({1, 2, 1}, {1.5f, 1, 0})}, 256, 4.16f, 2.06f, 126},
        {"slender: height capped", {box_part({0.05f, 30, 0.05f}, {0, 15, 0})}, 256, 0.052f, 30.9f, Impostor::MAX_PX_H},
    };
    for (const Case& c : cases) {
        game::ImpostorFrame f = Impostor::frame_of(c.parts, c.px);
        ASSERT_TRUE(f.valid) << c.what;
        EXPECT_NEAR(f.w, c.w, 1e-3f) << c.what;
        EXPECT_NEAR(f.h, c.h, 1e-3f) << c.what;
        EXPECT_EQ(f.px_w, c.px) << c.what;
        EXPECT_EQ(f.px_h, c.px_h) << c.what;
    }
    // No parts, or one default part, leaves nothing to frame.
    EXPECT_FALSE(Impostor::frame_of({}).valid);
    EXPECT_FALSE(Impostor::frame_of({MeshPart{}}).valid);
}

TEST(Impostor, QuadStandsOnItsBottomEdgeFacingPlusZ) {
    auto q = Impostor::quad(4, 10);
    ASSERT_EQ(q->surface_count(), 1u);
    const auto& a = q->surface(0).arrays;
    EXPECT_EQ(a.positions, (std::vector<eng::Vec3>{{-2, 0, 0}, {2, 0, 0}, {2, 10, 0}, {-2, 10, 0}}));
    // v runs downward: the bottom edge has v = 1.
    EXPECT_EQ(a.uvs, (std::vector<eng::Vec2>{{0, 1}, {1, 1}, {1, 0}, {0, 0}}));
    ASSERT_EQ(a.indices.size(), 6u);
    for (size_t t = 0; t < 6; t += 3) {
        eng::Vec3 n = glm::cross(a.positions[a.indices[t + 1]] - a.positions[a.indices[t]],
                                 a.positions[a.indices[t + 2]] - a.positions[a.indices[t]]);
        EXPECT_GT(n.z, 0.0f) << "front side toward +Z";
    }
}

TEST(Impostor, EdgesTakeTheColourOfTheCutOutButStayClear) {
    eng::Image img(4, 1);
    img.set(0, 0, eng::Color(0.2f, 0.8f, 0.2f, 1.0f));
    // Each pass spreads colour by one pixel, so two passes fill pixels 1 and 2 and leave pixel 3
    // black.
    Impostor::bleed_edges(img, 2);
    eng::Color next = img.get(1, 0), far = img.get(3, 0);
    EXPECT_NEAR(next.y, 0.8f, 0.01f);
    EXPECT_LT(next.w, 0.01f);
    EXPECT_NEAR(img.get(2, 0).y, 0.8f, 0.01f);
    EXPECT_LT(far.y, 0.01f) << "only as far as the passes reach";
}
