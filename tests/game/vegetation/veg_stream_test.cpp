/*
 * Checks how far each level of a plant is drawn and which map cells are loaded around a moving
 * focus. The range functions turn settings into a nearest and farthest distance plus a fade band,
 * and VegStream takes such numbers through set_range. Its cycle is plan, then pop until nothing is
 * left, then ask what is loaded. Everything is plain arithmetic on metres, so no scene or renderer
 * is needed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/world/veg_stream.h"

using game::VegFactors;
using game::VegRange;
using game::VegStream;

// Role 0 is the near level, 1 the far one and 2 the flat one, each starting where the one before
// it ends. A farthest distance of 0 means that nothing is drawn.
TEST(VegRanges, LevelsHandOverAtTheSettingsDistances) {
    struct Case {
        const char* what;
        int role;
        bool has_next;
        float near0, far0;
        VegFactors f;
        float min, max;
    };
    const VegFactors desk;
    VegFactors no_flat;
    no_flat.flat_on = false;
    VegFactors short_mid;
    short_mid.r_mid = 0.1f;
    VegFactors short_flat;
    short_flat.r_flat = 900.0f;
    // Limits never cross: a shortened far level still ends 10 m beyond the near one (80 + 10 =
    // 90), and a flat level whose reach falls short ends 1 m after its start (3201).
    const Case cases[] = {
        {"acacia near", 0, true, 360, 3200, desk, 0, 360},
        {"acacia far", 1, true, 360, 3200, desk, 360, 3200},
        {"acacia flat", 2, true, 360, 3200, desk, 3200, 3201},
        {"bush far", 1, true, 200, 1400, desk, 200, 1400},
        {"jungle a flat", 2, true, 80, 420, desk, 420, 3000},
        {"jungle b far", 1, true, 50, 240, desk, 50, 240},
        {"fern far", 1, true, 30, 70, desk, 30, 70},
        {"no far level: near draws to far", 0, false, 80, 420, desk, 0, 420},
        {"billboards off", 2, true, 80, 420, no_flat, 420, 0},
        {"far below near + 10", 1, true, 80, 420, short_mid, 80, 90},
        {"billboard range below far", 2, true, 360, 3200, short_flat, 3200, 3201},
    };
    for (const Case& c : cases) {
        VegRange r = game::veg_range(c.role, c.has_next, c.near0, c.far0, c.f);
        EXPECT_FLOAT_EQ(r.min, c.min) << c.what;
        EXPECT_FLOAT_EQ(r.max, c.max) << c.what;
        EXPECT_FLOAT_EQ(r.band, std::max(game::veg_band(r.min), game::veg_band(r.max))) << c.what;
    }
    // These three values fit 15 percent of the distance, held between 6 and 60: 10 gives 1.5,
    // raised to 6, and 3000 gives 450, lowered to 60.
    EXPECT_FLOAT_EQ(game::veg_band(10), 6.0f);
    EXPECT_FLOAT_EQ(game::veg_band(200), 30.0f);
    EXPECT_FLOAT_EQ(game::veg_band(3000), 60.0f);
}

TEST(VegRanges, GrassReachAndVisibilityBySetting) {
    struct Case {
        const char* what;
        game::GrassSettings g;
        float near_radius, flat_radius;
        bool near_shown, flat_shown;
    };
    // The margin added to both radii is a fifth of the near distance here: 55 gives 11, 20 gives
    // 4. In the third row the far distance of 40 is first raised to 55 + 20 = 75, hence 86. Hidden
    // grass keeps its radii.
    const Case cases[] = {
        {"desktop", {true, true, 55, 130}, 66, 141, true, true},
        {"phone", {true, false, 20, 60}, 24, 64, true, false},
        {"far range below near + 20", {true, true, 55, 40}, 66, 86, true, true},
        {"grass off", {false, true, 55, 130}, 66, 141, false, false},
    };
    for (const Case& c : cases) {
        game::GrassRange n = game::grass_range(false, c.g), f = game::grass_range(true, c.g);
        EXPECT_FLOAT_EQ(n.radius, c.near_radius) << c.what;
        EXPECT_FLOAT_EQ(f.radius, c.flat_radius) << c.what;
        EXPECT_EQ(n.visible, c.near_shown) << c.what;
        EXPECT_EQ(f.visible, c.flat_shown) << c.what;
        EXPECT_FLOAT_EQ(f.lod_min, c.g.near) << c.what;
        EXPECT_FLOAT_EQ(f.band_out, 2.0f * f.band_in) << c.what;
    }
}

TEST(VegStream, PlansAgainOnlyAfterMoreThan25Metres) {
    VegStream s;
    s.add_layer(100, {{0, 0}});
    s.set_range(0, 0, 300, 20);
    EXPECT_TRUE(s.due({0, 0, 0})) << "never planned";
    s.plan({0, 0, 0});
    // Asking due does not plan, so every move is measured from the origin. Height is ignored, and
    // 17 by 18 m is 24.8 m away while 18 by 18 m is 25.5 m.
    const std::pair<eng::Vec3, bool> moves[] = {
        {{24, 0, 0}, false}, {{26, 0, 0}, true}, {{0, 500, 0}, false}, {{17, 0, 18}, false}, {{18, 0, 18}, true}};
    for (auto [p, due] : moves) EXPECT_EQ(s.due(p), due) << p.x << "," << p.z;
    s.invalidate();
    EXPECT_TRUE(s.due({0, 0, 0})) << "a settings change plans anew";
}

TEST(VegStream, LoadsNearestFirstAndUnloadsWithHysteresis) {
    VegStream s;
    // Cells of 100 m along +x; range 0..300 m, band 20: load within 310, unload beyond 395.
    s.add_layer(100, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
    s.set_range(0, 0, 300, 20);
    s.plan({0, 0, 50});
    std::vector<int> order;
    VegStream::Entry e;
    while (s.pop(e)) order.push_back(e.cell.x);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3})) << "nearest first, cell 4 (400 m) out of reach";

    struct Step {
        float x;
        bool loaded4;
    };
    // To and fro across the limit of cell 4 (starts at x 400).
    const Step steps[] = {{95, true}, {40, true}, {10, true}, {0, false}, {40, false}, {95, true}};
    for (const Step& st : steps) {
        s.plan({st.x, 0, 50});
        while (s.pop(e)) {
        }
        EXPECT_EQ(s.loaded(0, {4, 0}), st.loaded4) << "focus x " << st.x;
    }
}

TEST(VegStream, InnerLimitAndLayersWithoutRange) {
    VegStream s;
    s.add_layer(100, {{0, 0}, {3, 0}});  // a far level drawn from 200 m
    s.set_range(0, 200, 600, 30);
    s.add_layer(1024, {{0, 0}});  // a flat level with billboards off
    s.set_range(1, 420, 0, 60);
    // The farthest corner of cell 0 is about 71 m from here, well inside 200 m, while cell 3
    // begins at 250 m.
    s.plan({50, 0, 50});
    VegStream::Entry e;
    while (s.pop(e)) {
    }
    EXPECT_FALSE(s.loaded(0, {0, 0})) << "the cell around the focus lies inside the inner limit";
    EXPECT_TRUE(s.loaded(0, {3, 0}));
    EXPECT_FALSE(s.loaded(1, {0, 0})) << "nothing flat is drawn";
    // Shrinking a range unloads at the next plan.
    s.set_range(0, 50, 150, 10);
    // plan returns the cells to unload. Cell 0 is not among them because it was never loaded.
    auto gone = s.plan({50, 0, 50});
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].cell.x, 3);
}
