/*
 * Turns the weapon keys of a sheet into a HeliArmsSheet in one pass and reports no errors: each
 * small reader checks the type and range of one value and falls back to its default. Angles are
 * read in degrees and stored in radians. List entries that lack the name needed to find their node
 * are left out.
 */
#include "game/vehicles/heli_arms_sheet.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace game {

namespace {

constexpr float DEG = eng::PI / 180.0f;

std::string text(const eng::Variant& v, const std::string& def) {
    return v.is_string() && !v.as_string().empty() ? v.as_string() : def;
}

// A [low, high] pair of degrees as radians, ordered; the default when malformed.
eng::Vec2 range_of(const eng::Variant& v, eng::Vec2 def_deg) {
    eng::Vec2 r = def_deg;
    if (v.is_array() && v.size() == 2 && v.as_array()[0].is_number() && v.as_array()[1].is_number()) {
        // Both ends must pass or the whole pair is refused. [15, -60] is ordered to -60 and 15,
        // then leaves as about -1.047 and 0.262 rad.
        const double a = v.as_array()[0].as_float(), b = v.as_array()[1].as_float();
        if (std::isfinite(a) && std::isfinite(b) && std::fabs(a) <= 360.0 && std::fabs(b) <= 360.0)
            r = eng::Vec2(float(std::min(a, b)), float(std::max(a, b)));
    }
    return r * DEG;
}

int count_of(const eng::Variant& v, int def) {
    if (!v.is_dict() || !v.get("rockets").is_number()) return def;
    const double d = v.get("rockets").as_float(def);
    // The range is tested before the cast, because converting NaN or a huge double to int is
    // undefined. 19.7 gives 19; 501 or -1 gives the default.
    return std::isfinite(d) && d >= 0.0 && d <= 500.0 ? int(d) : def;
}

}  // namespace

std::string HeliArmsSheet::seat_id(const std::string& gun) {
    std::string id = gun;
    // Taken as unsigned char, since tolower is undefined for negative char values.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return id;
}

HeliArmsSheet HeliArmsSheet::parse(const eng::Variant& sp) {
    HeliArmsSheet s;
    // The member defaults are in degrees, so they are converted before the first return; range_of
    // later replaces them with values already in radians.
    s.chin_yaw *= DEG;
    s.chin_pitch *= DEG;
    if (!sp.is_dict()) return s;
    if (const eng::Variant& list = sp.get("miniguns"); list.is_array())
        for (const eng::Variant& e : list.as_array()) {
            if (!e.is_dict()) continue;
            DoorGun g;
            g.name = text(e.get("name"), "");
            if (g.name.empty()) continue;
            g.muzzle = text(e.get("muzzle"), "Muzzle_" + g.name);
            g.eye = text(e.get("eye"), "Eye_" + g.name);
            g.yaw = range_of(e.get("yaw_deg"), eng::Vec2(-60.0f, 60.0f));
            // Older sheets name the elevation "pitch_deg".
            const eng::Variant& el = e.get("elevation_deg").is_nil() ? e.get("pitch_deg") : e.get("elevation_deg");
            g.el = range_of(el, eng::Vec2(-60.0f, 15.0f));
            s.door_guns.push_back(std::move(g));
        }
    const eng::Variant& w = sp.get("weapons");
    if (!w.is_dict()) return s;
    if (const eng::Variant& c = w.get("gun_chin"); c.is_dict()) {
        s.chin_yaw = range_of(c.get("yaw_deg"), eng::Vec2(-70.0f, 70.0f));
        s.chin_pitch = range_of(c.get("pitch_deg"), eng::Vec2(-40.0f, 12.0f));
    }
    s.pod_medium = count_of(w.get("pods_medium"), s.pod_medium);
    s.pod_heavy = count_of(w.get("pods_heavy"), s.pod_heavy);
    if (const eng::Variant& list = w.get("heavy_rockets"); list.is_array())
        for (const eng::Variant& e : list.as_array()) {
            if (!e.is_dict()) continue;
            HeavyBody b{text(e.get("node"), ""), text(e.get("muzzle"), "")};
            // A body needs its node name; an empty muzzle name is kept.
            if (!b.node.empty()) s.heavy_bodies.push_back(std::move(b));
        }
    return s;
}

}  // namespace game
