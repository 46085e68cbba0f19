/*
 * Gathers what the player sees as instruments and messages into one record, _look, during the
 * process step, and draws it later from two interface layers, one for the instruments and one for
 * the messages. Player, projectile and network signals put their texts into time-stamped queues,
 * and the lock warning into a state with an end time; the update ages them against the tree's
 * clock. The chat line works on the input map: opening it saves and clears the game's key
 * bindings, and closing it puts them back, so every way out of the chat has to pass through
 * _chat_close(). build_stage() has to run before connect_net(), which does nothing until the world
 * knows its display.
 */
#include "game/ui/hud.h"

#include <SDL_scancode.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/audio/audio_player.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/input/input_event.h"
#include "engine/io/translation.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_draw.h"
#include "game/combat/command_post.h"
#include "game/combat/damage.h"
#include "game/combat/projectiles.h"
#include "game/combat/sides.h"
#include "game/core/crash_log.h"
#include "game/core/input_actions.h"
#include "game/core/render_scale.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/net/net_player.h"
#include "game/net/net_session.h"
#include "game/net/net_world.h"
#include "game/player/arms.h"
#include "game/player/player.h"
#include "game/ui/aa_sight.h"
#include "game/ui/blind.h"
#include "game/ui/tank_sight.h"
#include "game/ui/ui_look.h"
#include "game/vehicles/vehicle_interface.h"

namespace game {

namespace {

// Stands between key hints on one line. keys_block() and draw() later break lines at exactly these
// bytes, so the texts that are to be broken, such as the frame-rate line in update(), have to
// spell the separator the same way.
const char* const SEP = " \xC2\xB7 ";
constexpr float RAD2DEG = 180.0f / eng::PI;  // blank, middle dot, blank
const eng::Color MATE(0.45f, 0.95f, 0.45f, 1.0f);  // teammates on the compass
const eng::Color KEYS_COLOUR(look::TEXT.x, look::TEXT.y, look::TEXT.z, 0.85f);

// An empty side brings no separator with it, so hints can be added one by one without checking
// what is there already.
std::string join(const std::string& a, const std::string& b) { return a.empty() ? b : b.empty() ? a : a + SEP + b; }

// Works byte by byte and is meant for building translation keys from plain state names. The cast
// matters because toupper() is undefined for negative char values.
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Degrees wrapped to -180..180.
float wrap180(float deg) {
    // 190 gives fmod(370, 360) = 10 and so -170; -190 gives fmod(-10, 360) = -10, lifted to 350,
    // and so 170. Exactly 180 comes out as -180.
    deg = std::fmod(deg + 180.0f, 360.0f);
    if (deg < 0.0f) deg += 360.0f;
    return deg - 180.0f;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        // The search goes on behind the inserted text, so a replacement that contains the searched
        // text is not replaced again. The searched text must not be empty, as it would then be
        // found without end.
        at += to.size();
    }
    return s;
}

}  // namespace

Hud::Hud() : eng::Node("Hud") {}

Hud::~Hud() {
    // A display freed with the chat open gives the game its keys back.
    if (_chatting) _chat_close();
}

void Hud::build(Player* p) {
    player = p;
    set_process(true);
    // The display may be built without a player; update() then does no more than keep the messages
    // running.
    if (!p) return;
    p->notice.connect([this](std::string text) { chat_line(text); }, this);
    p->killed_by_bot.connect([this](std::string bot) { feed_line(eng::trf("FEED_KILLED_YOU", {bot})); }, this);
    p->base_marked.connect([this](eng::Vec3 at) { base_pos = at; }, this);
}

void Hud::build_stage(World& w) {
    auto* hud = w.scene().add<Hud>();
    hud->build(w.player.get());
    // connect_net() finds the display through this field, so it has to be set before the network
    // part is connected.
    w.hud = hud;
    if (Settings* s = w.settings()) s->follow_graphics(hud, [hud](const GraphicsValues& g) { hud->set_fps_visible(g.get(gfx::fps)); });
    // A flash-bang whites out this screen; a guided missile flying at the player's vehicle
    // tells the display every tick.
    Projectiles::State& st = w.get<Projectiles::State>();
    World* world = &w;
    st.blinded.connect([world](float seconds) { Blind::flash(&world->scene(), seconds); }, hud);
    st.lock_warned.connect([hud](int state, float dist) { hud->lock_warn(state, dist); }, hud);
}

// Each part is optional. Without a network world the session's chat and notices are still
// connected; without a session only the lock warning is, and that one comes without a distance.
void Hud::connect_net(World& w) {
    Hud* hud = w.hud.get();
    NetSession* session = w.session.get();
    NetWorld* net = w.net.get();
    if (!hud) return;
    if (net) net->lock_warned.connect([hud](int state) { hud->lock_warn(state); }, hud);
    if (!session) return;
    hud->session = session;
    // Outside text (nicks, chat) only ever fills placeholders, never forms a format.
    session->left.connect([hud](std::string) { hud->chat_line(eng::tr("TOAST_NET_LEFT_ROOM")); }, hud);
    session->chat_received.connect(
        [hud](std::string from, std::string text) { hud->chat_line(eng::strfmt("%s: %s", {from, text})); }, hud);
    session->notice.connect([hud](std::string text) { hud->chat_line(text); }, hud);
    session->joined.connect([hud](const eng::Variant& world) {
        hud->chat_line(eng::trf("TOAST_NET_ENTERED", {world.get("room").get("name").as_string()}));
    }, hud);
    if (!net) return;
    net->player_joined.connect([hud](std::string nick) { hud->feed_line(eng::trf("TOAST_NET_JOINED", {nick})); }, hud);
    net->player_left.connect([hud](std::string nick) { hud->feed_line(eng::trf("TOAST_NET_LEFT", {nick})); }, hud);
    net->died.connect([hud](int slot, int by, std::string why, std::string bot) { hud->died_line(slot, by, why, bot); },
                      hud);
}

// Picks the feed line in order: a bot as the killer, then another player, then a bare cause. Slot
// 3 killed by slot 3 with "blast" falls through to the third case, as does a killer of 0. A reason
// that is not listed reads as shot.
void Hud::died_line(int slot, int by, const std::string& why, const std::string& bot) {
    const NetSession* s = session.get();
    auto nick = [s](int who) {
        std::string n = s ? s->nick_of(who) : std::string();
        // A slot without a known nick, or a death reported when the session is gone, still gives a
        // line, with a question mark for the name.
        return n.empty() ? std::string("?") : n;
    };
    std::string who = nick(slot);
    if (!bot.empty()) return feed_line(eng::trf("FEED_KILLED", {bot, who}));
    if (by > 0 && by != slot) return feed_line(eng::trf("FEED_KILLED", {nick(by), who}));
    const char* cause = why == "blast" ? "FEED_BLAST" : why == "nuke" ? "FEED_NUKE" : why == "fall" ? "FEED_FALL"
                        : why == "other" ? "FEED_WRECK" : "FEED_SHOT";
    feed_line(eng::trf("FEED_DIED", {who, eng::tr(cause)}));
}

// The one clock for feed, chat and lock warning, in milliseconds of tree time. Stamps and
// comparisons must both use it; outside a tree it reads 0.
double Hud::now_ms() const { return tree() ? tree()->time() * 1000.0 : 0.0; }

