#pragma once
// The 3D render scale: about "budget" million pixels of the window, lowered step by step while
// the frame rate stays clearly below the display's and raised again once it recovers. A
// service of the tree, turned over once a frame.
#include <cstdint>
#include <functional>

#include "engine/core/math.h"

namespace eng {
class Node;
class SceneTree;
}  // namespace eng

namespace game {

class Settings;

class RenderScale {
public:
    static constexpr double SCALE_MIN = 0.42;
    static constexpr double HELD_MIN = 0.25;  // the renderer's own floor
    static constexpr double SHARPNESS = 0.7;
    static constexpr uint64_t ADAPT_AFTER_MS = 12000;
    static constexpr double LOW_FPS = 55.0;  // on displays of 60 Hz and more

    // What the governor needs of the window and the renderer; every hook is optional. A
    // platform seam: the app binds the real window, tests their own.
    struct Platform {
        std::function<eng::Vec2()> window_size;  // pixels
        std::function<double()> fps;             // the engine's frames-per-second figure
        std::function<double()> refresh_rate;    // Hz of the display, 0 when unknown
        std::function<uint64_t()> ticks_msec;    // default: the monotonic clock
        std::function<bool()> desktop_renderer;  // default true
        std::function<void(double scale, bool edge_adaptive, double sharpness)> set_3d_scale;
    };

    explicit RenderScale(Platform platform = {});
    ~RenderScale();
    RenderScale(const RenderScale&) = delete;
    RenderScale& operator=(const RenderScale&) = delete;

    // Makes the governor the tree's service: it follows the settings' "budget" on every change
    // and adapts once a frame. Applies the scale at once.
    static RenderScale* install(eng::SceneTree& tree, Settings& settings, Platform platform = {});
    static RenderScale* of(const eng::SceneTree* tree);
    static RenderScale* of(const eng::Node* node);

    // Recomputes the scale for a budget (millions of pixels) and hands it to the renderer.
    void apply(double budget);
    // Per frame: a new window size re-applies; after the first 12 s the frame rate adapts.
    void adapt(double delta);
    // Holds the scale (0.25..1, a fraction of the window's width) whatever the budget and the
    // frame rate: measuring runs compare frame rates at one scale.
    void hold(double scale);
    bool held() const { return _held; }

    double scale() const { return _scale; }
    double factor() const { return _factor; }

private:
    eng::Vec2 window_size() const;
    uint64_t ticks() const;

    Platform _platform;
    eng::SceneTree* _tree = nullptr;  // the hooks of install, undone when the governor goes
    Settings* _settings = nullptr;
    int _frame_hook = 0;
    int _settings_hook = 0;
    double _budget = 1.1;
    double _scale = 1.0;
    double _factor = 1.0;
    double _low_timer = 0.0;
    double _good_timer = 0.0;
    bool _held = false;
    double _held_scale = 1.0;
    eng::Vec2 _last_size{-1.0f, -1.0f};
};

}  // namespace game
