#pragma once
// The user's settings and the input service: one node at the root ("Settings") for the whole
// run. It keeps settings.cfg (secrets go to the credential file instead), the command-line
// switches, the touch state, the 24 input actions on physical keys, the adaptive 3D render
// scale and the two global noise textures.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "engine/io/credential_store.h"
#include "game/core/noise_textures.h"

namespace game {

class Settings : public eng::Node {
public:
    // What the settings need of the window, the renderer and the input map. Every hook is
    // optional: headless runs and tests leave out what they do not have.
    struct Platform {
        bool mobile = false;
        std::vector<std::string> args;                      // raw user command-line arguments
        std::function<eng::Vec2()> window_size;             // pixels
        std::function<double()> visible_height;             // pixels; default: window height
        std::function<double()> fps;                        // the engine's frames-per-second figure
        std::function<double()> refresh_rate;               // Hz of the display, 0 when unknown
        std::function<uint64_t()> ticks_msec;               // default: the monotonic clock
        std::function<bool(const std::string&)> has_action;  // input map
        std::function<void(const std::string&, float)> add_action;  // name, dead zone
        std::function<void(const std::string&, int)> bind_key;      // name, physical key (scancode)
        std::function<float(const std::string&)> action_strength;
        std::function<bool()> mouse_captured;
        std::function<bool()> mouse_left_down;
        std::function<void()> toggle_fullscreen;
        std::function<void()> emulate_touch;                // mouse presses arrive as touches
        std::function<bool()> desktop_renderer;             // default true
        std::function<void(double scale, bool edge_adaptive, double sharpness)> set_3d_scale;
        std::function<void(const std::string&, const NoiseTextures::Image&)> publish_texture;
    };

    // One key event, by physical position (SDL scancode) and logical key code.
    struct KeyEvent {
        int physical = 0;
        int logical = 0;
        bool pressed = false;
        bool echo = false;  // auto-repeat
        bool shift = false, ctrl = false, alt = false, meta = false;
    };

    struct Action {
        const char* name;
        std::vector<int> keys;  // physical keys; SHIFT and CTRL stand for either side
    };
    struct Preset {
        double budget, trees, billboard_range, grass_near, grass_far_range;
    };

    static constexpr int BOTS_MAX = 100;
    static constexpr int VERSION = 2;
    static constexpr double SCALE_MIN = 0.42;
    static constexpr double BUDGET_MIN = 0.1;  // a hand-edited budget is kept in this range
    static constexpr double BUDGET_MAX = 10.0;
    static const char* const NET_SERVER_DEFAULT;
    static const int SHIFT;  // the left-side scancodes stand for "either side"
    static const int CTRL;
    static const std::array<Preset, 6> PRESETS;
    static const std::vector<Action>& KEYS();

    // dir: the folder of settings.cfg and the credential file (default: the user data folder).
    Settings();
    explicit Settings(Platform platform, std::string dir = {});
    ~Settings() override;

    // Fields.
    double mouse_sens = 0.0022;
    bool modal = false;
    bool touch = false;
    bool touch_fire = false;
    eng::Vec2 touch_look{0.0f, 0.0f};
    double touch_lever;  // NaN while the lever is not touched
    eng::Variant touch_held = eng::Variant::dict();
    bool touch_aim = false;
    std::string mode;
    int side = -1;
    eng::Variant flags = eng::Variant::dict();
    std::string language = "ru";
    std::string net_server = NET_SERVER_DEFAULT;
    std::string net_login;
    std::string net_token;  // send it only where token_for says so
    std::string net_room_name;
    std::string net_room_pass;
    bool volatile_ = false;  // `volatile`: save and load_saved do nothing
    eng::Variant pending_room = eng::Variant::dict();
    eng::Variant bot_config = eng::Variant::dict();
    std::array<int, 2> bot_count{20, 20};
    eng::Variant graphics;
    double render_scale = 1.0;
    NoiseTextures::Image noise_tex;
    NoiseTextures::Image cells_tex;
    const std::string SAVE;
    // The one credential store of the run; the network session must use this instance too.
    eng::CredentialStore& credentials() { return _store; }

    // The bot orders install their normalize here (turns a read-back config's numbers whole).
    static std::function<void(eng::Variant&)> normalize_bot_config;

    eng::Signal<> changed;

    void save();
    void load_saved();
    void set_mode(const std::string& m);
    void set_side(int s);
    void set_value(const std::string& key, const eng::Variant& v);
    void apply_preset(int i);
    void reset_graphics();
    void apply_render_scale();
    eng::Vec2 take_look();

    // The sign-in token is kept with the server that issued it and given to no other.
    std::string token_for(const std::string& server) const;
    std::string token_issuer() const;

    // Input: key events, any other event carrying modifier state, and focus loss.
    // input_key returns true when it consumed the event (Alt+Enter).
    bool input_key(const KeyEvent& e);
    void input_modifiers(bool shift, bool ctrl);
    void focus_lost();
    bool key_down(int physical) const;

    // Per-frame adaptation of the render scale (also run by the node's own update).
    void adapt(double delta);
    double adapt_factor() const { return _factor; }
    const eng::Variant& graphics_defaults() const { return _defaults; }

    // Static queries: they find the node at the root by name.
    static Settings* instance();
    static float held(const std::string& action);
    static float axis(const std::string& neg, const std::string& pos);
    static bool fire_held();
    static bool playing();
    static bool simple();

    static eng::Variant desktop_graphics();
    static eng::Variant mobile_graphics();

protected:
    void _enter_tree() override;
    void _ready() override;
    void _process(double delta) override;

private:
    void scrub_legacy(eng::ConfigFile& file);
    void save_credentials();
    eng::Vec2 window_size() const;
    uint64_t ticks() const;
    float own_strength(const Action& a) const;
    bool key_matches(int bound, int held) const;
    static const Action* find_action(const std::string& name);

    Platform _platform;
    eng::CredentialStore _store;
    eng::Variant _defaults;
    std::string _token_saved;   // net_token as last loaded or saved
    std::string _token_server;  // where _token_saved was issued
    std::string _pass_saved;    // net_room_pass as last loaded or saved
    double _factor = 1.0;
    double _low_timer = 0.0;
    double _good_timer = 0.0;
    eng::Vec2 _last_size{-1.0f, -1.0f};
    std::unordered_set<int> _held_keys;
    bool _entered = false;
    bool _started = false;
};

}  // namespace game
