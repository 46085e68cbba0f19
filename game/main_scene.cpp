/*
 * Builds the playable world in one coroutine, startup(), which the scene starts when it first
 * enters the tree and which suspends between stages so that frames can be drawn. Stages hand
 * results on through member pointers and the two layout variants: the layouts feed the terrain's
 * dirt and the vegetation, the camera decides where vegetation streams, and the HUD is wired to
 * the session and net world once all three exist. Graphics switches are written into the shared
 * Settings, and _apply_settings() carries those values to the nodes. When start-up has set _ready,
 * _process() hands a measurement to the frame monitor on each call.
 */
#include "game/main_scene.h"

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
#include "game/combat/sides.h"
#include "game/crash_log.h"
#include "game/net/net_session.h"
#include "game/net/net_world.h"
#include "game/settings.h"
#include "game/ui/hud.h"
#include "game/ui/load_screen.h"
#include "game/ui/mode_screen.h"
#include "game/world/airfield.h"
#include "game/world/atmosphere.h"
#include "game/world/terrain.h"
#include "game/world/tree_break.h"
#include "game/world/vegetation.h"
#include "game/world/world_zones.h"

namespace game {

namespace {

// The parts of a layout that vegetation reads; palms only from the base airfield.
VegSite veg_site(const eng::Variant& layout, bool palms) {
    // Works on anything the layout holds: a missing or non-array "exclusions" gives an empty loop,
    // so a site may come back with no exclusions and no palms.
    VegSite site;
    for (const auto& e : layout.get("exclusions").is_array() ? layout.get("exclusions").as_array()
                                                              : eng::Variant::Array{}) {
        const eng::Variant& r = e.get("rect");
        // A rect needs five numbers; shorter ones are skipped and values after the fifth are
        // ignored.
        if (!r.is_array() || r.size() < 5) continue;
        std::array<float, 5> rect{};
        for (size_t i = 0; i < 5; ++i) rect[i] = float(r.as_array()[i].as_float());
        site.exclusions.push_back(rect);
    }
    if (palms && layout.get("palms").is_array())
        for (const auto& p : layout.get("palms").as_array())
            if (p.is_array() && p.size() >= 2)
                site.palms.emplace_back(float(p.as_array()[0].as_float()), float(p.as_array()[1].as_float()));
    return site;
}

// The pointer is published on the scene before the build is awaited, so code running between its
// frames already sees the node, though not yet fully grown.
eng::Task grow_real_vegetation(MainScene& main, std::function<void(float)> progress) {
    auto* veg = main.add<Vegetation>(Vegetation::asset_models());
    main.vegetation = veg;
    std::vector<VegSite> sites{veg_site(main.airfield_layout, true), veg_site(main.jungle_layout, false)};
    co_await veg->build(std::move(sites), std::move(progress));
    // Set after the build has finished; the probe reads the list's size at the moment it is
    // called, not now.
    CrashLog::probes.fallen_trees = [] { return int64_t(TreeBreak::_fallen.size()); };
}

// Gives the dynamic type without its namespace: a node of type game::Hud yields "Hud". If
// demangling fails, the raw type name is used instead.
std::string class_name(const eng::Node* n) {
    int status = 0;
    char* d = abi::__cxa_demangle(typeid(*n).name(), nullptr, nullptr, &status);
    std::string s = (status == 0 && d) ? d : typeid(*n).name();
    // __cxa_demangle allocates its result with malloc, so it must go back through free; on failure
    // the pointer is null, which free accepts.
    std::free(d);
    auto colon = s.rfind("::");
    return colon == std::string::npos ? s : s.substr(colon + 2);
}

// Visits the node itself first and then its whole subtree, parents before children. Types derived
// from T match too. The callback must not add or remove children, because the child list is being
// iterated while it runs.
template <class T, class F>
void each(eng::Node* n, const F& fn) {
    if (auto* t = dynamic_cast<T*>(n)) fn(t);
    for (const auto& c : n->children()) each<T>(c.get(), fn);
}

std::string whole_metres(const eng::Vec3& p) {
    // lround has no defined result for NaN or infinity, so these are turned into words first. For
    // example, (1.5, -0.4, nan) prints as "(2, 0, nan)".
    auto m = [](float v) { return std::isfinite(v) ? std::to_string(std::lround(v)) : std::string(std::isnan(v) ? "nan" : "inf"); };
    return "(" + m(p.x) + ", " + m(p.y) + ", " + m(p.z) + ")";
}

bool finite(const eng::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

MainScene::MainScene(Switches switches, Hooks hooks)
    : eng::Node3D("Main"), _switches(std::move(switches)), _hooks(std::move(hooks)) {
    // Reads the member, since the parameter has just been moved from.
    args = _switches.values();
    // Empty hooks get the real implementation here, so startup() can call these two without a
    // check. The screenshot and quit hooks may stay empty; start_monitor() and the reload test
    // supply their own fallback.
    if (!_hooks.make_load_screen) _hooks.make_load_screen = [] { return std::make_unique<LoadScreen>(); };
    if (!_hooks.grow_vegetation) _hooks.grow_vegetation = grow_real_vegetation;
}

MainScene::~MainScene() = default;

void MainScene::_enter_tree() {
    // A scene taken out of the tree and put back would enter again; the flag keeps the world from
    // being built twice.
    if (_started) return;
    _started = true;
    start(startup());
}

eng::Task MainScene::loading_step(double fraction, const char* key) {
    // The text names the stage that comes next. It is set before the wait so that it can be drawn
    // before the stage's blocking work holds up the frames.
    if (_load) _load->progress(fraction, eng::tr(key));
    co_await eng::frames(2);
}

eng::Task MainScene::startup() {
    // The window's close request goes to the game shell, which saves and ends the process.
    parse_switches();
    // The build time is counted from here, so it includes the frames waited between stages and the
    // warm-up.
    _start_usec = eng::Clock::ticks_usec();
    {
        auto screen = _hooks.make_load_screen();
        _load = add_child(std::move(screen));
        move_child(_load, 0);
    }

    co_await loading_step(0.02, "LOAD_SKY");
    atmosphere = add<Atmosphere>();
    atmosphere->build();

    co_await loading_step(0.08, "LOAD_GROUND");
    terrain = add<Terrain>();
    terrain->build();
    WorldZones::set_biome_global(terrain);

    co_await loading_step(0.14, "LOAD_AIRFIELD");
    // Both calls read their layout file even when nothing is built: --nojungle leaves out the
    // jungle's node, but jungle_layout is still filled for the dirt and the vegetation below.
    build_airfield(true, true);

    co_await loading_step(0.30, "LOAD_JUNGLE");
    build_airfield(false, !_switches.has("nojungle"));
    // Needs both layouts, so it has to follow the second build_airfield() call.
    terrain->set_dirt({airfield_layout, jungle_layout});

    co_await loading_step(0.45, "LOAD_VEG");
    if (!_switches.has("noveg")) {
        // Kept in named locals: temporaries inside a co_await expression are not safe here.
        std::function<void(float)> report = [this](float f) {
            // Maps the grower's 0..1 onto the bar's range from 0.45 to 0.80: a report of 0.5 shows
            // 0.625. The end stays below the next stage's 0.82, so the bar does not run backwards.
            if (_load) _load->progress(0.45 + 0.35 * double(f), eng::tr("LOAD_VEG"));
        };
        eng::Task grow = _hooks.grow_vegetation(*this, report);
        co_await grow;
    }

    co_await loading_step(0.82, "LOAD_VEHICLES");
    // Vehicles, the player, the depot, combat, command posts, gear
    // caches, touch controls, the map, armories and bots join here as their classes arrive;
    // until the player's camera rig exists the view stands where the player would.
    make_view();
    hud = add<Hud>();
    hud->build(nullptr);

    auto* settings = Settings::instance();
    // The current scale is the fallback, so a value that cannot be read as a number leaves the
    // speed as it was.
    if (_switches.has("timescale") && tree())
        tree()->set_time_scale(_switches.number("timescale", tree()->time_scale()));
    if (_switches.has("bots") && settings) {
        // Clamped before the cast, and the fraction is cut off: 7.9 gives 7 bots, -3 gives 0. Both
        // sides get the same count.
        int n = int(std::clamp(_switches.number("bots", settings->bot_count[0]), 0.0, double(Settings::BOTS_MAX)));
        settings->bot_count = {n, n};
    }

    session = add<NetSession>();
    net = add<NetWorld>();
    net->attach(session, this, nullptr);
    hud->session = session;
    // wire_hud() uses session, net and hud without null checks, so it must come after all three
    // are made.
    wire_hud();

    if (settings && _switches.has("server") && !_switches.value("server").empty())
        settings->net_server = _switches.value("server");
    // Connected before the warm-up, so a settings change made while the loading screen is still up
    // already reaches the world.
    if (settings) settings->changed.connect([this] { _apply_settings(); }, this);
    start_ambient();
    if (_switches.has("nohud")) hud->visible = false;
    // The camera must be in its final place before stream_now() below, which is given its
    // position; otherwise the trees would be streamed around the default spot.
    view_switches();

    if (vegetation && camera) vegetation->stream_now(camera->global_position());
    co_await loading_step(0.92, "LOAD_WARM");
    // Runs while the loading screen is still a child, which is freed just after.
    co_await warm_up();

    if (_load) _load->queue_free();
    // Freeing is deferred, so the pointer is cleared at once to keep loading_step() and the
    // vegetation report from using a screen that is going away.
    _load = nullptr;
    _build_ms = int64_t((eng::Clock::ticks_usec() - _start_usec) / 1000);
    eng::Log::info(eng::strfmt("мир собран за %d мс", {_build_ms}));

    // Only writes values into the settings; the _apply_settings() call after it is what makes them
    // visible.
    graphics_switches();
    _apply_settings();
    // This value is set after the first apply, so a second one is needed to carry it to the
    // vegetation.
    if (_switches.has("realshadows") && settings) {
        settings->graphics.set("tree_shadows", true);
        _apply_settings();
    }

    start_monitor();
    // Set after the monitor exists and before `started` is emitted, so receivers of the signal see
    // ready() as true.
    _ready = true;

    // Screenshot and benchmark runs have no player at the mouse, so the pointer is left free for
    // them as it is for touch play; otherwise it is captured for looking around.
    bool measuring = _switches.has("shot") || _switches.has("bench");
    if (auto* in = eng::InputMap::of(tree())) {
        bool touch = settings && settings->touch;
        in->set_mouse_mode(measuring || touch ? eng::InputMap::MouseMode::Visible : eng::InputMap::MouseMode::Captured);
        if (auto* ui = eng::Ui::of(tree())) ui->set_mouse_enabled(measuring || touch);
    }
    started.emit();

    if (_switches.has("reloadtest")) {
        // The reload test breaks the first building; a world without buildings cannot run it.
        eng::Log::error("ПЕРЕЗАПУСК: построек нет, проверка невозможна");
        if (_hooks.quit)
            _hooks.quit(1);
        else if (tree())
            tree()->quit(1);
        co_return;
    }
    if (settings && settings->pending_room.is_dict() && settings->pending_room.size() > 0)
        eng::Log::warn("GAME: a room request waits, but rooms cannot be entered yet");
    // With no switches the screen is shown; --mode, --shot or --bench suppress it; --modescreen or
    // --sidescreen bring it back even then. So "--bench --modescreen" shows it and "--bench" alone
    // does not.
    bool want = !(_switches.has("mode") || measuring) || _switches.has("modescreen") || _switches.has("sidescreen");
    if (want) show_mode_screen();
}

void MainScene::parse_switches() {
    auto* settings = Settings::instance();
    if (!settings) return;
    // Measuring runs never write the user's settings, whatever the switches change below.
    if (_switches.has("shot") || _switches.has("bench")) {
        // Comes first so that the flag already holds when the mode, side and later switches alter
        // the settings.
        settings->volatile_ = true;
        settings->net_token.clear();
    }
    settings->flags = args;
    if (_switches.has("mode")) {
        std::string m = _switches.value("mode");
        // An unknown mode is reported and the stored one stays in force.
        if (m == "simple" || m == "real")
            settings->mode = m;
        else
            eng::Log::warn("SWITCHES: --mode takes simple or real, not '" + m + "'");
    }
    if (_switches.has("side")) {
        double s = _switches.number("side", settings->side);
        // Accepts whole numbers from -1 up to one below the side count. 0.5 fails the floor test,
        // and NaN fails the comparisons, so neither reaches the cast; the stored side is then
        // kept.
        if (s >= -1.0 && s < double(Sides::count()) && s == std::floor(s))
            settings->side = int(s);
        else
            eng::Log::warn("SWITCHES: --side takes a side number, not '" + _switches.value("side") + "'");
    }
}

void MainScene::build_airfield(bool base, bool build) {
    AirfieldLayout layout = AirfieldLayout::read(base ? BASE_LAYOUT : JUNGLE_LAYOUT);
    (base ? airfield_layout : jungle_layout) = layout.raw;
    // Without a build the layout is still stored, and the matching airfield or jungle pointer
    // stays null.
    if (!build) return;
    auto* a = add<Airfield>(base ? Airfield::BASE : Airfield::JUNGLE);
    // The layout is moved away here, so its raw form has to be copied out beforehand, as is done
    // above.
    a->build_from(std::move(layout));
    (base ? airfield : jungle) = a;
}

void MainScene::make_view() {
    camera = add<eng::Camera>("Camera");
    camera->set_perspective(70.0f, 0.1f, 16000.0f);
    // Eye height at the base, looking along the field.
    camera->set_position(eng::Vec3(0.0f, 1.76f, 0.0f));
    // Tilted four degrees down. view_switches() keeps this pitch when --at or --look does not give
    // one.
    camera->set_rotation(eng::Vec3(glm::radians(-4.0f), 0.0f, 0.0f));
    camera->make_current();
}

void MainScene::wire_hud() {
    // Outside text (nicks, chat) only ever fills placeholders, never forms a format.
    session->left.connect([this](std::string) { hud->chat_line(eng::tr("TOAST_NET_LEFT_ROOM")); }, hud);
    session->chat_received.connect(
        [this](std::string from, std::string text) { hud->chat_line(eng::strfmt("%s: %s", {from, text})); }, hud);
    session->notice.connect([this](std::string text) { hud->chat_line(text); }, hud);
    net->player_joined.connect([this](std::string nick) { hud->feed_line(eng::trf("TOAST_NET_JOINED", {nick})); }, hud);
    net->player_left.connect([this](std::string nick) { hud->feed_line(eng::trf("TOAST_NET_LEFT", {nick})); }, hud);
}

void MainScene::remove_vehicle(eng::Node3D* v) {
    // The second test makes a repeated call for the same vehicle in one frame harmless.
    if (!v || v->is_queued_for_deletion()) return;
    // The player, remote players, holds and the winch let go of it here once they exist.
    auto drop = [v](std::vector<VehicleRef>& list) {
        std::erase_if(list, [v](const VehicleRef& r) { return r.get() == v; });
    };
    // The vehicle may stand in several lists at once, so every fleet list is swept, whatever kind
    // it is.
    for (auto* list : {&jeeps, &enemy_jeeps, &helis, &launchers, &air_defense, &armor, &enemies}) drop(*list);
    for (auto& entry : spawn_list)
        if (entry.get() == v) entry.reset();
    // spawn_list is emptied in place instead of shortened: removing B from {A, B, C} leaves {A,
    // none, C}, and C keeps index 2.
    if (plane.get() == v) plane.reset();
    // Relies on jeeps having been swept already; before that, front() could be the vehicle being
    // removed. With jeeps {A, B} and A removed, B becomes the current jeep; with none left the
    // reference is empty.
    if (jeep.get() == v) jeep = jeeps.empty() ? VehicleRef() : jeeps.front();
    // Deferred, so code further up the call stack may still hold the pointer until the node is
    // deleted.
    v->queue_free();
}

void MainScene::view_switches() {
    if (!camera) return;
    // Yaw 0 looks along -Z and grows counter-clockwise; pitch up is positive.
    constexpr float EYE = 1.66f;
    if (_switches.has("at")) {
        auto p = _switches.positions("at");
        // X and Z must both be present. An omitted position is an empty optional, so it is tested
        // before it is read.
        if (p.size() >= 2 && p[0] && p[1]) {
            // 0.1 + 1.66 gives the same 1.76 eye height that make_view() uses.
            camera->set_position(eng::Vec3(float(*p[0]), 0.1f + EYE, float(*p[1])));
            if (p.size() >= 3 && p[2]) {
                eng::Vec3 r = camera->rotation();
                camera->set_rotation(eng::Vec3(r.x, glm::radians(float(*p[2])), 0.0f));
            }
        } else {
            eng::Log::warn("SWITCHES: --at takes X,Z[,YAW]");
        }
    }
    // Handled after --at, so when both give a yaw, this one wins.
    if (_switches.has("look")) {
        auto p = _switches.positions("look");
        if (!p.empty() && p[0]) {
            float pitch = p.size() >= 2 && p[1] ? glm::radians(float(*p[1])) : camera->rotation().x;
            // The limit of 1.45 radians, about 83 degrees, keeps the view short of straight up or
            // down: "--look 45,90" asks for 1.571 and gets 1.45.
            camera->set_rotation(eng::Vec3(std::clamp(pitch, -1.45f, 1.45f), glm::radians(float(*p[0])), 0.0f));
        } else {
            eng::Log::warn("SWITCHES: --look takes YAW[,PITCH]");
        }
    }
}

void MainScene::start_ambient() {
    const char* file = "assets/sounds/desert_wind.ogg";
    std::string path = eng::Paths::resource(file);
    // An unresolved path skips the load and ends in the same warning as a file that fails to load.
    // The game goes on without ambient sound, and no player node is made.
    auto buf = path.empty() ? nullptr : eng::AudioBuffer::load_file(path);
    if (!buf) {
        eng::Log::warn(std::string("нет звука ") + file);
        return;
    }
    auto* p = add<eng::AudioPlayer>("Ambient");
    p->set_stream(buf);
    p->set_loop(true);
    p->set_volume_db(AMBIENT_DB);
    p->play();
}

eng::Task MainScene::warm_up() {
    // The heavy effects are fired here once they exist; the frames pass regardless.
    co_await eng::frames(WARM_FRAMES);
}

void MainScene::graphics_switches() {
    auto* settings = Settings::instance();
    if (!settings) return;
    auto& g = settings->graphics;
    const std::pair<const char*, const char*> offs[] = {
        {"noao", "ssao"}, {"noshadow", "shadows"}, {"nopost", "film"}, {"nofog", "fog"}, {"nograss", "grass"}};
    // These switches can only turn an effect off; without the switch the stored value is left
    // alone.
    for (auto [sw, key] : offs)
        if (_switches.has(sw)) g.set(key, false);
    if (_switches.has("hour")) {
        double h = _switches.number("hour", g.get("hour").as_float(12.5));
        g.set("hour", h);
    }
}

// Can be called at any time: parts that do not exist are skipped, such as the vegetation under
// --noveg. The defaults passed here apply when a setting is missing; "film" and "tree_shadows"
// then count as off, the other toggles as on.
void MainScene::_apply_settings() {
    auto* settings = Settings::instance();
    if (!settings) return;
    const eng::Variant& g = settings->graphics;
    if (atmosphere) {
        if (atmosphere->sun) atmosphere->sun->shadow.enabled = g.get("shadows").as_bool(true);
        if (atmosphere->env) {
            atmosphere->env->ssao_enabled = g.get("ssao").as_bool(true);
            atmosphere->env->glow_enabled = g.get("glow").as_bool(true);
            atmosphere->env->fog_enabled = g.get("fog").as_bool(true);
        }
        if (atmosphere->post) atmosphere->post->visible = g.get("film").as_bool(false);
        atmosphere->set_hour(float(g.get("hour").as_float(12.5)));
    }
    if (terrain) terrain->set_dirt_edge(float(g.get("dirt_edge").as_float(7.0)));
    // A shader global holds a number, so the toggle is passed as a factor of 1 or 0.
    if (auto* r = eng::Renderer::of(this)) r->set_global("g_wind", g.get("wind").as_bool(true) ? 1.0f : 0.0f);
    if (hud) hud->set_fps_visible(g.get("fps").as_bool(true));
    if (vegetation) {
        vegetation->set_tree_shadows(g.get("tree_shadows").as_bool(false));
        vegetation->apply_ranges(g);
    }
}

// Gives the monitor its view of the game as callbacks. Many capture this scene, which owns the
// monitor, so the monitor must not be kept beyond the scene.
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
    h.player_position = [this] { return camera ? whole_metres(camera->global_position()) : std::string("?"); };
    h.player_vehicle = [] { return std::string(); };
    h.render_scale = [] {
        auto* s = Settings::instance();
        return s ? s->render_scale : 1.0;
    };
    h.net_status = [] { return NetWorld::current ? NetWorld::current->status_text() : std::string(); };
    h.set_net_text = [this](const std::string& t) {
        if (hud) hud->net_text = t;
    };
    h.census = [this] {
        FrameMonitor::Census c;
        // The search starts at the tree's root, so nodes outside this scene are counted as well;
        // outside a tree it falls back to this scene.
        eng::Node* root = tree() ? tree()->root() : this;
        c.nodes = int64_t(tree() ? tree()->node_count() : 0);
        // Sleeping bodies are left out, so the figure is the number being simulated.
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
            // The finite test is needed beside the distance test, because a NaN length compares
            // false with any limit. A body that fell to (0, -60000, 0) is finite but more than
            // 50000 from the origin, so it is reported.
            bool bad = !finite(t.origin) || glm::length(t.origin) > 50000.0f || !finite(t.basis[0]);
            if (bad) out.push_back({b->name(), class_name(b), whole_metres(t.origin)});
        });
        return out;
    };
    _monitor = std::make_unique<FrameMonitor>(_switches, std::move(h));
    // Switched on last, when there is a monitor for _process() to feed.
    set_process(true);
}

// Fields whose source is absent keep their defaults, so a run without a renderer still yields a
// frame with its time step. Tree times arrive in microseconds: 16600 becomes 16.6 ms.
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
    // Frames also pass while startup() is suspended; they belong to loading and must not enter the
    // statistics.
    if (!_ready || !_monitor) return;
    _monitor->frame(measure(delta));
}

void MainScene::show_mode_screen() {
    mode_screen = add<ModeScreen>();
    if (_switches.has("sidescreen")) {
        auto* s = Settings::instance();
        // With --sidescreen the mode step is answered in advance, using the stored mode or "real"
        // if there is none.
        std::string m = s && !s->mode.empty() ? s->mode : std::string("real");
        mode_screen->_choose(m);
    }
    // Connected after the preset choice, so a `chosen` emitted during _choose() does not clear the
    // pointer; a later one does.
    mode_screen->chosen.connect([this](std::string) { mode_screen = nullptr; }, this);
}

}  // namespace game
