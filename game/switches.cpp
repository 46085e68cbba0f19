/*
 * Turns command-line arguments into a dictionary of switches, where a bare key holds true and a
 * key with a value holds its text, and reads them back as a flag or as text.
 */
#include "game/switches.h"

#include "engine/core/log.h"

namespace game {

Switches Switches::parse(const std::vector<std::string>& args) {
    Switches s;
    for (const auto& a : args) {
        if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
            eng::Log::warn("SWITCHES: ignoring '" + a + "' (switches look like --key or --key=value)");
            continue;
        }
        auto eq = a.find('=');
        // For "--fps=60" the '=' is at 5, so the key is the 3 characters from 2. Only the first
        // '=' splits, so "--a=b=c" keeps "b=c".
        std::string key = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        if (key.empty()) {
            eng::Log::warn("SWITCHES: ignoring '" + a + "' (no key)");
            continue;
        }
        if (eq == std::string::npos)
            s._values.set(key, eng::Variant(true));
        else
            s._values.set(key, eng::Variant(a.substr(eq + 1)));
    }
    return s;
}

Switches Switches::parse(int argc, char** argv) {
    std::vector<std::string> args;
    // Starts at 1 to pass over the program name.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parse(args);
}

bool Switches::flag(const std::string& key) const {
    if (!_values.has(key)) return false;
    const eng::Variant& v = _values.get(key);
    if (v.is_bool()) return v.as_bool();
    std::string t = v.as_string();
    // `has` is true even for "--key=0"; this reads the value, and text outside these four counts
    // as on.
    return !(t == "0" || t == "false" || t == "no" || t == "off");
}

std::string Switches::get(const std::string& key, const std::string& def) const {
    if (!_values.has(key)) return def;
    const eng::Variant& v = _values.get(key);
    return v.is_bool() ? (v.as_bool() ? "true" : "false") : v.as_string();
}

}  // namespace game
