// Generates the game's assets deterministically into the given folder:
//   assetgen <output folder> [name filter]
#include <cstdio>
#include <fstream>

#include "kit.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: assetgen <output folder> [generator name filter]\n");
        return 2;
    }
    ag::Output out{std::filesystem::path(argv[1])};
    bool ok = ag::run_generators(out, argc > 2 ? argv[2] : "");
    if (!ok) return 1;
    std::string list;
    for (auto& w : out.written()) list += w + "\n";
    // Always rewritten: the build compares its time with the generator's.
    std::ofstream stamp(out.root() / "assets.stamp", std::ios::trunc);
    stamp << list;
    return stamp.good() ? 0 : 1;
}
