#pragma once
// Where the game keeps and finds its files.
#include <string>

namespace eng {

class Paths {
public:
    // $XDG_DATA_HOME/kolbrant2, else ~/.local/share/kolbrant2 (created on first use).
    // Tests point it elsewhere with set_user_dir or the KOLBRANT_USER_DIR variable.
    static std::string user_dir();
    static void set_user_dir(const std::string& dir);
    // The folder of the running executable.
    static std::string exe_dir();
    // Finds a run-time resource ("data/version.json", "shaders/sky.glsl", "assets/models/x.glb"):
    // beside the executable first, then the build tree (generated assets), then the source tree.
    // Empty when nowhere.
    static std::string resource(const std::string& relative);
    // The folders searched by resource, in order.
    static std::string resource_roots_text();
    // A plain file name: no separators, no "..", not empty, printable.
    static bool is_plain_name(const std::string& name);
};

}  // namespace eng
