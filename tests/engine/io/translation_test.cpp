#include <gtest/gtest.h>

#include "engine/io/translation.h"

using namespace eng;

TEST(Translation, PlaceholdersLocalesAndMissingKeys) {
    Translation::clear();
    ASSERT_EQ(Translation::load_csv_text("key,ru,en\n"
                                         "HUD_SPEED,\"Скорость: %d км/ч\",Speed: %d km/h\n"
                                         "HELLO,\"Привет, %s!\",\"Hello, %s!\"\n"
                                         "ONLY_RU,Только,\n"),
              3);
    EXPECT_EQ(Translation::locale(), "ru");
    EXPECT_EQ(trf("HUD_SPEED", {120}), "Скорость: 120 км/ч");
    EXPECT_EQ(trf("HELLO", {"Аня"}), "Привет, Аня!");

    Translation::set_locale("en");
    EXPECT_EQ(trf("HUD_SPEED", {120}), "Speed: 120 km/h");
    EXPECT_EQ(tr("ONLY_RU"), "Только") << "falls back to ru";

    // A missing key shows the key; a missing argument leaves its placeholder as written, an
    // extra one is dropped, and an argument's own placeholders are not filled again.
    EXPECT_EQ(tr("NO_SUCH_KEY"), "NO_SUCH_KEY");
    EXPECT_EQ(trf("HUD_SPEED", {}), "Speed: %d km/h");
    EXPECT_EQ(trf("HELLO", {"Аня", 7}), "Hello, Аня!");
    EXPECT_EQ(trf("NO_SUCH_KEY", {1}), "NO_SUCH_KEY");
    EXPECT_EQ(trf("HELLO", {"%s%n%x"}), "Hello, %s%n%x!");
    Translation::set_locale("ru");
}
