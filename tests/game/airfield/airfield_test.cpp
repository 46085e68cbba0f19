// Layout reading, strip heights, prop lines, named spawns and bot places: pure logic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/json_io.h"
#include "game/world/airfield.h"
#include "game/world/spawns.h"

using namespace eng;
using game::Airfield;
using game::AirfieldLayout;
using game::Spawns;

namespace {

// Text that is not JSON reaches the layout reader as an empty Variant, so broken text and a value
// of the wrong type must both end in an empty layout.
AirfieldLayout parse(const std::string& text) {
    auto j = JsonIO::parse(text);
    return AirfieldLayout::parse(j ? JsonIO::to_variant(*j) : Variant(), "fixture");
}

// Warnings logged while f runs.
template <class F>
std::vector<std::string> warnings(F f) {
    // The sink writes into out by reference, so it has to go before out is returned. Lines of
    // other levels are passed over and do not count.
    std::vector<std::string> out;
    int id = Log::add_sink([&](Log::Level level, const std::string& line) {
        if (level == Log::Level::Warning) out.push_back(line);
    });
    f();
    Log::remove_sink(id);
    return out;
}

// Some values are left out so that the defaults show, such as the second strip's length and rot.
// The spawn and bot pad tests further down use this text too and expect its numbers.
const char* FULL = R"({
  "strips": [{"name": "main_runway", "center": [10, -20], "length": 2000, "width": 45, "mode": 1, "rot": 30},
             {"name": "dirt", "center": [0, 0], "width": 20, "mode": 3}],
  "buildings": [{"model": "hangar", "pos": [5, 6], "rot": 90}],
  "props": [{"node": "Crate", "at": [[1, 2, 45], [3, 4]]}],
  "lines": [{"node": "Fence_Section", "from": [0, 0], "to": [10, 0], "step": 4}],
  "items": [{"kind": "ammo_crate", "at": [[7, 8, 0]]}],
  "spawn": {"player": [100, 200, 90], "jeep": [1, 2]},
  "bot_spawns": [[1, 2], [3, 4, 180]],
  "exclusions": [{"rect": [1, 2, 3, 4, 5]}],
  "palms": [[9, 9]]
})";

}  // namespace

TEST(AirfieldLayout, ReadsEveryKeyWithDefaults) {
    AirfieldLayout l = parse(FULL);
    ASSERT_FALSE(l.empty());
    ASSERT_EQ(l.strips.size(), 2u);
    EXPECT_EQ(l.strips[0].name, "main_runway");
    EXPECT_EQ(l.strips[0].center, Vec2(10, -20));
    EXPECT_FLOAT_EQ(l.strips[0].rot, 30.0f);
    EXPECT_EQ(l.strips[0].mode, 1);
    EXPECT_TRUE(l.strips[1].dirt());
    EXPECT_FLOAT_EQ(l.strips[1].length, 1000.0f);  // missing: the default
    EXPECT_FLOAT_EQ(l.strips[1].rot, 0.0f);
    ASSERT_EQ(l.buildings.size(), 1u);
    EXPECT_EQ(l.buildings[0].model, "hangar");
    EXPECT_FLOAT_EQ(l.buildings[0].rot, 90.0f);
    ASSERT_EQ(l.props.size(), 1u);
    ASSERT_EQ(l.props[0].at.size(), 2u);
    EXPECT_FLOAT_EQ(l.props[0].at[0].rot, 45.0f);
    EXPECT_FLOAT_EQ(l.props[0].at[1].rot, 0.0f);
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_FLOAT_EQ(l.lines[0].step, 4.0f);
    ASSERT_EQ(l.items.size(), 1u);
    EXPECT_EQ(l.items[0].kind, "ammo_crate");
    ASSERT_NE(l.find_spawn("player"), nullptr);
    EXPECT_FLOAT_EQ(l.find_spawn("player")->rot, 90.0f);
    EXPECT_FLOAT_EQ(l.find_spawn("jeep")->rot, 0.0f);
    ASSERT_EQ(l.bot_spawns.size(), 2u);
    EXPECT_FLOAT_EQ(l.bot_spawns[1].rot, 180.0f);
    ASSERT_EQ(l.exclusions.size(), 1u);
    EXPECT_FLOAT_EQ(l.exclusions[0][4], 5.0f);
    ASSERT_EQ(l.palms.size(), 1u);
    // The raw dictionary is what the terrain takes.
    EXPECT_EQ(l.raw.get("strips").size(), 2u);
}

