/*
 * Sets up the scene tree with its services and root nodes, then steps it at a paced rate until a
 * stop is requested or the tree quits. An exit status of 0 ends the process through
 * close_and_exit(), while any other status is returned to the caller.
 */
#include "game/app.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/audio/audio_server.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/io/log_file.h"
#include "engine/io/paths.h"
#include "engine/io/process_info.h"
#include "engine/io/translation.h"
#include "game/crash_log.h"
#include "game/game_version.h"
#include "game/settings.h"

namespace game {

namespace {
// Atomic, so the request may come from outside the loop's thread.
std::atomic<bool> g_stop{false};
}

void App::request_stop() { g_stop.store(true); }

App::App(Switches switches) : _switches(std::move(switches)) {
    _headless = _switches.flag("headless");
    // Before anything logs: the crash log reads the previous run's engine log.
    eng::LogFile::start();
    _tree = std::make_unique<eng::SceneTree>();
    eng::AudioServer::install(*_tree, {_headless ? eng::AudioServer::Output::Null : eng::AudioServer::Output::Device});
    eng::Translation::load_dir();
    build_root_nodes();
}

App::~App() = default;

void App::build_root_nodes() {
    auto* root = _tree->root();
    Settings::Platform platform;
    // Turns the parsed switches back into command-line form: key "aa" with value "truck" becomes
    // "--aa=truck", and a key without a value becomes just "--aa".
    for (auto& [key, value] : _switches.values().as_dict())
        platform.args.push_back("--" + key + (value.as_string().empty() ? "" : "=" + value.as_string()));
    auto* settings = root->add<Settings>(std::move(platform));
    settings->flags = _switches.values();
    root->add<CrashLog>();
    root->add<eng::Node>("Main");
}

int App::run() {
    eng::Log::info("GAME: Kolbrant 2 " + GameVersion::text() + " started" + (_headless ? " (headless)" : ""));
    if (!_headless) eng::Log::warn("GAME: no window backend in this build; running headless");
    g_stop.store(false);

    const double frame = eng::SceneTree::TICK;
    uint64_t last = eng::Clock::ticks_usec();
    while (!g_stop.load() && !_tree->quit_requested()) {
        uint64_t now = eng::Clock::ticks_usec();
        // Measured from the start of the previous pass, so it includes that pass's sleep and the
        // tree sees real elapsed time.
        double dt = double(now - last) / 1e6;
        last = now;
        _tree->iteration(dt);
        uint64_t spent = eng::Clock::ticks_usec() - now;
        // A pass longer than a tick skips the sleep; the test also keeps the unsigned subtraction
        // from wrapping.
        if (spent < uint64_t(frame * 1e6))
            std::this_thread::sleep_for(std::chrono::microseconds(uint64_t(frame * 1e6) - spent));
    }
    int code = _tree->quit_requested() ? _tree->exit_code() : 0;
    // Does not come back, so the lines below run only for a non-zero status, without saving
    // settings or marking a clean exit.
    if (code == 0) close_and_exit();
    eng::Log::info("GAME: stopped");
    return code;
}

// Killing the process skips destructors and normal exit work, so saving and flushing happen here
// first. The log file is closed only after the last line is logged.
void App::close_and_exit() {
    if (auto* s = dynamic_cast<Settings*>(_tree->root()->find_child("Settings", false))) s->save();
    if (auto* c = dynamic_cast<CrashLog*>(_tree->root()->find_child("CrashLog", false))) c->clean_exit();
    eng::Log::info("GAME: stopped");
    eng::LogFile::stop();
    std::fflush(nullptr);
    eng::ProcessInfo::kill_self();
}

}  // namespace game
