#pragma once
// The game process: switches, the scene tree with its root nodes and the main loop.
#include <memory>
#include "engine/core/node_ref.h"
#include "engine/core/scene_tree.h"
#include "game/core/switches.h"

namespace eng {
class Window;
class Renderer;
}  // namespace eng

namespace game {

class MainScene;

class App {
public:
    explicit App(Switches switches);
    ~App();

    // Runs until the tree quits or a stop is requested; returns the exit status.
    int run();

    eng::SceneTree& tree() { return *_tree; }
    const Switches& switches() const { return _switches; }
    bool headless() const { return _headless; }
    // The game window, none when headless (or when no window could be opened).
    eng::Window* window() const { return _window.get(); }
    eng::Renderer* renderer() const;

    // Asks the loop to end after the current frame (signal-safe).
    static void request_stop();
    // The quit sequence: saves the settings, removes the crash-log files, flushes the logs and
    // ends the process with status 0 at once.
    [[noreturn]] void close_and_exit();

private:
    void build_root_nodes();

    Switches _switches;
    bool _headless = false;
    eng::NodeRef<MainScene> _main;
    std::unique_ptr<eng::Window> _window;
    std::unique_ptr<eng::SceneTree> _tree;
};

}  // namespace game