void Hud::_enter_tree() {
    set_process(true);
    auto* ui = eng::Ui::of(tree());
    // A nonzero id means the layer or handler is already registered. _exit_tree() sets the ids
    // back to 0, so a display that enters a tree again registers afresh, while the beeper is made
    // once and kept as a child.
    if (ui && !_layers[0]) {
        _layers[0] = ui->add_layer(LAYER, [this] { draw(); }, this);
        _layers[1] = ui->add_layer(MESSAGE_LAYER, [this] { draw_messages(); }, this);
    }
    if (auto* in = eng::InputMap::of(tree()); in && !_handlers[0]) {
        // While typing every key is the chat's, ahead of every screen (and seen even while the
        // text field has the keyboard); the opening keys are what nothing else took.
        _handlers[0] = in->add_handler(this, [this](const eng::InputEvent& e) { return on_input(e); },
                                       eng::InputMap::Stage::Input, eng::InputMap::SYSTEM_PRIORITY);
        _handlers[1] = in->add_handler(this, [this](const eng::InputEvent& e) { return on_unhandled(e); },
                                       eng::InputMap::Stage::Unhandled);
    }
    if (!_beeper) {
        _beeper = add<eng::AudioPlayer>("LockBeep");
        _beeper->set_volume_db(-2.0f);
    }
}

void Hud::_exit_tree() {
    // The chat closes first, while the tree still leads to the input map whose bindings it has to
    // hand back and to the modal state it has to release.
    if (_chatting) _chat_close();
    if (auto* ui = eng::Ui::of(tree()))
        for (int& id : _layers)
            if (id) ui->remove_layer(id), id = 0;
    if (auto* in = eng::InputMap::of(tree()))
        for (int& id : _handlers)
            if (id) in->remove_handler(id), id = 0;
}

// --- Messages ---------------------------------------------------------------------------------

void Hud::feed_line(const std::string& text) {
    // New lines go to the back with their time, so the oldest is in front and both the line limit
    // and the ageing need to look at the front alone.
    _feed.push_back({look::plain_text(text, look::TEXT_MAX), now_ms()});
    while (_feed.size() > FEED_LINES) _feed.pop_front();
}

void Hud::chat_line(const std::string& text) {
    _chat.push_back({look::plain_text(text, look::TEXT_MAX), now_ms()});
    while (_chat.size() > CHAT_LINES) _chat.pop_front();
}

// Keeps the most urgent warning: 1 is seeking, 2 locked, 3 a missile in flight. While one is live
// a weaker report is ignored, and an equal or stronger one renews it. A missile reported at 1000
// ms holds until 1400 ms; a seek at 1200 ms is dropped, one at 1400 ms is taken. A report of 0 is
// weaker too, so it does not cut a live warning short, which simply runs out.
void Hud::lock_warn(int state, float dist) {
    state = std::clamp(state, 0, 3);
    const double t = now_ms();
    const bool live = _lock_state > 0 && t < _lock_until;
    if (live && state < _lock_state) return;
    _lock_state = state;
    // -1 stands for an unknown distance, and a NaN or infinite one is turned into it.
    // advance_lock() shows the text without a number for it and beeps at the fastest rate.
    _lock_dist = std::isfinite(dist) ? dist : -1.0f;
    _lock_until = t + (state == 3 ? 400.0 : 800.0);
}

// Age comes from the stored stamps and not from the frame time. The texts are copied into _look
// afresh each time, so the layout and the drawing work on the same lines until the next update.
void Hud::advance_messages(double) {
    const double t = now_ms();
    while (!_chat.empty() && t - _chat.front().t_ms > CHAT_MS) _chat.pop_front();
    while (!_feed.empty() && t - _feed.front().t_ms > FEED_MS) _feed.pop_front();
    _look.chat.clear();
    _look.feed.clear();
    for (auto& l : _chat) _look.chat.push_back(l.text);
    for (auto& l : _feed) _look.feed.push_back(l.text);
}

void Hud::advance_lock(double delta) {
    const double t = now_ms();
    if (_lock_state == 0 || t >= _lock_until) {
        _lock_state = 0;
        _look.lock.clear();
        _look.lock_alpha = 0.0f;
        // With the timer at zero the next warning beeps in its first update instead of waiting out
        // an old interval.
        _beep_t = 0.0;
        return;
    }
    if (_lock_state == 1)
        _look.lock = eng::tr("LOCK_SEEK");
    else if (_lock_state == 2)
        _look.lock = eng::tr("LOCK_ON");
    else if (_lock_dist < 0.0f)
        _look.lock = eng::tr("LOCK_MISSILE_NEAR");
    else
        _look.lock = eng::trf("LOCK_MISSILE", {int64_t(_lock_dist)});
    // Seeking, locked and a missile farther than 600 show steadily. A closer missile, or one at an
    // unknown distance (-1), pulses between 0.55 and 1: t is in milliseconds, so the absolute sine
    // repeats about every 262 ms.
    const bool steady = _lock_state < 3 || _lock_dist > 600.0f;
    _look.lock_alpha = steady ? 1.0f : float(0.55 + 0.45 * std::fabs(std::sin(0.012 * t)));
    _beep_t -= delta;
    // The timer is set anew and not added to, so a long frame gives one beep and not a burst. For
    // a missile the pause shrinks with the distance: 0.6 s at 1500 or more, 0.33 s at 750, close
    // to 0.06 s near zero.
    if (_beep_t <= 0.0) {
        beep(_lock_state);
        if (_lock_state == 1)
            _beep_t = 0.5;
        else if (_lock_state == 2)
            _beep_t = 0.2;
        else if (_lock_dist < 0.0f)
            _beep_t = 0.08;
        else
            _beep_t = 0.06 + (0.6 - 0.06) * std::clamp(double(_lock_dist) / 1500.0, 0.0, 1.0);
    }
}

void Hud::beep(int state) {
    // Counts the beeps that were due, including those for which no sound could be played.
    ++_beeps;
    if (!_beeper) return;
    const std::string name = state == 1 ? "assets/sounds/lock_seek.wav" : "assets/sounds/lock_ok.wav";
    // The sound is loaded only when it changes; locked and missile share one, so going from state
    // 2 to 3 loads nothing.
    if (_beep_sound != name) {
        // A missing sound is asked for once, not at every beep.
        if (std::count(_beep_missing.begin(), _beep_missing.end(), name)) return;
        if (!_beeper->load(name)) {
            _beep_missing.push_back(name);
            // Forgetting the name makes the next playable beep load its sound again, whatever the
            // failed load left in the player.
            _beep_sound.clear();
            return;
        }
        _beep_sound = name;
    }
    _beeper->play();
}

// The layout is drawn up for a height of 720 and grows with the height alone: 1080 gives 1.5, 1440
// and more give 2, and anything below 720 stays at 1.
float Hud::scale_for(float, float h) { return std::clamp(h / 720.0f, 1.0f, 2.0f); }

