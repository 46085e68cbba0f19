#pragma once
// Shared pieces of the screenshot tests: where pictures go, a brightness measure and the
// test window (none without a display, so the tests skip outside Xvfb).
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/math.h"
#include "engine/io/files.h"
#include "engine/render/window.h"

namespace testshot {

// KOLBRANT_SHOT_DIR keeps the pictures for a look; otherwise they go to the temp folder.
inline std::string shot_path(const std::string& name) {
    const char* dir = std::getenv("KOLBRANT_SHOT_DIR");
    std::string d = dir ? dir : ::testing::TempDir();
    eng::Files::make_dirs(d);
    return d + "/" + name;
}

inline float luma(const eng::Color& c) { return 0.299f * c.x + 0.587f * c.y + 0.114f * c.z; }

inline bool open_window(eng::Window& window, int w, int h) {
    eng::Window::Options o;
    o.width = w;
    o.height = h;
    o.vsync = false;
    o.resizable = false;
    return window.open(o);
}

inline eng::Window* new_window(int w, int h) {
    auto window = std::make_unique<eng::Window>();
    return open_window(*window, w, h) ? window.release() : nullptr;
}

}  // namespace testshot
