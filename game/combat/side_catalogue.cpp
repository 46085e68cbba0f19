/*
 * Turns the parsed sides file into typed sides, a home side number and flag spots, and logs
 * warnings about what it replaces or drops. load() reads the JSON and hands it to read(), which
 * takes the sides first, then the home side, then the spots. The helpers start from a default and
 * overwrite it when the value is good. The `at` text grows on the way down and already ends in its
 * separator, so a warning names the exact place.
 */
#include "game/combat/side_catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "engine/core/log.h"
#include "engine/core/variant.h"
#include "engine/io/json_io.h"

namespace game {
namespace {

// Used for counting the forms. A new form also needs its key in the unknown_keys call of shape(),
// a branch in the if chain there and a case in Sides::covers.
constexpr const char* FORM_KEYS[] = {"rect", "diag", "ring", "star"};

// %g keeps six significant digits, so a default of 0.2f prints as 0.2 without its rounding tail.
std::string num_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

void warn(const std::string& at, const std::string& what) { eng::Log::warn(at + what); }

// A value that is no dictionary returns in silence, because the callers warn about that
// themselves.
void unknown_keys(const eng::Variant& dict, const std::string& at, std::initializer_list<std::string_view> known) {
    if (!dict.is_dict()) return;
    for (const auto& [key, v] : dict.as_dict())
        if (std::find(known.begin(), known.end(), key) == known.end()) warn(at, "неизвестный ключ \"" + key + "\" пропущен");
}

// One number: the default when missing or not a finite number, clamped into the range.
float number(const eng::Variant& v, const SideNumber& n, const std::string& at) {
    if (v.is_nil()) {
        warn(at, std::string("нет \"") + n.what + "\", взято " + num_text(n.def));
        return n.def;
    }
    double x = v.as_float(NAN);
    // An infinity is refused here and takes the default; it is not clamped to the end of the
    // range.
    if (!v.is_number() || !std::isfinite(x)) {
        warn(at, std::string("\"") + n.what + "\" не число, взято " + num_text(n.def));
        return n.def;
    }
    // Compared as the field holds it: 0.2 in the file is the table's 0.2f.
    float f = float(std::clamp(x, -3.0e38, 3.0e38));
    // The double was pinned to ±3e38 before narrowing, since a larger one does not fit a float. A
    // value of 1e300 thus arrives here finite and ends at n.max with a warning.
    float c = std::clamp(f, n.min, n.max);
    if (c != f) warn(at, std::string("\"") + n.what + "\" вне " + num_text(n.min) + ".." + num_text(n.max) + ", взято " + num_text(c));
    return c;
}

template <size_t N>
std::array<float, N> numbers(const eng::Variant& list, const std::array<SideNumber, N>& table, const std::string& at) {
    std::array<float, N> out{};
    if (!list.is_array()) {
        warn(at, "не список чисел, взяты значения по умолчанию");
        for (size_t i = 0; i < N; ++i) out[i] = table[i].def;
        return out;
    }
    if (list.size() > N) warn(at, "лишние числа после " + std::to_string(N) + "-го пропущены");
    static const eng::Variant none;
    // A short list is filled up by passing nil for the absent items, so each gets its own default
    // and warning: a rect of [0.1, 0.2] keeps x and y and ends with w and h of 0.
    for (size_t i = 0; i < N; ++i) out[i] = number(i < list.size() ? list.as_array()[i] : none, table[i], at);
    return out;
}

eng::Color color(const eng::Variant& v, const eng::Color& def, const char* def_name, const std::string& at) {
    std::optional<eng::Color> c = v.is_string() ? SideCatalogue::color_of(v.as_string()) : std::nullopt;
    if (!c) warn(at, (v.is_nil() ? std::string("нет цвета") : "не цвет " + v.to_text()) + ", взят " + def_name);
    return c.value_or(def);
}

std::optional<FlagShape> shape(const eng::Variant& s, const std::string& at) {
    if (!s.is_dict()) {
        warn(at, "не словарь, пропущена");
        return std::nullopt;
    }
    unknown_keys(s, at, {"color", "rect", "diag", "ring", "star"});
    FlagShape out;
    out.color = color(s.get("color"), out.color, "белый", at);
    // One form per shape; the first in this order wins.
    int forms = 0;
    // Presence counts, not quality: a rect with bad numbers is still the chosen form and hides a
    // good ring beside it.
    for (const char* k : FORM_KEYS) forms += s.has(k);
    if (forms == 0) {
        warn(at, "нет формы (rect, diag, ring, star), пропущена");
        return std::nullopt;
    }
    if (forms > 1) warn(at, "несколько форм, взята первая из rect, diag, ring, star");
    if (s.has("rect")) {
        auto n = numbers(s.get("rect"), side_keys::RECT, at + "rect: ");
        // The positions follow the rows of the table, so reordering a table in the header changes
        // which field a number lands in.
        out.form = FlagRect{n[0], n[1], n[2], n[3]};
    } else if (s.has("diag")) {
        out.form = FlagDiag{number(s.get("diag"), side_keys::DIAG, at + "diag: ")};
    } else if (s.has("ring")) {
        auto n = numbers(s.get("ring"), side_keys::RING, at + "ring: ");
        out.form = FlagRing{n[0], n[1], n[2], n[3]};
    } else {
        auto n = numbers(s.get("star"), side_keys::STAR, at + "star: ");
        // The clamp to 2..24 has already run, so cutting the fraction stays in that range: 5.9
        // becomes 5, and 30 becomes 24.
        out.form = FlagStar{n[0], n[1], n[2], int(n[3])};
    }
    return out;
}

// Starts from the plain side of this index and replaces the fields that read well, so an early
// return still gives a usable side. A bad entry keeps its place in the list, and the numbers of
// the sides after it do not shift.
SideDef side(const eng::Variant& e, int index, const std::string& at) {
    SideDef d = SideCatalogue::plain(index);
    if (!e.is_dict()) {
        warn(at, "не словарь, простая серая сторона");
        return d;
    }
    unknown_keys(e, at, {"name", "short", "color", "flag"});
    // `out` holds the default on entry, which is why the warning can print it as the value taken.
    // An empty string is refused as well.
    auto text = [&](const char* key, std::string& out) {
        const eng::Variant& v = e.get(key);
        if (v.is_string() && !v.as_string().empty()) out = v.as_string();
        else warn(at, std::string(v.is_nil() ? "нет \"" : "не строка \"") + key + "\", взято " + out);
    };
    text("name", d.name);
    text("short", d.short_name);
    d.color = color(e.get("color"), d.color, "серый", at);
    const eng::Variant& flag = e.get("flag");
    if (!flag.is_array()) {
        warn(at, flag.is_nil() ? "нет флага, чистое полотно" : "\"flag\" не список, чистое полотно");
        return d;
    }
    // A shape that cannot be read is left out and the others keep their painting order. The number
    // in the warning is the position in the file, not in d.flag.
    for (size_t i = 0; i < flag.size(); ++i)
        if (auto s = shape(flag.as_array()[i], at + "фигура " + std::to_string(i) + ", "))
            d.flag.push_back(*s);
    return d;
}

std::optional<FlagSpot> spot(const eng::Variant& s, const std::string& at) {
    if (!s.is_array() || s.size() < 3) {
        warn(at, "нет места [x, y, z], пропущено");
        return std::nullopt;
    }
    const auto& a = s.as_array();
    FlagSpot out;
    for (int i = 0; i < 3; ++i) {
        double x = a[size_t(i)].as_float(NAN);
        // A coordinate beyond the reach drops the whole spot instead of being clamped: 100 passes,
        // 100.5 does not.
        if (!a[size_t(i)].is_number() || !std::isfinite(x) || std::abs(x) > side_keys::SPOT_REACH) {
            warn(at, "место не из чисел в пределах " + num_text(side_keys::SPOT_REACH) + " м, пропущено");
            return std::nullopt;
        }
        out.at[i] = float(x);
    }
    static const eng::Variant none;
    const eng::Variant& flank = a.size() > 3 ? a[3] : none;
    // Only the sign is kept, and zero counts as left: 0 gives +1, -0.3 gives -1. Without a number
    // `out` keeps the struct's +1, the left flank.
    if (flank.is_number() && std::isfinite(flank.as_float())) out.out = flank.as_float() >= 0.0 ? 1.0f : -1.0f;
    else warn(at, "борт не число, взят левый");
    out.w = number(a.size() > 4 ? a[4] : none, side_keys::SPOT_SIZE[0], at);
    out.h = number(a.size() > 5 ? a[5] : none, side_keys::SPOT_SIZE[1], at);
    if (a.size() > 6) warn(at, "лишние числа после 6-го пропущены");
    return out;
}

}  // namespace

SideDef SideCatalogue::plain(int index) {
    SideDef d;
    d.name = "SIDE_NAME_" + std::to_string(index);
    d.short_name = "SIDE_SHORT_" + std::to_string(index);
    return d;
}

std::optional<eng::Color> SideCatalogue::color_of(const std::string& t) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string h = !t.empty() && t[0] == '#' ? t.substr(1) : t;
    // The short form doubles each digit, so "f80" becomes "ff8800".
    if (h.size() == 3) h = {h[0], h[0], h[1], h[1], h[2], h[2]};
    // The length is tested first, because byte() below reads up to index 5 without checking.
    if (h.size() != 6 || !std::all_of(h.begin(), h.end(), [&](char c) { return hex(c) >= 0; })) return std::nullopt;
    // Two digits make one channel: "80" is 8 * 16 + 0 = 128, and 128 / 255 is about 0.5.
    auto byte = [&](size_t i) { return float(hex(h[i]) * 16 + hex(h[i + 1])) / 255.0f; };
    return eng::Color(byte(0), byte(2), byte(4), 1.0f);
}

