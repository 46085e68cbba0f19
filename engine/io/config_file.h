#pragma once
// The settings-file format: "[section]" headers and "key=value" lines whose values are
// typed literals (true, 12, 1.5, "text", [..], {..}). Reading never throws: a malformed line
// is skipped with a warning and counted.
#include <string>
#include <vector>

#include "engine/core/variant.h"

namespace eng {

class ConfigFile {
public:
    // False when the file is missing or unreadable (the contents are then empty).
    bool load(const std::string& path);
    void parse(const std::string& text);
    std::string to_text() const;
    bool save(const std::string& path, unsigned mode = 0644) const;

    Variant get_value(const std::string& section, const std::string& key, const Variant& def = {}) const;
    void set_value(const std::string& section, const std::string& key, Variant value);
    bool has_section(const std::string& section) const;
    bool has_section_key(const std::string& section, const std::string& key) const;
    bool erase_section_key(const std::string& section, const std::string& key);
    void erase_section(const std::string& section);
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(const std::string& section) const;
    void clear();
    // Malformed lines met by the last load or parse.
    int errors() const { return _errors; }

private:
    Variant _data = Variant::dict();  // section -> dict of key -> value
    int _errors = 0;
};

}  // namespace eng
