// The sides file typed once: the shipped file reads without a word, a broken one warns once per
// fault and falls back to the defaults, a missing one gives two plain grey sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/variant.h"
#include "engine/io/paths.h"
#include "game/combat/side_catalogue.h"
#include "support/scratch_dir.h"

using game::FlagDiag;
using game::FlagRect;
using game::FlagRing;
using game::FlagStar;
using game::SideCatalogue;

namespace {

// Compared with exact equality further down, so the channels are spelled as the division 128/255
// and not as a rounded 0.5.
const eng::Color GREY(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f);

// Warnings and errors written while it lives.
struct Said {
    std::vector<std::string> lines;
    int sink;
    // The sink keeps a pointer to this object, so it has to stay where it was built; a copy would
    // leave the sink writing into the original. Create it before the load it is meant to observe.
    Said() {
        eng::Log::set_console(false);
        sink = eng::Log::add_sink([this](eng::Log::Level l, const std::string& line) {
            if (l != eng::Log::Level::Info) lines.push_back(line);
        });
    }
    // The destructor body runs before the members go, so the sink is removed while `lines` still
    // exists.
    ~Said() { eng::Log::remove_sink(sink); }
    // Counts lines, not occurrences: a line holding the text twice still counts once.
    int count(const std::string& part) const {
        return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
    }
};

}  // namespace

TEST(SideCatalogue, ShippedFileReadsWithoutAWord) {
    Said said;
    SideCatalogue c = SideCatalogue::load(eng::Paths::resource(SideCatalogue::DATA_PATH));
    // Comparing with an empty list, instead of asking for emptiness, makes a failure print the
    // unexpected lines.
    EXPECT_EQ(said.lines, std::vector<std::string>{});
    ASSERT_EQ(c.sides.size(), 2u);
    EXPECT_EQ(c.player, 0);
    EXPECT_EQ(c.sides[1].short_name, "SIDE_SHORT_1");
    // The expected colour goes through the same parser, so this checks which colour was stored,
    // not how hex is read.
    EXPECT_EQ(c.sides[0].color, *SideCatalogue::color_of("#3f7fd0"));
    // Each form read into its own type with the file's numbers.
    ASSERT_EQ(c.sides[0].flag.size(), 3u);
    ASSERT_EQ(c.sides[1].flag.size(), 4u);
    // `get_if` gives null for another form, so the assertion below must come before the fields are
    // read.
    const auto* band = std::get_if<FlagRect>(&c.sides[0].flag[1].form);
    ASSERT_TRUE(band);
    EXPECT_FLOAT_EQ(band->y, 0.4f);
    EXPECT_FLOAT_EQ(band->h, 0.2f);
    const auto* star = std::get_if<FlagStar>(&c.sides[0].flag[2].form);
    ASSERT_TRUE(star);
    EXPECT_EQ(star->points, 5);
    EXPECT_FLOAT_EQ(star->u, 0.22f);
    ASSERT_TRUE(std::holds_alternative<FlagDiag>(c.sides[1].flag[1].form));
    EXPECT_FLOAT_EQ(std::get<FlagDiag>(c.sides[1].flag[1].form).width, 0.28f);
    ASSERT_TRUE(std::holds_alternative<FlagRing>(c.sides[1].flag[2].form));
    EXPECT_EQ(c.sides[1].flag[2].color, *SideCatalogue::color_of("#b8342b"));
    // The vehicles' spots, right flank negative.
    ASSERT_EQ(c.spots["jeep"].size(), 2u);
    EXPECT_EQ(c.spots["jeep"][1].out, -1.0f);
    EXPECT_FLOAT_EQ(c.spots["cargo_plane"][0].w, 1.8f);
    EXPECT_FLOAT_EQ(c.spots["cargo_plane"][0].at.z, -6.0f);
}

