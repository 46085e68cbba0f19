#pragma once
// Shared pieces of the screenshot tests: where pictures go, a brightness measure and the
// test window (none without a display, so the tests skip outside Xvfb).
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/math.h"
#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"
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

// A test suite sharing one window; each test skips when there is no display.
template <int W, int H>
struct WindowSuite : ::testing::Test {
    static inline eng::Window* window = nullptr;
    static void SetUpTestSuite() { window = new_window(W, H); }
    static void TearDownTestSuite() {
        delete window;
        window = nullptr;
    }
};

// One frame: events, a tree step, the drawing and the swap.
inline void frame(eng::Window& window, eng::SceneTree& tree, eng::Renderer* r) {
    window.poll_events();
    tree.step(1);
    r->draw_frame();
    window.present();
}

// Steps and draws a few frames so the view settles, saves the last as name and reads it back.
inline eng::Image capture(eng::Window& window, eng::SceneTree& tree, eng::Renderer* r, const std::string& name,
                          int frames = 3) {
    eng::Image img;
    for (int i = 0; i < frames; ++i) {
        window.poll_events();
        tree.step(1);
        r->draw_frame();
        if (i == frames - 1) {
            bool ok = false;
            r->request_screenshot(shot_path(name), [&](bool b) { ok = b; });
            window.present();
            EXPECT_TRUE(ok);
            img = eng::Image::load_png(shot_path(name));
        } else {
            window.present();
        }
    }
    return img;
}

// Pixels of the enemy label colour (a strong red) in a box 120 px wide and 2 x half_h high
// round a point of the picture.
inline int enemy_red(const eng::Image& img, eng::Vec2 at, int half_h) {
    int n = 0;
    for (int y = int(at.y) - half_h; y < int(at.y) + half_h; ++y)
        for (int x = int(at.x) - 60; x < int(at.x) + 60; ++x) {
            if (x < 0 || y < 0 || x >= img.width || y >= img.height) continue;
            eng::Color c = img.get(x, y);
            n += c.x > 0.55f && c.x - c.y > 0.35f && c.x - c.z > 0.35f ? 1 : 0;
        }
    return n;
}

}  // namespace testshot
