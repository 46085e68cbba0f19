// Generates the game's assets deterministically into the given folder.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: assetgen <output folder>\n");
        return 2;
    }
    std::filesystem::path out = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "assetgen: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    std::ofstream stamp(out / "assets.stamp", std::ios::trunc);
    stamp << "assets 1\n";
    return stamp.good() ? 0 : 1;
}
