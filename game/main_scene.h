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
#include "game/frame_monitor.h"
#include "game/switches.h"

class NetSession;  // the relay connection

namespace eng {
class Camera;
class AudioPlayer;
}  // namespace eng

namespace game {

class Atmosphere;
class Hud;
class LoadScreen;
class ModeScreen;
class NetWorld;
class Settings;
class Terrain;
class Vegetation;

class MainScene : public eng::Node3D {
public:
    // What the game supplies and tests replace.
    struct Hooks {
        std::function<std::unique_ptr<LoadScreen>()> make_load_screen;
        // Grows the vegetation under the scene, reporting 0..1; default: the real one.
        std::function<eng::Task(MainScene&, std::function<void(float)>)> grow_vegetation;
        // Writes the next shown frame as a PNG; done(ok). Default: the tree's renderer.
        std::function<void(const std::string&, std::function<void(bool)>)> screenshot;
        // Ends the run with an exit status; default: the tree's quit.
        std::function<void(int)> quit;
    };

    static constexpr const char* BASE_LAYOUT = "data/airfield.json";
    static constexpr const char* JUNGLE_LAYOUT = "data/airfield_jungle.json";
    static constexpr int WARM_FRAMES = 20;
    static constexpr float AMBIENT_DB = -10.0f;

    // switches: the user command line, parsed (it becomes `args` and the settings' flags).
    explicit MainScene(Switches switches = Switches(), Hooks hooks = Hooks());
    ~MainScene() override;

    eng::Variant args = eng::Variant::dict();
    Atmosphere* atmosphere = nullptr;
    Terrain* terrain = nullptr;
    eng::Node3D* airfield = nullptr;
    eng::Node3D* jungle = nullptr;
    Vegetation* vegetation = nullptr;
    eng::Variant airfield_layout = eng::Variant::dict();
    eng::Variant jungle_layout = eng::Variant::dict();
    eng::Camera* camera = nullptr;  // the view until the player's camera rig arrives
    NetWorld* net = nullptr;
    ::NetSession* session = nullptr;
    Hud* hud = nullptr;
    ModeScreen* mode_screen = nullptr;

    // The fleet's lists; the vehicle factories fill them in making order.
    using VehicleRef = eng::NodeRef<eng::Node3D>;
    VehicleRef jeep, plane;
    std::vector<VehicleRef> jeeps, enemy_jeeps, helis, launchers, air_defense, armor, enemies;
    // The world's objects by network identity: a removed vehicle leaves an empty entry, so
    // every later index still names the same object on every peer.
    std::vector<VehicleRef> spawn_list;

    // Takes a vehicle out of the game: out of every list (its spawn-list entry emptied), the
    // next base jeep becomes `jeep`, freed at the end of the frame. Nothing for none or freed.
    void remove_vehicle(eng::Node3D* v);

    bool ready() const { return _ready; }
    uint64_t frame_count() const { return _monitor ? _monitor->frame_count() : 0; }
    int64_t build_ms() const { return _build_ms; }
    const Switches& switches() const { return _switches; }

    // Applies the graphics settings to the world (also on every change of the settings).
    void _apply_settings();

    // After start-up, once the ready flag is set.
    eng::Signal<> started;

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    eng::Task startup();
    eng::Task loading_step(double fraction, const char* key);
    eng::Task warm_up();
    void parse_switches();
    void build_airfield(bool base, bool build);
    void make_view();
    void view_switches();
    void start_ambient();
    void wire_hud();
    void graphics_switches();
    void start_monitor();
    void show_mode_screen();
    FrameMonitor::Frame measure(double delta) const;

    Switches _switches;
    Hooks _hooks;
    LoadScreen* _load = nullptr;
    std::unique_ptr<FrameMonitor> _monitor;
    uint64_t _start_usec = 0;
    int64_t _build_ms = -1;
    bool _ready = false;
    bool _started = false;
};

}  // namespace game
