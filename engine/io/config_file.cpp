/*
 * Turns settings text into a two-level dict, section to key to typed value, and back. load() reads
 * a file through Files and hands the text to parse(), which fills _data and counts bad lines in
 * _errors. Getters and setters work on _data alone, so a change reaches the disk only through
 * save(). Lines starting with ';' or '#' are dropped while parsing, so a load followed by a save
 * loses them.
 */
#include "engine/io/config_file.h"

#include <cctype>

#include "engine/core/log.h"
#include "engine/io/files.h"

namespace eng {
namespace {
std::string trim(const std::string& s) {
    // '\r' is stripped too, so files with CRLF line ends parse like those with LF.
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}
bool valid_key(const std::string& k) {
    if (k.empty()) return false;
    // The bytes are taken as unsigned because std::isalnum is undefined for negative values.
    for (unsigned char c : k)
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == '/')) return false;
    return true;
}
}  // namespace

bool ConfigFile::load(const std::string& path) {
    clear();
    Files::remove_stale_temps(path);  // a copy of a secret must not outlive a killed save
    auto text = Files::read_text(path);
    if (!text) return false;
    parse(*text);
    if (_errors) Log::warnf("ConfigFile: %d malformed lines skipped in %s", _errors, path.c_str());
    return true;
}

void ConfigFile::parse(const std::string& text) {
    clear();
    std::string section;
    size_t pos = 0;
    int line_no = 0;
    // The bound is <= because a last line without '\n' sets pos to size() + 1, which ends the
    // loop. For "a\n" the second pass starts at pos 2, equal to the size, and sees one empty line
    // that is skipped.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = trim(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
        ++line_no;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            // A header that lost its closing bracket still names its section, so the keys
            // under it are kept; the line counts as malformed all the same.
            bool closed = line.back() == ']';
            if (!closed) ++_errors;
            // "[net]" has 5 characters and takes 3 from index 1; "[net" has 4 and also takes 3.
            // Both give "net".
            section = trim(line.substr(1, line.size() - (closed ? 2 : 1)));
            if (!valid_key(section)) {
                ++_errors;
                // With no current section, the keys under a bad header count as malformed instead
                // of landing in the section before it.
                section.clear();
                continue;
            }
            _data[section].as_dict();
            continue;
        }
        // Only the first '=' splits the line, so a value may hold more of them, as in key="a=b".
        size_t eq = line.find('=');
        if (eq == std::string::npos || section.empty()) {
            ++_errors;
            continue;
        }
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        auto v = Variant::parse(value);
        if (!valid_key(key) || !v) {
            ++_errors;
            continue;
        }
        // A key that comes twice in a section keeps its last value.
        _data[section][key] = std::move(*v);
    }
}

std::string ConfigFile::to_text() const {
    std::string out;
    bool first = true;
    for (auto& [section, keys] : _data.as_dict()) {
        if (!first) out += '\n';
        first = false;
        out += "[" + section + "]\n\n";
        for (auto& [k, v] : keys.as_dict()) out += k + "=" + v.to_text() + "\n";
    }
    return out;
}

bool ConfigFile::save(const std::string& path, unsigned mode) const { return Files::write_atomic(path, to_text(), mode); }

Variant ConfigFile::get_value(const std::string& section, const std::string& key, const Variant& def) const {
    const Variant& s = _data.get(section);
    if (!s.has(key)) return def;
    return s.get(key);
}

void ConfigFile::set_value(const std::string& section, const std::string& key, Variant value) {
    _data[section][key] = std::move(value);
}

bool ConfigFile::has_section(const std::string& section) const { return _data.has(section); }

bool ConfigFile::has_section_key(const std::string& section, const std::string& key) const {
    return _data.get(section).has(key);
}

bool ConfigFile::erase_section_key(const std::string& section, const std::string& key) {
    // Checked first because operator[] would add the missing section.
    if (!_data.has(section)) return false;
    return _data[section].erase(key);
}

void ConfigFile::erase_section(const std::string& section) { _data.erase(section); }

std::vector<std::string> ConfigFile::sections() const {
    std::vector<std::string> out;
    for (auto& [k, v] : _data.as_dict()) out.push_back(k);
    return out;
}

std::vector<std::string> ConfigFile::keys(const std::string& section) const {
    std::vector<std::string> out;
    for (auto& [k, v] : _data.get(section).as_dict()) out.push_back(k);
    return out;
}

void ConfigFile::clear() {
    _data = Variant::dict();
    _errors = 0;
}

}  // namespace eng
