// The heavy missile's lightning bolts and smoke column headless: their geometry, timelines and
// lifetimes, as the shaders receive them.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/scene_tree.h"
#include "engine/render/resources.h"
#include "game/combat/lightning.h"
#include "game/combat/smoke_ribbon.h"
#include "support/world_build.h"

using eng::Vec3;
using game::Lightning;
using game::SmokeRibbon;

namespace {

// Distance of p from the endless line through a and b: the part of q along the line is taken away
// and the rest measured. With a at the origin, b at (0, 10, 0) and p at (3, 4, 0) it gives 3. The
// points a and b must differ, or the direction cannot be normalized.
float off_line(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 d = glm::normalize(b - a);
    const Vec3 q = p - a;
    return glm::length(q - d * glm::dot(q, d));
}

// The fixed seed gives the same bolts on every run.
TEST(Lightning, ZigzagKeepsItsEndsAndJagsWithinItsShare) {
    std::mt19937 rng(3);
    struct Case {
        Vec3 a, b;
    };
    // Slanted, and straight up (the side vector must not vanish).
    for (const Case c : {Case{Vec3(0, 400, 0), Vec3(60, 330, 90)}, Case{Vec3(5, 0, 5), Vec3(5, 100, 5)}}) {
        const auto pts = Lightning::zigzag(c.a, c.b, Lightning::SEGMENTS, rng);
        ASSERT_EQ(pts.size(), size_t(Lightning::SEGMENTS + 1));
        EXPECT_EQ(pts.front(), c.a);
        EXPECT_EQ(pts.back(), c.b);
        const float len = glm::length(c.b - c.a);
        float widest = 0.0f;
        // The two ends are left out because they must match exactly and would only add zeros.
        for (size_t i = 1; i + 1 < pts.size(); ++i) {
            ASSERT_TRUE(std::isfinite(pts[i].x) && std::isfinite(pts[i].y) && std::isfinite(pts[i].z));
            widest = std::max(widest, off_line(pts[i], c.a, c.b));
        }
        // The root of two allows a full offset on two perpendicular side axes at once.
        EXPECT_LE(widest, len * Lightning::JAG * std::sqrt(2.0f) + 1e-3f);
        EXPECT_GT(widest, 0.0f);
    }
}

// Both vertices of a pair lie on the same point. The side is stored as -1 or 1 in uv.x and the
// width in uv.y, so the strip has no breadth until the shader spreads it. Three points make two
// segments of two triangles, hence 12 indices.
TEST(Lightning, StripPairsVerticesOnTheLineAndNarrowsToItsEnd) {
    const std::vector<Vec3> pts{Vec3(0, 0, 0), Vec3(0, 10, 0), Vec3(10, 10, 0)};
    const eng::MeshArrays a = Lightning::strip(pts, 2.0f);
    ASSERT_EQ(a.positions.size(), 6u);
    ASSERT_EQ(a.indices.size(), 12u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(a.positions[2 * i], pts[i]);
        EXPECT_EQ(a.positions[2 * i + 1], pts[i]);
        EXPECT_FLOAT_EQ(a.uvs[2 * i].x, -1.0f);
        EXPECT_FLOAT_EQ(a.uvs[2 * i + 1].x, 1.0f);
        // The divisor is the number of points, not of segments, so the widths are 2, 1.6 and 1.2.
        EXPECT_FLOAT_EQ(a.uvs[2 * i].y, 2.0f * (1.0f - 0.6f * float(i) / 3.0f));
        EXPECT_NEAR(glm::length(a.normals[2 * i]), 1.0f, 1e-5f);
    }
    // The middle tangent runs from the previous point to the next, from (0, 0, 0) to (10, 10, 0),
    // which softens the corner.
    EXPECT_NEAR(glm::dot(a.normals[2], glm::normalize(Vec3(10, 10, 0))), 1.0f, 1e-5f) << "the middle's tangent";
}

TEST(Lightning, FlickersDiesAndSharesOneMaterial) {
    struct Case {
        float t, k;
    };
    // In the first pulse the brightness drops by 0.85 over 0.05 s: at 0.025 s it is 1 - 0.425 =
    // 0.575. It then jumps back to 0.9, so the values on either side of 0.05 differ sharply.
    for (const Case c : {Case{0.0f, 1.0f}, Case{0.025f, 0.575f}, Case{0.0499f, 0.1517f}, Case{0.05f, 0.9f},
                         Case{0.13f, 0.45f}, Case{0.21f, 0.0f}})
        EXPECT_NEAR(Lightning::brightness(c.t), c.k, 2e-3f) << c.t;

    eng::SceneTree tree;
    auto* main = testworld::build(tree, {});
    Lightning* a = Lightning::strike(main, Vec3(0, 500, 0), Vec3(40, 420, 30));
    Lightning* b = Lightning::strike(main, Vec3(0, 500, 0), Vec3(-40, 420, 30));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->material_override, b->material_override);
    const size_t surfaces = a->mesh->surface_count();
    EXPECT_TRUE(surfaces == 2 || surfaces == 3) << "the bolt and one or two branches";
    EXPECT_EQ(a->mesh->surface(0).arrays.vertex_count(), size_t(2 * (Lightning::SEGMENTS + 1)));
    // The positions lie on the bolt's centre line, so bounds taken from them would leave out the
    // width.
    EXPECT_TRUE(a->custom_aabb.valid);
    EXPECT_EQ(Lightning::strike(main, Vec3(NAN, 0, 0), Vec3(0, 0, 0)), nullptr);
    // The bolt frees itself, so the test watches it through a reference that can tell when the
    // node is gone.
    eng::NodeRef<Lightning> ra = a;
    for (int i = 0; i < 10; ++i) tree.process_frame(1.0 / 60.0);
    ASSERT_TRUE(ra.valid());
    EXPECT_LT(ra->instance_custom.x, 0.9f);
    // Ten frames were 0.167 s; fourteen are 0.233 s, past the end of the bolt.
    for (int i = 0; i < 4; ++i) tree.process_frame(1.0 / 60.0);
    EXPECT_FALSE(ra.valid()) << "gone after 0.21 s";
}

