#pragma once
// User switches from the command line: "--key" is true, "--key=value" keeps the value text.
#include <string>
#include <vector>
#include "engine/core/variant.h"

namespace game {

class Switches {
public:
    // Anything that is not a "--" switch is warned about and skipped.
    static Switches parse(const std::vector<std::string>& args);
    static Switches parse(int argc, char** argv);

    bool has(const std::string& key) const { return _values.has(key); }
    bool flag(const std::string& key) const;
    std::string get(const std::string& key, const std::string& def = {}) const;
    const eng::Variant& values() const { return _values; }

private:
    eng::Variant _values = eng::Variant::dict();
};

}  // namespace game
