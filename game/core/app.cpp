#include "game/core/app.h"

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
#include "game/core/main_scene.h"
#include "game/core/settings.h"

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
    // The probes point into the renderer and the window.
    CrashLog::probes = {};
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
    Settings::Platform platform;
    platform.has_action = [input](const std::string& a) { return input->has_action(a); };
    platform.add_action = [input](const std::string& a, float dead_zone) { input->add_action(a, dead_zone); };
    platform.bind_key = [input](const std::string& a, int sc) {
        // The settings' left-side modifiers stand for either side.
        if (sc == SDL_SCANCODE_LSHIFT || sc == SDL_SCANCODE_RSHIFT)
            input->action_add(a, eng::InputBinding{eng::InputBinding::Kind::Shift, 0});
        else if (sc == SDL_SCANCODE_LCTRL || sc == SDL_SCANCODE_RCTRL)
            input->action_add(a, eng::InputBinding{eng::InputBinding::Kind::Ctrl, 0});
        else
            input->action_add(a, eng::InputBinding::key(SDL_Scancode(sc)));
    };
    platform.action_strength = [input](const std::string& a) { return input->action_strength(a); };
    platform.mouse_captured = [input] { return input->mouse_mode() == eng::InputMap::MouseMode::Captured; };
    platform.mouse_left_down = [input] { return input->is_mouse_button_pressed(1); };
    platform.emulate_touch = [input] { input->set_emulate_touch_from_mouse(true); };
    auto* renderer = _tree->service<eng::Renderer>();
    if (_window) {
        eng::Window* win = _window.get();
        platform.window_size = [win] { return eng::Vec2(float(win->pixel_width()), float(win->pixel_height())); };
        platform.refresh_rate = [win] { return double(win->refresh_rate()); };
        platform.toggle_fullscreen = [win] { win->toggle_fullscreen(); };
    }
    platform.fps = [renderer] { return renderer->fps(); };
    platform.set_3d_scale = [renderer](double scale, bool edge_adaptive, double sharpness) {
        renderer->set_render_scale(float(scale));
        renderer->set_upscaler(edge_adaptive ? eng::Renderer::Upscaler::EdgeAdaptive : eng::Renderer::Upscaler::Bilinear);
        renderer->set_sharpness(float(sharpness));
    };
    // Only a real renderer samples the noise; headless runs skip making it.
    if (_window) {
        platform.publish_texture = [renderer](const std::string& name, const NoiseTextures::Image& img) {
            renderer->set_global(name, NoiseTextures::texture(img));
        };
    }
    for (auto& [key, value] : _switches.values().as_dict())
        platform.args.push_back("--" + key + (value.as_string().empty() ? "" : "=" + value.as_string()));
    auto* settings = root->add<Settings>(std::move(platform));
    settings->flags = _switches.values();
    // The settings see every key first (held keys, stale modifiers, Alt+Enter) and focus loss.
    input->add_handler(settings, [settings](const eng::InputEvent& e) {
        if (e.type == eng::InputEvent::Type::FocusOut) settings->focus_lost();
        if (e.type != eng::InputEvent::Type::Key) return false;
        return settings->input_key({e.scancode, e.keycode, e.pressed, e.echo, e.shift, e.ctrl, e.alt, e.meta});
    }, eng::InputMap::Stage::Input, eng::InputMap::SYSTEM_PRIORITY);
    CrashLog::probes.fps = [renderer] { return renderer->fps(); };
    if (_window) {
        eng::Window* win = _window.get();
        CrashLog::probes.video_adapter = [win] { return win->adapter(); };
    }
    root->add<CrashLog>();
    root->add<MainScene>(_switches);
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
    if (auto* s = dynamic_cast<Settings*>(_tree->root()->find_child("Settings", false))) s->save();
    if (auto* c = dynamic_cast<CrashLog*>(_tree->root()->find_child("CrashLog", false))) c->clean_exit();
    eng::Log::info("GAME: stopped");
    eng::LogFile::stop();
    std::fflush(nullptr);
    eng::ProcessInfo::kill_self();
}

}  // namespace game