struct Ribbon : ::testing::Test {
    eng::SceneTree tree;
    SmokeRibbon* r = nullptr;
    void SetUp() override { r = SmokeRibbon::make(tree.root()); }
    // Each drawn point has a left and a right vertex.
    size_t drawn_points() const { return r->mesh->surface(0).arrays.vertex_count() / 2; }
};

TEST_F(Ribbon, FedPositionsAddAPointEvery14MetresAndTheHeadAlways) {
    int added = 0;
    size_t before = 0;
    for (int i = 0; i < 10; ++i) {
        r->feed(Vec3(0, 10.0f * float(i), 0));
        added += r->points().size() > before;
        before = r->points().size();
        r->advance(0.01f);
        // After the first feed there is only one position, which is not enough for a strip.
        if (i > 0) {
            EXPECT_EQ(drawn_points(), r->points().size() + 1) << "the head is drawn at every feed";
        }
    }
    // Points land at 0, 20, 40, 60 and 80 m; 10 m is short of the 14 m spacing, so every other
    // feed only moves the head.
    EXPECT_EQ(added, 5) << "10 m apart: a point at every second feed";
}

TEST_F(Ribbon, AColumnFromTheGroundRisesLessBelowAndDriftsOnlyHighUp) {
    r->from_ground(Vec3(0, 10, 0), Vec3(0, 710, 0));
    const auto& p = r->points();
    ASSERT_EQ(p.size(), 50u);  // ceil(700 / 14)
    EXPECT_FLOAT_EQ(p[0].rise, 0.0f);
    // Half way along the column the rise is a quarter, so it grows faster than the height.
    EXPECT_FLOAT_EQ(p[25].rise, 0.25f);
    EXPECT_EQ(r->drawn(p[0], 10.0f), p[0].pos) << "at the ground nothing drifts";
    const Vec3 high = r->drawn(p[49], 10.0f) - p[49].pos;
    EXPECT_NEAR(high.x, 16.0f, 1e-3f);
    EXPECT_NEAR(high.y, 9.0f * p[49].rise, 1e-3f);
    const Vec3 mid = r->drawn(p[25], 10.0f) - p[25].pos;
    // Sideways drift grows with height and is full from 500 m above the ground: after 10 s a point
    // 350 m up has moved 0.7 * 16 = 11.2 m.
    EXPECT_NEAR(mid.x, 16.0f * (p[25].pos.y - 10.0f) / 500.0f, 1e-3f);
}

TEST_F(Ribbon, WidensFadesAndGoesOnceStopped) {
    r->feed(Vec3(0, 100, 0));
    r->feed(Vec3(0, 200, 0));
    r->advance(20.0f);
    const auto& a = r->mesh->surface(0).arrays;
    ASSERT_GE(a.vertex_count(), 4u);
    // Age as a share of the 40 s life: 20 / 40.
    const float k = 0.5f;
    EXPECT_NEAR(a.uvs[0].y, eng::lerpf(SmokeRibbon::WIDTH0, SmokeRibbon::WIDTH1, std::pow(k, 0.6f)), 1e-3f);
    EXPECT_NEAR(a.colors[0].w, 0.75f * std::pow(1.0f - k, 1.6f), 1e-4f);
    // The head counts as new, yet it has only a quarter of the full opacity, so the column's tip
    // starts faint.
    EXPECT_NEAR(a.colors[a.vertex_count() - 1].w, 0.75f * 0.25f, 1e-4f) << "the head, just born";
    r->stop();
    eng::NodeRef<SmokeRibbon> ref = r;
    // The points are now 39 s old, so the stopped ribbon stays; the next call takes them to 41 s.
    EXPECT_TRUE(r->advance(19.0f));
    EXPECT_FALSE(r->advance(2.0f)) << "its newest point is past 40 s";
    // A frame of zero length carries out the queued free without ageing anything.
    tree.process_frame(0.0);
    EXPECT_FALSE(ref.valid());
}

TEST_F(Ribbon, KeepsAtMostItsCapOfPoints) {
    for (int i = 0; i < 700; ++i) r->feed(Vec3(0, 15.0f * float(i), 0));
    EXPECT_EQ(r->points().size(), SmokeRibbon::MAX_PTS);
    // Each 15 m step adds a point, and the first one left is number 100, so the oldest points are
    // dropped first.
    EXPECT_FLOAT_EQ(r->points().front().pos.y, 15.0f * 100.0f);
}

}  // namespace