// empty() tells a failed read from a layout with nothing in it: the five keys here are present but
// hold nothing, and the layout still counts as read.
TEST(AirfieldLayout, OptionalKeysMissingGiveNone) {
    AirfieldLayout l = parse(R"({"strips": [], "buildings": [], "props": [], "lines": [], "spawn": {}})");
    EXPECT_FALSE(l.empty());
    EXPECT_TRUE(l.items.empty());
    EXPECT_TRUE(l.bot_spawns.empty());
    EXPECT_TRUE(l.exclusions.empty());
    EXPECT_TRUE(l.palms.empty());
}

TEST(AirfieldLayout, MalformedGivesEmptyWithWarning) {
    // In order: an array at the top, text that does not parse, strips missing, strips as an
    // object, spawn as an array. Each throws away the whole layout.
    const char* cases[] = {
        "[1, 2]",
        "not json at all",
        R"({"buildings": [], "props": [], "lines": [], "spawn": {}})",
        R"({"strips": {}, "buildings": [], "props": [], "lines": [], "spawn": {}})",
        R"({"strips": [], "buildings": [], "props": [], "lines": [], "spawn": []})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        AirfieldLayout l;
        auto w = warnings([&] { l = parse(text); });
        EXPECT_TRUE(l.empty());
        EXPECT_TRUE(l.strips.empty() && l.spawn.empty());
        EXPECT_FALSE(w.empty());
    }
    // One bad entry is left out; the rest stays.
    AirfieldLayout l;
    // Four entries fall out, one warning each: strip a has no center, the building has no model,
    // the lamp line has a step of 0 and the player spawn has one number instead of two. Strip b
    // and the jeep stay.
    auto w = warnings([&] {
        l = parse(R"({"strips": [{"name": "a"}, {"name": "b", "center": [0, 0]}], "buildings": [{"pos": [1, 2]}],
                      "props": [], "lines": [{"node": "Lamp", "from": [0, 0], "to": [5, 0], "step": 0}],
                      "spawn": {"player": [1], "jeep": [1, 2]}})");
    });
    EXPECT_EQ(l.strips.size(), 1u);
    EXPECT_TRUE(l.buildings.empty());
    EXPECT_TRUE(l.lines.empty());
    EXPECT_EQ(l.spawn.size(), 1u);
    EXPECT_EQ(w.size(), 4u);
}

