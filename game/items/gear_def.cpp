/*
 * Builds one typed GearDef from a catalogue entry, going through text keys, footprint, the
 * automatic flag, whole numbers and then fractional numbers. The order matters: the kind and id
 * must be known before the fractional defaults are picked, and the magazine and damage must be
 * final before the values derived from them are filled. The closing checks only write warnings and
 * change nothing in the result.
 */
#include "game/items/gear_def.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "engine/core/log.h"
#include "engine/core/variant.h"

namespace game {
namespace {

constexpr int MAX_CELLS = 64;

// Keys that are neither numbers nor whole numbers.
constexpr const char* OTHER_KEYS[] = {"kind", "slot", "node", "ammo", "size", "auto"};

// Keys a kind takes for granted: read without them, the item gets the key's default.
struct Required {
    const char* kind;
    const char* key;
};
constexpr Required REQUIRED[] = {{"melee", "dmg"}, {"med", "heal"}, {"vest", "armor"}, {"binoculars", "zoom"}};

// Six significant digits, so the float 0.05f is shown as 0.05 and not with its binary tail.
std::string num_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Used only for the unknown-key warning. A key read outside the two number tables has to be in
// OTHER_KEYS too, or a correct file is warned about.
bool known_key(std::string_view key) {
    for (const GearNumber& n : gear_keys::NUMBERS)
        if (key == n.key) return true;
    for (const GearWhole& w : gear_keys::WHOLES)
        if (key == w.key) return true;
    for (const char* k : OTHER_KEYS)
        if (key == k) return true;
    return false;
}

// The first row whose key matches and whose "what" equals the kind or the id wins. A "melee" item
// without "rate" gets 1.5, a rifle the table's 5.0.
float own_default(const GearDef& d, const GearNumber& n) {
    for (const GearOwnDefault& o : gear_keys::OWN_DEFAULTS)
        if (std::string_view(o.key) == n.key && (d.kind == o.what || d.id == o.what)) return o.def;
    return n.def;
}

}  // namespace

GearDef GearDef::read(const std::string& id, const eng::Variant& entry, const std::string& where) {
    GearDef d;
    d.id = id;
    const std::string at = where + "предмет " + id + ", ";
    auto bad = [&](const char* key, const std::string& what) { eng::Log::warn(at + "\"" + key + "\" " + what); };

    auto text = [&](const char* key, std::string& out) {
        const eng::Variant& v = entry.get(key);
        if (v.is_nil()) return;
        if (v.is_string()) out = v.as_string();
        else bad(key, "не строка, пусто");
    };
    text("kind", d.kind);
    text("slot", d.slot);
    text("node", d.node);
    text("ammo", d.ammo);

    if (const eng::Variant& s = entry.get("size"); !s.is_nil()) {
        if (s.is_array() && s.size() >= 2 && s.as_array()[0].is_number() && s.as_array()[1].is_number()) {
            // A footprint below one cell would overlap everything in the bag.
            for (int i = 0; i < 2; ++i) {
                double c = s.as_array()[size_t(i)].as_float();
                int cells = std::isfinite(c) ? int(std::clamp(c, 1.0, double(MAX_CELLS))) : 1;
                // Written as a negation so that NaN warns too. 0.5 becomes 1 and 70 becomes 64
                // with a warning, while 2.7 becomes 2 silently.
                if (!(c >= 1.0 && c <= MAX_CELLS)) bad("size", "вне 1.." + std::to_string(MAX_CELLS) + ", взято " + std::to_string(cells));
                d.size[i] = cells;
            }
        } else {
            bad("size", "не пара чисел, 1 x 1");
        }
    }

    if (const eng::Variant& a = entry.get("auto"); !a.is_nil()) {
        if (a.is_bool()) d.automatic = a.as_bool();
        else bad("auto", "не да/нет, нет");
    }

    for (const GearWhole& w : gear_keys::WHOLES) {
        const eng::Variant& v = entry.get(w.key);
        if (v.is_nil()) continue;
        double x = v.is_int() ? double(v.as_int()) : v.is_float() ? v.as_float() : NAN;
        if (!std::isfinite(x)) {
            bad(w.key, "не число, по умолчанию");
            continue;
        }
        // A fractional count is rounded toward zero.
        double t = std::trunc(x);
        // The range applies only to a key that is present: "mag" 0 is raised to 1, and only
        // leaving the key out means no magazine.
        double c = std::clamp(t, double(w.min), double(w.max));
        if (c != t) bad(w.key, "вне " + std::to_string(w.min) + ".." + std::to_string(w.max) + ", взято " + std::to_string(int(c)));
        d.*w.field = int(c);
    }
    // A magazine of 30 gives a count of 30. A "count" of the wrong type is not nil, so it stays at
    // 1 whatever the magazine.
    if (entry.get("count").is_nil()) d.count = d.has_mag() ? d.mag : 1;

    for (const GearNumber& n : gear_keys::NUMBERS) {
        const eng::Variant& v = entry.get(n.key);
        // Set before the checks, so both early exits below leave the right default behind.
        d.*n.field = own_default(d, n);
        if (v.is_nil()) continue;
        double x = v.as_float(NAN);
        if (!v.is_number() || !std::isfinite(x)) {
            bad(n.key, "не число, по умолчанию");
            continue;
        }
        // Compared as the field holds it: 0.2 in the file is the table's 0.2f.
        float f = float(std::clamp(x, -3.0e38, 3.0e38));
        // A huge value such as 1e300 was first cut to 3e38 to fit a float, and ends here at the
        // key's own limit, 100 for "rate".
        float c = std::clamp(f, n.min, n.max);
        if (c != f) bad(n.key, "вне " + num_text(n.min) + ".." + num_text(n.max) + ", взято " + num_text(c));
        d.*n.field = c;
    }
    // Waits for the final damage: a frag grenade with neither key has 160, hence 24 against
    // vehicles.
    if (entry.get("vehicle_dmg").is_nil()) d.vehicle_dmg = d.dmg * 0.15f;

    for (const Required& r : REQUIRED)
        if (d.kind == r.kind && entry.get(r.key).is_nil()) bad(r.key, "нужен для \"" + d.kind + "\", по умолчанию");
    if (d.has_mag() && d.ammo.empty()) bad("ammo", "нужен при \"mag\"");
    if (entry.is_dict())
        for (const auto& [key, v] : entry.as_dict())
            if (!known_key(key)) eng::Log::warn(at + "неизвестный ключ \"" + key + "\" пропущен");
    return d;
}

}  // namespace game
