/*
 * Reads the siren's timing marks and tells, for a moment of its loop, how high the alarm's pulse
 * stands and which jolts have just gone by. The caller keeps the last crack level and the previous
 * time and hands them back, so the calls have to follow the siren as it plays. read drops spans
 * that do not run forward, which is what lets pulse divide by a span's length.
 */
#include "game/combat/siren_marks.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/io/json_io.h"

namespace game {

namespace {

bool pair_of(const eng::Variant& v, float& a, float& b) {
    if (!v.is_array() || v.size() != 2) return false;
    const eng::Variant& x = v.as_array()[0];
    const eng::Variant& y = v.as_array()[1];
    if (!x.is_number() || !y.is_number()) return false;
    a = float(x.as_float());
    b = float(y.as_float());
    // Tested after the narrowing, so a number too large for a float is refused as well.
    return std::isfinite(a) && std::isfinite(b);
}

}  // namespace

SirenMarks SirenMarks::read(const eng::Variant& v, const std::string& where) {
    SirenMarks m;
    if (!v.is_dict()) {
        eng::Log::warn("ТРЕВОГА: " + where + " не словарь, меток нет");
        return m;
    }
    int bad = 0;
    auto spans = [&](const char* key, std::vector<Span>& out) {
        const eng::Variant& l = v.get(key);
        if (l.is_nil()) return;
        if (!l.is_array()) {
            ++bad;
            return;
        }
        for (const auto& e : l.as_array()) {
            Span s;
            if (pair_of(e, s.a, s.b) && s.b > s.a) out.push_back(s);
            else ++bad;
        }
    };
    spans("crack", m.crack);
    spans("howl", m.howl);
    const eng::Variant& h = v.get("hits");
    if (h.is_array()) {
        for (const auto& e : h.as_array()) {
            Hit x;
            if (pair_of(e, x.t, x.power)) m.hits.push_back(x);
            else ++bad;
        }
    } else if (!h.is_nil()) {
        ++bad;
    }
    if (bad > 0) eng::Log::warn("ТРЕВОГА: " + where + ": негодных меток " + std::to_string(bad) + ", пропущены");
    return m;
}

SirenMarks SirenMarks::load(const std::string& path) {
    auto j = eng::JsonIO::read(path);
    if (!j) {
        eng::Log::warn("ТРЕВОГА: нет меток сирены " + path + ", экран не мигает");
        return {};
    }
    return read(eng::JsonIO::to_variant(*j), path);
}

float SirenMarks::pulse(float t, float& last_crack) const {
    for (const Span& c : crack)
        if (c.a <= t && t < c.b) {
            // A crack from 1 to 3 s gives 0.5^2.2, about 0.22, at 2 s: slow at first and steep
            // towards the end.
            last_crack = std::pow((t - c.a) / (c.b - c.a), 2.2f);
            return last_crack;
        }
    for (const Span& h : howl)
        if (h.a <= t && t < h.b) return last_crack * std::clamp(1.0f - (t - h.a) / HOWL_FALL, 0.0f, 1.0f);
    return 0.0f;
}

std::vector<float> SirenMarks::passed(float last, float t) const {
    std::vector<float> out;
    for (const Hit& h : hits) {
        // The start is left out and the end taken in, so a hit on the edge of two steps counts
        // once. After a restart, going from 9.8 to 0.1 s takes in hits at 9.9 and at 0.05.
        const bool past = t < last ? (h.t > last || h.t <= t) : (last < h.t && h.t <= t);
        if (past) out.push_back(h.power);
    }
    return out;
}

}  // namespace game
