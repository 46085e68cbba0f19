#pragma once
// User switches from the command line: "--key" gets the value "" and "--key=value" keeps the
// text after the first "=" (it may hold more "="); a later switch with the same key wins.
// Every switch the game reads is in one table (key, kind, range, help) that the parser checks:
// an unknown key is warned about with the nearest known one (and kept: nothing reads it); a
// value of the wrong kind or out of range is warned about and dropped, so the reader takes its
// default, or, for a switch without one, the whole switch is left out ("bots" and "frames"
// bring a number out of range to the nearer end instead). Values stay text; each reader
// converts them.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "engine/core/variant.h"

namespace game {

class Switches {
public:
    enum class Kind {
        Flag,     // on when given; the value is not read (but for "headless": see flag())
        Number,   // a decimal number within min..max, or no value for the default
        Integer,  // a whole number within min..max, or no value for the default
        Text,     // free text: a path, a URL, a kind, a list of positions
        Choice,   // one of the words of `choices`
    };
    struct Entry {
        std::string_view key;
        Kind kind;
        double min = 0.0, max = 0.0;
        // Number and Integer: the value a reader takes when the switch has none; NaN: the
        // reader keeps what it has (the settings' side, the current time scale).
        double def = 0.0;
        std::string_view choices;  // Choice: the words, "|" between them; an empty word allows ""
        std::string_view help;
        // Number and Integer: a value out of range is brought to the nearer end instead.
        bool clamps = false;
    };
    // Every switch the game reads, in the order of the developer page's list.
    static std::span<const Entry> table();
    static const Entry* entry(std::string_view key);
    // The known key nearest to a misspelt one (at most two edits away), or "".
    static std::string_view nearest(std::string_view key);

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
    // The same with the table's default for the key.
    double number(const std::string& key) const;
    // The comma-separated positions of a value; a position that is no number is empty.
    std::vector<std::optional<double>> positions(const std::string& key) const;

    static std::optional<double> to_number(const std::string& text);
    const eng::Variant& values() const { return _values; }

private:
    eng::Variant _values = eng::Variant::dict();
};

}  // namespace game
