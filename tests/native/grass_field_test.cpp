/*
 * Checks where grass tufts are placed around a moving focus point: how many there are, whether
 * they stay put in the world, and which ground they avoid. Each test assigns its settings first,
 * then calls setup, then set_focus, and reads the resulting instances. Positions come straight
 * from the multimesh buffer, so the tests see what was placed rather than a separate tally.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "native/vegetation/grass_field.h"

using native::GrassField;
using native::VegScatter;

namespace {
eng::MeshPtr tuft() { return eng::Mesh::box(eng::Vec3(0.2f)); }

// Reads 12 floats per instance as a 3x4 transform by rows, so offsets 3 and 11 hold x and z.
// Height is ignored.
std::set<std::pair<float, float>> spots(const GrassField& f) {
    std::set<std::pair<float, float>> out;
    const auto& b = f.multimesh->buffer();
    for (size_t i = 0; i + 12 <= b.size(); i += 12) out.insert({b[i + 3], b[i + 11]});
    return out;
}
}  // namespace

TEST(GrassField, CountFollowsDensityCellAndRadius) {
    struct Case {
        float radius, cell, density;
    };
    const Case cases[] = {{66, 1.35f, 0.8f}, {141, 2.16f, 0.72f}, {24, 2.4f, 0.35f}, {66, 1.4f, 0.6f}};
    for (const Case& c : cases) {
        GrassField f;
        f.radius = c.radius;
        f.cell = c.cell;
        f.density = c.density;
        f.setup(tuft(), nullptr);
        f.set_focus({100, 0, -40});
        // Expected count is disc area over cell area, times density: radius 66, cell 1.35 and
        // density 0.8 give about 6007, with 6% slack.
        const float want = c.density * 3.14159f * c.radius * c.radius / (c.cell * c.cell);
        EXPECT_NEAR(float(f.instance_count()), want, 0.06f * want) << c.radius << " " << c.cell;
        for (auto [x, z] : spots(f)) ASSERT_LE(std::hypot(x - 100, z + 40), c.radius + 1e-3f);
    }
    GrassField none;
    none.density = 0.0f;
    none.setup(tuft(), nullptr);
    none.set_focus({0, 0, 0});
    EXPECT_EQ(none.instance_count(), 0);
}

TEST(GrassField, PatternStaysInTheWorldAndRebuildsOnlyAfterAStep) {
    GrassField f;
    f.radius = 30;
    f.setup(tuft(), nullptr);
    f.set_focus({0, 0, 0});
    auto a = spots(f);
    EXPECT_EQ(f.rebuilds(), 1);
    f.set_focus({f.refresh_step() * 0.9f, 0, 0});
    EXPECT_EQ(f.rebuilds(), 1);
    f.set_focus({20, 0, 0});
    EXPECT_EQ(f.rebuilds(), 2);
    auto b = spots(f);
    // Tufts within reach of both focuses are the same tufts.
    int shared = 0, both = 0;
    // Floats are matched exactly, so a tuft must get bit-identical coordinates from both focuses.
    for (auto p : a)
        if (std::hypot(p.first - 20, p.second) < 30) {
            ++both;
            shared += b.count(p) != 0;
        }
    // Keeps the equality below from passing on an empty overlap.
    EXPECT_GT(both, 100);
    EXPECT_EQ(shared, both);
    // Another seed gives another pattern.
    GrassField g;
    g.radius = 30;
    g.seed = 8;
    g.setup(tuft(), nullptr);
    g.set_focus({0, 0, 0});
    auto c = spots(g);
    int same = 0;
    for (auto p : c) same += a.count(p) != 0;
    EXPECT_LT(same, 5);
}

TEST(GrassField, GrowsOnlyInItsBiomeAndOutsideExclusions) {
    auto scatter = std::make_shared<VegScatter>();
    scatter->set_biome(4800, 0, 1500, 2600);
    scatter->add_exclusion_rect(0, 0, 40, 40, 0.0f);
    struct Case {
        int biome;
        eng::Vec3 at;
        bool grows;
    };
    // The same two places are tried with both biome numbers, so each place must grow one and
    // refuse the other.
    const Case cases[] = {{0, {-1000, 0, 0}, true}, {1, {-1000, 0, 0}, false}, {1, {4800, 0, 0}, true},
                          {0, {4800, 0, 0}, false}};
    for (const Case& c : cases) {
        GrassField f;
        f.radius = 20;
        f.biome = c.biome;
        f.setup(tuft(), scatter);
        f.set_focus(c.at);
        EXPECT_EQ(f.instance_count() > 100, c.grows) << c.biome << " at " << c.at.x;
    }
    GrassField f;
    // The 15 m disc has to lie wholly within the excluded rectangle for the count to be exactly
    // zero.
    f.radius = 15;
    f.setup(tuft(), scatter);
    f.set_focus({0, 0, 0});
    EXPECT_EQ(f.instance_count(), 0) << "inside the exclusion";
}
