#pragma once
// The user's settings, kept for the whole run as a service of the scene tree: settings.cfg
// (secrets go to the credential file instead), the chosen mode and side, the relay fields, the
// bot settings and the graphics values. Input and the render scale have their own services
// (InputActions, RenderScale).
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "engine/io/credential_store.h"
#include "game/core/graphics.h"

namespace eng {
class ConfigFile;
class Node;
class SceneTree;
}  // namespace eng

namespace game {

class Settings {
public:
    struct Preset {
        double budget, trees, billboard_range, grass_near, grass_far_range;
    };

    static constexpr int BOTS_MAX = 100;
    static constexpr int VERSION = 2;
    static const char* const NET_SERVER_DEFAULT;
    static const std::array<Preset, 6> PRESETS;

    // dir: the folder of settings.cfg and the credential file (default: the user data folder).
    // On a mobile platform the mobile graphics defaults replace the desktop ones.
    explicit Settings(std::string dir = {}, bool mobile = false);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Makes the settings the tree's service (they live as long as the tree); the file is not
    // read here: the caller sets `volatile_` first if it must, then calls load_saved.
    static Settings* install(eng::SceneTree& tree, std::unique_ptr<Settings> settings);
    static Settings* of(const eng::SceneTree* tree);
    static Settings* of(const eng::Node* node);

    std::string mode;
    int side = -1;
    eng::Variant flags = eng::Variant::dict();  // the run's switches
    std::string language = "ru";
    std::string net_server = NET_SERVER_DEFAULT;
    std::string net_login;
    std::string net_token;  // send it only where token_for says so
    std::string net_room_name;
    std::string net_room_pass;
    bool volatile_ = false;  // `volatile`: save and load_saved do nothing
    eng::Variant pending_room = eng::Variant::dict();
    bool reload_tested = false;  // the reload test's marker: it outlives the main scene
    eng::Variant bot_config = eng::Variant::dict();
    std::array<int, 2> bot_count{20, 20};
    GraphicsValues graphics;
    const std::string SAVE;
    // The one credential store of the run; the network session must use this instance too.
    eng::CredentialStore& credentials() { return _store; }

    // The bot orders install their normalize here (turns a read-back config's numbers whole).
    std::function<void(eng::Variant&)> normalize_bot_config;

    // Emitted by the setters below, not by load_saved nor by direct writes to the fields.
    eng::Signal<> changed;
    // Calls fn with the graphics values now and after every change while owner lives: how a
    // subsystem follows the graphics settings.
    void follow_graphics(const eng::Node* owner, std::function<void(const GraphicsValues&)> fn);

    void save();
    void load_saved();
    void set_mode(const std::string& m);
    void set_side(int s);
    template <class T>
    void set_value(GraphicsKey<T> key, std::type_identity_t<T> v) {
        graphics.set(key, v);
        changed.emit();
        save();
    }
    // By the key's text (the settings screen): an unknown key or a wrong type changes nothing.
    void set_value(const std::string& key, const eng::Variant& v);
    void apply_preset(int i);
    void reset_graphics();
    const GraphicsValues& graphics_defaults() const { return _defaults; }
    bool simple() const { return mode == "simple"; }

    // The sign-in token is kept with the server that issued it and given to no other.
    std::string token_for(const std::string& server) const;
    std::string token_issuer() const;

private:
    void scrub_legacy(eng::ConfigFile& file);
    void save_credentials();

    eng::CredentialStore _store;
    GraphicsValues _defaults;
    std::string _token_saved;   // net_token as last loaded or saved
    std::string _token_server;  // where _token_saved was issued
    std::string _pass_saved;    // net_room_pass as last loaded or saved
    // The file as last read (section -> key -> value): keys of a newer or older build are
    // written back as they came.
    eng::Variant _read = eng::Variant::dict();
};

}  // namespace game
