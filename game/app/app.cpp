#include "game/app/app.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/audio/audio_server.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/input/input_map.h"
#include "engine/io/log_file.h"
#include "engine/io/paths.h"
#include "engine/io/process_info.h"
#include "engine/io/translation.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "engine/ui/ui.h"
#include "game/core/crash_log.h"
#include "game/core/game_version.h"
#include "game/app/main_scene.h"
#include "game/core/input_actions.h"
#include "game/core/render_scale.h"
#include "game/core/settings.h"
#include "game/core/noise_textures.h"

namespace game {

namespace {
std::atomic<bool> g_stop{false};
}

void App::request_stop() { g_stop.store(true); }

App::App(Switches switches) : _switches(std::move(switches)) {
    _headless = _switches.flag("headless");
    // Before anything logs: the crash log reads the previous run's engine log.
    eng::LogFile::start();
    if (!_headless) {
        _window = std::make_unique<eng::Window>();
        if (!_window->open(eng::Window::Options{})) {
            eng::Log::warn("GAME: no window could be opened; running headless");
            _window.reset();
            _headless = true;
        }
    }
    _tree = std::make_unique<eng::SceneTree>();
    // Headless runs get the null renderer: the scene is culled and counted, nothing drawn.
    _tree->set_service(std::make_unique<eng::Renderer>(_window.get()));
    eng::AudioServer::install(*_tree, {_headless ? eng::AudioServer::Output::Null : eng::AudioServer::Output::Device});
    eng::Translation::load_dir();
    build_root_nodes();
}

App::~App() {
    // The tree's nodes and the renderer go before the GL context does.
    _tree.reset();
    _window.reset();
    eng::LogFile::stop();
}

eng::Renderer* App::renderer() const { return _tree->service<eng::Renderer>(); }

void App::build_root_nodes() {
    auto* root = _tree->root();
    auto* input = eng::InputMap::install(*_tree);
    if (_window) {
        // Every raw SDL event of the window goes through the input map.
        _window->add_event_handler([input](const SDL_Event& e) { input->handle_event(e); });
        input->set_window_size(eng::Vec2(float(_window->width()), float(_window->height())));
        _window->resized.connect([this, input](int, int) {
            input->set_window_size(eng::Vec2(float(_window->width()), float(_window->height())));
        });
    }
    // Screens: drawn in the window's overlay hooks, or laid out once a frame when headless.
    auto* ui = eng::Ui::install(*_tree, {});
    ui->connect_input(*input);
    if (!_window || !ui->attach(*_window)) _tree->frame_end.connect([ui](double dt) { ui->frame(dt); });
    // Sounds are heard from the active camera.
    if (auto* audio = eng::AudioServer::of(_tree.get()))
        audio->set_listener_provider([r = renderer()]() -> eng::Node3D* { return r ? r->world().camera() : nullptr; });
    auto* renderer = _tree->service<eng::Renderer>();
    eng::Window* win = _window.get();
    const bool mobile = false;  // the desktop build

    // The run's services, before the main scene: crash log (first, so a fault while the
    // settings load leaves a report too), settings, input actions, render scale.
    auto crash = std::make_unique<CrashLog>();
    crash->probes.fps = [renderer] { return renderer->fps(); };
    if (win) crash->probes.video_adapter = [win] { return win->adapter(); };
    CrashLog::install(*_tree, std::move(crash));
    auto* settings = Settings::install(*_tree, std::make_unique<Settings>(std::string{}, mobile));
    settings->flags = _switches.values();
    settings->load_saved();
    eng::Translation::set_locale(settings->language);

    InputActions::Platform actions;
    if (win) {
        actions.toggle_fullscreen = [win] { win->toggle_fullscreen(); };
        actions.visible_height = [win] { return double(win->pixel_height()); };
    }
    InputActions::install(*_tree, std::move(actions))->start_touch(mobile, _switches.has("touch"));

    RenderScale::Platform scale;
    if (win) {
        scale.window_size = [win] { return eng::Vec2(float(win->pixel_width()), float(win->pixel_height())); };
        scale.refresh_rate = [win] { return double(win->refresh_rate()); };
    }
    scale.fps = [renderer] { return renderer->fps(); };
    scale.set_3d_scale = [renderer](double s, bool edge_adaptive, double sharpness) {
        renderer->set_render_scale(float(s));
        renderer->set_upscaler(edge_adaptive ? eng::Renderer::Upscaler::EdgeAdaptive : eng::Renderer::Upscaler::Bilinear);
        renderer->set_sharpness(float(sharpness));
    };
    auto* governor = RenderScale::install(*_tree, *settings, std::move(scale));
    if (_switches.has("scale3d")) governor->hold(_switches.number("scale3d") / 100.0);

    // Only a real renderer samples the noise; headless runs skip making it.
    if (win) NoiseTextures::install(*renderer);

    _main = root->add<MainScene>(_switches);
}

int App::run() {
    eng::Log::info("GAME: Kolbrant 2 " + GameVersion::text() + " started" + (_headless ? " (headless)" : ""));
    // No reset of the stop request here: a SIGINT during start-up must still end the run.

    const double frame = eng::SceneTree::TICK;
    uint64_t last = eng::Clock::ticks_usec();
    while (!g_stop.load() && !_tree->quit_requested()) {
        uint64_t now = eng::Clock::ticks_usec();
        double dt = double(now - last) / 1e6;
        last = now;
        if (_window) {
            _window->poll_events();
            if (_window->close_requested()) break;
        }
        _tree->iteration(dt);
        // A frame is drawn after every pass of the tree; headless counts it without GL.
        if (auto* r = renderer()) r->draw_frame();
        if (_window) {
            _window->present();
            continue;  // the swap paces the loop
        }
        // Headless, the world is built as fast as it goes; afterwards the loop keeps 60 Hz.
        if (_main && !_main->ready()) continue;
        uint64_t spent = eng::Clock::ticks_usec() - now;
        if (spent < uint64_t(frame * 1e6))
            std::this_thread::sleep_for(std::chrono::microseconds(uint64_t(frame * 1e6) - spent));
    }
    int code = _tree->quit_requested() ? _tree->exit_code() : 0;
    if (code == 0) close_and_exit();
    eng::Log::info("GAME: stopped");
    return code;
}

void App::close_and_exit() {
    if (auto* s = Settings::of(_tree.get())) s->save();
    if (auto* c = CrashLog::of(_tree.get())) c->clean_exit();
    eng::Log::info("GAME: stopped");
    eng::LogFile::stop();
    std::fflush(nullptr);
    eng::ProcessInfo::kill_self();
}

}  // namespace game
