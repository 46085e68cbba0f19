/*
 * Checks how command-line arguments become switches, from raw strings to typed reads. Simple cases
 * go through Switches::parse and are read back as presence, text, flag, number or positions.
 * Others catch the log's warnings while parse runs, since parse itself checks values against the
 * switch table and drops, clamps or defaults the bad ones. The last tests hold that table to its
 * own rules and to the key list in the developer page, so a new switch needs an entry in both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <set>

#include "engine/core/log.h"
#include "game/core/switches.h"

using game::Switches;

TEST(Switches, CommandLineTable) {
    struct Case {
        std::vector<std::string> args;
        std::string key;
        bool present;
        std::string text;   // raw value
        // The two readings part on --gear=true: get returns "true" as typed, while value returns
        // an empty string, so the word does not pass for a value.
        std::string value;  // as a reader that takes a value sees it
    };
    const Case cases[] = {
        {{"--gear"}, "gear", true, "", ""},
        {{"--gear=true"}, "gear", true, "true", ""},
        {{"--a=b=c"}, "a", true, "b=c", "b=c"},
        {{"--shot=/tmp/x.png"}, "shot", true, "/tmp/x.png", "/tmp/x.png"},
        {{"--hour=6", "--hour=18"}, "hour", true, "18", "18"},    // the later one wins
        {{"--scale="}, "scale", true, "", ""},
        {{"stray", "-x", "--", "--=v"}, "stray", false, "", ""},  // junk is skipped
        {{"--noveg", "x"}, "x", false, "", ""},
    };
    for (const auto& c : cases) {
        auto s = Switches::parse(c.args);
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(s.has(c.key), c.present);
        EXPECT_EQ(s.get(c.key), c.text);
        EXPECT_EQ(s.value(c.key), c.value);
    }
    auto junk = Switches::parse({"stray", "-x", "--", "--=v", "--ok"});
    EXPECT_EQ(junk.values().size(), 1u);
    EXPECT_TRUE(junk.flag("ok"));
    // Being present is not enough for a flag: =false turns it off.
    EXPECT_FALSE(Switches::parse({"--headless=false"}).flag("headless"));
    EXPECT_FALSE(junk.flag("missing"));
}

TEST(Switches, NumbersAndPositions) {
    auto s = Switches::parse({"--frames=1", "--bench=10.5", "--hour=abc", "--side", "--salvo=100,200,3,40",
                              "--at=5,,x", "--timescale=1e999"});
    EXPECT_EQ(s.number("frames", 120), 1);
    EXPECT_DOUBLE_EQ(s.number("bench", 0), 10.5);
    EXPECT_EQ(s.number("hour", 12), 12);       // malformed: the default
    EXPECT_EQ(s.number("side", -1), -1);       // no value: the default
    EXPECT_EQ(s.number("missing", 7), 7);
    EXPECT_EQ(s.number("timescale", 1), 1);    // out of range is no number
    auto p = s.positions("salvo");
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(*p[0], 100);
    EXPECT_EQ(*p[3], 40);
    auto at = s.positions("at");
    // An empty or unreadable field keeps its place as an entry without a value, so 5,,x gives
    // three entries and later fields do not slide into earlier slots.
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(*at[0], 5);
    EXPECT_FALSE(at[1]);
    EXPECT_FALSE(at[2]);
    EXPECT_TRUE(s.positions("side").empty());
}

namespace {

// The warnings of one parse.
struct Warnings {
    std::vector<std::string> lines;
    int sink;
    Warnings() {
        eng::Log::set_console(false);
        sink = eng::Log::add_sink([this](eng::Log::Level l, const std::string& line) {
            if (l == eng::Log::Level::Warning) lines.push_back(line);
        });
    }
    ~Warnings() {
        eng::Log::remove_sink(sink);
        eng::Log::set_console(true);
    }
    std::string all() const {
        std::string s;
        for (const auto& l : lines) s += l + "\n";
        return s;
    }
};

}  // namespace

TEST(Switches, TheTableWarnsOfUnknownKeysAndBadValues) {
    struct Case {
        std::vector<std::string> args;
        std::string key;
        // Read present and value together to tell the outcomes apart: --side=1.5 is dropped
        // (false, ""), --bots=150 is clamped (true, "100"), and --drop=9000 stays present with an
        // empty value, so its default is read (true, "").
        bool present;       // after the check
        std::string value;  // as a reader that takes a value sees it
        std::string warning;  // a part of the one warning; "" for none
    };
    const Case cases[] = {
        {{"--mode=real", "--noveg", "--at=1,2", "--hour=6.5", "--open"}, "hour", true, "6.5", ""},
        {{"--nojunge"}, "nojunge", true, "", "unknown switch --nojunge (did you mean --nojungle?)"},
        {{"--gearinv"}, "gearinv", true, "", "did you mean --gear_inv?"},
        {{"--zzzzzz=1"}, "zzzzzz", true, "1", "unknown switch --zzzzzz (the README lists"},
        {{"--hour=30"}, "hour", false, "", "--hour=30 is outside 0..24; the switch is left out"},
        {{"--hour=6", "--hour=abc"}, "hour", false, "", "--hour=abc is not a number"},  // the later one is checked
        {{"--bots=150"}, "bots", true, "100", "--bots=150 is outside 0..100; using 100"},  // clamps
        {{"--bots=2.5"}, "bots", false, "", "is not a whole number"},
        {{"--frames=-5"}, "frames", true, "1", "using 1"},
        {{"--side=1.5"}, "side", false, "", "is not a whole number"},
        {{"--stance=-1"}, "stance", false, "", "outside 0..2"},
        {{"--drop=9000"}, "drop", true, "", "--drop=9000 is outside 0..5000; using the default"},
        {{"--frames=x"}, "frames", true, "", "using the default"},
        {{"--mode=fast"}, "mode", false, "", "--mode=fast takes simple or real;"},
        {{"--mode"}, "mode", false, "", "takes simple or real"},
        {{"--open=map"}, "open", false, "", "takes main or net or no value"},
        {{"--open=net"}, "open", true, "net", ""},
        {{"--scale3d=24.9"}, "scale3d", true, "", "outside 25..100"},
        {{"--shot=/tmp/a=b.png", "--noveg=1"}, "shot", true, "/tmp/a=b.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        // Must exist before parse, which logs as it runs; a new one for each case keeps earlier
        // warnings out of the count.
        Warnings w;
        auto s = Switches::parse(c.args);
        EXPECT_EQ(s.has(c.key), c.present);
        EXPECT_EQ(s.value(c.key), c.value);
        if (c.warning.empty()) {
            EXPECT_TRUE(w.lines.empty()) << w.all();
        } else {
            // An assert, not an expect: it ends the test when the list is empty, before lines[0]
            // is read.
            ASSERT_EQ(w.lines.size(), 1u) << w.all();
            EXPECT_NE(w.lines[0].find(c.warning), std::string::npos) << w.lines[0];
        }
    }
    // A dropped value reads as the table's default.
    Warnings quiet;
    // No fallback is passed to number() below, so the table supplies it: --frames=x reads as 120,
    // whereas --frames=-5 above was clamped to 1.
    auto s = Switches::parse({"--drop=9000", "--frames=x", "--scale3d", "--bench=0"});
    EXPECT_EQ(s.number("drop"), 300);
    EXPECT_EQ(s.number("frames"), 120);
    EXPECT_EQ(s.number("scale3d"), 100);
    EXPECT_EQ(s.number("bench"), 10);
    EXPECT_EQ(Switches::nearest("a"), "");  // too short to guess
    EXPECT_EQ(Switches::nearest("noshadows"), "noshadow");
}

TEST(Switches, EveryTableEntryIsWellFormed) {
    std::set<std::string_view> keys;
    for (const auto& e : Switches::table()) {
        SCOPED_TRACE(std::string(e.key));
        EXPECT_TRUE(keys.insert(e.key).second) << "twice in the table";
        // The same characters as in the pattern that reads the developer page below; a key with a
        // dash or a capital would be cut short or missed there.
        EXPECT_EQ(e.key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string_view::npos);
        EXPECT_FALSE(e.help.empty());
        // Compared by address: the lookup must return the table's own element, not a copy.
        EXPECT_EQ(Switches::entry(e.key), &e);
        if (e.kind == Switches::Kind::Number || e.kind == Switches::Kind::Integer) {
            EXPECT_LE(e.min, e.max);
            // NaN marks an entry without a default. It compares false with every number, so the
            // range checks would fail on it.
            if (!std::isnan(e.def)) {
                EXPECT_GE(e.def, e.min);
                EXPECT_LE(e.def, e.max);
            }
        }
        if (e.kind == Switches::Kind::Choice) {
            EXPECT_FALSE(e.choices.empty());
        }
    }
}

// The developer page's list of the game's switches and the table name the same keys.
TEST(Switches, TheDeveloperPageListsEveryKeyOfTheTable) {
    std::ifstream in(std::string(KOLBRANT_SOURCE_DIR) + "/docs/DEVELOPERS.md");
    ASSERT_TRUE(in);
    std::set<std::string> documented;
    // list turns on at the introducing sentence and rows at the first table row after it. The
    // first line after those rows that is not a row ends the reading, so later tables in the page
    // are not taken in.
    bool list = false, rows = false;
    const std::regex key("`--([a-z0-9_]+)");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Switches are `--key`", 0) == 0) list = true;
        if (!list) continue;
        if (line.rfind("|", 0) == 0) {
            rows = true;
            // One row may name several keys. The capture stops at the first character outside the
            // set, so --hour=6 in a cell gives hour.
            for (std::sregex_iterator m(line.begin(), line.end(), key), end; m != end; ++m) documented.insert((*m)[1]);
        } else if (rows) {
            break;
        }
    }
    std::set<std::string> table;
    for (const auto& e : Switches::table()) table.insert(std::string(e.key));
    // If the introducing sentence is reworded, nothing is collected; stopping here gives one clear
    // message instead of a failure for each key.
    ASSERT_FALSE(documented.empty()) << "no switch list in docs/DEVELOPERS.md";
    for (const auto& k : table) EXPECT_TRUE(documented.count(k)) << "--" << k << " is not in docs/DEVELOPERS.md";
    for (const auto& k : documented) EXPECT_TRUE(table.count(k)) << "--" << k << " is in docs/DEVELOPERS.md but not the table";
}
