#pragma once
// Translation tables: CSV files "key,ru,en" (first row names the locales). tr("KEY") gives the
// text in the current locale, else in "ru", else the key itself.
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/core/strfmt.h"

namespace eng {

class Translation {
public:
    // Returns the number of keys read; a malformed file adds nothing and warns.
    static int load_csv(const std::string& path);
    static int load_csv_text(const std::string& text, const std::string& origin = "csv");
    // Every *.csv in a folder (default: the "translations" resource folder).
    static int load_dir(const std::string& dir = {});
    static void set_locale(const std::string& locale);
    static std::string locale();
    static std::string tr(std::string_view key);
    static bool has(std::string_view key);
    static void clear();
};

inline std::string tr(std::string_view key) { return Translation::tr(key); }
// tr with printf-style placeholders filled safely: trf("HUD_SPEED", {kmh}).
inline std::string trf(std::string_view key, std::initializer_list<FmtArg> args) { return strfmt(Translation::tr(key), args); }

}  // namespace eng
