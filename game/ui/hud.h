#pragma once
// The heads-up display over the 3D view while the game is played.
//
// Layer 5 holds the instruments, rewritten every frame: the hint line, the vehicle panel with
// its bar and key hints at the top left, the warning line, the frame-rate and network lines at
// the top right, the compass strip, the centre dot and the gear readout. Layer 55 holds the
// messages: the kill feed, the chat box, the chat input and the missile-lock warning.
//
// What a frame shows is worked out first (`look()`, headless and testable), then drawn.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/node_ref.h"
#include "engine/input/input_map.h"
#include "game/ui/hud_hands.h"
#include "game/vehicles/vehicle_hud_state.h"

struct ImDrawList;

namespace eng {
class AudioPlayer;
struct InputEvent;
}  // namespace eng

namespace game {

class NetSession;
class Player;
class World;

class Hud : public eng::Node {
public:
    static constexpr int LAYER = 5;
    static constexpr int MESSAGE_LAYER = 55;
    static constexpr float COMPASS_W = 460.0f, COMPASS_H = 46.0f, COMPASS_SPAN = 120.0f;
    static constexpr float COMPASS_MATES = 50.0f;
    static constexpr size_t FEED_LINES = 3, CHAT_LINES = 7;
    static constexpr double FEED_MS = 9000.0, CHAT_MS = 15000.0;
    // The feed's type: the size of the chat's, a step larger (three lines must leave the
    // warning and lock lines above the middle of a 720-pixel window).
    static constexpr float FEED_FONT = 22.0f;
    static constexpr float CHAT_FONT = 20.0f;
    static constexpr float CHAT_INPUT_TOP = 76.0f;
    static constexpr double CRASH_NOTICE_S = 15.0;

    Hud();
    ~Hud() override;

    // Binds the display to the player and makes its layers.
    void build(Player* player);
    // The world-build stage.
    static void build_stage(World& world);
    // Once the network is built: the session's chat, notices and room entry, and the network
    // world's joins, leaves, deaths (the kill feed) and lock warnings come to the display.
    static void connect_net(World& world);
    // One kill-feed line for a person's death online (slot 0 or a slot without a nick: "?").
    void died_line(int slot, int by, const std::string& why, const std::string& bot);

    eng::NodeRef<Player> player;
    eng::NodeRef<NetSession> session;
    std::string net_text;
    std::optional<eng::Vec3> base_pos;
    bool visible = true;  // "nohud" hides both layers

    void set_fps_visible(bool on) { _fps_visible = on; }
    bool fps_visible() const { return _fps_visible; }

    // Messages. Text from outside is shown as it came, as plain text, capped in length.
    void feed_line(const std::string& text);
    void chat_line(const std::string& text);
    // state 1 seeking, 2 locked, 3 missile in flight (dist in metres, -1 for none).
    void lock_warn(int state, float dist = -1.0f);

    // For modal screens that read keys themselves: true when the chat takes the event (every
    // key while it is open; the opening key opens it).
    bool chat_takes(const eng::InputEvent& e);
    bool chatting() const { return _chatting; }
    // What Enter in the chat field does: the text goes to `say` and the input closes.
    void chat_enter(std::string text);
    // What the chat input sends through (the session's say). Test seam: a test sets its own.
    std::function<void(const std::string&)> say;

    struct Line {
        std::string text;
        double t_ms;
    };
    const std::deque<Line>& feed() const { return _feed; }
    const std::deque<Line>& chat() const { return _chat; }

    // --- What a frame shows ---------------------------------------------------------------

    // The player's situation as the panel rules read it.
    struct SeatView {
        bool seated = false;
        std::string seat_id;
        bool drive = false, gun = false;
        size_t seat_count = 0;
        bool has_seat_hud = false;  // the vehicle offers seat_hud
        SeatHudState seat_hud;
        VehicleHudState vehicle;    // hud_state (), read for any seat
        bool armed = false;         // armed (seat id)
        bool wrecked = false;
    };
    struct Panel {
        std::string panel;         // the vehicle panel, lines broken by '\n'
        std::string keys_raw;      // key hints joined by " · "
        bool bar = false;
        float bar_target = 0.0f;
        bool bar_eased = false;    // the helicopter's bar eases; the plane's jumps
        std::string warning;
        eng::Color warning_colour{1.0f};
    };
    // The panel, key hints, bar and kind warning of a frame (texts translated).
    static Panel panel_for(const SeatView& s);
    // The key-hint block as shown: " · " breaks lines; nothing on touch devices.
    static std::string keys_block(const std::string& keys_raw, bool touch);
    // The hint line from the player's hint.
    static std::string hint_line(const std::string& hint, bool touch, bool modal, bool playing);

