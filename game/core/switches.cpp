#include "game/core/switches.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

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
        std::string key = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        if (key.empty()) {
            eng::Log::warn("SWITCHES: ignoring '" + a + "' (no key)");
            continue;
        }
        s._values.set(key, eng::Variant(eq == std::string::npos ? std::string() : a.substr(eq + 1)));
    }
    return s;
}

Switches Switches::parse(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parse(args);
}

bool Switches::flag(const std::string& key) const {
    if (!_values.has(key)) return false;
    const eng::Variant& v = _values.get(key);
    if (v.is_bool()) return v.as_bool();
    std::string t = v.as_string();
    return !(t == "0" || t == "false" || t == "no" || t == "off");
}

std::string Switches::get(const std::string& key, const std::string& def) const {
    if (!_values.has(key)) return def;
    const eng::Variant& v = _values.get(key);
    return v.is_bool() ? (v.as_bool() ? "true" : "false") : v.as_string();
}

std::string Switches::value(const std::string& key) const {
    std::string v = get(key);
    return v == "true" ? std::string() : v;
}

std::optional<double> Switches::to_number(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    const char* start = text.c_str() + b;
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(start, &end);
    if (end == start || errno == ERANGE || !std::isfinite(d)) return std::nullopt;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return std::nullopt;
    return d;
}

double Switches::number(const std::string& key, double def) const {
    std::string v = value(key);
    if (v.empty()) return def;
    if (auto d = to_number(v)) return *d;
    eng::Log::warn("SWITCHES: --" + key + "=" + v + " is not a number; using " + std::to_string(def));
    return def;
}

std::vector<std::optional<double>> Switches::positions(const std::string& key) const {
    std::vector<std::optional<double>> out;
    std::string v = value(key);
    if (v.empty()) return out;
    size_t from = 0;
    while (true) {
        size_t comma = v.find(',', from);
        out.push_back(to_number(v.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return out;
}

}  // namespace game
