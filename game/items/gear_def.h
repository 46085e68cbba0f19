#pragma once
// One item's definition from data/gear.json. Every key is optional: each reader gives its own
// default, so the typed reads take one.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/variant.h"

namespace game {

class GearDef {
public:
    GearDef() : _v(eng::Variant::dict()) {}
    explicit GearDef(eng::Variant v) : _v(v.is_dict() ? std::move(v) : eng::Variant::dict()) {}

    bool empty() const { return _v.size() == 0; }
    bool has(std::string_view key) const { return _v.has(key); }
    const eng::Variant& get(std::string_view key) const { return _v.get(key); }
    // A number (whole or not); def when absent or not a number.
    double num(std::string_view key, double def) const { return _v.get(key).as_float(def); }
    // A whole number; a fractional one is rounded toward zero.
    int64_t whole(std::string_view key, int64_t def) const {
        const eng::Variant& v = _v.get(key);
        if (v.is_int()) return v.as_int();
        if (v.is_float()) {
            double d = v.as_float();
            if (d > -9.0e18 && d < 9.0e18) return int64_t(d);
        }
        return def;
    }
    std::string text(std::string_view key, const std::string& def = {}) const { return _v.get(key).as_string(def); }
    bool flag(std::string_view key, bool def) const { return _v.get(key).as_bool(def); }
    const eng::Variant& raw() const { return _v; }

private:
    eng::Variant _v;
};

}  // namespace game
