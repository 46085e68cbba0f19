#include "game/core/settings.h"

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>

#include <algorithm>
#include <cmath>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/config_file.h"
#include "engine/io/json_io.h"
#include "engine/io/paths.h"
#include "engine/io/translation.h"

namespace game {

const char* const Settings::NET_SERVER_DEFAULT = KOLBRANT_NET_SERVER_DEFAULT;
const int Settings::SHIFT = SDL_SCANCODE_LSHIFT;
const int Settings::CTRL = SDL_SCANCODE_LCTRL;
std::function<void(eng::Variant&)> Settings::normalize_bot_config;

const std::array<Settings::Preset, 6> Settings::PRESETS{{
    {0.6, 0.5, 1200.0, 25.0, 70.0},
    {0.8, 0.7, 1800.0, 35.0, 90.0},
    {1.1, 1.0, 3000.0, 55.0, 130.0},
    {1.5, 1.25, 3800.0, 70.0, 170.0},
    {2.0, 1.5, 4500.0, 85.0, 210.0},
    {3.0, 2.0, 5000.0, 100.0, 260.0},
}};

namespace {
const char* SEC_NET = "net";
// Keys of settings files from before the credential store.
const char* LEGACY_TOKEN = "token";
const char* LEGACY_ROOM_PASS = "room_pass";
// Keys in the credential store, shared with the network session.
const char* TOKEN = "net_token";
const char* TOKEN_SERVER = "net_token_server";
const char* ROOM_PASS = "net_room_pass";
constexpr uint64_t ADAPT_AFTER_MS = 12000;
constexpr double LOW_FPS = 55.0;  // on displays of 60 Hz and more

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

std::string server_or_default(const std::string& s) {
    std::string t = trim(s);
    return t.empty() ? std::string(Settings::NET_SERVER_DEFAULT) : t;
}

// A server address as the relay connection dials it: a bare host means "wss".
std::string server_key(const std::string& s) {
    std::string t = server_or_default(s);
    if (t.rfind("ws://", 0) != 0 && t.rfind("wss://", 0) != 0) t = "wss://" + t;
    return t;
}

// A file value replaces a default only when it has the same type (an int may stand for a
// float) and is finite.
bool take_value(const eng::Variant& def, const eng::Variant& v, eng::Variant& out) {
    if (def.is_bool()) {
        if (!v.is_bool()) return false;
        out = v;
        return true;
    }
    if (def.is_float() || def.is_int()) {
        if (!v.is_number() || !std::isfinite(v.as_float())) return false;
        out = def.is_float() ? eng::Variant(v.as_float()) : v;
        return true;
    }
    if (v.type() != def.type()) return false;
    out = v;
    return true;
}
}  // namespace

const std::vector<Settings::Action>& Settings::KEYS() {
    static const std::vector<Action> keys = {
        {"move_forward", {SDL_SCANCODE_W, SDL_SCANCODE_UP}},
        {"move_back", {SDL_SCANCODE_S, SDL_SCANCODE_DOWN}},
        {"move_left", {SDL_SCANCODE_A, SDL_SCANCODE_LEFT}},
        {"move_right", {SDL_SCANCODE_D, SDL_SCANCODE_RIGHT}},
        {"sprint", {SDL_SCANCODE_LSHIFT}},
        {"jump", {SDL_SCANCODE_SPACE}},
        {"interact", {SDL_SCANCODE_F}},
        {"door", {SDL_SCANCODE_Q}},
        {"view", {SDL_SCANCODE_V}},
        {"ramp", {SDL_SCANCODE_R}},
        {"pick", {SDL_SCANCODE_E}},
        {"smoke", {SDL_SCANCODE_X}},
        {"throttle_up", {SDL_SCANCODE_LSHIFT}},
        {"throttle_down", {SDL_SCANCODE_LCTRL}},
        {"rudder_left", {SDL_SCANCODE_Q}},
        {"rudder_right", {SDL_SCANCODE_E}},
        {"engines", {SDL_SCANCODE_I}},
        {"brake", {SDL_SCANCODE_SPACE}},
        {"pause", {SDL_SCANCODE_ESCAPE}},
        {"perf", {SDL_SCANCODE_F4}},
        {"map", {SDL_SCANCODE_M}},
        {"settings", {SDL_SCANCODE_P}},
        {"switch_seat", {SDL_SCANCODE_C}},
        {"flares", {SDL_SCANCODE_Z}},
    };
    return keys;
}

eng::Variant Settings::desktop_graphics() {
    eng::Variant g = eng::Variant::dict();
    g.set("shadows", true);
    g.set("tree_shadows", false);
    g.set("ssao", true);
    g.set("glow", true);
    g.set("fog", true);
    g.set("film", false);
    g.set("grass", true);
    g.set("wind", true);
    g.set("fps", true);
    g.set("budget", 1.1);
    g.set("hour", 12.5);
    g.set("lod_fade", true);
    g.set("tree_near", 1.0);
    g.set("tree_mid", 1.0);
    g.set("billboards", true);
    g.set("billboard_range", 3000.0);
    g.set("grass_near", 55.0);
    g.set("grass_far", true);
    g.set("grass_far_range", 130.0);
    g.set("dirt_edge", 7.0);
    g.set("squad_ui", 1.0);
    return g;
}

eng::Variant Settings::mobile_graphics() {
    eng::Variant g = desktop_graphics();
    g.set("ssao", false);
    g.set("glow", false);
    g.set("wind", false);
    g.set("budget", 0.4);
    g.set("lod_fade", false);
    g.set("tree_near", 0.5);
    g.set("tree_mid", 0.5);
    g.set("billboard_range", 900.0);
    g.set("grass_near", 20.0);
    g.set("grass_far", false);
    g.set("grass_far_range", 60.0);
    return g;
}

Settings::Settings(Platform platform, std::string dir)
    : eng::Node("Settings"),
      touch_lever(std::nan("")),
      SAVE((dir.empty() ? eng::Paths::user_dir() : dir) + "/settings.cfg"),
      _platform(std::move(platform)),
      _store((dir.empty() ? eng::Paths::user_dir() : dir) + "/credentials.cfg") {
    graphics = _platform.mobile ? mobile_graphics() : desktop_graphics();
    _defaults = graphics;
}

Settings::Settings() : Settings(Platform{}) {}

Settings::~Settings() = default;

Settings* Settings::instance() {
    auto* tree = eng::SceneTree::current();
    if (!tree || !tree->root()) return nullptr;
    return dynamic_cast<Settings*>(tree->root()->find_child("Settings", false));
}

// ---- start-up ----

void Settings::_enter_tree() {
    if (_entered) return;
    _entered = true;
    for (auto& a : KEYS()) {
        if (_platform.add_action && !(_platform.has_action && _platform.has_action(a.name)))
            _platform.add_action(a.name, 0.2f);
        if (_platform.bind_key)
            for (int k : a.keys) _platform.bind_key(a.name, k);
    }
    // The textures only matter to a renderer; headless runs skip the work.
    if (_platform.publish_texture) {
        noise_tex = NoiseTextures::noise_tex();
        cells_tex = NoiseTextures::cells_tex();
        _platform.publish_texture("g_noise", noise_tex);
        _platform.publish_texture("g_cells", cells_tex);
        _platform.publish_texture("g_dapple", noise_tex);
    }
}

void Settings::_ready() {
    if (_started) return;
    _started = true;
    bool arg_touch = false;
    for (auto& a : _platform.args)
        if (a == "--touch" || a.rfind("--touch=", 0) == 0) arg_touch = true;
    touch = touch || _platform.mobile || arg_touch;
    if (touch && !_platform.mobile && _platform.emulate_touch) _platform.emulate_touch();
    load_saved();
    eng::Translation::set_locale(language);
    apply_render_scale();
    // Measuring runs read from the log which scale they started with.
    eng::Log::infof("МАСШТАБ: 3D %.2f при бюджете %.2f", render_scale, graphics.get("budget").as_float());
    set_process(true);
}

// ---- the settings file ----

void Settings::scrub_legacy(eng::ConfigFile& file) {
    bool has_token = file.has_section_key(SEC_NET, LEGACY_TOKEN);
    bool has_pass = file.has_section_key(SEC_NET, LEGACY_ROOM_PASS);
    if (!has_token && !has_pass) return;
    std::string token = file.get_value(SEC_NET, LEGACY_TOKEN).as_string();
    std::string pass = file.get_value(SEC_NET, LEGACY_ROOM_PASS).as_string();
    _store.reload();
    // The store is newer than any file that still holds these keys.
    if (!token.empty() && !_store.has(TOKEN)) {
        _store.set(TOKEN, token);
        _store.set(TOKEN_SERVER, server_key(file.get_value(SEC_NET, "server").as_string()));
    }
    if (!pass.empty() && !_store.has(ROOM_PASS)) _store.set(ROOM_PASS, pass);
    file.erase_section_key(SEC_NET, LEGACY_TOKEN);
    file.erase_section_key(SEC_NET, LEGACY_ROOM_PASS);
    // Rewritten at once, even in a volatile run: the secrets must not wait for a next save.
    if (!file.save(SAVE)) eng::Log::warn("НАСТРОЙКИ: не удалось убрать секреты из " + SAVE);
    else eng::Log::info("НАСТРОЙКИ: токен и пароль комнаты перенесены в хранилище учётных данных");
}

void Settings::load_saved() {
    eng::ConfigFile file;
    if (!file.load(SAVE)) return;
    scrub_legacy(file);
    if (volatile_) return;

    language = file.get_value("meta", "language", "ru").as_string("ru");
    mode = file.get_value("meta", "mode", "").as_string("");
    eng::Variant s = file.get_value("meta", "side", -1);
    side = s.is_number() && std::isfinite(s.as_float()) ? int(std::clamp(s.as_float(), -1e6, 1e6)) : -1;

    eng::Variant server = file.get_value(SEC_NET, "server", net_server);
    net_server = server_or_default(server.is_string() ? server.as_string() : net_server);
    net_login = file.get_value(SEC_NET, "login", "").as_string("");
    net_room_name = file.get_value(SEC_NET, "room_name", "").as_string("");
    _store.reload();
    net_token = _store.get(TOKEN);
    _token_saved = net_token;
    _token_server = _store.get(TOKEN_SERVER);
    net_room_pass = _store.get(ROOM_PASS);
    _pass_saved = net_room_pass;

    bot_config = eng::Variant::dict();
    eng::Variant cfg = file.get_value("bots", "config", "{}");
    auto parsed = cfg.is_string() ? eng::JsonIO::parse(cfg.as_string()) : std::nullopt;
    if (parsed && parsed->is_object()) {
        bot_config = eng::JsonIO::to_variant(*parsed);
        if (normalize_bot_config) normalize_bot_config(bot_config);
    } else {
        eng::Log::warn("НАСТРОЙКИ: [bots] config не читается, настройка ботов пуста");
    }

    eng::Variant count = file.get_value("bots", "count", eng::Variant(eng::Variant::Array{20, 20}));
    if (count.is_array() && count.size() == 2) {
        for (int i = 0; i < 2; ++i) {
            const eng::Variant& c = count.as_array()[size_t(i)];
            double v = c.is_number() && std::isfinite(c.as_float()) ? c.as_float() : 0.0;
            bot_count[size_t(i)] = int(std::clamp(v, 0.0, double(BOTS_MAX)));
        }
    }

    bool old = file.get_value("meta", "version", 1).as_int(1) < VERSION;
    for (auto& [key, value] : graphics.as_dict()) {
        if (old && key == "film") continue;
        if (!file.has_section_key("graphics", key)) continue;
        eng::Variant taken;
        if (!take_value(value, file.get_value("graphics", key), taken)) {
            eng::Log::warn("НАСТРОЙКИ: graphics/" + key + " неверного типа, оставлено " + value.to_text());
            continue;
        }
        if (key == "budget") taken = std::clamp(taken.as_float(), BUDGET_MIN, BUDGET_MAX);
        value = taken;
    }
}

void Settings::save() {
    if (volatile_) return;
    eng::ConfigFile file;
    for (auto& [key, value] : graphics.as_dict()) file.set_value("graphics", key, value);
    file.set_value("meta", "version", VERSION);
    file.set_value("meta", "language", language);
    file.set_value("meta", "mode", mode);
    file.set_value("meta", "side", side);
    file.set_value(SEC_NET, "server", net_server);
    file.set_value(SEC_NET, "login", net_login);
    file.set_value(SEC_NET, "room_name", net_room_name);
    file.set_value("bots", "config", eng::JsonIO::from_variant(bot_config.is_dict() ? bot_config : eng::Variant::dict()).dump());
    file.set_value("bots", "count", eng::Variant(eng::Variant::Array{bot_count[0], bot_count[1]}));
    if (!file.save(SAVE)) eng::Log::warn("НАСТРОЙКИ: не удалось сохранить " + SAVE);
    save_credentials();
}

void Settings::save_credentials() {
    // The network session writes the same store: read it again, and write only what the
    // game changed in these fields since they were last loaded or saved.
    _store.reload();
    bool ok = true;
    if (net_token != _token_saved) {
        if (net_token.empty()) {
            ok = _store.erase(TOKEN) && ok;
            ok = _store.erase(TOKEN_SERVER) && ok;
            _token_server.clear();
        } else {
            _token_server = server_key(net_server);
            ok = _store.set(TOKEN, net_token) && ok;
            ok = _store.set(TOKEN_SERVER, _token_server) && ok;
        }
    } else {
        net_token = _store.get(TOKEN);
        _token_server = _store.get(TOKEN_SERVER);
    }
    _token_saved = net_token;
    if (net_room_pass != _pass_saved) {
        ok = (net_room_pass.empty() ? _store.erase(ROOM_PASS) : _store.set(ROOM_PASS, net_room_pass)) && ok;
    } else {
        net_room_pass = _store.get(ROOM_PASS);
    }
    _pass_saved = net_room_pass;
    if (!ok) eng::Log::warn("НАСТРОЙКИ: не удалось сохранить учётные данные в " + _store.path());
}

std::string Settings::token_issuer() const {
    if (net_token.empty()) return {};
    // A token set since the last save was issued by the server in use now.
    if (net_token == _token_saved && !_token_server.empty()) return _token_server;
    return server_key(net_server);
}

std::string Settings::token_for(const std::string& server) const {
    if (net_token.empty() || server_key(server) != token_issuer()) return {};
    return net_token;
}

// ---- setters ----

void Settings::set_mode(const std::string& m) {
    mode = m;
    changed.emit();
    save();
}

void Settings::set_side(int s) {
    side = s;
    changed.emit();
    save();
}

void Settings::set_value(const std::string& key, const eng::Variant& v) {
    graphics.set(key, v);
    if (key == "budget") apply_render_scale();
    changed.emit();
    save();
}

void Settings::apply_preset(int i) {
    if (i < 0 || i >= int(PRESETS.size())) {
        eng::Log::warnf("НАСТРОЙКИ: нет набора графики %d", i);
        return;
    }
    const Preset& p = PRESETS[size_t(i)];
    graphics.set("budget", p.budget);
    graphics.set("tree_near", p.trees);
    graphics.set("tree_mid", p.trees);
    graphics.set("billboard_range", p.billboard_range);
    graphics.set("grass_near", p.grass_near);
    graphics.set("grass_far_range", p.grass_far_range);
    apply_render_scale();
    changed.emit();
    save();
}

void Settings::reset_graphics() {
    graphics = _defaults;
    apply_render_scale();
    changed.emit();
    save();
}

// ---- render scale ----

eng::Vec2 Settings::window_size() const { return _platform.window_size ? _platform.window_size() : eng::Vec2(0.0f); }

uint64_t Settings::ticks() const { return _platform.ticks_msec ? _platform.ticks_msec() : eng::Clock::ticks_msec(); }

void Settings::apply_render_scale() {
    eng::Vec2 size = window_size();
    double px = std::max(1.0, double(size.x) * double(size.y));
    double budget = graphics.get("budget").as_float(1.1);
    if (!std::isfinite(budget)) budget = 1.1;
    budget = std::clamp(budget, BUDGET_MIN, BUDGET_MAX);
    render_scale = std::clamp(std::sqrt(budget * 1e6 / px) * _factor, SCALE_MIN, 1.0);
    bool desktop = _platform.desktop_renderer ? _platform.desktop_renderer() : true;
    if (_platform.set_3d_scale) _platform.set_3d_scale(render_scale, render_scale < 0.99 && desktop, 0.7);
    _last_size = size;
}

void Settings::_process(double delta) { adapt(delta); }

void Settings::adapt(double delta) {
    if (window_size() != _last_size) apply_render_scale();
    if (ticks() < ADAPT_AFTER_MS || !_platform.fps) return;
    double fps = _platform.fps();
    // Low means clearly below what the display shows: a 50 Hz screen at 50 is not slow.
    double refresh = _platform.refresh_rate ? _platform.refresh_rate() : 0.0;
    double low = refresh > 0 ? LOW_FPS * std::min(refresh, 60.0) / 60.0 : LOW_FPS;
    double before = _factor;
    if (fps > 5 && fps < low) {
        _low_timer += delta;
        _good_timer = 0.0;
        if (_low_timer > 2.0 && _factor > 0.6) {
            _factor -= 0.08;
            _low_timer = 0.0;
            apply_render_scale();
        }
    } else {
        _low_timer = 0.0;
        _good_timer += delta;
        if (_good_timer > 6.0 && _factor < 1.0) {
            _factor = std::min(1.0, _factor + 0.04);
            _good_timer = 0.0;
            apply_render_scale();
        }
    }
    if (_factor != before)
        eng::Log::infof("МАСШТАБ: 3D %.2f, множитель %.2f при %.0f к/с", render_scale, _factor, fps);
}

eng::Vec2 Settings::take_look() {
    double h = _platform.visible_height ? _platform.visible_height() : double(window_size().y);
    h = std::max(1.0, h);
    eng::Vec2 out = touch_look / float(h) * 2.8f;
    touch_look = eng::Vec2(0.0f);
    return out;
}

// ---- input ----

bool Settings::key_matches(int bound, int held_key) const {
    if (bound == held_key) return true;
    if (bound == SDL_SCANCODE_LSHIFT) return held_key == SDL_SCANCODE_RSHIFT;
    if (bound == SDL_SCANCODE_LCTRL) return held_key == SDL_SCANCODE_RCTRL;
    return false;
}

bool Settings::key_down(int physical) const {
    for (int k : _held_keys)
        if (key_matches(physical, k)) return true;
    return false;
}

float Settings::own_strength(const Action& a) const {
    for (int k : a.keys)
        if (key_down(k)) return 1.0f;
    return 0.0f;
}

const Settings::Action* Settings::find_action(const std::string& name) {
    for (auto& a : KEYS())
        if (name == a.name) return &a;
    return nullptr;
}

bool Settings::input_key(const KeyEvent& e) {
    int code = e.physical ? e.physical : e.logical;
    if (!e.echo) {
        if (e.pressed) _held_keys.insert(code);
        else _held_keys.erase(code);
    }
    if (touch) return false;
    bool is_mod = code == SDL_SCANCODE_LSHIFT || code == SDL_SCANCODE_RSHIFT || code == SDL_SCANCODE_LCTRL ||
                  code == SDL_SCANCODE_RCTRL;
    if (!is_mod) input_modifiers(e.shift, e.ctrl);
    bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER || e.logical == SDLK_RETURN ||
                 e.logical == SDLK_KP_ENTER;
    if (enter && e.pressed && !e.echo && e.alt) {
        if (_platform.toggle_fullscreen) _platform.toggle_fullscreen();
        return true;
    }
    return false;
}

void Settings::input_modifiers(bool shift, bool ctrl) {
    // A release lost elsewhere (Alt-Tab) would leave sprint or throttle stuck.
    if (!shift) {
        _held_keys.erase(SDL_SCANCODE_LSHIFT);
        _held_keys.erase(SDL_SCANCODE_RSHIFT);
    }
    if (!ctrl) {
        _held_keys.erase(SDL_SCANCODE_LCTRL);
        _held_keys.erase(SDL_SCANCODE_RCTRL);
    }
}

void Settings::focus_lost() { _held_keys.clear(); }

// ---- static queries ----

float Settings::held(const std::string& action) {
    Settings* s = instance();
    const Action* a = find_action(action);
    if (!s || !a) {
        if (s && s->_platform.action_strength) return s->_platform.action_strength(action);
        auto* input = eng::InputMap::of(eng::SceneTree::current());
        return input ? input->action_strength(action) : 0.0f;
    }
    if (s->touch_held.has(action)) return float(s->touch_held.get(action).as_float());
    bool modifier = false;
    for (int k : a->keys)
        if (k == SDL_SCANCODE_LSHIFT || k == SDL_SCANCODE_LCTRL) modifier = true;
    if (!modifier && s->_platform.action_strength) return s->_platform.action_strength(action);
    // Modifier actions, and every action while there is no input map: the own key set.
    return s->own_strength(*a);
}

float Settings::axis(const std::string& neg, const std::string& pos) {
    Settings* s = instance();
    if (s && s->modal) return 0.0f;
    return held(pos) - held(neg);
}

bool Settings::fire_held() {
    Settings* s = instance();
    if (!s || s->modal) return false;
    if (s->touch_fire) return true;
    auto& p = s->_platform;
    return p.mouse_captured && p.mouse_captured() && p.mouse_left_down && p.mouse_left_down();
}

bool Settings::playing() {
    Settings* s = instance();
    if (!s) return false;
    return s->touch || (s->_platform.mouse_captured && s->_platform.mouse_captured());
}

bool Settings::simple() {
    Settings* s = instance();
    return s && s->mode == "simple";
}

}  // namespace game
