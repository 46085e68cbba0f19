/*
 * Keeps every graphics value as a double in one array, in the slot its table entry names, with
 * bools as 1.0 or 0.0. Access by text first finds the entry, then goes through the overload that
 * takes the entry. The defaults lie inside their ranges and each number written is clamped, so a
 * stored value is always finite and in range.
 */
#include "game/core/graphics.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/log.h"

namespace game {

const GraphicsEntry* gfx::find(std::string_view key) {
    for (const GraphicsEntry* e : ALL)
        if (key == e->key) return e;
    return nullptr;
}

GraphicsValues::GraphicsValues(bool mobile) {
    for (const GraphicsEntry* e : gfx::ALL) _v[size_t(e->index)] = mobile ? e->mobile : e->desktop;
}

void GraphicsValues::set(GraphicsFloat k, double v) {
    // std::clamp would let a NaN through, because its comparisons are all false.
    if (!std::isfinite(v)) {
        eng::Log::warn(std::string("НАСТРОЙКИ: graphics/") + k.entry.key + " не число, оставлено прежнее");
        return;
    }
    _v[size_t(k.entry.index)] = std::clamp(v, k.entry.min, k.entry.max);
}

bool GraphicsValues::set_value(std::string_view key, const eng::Variant& v) {
    const GraphicsEntry* e = gfx::find(key);
    if (!e) {
        eng::Log::warn("НАСТРОЙКИ: нет графической настройки " + std::string(key));
        return false;
    }
    return set_value(*e, v);
}

bool GraphicsValues::set_value(const GraphicsEntry& e, const eng::Variant& v) {
    bool ok = e.is_bool ? v.is_bool() : v.is_number() && std::isfinite(v.as_float());
    if (!ok) {
        eng::Log::warn(std::string("НАСТРОЙКИ: graphics/") + e.key + " неверного типа, оставлено " + value(e).to_text());
        return false;
    }
    // For example hour = 30 is stored as 24, still with true returned.
    _v[size_t(e.index)] = e.is_bool ? (v.as_bool() ? 1.0 : 0.0) : std::clamp(v.as_float(), e.min, e.max);
    return true;
}

eng::Variant GraphicsValues::value(const GraphicsEntry& e) const {
    double v = _v[size_t(e.index)];
    return e.is_bool ? eng::Variant(v != 0.0) : eng::Variant(v);
}

eng::Variant GraphicsValues::value(std::string_view key) const {
    const GraphicsEntry* e = gfx::find(key);
    return e ? value(*e) : eng::Variant();
}

}  // namespace game
