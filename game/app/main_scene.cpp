/*
 * Runs the main scene from first entry into the tree to the per-frame measurements. Startup is one
 * coroutine: it applies the switches to the settings, shows the loading screen, runs the world
 * stages, starts the frame monitor and emits started. After that it takes the reload test, resumes
 * a pending room or opens the mode screen. Hooks given at construction can replace the loading
 * screen, vegetation, stages, screenshots and quitting. The scene owns both the World and the
 * FrameMonitor, whose callbacks reach back into it.
 */
#include "game/app/main_scene.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <typeinfo>

#include "engine/audio/audio_buffer.h"
#include "engine/audio/audio_player.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/input/input_map.h"
#include "engine/io/json_io.h"
#include "engine/io/paths.h"
#include "engine/io/translation.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "game/app/boom_scene.h"
#include "game/app/drop_scene.h"
#include "game/app/fire_scenes.h"
#include "game/combat/sides.h"
#include "game/combat/structures.h"
#include "game/core/crash_log.h"
#include "game/core/input_actions.h"
#include "game/core/render_scale.h"
#include "game/core/settings.h"
#include "game/core/vec_read.h"
#include "game/net/net_session.h"
#include "game/net/net_world.h"
#include "game/player/player.h"
#include "game/ui/hud.h"
#include "game/ui/load_screen.h"
#include "game/ui/mode_screen.h"
#include "game/world/airfield.h"
#include "game/world/atmosphere.h"
#include "game/world/terrain.h"
#include "game/world/vegetation.h"
#include "game/world/world_zones.h"

