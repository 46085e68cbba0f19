/*
 * Checks an airfield's JSON and turns it into plain lists the builder can use without checking
 * again. read finds and loads the file and hands it to parse, which works on two levels: a fault
 * in the required structure gives an empty layout, while a bad entry costs only that entry. cells
 * and pieces put a bound on how much geometry one entry can ask for, and parse drops entries for
 * which they return 0.
 */
#include "game/world/airfield_layout.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/io/json_io.h"
#include "engine/io/paths.h"
#include "game/world/vegetation.h"

namespace game {

namespace {

bool num(const eng::Variant& v) { return v.is_number(); }

// [a, b, ...] with at least n numbers.
bool numbers(const eng::Variant& v, size_t n) {
    if (!v.is_array() || v.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (!num(v.as_array()[i])) return false;
    return true;
}

// Gives def for an index past the end, but does not check that v is a list; callers run numbers()
// on it first.
float at(const eng::Variant& v, size_t i, float def = 0.0f) {
    return v.size() > i ? float(v.as_array()[i].as_float(def)) : def;
}

eng::Vec2 vec2(const eng::Variant& v) { return eng::Vec2(at(v, 0), at(v, 1)); }

// An "at" list of [x, z, rot]; the heading may be left off.
std::vector<AirfieldLayout::Place> places(const eng::Variant& v, const std::string& what) {
    std::vector<AirfieldLayout::Place> out;
    if (!v.is_array()) {
        eng::Log::warn(what + ": \"at\" is not a list");
        return out;
    }
    for (const auto& p : v.as_array()) {
        if (!numbers(p, 2)) {
            eng::Log::warn(what + ": a place is not [x, z, rot], left out");
            continue;
        }
        // A heading that is absent or not a number becomes 0 and the place is kept; only x and z
        // are required.
        out.push_back({at(p, 0), at(p, 1), p.size() > 2 && num(p.as_array()[2]) ? at(p, 2) : 0.0f});
    }
    return out;
}

}  // namespace

int AirfieldLayout::Strip::cells() const {
    // Counted as strip_mesh divides the strip: 30 x 1000 m is 1 x 34 = 34 squares. The product
    // stays in double until it is known to fit, since converting a huge value to int would be
    // undefined.
    double nx = std::max(1.0, std::ceil(double(width) / STRIP_CELL));
    double nz = std::max(1.0, std::ceil(double(length) / STRIP_CELL));
    return nx * nz <= MAX_PIECES ? int(nx * nz) : 0;  // false for NaN too
}

int AirfieldLayout::PropLine::pieces() const {
    // Written as a negation so that a NaN step is refused along with zero and negative ones.
    if (!(step > 0.0f)) return 0;
    // The small addition absorbs rounding in the division: a quotient of 2.99999 counts as 3 steps
    // and gives 4 copies, where a plain floor would lose the last one. The limit is tested before
    // the conversion to int, so 4095 steps, or 4096 copies, is the most that passes.
    float steps = std::floor(glm::length(to - from) / step + 1e-4f);
    return steps < float(MAX_PIECES) ? int(steps) + 1 : 0;
}

// The first match wins. The pointer leads into the spawn list, so it holds only as long as that
// list is unchanged and the layout lives; null when the name is absent.
const AirfieldLayout::Place* AirfieldLayout::find_spawn(const std::string& name) const {
    for (const auto& [n, p] : spawn)
        if (n == name) return &p;
    return nullptr;
}

AirfieldLayout AirfieldLayout::parse(const eng::Variant& v, const std::string& what) {
    AirfieldLayout l;
    if (!v.is_dict()) {
        eng::Log::warn(what + ": not a JSON object; the airfield stays empty");
        return l;
    }
    // The required keys are checked before anything is stored, so a failure returns a layout with
    // no lists half filled and with raw still an empty dictionary, which is what empty() looks at.
    for (const char* key : {"strips", "buildings", "props", "lines"})
        if (!v.get(key).is_array()) {
            eng::Log::warn(what + ": \"" + key + "\" is missing or not a list; the airfield stays empty");
            return l;
        }
    if (!v.get("spawn").is_dict()) {
        eng::Log::warn(what + ": \"spawn\" is missing or not an object; the airfield stays empty");
        return l;
    }

    for (const auto& s : v.get("strips").as_array()) {
        if (!s.is_dict() || !s.get("name").is_string() || !numbers(s.get("center"), 2)) {
            eng::Log::warn(what + ": a strip without a name or centre, left out");
            continue;
        }
        Strip st;
        st.name = s.get("name").as_string();
        st.length = float(s.get("length").as_float(1000.0));
        st.width = float(s.get("width").as_float(30.0));
        st.mode = int(s.get("mode").as_int(0));
        st.center = vec2(s.get("center"));
        st.rot = float(s.get("rot").as_float(0.0));
        // A size left out of the file has taken its default by now, so this catches only zero,
        // negative or NaN values that were given.
        if (!(st.length > 0.0f) || !(st.width > 0.0f)) {
            eng::Log::warn(what + ": strip \"" + st.name + "\" has no size, left out");
            continue;
        }
        if (!st.cells()) {
            eng::Log::warn(what + ": strip \"" + st.name + "\" is larger than " + std::to_string(MAX_PIECES) +
                           " squares of its surface, left out");
            continue;
        }
        l.strips.push_back(st);
    }
    for (const auto& b : v.get("buildings").as_array()) {
        if (!b.is_dict() || !b.get("model").is_string() || !numbers(b.get("pos"), 2)) {
            eng::Log::warn(what + ": a building without a model or position, left out");
            continue;
        }
        l.buildings.push_back({b.get("model").as_string(), vec2(b.get("pos")), float(b.get("rot").as_float(0.0))});
    }
    for (const auto& g : v.get("props").as_array()) {
        if (!g.is_dict() || !g.get("node").is_string()) {
            eng::Log::warn(what + ": a prop group without a node, left out");
            continue;
        }
        // A group whose "at" is not a list is kept with no places, so users of props have to cope
        // with an empty group.
        l.props.push_back({g.get("node").as_string(), places(g.get("at"), what)});
    }
    for (const auto& g : v.get("lines").as_array()) {
        if (!g.is_dict() || !g.get("node").is_string() || !numbers(g.get("from"), 2) || !numbers(g.get("to"), 2) ||
            !(g.get("step").as_float(0.0) > 0.0)) {
            eng::Log::warn(what + ": a prop line without node, ends or a positive step, left out");
            continue;
        }
        PropLine line{g.get("node").as_string(), vec2(g.get("from")), vec2(g.get("to")), float(g.get("step").as_float())};
        // Needed even after the test of step above, which is made in double: 1e-50 passes there
        // but becomes 0 as a float, and pieces() then returns 0. It also stops fine steps, such as
        // 0.001 over 100 m, which would mean about 100001 copies.
        if (!line.pieces()) {
            eng::Log::warn(what + ": a prop line of " + line.node + " makes more than " + std::to_string(MAX_PIECES) +
                           " copies (or none), left out");
            continue;
        }
        l.lines.push_back(std::move(line));
    }
    // From here on only "spawn" is required; items, bot spawns, exclusions and palms may be
    // missing without a warning.
    if (v.get("items").is_array())
        for (const auto& g : v.get("items").as_array()) {
            if (!g.is_dict() || !g.get("kind").is_string()) {
                eng::Log::warn(what + ": an item group without a kind, left out");
                continue;
            }
            l.items.push_back({g.get("kind").as_string(), places(g.get("at"), what)});
        }
    for (const auto& [name, p] : v.get("spawn").as_dict()) {
        if (!numbers(p, 2)) {
            eng::Log::warn(what + ": spawn \"" + name + "\" is not [x, z, rot], left out");
            continue;
        }
        l.spawn.push_back({name, {at(p, 0), at(p, 1), p.size() > 2 ? at(p, 2) : 0.0f}});
    }
    if (v.get("bot_spawns").is_array()) l.bot_spawns = places(v.get("bot_spawns"), what + " bot_spawns");
    if (v.get("exclusions").is_array())
        for (const auto& e : v.get("exclusions").as_array()) {
            const eng::Variant& r = e.get("rect");
            if (!numbers(r, 5)) {
                eng::Log::warn(what + ": an exclusion without five numbers in \"rect\", left out");
                continue;
            }
            l.exclusions.push_back({at(r, 0), at(r, 1), at(r, 2), at(r, 3), at(r, 4)});
        }
    // Unlike the other lists, a malformed palm is dropped without a warning.
    if (v.get("palms").is_array())
        for (const auto& p : v.get("palms").as_array())
            if (numbers(p, 2)) l.palms.push_back(vec2(p));
    // The source is kept unfiltered, so readers of raw still meet the entries left out above and
    // must check them themselves.
    l.raw = v;
    return l;
}

AirfieldLayout AirfieldLayout::read(const std::string& path) {
    std::string found = eng::Paths::resource(path);
    // When the resource lookup finds nothing the path is tried as given, which lets a plain file
    // path work too.
    auto j = eng::JsonIO::read(found.empty() ? path : found);
    if (!j) {
        eng::Log::warn("airfield layout " + path + " could not be read; the airfield stays empty");
        return {};
    }
    return parse(eng::JsonIO::to_variant(*j), path);
}

VegSite AirfieldLayout::veg_site() const {
    VegSite s;
    s.exclusions = exclusions;
    s.palms = palms;
    return s;
}

}  // namespace game