    // The compass: heading in radians (0 north, toward -Z; east is -pi/2).
    struct CompassMark {
        int bearing;      // degrees
        float x;          // from the strip's centre, px
        float alpha;
        bool major;       // a multiple of 45: the long tick
        std::string label;
    };
    static std::vector<CompassMark> compass_marks(float heading);
    // A direction's place on the strip (from its centre), clamped 8 px from the ends; none
    // under 1 m across.
    static std::optional<float> compass_mark_x(const eng::Vec3& d, float heading);
    static std::string heading_text(float heading);
    static float heading_of(const eng::Vec3& forward) { return std::atan2(-forward.x, -forward.z); }

    // Where the message elements go in a window of size w x h.
    struct MessageLayout {
        float k = 1.0f;  // the display's scale
        float feed_top = 0, feed_h = 0, feed_half_w = 0, feed_wrap = 0;
        float warning_top = 0;
        float lock_top = 0;
        float chat_top = 0, chat_bottom = 0, chat_left = 0, chat_right = 0, chat_wrap = 0;
    };
    // The display's sizes are those of a window 720 pixels high; taller windows scale them
    // with their height (at most twice), so the type stays as readable on a large screen.
    static float scale_for(float w, float h);
    MessageLayout message_layout(float w, float h) const;

    struct Look {
        bool root = false;  // layer 5 shown
        std::string hint, panel, keys, fps, net;
        std::string warning;
        eng::Color warning_colour{1.0f};
        bool bar = false;
        float bar_value = 0.0f;
        bool dot = false;
        bool compass = false;
        float heading = 0.0f;
        std::optional<float> base_x;
        std::vector<float> mates_x;  // teammates within COMPASS_MATES, online
        int side = 0;
        HandReadout gear;
        // Layer 55.
        std::vector<std::string> feed, chat;
        std::string lock;
        float lock_alpha = 0.0f;
    };
    const Look& look() const { return _look; }
    int lock_state() const { return _lock_state; }

    // The centre dot: on foot in first person or in an armed seat, but not in an
    // anti-aircraft sight nor over iron sights.
    static bool centre_dot(const SeatView& s, bool first_person, bool aiming, bool scoped);
    static bool sight_shown(const World* w, const Player* p);

    // One frame, as _process runs it (tests call it directly); without a player only the
    // messages and the lock warning move.
    void update(double delta);
    void update_messages(double delta);
    int beeps() const { return _beeps; }
    double next_beep() const { return _beep_t; }

protected:
    void _enter_tree() override;
    void _exit_tree() override;
    void _process(double delta) override;

private:
    double now_ms() const;
    SeatView seat_view() const;
    void advance_messages(double delta);
    void advance_lock(double delta);
    void beep(int state);
    void draw();
    void draw_messages();
    void draw_compass(ImDrawList* dl, float w, float k);
    bool on_input(const eng::InputEvent& e);
    bool on_unhandled(const eng::InputEvent& e);
    bool is_open_key(const eng::InputEvent& e) const;
    bool can_open_chat(bool from_modal_screen) const;
    void _chat_open();
    void _chat_close();
    void _chat_send();

    std::deque<Line> _feed, _chat;
    bool _fps_visible = true;
    double _crash_t = 0.0;
    std::string _keys_raw;
    float _bar = 0.0f;
    Look _look;
    int _layers[2] = {0, 0};
    int _handlers[2] = {0, 0};

    // The lock warning.
    int _lock_state = 0;
    double _lock_until = 0.0;
    float _lock_dist = -1.0f;
    double _beep_t = 0.0;
    int _beeps = 0;
    std::string _beep_sound;
    std::vector<std::string> _beep_missing;
    eng::AudioPlayer* _beeper = nullptr;

    // The chat input.
    bool _chatting = false;
    bool _chat_focus = false;  // the field is to take the focus on its next frame
    int _chat_frames = 0;
    std::string _chat_text;
    std::vector<std::pair<std::string, std::vector<eng::InputBinding>>> _saved;  // the game's keys while typing
};

}  // namespace game
