/*
 * Turns a pixel budget into a 3D scale and corrects it by the measured frame rate. install
 * registers the service and hooks it to the settings' change signal and to the end of the frame;
 * both paths lead to apply, which combines budget, window size and _factor and hands the result to
 * the platform. adapt moves _factor in small steps and calls apply after each one. Once hold has
 * pinned a scale, apply still runs but uses the pinned value.
 */
#include "game/core/render_scale.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "game/core/settings.h"

namespace game {

RenderScale::RenderScale(Platform platform) : _platform(std::move(platform)) {}

// Both pointers stay null unless install made the hooks, so a governor built on its own
// disconnects nothing. The hooks capture the raw pointer and must not outlive it.
RenderScale::~RenderScale() {
    if (_settings) _settings->changed.disconnect(_settings_hook);
    if (_tree) _tree->frame_end.disconnect(_frame_hook);
}

RenderScale* RenderScale::install(eng::SceneTree& tree, Settings& settings, Platform platform) {
    auto* rs = tree.set_service(std::make_unique<RenderScale>(std::move(platform)));
    rs->_tree = &tree;
    rs->_settings = &settings;
    rs->_settings_hook = settings.changed.connect([rs, &settings] { rs->apply(settings.graphics.get(gfx::budget)); });
    rs->_frame_hook = tree.frame_end.connect([rs](double dt) { rs->adapt(dt); });
    rs->apply(settings.graphics.get(gfx::budget));
    // Measuring runs read from the log which scale they started with.
    eng::Log::infof("МАСШТАБ: 3D %.2f при бюджете %.2f", rs->scale(), settings.graphics.get(gfx::budget));
    return rs;
}

RenderScale* RenderScale::of(const eng::SceneTree* tree) { return tree ? tree->service<RenderScale>() : nullptr; }

RenderScale* RenderScale::of(const eng::Node* node) { return node ? of(node->tree()) : nullptr; }

eng::Vec2 RenderScale::window_size() const { return _platform.window_size ? _platform.window_size() : eng::Vec2(0.0f); }

uint64_t RenderScale::ticks() const { return _platform.ticks_msec ? _platform.ticks_msec() : eng::Clock::ticks_msec(); }

void RenderScale::apply(double budget) {
    if (std::isfinite(budget)) _budget = std::clamp(budget, gfx::budget.entry.min, gfx::budget.entry.max);
    eng::Vec2 size = window_size();
    // At least one pixel, so a missing or zero window size cannot divide by zero.
    double px = std::max(1.0, double(size.x) * double(size.y));
    // The budget is an area and the scale a side, hence the root: 1.1 million of 1920x1080 pixels
    // gives sqrt(0.53), about 0.73.
    _scale = _held ? _held_scale : std::clamp(std::sqrt(_budget * 1e6 / px) * _factor, SCALE_MIN, 1.0);
    bool desktop = _platform.desktop_renderer ? _platform.desktop_renderer() : true;
    if (_platform.set_3d_scale) _platform.set_3d_scale(_scale, _scale < 0.99 && desktop, SHARPNESS);
    _last_size = size;
}

void RenderScale::hold(double scale) {
    if (!std::isfinite(scale)) return;
    _held = true;
    _held_scale = std::clamp(scale, HELD_MIN, 1.0);
    _factor = 1.0;
    apply(_budget);
    eng::Log::infof("МАСШТАБ: 3D %.2f закреплён", _scale);
}

void RenderScale::adapt(double delta) {
    if (window_size() != _last_size) apply(_budget);
    if (_held || ticks() < ADAPT_AFTER_MS || !_platform.fps) return;
    double fps = _platform.fps();
    // Low means clearly below what the display shows: a 50 Hz screen at 50 is not slow.
    double refresh = _platform.refresh_rate ? _platform.refresh_rate() : 0.0;
    // A 50 Hz display gives 55 * 50 / 60, about 45.8.
    double low = refresh > 0 ? LOW_FPS * std::min(refresh, 60.0) / 60.0 : LOW_FPS;
    double before = _factor;
    // Figures of 5 or less do not count as slow; they take the other branch.
    if (fps > 5 && fps < low) {
        _low_timer += delta;
        _good_timer = 0.0;
        if (_low_timer > 2.0 && _factor > 0.6) {
            _factor -= 0.08;
            _low_timer = 0.0;
            apply(_budget);
        }
    } else {
        _low_timer = 0.0;
        _good_timer += delta;
        if (_good_timer > 6.0 && _factor < 1.0) {
            _factor = std::min(1.0, _factor + 0.04);
            _good_timer = 0.0;
            apply(_budget);
        }
    }
    if (_factor != before) eng::Log::infof("МАСШТАБ: 3D %.2f, множитель %.2f при %.0f к/с", _scale, _factor, fps);
}

}  // namespace game
