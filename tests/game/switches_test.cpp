#include <gtest/gtest.h>

#include "game/core/switches.h"

using game::Switches;

TEST(Switches, CommandLineTable) {
    struct Case {
        std::vector<std::string> args;
        std::string key;
        bool present;
        std::string text;   // raw value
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
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(*at[0], 5);
    EXPECT_FALSE(at[1]);
    EXPECT_FALSE(at[2]);
    EXPECT_TRUE(s.positions("side").empty());
}