// Works out where the feed, warning, lock box and chat stand, relative to the canvas origin, which
// the callers add. draw() uses it for the warning and draw_messages() for the rest, so both see
// the same feed height. It measures the lines in _look, hence it has to run after the messages
// were updated. Without a font each line counts as one row.
Hud::MessageLayout Hud::message_layout(float w, float h) const {
    MessageLayout m;
    const float k = scale_for(w, h);
    m.k = k;
    auto* ui = tree() ? eng::Ui::of(tree()) : nullptr;
    const float feed_px = FEED_FONT * k, chat_px = CHAT_FONT * k;
    ImFont* ff = look::font(ui, feed_px);
    const bool touch = [&] {
        auto* a = tree() ? InputActions::of(tree()) : nullptr;
        return a && a->touch;
    }();
    m.feed_top = (10.0f + COMPASS_H + 22.0f + (_chatting ? 46.0f : 0.0f)) * k;
    if (!_look.feed.empty()) {
        float widest = 0.0f;
        for (auto& l : _look.feed) widest = std::max(widest, look::text_size(ff, feed_px, l).x);
        // Half the widest line plus 40 px, kept 16 px inside the canvas. At scale 1 and a width of
        // 1280, a line of 300 gives a half width of 190 and a wrap width of 340; a very long one
        // stops at 624 and wraps at 1208.
        m.feed_half_w = std::min(widest * 0.5f + 40.0f * k, w * 0.5f - 16.0f);
        // Lines wider than the box wrap inside it.
        m.feed_wrap = std::max(2.0f * m.feed_half_w - 40.0f * k, 40.0f);
        size_t rows = 0;
        for (auto& l : _look.feed) rows += ff ? std::max<size_t>(1, eng::ui_draw::wrap_lines(ff, feed_px, l, m.feed_wrap).size()) : 1;
        // The 22 px are the padding of 11 above and below that draw_messages() starts its text at.
        // The height stays 0 with an empty feed, which the warning's place below depends on.
        m.feed_h = float(rows) * feed_px + 22.0f * k;
    }
    // On touch the warning keeps a fixed height whatever the feed holds; otherwise it moves down
    // under the feed, or sits at 88 px when there is none.
    if (touch)
        m.warning_top = 208.0f * k;
    else
        m.warning_top = m.feed_h > 0.0f ? m.feed_top + m.feed_h + 10.0f * k : 88.0f * k;
    // Leaves 40 px for the warning line and 8 px of gap, whether or not a warning is showing, so
    // the lock box does not jump when one appears.
    m.lock_top = m.warning_top + (40.0f + 8.0f) * k;
    // The chat's bottom edge is fixed and the box grows upwards with its rows. At scale 1 and a
    // width of 1280 it spans 640 to 1256, which leaves 596 for the text after the padding of 10 on
    // both sides.
    m.chat_bottom = h * 0.5f + 200.0f * k;
    m.chat_left = std::max(w - 640.0f * k, 16.0f);
    m.chat_right = w - 24.0f * k;
    m.chat_wrap = std::max(m.chat_right - m.chat_left - 20.0f * k, 40.0f);
    size_t rows = 0;
    ImFont* cf = look::font(ui, chat_px);
    for (auto& l : _look.chat) rows += cf ? std::max<size_t>(1, eng::ui_draw::wrap_lines(cf, chat_px, l, m.chat_wrap).size()) : 1;
    m.chat_top = m.chat_bottom - (float(rows) * chat_px + 20.0f * k);
    return m;
}

// --- The panel rules --------------------------------------------------------------------------

Hud::Panel Hud::panel_for(const SeatView& s) {
    // Decides from the seat alone what stands in the panel, in three steps: on foot, a seat that
    // does not drive, then the driver's seat by kind of vehicle. A kind that is not named gets the
    // aeroplane's readout. The key hints are returned raw, with their separators, and keys_block()
    // lays them out afterwards.
    Panel p;
    if (!s.seated) {
        p.keys_raw = eng::tr("HINT_WALK");
        return p;
    }
    const VehicleHudState& v = s.vehicle;
    const std::string switch_hint = eng::tr("HINT_SWITCH");
    // Adds the seat-switch hint where there is another seat to go to, unless the hint text already
    // contains it, so it is not shown twice.
    auto with_switch = [&](std::string keys) {
        if (s.seat_count > 1 && keys.find(switch_hint) == std::string::npos) keys = join(keys, switch_hint);
        return keys;
    };
    if (!s.drive) {
        const SeatHudState& h = s.seat_hud;
        // A gun seat shows a weapon in any case: without a readout of its own, or with an empty
        // weapon name, it falls back to WPN_MINIGUN.
        if (s.gun) {
            const std::string w = s.has_seat_hud && !h.weapon.empty() ? h.weapon : std::string("WPN_MINIGUN");
            p.panel = eng::tr(w);
            p.keys_raw = eng::tr(w == "WPN_AA" ? "HINT_AA_GUNNER" : "HINT_GUN");
        } else if (s.has_seat_hud && !h.empty()) {
            p.panel = eng::tr(h.weapon);
            if (h.status) p.panel += "\n" + *h.status;
            p.keys_raw = eng::tr(h.weapon == "WPN_AA" ? "HINT_AA_GUNNER" : v.kind == "tank" ? "HINT_TANK_GUNNER" : "HINT_GUNNER");
        } else {
            p.keys_raw = eng::tr("HINT_VIEW");
        }
        p.keys_raw = with_switch(p.keys_raw);
        return p;
    }

    std::vector<std::string> lines;
    std::string keys;
    if (v.kind == "car") {
        // The integer casts in these readouts cut the fraction off: 59.9 shows as 59.
        lines.push_back(eng::trf("HUD_SPEED", {int64_t(v.speed)}));
        lines.push_back(eng::tr("HUD_GEAR") + " " + (v.gear < 0 ? eng::tr("HUD_GEAR_R") : std::to_string(v.gear)));
        keys = eng::tr("HINT_DRIVE");
        if (!v.weapon.empty()) {
            lines.push_back(eng::tr(v.weapon));
            keys = join(keys, eng::tr("HINT_AA_DRIVER"));
        }
        keys = with_switch(keys);
    } else if (v.kind == "tank") {
        lines.push_back(eng::trf("HUD_SPEED", {int64_t(v.speed)}));
        keys = eng::tr("HINT_TANK");
        if (!v.weapon.empty()) {
            lines.push_back(eng::tr(v.weapon));
            if (v.status) lines.push_back(*v.status);
            keys = join(keys, eng::tr("HINT_TANK_GUNNER"));
        }
        keys = with_switch(keys);
    } else if (v.kind == "aa") {
        lines.push_back(eng::tr(v.weapon));
        keys = with_switch(eng::tr("HINT_AA_GUNNER"));
    } else if (v.kind == "heli") {
        lines.push_back(eng::trf("HUD_IAS", {int64_t(v.ias)}));
        lines.push_back(eng::trf("HUD_ALT", {int64_t(v.alt)}) + "   " + eng::trf("HUD_AGL", {int64_t(v.agl)}));
        lines.push_back(eng::trf("HUD_VS", {double(v.vs)}));
        lines.push_back(eng::trf("HUD_ROTOR", {int64_t(v.rpm * 100.0f)}));
        // The rotor's lift, only while it lifts (a parked rotor turns flat).
        if (v.lift > 0.005f) lines.push_back(eng::trf("HUD_LIFT", {double(v.lift)}));
        if (v.acro) lines.push_back(eng::tr("HUD_ACRO"));
        // Built afresh every frame from the one base text, so it never grows.
        keys = with_switch(eng::tr("HINT_HELI"));
        if (v.winch) {
            static const char* const WINCH[] = {"WINCH_UP", "WINCH_DOWN", "WINCH_RAISE", "WINCH_SLUNG"};
            // The clamp keeps a winch state outside 0 to 3 from reading past the four names.
            std::string line = eng::tr(WINCH[std::clamp(*v.winch, 0, 3)]);
            if (v.winch_len && *v.winch_len > 0.5f) line += eng::strfmt("  %.0f м", {double(*v.winch_len)});
            lines.push_back(line);
            // A line break instead of the separator puts this hint on a row of its own before
            // keys_block() has touched the text.
            keys += "\n" + eng::tr("HINT_WINCH");
        }
        if (!v.weapon.empty()) {
            std::string line = eng::tr(v.weapon);
            // A missing or negative count leaves the number out and shows the weapon's name alone.
            if (v.ammo && *v.ammo >= 0) line += "  " + std::to_string(*v.ammo);
            lines.push_back(line);
            keys += "\n" + eng::tr(v.list && *v.list > 1 ? "HINT_WEAPONS3" : "HINT_WEAPON1");
        }
        p.bar = true;
        p.bar_eased = true;
        // Maps a control from -1 to 1 onto the bar: -1 is empty, 0 half, 1 full. The value is a
        // target that update() eases towards.
        p.bar_target = std::clamp(0.5f + v.coll * 0.5f, 0.0f, 1.0f);
        if (!v.engines) p.warning = eng::tr("HUD_ENGINES_OFF"), p.warning_colour = look::AMBER;
    } else {
        lines.push_back(eng::trf("HUD_IAS", {int64_t(v.ias)}));
        lines.push_back(eng::trf("HUD_ALT", {int64_t(v.alt)}));
        lines.push_back(eng::trf("HUD_VS", {double(v.vs)}));
        lines.push_back(eng::trf("HUD_THR", {int64_t(v.thr * 100.0f), int64_t(v.flaps * 100.0f)}));
        // The state's name becomes part of the translation key, so "up" asks for HUD_GEAR_UP; a
        // new state needs a text of that form.
        if (!v.gear_state.empty()) lines.push_back(eng::tr("HUD_GEAR_" + upper(v.gear_state)));
        keys = with_switch(eng::tr("HINT_FLY"));
        p.bar = true;
        p.bar_target = std::clamp(v.thr, 0.0f, 1.0f);
        // There is one warning line, so the order of the tests is the order of importance: engines
        // off hides a stall, a stall hides low speed, and reverse comes last.
        if (!v.engines)
            p.warning = eng::tr("HUD_ENGINES_OFF"), p.warning_colour = look::AMBER;
        else if (v.stall)
            p.warning = eng::tr("HUD_STALL"), p.warning_colour = look::ALARM;
        else if (v.slow)
            p.warning = eng::tr("HUD_SLOW"), p.warning_colour = look::ALARM;
        else if (v.reverse)
            p.warning = eng::tr("HUD_REVERSE"), p.warning_colour = look::AMBER;
    }
    for (size_t i = 0; i < lines.size(); ++i) p.panel += (i ? "\n" : "") + lines[i];
    p.keys_raw = keys;
    return p;
}

