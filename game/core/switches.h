#pragma once
// User switches from the command line: "--key" gets the value "" and "--key=value" keeps the
// text after the first "=" (it may hold more "="); a later switch with the same key wins.
// Values stay text; each reader converts them.
#include <optional>
#include <string>
#include <vector>
#include "engine/core/variant.h"

namespace game {

class Switches {
public:
    // Anything that is not a "--" switch is warned about and skipped.
    static Switches parse(const std::vector<std::string>& args);
    static Switches parse(int argc, char** argv);
    // The same reading over a switch dictionary (the main scene's `args`).
    Switches() = default;
    explicit Switches(eng::Variant values) : _values(std::move(values)) {}

    bool has(const std::string& key) const { return _values.has(key); }
    // On when given, unless its value is "0", "false", "no" or "off".
    bool flag(const std::string& key) const;
    // The raw text; def when the switch is missing.
    std::string get(const std::string& key, const std::string& def = {}) const;
    // For readers that take a value: "true" reads like an empty value.
    std::string value(const std::string& key) const;
    // A number; def (with a warning for a malformed one) when missing, empty or not a number.
    double number(const std::string& key, double def) const;
    // The comma-separated positions of a value; a position that is no number is empty.
    std::vector<std::optional<double>> positions(const std::string& key) const;

    static std::optional<double> to_number(const std::string& text);
    const eng::Variant& values() const { return _values; }

private:
    eng::Variant _values = eng::Variant::dict();
};

}  // namespace game