// A line or strip that would make too many pieces is left out with a warning, at once: a
// millimetre step once held up start-up for a minute.
TEST(AirfieldLayout, TooManyPiecesLeaveALineOrStripOut) {
    struct Case {
        const char* strips;
        const char* lines;
        size_t kept_strips, kept_lines;
    };
    // The Lamp lines of 4095 and 4096 m sit on either side of the cap: with a lamp at both ends
    // they make 4096 pieces, kept, and 4097, left out. The span of 6e38 and the area of 1e76 are
    // beyond a float's range, and must be turned down all the same.
    const Case cases[] = {
        {R"([{"name": "s", "center": [0, 0], "length": 2000, "width": 45}])",
         R"([{"node": "Fence_Section", "from": [0, 0], "to": [600, 0], "step": 4}])", 1, 1},
        {"[]", R"([{"node": "Fence_Section", "from": [0, 0], "to": [600, 0], "step": 0.001}])", 0, 0},
        {"[]", R"([{"node": "Lamp", "from": [0, 0], "to": [4095, 0], "step": 1}])", 0, 1},
        {"[]", R"([{"node": "Lamp", "from": [0, 0], "to": [4096, 0], "step": 1}])", 0, 0},
        {"[]", R"([{"node": "Lamp", "from": [-3e38, 0], "to": [3e38, 0], "step": 1e-45}])", 0, 0},
        {R"([{"name": "s", "center": [0, 0], "length": 1e7, "width": 45}])", "[]", 0, 0},
        {R"([{"name": "s", "center": [0, 0], "length": 1e38, "width": 1e38}])", "[]", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.strips) + " " + c.lines);
        AirfieldLayout l;
        auto w = warnings([&] {
            l = parse(std::string(R"({"buildings": [], "props": [], "spawn": {}, "strips": )") + c.strips +
                      R"(, "lines": )" + c.lines + "}");
        });
        EXPECT_EQ(l.strips.size(), c.kept_strips);
        ASSERT_EQ(l.lines.size(), c.kept_lines);
        // A list written as [] has nothing to drop and expects no warning. The millimetre line
        // expects 0 for its strips and 1 for its lines.
        EXPECT_EQ(w.size(), (c.kept_strips || std::string(c.strips) == "[]" ? 0u : 1u) +
                                (c.kept_lines || std::string(c.lines) == "[]" ? 0u : 1u));
        for (const auto& line : l.lines) EXPECT_EQ(int(Airfield::line_copies(line).size()), line.pieces());
    }
    // A line never read from a file is held to the same cap.
    EXPECT_TRUE(Airfield::line_copies({"Lamp", {0, 0}, {600, 0}, 0.001f}).empty());
}

TEST(AirfieldLayout, MissingFileGivesEmptyWithWarning) {
    AirfieldLayout l;
    auto w = warnings([&] { l = AirfieldLayout::read("data/no_such_airfield.json"); });
    EXPECT_TRUE(l.empty());
    EXPECT_FALSE(w.empty());
}

TEST(Airfield, StripTopsStepDownAndKeepAFloor) {
    // The arguments are the strip's index and the number of strips. Each of these lies 4 mm under
    // the one before, as overlapping strips in one plane would flicker.
    EXPECT_FLOAT_EQ(Airfield::strip_top(0, 3), 0.05f);
    EXPECT_FLOAT_EQ(Airfield::strip_top(1, 3), 0.046f);
    EXPECT_FLOAT_EQ(Airfield::strip_top(2, 3), 0.042f);
    // However many strips, the last stays above the ground and below the one before.
    for (int n : {12, 14, 40}) {
        SCOPED_TRACE(n);
        // At 4 mm a step the last of 14 strips would be at 0.05 - 13 * 0.004 = -0.002, under the
        // ground, so with many strips the steps have to shrink. The 1e-6 allows for float
        // rounding.
        EXPECT_GE(Airfield::strip_top(n - 1, n), Airfield::STRIP_FLOOR - 1e-6f);
        EXPECT_LT(Airfield::strip_top(n - 1, n), Airfield::strip_top(n - 2, n));
    }
}

