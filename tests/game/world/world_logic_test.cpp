/*
 * Checks the numbers behind the world's look and ground: the tint for each hour, the colour
 * grading table, the packing of dirt strips, the jungle weight and the hill and ground meshes. The
 * tests call the game's functions directly and compare the results with fixed values, without a
 * scene tree or a window. Small helpers build strip layouts as variant dictionaries and check
 * properties shared by several results, such as unused entries or triangles that face up. No state
 * passes from one test to another, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/world/atmosphere.h"
#include "game/world/terrain.h"
#include "game/world/world_zones.h"

using eng::Variant;
using eng::Vec2;
using eng::Vec3;
using eng::Vec4;
using game::Atmosphere;
using game::Terrain;
using game::WorldZones;

namespace {

// The tolerance holds for each component by itself, not for the length of the difference.
void expect_near3(const Vec3& got, const Vec3& want, float tol, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " channel " << i;
}

}  // namespace

TEST(Atmosphere, TintByHourWrapsAndMatchesTheCurve) {
    struct Row {
        float h, hour, energy, exposure, ambient;
        Vec3 sun;
        // Looser for the dawn and dusk rows, whose expected values are rounded results from the
        // middle of the blend.
        float tol;
    };
    const Vec3 noon(1.0f, 0.965f, 0.9f), night(0.6f, 0.72f, 1.0f), dusk(1.0f, 0.627f, 0.361f);
    // Hours outside the day wrap: 25 becomes 1, -1 becomes 23 and 48 becomes 0. Six and eighteen
    // share one set of values, as the curve is the same on both sides of noon.
    const Row rows[] = {
        {12, 12, 3.0f, 0.8f, 0.65f, noon, 1e-3f},
        {0, 0, 0.55f, 1.9f, 0.4f, night, 1e-3f},
        {20, 20, 0.55f, 1.9f, 0.4f, night, 1e-3f},
        {6, 6, 1.327f, 1.4133f, 0.5106f, dusk, 2e-3f},
        {18, 18, 1.327f, 1.4133f, 0.5106f, dusk, 2e-3f},
        {25, 1, 0.55f, 1.9f, 0.4f, night, 1e-3f},
        {-1, 23, 0.55f, 1.9f, 0.4f, night, 1e-3f},
        {48, 0, 0.55f, 1.9f, 0.4f, night, 1e-3f},
    };
    for (const Row& r : rows) {
        auto t = Atmosphere::tint_for_hour(r.h);
        std::string at = "h=" + std::to_string(r.h);
        EXPECT_NEAR(t.hour, r.hour, 1e-4f) << at;
        EXPECT_GE(t.hour, 0.0f) << at;
        EXPECT_LT(t.hour, 24.0f) << at;
        EXPECT_NEAR(t.sun_energy, r.energy, r.tol) << at;
        EXPECT_NEAR(t.exposure, r.exposure, r.tol) << at;
        EXPECT_NEAR(t.ambient_energy, r.ambient, r.tol) << at;
        expect_near3(t.sun_color, r.sun, r.tol, at);
    }
    // The day weight ties in with the dawn row above: exposure goes from 1.9 at night to 0.8 at
    // noon, and 1.9 - 1.1 * 0.442 is about 1.414; ambient is 0.4 + 0.25 * 0.442, about 0.51.
    auto dawn = Atmosphere::tint_for_hour(6);
    EXPECT_NEAR(dawn.day, 0.442f, 1e-3f);
    EXPECT_NEAR(dawn.low, 0.980f, 1e-3f);
    EXPECT_NEAR(dawn.night, 0.0f, 1e-6f);

    // The sky's colours follow the same blend; the haze is the horizon darkened by 0.15.
    auto noon_t = Atmosphere::tint_for_hour(12);
    expect_near3(noon_t.zenith, {0.16f, 0.38f, 0.72f}, 1e-4f, "zenith");
    expect_near3(noon_t.ground_haze, Vec3(0.82f, 0.82f, 0.78f) * 0.85f, 1e-4f, "haze");
    expect_near3(Atmosphere::tint_for_hour(20).fog_color, {0.16f, 0.2f, 0.3f}, 1e-3f, "night fog");

    Atmosphere a;
    EXPECT_FLOAT_EQ(a.hour, 12.5f);
    a.set_hour(25);
    EXPECT_NEAR(a.hour, 1.0f, 1e-5f);
    a.set_hour(-1);
    EXPECT_NEAR(a.hour, 23.0f, 1e-5f);
    // Floats just below 24 lie about 2e-6 apart, so adding 24 to -1e-7 gives exactly 24. A plain
    // wrap would therefore leave the range, which has to stay below 24.
    a.set_hour(-1e-7f);  // must not round up to 24
    EXPECT_LT(a.hour, 24.0f);
}

TEST(Atmosphere, SunBasisPointsTheLightDownAndAway) {
    // The light shines along the negative third axis of the basis. A y of -0.9135 puts the sun
    // about 66 degrees above the horizon.
    Vec3 dir = -Atmosphere::SUN_BASIS[2];
    expect_near3(dir, {0.2155f, -0.9135f, -0.3449f}, 1e-3f, "sunlight");
}

TEST(Atmosphere, GradingTableCornersAndStorageOrder) {
    // Neither end is left as it was: white turns slightly warm, losing most in blue, and black is
    // raised above zero.
    expect_near3(Atmosphere::grade(Vec3(1.0f)), {1.000f, 0.981f, 0.952f}, 1e-3f, "white");
    expect_near3(Atmosphere::grade(Vec3(0.0f)), {0.009f, 0.0059f, 0.0079f}, 1e-4f, "black");

    auto table = Atmosphere::grading_table();
    ASSERT_EQ(table.size(), 32u * 32u * 32u * 3u);
    // Slices by blue, rows by green, red along each row. Each primary corner grades differently,
    // so a swapped axis shows.
    struct Corner {
        int r, g, b;
    };
    for (Corner c : {Corner{0, 0, 0}, Corner{31, 0, 0}, Corner{0, 31, 0}, Corner{0, 0, 31}, Corner{31, 31, 31}}) {
        // Three bytes per entry, with red moving fastest: full red starts at byte 93, full green
        // at 2976 and full blue at 95232.
        size_t at = (size_t(c.b) * 1024 + size_t(c.g) * 32 + size_t(c.r)) * 3;
        // Dividing by 31, not 32, makes the last index stand for exactly 1.0, so the table reaches
        // full white.
        Vec3 want = Atmosphere::grade(Vec3(c.r, c.g, c.b) / 31.0f) * 255.0f;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(int(table[at + ch]), int(std::lround(want[ch])))
                << "corner " << c.r << "," << c.g << "," << c.b << " channel " << ch;
    }
    EXPECT_EQ(table[0], 2);  // 0.009 * 255 rounds to 2: the blacks are lifted a little
}

namespace {

// Width and length are full sizes and the rotation is in degrees; the packed form holds half sizes
// and the cosine and sine instead. In these tests mode 3 is the one that gets packed, while 0, 1
// and 2 are passed over.
Variant strip(const std::string& name, int mode, float x, float z, float w, float l, float rot_deg) {
    Variant s = Variant::dict();
    s.set("name", name);
    s.set("mode", mode);
    s.set("center", Variant(Variant::Array{Variant(x), Variant(z)}));
    s.set("width", w);
    s.set("length", l);
    s.set("rot", rot_deg);
    return s;
}

Variant layout(Variant::Array strips) {
    Variant l = Variant::dict();
    l.set("strips", Variant(std::move(strips)));
    return l;
}

// Entries past the count must still hold set values: a centre 1e9 away, no size, and (1, 0), the
// cosine and sine of no rotation. Such an entry covers no ground even if it is read.
void expect_filler_from(const Terrain::DirtPack& p, int from) {
    for (int i = from; i < Terrain::MAX_DIRT; ++i) {
        EXPECT_EQ(p.a[i], Vec4(1e9f, 1e9f, 0, 0)) << "entry " << i;
        EXPECT_EQ(p.r[i], Vec2(1, 0)) << "entry " << i;
    }
}

}  // namespace

TEST(Terrain, PackDirtTakesDirtStripsInOrderUpToSixteen) {
    // None: only paved strips, and a layout without strips at all.
    auto none = Terrain::pack_dirt({layout({strip("runway", 1, 5, 5, 40, 2000, 0)}), Variant::dict()});
    EXPECT_EQ(none.n, 0);
    expect_filler_from(none, 0);

    // Three across two layouts, mixed with paved strips; the rotation arrives in radians.
    Variant a = layout({strip("runway", 0, 0, 0, 40, 2000, 0), strip("d1", 3, 100, -50, 30, 600, 90),
                        strip("apron", 2, 9, 9, 9, 9, 0)});
    Variant b = layout({strip("d2", 3, 4800, 10, 20, 400, 0), strip("d3", 3, -7, 8, 10, 50, -30)});
    auto three = Terrain::pack_dirt({a, b});
    ASSERT_EQ(three.n, 3);
    // Centre x and z, then half the width and half the length: 30 by 600 becomes 15 and 300.
    EXPECT_EQ(three.a[0], Vec4(100, -50, 15, 300));
    // At 90 degrees the cosine is 0 and the sine 1, which also shows which of the two comes first.
    EXPECT_NEAR(three.r[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(three.r[0].y, 1.0f, 1e-6f);
    EXPECT_EQ(three.a[1], Vec4(4800, 10, 10, 200));
    EXPECT_EQ(three.a[2], Vec4(-7, 8, 5, 25));
    EXPECT_NEAR(three.r[2].x, std::cos(-eng::PI / 6), 1e-6f);
    EXPECT_NEAR(three.r[2].y, -0.5f, 1e-6f);
    expect_filler_from(three, 3);

    // Seventeen: ten in the first layout, seven in the second; the last one is dropped.
    Variant::Array first, second;
    // Each dirt strip carries its running number as its x, so the loop at the end can check order
    // and not just the count. The paved strips in between must neither take an entry nor use up
    // the limit.
    for (int i = 0; i < 10; ++i) {
        first.push_back(strip("d", 3, float(i), 0, 2, 2, 0));
        first.push_back(strip("p", 1, -1, -1, 2, 2, 0));
    }
    for (int i = 10; i < 17; ++i) second.push_back(strip("d", 3, float(i), 0, 2, 2, 0));
    auto many = Terrain::pack_dirt({layout(first), layout(second)});
    EXPECT_EQ(many.n, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(many.a[i].x, float(i)) << "entry " << i;
}

TEST(Terrain, PackDirtLeavesOutAStripWithoutCentre) {
    // It has the dirt mode but no centre or size. It must not leave a gap: the good strip after it
    // moves into entry 0.
    Variant bad = Variant::dict();
    bad.set("name", "broken");
    bad.set("mode", 3);
    auto p = Terrain::pack_dirt({layout({bad, strip("ok", 3, 1, 2, 4, 6, 0)})});
    ASSERT_EQ(p.n, 1);
    EXPECT_EQ(p.a[0], Vec4(1, 2, 2, 3));
}

TEST(WorldZones, JungleWeightFallsOffBetweenTheRadii) {
    struct Row {
        float dist, angle, weight;
    };
    // Full weight up to 1500 m and none from 2600 m; 2050 m is halfway, hence 0.5. The angles vary
    // to show that only distance counts.
    for (Row r : {Row{0, 0, 1}, Row{1500, 0.3f, 1}, Row{1000, 2.0f, 1}, Row{2050, 4.0f, 0.5f},
                  Row{2600, 1.0f, 0}, Row{3000, 5.5f, 0}, Row{20000, 0, 0}}) {
        float x = 4800 + r.dist * std::cos(r.angle), z = r.dist * std::sin(r.angle);
        EXPECT_NEAR(WorldZones::jungle_weight(x, z), r.weight, 1e-3f) << "at " << r.dist << " m";
    }
    EXPECT_EQ(WorldZones::biome(), Vec4(4800, 0, 1500, 2600));
}

namespace {

// Every triangle, taken counter-clockwise, must face up.
void expect_faces_up(const Terrain::MeshData& m, const char* what) {
    int down = 0;
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const Vec3 &a = m.positions[m.indices[t]], &b = m.positions[m.indices[t + 1]],
                   &c = m.positions[m.indices[t + 2]];
        // Seen from above, a counter-clockwise triangle has a cross product with positive y: edges
        // (0, 0, 1) and (1, 0, 0) give y = 1. Zero counts as down, so triangles without area or
        // standing upright fail too.
        if (glm::cross(b - a, c - a).y <= 0) ++down;
    }
    EXPECT_EQ(down, 0) << what << ": triangles facing down";
    // Bad normals are counted and reported once per mesh. Writing the test as not greater than
    // zero also catches NaN.
    int bad_normals = 0;
    for (const Vec3& n : m.normals)
        if (!(n.y > 0) || std::fabs(glm::length(n) - 1.0f) > 1e-3f) ++bad_normals;
    EXPECT_EQ(bad_normals, 0) << what << ": normals not up or not unit";
}

}  // namespace

TEST(Terrain, HillRingSizeHeightsSeamAndFacing) {
    auto m = Terrain::hill_mesh();
    constexpr int K = Terrain::HILL_RINGS;
    // There are 721 columns for 720 steps round the circle, because the last column repeats the
    // first to close the ring. Each step has K - 1 quads of six indices.
    ASSERT_EQ(m.positions.size(), 721u * K);
    ASSERT_EQ(m.normals.size(), m.positions.size());
    ASSERT_EQ(m.uvs.size(), m.positions.size());
    EXPECT_EQ(m.indices.size(), 720u * (K - 1) * 6);

    float lo = 1e9f, hi = -1e9f;
    for (const Vec3& p : m.positions) {
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
    }
    EXPECT_NEAR(lo, -2.0f, 1e-3f);  // the inner and outer rings sit just under the ground
    EXPECT_LE(hi, 637.0f);
    EXPECT_GT(hi, 150.0f);  // real hills, not a flat band

    // Vertices are stored column by column, so i * K is the innermost point of a column and i * K
    // + K - 1 the outermost, at 10 km and 13.5 km.
    for (int i = 0; i <= 720; i += 90) {
        EXPECT_NEAR(glm::length(Vec2(m.positions[i * K].x, m.positions[i * K].z)), 10000.0f, 0.5f);
        EXPECT_NEAR(glm::length(Vec2(m.positions[i * K + K - 1].x, m.positions[i * K + K - 1].z)), 13500.0f, 0.5f);
    }
    // The match is exact on purpose: a small difference in position could open a crack at the
    // seam, and one in the normals could show as a line in the shading.
    for (int k = 0; k < K; ++k) {
        EXPECT_EQ(m.positions[k], m.positions[720 * K + k]) << "seam ring " << k;
        EXPECT_EQ(m.normals[k], m.normals[720 * K + k]) << "seam normal " << k;
        EXPECT_EQ(m.uvs[k], Vec2(m.positions[k].x, m.positions[k].z));
    }
    expect_faces_up(m, "hills");
    // The same seed gives the same hills.
    EXPECT_EQ(Terrain::hill_mesh().positions, m.positions);
}

TEST(Terrain, GroundGridCoversTheMapFacingUp) {
    auto m = Terrain::ground_mesh();
    // 50 points a side make 49 quads a side, each about 612 m wide over the 30 km.
    ASSERT_EQ(m.positions.size(), 50u * 50u);
    EXPECT_EQ(m.indices.size(), 49u * 49u * 6);
    Vec3 lo(1e9f), hi(-1e9f);
    for (const Vec3& p : m.positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    // Both corners have y = 0, which proves that every point of the ground lies flat at that
    // height.
    EXPECT_EQ(lo, Vec3(-15000, 0, -15000));
    EXPECT_EQ(hi, Vec3(15000, 0, 15000));
    expect_faces_up(m, "ground");
}
