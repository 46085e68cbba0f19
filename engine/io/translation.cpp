/*
 * Parses CSV text into one process-wide store that maps a locale to its keys and texts, and
 * answers lookups from it. Loading a folder goes through loading a file, and that through loading
 * text, so the rules for rows and headers sit in one place. Tables merge: a later load overwrites
 * the cells it repeats and leaves the rest. Nothing here locks, so loading or changing the locale
 * must not overlap with lookups on other threads.
 */
#include "engine/io/translation.h"

#include <map>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/paths.h"

namespace eng {
namespace {
struct Tables {
    // std::less<> lets find() take the string_view that tr and has receive without building a
    // std::string.
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> by_locale;
    std::string locale = "ru";
};
Tables& tables() {
    static Tables t;
    return t;
}

// RFC 4180 rows: quoted fields may hold commas, quotes ("") and newlines.
bool parse_csv(const std::string& text, std::vector<std::vector<std::string>>& rows) {
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, field_started = false;
    size_t i = 0;
    // A leading byte order mark is skipped; left in, it would start the first field, and a quote
    // after it would be taken as plain text.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else quoted = false;
            } else field += c;
            continue;
        }
        if (c == '"' && !field_started) {
            quoted = true;
            field_started = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
            field_started = false;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            // A blank line gives a row with one empty field, which load_csv_text skips for its
            // empty key.
            row.push_back(std::move(field));
            field.clear();
            field_started = false;
            rows.push_back(std::move(row));
            row.clear();
        } else {
            field += c;
            field_started = true;
        }
    }
    if (quoted) return false;
    // The last row may lack a line break. "A," still ends in an empty second field because row
    // already holds "A".
    if (field_started || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return true;
}
}  // namespace

int Translation::load_csv_text(const std::string& text, const std::string& origin) {
    std::vector<std::vector<std::string>> rows;
    if (!parse_csv(text, rows) || rows.empty() || rows[0].size() < 2) {
        Log::warn("Translation: malformed table " + origin);
        return 0;
    }
    const auto& header = rows[0];
    int count = 0;
    auto& t = tables();
    for (size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        if (row.empty() || row[0].empty()) continue;
        // Cells pair with the header by position: under "key,ru,en" the row "HUD,x" sets only ru,
        // and cells beyond the header are dropped.
        for (size_t c = 1; c < row.size() && c < header.size(); ++c)
            if (!header[c].empty()) t.by_locale[header[c]][row[0]] = row[c];
        ++count;
    }
    return count;
}

int Translation::load_csv(const std::string& path) {
    auto text = Files::read_text(path);
    if (!text) {
        Log::warn("Translation: cannot read " + path);
        return 0;
    }
    return load_csv_text(*text, path);
}

int Translation::load_dir(const std::string& dir_in) {
    std::string dir = dir_in.empty() ? Paths::resource("translations") : dir_in;
    if (dir.empty()) return 0;
    int n = 0;
    for (auto& f : Files::list(dir))
        if (f.size() > 4 && f.substr(f.size() - 4) == ".csv") n += load_csv(dir + "/" + f);
    return n;
}

void Translation::set_locale(const std::string& locale) { tables().locale = locale.empty() ? "ru" : locale; }

std::string Translation::locale() { return tables().locale; }

std::string Translation::tr(std::string_view key) {
    auto& t = tables();
    // An empty cell counts as untranslated, so the search goes on to ru and then to the key.
    for (const std::string& loc : {t.locale, std::string("ru")}) {
        auto l = t.by_locale.find(loc);
        if (l == t.by_locale.end()) continue;
        auto k = l->second.find(key);
        if (k != l->second.end() && !k->second.empty()) return k->second;
    }
    return std::string(key);
}

bool Translation::has(std::string_view key) {
    // Unlike tr, this accepts a key whose cell is empty, in whichever locale it stands.
    for (auto& [loc, table] : tables().by_locale)
        if (table.find(key) != table.end()) return true;
    return false;
}

void Translation::clear() { tables().by_locale.clear(); }

}  // namespace eng