// Puts each hint on its own row, "a · b" becoming two. On touch there are no keys to explain, so
// nothing is shown.
std::string Hud::keys_block(const std::string& keys_raw, bool touch) {
    return touch ? std::string() : replace_all(keys_raw, SEP, "\n");
}

// The order of the tests matters: a modal screen hides the line altogether, even the text for
// resuming, which otherwise replaces the player's hint while the game is not being played. On
// touch, hints with a dash in them are dropped and the resume text is not used.
std::string Hud::hint_line(const std::string& hint, bool touch, bool modal, bool playing) {
    std::string h = hint;
    if (touch && h.find(" \xE2\x80\x94 ") != std::string::npos) h.clear();  // " — "
    if (modal) return {};
    if (!playing && !touch) return eng::tr("PAUSE_RESUME");
    return h;
}

// --- The compass ------------------------------------------------------------------------------

std::vector<Hud::CompassMark> Hud::compass_marks(float heading) {
    // Gives the ticks in unscaled pixels from the strip's centre; draw_compass() multiplies by the
    // scale.
    std::vector<CompassMark> out;
    const float ppd = COMPASS_W / COMPASS_SPAN;
    static const char* const LETTERS[] = {"COMPASS_N", "COMPASS_E", "COMPASS_S", "COMPASS_W"};
    for (int a = 0; a < 360; a += 15) {
        // Headings grow counter-clockwise in radians and bearings clockwise in degrees, hence the
        // two minus signs. At a heading of -90 degrees the mark 90 has rel 0 and stands in the
        // centre, and 105 has rel -15 and so lies to its right.
        float rel = wrap180(-float(a) - heading * RAD2DEG);
        if (std::fabs(rel) > 60.0f) continue;
        CompassMark m;
        m.bearing = a;
        m.x = -rel * ppd;
        // Full strength up to 40 degrees from the centre, then a fade to the edge: 0.5 at 50
        // degrees, 0 at 60.
        m.alpha = std::min(3.0f * (1.0f - std::fabs(rel) / 60.0f), 1.0f);
        m.major = a % 45 == 0;
        // The four main directions get letters, the bearings between them at 45 degrees get their
        // number, and the other ticks stay bare.
        if (a % 90 == 0)
            m.label = eng::tr(LETTERS[a / 90]);
        else if (m.major)
            m.label = std::to_string(a);
        out.push_back(m);
    }
    return out;
}

// Places a mark for something at offset d from the player. Closer than 1 unit on the ground there
// is no usable direction, so there is no mark; height plays no part.
std::optional<float> Hud::compass_mark_x(const eng::Vec3& d, float heading) {
    if (std::sqrt(d.x * d.x + d.z * d.z) < 1.0f) return std::nullopt;
    const float ppd = COMPASS_W / COMPASS_SPAN;
    // Zero heading looks along -Z, which is why both arguments are negated. An offset of 10 along
    // +X gives -90 degrees, so at heading 0 the mark goes to the right.
    float rel = wrap180((std::atan2(-d.x, -d.z) - heading) * RAD2DEG);
    const float half = COMPASS_W * 0.5f - 8.0f;
    // Unlike the ticks, a mark beside or behind the player is not dropped but held 8 px inside the
    // strip's end, on the side to turn to.
    return std::clamp(-rel * ppd, -half, half);
}

std::string Hud::heading_text(float heading) {
    float deg = std::fmod(-heading * RAD2DEG, 360.0f);
    if (deg < 0.0f) deg += 360.0f;
    // The remainder is taken after rounding, so 359.7 reads as 0 and not as 360.
    int n = int(std::lround(deg)) % 360;
    return std::to_string(n) + "\xC2\xB0";
}

// --- The frame --------------------------------------------------------------------------------

