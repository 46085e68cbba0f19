/*
 * Loads, saves and hands out the user's settings, splitting them between settings.cfg and the
 * credential store. load_saved first moves old secrets out of the file, then fills the fields and
 * keeps the raw contents in _read, which save writes back underneath the known keys. The setters
 * change a field, emit the change signal and then save. For the token and the room password,
 * _token_saved and _pass_saved remember the last synchronised values, so that save_credentials can
 * tell a change made here from one made by another writer of the store.
 */
#include "game/core/settings.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/io/config_file.h"
#include "engine/io/files.h"
#include "engine/io/json_io.h"
#include "engine/io/paths.h"

namespace game {

const char* const Settings::NET_SERVER_DEFAULT = KOLBRANT_NET_SERVER_DEFAULT;

// Values stand in the order of Preset's fields: budget, trees, billboard range, near grass, far
// grass range. apply_preset picks a row by its index, so reordering the rows changes what a
// caller's number means.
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

// Text of nothing but blanks becomes empty, which server_or_default then replaces by the default
// address.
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

std::string folder(const std::string& dir) { return dir.empty() ? eng::Paths::user_dir() : dir; }
}  // namespace

// graphics and _defaults start from the same platform defaults; graphics then changes while
// _defaults stays as it is for reset_graphics.
Settings::Settings(std::string dir, bool mobile)
    : graphics(mobile), SAVE(folder(dir) + "/settings.cfg"), _store(folder(dir) + "/credentials.cfg"), _defaults(mobile) {}

Settings::~Settings() = default;

Settings* Settings::install(eng::SceneTree& tree, std::unique_ptr<Settings> settings) {
    return tree.set_service(std::move(settings));
}

Settings* Settings::of(const eng::SceneTree* tree) { return tree ? tree->service<Settings>() : nullptr; }

Settings* Settings::of(const eng::Node* node) { return node ? of(node->tree()) : nullptr; }

// ---- the settings file ----

void Settings::scrub_legacy(eng::ConfigFile& file) {
    bool has_token = file.has_section_key(SEC_NET, LEGACY_TOKEN);
    bool has_pass = file.has_section_key(SEC_NET, LEGACY_ROOM_PASS);
    if (!has_token && !has_pass) return;
    std::string token = file.get_value(SEC_NET, LEGACY_TOKEN).as_string();
    std::string pass = file.get_value(SEC_NET, LEGACY_ROOM_PASS).as_string();
    // The store is read afresh so that the has checks below see what is on disk now, not an
    // earlier copy.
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
    // Some lines were unreadable. The next save builds the file anew from what was parsed, so
    // without this copy those lines would be lost.
    if (file.errors() > 0) {
        // What could not be read is kept as the user wrote it before anything saves over it.
        auto raw = eng::Files::read_text(SAVE);
        if (raw && eng::Files::write_atomic(SAVE + ".bad", *raw, 0600))
            eng::Log::warn("НАСТРОЙКИ: в " + SAVE + " есть испорченные строки, файл сохранён как " + SAVE + ".bad");
    }
    // Must come before _read is filled: save writes _read back, and secrets still in the file
    // would return to settings.cfg with it. It also runs ahead of the volatile check, so old
    // secrets are moved even in a volatile run.
    scrub_legacy(file);
    if (volatile_) return;
    _read = eng::Variant::dict();
    for (const std::string& section : file.sections()) {
        eng::Variant keys = eng::Variant::dict();
        for (const std::string& key : file.keys(section)) keys.set(key, file.get_value(section, key));
        _read.set(section, std::move(keys));
    }

    language = file.get_value("meta", "language", "ru").as_string("ru");
    mode = file.get_value("meta", "mode", "").as_string("");
    eng::Variant s = file.get_value("meta", "side", -1);
    // Clamped while still a double, because converting an out-of-range double to int is undefined.
    // A missing, non-numeric or non-finite side becomes -1.
    side = s.is_number() && std::isfinite(s.as_float()) ? int(std::clamp(s.as_float(), -1e6, 1e6)) : -1;

    eng::Variant server = file.get_value(SEC_NET, "server", net_server);
    net_server = server_or_default(server.is_string() ? server.as_string() : net_server);
    net_login = file.get_value(SEC_NET, "login", "").as_string("");
    net_room_name = file.get_value(SEC_NET, "room_name", "").as_string("");
    _store.reload();
    net_token = _store.get(TOKEN);
    // Remembered beside the live field; save_credentials compares the two to see whether the game
    // changed the token.
    _token_saved = net_token;
    _token_server = _store.get(TOKEN_SERVER);
    net_room_pass = _store.get(ROOM_PASS);
    _pass_saved = net_room_pass;

    bot_config = eng::Variant::dict();
    // The bot settings are stored as JSON text inside one string. A missing key reads as "{}",
    // which parses to an empty object and gives no warning.
    eng::Variant cfg = file.get_value("bots", "config", "{}");
    auto parsed = cfg.is_string() ? eng::JsonIO::parse(cfg.as_string()) : std::nullopt;
    if (parsed && parsed->is_object()) {
        bot_config = eng::JsonIO::to_variant(*parsed);
        if (normalize_bot_config) normalize_bot_config(bot_config);
    } else {
        eng::Log::warn("НАСТРОЙКИ: [bots] config не читается, настройка ботов пуста");
    }

    eng::Variant count = file.get_value("bots", "count", eng::Variant(eng::Variant::Array{20, 20}));
    // Anything but a pair leaves both counts as they were. Within a pair, an entry that is no
    // finite number becomes 0 and the rest are clamped: 150 gives 100, -3 gives 0.
    if (count.is_array() && count.size() == 2) {
        for (int i = 0; i < 2; ++i) {
            const eng::Variant& c = count.as_array()[size_t(i)];
            double v = c.is_number() && std::isfinite(c.as_float()) ? c.as_float() : 0.0;
            bot_count[size_t(i)] = int(std::clamp(v, 0.0, double(BOTS_MAX)));
        }
    }

    // Each value of the table takes the file's when that has the right type (a number is
    // brought into the key's range); keys the table does not know are ignored.
    bool old = file.get_value("meta", "version", 1).as_int(1) < VERSION;
    for (const GraphicsEntry* e : gfx::ALL) {
        // A file without a version counts as version 1, so its film value is skipped and the
        // current one stays.
        if (old && e == &gfx::film.entry) continue;
        if (!file.has_section_key("graphics", e->key)) continue;
        graphics.set_value(*e, file.get_value("graphics", e->key));
    }
}