SideCatalogue SideCatalogue::read(const eng::Variant& file, const std::string& where) {
    SideCatalogue c;
    if (!file.is_dict()) warn(where, "не словарь");
    unknown_keys(file, where, {"player", "sides", "spots"});

    const eng::Variant& sides = file.get("sides");
    if (!sides.is_array()) warn(where, sides.is_nil() ? "нет \"sides\"" : "\"sides\" не список");
    else
        for (size_t i = 0; i < sides.size(); ++i)
            c.sides.push_back(side(sides.as_array()[i], int(i), where + "сторона " + std::to_string(i) + ", "));
    // The list is padded before the home side is read, so a file with one side may still name side
    // 1 as the player's.
    if (int(c.sides.size()) < MIN_SIDES)
        warn(where, "сторон " + std::to_string(c.sides.size()) + ", нужно " + std::to_string(MIN_SIDES) +
                        ": добавлены простые серые");
    while (int(c.sides.size()) < MIN_SIDES) c.sides.push_back(plain(int(c.sides.size())));

    const eng::Variant& player = file.get("player");
    // Compared in 64 bits before the cast to int, so a huge number cannot wrap round to a valid
    // side.
    if (player.is_int() && player.as_int() >= 0 && player.as_int() < int64_t(c.sides.size()))
        c.player = int(player.as_int());
    else
        warn(where, (player.is_nil() ? std::string("нет \"player\"") : "\"player\" не номер стороны " + player.to_text()) +
                        ", взята 0");

    const eng::Variant& spots = file.get("spots");
    if (!spots.is_dict()) {
        warn(where, std::string(spots.is_nil() ? "нет \"spots\"" : "\"spots\" не словарь") + ", флаги только по узлам Flag_");
        return c;
    }
    for (const auto& [model, list] : spots.as_dict()) {
        const std::string at = where + "места " + model + ", ";
        // Creates the model's entry before its list is checked, so a bad list leaves the model
        // present with no spots.
        std::vector<FlagSpot>& out = c.spots[model];
        if (!list.is_array()) {
            warn(at, "не список, без флагов");
            continue;
        }
        for (size_t i = 0; i < list.size(); ++i)
            if (auto s = spot(list.as_array()[i], at + std::to_string(i) + ": ")) out.push_back(*s);
    }
    return c;
}

SideCatalogue SideCatalogue::load(const std::string& path) {
    auto j = path.empty() ? std::nullopt : eng::JsonIO::read(path);
    // The empty path and the unreadable file share this branch; for the empty one the message
    // names DATA_PATH.
    if (!j) {
        eng::Log::error(std::string("СТОРОНЫ: нет файла ") + (path.empty() ? DATA_PATH : path.c_str()) +
                        ", две стороны без флагов");
        SideCatalogue c;
        for (int i = 0; i < MIN_SIDES; ++i) c.sides.push_back(plain(i));
        return c;
    }
    return read(eng::JsonIO::to_variant(*j), "СТОРОНЫ: " + path + ", ");
}

}  // namespace game