Hud::SeatView Hud::seat_view() const {
    // The defaults mean on foot, and they are returned as soon as a link is missing: no player, no
    // vehicle, or no seat held by this player. Callers need to test only the seated flag.
    SeatView s;
    Player* p = player.get();
    eng::Node3D* v = p ? p->seat_vehicle() : nullptr;
    VehicleInterface* vi = VehicleInterface::of(v);
    if (!vi) return s;
    SeatPtr seat;
    for (const SeatPtr& r : vi->seat_list())
        if (r && r->who.get() == p) seat = r;
    if (!seat) return s;
    s.seated = true;
    s.seat_id = seat->id;
    s.drive = seat->drive;
    s.gun = seat->gun;
    s.seat_count = vi->seat_list().size();
    // Vehicles differ in what they support, so optional operations are asked for with offers()
    // before they are called.
    s.has_seat_hud = vi->offers(VehicleOp::SeatHud);
    if (s.has_seat_hud) s.seat_hud = vi->seat_hud(seat->id);
    s.vehicle = vi->hud_state();
    s.armed = vi->offers(VehicleOp::Armed) && vi->armed(seat->id);
    s.wrecked = Damage::wrecked(v);
    return s;
}

// A gun sight of its own (the anti-aircraft gun's, the tank gunner's eyepiece) has its own
// centre mark: the dot stays away while one is up.
bool Hud::sight_shown(const World* w, const Player* p) {
    // Looks at the direct children of the scene and of the player's vehicle; a sight hung deeper
    // in the tree would not be noticed.
    auto shown = [](const eng::Node* n) {
        if (auto* a = dynamic_cast<const AASight*>(n)) return a->visible;
        if (auto* t = dynamic_cast<const TankSight*>(n)) return t->visible;
        return false;
    };
    auto any_child = [&](const eng::Node* parent) {
        if (!parent) return false;
        for (const auto& c : parent->children())
            if (shown(c.get())) return true;
        return false;
    };
    const eng::Node* seat = p ? p->seat_vehicle() : nullptr;
    return (w && any_child(&w->scene())) || any_child(seat);
}

void Hud::_process(double delta) { update(delta); }

void Hud::update_messages(double delta) {
    advance_messages(delta);
    advance_lock(delta);
}

// The dot shows on foot in first person and in an armed seat in any view. It goes when aiming on
// foot without a scope, and in first person at an anti-aircraft gun, both as the vehicle's own
// kind and as its gunner's seat.
bool Hud::centre_dot(const SeatView& s, bool first_person, bool aiming, bool scoped) {
    const bool aa_sight = s.armed && first_person &&
                          (s.vehicle.kind == "aa" || (s.seat_id == "gunner" && s.seat_hud.weapon == "WPN_AA"));
    const bool iron = !s.seated && aiming && !scoped;
    return ((!s.seated && first_person) || s.armed) && !aa_sight && !iron;
}

void Hud::update(double delta) {
    Player* p = player.get();
    // Without a player the messages still age and a lock warning still runs out. The rest of _look
    // keeps its last values, which draw() does not show without a valid player.
    if (!p) {
        update_messages(delta);
        return;
    }
    World* w = World::of(this);
    auto* actions = tree() ? InputActions::of(tree()) : nullptr;
    const bool touch = actions && actions->touch;
    // The open chat is itself a modal state, which is why the compass below makes an exception for
    // it.
    const bool modal = actions && actions->modal;
    const bool playing = actions && actions->playing();
    Look& L = _look;

    // 1. The network line.
    L.net = look::plain_text(net_text, look::TEXT_MAX);
    // The satellite view shows the world its own way: the instruments step aside.
    const PostViews* posts = w ? w->find<PostViews>() : nullptr;
    // This hides what draw() shows. draw_messages() does not ask for it, so feed, chat and lock
    // warning stay on the screen.
    L.root = visible && !(posts && posts->open());
    // 2. Messages and the lock warning.
    update_messages(delta);
    // 3. The compass: the active camera's heading, else the player's.
    L.compass = !modal || _chatting;
    eng::Camera* cam = w ? w->camera.get() : nullptr;
    if (cam)
        L.heading = heading_of(cam->global_transform().basis * eng::Vec3(0.0f, 0.0f, -1.0f));
    else
        L.heading = p->yaw;
    L.base_x.reset();
    // A marked base whose x is not finite counts as no base, and the flag disappears.
    if (base_pos && std::isfinite(base_pos->x)) L.base_x = compass_mark_x(*base_pos - p->global_position(), L.heading);
    L.side = Sides::player_side(this);
    L.mates_x.clear();
    if (NetWorld* net = w ? w->net.get() : nullptr; net && net->online())
        for (NetPlayer* m : net->remote_players()) {
            // Teammates only, and those that are visible. The range below is measured in all three
            // dimensions, while a mate straight above or below gets no mark because the direction
            // is undefined.
            if (!m || m->side != L.side || !m->is_visible_in_tree()) continue;
            const eng::Vec3 d = m->global_position() - p->global_position();
            if (glm::length(d) >= COMPASS_MATES) continue;
            if (auto x = compass_mark_x(d, L.heading)) L.mates_x.push_back(*x);
        }
    // 4. The hint line.
    L.hint = hint_line(p->hint(), touch, modal, playing);
    // 5. The frame-rate line.
    L.fps.clear();
    if (_fps_visible) {
        auto* r = eng::Renderer::of(this);
        auto* rs = RenderScale::of(this);
        // The rate comes from the renderer, while the milliseconds on the second line are this
        // update's own frame time. Draw calls and triangles include the shadow passes.
        const double fps = r ? r->fps() : 0.0;
        eng::RenderStats st = r ? r->stats() : eng::RenderStats{};
        L.fps = eng::trf("HUD_FPS", {int64_t(std::lround(fps))}) + "\n" +
                eng::strfmt("%.1f мс ЦП · 3D %d%% · вызовов %d · %d тыс. треуг.",
                            {delta * 1000.0, int64_t((rs ? rs->scale() : 1.0) * 100.0),
                             int64_t(st.draw_calls + st.shadow_draw_calls),
                             int64_t((st.primitives + st.shadow_primitives) / 1000)});
    }
    // 6. The centre dot.
    const SeatView sv = seat_view();
    // The hands: the world's hooks where something set them, else the player's hand weapon.
    const HudHands* hands = w ? w->find<HudHands>() : nullptr;
    const Arms* arms = Arms::of(p);
    // Each hook replaces its own answer alone: a world that sets only the aiming hook still takes
    // the scope from the hand weapon.
    const bool aiming = hands && hands->aiming ? hands->aiming() : arms && arms->aiming;
    const bool scoped = hands && hands->scoped ? hands->scoped() : arms && arms->scoped();
    L.dot = centre_dot(sv, !p->third_person, aiming, scoped) && !sight_shown(w, p);
    // 7. The warning line and the bar start empty.
    L.warning.clear();
    // The crash notice, the vehicle's warning and the wreck all write the same line from here on,
    // and the last writer wins, so their order is their rank.
    L.bar = false;
    // 8. The crash-report notice.
    _crash_t += delta;
    // The time counts the updates of this display that had a player, so the notice does not run
    // out while there is none.
    if (auto* crash = CrashLog::of(this); crash && !crash->report_path.empty() && _crash_t < CRASH_NOTICE_S) {
        L.warning = eng::trf("CRASH_REPORT", {crash->report_path});
        L.warning_colour = look::AMBER;
    }
    // 9. The seat lines or the vehicle panel.
    const Panel pn = panel_for(sv);
    L.panel = pn.panel;
    if (pn.keys_raw != _keys_raw) _keys_raw = pn.keys_raw;
    L.keys = keys_block(_keys_raw, touch);
    if (pn.bar) {
        // Covers a share of the remaining way in each frame: at 60 frames a second a tenth of it,
        // so from 0.5 towards 1 the first step reaches 0.55. The cap at 1 stops a frame longer
        // than a sixth of a second from overshooting.
        if (pn.bar_eased)
            _bar += (pn.bar_target - _bar) * std::min(float(delta) * 6.0f, 1.0f);
        else
            _bar = pn.bar_target;
        L.bar = true;
        L.bar_value = _bar;
    }
    if (!pn.warning.empty()) L.warning = pn.warning, L.warning_colour = pn.warning_colour;
    // 10. A wreck over everything.
    if (sv.seated && sv.wrecked) L.warning = eng::tr("HUD_WRECKED"), L.warning_colour = look::WRECK;

    // The gear in hand, on foot only.
    L.gear = {};
    // A readout hook takes the place of the hand weapon's entirely. In a seat neither is asked,
    // and the cleared title keeps the corner empty.
    if (!sv.seated && hands && hands->readout) {
        L.gear = hands->readout();
    } else if (!sv.seated && arms) {
        const Arms::Readout r = arms->readout();
        if (r.binoculars) {
            L.gear.title = r.bino_title;
        } else {
            L.gear.title = r.title;
            if (r.magazine) L.gear.rounds = r.rounds, L.gear.spare = r.spare;
            if (r.grenade) L.gear.count = r.count;
        }
    }
}

