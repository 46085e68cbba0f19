#include "game/app.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/audio/audio_server.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/io/paths.h"
#include "engine/io/translation.h"

namespace game {

namespace {
std::atomic<bool> g_stop{false};
}

void App::request_stop() { g_stop.store(true); }

App::App(Switches switches) : _switches(std::move(switches)) {
    _headless = _switches.flag("headless");
    _tree = std::make_unique<eng::SceneTree>();
    eng::AudioServer::install(*_tree, {_headless ? eng::AudioServer::Output::Null : eng::AudioServer::Output::Device});
    eng::Translation::load_dir();
    build_root_nodes();
}

App::~App() = default;

void App::build_root_nodes() {
    auto* root = _tree->root();
    root->add<eng::Node>("Main");
}

int App::run() {
    eng::Log::info(std::string("GAME: Kolbrant 2 started") + (_headless ? " (headless)" : ""));
    if (!_headless) eng::Log::warn("GAME: no window backend in this build; running headless");
    g_stop.store(false);

    const double frame = eng::SceneTree::TICK;
    uint64_t last = eng::Clock::ticks_usec();
    while (!g_stop.load() && !_tree->quit_requested()) {
        uint64_t now = eng::Clock::ticks_usec();
        double dt = double(now - last) / 1e6;
        last = now;
        _tree->iteration(dt);
        uint64_t spent = eng::Clock::ticks_usec() - now;
        if (spent < uint64_t(frame * 1e6))
            std::this_thread::sleep_for(std::chrono::microseconds(uint64_t(frame * 1e6) - spent));
    }
    int code = _tree->quit_requested() ? _tree->exit_code() : 0;
    eng::Log::info("GAME: stopped");
    return code;
}

}  // namespace game
