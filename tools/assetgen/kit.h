#pragma once
// The asset generator's framework. Each content area adds a file (models_<area>.cpp,
// sounds_<area>.cpp, ...) that registers its generators with ASSETGEN_GENERATOR; main runs
// them all, sorted by name, so output never depends on link order.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ag {

// Where generators write. Paths are relative to the asset folder ("models/jeep.glb").
class Output {
public:
    explicit Output(std::filesystem::path root) : _root(std::move(root)) {}
    // Writes atomically, and only when the bytes changed (keeps timestamps stable).
    bool write(const std::string& relative, const std::vector<uint8_t>& bytes);
    const std::filesystem::path& root() const { return _root; }
    const std::vector<std::string>& written() const { return _written; }

private:
    std::filesystem::path _root;
    std::vector<std::string> _written;
};

using GeneratorFn = std::function<bool(Output&)>;

struct Generator {
    std::string name;
    GeneratorFn run;
};

struct Registrar {
    Registrar(const char* name, GeneratorFn fn);
};

// Every registered generator, sorted by name.
std::vector<Generator> generators();
// Runs the generators whose name contains filter (all when empty). False if any failed.
bool run_generators(Output& out, const std::string& filter = {});

// Fails a generator with a message (generators return its value).
bool fail(const std::string& generator, const std::string& why);

}  // namespace ag

#define ASSETGEN_GENERATOR(id)                                    \
    static bool assetgen_##id(ag::Output& out);                   \
    static const ag::Registrar assetgen_reg_##id(#id, assetgen_##id); \
    static bool assetgen_##id(ag::Output& out)
