/*
 * Turns command-line arguments into a checked set of key and value texts and reads them back as
 * flags, texts, numbers or coordinate lists. parse collects the arguments first and then checks
 * each surviving value against TABLE, where it may be clamped, blanked so that the reader falls
 * back to its default, or dropped. The readers share one convention: a bare switch is stored as
 * empty text, which means on for flag and no value given for value, number and positions.
 * to_number is the one number parser for both checking and reading, so the two agree on what a
 * number is.
 */
#include "game/core/switches.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/core/log.h"

namespace game {

namespace {

using Kind = Switches::Kind;
// Marks a number switch that has no default of its own. NaN is unequal even to itself, so it has
// to be tested with std::isnan, never with ==.
constexpr double KEEP = std::numeric_limits<double>::quiet_NaN();

// The three zeros are minimum, maximum and default; misfit reads none of them for a flag or a
// text.
constexpr Switches::Entry flag(std::string_view key, std::string_view help) { return {key, Kind::Flag, 0, 0, 0, {}, help}; }
constexpr Switches::Entry text(std::string_view key, std::string_view help) { return {key, Kind::Text, 0, 0, 0, {}, help}; }
constexpr Switches::Entry num(std::string_view key, double lo, double hi, double def, std::string_view help) {
    return {key, Kind::Number, lo, hi, def, {}, help};
}
// Whole-number switches have no default, so a bad value removes the switch: --stance=5 is outside
// 0..2 and acts as if it had not been given.
constexpr Switches::Entry whole(std::string_view key, double lo, double hi, std::string_view help) {
    return {key, Kind::Integer, lo, hi, KEEP, {}, help};
}
// Marks an entry whose out-of-range number is moved to the nearest limit instead of being refused;
// --bots=250 becomes 100.
constexpr Switches::Entry clamped(Switches::Entry e) {
    e.clamps = true;
    return e;
}
// Words are separated by '|'. A leading bar adds an empty first word, so "|truck" also accepts the
// bare switch, while "simple|real" needs one of its two words. The text must not be empty, since
// misfit reads its first character.
constexpr Switches::Entry choice(std::string_view key, std::string_view words, std::string_view help) {
    return {key, Kind::Choice, 0, 0, 0, words, help};
}

// Keys are matched exactly and the first match wins, so each key should stand here once. The
// ranges are enforced in parse, not by the code that reads the numbers.
const Switches::Entry TABLE[] = {
    flag("headless", "no window, GPU or audio device"),
    choice("mode", "simple|real", "the play mode for this run"),
    whole("side", -1, 15, "the side for this run"),
    flag("touch", "touch controls on a desktop"),
    flag("nojungle", "the jungle airfield is not built"),
    flag("noveg", "no vegetation"),
    flag("nobuild", "the airfields without their buildings"),
    flag("noitems", "the airfields without their carryable items"),
    num("timescale", 0, 100, KEEP, "game speed factor"),
    text("at", "X,Z[,YAW]: where the player stands"),
    text("look", "YAW[,PITCH]: where the player looks"),
    flag("tp", "third-person view"),
    whole("stance", 0, 2, "the player's stance"),
    flag("nohud", "no heads-up display"),
    text("bullets", "X,Y,Z[,N]: test shots at a point"),
    flag("noglass", "windows never break"),
    flag("reloadtest", "the reload test"),
    text("rocket", "X,Y,Z[,N[,h]]: test rockets toward a point"),
    flag("noburn", "no burn marks"),
    flag("noupload", "burn marks never uploaded"),
    num("drop", 0, 5000, 300, "H: the player is lifted H metres"),
    flag("dmglog", "log every hit"),
    flag("drive", "the player at the wheel of the first base jeep"),
    text("autodrive", "X,Z[,brake[,watch]]: the first base jeep drives circles"),
    text("tank", "look, gunner or driver: the first base tank, looked at or seated in"),
    flag("tanksmoke", "with tank=look: watch the tank fire its smoke screen"),
    flag("tanksight", "with tank=gunner or driver: the tank's sight is on"),
    text("heli", "transport, attack or cargo: the player at the controls of that base helicopter"),
    flag("helifire", "with heli=attack: the pilot fires rockets at the nearest building"),
    choice("aa", "|truck", "the player at the first base anti-aircraft gun (truck: of the truck)"),
    flag("aafire", "with aa: the gun fires on its own, the view following it"),
    flag("aasight", "with aa: the gun's sight is on"),
    flag("watch", "the base rocket trucks fire every tube and are watched"),
    text("salvo", "[X,Z]: with watch, the target; every artillery burst is logged"),
    text("msl", "X,Z[,watch]: the first base missile truck fires at (X, Z); the missile's flight is logged"),
    text("rutashow", "[X,Z]: the heavy-missile show"),
    flag("fly", "the player at the controls of the base plane"),
    flag("air", "the base plane in the air west of the base, the player at its controls"),
    flag("jungle", "start at the jungle airfield"),
    flag("war", "the whole war: bots in two lines, jeeps, helicopters and the plane moving, salvos"),
    clamped(whole("bots", 0, 100, "bots per side")),
    flag("nobots", "no armories and no bots"),
    flag("botfight", "two squads of each side fight near (700, -600)"),
    flag("botlog", "a bot log line every 5 s"),
    text("botmove", "[X,Z]: squad 1 of the player's side ordered there (bare: 1 km toward the enemy)"),
    choice("botattack", "|transport", "squad 5 of the player's side flies on the enemy base (transport: by transport helicopter)"),
    text("server", "URL: the relay server for this run"),
    flag("settings", "the settings screen opens while loading"),
    choice("open", "|main|net", "PAGE: the pause menu opens on that page while loading"),
    flag("gear_inv", "the inventory screen opens"),
    text("bot", "ROLE:LOGIN:NICK:SECONDS: an unattended test player"),
    flag("bot_remote", "with bot: the test player may use a relay that is not on this machine"),
    text("botshot", "FILE.png: with bot, the guest saves a picture of the jeep's copy at 12 s"),
    flag("modescreen", "the mode screen even with --mode, --shot or --bench"),
    flag("sidescreen", "the mode screen on its side page"),
    flag("noao", "ambient occlusion off"),
    flag("noshadow", "shadows off"),
    flag("nopost", "film effects off"),
    flag("nofog", "fog off"),
    flag("nograss", "grass off"),
    num("hour", 0, 24, KEEP, "time of day"),
    flag("realshadows", "trees cast real shadows"),
    text("shot", "FILE: a screenshot after loading, then quit"),
    clamped(num("frames", 1, 1e9, 120, "N: the frame of --shot")),
    num("bench", 0.001, 1e6, 10, "SECONDS: measure, print one line, quit"),
    num("scale3d", 25, 100, 100, "P: the 3D view at P % of the window"),
    flag("perflog", "a performance line every 0.5 s"),
    flag("hitch", "a line for every long frame"),
    text("boom", "X,Z: a heavy blast test scene"),
    text("carry", "KIND: an item in the player's hands"),
    text("droptest", "[X,Z]: a test vehicle falls"),
    num("airdrop", 30, 5000, 300, "H: the first base jeep falls from H metres, the player at its wheel"),
    text("boomshot", "PATH: three screenshots after a heavy blast"),
    text("alarmshot", "PATH: screenshots of the heavy-missile alarm screen"),
    text("gear", "[ID,ID,...]: gear in the player's inventory"),
    flag("gear_aim", "with --gear: aiming on"),
    text("gear_poses", "[ACT]: a row of soldier figures"),
    flag("gear_bino", "with --gear: the binoculars up"),
    flag("gear_lock", "with --gear: a guided launcher aimed at the base plane"),
    flag("map", "the map opens over the middle of the world"),
    clamped(whole("maptab", 0, 2, "N: the map opens on tab N")),
    text("sat", "[H]: the satellite view at the side's first command post, H m up"),
    flag("satfire", "with sat: a strike under the view's centre after 1 s"),
    flag("satq", "with sat: the squad order panel shows"),
    text("squadui", "[K]: the squad panel's scale K; without map or sat the map opens on its squad tab"),
};

// Edits between two keys, at most limit + 1.
size_t distance(std::string_view a, std::string_view b) {
    // One row of the edit-distance table is enough. row[j] is the cost of turning the part of a
    // handled so far into the first j characters of b; before any of a is used, that is j
    // insertions.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old value is kept before it is overwritten: it is the diagonal neighbour of the
            // next column. "nofg" against "nofog" ends at 1, a single insertion.
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

bool one_of(std::string_view words, std::string_view v) {
    size_t from = 0;
    while (true) {
        size_t bar = words.find('|', from);
        // The piece between two bars is compared whole, so "tru" does not match "truck". With
        // "|truck" the first bar is at 0 and the first piece is empty, which matches an empty
        // value.
        if (words.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from) == v) return true;
        if (bar == std::string_view::npos) return false;
        from = bar + 1;
    }
}

std::string num_text(double d) {
    std::string s = std::to_string(d);
    // std::to_string writes six decimals. 0.001 comes as "0.001000" and is cut to "0.001"; 100
    // becomes "100." and then loses its point. The search stops at the point, so zeros of the
    // whole part are kept.
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string range_text(const Switches::Entry& e) { return num_text(e.min) + ".." + num_text(e.max); }

// Why a value does not fit its switch, or "" when it does. An empty value always fits the
// number kinds: the reader then takes its default.
std::string misfit(const Switches::Entry& e, const std::string& v) {
    switch (e.kind) {
    case Kind::Flag:
    case Kind::Text: return {};
    case Kind::Choice:
        if (one_of(e.choices, v)) return {};
    {
        // The leading bar is dropped and reported as "or no value" instead: "|main|net" reads
        // "takes main or net or no value".
        std::string words(e.choices[0] == '|' ? e.choices.substr(1) : e.choices);
        for (size_t at; (at = words.find('|')) != std::string::npos;) words.replace(at, 1, " or ");
        return "takes " + words + (e.choices[0] == '|' ? " or no value" : "");
    }
    case Kind::Number:
    case Kind::Integer: {
        // A bare switch and the word "true" both pass, because value later turns them into an
        // empty text and number then uses the default.
        if (v.empty() || v == "true") return {};
        auto d = Switches::to_number(v);
        if (!d) return "is not a number";
        // Tested before the range, so 1.5 for a 0..2 switch is reported as not whole.
        if (e.kind == Kind::Integer && *d != std::floor(*d)) return "is not a whole number";
        if (*d < e.min || *d > e.max) return "is outside " + range_text(e);
        return {};
    }
    }
    return {};
}

}  // namespace

std::span<const Switches::Entry> Switches::table() { return TABLE; }

const Switches::Entry* Switches::entry(std::string_view key) {
    for (const Entry& e : TABLE)
        if (e.key == key) return &e;
    return nullptr;
}

std::string_view Switches::nearest(std::string_view key) {
    std::string_view best;
    // Starting at 3 with a strict comparison allows at most two edits, and on a tie the earlier
    // table entry stays.
    size_t best_d = 3;
    for (const Entry& e : TABLE) {
        size_t d = distance(key, e.key);
        // The distance must also be below the key's length; otherwise a two-letter key could be
        // "corrected" into any other two-letter one by replacing both letters.
        if (d < best_d && d < key.size()) {
            best = e.key;
            best_d = d;
        }
    }
    return best;
}

Switches Switches::parse(const std::vector<std::string>& args) {
    Switches s;
    for (const auto& a : args) {
        // Fewer than three characters cannot hold the dashes and a key, so a lone "--" is refused
        // here too.
        if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
            eng::Log::warn("SWITCHES: ignoring '" + a + "' (switches look like --key or --key=value)");
            continue;
        }
        // Split at the first '=', so the value may contain more of them. "--=x" leaves an empty
        // key and is skipped below.
        auto eq = a.find('=');
        std::string key = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        if (key.empty()) {
            eng::Log::warn("SWITCHES: ignoring '" + a + "' (no key)");
            continue;
        }
        // Setting a key again replaces its value, so the last of several equal switches counts.
        s._values.set(key, eng::Variant(eq == std::string::npos ? std::string() : a.substr(eq + 1)));
    }
    // Checked once the later duplicates have won.
    std::vector<std::string> drop;
    for (auto& [key, v] : s._values.as_dict()) {
        const Entry* e = entry(key);
        if (!e) {
            std::string_view near = nearest(key);
            eng::Log::warn("SWITCHES: unknown switch --" + key +
                           (near.empty() ? std::string(" (the README lists the switches on its developer page, docs/DEVELOPERS.md)")
                                         : " (did you mean --" + std::string(near) + "?)"));
            // An unknown switch is only warned about; its value stays stored and can still be read
            // by its key.
            continue;
        }
        std::string text = v.as_string();
        if (e->clamps) {
            // Only a number outside the range is handled here. Text that is no number, or 12.5 for
            // a whole-number switch, falls through to the ordinary check below.
            auto d = to_number(text);
            if (d && (*d < e->min || *d > e->max)) {
                std::string to = num_text(std::clamp(*d, e->min, e->max));
                eng::Log::warn("SWITCHES: --" + key + "=" + text + " is outside " + range_text(*e) + "; using " + to);
                v = eng::Variant(to);
                continue;
            }
        }
        std::string why = misfit(*e, text);
        if (why.empty()) continue;
        // Decides what becomes of a bad value. --drop=9000 has a default, so it is blanked and
        // number("drop") gives 300; --timescale=500 has none and is removed.
        bool has_default = (e->kind == Kind::Number || e->kind == Kind::Integer) && !std::isnan(e->def);
        eng::Log::warn("SWITCHES: --" + key + "=" + text + " " + why +
                       (has_default ? "; using the default" : "; the switch is left out"));
        if (has_default)
            v = eng::Variant(std::string());
        else
            drop.push_back(key);
    }
    // Removed after the loop, so the dictionary does not lose entries while it is being walked.
    for (const auto& key : drop) s._values.erase(key);
    return s;
}

Switches Switches::parse(int argc, char** argv) {
    std::vector<std::string> args;
    // Starts at 1 because argv[0] is the program's name.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parse(args);
}

bool Switches::flag(const std::string& key) const {
    if (!_values.has(key)) return false;
    const eng::Variant& v = _values.get(key);
    if (v.is_bool()) return v.as_bool();
    std::string t = v.as_string();
    // Any text but these four words means on, including the empty text of a bare switch. The
    // comparison is case-sensitive, so "OFF" counts as on.
    return !(t == "0" || t == "false" || t == "no" || t == "off");
}

std::string Switches::get(const std::string& key, const std::string& def) const {
    if (!_values.has(key)) return def;
    const eng::Variant& v = _values.get(key);
    // A boolean is given as "true" or "false", so callers always get text.
    return v.is_bool() ? (v.as_bool() ? "true" : "false") : v.as_string();
}

std::string Switches::value(const std::string& key) const {
    // Makes --key and --key=true the same for switches that take a value: both give an empty text,
    // as an absent key does. Use flag to tell given from absent.
    std::string v = get(key);
    return v == "true" ? std::string() : v;
}

std::optional<double> Switches::to_number(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    const char* start = text.c_str() + b;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would otherwise
    // reject a good number.
    errno = 0;
    double d = std::strtod(start, &end);
    // Nothing parsed, a result out of range, and "inf" or "nan" are all refused, so callers get
    // finite numbers.
    if (end == start || errno == ERANGE || !std::isfinite(d)) return std::nullopt;
    while (*end == ' ' || *end == '\t') ++end;
    // Blanks after the number are allowed, anything else is not: "12 " gives 12, "12m" gives
    // nothing.
    if (*end != '\0') return std::nullopt;
    return d;
}

double Switches::number(const std::string& key, double def) const {
    std::string v = value(key);
    // An absent switch, a bare one and one blanked by parse all end here with the default. The
    // range is not checked again.
    if (v.empty()) return def;
    if (auto d = to_number(v)) return *d;
    eng::Log::warn("SWITCHES: --" + key + "=" + v + " is not a number; using " + std::to_string(def));
    return def;
}

double Switches::number(const std::string& key) const {
    const Entry* e = entry(key);
    // The table's default, or 0 when the key is unknown or has none: number("airdrop") gives 300
    // without the switch, number("hour") gives 0. Where that 0 could be mistaken for a real value,
    // pass a default or test for presence first.
    return number(key, e && !std::isnan(e->def) ? e->def : 0.0);
}

std::vector<std::optional<double>> Switches::positions(const std::string& key) const {
    std::vector<std::optional<double>> out;
    std::string v = value(key);
    if (v.empty()) return out;
    size_t from = 0;
    while (true) {
        size_t comma = v.find(',', from);
        // A piece that is no number still takes its place as an empty optional, so later ones keep
        // their index: "10,,5" gives 10, nothing, 5. The result can be shorter or longer than a
        // caller expects, so its size must be checked before indexing.
        out.push_back(to_number(v.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return out;
}

}  // namespace game
