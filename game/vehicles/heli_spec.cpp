/*
 * Reads a model's sheet into a HeliSpec whose members already hold their defaults, so a refused
 * value simply leaves its default standing. The small readers at the top check type and range, and
 * parse calls them group by group. Afterwards the seat points and the probe width are looked up
 * from the result alone, without the sheet.
 */
#include "game/vehicles/heli_spec.h"

#include <cmath>

#include "game/core/vec_read.h"

namespace game {

namespace {

float num(const eng::Variant& v, float def) {
    if (!v.is_number()) return def;
    const double d = v.as_float(def);
    // NaN, infinities and magnitudes from 100000 up count as malformed, which also keeps the
    // narrowing to float in range.
    return std::isfinite(d) && std::fabs(d) < 1e5 ? float(d) : def;
}
std::optional<float> opt_num(const eng::Variant& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.as_float(0.0);
    if (!std::isfinite(d) || std::fabs(d) >= 1e5) return std::nullopt;
    return float(d);
}
std::string text(const eng::Variant& v, const std::string& def) {
    return v.is_string() && !v.as_string().empty() ? v.as_string() : def;
}
// Entries of a list, or of a dictionary by key (both forms name parts).
std::vector<std::pair<std::string, const eng::Variant*>> entries(const eng::Variant& v) {
    // The pointers refer into the sheet itself, so the result may be used only while that sheet
    // lives. A list entry without a name gets an empty one, which the callers skip; a dictionary
    // entry falls back to its key.
    std::vector<std::pair<std::string, const eng::Variant*>> out;
    if (v.is_array()) {
        for (const eng::Variant& e : v.as_array()) out.emplace_back(e.is_dict() ? text(e.get("name"), "") : text(e, ""), &e);
    } else if (v.is_dict()) {
        for (const auto& [k, e] : v.as_dict()) out.emplace_back(e.is_dict() ? text(e.get("name"), k) : k, &e);
    }
    return out;
}

}  // namespace

HeliSpec HeliSpec::parse(const eng::Variant& sp) {
    HeliSpec s;
    if (!sp.is_dict()) return s;
    const float m = num(sp.get("mass"), s.mass);
    // The floor of 100 also keeps zero and negative masses out of the divisions by weight made for
    // the display and the sound.
    if (m > 100.0f) s.mass = m;
    if (auto c = vec3_of(sp.get("center_of_mass"))) s.center_of_mass = *c;
    for (const auto& [name, e] : entries(sp.get("doors"))) {
        if (name.empty()) continue;
        Door d;
        d.name = name;
        d.travel = num(e->get("travel"), d.travel);
        const eng::Variant& o = e->get("opening");
        d.y_from = num(o.get("y_from"), d.y_from);
        d.y_to = num(o.get("y_to"), d.y_to);
        d.z_from = num(o.get("z_from"), d.z_from);
        d.z_to = num(o.get("z_to"), d.z_to);
        const eng::Variant& org = e->get("origin");
        // Only the distance is kept: the side comes from the last letter of the door's name in
        // Door::side, so a signed value here would flip the door's ladder to the wrong side.
        if (org.is_array() && org.size() >= 1) d.origin_x = std::fabs(num(org.as_array()[0], d.origin_x));
        s.doors.push_back(d);
    }
    if (const eng::Variant& c = sp.get("canopy"); c.is_dict()) {
        s.canopy = true;
        s.canopy_node = text(c.get("node"), s.canopy_node);
        s.canopy_deg = num(c.get("open_deg"), s.canopy_deg);
    }
    if (const eng::Variant& r = sp.get("ramp"); r.is_dict()) {
        s.ramp = true;
        s.ramp_deg = num(r.get("rotation_x_open_deg"), s.ramp_deg);
    }
    for (const auto& [name, e] : entries(sp.get("hatch"))) {
        if (name.empty()) continue;
        s.hatches.push_back({name, num(e->get("rotation_z_open_deg"), 90.0f)});
    }
    if (const eng::Variant& c = sp.get("cabin"); c.is_dict()) s.cabin_width = opt_num(c.get("width"));
    if (const eng::Variant& h = sp.get("cargo_hold"); h.is_dict()) {
        s.has_hold = true;
        s.hold_width = num(h.get("floor_width"), s.hold_width);
        s.hold_z_from = num(h.get("z_from"), s.hold_z_from);
        s.hold_z_to = num(h.get("z_to"), s.hold_z_to);
    }
    if (const eng::Variant& b = sp.get("cargo_bay"); b.is_dict()) {
        s.bay = true;
        const eng::Variant& f = b.get("floor_opening");
        s.bay_half_x = num(f.get("half_x"), s.bay_half_x);
        s.bay_z_from = num(f.get("z_from"), s.bay_z_from);
        s.bay_z_to = num(f.get("z_to"), s.bay_z_to);
    }
    s.floor_y = opt_num(sp.get("floor_y"));
    s.cockpit_floor_y = opt_num(sp.get("cockpit_floor_y"));
    // Only the presence of the key counts, whatever its value; it stops the door ladders from
    // being made.
    s.steps = !sp.get("steps").is_nil();
    if (const eng::Variant& l = sp.get("ladder_top"); l.is_dict()) {
        if (auto p = vec3_of(l.get("pilot"))) s.ladder_pilot = *p;
        if (auto p = vec3_of(l.get("gunner"))) s.ladder_gunner = *p;
    }
    const float h = num(sp.get("height"), s.height);
    // Refuses heights of half a metre or less; the rotor sound is placed at 0.9 of this height.
    if (h > 0.5f) s.height = h;
    if (const eng::Variant& g = sp.get("gear"); g.is_dict()) {
        const char* const keys[3][2] = {{"nose", "Gear_Nose"}, {"main_left", "Gear_ML"}, {"main_right", "Gear_MR"}};
        for (const auto& k : keys) {
            const eng::Variant& e = g.get(k[0]);
            // A leg the sheet does not name is not made at all, unlike a leg with missing values,
            // which gets defaults.
            if (e.is_nil()) continue;
            Leg leg;
            leg.key = k[0];
            leg.radius = std::fabs(num(e.get("radius"), leg.radius));
            leg.node = text(e.get("node"), k[1]);
            leg.pos = vec3_of(e.get("pos"));
            // "Gear_ML" gives "ML" and so the wheel "GearWheel_ML"; a node without the prefix is
            // appended whole.
            const std::string tail = leg.node.rfind("Gear_", 0) == 0 ? leg.node.substr(5) : leg.node;
            leg.wheel = text(e.get("wheel"), "GearWheel_" + tail);
            s.gear.push_back(leg);
        }
    }
    // Only points that read as a vector are stored, so a missing key makes point() return nothing
    // and the caller's own default applies.
    for (const char* key : {"eye_pilot", "seat_pilot", "eye_gunner", "seat_gunner", "eye_copilot", "seat_copilot"})
        if (auto p = vec3_of(sp.get(key))) s.points.emplace_back(key, *p);
    if (auto p = vec3_of(sp.get("exit_left"))) s.exit_left = *p;
    for (const auto& [name, e] : entries(sp.get("miniguns")))
        if (!name.empty()) s.miniguns.push_back(name);
    return s;
}

std::optional<eng::Vec3> HeliSpec::point(const std::string& key) const {
    for (const auto& [k, p] : points)
        if (k == key) return p;
    return std::nullopt;
}

float HeliSpec::probe_width() const {
    if (cabin_width) return *cabin_width;
    if (has_hold) return hold_width;
    return 2.4f;
}

}  // namespace game
