/*
 * Pins plant placement from two sides: one hash over the raw bits of a whole map's points and a
 * random stream, and separate checks that hold for whatever points come out. A scatter is
 * configured first, with its biome zone and exclusion rectangles, then given bounds, and only then
 * asked to place. The points come back as one flat float list, four per plant: x, z, turn and
 * scale. The remaining tests cover the biome weight, the trigonometry and rounding helpers, and
 * the rendered map.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "native/vegetation/veg_math.h"
#include "native/vegetation/veg_random.h"
#include "native/vegetation/veg_scatter.h"

using native::VegPoints;
using native::VegScatter;

namespace {

// One call's worth of place() arguments after the seed, in call order. The biome is not part of a
// row; the loop that walks the table passes it.
struct Row {
    int count;
    float spacing, clump_scale, clump, s_min, s_max;
};
// The plant table's rows in seed order from 101: desert first, then jungle.
const Row DESERT[] = {{900, 22, 420, 0.55f, 0.8f, 1.25f}, {700, 22, 380, 0.6f, 0.8f, 1.2f},
                      {160, 30, 300, 0.3f, 0.8f, 1.3f},   {2600, 5, 160, 0.5f, 0.7f, 1.4f},
                      {2200, 5, 200, 0.55f, 0.7f, 1.3f},  {1800, 4, 120, 0.4f, 0.7f, 1.3f},
                      {2200, 3, 90, 0.65f, 0.6f, 1.6f},   {700, 6, 140, 0.7f, 0.6f, 1.4f},
                      {120, 18, 200, 0.75f, 0.6f, 1.3f}};
const Row JUNGLE[] = {{4500, 13, 300, 0.15f, 0.85f, 1.2f}, {32000, 6, 200, 0.1f, 0.8f, 1.25f},
                      {24000, 5.5f, 150, 0.2f, 0.8f, 1.25f}, {20000, 4.5f, 120, 0.2f, 0.8f, 1.3f},
                      {3500, 7, 250, 0.45f, 0.85f, 1.2f},   {3500, 7, 250, 0.45f, 0.85f, 1.2f},
                      {16000, 3.5f, 90, 0.35f, 0.8f, 1.3f}, {24000, 2.6f, 80, 0.2f, 0.8f, 1.4f},
                      {22000, 2.6f, 80, 0.2f, 0.8f, 1.4f},  {36000, 1.8f, 50, 0.25f, 0.8f, 1.4f},
                      {7000, 7, 100, 0.3f, 0.8f, 1.3f}};

// Leaves the bounds unset, and a scatter without bounds places nothing, so a caller must call
// set_bounds() before place().
VegScatter world_scatter() {
    VegScatter s;
    s.set_biome(4800, 0, 1500, 2600);
    s.add_exclusion_rect(0, 0, 2400, 300, 0.3f);
    s.add_exclusion_rect(4700, 100, 1800, 120, -0.6f);
    return s;
}

// FNV-1a step over n bytes, wrapping modulo 2^64. It takes the running hash and returns the new
// one, so calls chain, and both the order of the calls and the bytes themselves decide the result.
uint64_t fnv(uint64_t h, const void* data, size_t n) {
    auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Hashes float bits, not values, so a difference in the last mantissa bit, or 0.0 against -0.0,
// changes the result.
uint64_t fnv_points(uint64_t h, const VegPoints& pts) { return fnv(h, pts.data(), pts.size() * sizeof(float)); }

}  // namespace

// The bits every peer must agree on. A change here breaks tree identities between versions.
TEST(VegPlacement, GoldenHashOfTheWholeMap) {
    VegScatter s = world_scatter();
    uint64_t h = 1469598103934665603ull;
    size_t total = 0;
    int seed = 100;
    s.set_bounds(-2700, 3400, -2700, 2700);
    for (const Row& r : DESERT) {
        // The seed goes up before each call, so the desert rows get 101 to 109 and the jungle rows
        // go on with 110 to 120. Inserting or moving a row shifts the seeds after it and changes
        // the hash.
        VegPoints p = s.place(++seed, r.count, r.spacing, r.clump_scale, r.clump, r.s_min, r.s_max, 0);
        h = fnv_points(h, p);
        total += p.size() / 4;
    }
    s.set_bounds(2100, 7600, -2800, 2800);
    for (const Row& r : JUNGLE) {
        VegPoints p = s.place(++seed, r.count, r.spacing, r.clump_scale, r.clump, r.s_min, r.s_max, 1);
        h = fnv_points(h, p);
        total += p.size() / 4;
    }
    s.set_bounds(-2700, 7600, -2800, 2800);
    VegPoints oasis = s.place_around(500, -1300, 420, 90, 45, 7.0f, 0.8f, 1.25f);
    h = fnv_points(h, oasis);
    native::VegRandom g(77);
    for (int i = 0; i < 64; ++i) {
        // Declarators in one declaration are evaluated from left to right, so the three draws
        // leave the generator in a fixed order. As arguments of a single function call their order
        // would be unspecified.
        float f = g.randf(), a = g.angle(), r = g.range(0.85f, 1.15f);
        h = fnv(h, &f, 4);
        h = fnv(h, &a, 4);
        h = fnv(h, &r, 4);
    }
    EXPECT_EQ(oasis.size(), 45u * 4);
    // The two tables ask for 11380 and 192500 points, 203880 together, so this floor lets about 7
    // in 100 of them find no place.
    EXPECT_GT(total, 190000u);
    EXPECT_EQ(h, 12699228410116814240ull) << h;
}

TEST(VegPlacement, PointsKeepBoundsExclusionsSpacingAndScales) {
    VegScatter s = world_scatter();
    struct Case {
        float x0, x1, z0, z1;
        int seed, count;
        float spacing, clump_scale, clump, s_min, s_max;
        int biome;
    };
    const Case cases[] = {
        {-2700, 3400, -2700, 2700, 104, 2600, 5, 160, 0.5f, 0.7f, 1.4f, 0},
        {-400, 400, -300, 300, 109, 300, 18, 200, 0.75f, 0.6f, 1.3f, 0},
        {3800, 5800, -1000, 1000, 119, 3000, 1.8f, 50, 0.25f, 0.8f, 1.4f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        s.set_bounds(c.x0, c.x1, c.z0, c.z1);
        VegPoints p = s.place(c.seed, c.count, c.spacing, c.clump_scale, c.clump, c.s_min, c.s_max, c.biome);
        size_t n = p.size() / 4;
        // Also keeps the loops below from passing on an empty result.
        ASSERT_GT(n, size_t(c.count) / 4);
        ASSERT_LE(n, size_t(c.count));
        for (size_t i = 0; i < n; ++i) {
            float x = p[i * 4], z = p[i * 4 + 1], rot = p[i * 4 + 2], sc = p[i * 4 + 3];
            ASSERT_TRUE(x >= c.x0 && x <= c.x1 && z >= c.z0 && z <= c.z1);
            ASSERT_FALSE(s.is_excluded(x, z));
            ASSERT_TRUE(rot >= 0.0f && rot < 6.2832f);
            ASSERT_TRUE(sc >= c.s_min && sc <= c.s_max);
            float w = s.biome_weight(x, z);
            // A jungle plant may stand anywhere the weight is above 0 and a desert plant anywhere
            // it is below 1, so both kinds can grow in the blend between the zones.
            ASSERT_TRUE(c.biome == 1 ? w > 0.0f : w < 1.0f) << x << "," << z;
        }
        // Spacing, brute force over a sample.
        for (size_t i = 0; i < std::min<size_t>(n, 400); ++i)
            for (size_t j = i + 1; j < n; ++j) {
                float dx = p[i * 4] - p[j * 4], dz = p[i * 4 + 1] - p[j * 4 + 1];
                // The factor leaves room for float rounding: at a spacing of 5 the squared limit
                // is 24.9975 instead of 25.
                ASSERT_GE(dx * dx + dz * dz, c.spacing * c.spacing * 0.9999f);
            }
    }
}

TEST(VegPlacement, RotatedExclusionAndAroundPlacement) {
    VegScatter s;
    // 200 x 20 m, turned a quarter: it runs along x.
    s.add_exclusion_rect(0, 0, 20, 200, 1.5707964f);
    // After the turn the half sizes are 100 along x and 10 along z, which puts 90 and 9.9 inside,
    // 101 and 11 outside.
    EXPECT_TRUE(s.is_excluded(90, 0));
    EXPECT_TRUE(s.is_excluded(0, 9.9f));
    EXPECT_FALSE(s.is_excluded(0, 11));
    EXPECT_FALSE(s.is_excluded(101, 0));
    VegPoints p = s.place_around(503, 0, 0, 40, 200, 2.0f, 0.8f, 1.25f);
    ASSERT_FALSE(p.empty());
    for (size_t i = 0; i < p.size(); i += 4) {
        EXPECT_LE(p[i] * p[i] + p[i + 1] * p[i + 1], 40.0f * 40.0f);
        EXPECT_FALSE(s.is_excluded(p[i], p[i + 1]));
    }
    // Nothing set: no bounds means no placement, and the weight is desert everywhere.
    VegScatter fresh;
    EXPECT_TRUE(fresh.place(101, 100, 5, 100, 0.5f, 1, 1, 0).empty());
    EXPECT_EQ(fresh.biome_weight(4800, 0), 0.0f);
}

TEST(VegPlacement, BiomeWeightFollowsTheJungleZone) {
    VegScatter s;
    s.set_biome(4800, 0, 1500, 2600);
    EXPECT_EQ(s.biome_weight(4800, 0), 1.0f);
    EXPECT_EQ(s.biome_weight(4800 + 1500, 0), 1.0f);
    // 2050 from the centre is midway between the full radius and the zero radius: (2050 - 1500) /
    // (2600 - 1500) = 0.5.
    EXPECT_NEAR(s.biome_weight(4800 - 2050, 0), 0.5f, 1e-6f);
    EXPECT_EQ(s.biome_weight(4800, 2600), 0.0f);
    EXPECT_EQ(s.biome_weight(-2000, 0), 0.0f);
}

TEST(VegMath, SinCosMatchLibmClosely) {
    for (double x = -40.0; x <= 40.0; x += 0.0137) {
        double s, c;
        native::VegMath::sincos(x, s, c);
        ASSERT_NEAR(s, std::sin(x), 1e-13) << x;
        ASSERT_NEAR(c, std::cos(x), 1e-13) << x;
    }
    // Rounds towards minus infinity; a plain cast to int would turn -0.5 into 0.
    EXPECT_EQ(native::VegMath::floor_i(-0.5), -1);
    EXPECT_EQ(native::VegMath::floor_i(-2.0), -2);
    EXPECT_EQ(native::VegMath::floor_i(3.99), 3);
}

TEST(VegMap, RendersOnAFreshScatterWithShapes) {
    VegScatter s;
    // A building right at the left edge, a paved strip in the middle.
    std::vector<float> shapes = {-3000, 0, 20, 10, 0, 2, 2500, 0, 1000, 30, 0, 0};
    native::VegImage img = s.render_map(-3000, -3000, 8000, 3000, 2048, 1117, shapes);
    ASSERT_EQ(img.width, 2048);
    ASSERT_EQ(img.height, 1117);
    ASSERT_EQ(img.data.size(), 2048u * 1117u * 4u);
    auto px = [&](int col, int row) { return &img.data[(size_t(row) * 2048 + col) * 4]; };
    // The row that holds z = 0: 0.5 * 1117 = 558.5, cut to 558. The strip's centre falls in column
    // 5500 / 11000 * 2048 = 1024.
    int mid_row = int(3000.0 / 6000.0 * 1117);
    EXPECT_EQ(px(0, mid_row)[0], 112);       // building colour in column 0
    EXPECT_EQ(px(int(5500.0 / 11000 * 2048), mid_row)[0], 78);  // the strip
    EXPECT_GT(px(100, 100)[0], 150);          // sand elsewhere
    EXPECT_EQ(px(100, 100)[3], 255);
}
