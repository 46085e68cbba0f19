/*
 * Collects the generators, runs them and writes what they produce. Registrar objects fill the list
 * while static objects are being set up; run_generators then works through a sorted copy and hands
 * each generator the same Output, which records the paths and leaves unchanged files alone.
 */
#include "kit.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace ag {
namespace {
// The list is created on first use, so a Registrar in another source file can add to it whatever
// the order of static initialisation.
std::vector<Generator>& registry() {
    static std::vector<Generator> r;
    return r;
}
}  // namespace

Registrar::Registrar(const char* name, GeneratorFn fn) { registry().push_back({name, std::move(fn)}); }

std::vector<Generator> generators() {
    auto g = registry();
    std::stable_sort(g.begin(), g.end(), [](const Generator& a, const Generator& b) { return a.name < b.name; });
    return g;
}

bool run_generators(Output& out, const std::string& filter) {
    bool ok = true;
    for (auto& g : generators()) {
        if (!filter.empty() && g.name.find(filter) == std::string::npos) continue;
        // A failure is remembered but does not stop the remaining generators.
        if (!g.run(out)) {
            std::fprintf(stderr, "assetgen: generator %s failed\n", g.name.c_str());
            ok = false;
        }
    }
    return ok;
}

bool fail(const std::string& generator, const std::string& why) {
    std::fprintf(stderr, "assetgen: %s: %s\n", generator.c_str(), why.c_str());
    return false;
}

bool Output::write(const std::string& relative, const std::vector<uint8_t>& bytes) {
    namespace fs = std::filesystem;
    fs::path p = _root / relative;
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    if (ec) return fail("output", "cannot create " + p.parent_path().string());
    // Recorded before the comparison, so unchanged files are listed too.
    _written.push_back(relative);
    {
        std::ifstream in(p, std::ios::binary);
        if (in) {
            std::vector<uint8_t> old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (old == bytes) return true;
        }
    }
    // The temporary file lies beside its target, so the rename stays within one file system.
    fs::path tmp = p;
    tmp += ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        o.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!o.good()) return fail("output", "cannot write " + tmp.string());
    }
    fs::rename(tmp, p, ec);
    if (ec) return fail("output", "cannot replace " + p.string());
    return true;
}

}  // namespace ag
