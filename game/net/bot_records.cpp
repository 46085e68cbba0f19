/*
 * Checks bot events that arrive as untyped variants and rebuilds them from scratch, so only known
 * fields with accepted values are carried over. orders() handles the envelope and the side, then
 * passes each bot's record through number_key() and entry(), which in turn uses order_of() and
 * veh_of(). Refusal works in layers: a bad field rejects its bot's record, a bad record is dropped
 * from the event, and a bad envelope, wrong side or excessive size rejects the event. kill()
 * stands apart and checks just two numbers.
 */
#include "game/net/bot_records.h"

#include <cmath>
#include <string>

#include "engine/core/log.h"

namespace game {

namespace {

using eng::Variant;

// A whole number in [lo, hi] (a float that is whole counts), else none.
std::optional<int> whole(const Variant& v, int lo, int hi) {
    if (!v.is_number()) return std::nullopt;
    // The range is checked on the double, before the cast, since converting an out-of-range double
    // to int is undefined. Both ends are allowed: with 0..3, 3.0 gives 3, while 3.5 and 4 give
    // none.
    double d = v.as_float();
    if (!std::isfinite(d) || d != std::floor(d) || d < lo || d > hi) return std::nullopt;
    return int(d);
}

std::optional<int> number_key(const std::string& key) {
    // Three digits at most keep the sum below 1000, so it cannot overflow.
    if (key.empty() || key.size() > 3) return std::nullopt;
    int n = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    // Converting back and comparing admits one spelling per number: "7" passes, "07" does not. Two
    // keys can therefore not name the same bot.
    if (n < 1 || n > BotRecords::NUMBER_MAX || std::to_string(n) != key) return std::nullopt;
    return n;
}

std::optional<Variant> order_of(const Variant& o) {
    if (!o.is_dict()) return std::nullopt;
    auto t = whole(o.get("t"), 0, 3);
    // A missing "t" counts as 0, but one that is present and invalid refuses the order instead of
    // turning it into a different one.
    if (!t && o.has("t")) return std::nullopt;
    Variant out = Variant::dict();
    out.set("t", t.value_or(0));
    Variant::Array pts;
    const Variant& p = o.get("p");
    if (p.is_array()) {
        // Checked before the loop, so an oversized list costs no work: 16 points pass, 17 refuse
        // the order.
        if (p.as_array().size() > BotRecords::POINTS_MAX) return std::nullopt;
        for (const Variant& xz : p.as_array()) {
            if (!xz.is_array() || xz.as_array().size() != 2) return std::nullopt;
            const Variant &x = xz.as_array()[0], &z = xz.as_array()[1];
            if (!x.is_number() || !z.is_number()) return std::nullopt;
            double fx = x.as_float(), fz = z.as_float();
            // One bad point refuses the whole order, as leaving it out would change the route. A
            // coordinate of exactly 20000 still passes.
            if (!std::isfinite(fx) || !std::isfinite(fz) || std::abs(fx) > BotRecords::MAP_REACH ||
                std::abs(fz) > BotRecords::MAP_REACH)
                return std::nullopt;
            pts.push_back(Variant(Variant::Array{fx, fz}));
        }
    } else if (o.has("p")) {
        return std::nullopt;
    }
    out.set("p", Variant(std::move(pts)));
    if (o.has("r")) {
        const Variant& r = o.get("r");
        // NAN stands in for a non-number, so the finite test below catches both cases.
        double v = r.is_number() ? r.as_float() : NAN;
        if (!std::isfinite(v) || v < 0.0 || v > BotRecords::RADIUS_MAX) return std::nullopt;
        out.set("r", v);
    }
    return out;
}

std::optional<Variant> veh_of(const Variant& v) {
    if (!v.is_dict()) return std::nullopt;
    Variant out = Variant::dict();
    // Anything but a boolean, including a missing field, is read as true.
    out.set("allow", v.get("allow").is_bool() ? v.get("allow").as_bool() : true);
    Variant::Array list;
    const Variant& l = v.get("list");
    if (l.is_array()) {
        if (l.as_array().size() > BotRecords::SPOTS_MAX) return std::nullopt;
        for (const Variant& s : l.as_array()) {
            auto n = whole(s, 0, BotRecords::SPOT_MAX);
            if (!n) return std::nullopt;
            list.push_back(*n);
        }
    }
    out.set("list", Variant(std::move(list)));
    return out;
}

}  // namespace

std::optional<Variant> BotRecords::entry(const Variant& e) {
    if (!e.is_dict()) return std::nullopt;
    Variant out = Variant::dict();
    // A missing field stays missing in the result, so the receiver can tell "not given" from 0.
    if (e.has("squad")) {
        auto s = whole(e.get("squad"), 0, SQUAD_MAX);
        if (!s) return std::nullopt;
        out.set("squad", *s);
    }
    if (e.has("role")) {
        auto r = whole(e.get("role"), 0, 3);
        if (!r) return std::nullopt;
        out.set("role", *r);
    }
    if (e.has("order")) {
        auto o = order_of(e.get("order"));
        if (!o) return std::nullopt;
        out.set("order", std::move(*o));
    }
    if (e.has("veh")) {
        auto v = veh_of(e.get("veh"));
        if (!v) return std::nullopt;
        out.set("veh", std::move(*v));
    }
    return out;
}

std::optional<BotOrdersEvent> BotRecords::orders(const Variant& ev, std::optional<int> sender_side) {
    if (!ev.is_dict()) return std::nullopt;
    auto side = whole(ev.get("s"), 0, 1);
    const Variant& c = ev.get("c");
    if (!side || !c.is_dict()) return std::nullopt;
    BotOrdersEvent out;
    out.side = *side;
    // The sender number is optional: missing or out of range, it becomes 0 and the event is still
    // taken.
    out.from = whole(ev.get("from"), 0, 65535).value_or(0);
    // An unknown sender side is refused just like a wrong one, before any bot record is looked at.
    if (!sender_side || *sender_side != out.side) {
        eng::Log::warn("СЕТЬ: приказы ботам чужой страны отброшены");
        return std::nullopt;
    }
    out.config = Variant::dict();
    Variant bots = Variant::dict();
    if (c.get("bots").is_dict()) {
        const auto& all = c.get("bots").as_dict();
        if (all.size() > size_t(NUMBER_MAX)) {
            eng::Log::warn("СЕТЬ: приказы ботам слишком велики, отброшены");
            return std::nullopt;
        }
        int dropped = 0;
        for (const auto& [key, e] : all) {
            auto n = number_key(key);
            auto kept = n ? entry(e) : std::nullopt;
            // Bad records are counted and skipped so that the good ones still apply, with one log
            // line for the lot. Of the keys "3", "03" and "200" with valid records, "3" is kept
            // and two are dropped.
            if (!kept) {
                ++dropped;
                continue;
            }
            bots.set(key, std::move(*kept));
        }
        if (dropped) eng::Log::warn("СЕТЬ: негодные записи в приказах ботам пропущены: " + std::to_string(dropped));
    }
    out.config.set("bots", std::move(bots));
    Variant::Array squads;
    if (c.get("squads").is_array()) {
        if (c.get("squads").as_array().size() > size_t(SQUAD_MAX)) return std::nullopt;
        for (const Variant& s : c.get("squads").as_array())
            if (auto n = whole(s, 1, SQUAD_MAX)) squads.push_back(*n);
    }
    out.config.set("squads", Variant(std::move(squads)));
    return out;
}

std::optional<BotKillEvent> BotRecords::kill(const Variant& ev) {
    if (!ev.is_dict()) return std::nullopt;
    auto e = whole(ev.get("e"), 1, 65535);
    // "by" may be -1, but it must be present: a missing value refuses the event just as a missing
    // "e" does.
    auto by = whole(ev.get("by"), -1, 65535);
    if (!e || !by) return std::nullopt;
    return BotKillEvent{*e, *by};
}

}  // namespace game
