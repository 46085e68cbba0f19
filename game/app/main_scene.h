#pragma once
// The one scene the game runs: it builds the world behind the loading screen in a fixed
// order, two frames between stages, applies the graphics settings to it, watches the frames
// once it is ready and, unless the command line says otherwise, offers the mode screen.
// Each stage is a small step that leaves out what has not been made yet.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <vector>

#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/core/task.h"
#include "engine/core/variant.h"
#include "game/app/frame_monitor.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/app/world_stages.h"

namespace eng {
class Camera;
class AudioPlayer;
}  // namespace eng

namespace game {

class NetSession;
class Atmosphere;
class Hud;
class LoadScreen;
class ModeScreen;
class NetWorld;
class Settings;
class Terrain;
class Vegetation;
class World;
struct WorldStage;

class MainScene : public WorldScene {
public:
    // Test seams: what the game supplies and tests replace.
    struct Hooks {
        std::function<std::unique_ptr<LoadScreen>()> make_load_screen;
        // Grows the vegetation under the scene, reporting 0..1; default: the real one.
        std::function<eng::Task(MainScene&, std::function<void(float)>)> grow_vegetation;
        // Edits the stage table before the build (tests leave stages out or replace them).
        std::function<void(std::vector<WorldStage>&)> stages;
        // Writes the next shown frame as a PNG; done(ok). Default: the tree's renderer.
        std::function<void(const std::string&, std::function<void(bool)>)> screenshot;
        // Ends the run with an exit status; default: the tree's quit.
        std::function<void(int)> quit;
        // Builds the whole scene again (a room request in a changed world); default: a new
        // main scene in this one's place.
        std::function<void()> reload;
    };

    static constexpr const char* BASE_LAYOUT = "data/airfield.json";
    static constexpr const char* JUNGLE_LAYOUT = "data/airfield_jungle.json";
    static constexpr int WARM_FRAMES = 20;
    static constexpr float AMBIENT_DB = -10.0f;

    // switches: the user command line, parsed (it becomes `args` and the settings' flags).
    explicit MainScene(Switches switches = Switches(), Hooks hooks = Hooks());
    ~MainScene() override;

    eng::Variant args = eng::Variant::dict();

    // The main scene a world hangs under; none for a world built under another scene.
    static MainScene* of(World& w) { return dynamic_cast<MainScene*>(&w.scene()); }

    // The world being built or played; every subsystem is found through it.
    World& world() { return *_world; }
    const World& world() const { return *_world; }
    World* world_if_alive() const override { return _tearing_down ? nullptr : _world.get(); }
    const Hooks& hooks() const { return _hooks; }

    bool ready() const { return _ready; }
    uint64_t frame_count() const { return _monitor ? _monitor->frame_count() : 0; }
    int64_t build_ms() const { return _build_ms; }
    const Switches& switches() const { return _switches; }

protected:
    void _enter_tree() override;
    void _process(double delta) override;

public:
    // Steps of the stage table that belong to the main scene.
    void run_switches();   // "timescale", "bots" and "server"
    void test_switches();  // "nohud", vegetation streamed at the view
    // The menus' room requests reach enter_room.
    void follow_room_requests();

    // Online play (main_scene_net.cpp).
    // A room request from the menus: at once in a fresh world, else after a reload.
    void enter_room(const eng::Variant& req);
    // Whether the world differs from a freshly built one (a broken building, a fallen tree, a wreck).
    bool world_changed() const;
    bool was_in_room() const { return _was_in_room; }
    // The session's `joined`: the player leaves any seat and stands at its side's spawn beside
    // the other members.
    void on_room_entered(const eng::Variant& world);

private:
    eng::Task startup();
    // "reloadtest": breaks the first building, reloads the changed world through a room
    // request, and in the rebuilt world counts the fallen buildings (none) and quits.
    void reload_test();
    void parse_switches();
    void graphics_switches();
    void start_monitor();
    void show_mode_screen();
    // After start-up: a room request carried over a reload signs in by token, then enters.
    void resume_room();
    void send_room_request(const eng::Variant& req);
    FrameMonitor::Frame measure(double delta) const;

    Switches _switches;
    Hooks _hooks;
    std::unique_ptr<World> _world;
    bool _tearing_down = false;
    eng::NodeRef<LoadScreen> _load;
    std::unique_ptr<FrameMonitor> _monitor;
    uint64_t _start_usec = 0;
    int64_t _build_ms = -1;
    bool _ready = false;
    bool _started = false;
    bool _was_in_room = false;
};

}  // namespace game