TEST(SideCatalogue, BrokenFileWarnsOncePerFaultAndFallsBack) {
    testsupport::ScratchDir dir("side_catalogue");
    const std::string path = dir.str() + "/sides.json";
    // The stream is a temporary that closes at the end of this statement, which puts the text on
    // disk before `load` opens it.
    std::ofstream(path) << R"({
      "player": 3,
      "sides": [{
        "name": "SIDE_NAME_0", "short": "SIDE_SHORT_0", "color": "blue",
        "flag": [
          {"color": "#fff", "rect": [0, 0, 1]},
          {"color": "#123456", "star": [0.5, 0.5, 2.0, 5]},
          {"color": "#000"},
          {"colour": "#000", "ring": [0.5, 0.5, 0.2, 0.1]},
          {"color": "#abc", "diag": "wide"}
        ]
      }],
      "spots": {"jeep": [[1, 2, 3, 1, 0.6, 0.4], [1, 2], [1, 2, 3, -1, 0, 0.4]]}
    })";
    Said said;
    SideCatalogue c = SideCatalogue::load(path);
    // Indices count from 0 in the file's order, and a dropped shape keeps its number: 2 has no
    // form, yet the next ones are still 3 and 4. Shape 3 yields two warnings, since the misspelt
    // key is unknown and also leaves the colour missing.
    const char* faults[] = {
        "сторона 0, не цвет \"blue\", взят серый",
        "фигура 0, rect: нет \"h\", взято 0",
        "фигура 1, star: \"radius\" вне 0..1, взято 1",
        "фигура 2, нет формы",
        "фигура 3, неизвестный ключ \"colour\"",
        "фигура 3, нет цвета, взят белый",
        "фигура 4, diag: \"width\" не число, взято 0",
        "сторон 1, нужно 2",
        "\"player\" не номер стороны 3, взята 0",
        "места jeep, 1: нет места",
        "места jeep, 2: \"w\" вне 0.01..20, взято 0.01",
    };
    for (const char* f : faults) EXPECT_EQ(said.count(f), 1) << f;
    // With each expected text found once, an equal total proves that no further warning was
    // written.
    EXPECT_EQ(said.lines.size(), std::size(faults)) << testing::PrintToString(said.lines);
    EXPECT_EQ(said.count(path), int(said.lines.size()));  // every line names the file

    // Too few sides: a plain grey one added; the home side back inside.
    ASSERT_EQ(c.sides.size(), 2u);
    EXPECT_EQ(c.player, 0);
    EXPECT_EQ(c.sides[1].name, "SIDE_NAME_1");
    EXPECT_TRUE(c.sides[1].flag.empty());
    EXPECT_EQ(c.sides[0].color, GREY);
    // The shape without a form is left out; the others keep what they had, with defaults.
    ASSERT_EQ(c.sides[0].flag.size(), 4u);
    const auto& rect = std::get<FlagRect>(c.sides[0].flag[0].form);
    EXPECT_EQ(rect.w, 1.0f);
    // The list [0, 0, 1] ends before the height: the width 1 is kept and only the height becomes
    // 0.
    EXPECT_EQ(rect.h, 0.0f);
    EXPECT_EQ(std::get<FlagStar>(c.sides[0].flag[1].form).radius, 1.0f);
    EXPECT_EQ(c.sides[0].flag[2].color, eng::Color(1.0f));
    EXPECT_EQ(std::get<FlagDiag>(c.sides[0].flag[3].form).width, 0.0f);
    // The two-number entry is dropped, so index 1 holds the file's third spot, whose width 0 was
    // raised to 0.01.
    ASSERT_EQ(c.spots["jeep"].size(), 2u);
    EXPECT_EQ(c.spots["jeep"][1].out, -1.0f);
    EXPECT_EQ(c.spots["jeep"][1].w, 0.01f);
}

TEST(SideCatalogue, MissingOrUnreadableFileGivesTwoPlainSides) {
    // A failed ASSERT leaves only this lambda, so the caller's later checks still run.
    auto two_plain = [](const SideCatalogue& c) {
        ASSERT_EQ(c.sides.size(), 2u);
        EXPECT_EQ(c.player, 0);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(c.sides[size_t(i)].name, "SIDE_NAME_" + std::to_string(i));
            EXPECT_EQ(c.sides[size_t(i)].short_name, "SIDE_SHORT_" + std::to_string(i));
            EXPECT_EQ(c.sides[size_t(i)].color, GREY);
            EXPECT_TRUE(c.sides[size_t(i)].flag.empty());
        }
        EXPECT_TRUE(c.spots.empty());
    };
    testsupport::ScratchDir dir("side_catalogue_missing");
    const std::string garbled = dir.str() + "/garbled.json";
    // Cut off inside the array so that parsing fails; the loop expects the same message as for an
    // absent file.
    std::ofstream(garbled) << "{\"sides\": [";
    for (const std::string& path : {std::string(), dir.str() + "/none.json", garbled}) {
        SCOPED_TRACE(path);
        // A fresh listener each round keeps one path's warnings out of the next path's count.
        Said said;
        two_plain(SideCatalogue::load(path));
        // An empty path is reported under the default data path, so the message still names a
        // file.
        EXPECT_EQ(said.count("СТОРОНЫ: нет файла " + (path.empty() ? std::string(SideCatalogue::DATA_PATH) : path) +
                             ", две стороны без флагов"),
                  1);
    }
    // A file that is JSON but no dictionary.
    Said said;
    // `read` takes an already parsed value, and the text passed with it leads the warning.
    two_plain(SideCatalogue::read(eng::Variant(eng::Variant::Array{1, 2}), "list: "));
    EXPECT_EQ(said.count("list: не словарь"), 1);
}
