/*
 * Reads one JSON entry into an ItemKind, field by field, so a bad value costs that field alone and
 * the rest of the entry still counts.
 */
#include "game/items/item_kind.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/variant.h"

namespace game {

ItemKind ItemKind::read(const std::string& id, const eng::Variant& entry, const std::string& where) {
    ItemKind k;
    k.id = id;
    k.name = id;
    const std::string at = where + "предмет " + id + ", ";
    auto bad = [&](const char* key, const char* what) { eng::Log::warn(at + "\"" + key + "\" " + what); };
    auto text = [&](const char* key, std::string& out) {
        const eng::Variant& v = entry.get(key);
        if (v.is_nil()) return;
        if (v.is_string()) out = v.as_string();
        else bad(key, "не строка, по умолчанию");
    };
    text("name", k.name);
    text("node", k.node);
    text("fallback", k.fallback);
    // Just a real boolean is accepted; a 1 or "true" warns and leaves the prop not carryable.
    if (const eng::Variant& c = entry.get("carry"); !c.is_nil()) {
        if (c.is_bool()) k.carry = c.as_bool();
        else bad("carry", "не да/нет, нет");
    }
    if (const eng::Variant& m = entry.get("mass"); !m.is_nil()) {
        double x = m.as_float(NAN);
        if (!m.is_number() || !std::isfinite(x)) {
            bad("mass", "не число, по умолчанию");
        } else {
            // Clamped while still a double, because narrowing a value beyond float's range is
            // undefined. So 1e40 becomes 3e38 and then MAX_MASS, while 0 or a negative mass
            // becomes 0.1.
            float given = float(std::clamp(x, -3.0e38, 3.0e38));
            k.mass = std::clamp(given, MIN_MASS, MAX_MASS);
            if (k.mass != given) bad("mass", "вне диапазона, ограничено");
        }
    }
    return k;
}

}  // namespace game
