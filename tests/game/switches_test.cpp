#include <gtest/gtest.h>

#include "game/switches.h"

using game::Switches;

TEST(Switches, KeysValuesAndJunk) {
    auto s = Switches::parse({"--headless", "--map=jungle", "--scale=", "stray", "-x", "--", "--=v"});
    EXPECT_TRUE(s.flag("headless"));
    EXPECT_EQ(s.get("map"), "jungle");
    EXPECT_TRUE(s.has("scale"));
    EXPECT_EQ(s.get("scale", "d"), "");
    EXPECT_FALSE(s.has("stray"));
    EXPECT_EQ(s.values().size(), 3u);
    EXPECT_FALSE(Switches::parse({"--headless=false"}).flag("headless"));
}
