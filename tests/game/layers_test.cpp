// The folders of game/ stand in layers: each includes game/core and the folders below it, never
// one above, so a reader can follow any value downwards and a subsystem can be built without
// those above it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

// The position in the list is the layer, lowest first. A new folder under game/ must be added here
// at its right height, or the test reports it as unknown.
const std::vector<std::string> LAYERS = {"core",    "world", "items", "combat", "cargo", "vehicles",
                                         "player",  "net",   "bots",  "ui",     "app"};

// Gives -1 for a folder outside the list, which callers must test before comparing layers.
int layer_of(const std::string& folder) {
    for (size_t i = 0; i < LAYERS.size(); ++i)
        if (LAYERS[i] == folder) return int(i);
    return -1;
}

TEST(Layers, NoFolderOfTheGameIncludesOneAboveIt) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(KOLBRANT_SOURCE_DIR) / "game";
    // Matches quoted includes with a folder after game/ and captures that folder; engine and
    // system headers do not match.
    const std::regex include(R"re(#include\s+"game/([a-z_]+)/[^"]+")re");
    std::vector<std::string> up, unknown;
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const fs::path rel = fs::relative(e.path(), root);
        if (rel.begin() == rel.end() || std::next(rel.begin()) == rel.end()) continue;  // game/main.cpp
        const std::string folder = rel.begin()->string();
        const int from = layer_of(folder);
        if (from < 0) {
            unknown.push_back(rel.string());
            continue;
        }
        ++files;
        std::ifstream in(e.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            // Includes within one folder give equal layers and pass; only a higher target is
            // reported.
            const int to = layer_of(m[1]);
            if (to < 0)
                unknown.push_back(rel.string() + " -> " + m[1].str());
            else if (to > from)
                up.push_back(rel.string() + " -> " + line);
        }
    }
    // Guards against a wrong root: a scan that found next to nothing would otherwise pass.
    EXPECT_GT(files, 100);
    // The message is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(unknown.empty()) << "a folder outside the layer list: " << unknown.front();
    std::string list;
    for (const auto& u : up) list += "\n  " + u;
    EXPECT_TRUE(up.empty()) << "includes that run up the layers:" << list;
}

}  // namespace