// --- Input ------------------------------------------------------------------------------------

bool Hud::is_open_key(const eng::InputEvent& e) const {
    // Key repeats do not count; otherwise Return held a little long after sending a line would
    // open the chat again.
    return e.type == eng::InputEvent::Type::Key && e.pressed && !e.echo &&
           (e.scancode == SDL_SCANCODE_RETURN || e.scancode == SDL_SCANCODE_KP_ENTER || e.scancode == SDL_SCANCODE_T);
}

// Needs a session that is in a game and is refused on touch. A modal screen blocks it too, unless
// that screen itself passes the key on through chat_takes().
bool Hud::can_open_chat(bool from_modal_screen) const {
    auto* actions = tree() ? InputActions::of(tree()) : nullptr;
    if (_chatting || (actions && actions->touch)) return false;
    if (!from_modal_screen && actions && actions->modal) return false;
    const NetSession* s = session.get();
    return s && s->in_game();
}

// Takes presses and releases alike while the chat is open, so nothing behind it reacts to typing.
// Return gets no special treatment here: the text field reports it in draw_messages().
bool Hud::on_input(const eng::InputEvent& e) {
    if (!_chatting) return false;
    if (e.type == eng::InputEvent::Type::Key) {
        if (e.pressed && e.scancode == SDL_SCANCODE_ESCAPE) _chat_close();
        return true;
    }
    return false;
}

bool Hud::on_unhandled(const eng::InputEvent& e) {
    auto* in = tree() ? eng::InputMap::of(tree()) : nullptr;
    if (in && e.type == eng::InputEvent::Type::Key && e.pressed && !e.echo && in->event_is_action(e, "perf")) {
        // The saved setting flips; its change notice makes the main scene show or hide the line.
        if (auto* s = Settings::of(this)) s->set_value(gfx::fps, !s->graphics.get(gfx::fps));
        return true;
    }
    if (!is_open_key(e) || !can_open_chat(false)) return false;
    _chat_open();
    // The key press that opens the chat also produces a letter, which would land in the new field.
    // Return and Enter bring no letter, so they need no such step.
    if (e.scancode == SDL_SCANCODE_T)
        if (auto* ui = eng::Ui::of(tree())) ui->swallow_next_text();
    return true;
}

// The way in for a screen that holds the modal state: it offers its events here first and leaves
// alone what was taken. With the chat open this includes text events, so typed letters do not
// reach the screen as well.
bool Hud::chat_takes(const eng::InputEvent& e) {
    if (_chatting) return e.type == eng::InputEvent::Type::Key || e.type == eng::InputEvent::Type::Text;
    if (!is_open_key(e) || !can_open_chat(true)) return false;
    _chat_open();
    if (e.scancode == SDL_SCANCODE_T)
        if (auto* ui = eng::Ui::of(tree())) ui->swallow_next_text();
    return true;
}

void Hud::_chat_open() {
    if (_chatting) return;
    // The focus flag asks the field for the keyboard when it is next drawn. The frame counter
    // starts at 0 so that the field is not taken for abandoned before it has had the focus.
    _chatting = true;
    _chat_focus = true;
    _chat_frames = 0;
    _chat_text.clear();
    if (auto* a = tree() ? InputActions::of(tree()) : nullptr) a->modal.open(this, "chat");
    // The game's actions lose their keys while typing (the screens' "ui_" actions keep theirs).
    if (auto* in = tree() ? eng::InputMap::of(tree()) : nullptr) {
        for (const std::string& name : in->actions()) {
            // rfind() with position 0 tests for the prefix alone, without searching the rest of
            // the name.
            if (name.rfind("ui_", 0) == 0) continue;
            _saved.emplace_back(name, in->action_bindings(name));
            in->action_clear(name);
        }
    }
}

// May be called at any time, as it does nothing when the chat is closed. The saved bindings are
// added back one by one to actions that were emptied on opening, and the list is then cleared so
// that they cannot be added a second time.
void Hud::_chat_close() {
    if (!_chatting) return;
    _chatting = false;
    _chat_focus = false;
    _chat_text.clear();
    auto* t = tree();
    if (auto* in = t ? eng::InputMap::of(t) : nullptr)
        for (auto& [name, bindings] : _saved)
            for (const auto& b : bindings) in->action_add(name, b);
    _saved.clear();
    if (auto* a = t ? InputActions::of(t) : nullptr) a->modal.close(this, "chat");
}

void Hud::chat_enter(std::string text) {
    if (!_chatting) return;
    // A copy: the field's own text (often what is passed) is cleared as it closes.
    _chat_close();
    // Blanks alone send nothing.
    size_t a = text.find_first_not_of(" \t\r\n"), b = text.find_last_not_of(" \t\r\n");
    if (a == std::string::npos) return;
    std::string t = text.substr(a, b - a + 1);
    // A hook, when set, takes the line in place of the session.
    if (say)
        say(t);
    else if (auto* s = session.get())
        s->say(t);
}

// --- Drawing ----------------------------------------------------------------------------------

