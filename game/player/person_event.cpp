/*
 * Turns a received dictionary into a typed PersonEvent, or drops it with a warning. The kind read
 * from "k" decides which other fields are looked at, and numbers are checked or clamped before
 * they are narrowed. A missing slot, amount or hit bot refuses the event, while a bad sender,
 * shooter or position falls back to 0.
 */
#include "game/player/person_event.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "game/core/vec_read.h"

namespace game {

namespace {

constexpr int64_t SLOT_MAX = 65535;

// A whole number in [lo, hi], or none.
std::optional<int64_t> whole(const eng::Variant& v, int64_t lo, int64_t hi) {
    if (!v.is_int() || v.as_int() < lo || v.as_int() > hi) return std::nullopt;
    return v.as_int();
}

std::optional<PersonEvent> refuse(const std::string& k, const char* why) {
    // The name comes from outside, so at most 24 bytes of it reach the log.
    eng::Log::warn("СЕТЬ: событие \"" + k.substr(0, 24) + "\" отброшено: " + why);
    return std::nullopt;
}

}  // namespace

std::optional<PersonEvent> PersonEvent::decode(const eng::Variant& ev) {
    if (!ev.is_dict()) return refuse("?", "не словарь");
    const std::string k = ev.get("k").as_string();
    PersonEvent e;
    if (k == "pdmg") e.kind = Kind::Damage;
    else if (k == "bdmg") e.kind = Kind::BotDamage;
    else if (k == "revive") e.kind = Kind::Revive;
    else if (k == "died") e.kind = Kind::Died;
    else return refuse(k, "не о людях");
    e.from = int(whole(ev.get("from"), 0, SLOT_MAX).value_or(0));
    // A positive entity id, else none.
    auto eid = [](const eng::Variant& v) { return uint64_t(whole(v, 1, INT64_MAX).value_or(0)); };
    if (e.kind == Kind::Damage || e.kind == Kind::Revive) {
        auto slot = whole(ev.get("i"), 0, SLOT_MAX);
        if (!slot) return refuse(k, "нет слота");
        e.slot = int(*slot);
    }
    if (e.kind == Kind::Damage || e.kind == Kind::BotDamage) {
        const eng::Variant& a = ev.get("a");
        double amount = a.is_number() ? a.as_float() : 0.0;
        // NaN would pass a plain `<= 0` test, hence the isfinite check.
        if (!std::isfinite(amount) || amount <= 0.0) return refuse(k, "нет урона");
        // Capped while still a double: 1e300 becomes 1000 before it is narrowed to float.
        e.amount = float(std::min(amount, double(MAX_HIT)));
        e.at = vec3_of(ev.get("p")).value_or(eng::Vec3(0.0f));
    }
    if (e.kind == Kind::BotDamage) {
        e.bot = eid(ev.get("e"));
        if (!e.bot) return refuse(k, "нет бота");
    } else if (e.kind == Kind::Damage || e.kind == Kind::Died) {
        e.bot = eid(ev.get("b"));
    }
    if (e.kind == Kind::Died) {
        // Out of range is pulled to the nearest end here, not refused: -5 gives 0 and 70000 gives
        // 65535.
        e.by = int(std::clamp<int64_t>(ev.get("by").as_int(), 0, SLOT_MAX));
        e.why = ev.get("w").as_string();
        if (e.why.size() > WHY_MAX) e.why.resize(WHY_MAX);
    }
    return e;
}

}  // namespace game
