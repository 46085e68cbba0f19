/*
 * Works out the user data folder and looks up resources in a fixed list of root folders. The user
 * folder is taken from the environment once and kept in g_user_dir under g_mutex, unless
 * set_user_dir() has set it.
 */
#include "engine/io/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace eng {
namespace {
std::string g_user_dir;
std::mutex g_mutex;

std::vector<std::string> roots() {
    std::vector<std::string> r;
    std::string exe = Paths::exe_dir();
    if (!exe.empty()) {
        r.push_back(exe);
        // Covers an executable kept in a subfolder: for /opt/x/bin this root is /opt/x.
        r.push_back(exe + "/..");
    }
#ifdef KOLBRANT_BUILD_DIR
    r.push_back(KOLBRANT_BUILD_DIR);
#endif
#ifdef KOLBRANT_SOURCE_DIR
    r.push_back(KOLBRANT_SOURCE_DIR);
#endif
    return r;
}
}  // namespace

std::string Paths::user_dir() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // An empty value means not yet chosen, so set_user_dir("") makes the next call read the
    // environment again.
    if (g_user_dir.empty()) {
        std::string dir;
        if (const char* o = std::getenv("KOLBRANT_USER_DIR"); o && *o) dir = o;
        else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) dir = std::string(x) + "/kolbrant2";
        else if (const char* h = std::getenv("HOME"); h && *h) dir = std::string(h) + "/.local/share/kolbrant2";
        else dir = "./kolbrant2-data";
        g_user_dir = dir;
    }
    std::error_code ec;
    // Runs on each call, so a folder deleted meanwhile comes back. Errors are ignored and the path
    // is returned anyway.
    fs::create_directories(g_user_dir, ec);
    return g_user_dir;
}

void Paths::set_user_dir(const std::string& dir) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_user_dir = dir;
}

std::string Paths::exe_dir() {
    // The link is read once, on the first call; if that fails the result stays empty and roots()
    // leaves the executable's folders out.
    static std::string dir = [] {
        std::error_code ec;
        fs::path p = fs::read_symlink("/proc/self/exe", ec);
        return ec ? std::string() : p.parent_path().string();
    }();
    return dir;
}

std::string Paths::resource(const std::string& relative) {
    // Absolute paths and names with ".." anywhere are refused, even a harmless "a..b".
    if (relative.empty() || relative.find("..") != std::string::npos || relative[0] == '/') return {};
    std::error_code ec;
    for (auto& root : roots()) {
        fs::path p = fs::path(root) / relative;
        // The first root holding the file wins, so earlier roots hide later ones.
        if (fs::exists(p, ec)) return fs::weakly_canonical(p, ec).string();
    }
    return {};
}

std::string Paths::resource_roots_text() {
    std::string out;
    for (auto& r : roots()) out += r + "; ";
    return out;
}

bool Paths::is_plain_name(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    // As unsigned values, UTF-8 bytes from 0x80 up pass; signed ones would be negative and fail
    // the test against 0x20.
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    return name.find("..") == std::string::npos;
}

}  // namespace eng