void Hud::draw() {
    auto* ui = eng::Ui::of(tree());
    // The reasons to draw nothing are tested before the overlay begins: begin_overlay() and the
    // ImGui::End() at the bottom form a pair, and a return between them would leave the window
    // open.
    if (!ui || !visible || !player.valid() || !_look.root) return;
    const Look& L = _look;
    ImDrawList* dl = eng::Ui::begin_overlay("###hud");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 o = vp->Pos;
    const float w = vp->Size.x, h = vp->Size.y;
    const float k = scale_for(w, h);
    auto* actions = InputActions::of(tree());
    const bool touch = actions && actions->touch;
    // Font sizes are given for a height of 720 and scaled here; the size handed to look::text()
    // has to carry the same factor.
    auto F = [&](float px) { return look::font(ui, px * k); };

    // The hint line, centred 84 to 120 px above the bottom.
    if (!L.hint.empty())
        look::text(dl, F(22), 22.0f * k, ImVec2(o.x + w * 0.5f, o.y + h - 113.0f * k), look::Align::Center, L.hint);

    // The column at the top left: panel, bar, key hints.
    float y = o.y + 18.0f * k + (touch ? 1.1f * std::min(w, h) / 7.0f : 0.0f);
    const float x = o.x + 24.0f * k;
    // The drawn height moves the column on, so a missing panel or bar leaves no gap above the key
    // hints.
    if (!L.panel.empty()) y += look::text(dl, F(20), 20.0f * k, ImVec2(x, y), look::Align::Left, L.panel).y + 8.0f * k;
    if (L.bar) {
        const float bw = 220.0f * k, bh = 12.0f * k;
        ImVec2 a(x, y), b(x + bw, y + bh);
        dl->AddRectFilled(ImVec2(a.x - 1, a.y - 1), ImVec2(b.x + 1, b.y + 1), look::col(look::OUTLINE, 0.8f), 3.0f);
        dl->AddRectFilled(a, ImVec2(a.x + bw * std::clamp(L.bar_value, 0.0f, 1.0f), b.y), look::col(look::TEXT, 0.9f), 3.0f);
        y += bh + 8.0f * k;
    }
    if (!L.keys.empty()) look::text(dl, F(16), 16.0f * k, ImVec2(x, y), look::Align::Left, L.keys, KEYS_COLOUR);

    // The warning line, under the feed.
    if (!L.warning.empty()) {
        MessageLayout m = message_layout(w, h);
        look::text(dl, F(28), 28.0f * k, ImVec2(o.x + w * 0.5f, o.y + m.warning_top + 6.0f * k), look::Align::Center,
                   L.warning, L.warning_colour);
    }

    // Top right: the frame-rate lines, broken at their dots where they would reach the compass,
    // then the network line.
    const float right = o.x + w - 12.0f * k;
    // The free width between the compass's right end, with 12 px of gap, and the right margin. A
    // line wider than this is broken at all its separators, not just at the one where it
    // overflows.
    const float room = right - (o.x + w * 0.5f + (COMPASS_W * 0.5f + 12.0f) * k);
    const float px15 = 15.0f * k;
    ImFont* f15 = F(15);
    float fy = o.y + 12.0f * k;
    if (!L.fps.empty()) {
        std::string lines;
        size_t start = 0;
        while (start <= L.fps.size()) {
            size_t nl = L.fps.find('\n', start);
            std::string line = L.fps.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            if (look::text_size(f15, px15, line).x > room) line = replace_all(line, SEP, "\n");
            lines += (lines.empty() ? "" : "\n") + line;
            // The last line has no line break behind it; leaving here is what ends the walk
            // through the text.
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        fy += look::text(dl, f15, px15, ImVec2(right, fy), look::Align::Right, lines).y;
    }
    // Starts 64 px down at the highest and moves further down when the frame-rate text reaches
    // lower.
    if (!L.net.empty())
        look::text(dl, f15, px15, ImVec2(right, std::max(o.y + 64.0f * k, fy + 4.0f * k)), look::Align::Right, L.net,
                   KEYS_COLOUR);

    if (L.compass) draw_compass(dl, w, k);

    // The centre dot: a dark square with a white core.
    if (L.dot) {
        // Whole numbers keep the square's edges sharp and equal on both sides. At a scale of 1.5
        // the unit rounds to 2, giving a dark square of 12 px around a white one of 8.
        const float d = std::round(k);
        ImVec2 c(std::floor(o.x + w * 0.5f), std::floor(o.y + h * 0.5f));
        dl->AddRectFilled(ImVec2(c.x - 3 * d, c.y - 3 * d), ImVec2(c.x + 3 * d, c.y + 3 * d), IM_COL32(20, 20, 20, 200));
        dl->AddRectFilled(ImVec2(c.x - 2 * d, c.y - 2 * d), ImVec2(c.x + 2 * d, c.y + 2 * d), IM_COL32(255, 255, 255, 235));
    }

    // The gear in hand, bottom right: right-aligned in a box 396 wide from w - 420.
    if (!L.gear.title.empty()) {
        // The title comes first, then at most one number line: rounds with the spare ones, or else
        // a count.
        std::vector<std::pair<std::string, float>> lines{{look::plain_text(L.gear.title, 48), 18.0f}};
        if (L.gear.rounds)
            lines.emplace_back(eng::strfmt("%d / %d", {int64_t(*L.gear.rounds), int64_t(L.gear.spare)}), 26.0f);
        else if (L.gear.count)
            lines.emplace_back(eng::strfmt("\xC3\x97%d", {int64_t(*L.gear.count)}), 26.0f);
        const eng::Color c(1.0f, 0.95f, 0.85f, 0.95f);
        // This is a baseline and not a top edge. The ascent is taken off for each line, so the
        // small title and the large number stand 30 px apart whatever their font sizes.
        float base = o.y + h - 70.0f * k;
        for (auto& [text, px] : lines) {
            ImFont* f = F(px);
            const float size = px * k;
            float ascent = f ? f->Ascent * size / f->FontSize : size * 0.8f;
            look::text(dl, f, size, ImVec2(o.x + w - 24.0f * k, base - ascent), look::Align::Right, text, c);
            base += 30.0f * k;
        }
    }
    ImGui::End();
}

void Hud::draw_compass(ImDrawList* dl, float w, float k) {
    auto* ui = eng::Ui::of(tree());
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float cx = vp->Pos.x + w * 0.5f;
    const float top = vp->Pos.y + 10.0f * k, bottom = top + COMPASS_H * k;
    const float left = cx - COMPASS_W * 0.5f * k, rightx = cx + COMPASS_W * 0.5f * k;
    const Look& L = _look;
    dl->AddRectFilled(ImVec2(left, top), ImVec2(rightx, bottom), look::col(look::PANEL), 4.0f * k);
    // Ticks and labels near the ends may reach over the strip and are cut off here.
    dl->PushClipRect(ImVec2(left, top), ImVec2(rightx, bottom), true);
    for (const CompassMark& m : compass_marks(L.heading)) {
        // Snapped to the middle of a pixel, so the ticks keep an even look while the heading
        // turns.
        const float x = std::floor(cx + m.x * k) + 0.5f;
        const float len = (m.major ? 14.0f : 9.0f) * k;
        dl->AddLine(ImVec2(x, bottom - 4.0f * k), ImVec2(x, bottom - 4.0f * k - len), look::col(look::TEXT, m.alpha), 2.0f * k);
        if (m.label.empty()) continue;
        // Labels stand between the pointer and the ticks.
        const bool letter = m.bearing % 90 == 0;
        const float px = (letter ? 16.0f : 11.0f) * k;
        look::text(dl, look::font(ui, px), px, ImVec2(x, top + (letter ? 9.0f : 13.0f) * k), look::Align::Center, m.label,
                   eng::Color(look::TEXT.x, look::TEXT.y, look::TEXT.z, m.alpha));
    }
    const float my = (top + bottom) * 0.5f + 2.0f * k;
    if (L.base_x) {
        // A flag: a dark pole of 16 px and a pennant of 9 px in the side's colour on its upper half.
        const float x = std::floor(cx + *L.base_x * k);
        const eng::Color sc = Sides::color(L.side);
        dl->AddLine(ImVec2(x, my - 8.0f * k), ImVec2(x, my + 8.0f * k), IM_COL32(20, 20, 20, 230), 2.0f * k);
        ImVec2 a(x + 1.0f, my - 8.0f * k), b(x + 10.0f * k, my - 4.0f * k), c(x + 1.0f, my);
        dl->AddTriangleFilled(a, b, c, look::col(eng::Color(sc.x, sc.y, sc.z, 1.0f)));
        dl->AddTriangle(a, b, c, IM_COL32(20, 20, 20, 200), 1.0f);
    }
    for (float mx : L.mates_x) {
        // A teammate: a dark disc under a green one.
        const ImVec2 c(std::floor(cx + mx * k), my);
        // The larger dark disc leaves a rim of 1.3 px, which keeps the green one visible on a
        // light background.
        dl->AddCircleFilled(c, 4.5f * k, IM_COL32(20, 20, 20, 220));
        dl->AddCircleFilled(c, 3.2f * k, look::col(MATE));
    }
    // The clip ends before the heading is written, since that text lies below the strip and would
    // be cut away.
    dl->PopClipRect();
    // The pointer at the top centre and the heading under the strip.
    dl->AddTriangleFilled(ImVec2(cx - 6.0f * k, top), ImVec2(cx + 6.0f * k, top), ImVec2(cx, top + 8.0f * k),
                          look::col(look::TEXT));
    look::text(dl, look::font(ui, 15.0f * k), 15.0f * k, ImVec2(cx, bottom + 3.0f * k), look::Align::Center,
               heading_text(L.heading));
}

void Hud::draw_messages() {
    auto* ui = eng::Ui::of(tree());
    // Neither the player nor the root flag is asked for, so messages outlast the player and stay
    // up over the satellite view.
    if (!ui || !visible) return;
    const Look& L = _look;
    if (L.feed.empty() && L.chat.empty() && L.lock.empty() && !_chatting) return;
    ImDrawList* dl = eng::Ui::begin_overlay("###hud_messages");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 o = vp->Pos;
    const float w = vp->Size.x, h = vp->Size.y;
    const MessageLayout m = message_layout(w, h);
    const float k = m.k;
    const float cx = o.x + w * 0.5f;

    if (!L.feed.empty()) {
        const float px = FEED_FONT * k;
        ImFont* f = look::font(ui, px);
        look::panel(dl, ImVec2(cx - m.feed_half_w, o.y + m.feed_top), ImVec2(cx + m.feed_half_w, o.y + m.feed_top + m.feed_h),
                    look::PANEL, look::ROUNDING * k);
        float y = o.y + m.feed_top + 11.0f * k;
        // Wrapped with the same font, size and width as in message_layout(), so the rows fill
        // exactly the height reserved for them.
        for (auto& l : L.feed)
            for (auto& row : eng::ui_draw::wrap_lines(f, px, l, m.feed_wrap)) {
                look::text(dl, f, px, ImVec2(cx, y), look::Align::Center, row);
                y += px;
            }
    }
    if (!L.chat.empty()) {
        const float px = CHAT_FONT * k;
        ImFont* f = look::font(ui, px);
        look::panel(dl, ImVec2(o.x + m.chat_left, o.y + m.chat_top), ImVec2(o.x + m.chat_right, o.y + m.chat_bottom),
                    look::PANEL, look::ROUNDING * k);
        float y = o.y + m.chat_top + 10.0f * k;
        for (auto& l : L.chat)
            for (auto& row : eng::ui_draw::wrap_lines(f, px, l, m.chat_wrap)) {
                look::text(dl, f, px, ImVec2(o.x + m.chat_right - 10.0f * k, y), look::Align::Right, row);
                y += px;
            }
    }
    if (!L.lock.empty()) {
        const float half = std::min(360.0f * k, w * 0.5f - 16.0f);
        // The alpha from advance_lock() fades box and text together when the warning pulses.
        look::panel(dl, ImVec2(cx - half, o.y + m.lock_top), ImVec2(cx + half, o.y + m.lock_top + 52.0f * k),
                    eng::Color(0.0f, 0.0f, 0.0f, 0.55f * L.lock_alpha), look::ROUNDING * k);
        look::text(dl, look::font(ui, 34.0f * k), 34.0f * k, ImVec2(cx, o.y + m.lock_top + 8.0f * k), look::Align::Center, L.lock,
                   eng::Color(look::LOCK.x, look::LOCK.y, look::LOCK.z, L.lock_alpha));
    }
    ImGui::End();

    // The overlay is finished first because the input field needs a window of its own.
    if (!_chatting) return;
    // The chat input: 640 wide, centred, 40 tall, just under the compass's heading (which
    // ends 74 px down), and above the feed that moved down for it.
    const float iw = std::min(640.0f * k, w - 32.0f);
    ImGui::SetNextWindowPos(ImVec2(cx - iw * 0.5f, o.y + CHAT_INPUT_TOP * k));
    ImGui::SetNextWindowSize(ImVec2(iw, 40.0f * k));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10.0f * k, (40.0f - CHAT_FONT) * 0.5f * k));
    bool shown = eng::Ui::begin_window("###hud_chat", ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar(3);
    if (shown) {
        ImGui::PushFont(look::font(ui, CHAT_FONT * k));
        ImGui::SetNextItemWidth(iw);
        // Asked for in each frame until the field is active; the flag is cleared below once that
        // has happened.
        if (_chat_focus) ImGui::SetKeyboardFocusHere();
        char buf[256];
        // ImGui edits a plain buffer, so the text is copied in and out every frame. It holds 255
        // bytes and the closing zero, and what comes back from it fits again in the next frame.
        size_t n = std::min(_chat_text.size(), sizeof(buf) - 1);
        std::copy_n(_chat_text.data(), n, buf);
        buf[n] = 0;
        const std::string hint = eng::tr("NET_CHAT_HINT");
        bool entered = ImGui::InputTextWithHint("##chat", hint.c_str(), buf, sizeof(buf), ImGuiInputTextFlags_EnterReturnsTrue);
        _chat_text = buf;
        // Refers to the item drawn last, so it has to be read directly after the text field.
        const bool active = ImGui::IsItemActive();
        ImGui::PopFont();
        // Return sends the line and closes the chat. Otherwise an active field drops the focus
        // request and counts the frame, and a field that was active before and no longer is has
        // lost the focus, for instance by a click elsewhere, which closes the chat without
        // sending.
        if (entered) {
            chat_enter(_chat_text);
        } else if (active) {
            _chat_focus = false;
            ++_chat_frames;
        } else if (!_chat_focus && _chat_frames > 0) {
            _chat_close();  // the field lost the focus
        }
    }
    // ImGui wants the window ended even when it reported that nothing of it is shown.
    ImGui::End();
}

}  // namespace game
