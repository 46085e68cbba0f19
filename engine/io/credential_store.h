#pragma once
// Secrets (sign-in token, room password) in a file only the user can read: created with mode
// 0600 and replaced atomically, never widened. Values are never logged.
#include <optional>
#include <string>

#include "engine/io/config_file.h"

namespace eng {

class CredentialStore {
public:
    // Default file: "credentials.cfg" in the user data folder.
    explicit CredentialStore(std::string path = {});
    const std::string& path() const { return _path; }

    std::string get(const std::string& key, const std::string& def = {}) const;
    bool has(const std::string& key) const;
    // Each change is written at once; false when the file could not be written.
    bool set(const std::string& key, const std::string& value);
    bool erase(const std::string& key);
    void reload();

private:
    bool save();
    std::string _path;
    ConfigFile _file;
};

}  // namespace eng
