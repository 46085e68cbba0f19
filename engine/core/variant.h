#pragma once
// A small dynamic value for settings, config files and records: nil, bool, int, float,
// string, array and dictionary (insertion-ordered).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace eng {

class Variant {
public:
    enum class Type { Nil, Bool, Int, Float, String, Array, Dict };
    using Array = std::vector<Variant>;
    using Dict = std::vector<std::pair<std::string, Variant>>;

    Variant() = default;
    Variant(std::nullptr_t) {}
    Variant(bool v) : _v(v) {}
    Variant(int v) : _v(int64_t(v)) {}
    Variant(int64_t v) : _v(v) {}
    Variant(double v) : _v(v) {}
    Variant(float v) : _v(double(v)) {}
    Variant(const char* v) : _v(std::string(v)) {}
    Variant(std::string v) : _v(std::move(v)) {}
    Variant(Array v) : _v(std::move(v)) {}
    Variant(Dict v) : _v(std::move(v)) {}
    static Variant dict() { return Variant(Dict{}); }
    static Variant array() { return Variant(Array{}); }

    Type type() const { return Type(_v.index()); }
    bool is_nil() const { return type() == Type::Nil; }
    bool is_bool() const { return type() == Type::Bool; }
    bool is_int() const { return type() == Type::Int; }
    bool is_float() const { return type() == Type::Float; }
    bool is_number() const { return is_int() || is_float(); }
    bool is_string() const { return type() == Type::String; }
    bool is_array() const { return type() == Type::Array; }
    bool is_dict() const { return type() == Type::Dict; }

    // Typed reads with a fallback when the type does not match (an int reads as a float).
    bool as_bool(bool def = false) const;
    int64_t as_int(int64_t def = 0) const;
    double as_float(double def = 0.0) const;
    std::string as_string(const std::string& def = {}) const;

    const Array& as_array() const;
    Array& as_array();
    const Dict& as_dict() const;
    Dict& as_dict();

    // Dictionary access: get returns nil for a missing key or a non-dictionary.
    const Variant& get(std::string_view key) const;
    bool has(std::string_view key) const;
    // Sets a key, turning a non-dictionary into a dictionary.
    void set(const std::string& key, Variant value);
    bool erase(std::string_view key);
    Variant& operator[](const std::string& key);

    size_t size() const;
    bool operator==(const Variant& o) const { return _v == o._v; }
    bool operator!=(const Variant& o) const { return !(*this == o); }

    // Text form used by the config files: true, 12, 1.5, "text", [a, b], {"k": v}, inf, nan.
    std::string to_text() const;
    // Parses one value at pos, moving pos past it; nullopt (pos unchanged) on malformed text.
    static std::optional<Variant> parse(std::string_view text, size_t& pos);
    static std::optional<Variant> parse(std::string_view text);

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, Array, Dict> _v;
};

}  // namespace eng