namespace game {

namespace {

// Gives the bare type name: "game::Helicopter" becomes "Helicopter". If demangling fails, the raw
// name is used.
std::string class_name(const eng::Node* n) {
    int status = 0;
    char* d = abi::__cxa_demangle(typeid(*n).name(), nullptr, nullptr, &status);
    std::string s = (status == 0 && d) ? d : typeid(*n).name();
    // The demangler allocates its result with malloc, so it is freed by hand, after the copy into
    // the string; freeing null does nothing.
    std::free(d);
    auto colon = s.rfind("::");
    return colon == std::string::npos ? s : s.substr(colon + 2);
}

// Visits n itself and then everything below it, depth first, with derived types matching as well.
// The callback must not add or remove children, because the live child list is being walked.
template <class T, class F>
void each(eng::Node* n, const F& fn) {
    if (auto* t = dynamic_cast<T*>(n)) fn(t);
    for (const auto& c : n->children()) each<T>(c.get(), fn);
}

// Rounding has no usable result for NaN or infinity, so these are written as words. A position of
// (12.6, 0.2, -3.5) gives "(13, 0, -4)", as halves round away from zero.
std::string whole_metres(const eng::Vec3& p) {
    auto m = [](float v) { return std::isfinite(v) ? std::to_string(std::lround(v)) : std::string(std::isnan(v) ? "nan" : "inf"); };
    return "(" + m(p.x) + ", " + m(p.y) + ", " + m(p.z) + ")";
}

}  // namespace

MainScene::MainScene(Switches switches, Hooks hooks)
    : WorldScene("Main"), _switches(std::move(switches)), _hooks(std::move(hooks)) {
    // A copy of the switch values, which parse_switches later hands to the settings as flags.
    args = _switches.values();
    if (!_hooks.make_load_screen) _hooks.make_load_screen = [] { return std::make_unique<LoadScreen>(); };
    // The world is given the member, since the parameter has been moved from by now.
    _world = std::make_unique<World>(*this, _switches);
}

MainScene::~MainScene() {
    // The world's nodes go while the world still exists, but none of them reaches into it.
    _tearing_down = true;
    // Done by hand because members are destroyed before the base class: left to itself, _world
    // would go first and the nodes would outlive it.
    free_children();
    _world.reset();
}

void MainScene::_enter_tree() {
    // Leaving the tree and entering it again must not build the world a second time.
    if (_started) return;
    _started = true;
    start(startup());
}

eng::Task MainScene::startup() {
    // The window's close request goes to the game shell, which saves and ends the process.
    parse_switches();
    // Before the build: every subsystem takes the graphics settings as it is made.
    graphics_switches();
    _start_usec = eng::Clock::ticks_usec();
    {
        LoadScreen* screen = add_child(_hooks.make_load_screen());
        // Moved to the front of the children, ahead of any that were there before it.
        move_child(screen, 0);
        _load = screen;
    }

    std::vector<WorldStage> stages = WorldStages::table();
    // Only the build function of the vegetation stage is swapped, so its place in the order stays.
    // The hook is copied into the lambda, which runs later from the moved stage list. The progress
    // callback is a local of the coroutine, so it stays alive while the growing task is awaited.
    if (_hooks.grow_vegetation)
        for (auto& s : stages)
            if (s.key == "vegetation")
                s.build = [grow = _hooks.grow_vegetation](World& w, StageProgress p) -> eng::Task {
                    if (w.switches().has("noveg")) co_return;
                    std::function<void(float)> report = [p](float f) { p(f); };
                    eng::Task t = grow(static_cast<MainScene&>(w.scene()), report);
                    co_await t;
                };
    // Runs after the vegetation swap, so this hook sees the final table and may change any stage
    // in it.
    if (_hooks.stages) _hooks.stages(stages);
    WorldStages::Options options;
    // The frames between stages only serve to draw the loading screen: a headless build
    // runs its stages back to back.
    auto* renderer = eng::Renderer::of(this);
    options.frames_between = renderer && !renderer->headless() ? 2 : 0;
    options.show = [this](double f, const std::string& text) {
        // The screen is held by a reference that is checked on each report, so progress without a
        // screen is dropped.
        if (_load) _load->progress(f, text);
    };
    eng::Task build = WorldStages::run(*_world, std::move(stages), std::move(options));
    co_await build;

    if (_load) _load->queue_free();
    _load.reset();
    // Microseconds to whole milliseconds, cut off rather than rounded: 2345678 becomes 2345.
    _build_ms = int64_t((eng::Clock::ticks_usec() - _start_usec) / 1000);
    eng::Log::info(eng::strfmt("мир собран за %d мс", {_build_ms}));

    auto* settings = Settings::of(this);
    start_monitor();
    // Set once the monitor exists; until then _process measures nothing, which keeps the loading
    // frames out.
    _ready = true;

    bool measuring = _switches.has("shot") || _switches.has("bench");
    if (auto* in = eng::InputMap::of(tree())) {
        auto* actions = InputActions::of(this);
        bool touch = actions && actions->touch;
        // A screen the switches opened during loading keeps the pointer it showed.
        bool free = measuring || touch || (actions && actions->modal);
        // The pointer stays free for measuring, for touch and for an open modal screen, and is
        // captured otherwise. The UI takes the mouse exactly when the pointer is free.
        in->set_mouse_mode(free ? eng::InputMap::MouseMode::Visible : eng::InputMap::MouseMode::Captured);
        if (auto* ui = eng::Ui::of(tree())) ui->set_mouse_enabled(free);
    }
    // Emitted after all stages have run, so whatever a stage connected, such as the gear_poses
    // scene, starts here. Connecting later than this would miss it.
    _world->started.emit();

    if (_switches.has("reloadtest")) {
        reload_test();
        co_return;
    }
    // Only a dictionary with entries counts as a room to resume.
    bool resuming = settings && settings->pending_room.is_dict() && settings->pending_room.size() > 0;
    if (resuming) resume_room();
    // Resuming a room rules the screen out. Otherwise it opens unless a mode was given or the run
    // is measuring, and modescreen or sidescreen force it: "mode" alone shows nothing, "mode" with
    // "sidescreen" shows it.
    bool want = !resuming && (!(_switches.has("mode") || measuring) || _switches.has("modescreen") || _switches.has("sidescreen"));
    if (want) show_mode_screen();
}

// Works in two passes. The first marks the settings, destroys a building and enters a room; a
// scene built afterwards with the same settings finds the mark, logs the count of destroyed
// buildings and quits with 0. Without buildings or settings it quits with 1.
void MainScene::reload_test() {
    auto* settings = Settings::of(this);
    auto quit = [this](int code) {
        if (_hooks.quit)
            _hooks.quit(code);
        else if (tree())
            tree()->quit(code);
    };
    Structures& structures = _world->get<Structures>();
    if (settings && settings->reload_tested) {
        eng::Log::info(eng::strfmt("ПЕРЕЗАПУСК: мир собран заново, разрушено построек %d",
                                   {int64_t(structures.dead_count())}));
        return quit(0);
    }
    // It breaks the first building; a world without buildings cannot run it.
    if (structures.list.empty() || !settings) {
        eng::Log::error("ПЕРЕЗАПУСК: построек нет, проверка невозможна");
        return quit(1);
    }
    // The mark must be set before the room is entered, or the next pass would start the test over
    // again.
    settings->reload_tested = true;
    structures.damage(0, 1e9f, structures.list[0].center());
    eng::Log::info(eng::strfmt("ПЕРЕЗАПУСК: до — разрушено построек %d, мир изменён %s",
                               {int64_t(structures.dead_count()), world_changed() ? "true" : "false"}));
    eng::NodeRef<MainScene> self(this);
    // Deferred so that the room is entered after this call has returned. The node reference covers
    // the scene being gone by then.
    call_deferred([self] {
        if (MainScene* m = self.get())
            m->enter_room(eng::Variant(eng::Variant::Dict{{"op", "create"}, {"name", "t"}, {"pass", ""}, {"max", 2}}));
    });
}

void MainScene::run_switches() {
    auto* settings = Settings::of(this);
    if (_switches.has("timescale") && tree())
        tree()->set_time_scale(_switches.number("timescale", tree()->time_scale()));
    if (_switches.has("bots") && settings) {
        // The number is clamped to 0..BOTS_MAX and then cut to a whole one, and both sides get the
        // same count. The current count of the first side is the fallback.
        int n = int(std::clamp(_switches.number("bots", settings->bot_count[0]), 0.0, double(Settings::BOTS_MAX)));
        settings->bot_count = {n, n};
    }
    // An empty server value is ignored, so the stored address stays.
    if (settings && _switches.has("server") && !_switches.value("server").empty())
        settings->net_server = _switches.value("server");
}

void MainScene::test_switches() {
    if (_switches.has("nohud"))
        if (auto* hud = _world->hud.get()) hud->visible = false;
    BoomScene::start(*_world);
    DropScene::start(*_world);
    FireScenes::start(*_world);
    auto* camera = _world->camera.get();
    // Vegetation is streamed around the camera at once, after the test scenes above have been
    // started.
    if (auto* veg = _world->vegetation.get(); veg && camera) veg->stream_now(camera->global_position());
}

void MainScene::parse_switches() {
    auto* settings = Settings::of(this);
    if (!settings) return;
    // Measuring runs never write the user's settings, whatever the switches change below.
    if (_switches.has("shot") || _switches.has("bench")) {
        // This comes before any other change to the settings here, and startup calls
        // graphics_switches after this method, so the graphics changes are covered too.
        settings->volatile_ = true;
        settings->net_token.clear();
    }
    settings->flags = args;
    if (_switches.has("mode")) {
        std::string m = _switches.value("mode");
        if (m == "simple" || m == "real")
            settings->mode = m;
        else
            eng::Log::warn("SWITCHES: --mode takes simple or real, not '" + m + "'");
    }
    if (_switches.has("side")) {
        double s = _switches.number("side", settings->side);
        // Accepts whole numbers from -1 up to one below the side count. A value like 1.5 fails the
        // floor test, and NaN fails the comparisons; both leave the side as it was.
        if (s >= -1.0 && s < double(Sides::count()) && s == std::floor(s))
            settings->side = int(s);
        else
            eng::Log::warn("SWITCHES: --side takes a side number, not '" + _switches.value("side") + "'");
    }
}

void MainScene::graphics_switches() {
    auto* settings = Settings::of(this);
    if (!settings) return;
    auto& g = settings->graphics;
    // Each switch here can only turn its setting off, and its presence is enough, as the value is
    // not read. Without the switch the stored setting stays.
    const std::pair<const char*, GraphicsBool> offs[] = {{"noao", gfx::ssao},
                                                         {"noshadow", gfx::shadows},
                                                         {"nopost", gfx::film},
                                                         {"nofog", gfx::fog},
                                                         {"nograss", gfx::grass}};
    for (auto [sw, key] : offs)
        if (_switches.has(sw)) g.set(key, false);
    if (_switches.has("hour")) g.set(gfx::hour, _switches.number("hour", g.get(gfx::hour)));
    if (_switches.has("realshadows")) g.set(gfx::tree_shadows, true);
}

// The monitor sees the game only through these callbacks. They look nodes up on each call instead
// of keeping pointers, so a player, camera or HUD that is absent gives a fallback value.
void MainScene::start_monitor() {
    FrameMonitor::Hooks h;
    h.uptime = [] { return double(eng::Clock::ticks_usec()) / 1e6; };
    h.screenshot = _hooks.screenshot;
    if (!h.screenshot)
        h.screenshot = [this](const std::string& path, std::function<void(bool)> done) {
            if (auto* r = eng::Renderer::of(this))
                r->request_screenshot(path, std::move(done));
            else
                done(false);
        };
    h.quit = _hooks.quit;
    if (!h.quit)
        h.quit = [this](int code) {
            if (tree()) tree()->quit(code);
        };
    h.player_position = [this] {
        if (auto* player = _world->player.get()) return whole_metres(player->global_position());
        auto* camera = _world->camera.get();
        return camera ? whole_metres(camera->global_position()) : std::string("?");
    };
    h.player_vehicle = [this] {
        Player* p = _world->player.get();
        eng::Node3D* v = p ? p->seat_vehicle() : nullptr;
        // An empty name means that there is no player or that he is not in a vehicle.
        return v ? v->name() : std::string();
    };
    h.render_scale = [this] {
        auto* s = RenderScale::of(this);
        return s ? s->scale() : 1.0;
    };
    h.net_status = [this] {
        auto* net = _world->net.get();
        return net ? net->status_text() : std::string();
    };
    h.set_net_text = [this](const std::string& t) {
        if (auto* hud = _world->hud.get()) hud->net_text = t;
    };
    h.census = [this] {
        FrameMonitor::Census c;
        eng::Node* root = tree() ? tree()->root() : this;
        c.nodes = int64_t(tree() ? tree()->node_count() : 0);
        // Sleeping bodies are left out, so this counts the moving load and not the bodies that
        // exist.
        each<eng::RigidBody>(root, [&](eng::RigidBody* b) { c.bodies += b->sleeping() ? 0 : 1; });
        each<eng::Particles>(root, [&](eng::Particles*) { ++c.emitters; });
        each<eng::OmniLight>(root, [&](eng::OmniLight*) { ++c.lights; });
        return c;
    };
    h.broken_bodies = [this] {
        std::vector<FrameMonitor::Broken> out;
        eng::Node* root = tree() ? tree()->root() : this;
        each<eng::RigidBody>(root, [&](eng::RigidBody* b) {
            const eng::Transform& t = b->global_transform();
            // A body is broken when its position or first basis axis is not finite, or when it is
            // over 50 km from the origin. One that fell to y = -60000 is listed, with its type and
            // rounded position.
            bool bad = !finite(t.origin) || glm::length(t.origin) > 50000.0f || !finite(t.basis[0]);
            if (bad) out.push_back({b->name(), class_name(b), whole_metres(t.origin)});
        });
        return out;
    };
    _monitor = std::make_unique<FrameMonitor>(_switches, std::move(h));
    // Frame processing is turned on here, once there is a monitor to feed.
    set_process(true);
}

// Times become milliseconds, 16500 microseconds giving 16.5. Without a tree or a renderer the
// matching fields keep their defaults.
FrameMonitor::Frame MainScene::measure(double delta) const {
    FrameMonitor::Frame f;
    f.dt = delta;
    if (auto* t = tree()) {
        f.process_ms = double(t->last_process_usec()) / 1000.0;
        f.physics_ms = double(t->last_physics_usec()) / 1000.0;
    }
    if (auto* r = eng::Renderer::of(this)) {
        f.fps = r->fps();
        const auto& st = r->stats();
        f.draw_calls = st.draw_calls;
        f.primitives = st.primitives;
        f.shadow_draw_calls = st.shadow_draw_calls;
        f.shadow_primitives = st.shadow_primitives;
    }
    return f;
}

void MainScene::_process(double delta) {
    if (!_ready || !_monitor) return;
    _monitor->frame(measure(delta));
}

void MainScene::show_mode_screen() {
    auto* mode_screen = add<ModeScreen>();
    _world->mode_screen = mode_screen;
    if (_switches.has("sidescreen")) {
        auto* s = Settings::of(this);
        std::string m = s && !s->mode.empty() ? s->mode : std::string("real");
        // The side screen needs a mode first, so the stored one is chosen, or "real" when none is
        // set. This happens before chosen is connected below, so a signal sent from within this
        // call would not reach that handler.
        mode_screen->choose(m);
    }
    mode_screen->chosen.connect([this](std::string mode) {
        // The reference is cleared before the signal goes out, so listeners of mode_chosen already
        // find no mode screen in the world.
        _world->mode_screen.reset();
        _world->mode_chosen.emit(mode);
    }, this);
}

}  // namespace game