TEST(Airfield, PropLineCopies) {
    struct Case {
        const char* node;
        Vec2 to;
        std::vector<float> along;
    };
    // The step is 4 throughout. A lamp stands wherever a step starts, the line's end included: 10
    // m gives 0, 4, 8. A fence section is placed by its middle, half a step on: 2, 6, 10. A line
    // shorter than the step still gets one copy.
    const Case cases[] = {
        {"Lamp", {10, 0}, {0, 4, 8}},
        {"Fence_Section", {10, 0}, {2, 6, 10}},
        {"Fence_Section", {8, 0}, {2, 6, 10}},
        {"Lamp", {3, 0}, {0}},
        {"Lamp", {0, 8}, {0, 4, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.node) + " to " + std::to_string(c.to.x) + "," + std::to_string(c.to.y));
        AirfieldLayout::PropLine line{c.node, {0, 0}, c.to, 4.0f};
        auto copies = Airfield::line_copies(line);
        ASSERT_EQ(copies.size(), c.along.size());
        Vec3 d = glm::normalize(Vec3(c.to.x, 0, c.to.y));
        for (size_t i = 0; i < copies.size(); ++i) {
            EXPECT_NEAR(glm::distance(copies[i].origin, d * c.along[i]), 0.0f, 1e-4f);
            // Local x along the line, y up, z = d x up.
            EXPECT_NEAR(glm::distance(copies[i].basis[0], d), 0.0f, 1e-5f);
            EXPECT_NEAR(glm::distance(copies[i].basis[1], Vec3(0, 1, 0)), 0.0f, 1e-5f);
            // For a line along +x this is +z, for one along +z it is -x. The order of the cross
            // product keeps the basis from being a mirror image.
            EXPECT_NEAR(glm::distance(copies[i].basis[2], glm::cross(d, Vec3(0, 1, 0))), 0.0f, 1e-5f);
        }
    }
}

TEST(Airfield, SpawnTurnsPlusZTowardPlusXAndWarnsOnAMissingName) {
    Airfield a;
    a.layout = parse(FULL);
    // spawn() needs just the layout, so nothing is built. [100, 200, 90] is x, z and degrees, and
    // the quarter turn takes +z to +x.
    Transform t = a.spawn("player");
    EXPECT_NEAR(glm::distance(t.origin, Vec3(100, 0, 200)), 0.0f, 1e-4f);
    EXPECT_NEAR(glm::distance(t.basis[2], Vec3(1, 0, 0)), 0.0f, 1e-5f);
    Transform missing;
    auto w = warnings([&] { missing = a.spawn("nowhere"); });
    EXPECT_EQ(missing, Transform());
    EXPECT_EQ(w.size(), 1u);
}

TEST(Spawns, BotSpotsFillPadsInTurnsAndRows) {
    // Two pads, both unrotated.
    std::vector<Transform> pads = {Transform(Vec3(0, 0, 0)), Transform(Vec3(100, 0, 0))};
    struct Case {
        int bot;
        Vec3 at;
    };
    // Bots are dealt to the pads in turn, then fill rows of five, 2.6 m apart, from x = -5.2. Bot
    // 10 goes to pad 10 % 2 = 0 and slot 10 / 2 = 5, the first place of the second row: x = -5.2,
    // z = 2.6.
    const Case cases[] = {
        {0, {-5.2f, 0, 0}}, {1, {100 - 5.2f, 0, 0}}, {2, {-2.6f, 0, 0}}, {3, {100 - 2.6f, 0, 0}},
        {4, {0, 0, 0}},     {10, {-5.2f, 0, 2.6f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bot);
        EXPECT_NEAR(glm::distance(Spawns::bot_spot(pads, c.bot).origin, c.at), 0.0f, 1e-4f);
    }
    // A turned pad carries its rows with it.
    std::vector<Transform> turned = {Airfield::placed(0, 0, 0, 90)};
    // A turn of 90 degrees takes local x to world -z, so the first place, at x = -5.2, comes out
    // at z = 5.2.
    EXPECT_NEAR(glm::distance(Spawns::bot_spot(turned, 0).origin, Vec3(0, 0, 5.2f)), 0.0f, 1e-4f);

    // Without bot spawns, the one pad is the spawn "player".
    Airfield a;
    a.layout = parse(R"({"strips": [], "buildings": [], "props": [], "lines": [], "spawn": {"player": [7, 8, 0]}})");
    auto p = Spawns::bot_pads(a);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].origin, Vec3(7, 0, 8));
    a.layout = parse(FULL);
    p = Spawns::bot_pads(a);
    // With bot_spawns in the layout those are the pads, and the player spawn adds none. The second
    // has rot 180, so its +z points to world -z.
    ASSERT_EQ(p.size(), 2u);
    EXPECT_NEAR(glm::distance(p[1].basis[2], Vec3(0, 0, -1)), 0.0f, 1e-5f);
}
