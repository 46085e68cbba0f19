/*
 * Keeps string secrets in one section of a ConfigFile held in memory and rewrites the whole file
 * after each change.
 */
#include "engine/io/credential_store.h"

#include "engine/io/paths.h"

namespace eng {
namespace {
const char* SECTION = "secrets";
}

CredentialStore::CredentialStore(std::string path) : _path(std::move(path)) {
    if (_path.empty()) _path = Paths::user_dir() + "/credentials.cfg";
    reload();
}

// The result is ignored: a missing file just means an empty store.
void CredentialStore::reload() { _file.load(_path); }

std::string CredentialStore::get(const std::string& key, const std::string& def) const {
    return _file.get_value(SECTION, key, Variant(def)).as_string(def);
}

bool CredentialStore::has(const std::string& key) const { return _file.has_section_key(SECTION, key); }

bool CredentialStore::set(const std::string& key, const std::string& value) {
    // Memory changes before the write, so after a failed save get() still returns the new value.
    _file.set_value(SECTION, key, Variant(value));
    return save();
}

bool CredentialStore::erase(const std::string& key) {
    if (!_file.erase_section_key(SECTION, key)) return true;
    return save();
}

bool CredentialStore::save() { return _file.save(_path, 0600); }

}  // namespace eng
