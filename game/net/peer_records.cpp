/*
 * Turns loosely typed messages into plain records, checking types and ranges before a value is
 * narrowed or stored. Each decode() stands alone and shares no state; it returns a record, or
 * nullopt when a field it cannot do without is missing or malformed. Optional fields are treated
 * more gently: depending on the record they get a default, are clamped or are cut short. Whether
 * an id names a real body is left to the caller.
 */
#include "game/net/peer_records.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/core/log.h"
#include "game/core/vec_read.h"

namespace game {

namespace {

constexpr int64_t ID_MAX = 65535;

// Takes integers only, with both bounds included; a float is refused even when it has no fraction.
// Callers cast the result to int, so hi must fit in one.
std::optional<int64_t> whole(const eng::Variant& v, int64_t lo, int64_t hi) {
    if (!v.is_int() || v.as_int() < lo || v.as_int() > hi) return std::nullopt;
    return v.as_int();
}

void refused(const char* what, const char* why) {
    eng::Log::warn(std::string("СЕТЬ: запись \"") + what + "\" отброшена: " + why);
}

}  // namespace

std::optional<DoorEvent> DoorEvent::decode(const eng::Variant& ev) {
    auto eid = whole(ev.get("e"), 1, ID_MAX);
    const eng::Variant& d = ev.get("d");
    // The limit counts bytes, not letters. The name is not compared with the vehicle's doors here.
    if (!eid || !d.is_string() || d.as_string().empty() || d.as_string().size() > DOOR_MAX) {
        refused("vdoor", "нет машины или двери");
        return std::nullopt;
    }
    DoorEvent e;
    e.eid = int(*eid);
    e.door = d.as_string();
    // A missing or out-of-range sender becomes 0 and does not reject the event.
    e.from = int(whole(ev.get("from"), 0, ID_MAX).value_or(0));
    return e;
}

std::optional<LockRecord> LockRecord::decode(const eng::Variant& fx) {
    const eng::Variant& e = fx.get("e");
    const eng::Variant& s = fx.get("s");
    if (!e.is_int() || (!s.is_nil() && !s.is_int())) {
        refused("lock", "нет машины");
        return std::nullopt;
    }
    LockRecord r;
    // Unlike the other ids this one is clamped, not refused: -5 becomes 0, and the upper bound
    // keeps the cast within int. A missing state counts as 1, and 7 becomes 2.
    r.eid = int(std::clamp<int64_t>(e.as_int(), 0, 1 << 30));
    r.state = int(std::clamp<int64_t>(s.is_nil() ? 1 : s.as_int(), 1, 2));
    return r;
}

std::optional<HookRecord> HookRecord::decode(const eng::Variant& fx) {
    auto eid = whole(fx.get("e"), 1, ID_MAX);
    auto slot = whole(fx.get("i"), 1, ID_MAX);
    const eng::Variant& on = fx.get("on");
    const eng::Variant& in = fx.get("in");
    if (!eid || !slot || !on.is_bool() || (!in.is_nil() && !in.is_bool())) {
        refused("hook_p", "нет вертолёта или игрока");
        return std::nullopt;
    }
    HookRecord r;
    r.eid = int(*eid);
    r.slot = int(*slot);
    r.on = on.as_bool();
    // The flag has meaning only on letting go, so a record with both "on" and "in" true still
    // gives inside = false.
    r.inside = !r.on && in.as_bool();
    return r;
}

std::optional<TankGunRecord> TankGunRecord::decode(const eng::Variant& fx) {
    auto eid = whole(fx.get("e"), 1, ID_MAX);
    auto from = vec3_of(fx.get("f"));
    auto dir = vec3_of(fx.get("d"));
    const float l = dir ? glm::length(*dir) : 0.0f;
    // The length test is written as a negated range so that NaN fails it too. A missing direction
    // has length 0 and is refused as well.
    if (!eid || !from || !dir || !(l > 0.5f && l < 2.0f) || std::fabs(from->x) > 1e5f || std::fabs(from->y) > 1e5f ||
        std::fabs(from->z) > 1e5f) {
        refused("tgun", "нет танка, дула или направления");
        return std::nullopt;
    }
    TankGunRecord r;
    r.eid = int(*eid);
    r.from = *from;
    // Evens out small errors in the sent length: (0, 0, 1.6) becomes (0, 0, 1). The check above
    // keeps the divisor over 0.5.
    r.dir = *dir / l;
    return r;
}

std::optional<GunTriggerRecord> GunTriggerRecord::decode(const eng::Variant& fx) {
    auto eid = whole(fx.get("e"), 1, ID_MAX);
    const eng::Variant& s = fx.get("s");
    const eng::Variant& on = fx.get("on");
    auto aim = vec3_of(fx.get("a"));
    bool seat_ok = s.is_string() && !s.as_string().empty() && s.as_string().size() <= SEAT_MAX;
    // One bad character spoils the whole name, since seat_ok never turns true again: "gun_1"
    // passes, "Gun_1" does not.
    if (seat_ok)
        for (char c : s.as_string()) seat_ok = seat_ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    if (!eid || !seat_ok || !on.is_bool() || !aim || std::fabs(aim->x) > 1e5f || std::fabs(aim->y) > 1e5f ||
        std::fabs(aim->z) > 1e5f) {
        refused("hgun", "нет машины, места или точки");
        return std::nullopt;
    }
    GunTriggerRecord r;
    r.eid = int(*eid);
    r.seat = s.as_string();
    r.on = on.as_bool();
    // This is a point in the world, not a direction, so it is bounded on each axis but not
    // normalised.
    r.aim = *aim;
    return r;
}

std::optional<BurnsRecord> BurnsRecord::decode(const eng::Variant& fx) {
    auto to = whole(fx.get("for"), 1, ID_MAX);
    const eng::Variant& s = fx.get("s");
    if (!to || !s.is_array()) {
        refused("burns", "нет адресата или списка");
        return std::nullopt;
    }
    BurnsRecord r;
    r.to = int(*to);
    for (const eng::Variant& e : s.as_array()) {
        // Counts accepted entries, so malformed ones take no place. A bad entry is skipped and the
        // rest of the list survives.
        if (r.list.size() >= MAX) break;
        if (!e.is_array() || e.size() != 8) continue;
        double v[8];
        bool ok = true;
        for (size_t i = 0; i < 8 && ok; ++i) {
            ok = e.as_array()[i].is_number() && std::isfinite(e.as_array()[i].as_float());
            v[i] = ok ? e.as_array()[i].as_float() : 0.0;
        }
        // A failed element ends the loop early and leaves the rest of v unset, so this must come
        // before the values are read.
        if (!ok) continue;
        Scorch c;
        c.p = eng::Vec3(float(v[0]), float(v[1]), float(v[2]));
        c.n = eng::Vec3(float(v[3]), float(v[4]), float(v[5]));
        c.r = float(v[6]);
        c.age = v[7];
        const float nl = glm::length(c.n);
        // The bounds on r and age are negated ranges: r = 150 passes and 0 does not, age 0 passes
        // and 180 does not.
        if (std::fabs(c.p.x) > 1e5f || std::fabs(c.p.y) > 1e4f || std::fabs(c.p.z) > 1e5f || nl < 0.5f || nl > 2.0f ||
            !(c.r > 0.0f && c.r <= 150.0f) || !(c.age >= 0.0 && c.age < 180.0))
            continue;
        c.n /= nl;
        r.list.push_back(c);
    }
    return r;
}

// Only a message that is not a dictionary is refused, and without a warning; each field falls back
// on its own.
std::optional<HpRecord> HpRecord::decode(const eng::Variant& m) {
    if (!m.is_dict()) return std::nullopt;
    HpRecord r;
    const eng::Variant& hp = m.get("hp");
    // An unusable number leaves hp empty, which differs from 0. The 1e30 limit keeps the cast
    // within a float's range.
    if (hp.is_number() && std::isfinite(hp.as_float()) && std::fabs(hp.as_float()) < 1e30)
        r.hp = float(hp.as_float());
    r.dead = m.get("dead").as_bool(false);
    r.by = int(whole(m.get("by"), 0, INT32_MAX).value_or(0));
    r.why = m.get("why").as_string();
    // A long reason is cut to WHY_MAX bytes, so it does not cost the hit points sent with it.
    if (r.why.size() > WHY_MAX) r.why.resize(WHY_MAX);
    return r;
}

}  // namespace game
