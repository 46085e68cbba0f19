/*
 * Checks the config text format in both directions: values written out and parsed back must keep
 * their types, and broken text must be counted as errors without an exception. Broken snippets are
 * followed by a good section, which shows that the parser recovers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/io/config_file.h"

using namespace eng;

TEST(ConfigFile, RoundTripKeepsTypes) {
    ConfigFile cfg;
    Variant list = Variant::array();
    list.as_array().push_back(Variant(int64_t(1)));
    list.as_array().push_back(Variant("two"));
    Variant dict = Variant::dict();
    dict.set("speed", Variant(2.5));
    dict.set("on", Variant(false));
    cfg.set_value("graphics", "fullscreen", Variant(true));
    cfg.set_value("graphics", "render_scale", Variant(0.75));
    cfg.set_value("meta", "runs", Variant(int64_t(-42)));
    // Quotes, a backslash, an equals sign and brackets all mean something in the format, so the
    // string survives only if it is escaped and read back as one value.
    cfg.set_value("meta", "name", Variant("Иван \"the\" \\ = [x]"));
    cfg.set_value("meta", "list", list);
    cfg.set_value("bots", "tuning", dict);
    // Infinity has no ordinary digits, so writer and parser must agree on a spelling.
    cfg.set_value("bots", "far", Variant(INFINITY));

    ConfigFile back;
    back.parse(cfg.to_text());
    EXPECT_EQ(back.errors(), 0);
    EXPECT_EQ(back.sections(), (std::vector<std::string>{"graphics", "meta", "bots"}));
    EXPECT_EQ(back.get_value("graphics", "fullscreen"), Variant(true));
    EXPECT_TRUE(back.get_value("graphics", "render_scale").is_float());
    EXPECT_DOUBLE_EQ(back.get_value("graphics", "render_scale").as_float(), 0.75);
    EXPECT_EQ(back.get_value("meta", "runs"), Variant(int64_t(-42)));
    EXPECT_EQ(back.get_value("meta", "name"), Variant("Иван \"the\" \\ = [x]"));
    EXPECT_EQ(back.get_value("meta", "list"), list);
    EXPECT_EQ(back.get_value("bots", "tuning"), dict);
    EXPECT_TRUE(std::isinf(back.get_value("bots", "far").as_float()));
    // Writing the parsed copy gives the same text, so loading and saving again changes nothing.
    EXPECT_EQ(back.to_text(), cfg.to_text());
}

TEST(ConfigFile, MalformedInputNeverThrowsAndKeepsGoodLines) {
    struct Case {
        const char* text;
        // A lower bound, as one broken line may count more than once; zero is checked exactly in
        // the loop.
        int min_errors;
    };
    const Case cases[] = {
        {"garbage line\n", 1},
        {"[unclosed\nk=1\n", 1},
        {"[s]\nk=\n", 1},
        {"[s]\nk=\"unterminated\n", 1},
        {"[s]\n=5\n", 1},
        {"[s]\nk=[1, 2\n", 1},
        {"[s]\nk={\"a\": }\n", 1},
        {"[s]\nk=1 2\n", 1},
        {"[s]\nk=\x01\xff\xfe\n", 1},
        {"", 0},
        {"\n\n; comment only\n", 0},
    };
    for (const auto& c : cases) {
        ConfigFile cfg;
        // The snippets end in a newline or are empty, so the good header starts its own line.
        // After "k=[1, 2" the unclosed list must not swallow it.
        std::string text = std::string(c.text) + "[good]\nvalue=7\n";
        ASSERT_NO_THROW(cfg.parse(text)) << c.text;
        EXPECT_GE(cfg.errors(), c.min_errors) << c.text;
        if (c.min_errors == 0) {
            EXPECT_EQ(cfg.errors(), 0) << c.text;
        }
        EXPECT_EQ(cfg.get_value("good", "value"), Variant(int64_t(7))) << c.text;
    }

    // A header that lost its bracket still holds its keys, and counts as malformed.
    ConfigFile lost;
    lost.parse("[net\nserver=\"wss://r.example/ws\"\nlogin=\"alice\"\n");
    // Only the header counts as an error; the two keys under it parse normally.
    EXPECT_EQ(lost.errors(), 1);
    EXPECT_EQ(lost.get_value("net", "login"), Variant("alice"));

    ConfigFile missing;
    // A failed load is reported by the return value and leaves the config empty.
    EXPECT_FALSE(missing.load("/nonexistent/dir/settings.cfg"));
    EXPECT_TRUE(missing.sections().empty());
}