void Settings::save() {
    if (volatile_) return;
    eng::ConfigFile file;
    // What this build does not know stays; what it knows is written over.
    for (const auto& [section, keys] : _read.as_dict())
        for (const auto& [key, value] : keys.as_dict()) file.set_value(section, key, value);
    // These writes must follow the copy of _read above: the later value wins, so known keys get
    // the current state and unknown ones survive.
    for (const GraphicsEntry* e : gfx::ALL) file.set_value("graphics", e->key, graphics.value(*e));
    file.set_value("meta", "version", VERSION);
    file.set_value("meta", "language", language);
    file.set_value("meta", "mode", mode);
    file.set_value("meta", "side", side);
    file.set_value(SEC_NET, "server", net_server);
    file.set_value(SEC_NET, "login", net_login);
    file.set_value(SEC_NET, "room_name", net_room_name);
    // Anything that is not a dictionary is written as an empty object, so that load_saved can
    // parse it again.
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
    // The token differs from the last synchronised one, so this change wins over the store. An
    // empty token means signed out and removes the issuer as well.
    if (net_token != _token_saved) {
        if (net_token.empty()) {
            // The store call stands left of && so that it runs even after an earlier failure; ok
            // only gathers the results.
            ok = _store.erase(TOKEN) && ok;
            ok = _store.erase(TOKEN_SERVER) && ok;
            _token_server.clear();
        } else {
            // The token is bound to the server in use at this save. Changing net_server later does
            // not rebind it while the token stays the same.
            _token_server = server_key(net_server);
            ok = _store.set(TOKEN, net_token) && ok;
            ok = _store.set(TOKEN_SERVER, _token_server) && ok;
        }
    } else {
        // Not changed here, so whatever the network session has stored meanwhile is taken over
        // instead of being overwritten with an old copy.
        net_token = _store.get(TOKEN);
        _token_server = _store.get(TOKEN_SERVER);
    }
    _token_saved = net_token;
    if (net_room_pass != _pass_saved) {
        ok = (net_room_pass.empty() ? _store.erase(ROOM_PASS) : _store.set(ROOM_PASS, net_room_pass)) && ok;
    } else {
        net_room_pass = _store.get(ROOM_PASS);
    }
    // Brings the reference value up to date; otherwise the next save would see the same change
    // again and could overwrite a newer password.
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
    // Listeners run before the save, so a field they change in response is written to disk too.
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
    if (!graphics.set_value(key, v)) return;
    changed.emit();
    save();
}

void Settings::apply_preset(int i) {
    if (i < 0 || i >= int(PRESETS.size())) {
        eng::Log::warnf("НАСТРОЙКИ: нет набора графики %d", i);
        return;
    }
    // One tree distance factor serves both the near and the middle range. The values are all set
    // before the single change signal, so listeners never see a half-applied preset.
    const Preset& p = PRESETS[size_t(i)];
    graphics.set(gfx::budget, p.budget);
    graphics.set(gfx::tree_near, p.trees);
    graphics.set(gfx::tree_mid, p.trees);
    graphics.set(gfx::billboard_range, p.billboard_range);
    graphics.set(gfx::grass_near, p.grass_near);
    graphics.set(gfx::grass_far_range, p.grass_far_range);
    changed.emit();
    save();
}

void Settings::reset_graphics() {
    graphics = _defaults;
    changed.emit();
    save();
}

void Settings::follow_graphics(const eng::Node* owner, std::function<void(const GraphicsValues&)> fn) {
    // An empty function is turned away here, since calling it would throw.
    if (!fn) return;
    fn(graphics);
    changed.connect([this, fn = std::move(fn)] { fn(graphics); }, owner);
}

}  // namespace game
