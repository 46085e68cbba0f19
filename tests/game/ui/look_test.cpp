// The derived modal flag and the plain-text rule for outside text.
#include <gtest/gtest.h>

#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "game/core/modal_screens.h"
#include "game/ui/ui_look.h"

using game::ModalScreens;

TEST(ModalScreens, FlagIsWhetherAnyScreenIsOpen) {
    eng::SceneTree tree;
    auto* menu = tree.root()->add<eng::Node>("Menu");
    auto* settings = tree.root()->add<eng::Node>("Settings");
    auto* map = tree.root()->add<eng::Node>("Map");
    ModalScreens m;
    EXPECT_FALSE(m);
    m.open(menu);
    m.open(menu);  // twice is once
    m.open(settings);
    m.close(menu);
    EXPECT_TRUE(m) << "the settings screen is still open over the closed menu";
    m.close(settings);
    m.close(settings);
    EXPECT_FALSE(m);

    // The chat line over the map: closing the chat leaves the map modal; the map closing while
    // the chat is open leaves nothing held once the chat closes.
    m.open(map);
    m.open(map, "chat");
    EXPECT_TRUE(m.any_but(map, "chat"));
    m.close(map, "chat");
    EXPECT_TRUE(m);
    m.open(map, "chat");
    m.close(map);
    m.close(map, "chat");
    EXPECT_FALSE(m);

    // A screen freed while open lets go.
    m.open(menu);
    EXPECT_EQ(m.open_names(), std::vector<std::string>{"Menu"});
    menu->queue_free();
    tree.step(1);
    EXPECT_FALSE(m);
    m.open(nullptr, "test");
    EXPECT_TRUE(m.is_open(nullptr, "test"));
    m.clear();
    EXPECT_FALSE(m);
}

TEST(Look, OutsideTextIsShownAsItCameButSafe) {
    using game::look::plain_text;
    struct Case {
        std::string in;
        size_t cap;
        std::string out;
    };
    for (const Case& c : {
             Case{"%s%n%d", 32, "%s%n%d"},                          // never a format
             Case{"a\nb\rc\td\x7f", 32, "a b c d "},                 // no fake lines
             Case{"Иван: привет", 32, "Иван: привет"},               // Cyrillic kept whole
             Case{"bad\xff\xfeutf", 32, "bad??utf"},
             Case{"\xd0", 32, "?"},                                  // a cut sequence
             Case{"abcdef", 4, "abc\u2026"},
             Case{"абвгде", 3, "аб\u2026"},
             Case{"abcd", 4, "abcd"},
             Case{"", 4, ""},
         }) {
        EXPECT_EQ(plain_text(c.in, c.cap), c.out) << c.in;
    }
}
