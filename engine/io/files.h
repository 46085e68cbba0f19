#pragma once
// File helpers that never throw.
#include <optional>
#include <string>
#include <vector>

namespace eng {

class Files {
public:
    static std::optional<std::string> read_text(const std::string& path);
    static bool exists(const std::string& path);
    static bool is_dir(const std::string& path);
    static bool make_dirs(const std::string& path);
    static bool remove(const std::string& path);
    // Writes a temp file beside the target, syncs it and renames it over the target, so a
    // crash mid-write leaves the old file whole. The temp file is new (created exclusively under a
    // name nobody can guess, never through a symlink) with mode from the start (e.g. 0600).
    static bool write_atomic(const std::string& path, const std::string& data, unsigned mode = 0644);
    // Removes temp files of path left by write_atomic in processes that are gone.
    static void remove_stale_temps(const std::string& path);
    static bool append(const std::string& path, const std::string& data, unsigned mode = 0644);
    static std::vector<std::string> list(const std::string& dir);  // file names only, sorted
    static unsigned mode_of(const std::string& path);               // permission bits, 0 if missing
};

}  // namespace eng
