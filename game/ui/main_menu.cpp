/*
 * Draws the pause menu and its network page with ImGui and turns clicks, keys and typed entries
 * into requests on the network session. The input handler opens and closes the menu; while it is
 * shown, the draw layer calls the button methods, which go through `ops` and so reach the session
 * or a replacement set beforehand. Session signals, connected by the first refresh that finds a
 * session, come back to refill entries, drop a vanished room selection, collect chat and close the
 * menu on joining. The session and the settings screen are held as node references, so their
 * pointers are fetched and checked for null at each use. Requests need setup to have filled `ops`
 * first.
 */
#include "game/ui/main_menu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <SDL_scancode.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/input/input_event.h"
#include "engine/io/translation.h"
#include "engine/ui/ui.h"
#include "game/core/crash_log.h"
#include "game/core/game_version.h"
#include "game/core/input_actions.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/net/net_session.h"
#include "game/player/player_stages.h"
#include "game/ui/settings_menu.h"
#include "game/ui/ui_look.h"
#include "game/ui/ui_scale.h"

namespace game {

namespace {

// Strips spaces, tabs and line ends from both ends only. For "  bob \n" the first kept index is 2
// and the last is 4, so substr(2, 3) gives "bob". Text of nothing but whitespace gives an empty
// string, which callers test for.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Overwrites a secret before its memory goes back.
void wipe(std::string& s) {
    // Writes through a volatile pointer cannot be dropped as dead stores, which a plain loop just
    // before clear() could be. The loop has to come before clear(), since that sets the size to 0.
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

ImVec4 v4(const eng::Color& c) { return ImVec4(c.x, c.y, c.z, c.w); }

// Outside text as one line of plain text.
void plain(const std::string& s, size_t max = look::TEXT_MAX) {
    std::string t = look::plain_text(s, max);
    ImGui::TextUnformatted(t.c_str());
}

}  // namespace

MainMenu::MainMenu() : eng::Node("MainMenu") {}
MainMenu::~MainMenu() = default;

// Null when there is no session, so callers test the result before using it.
NetSession* MainMenu::sess() const { return _session.get(); }

// Fills only the ops that are still empty, so anything assigned before this call stays in place. A
// null settings screen is accepted: the closed signal is then not connected and press_graphics
// does nothing.
void MainMenu::setup(NetSession* session, SettingsMenu* settings_menu) {
    _session = session;
    _settings_menu = settings_menu;
    if (settings_menu) settings_menu->closed.connect([this] { on_settings_closed(); }, this);
    // The ops below capture this reference by value instead of the raw pointer, so a call made
    // after the session node has gone does nothing.
    eng::NodeRef<NetSession> ref(session);
    // Wraps a function taking the session into one without it. The inner lambda is generic, so the
    // same helper serves ops with no arguments, such as sign_out, and those with four, such as
    // sign_up.
    auto with = [ref](auto fn) {
        return [ref, fn](auto&&... a) {
            if (NetSession* s = ref.get()) fn(*s, a...);
        };
    };
    if (!ops.sign_in)
        ops.sign_in = with([](NetSession& s, const std::string& srv, const std::string& l, const std::string& p) {
            s.sign_in(srv, l, p);
        });
    if (!ops.sign_up)
        ops.sign_up = with([](NetSession& s, const std::string& srv, const std::string& l, const std::string& n,
                              const std::string& p) { s.sign_up(srv, l, n, p); });
    if (!ops.sign_in_token)
        ops.sign_in_token = with([](NetSession& s, const std::string& srv, const std::string& t) { s.sign_in_token(srv, t); });
    if (!ops.sign_out) ops.sign_out = with([](NetSession& s) { s.sign_out(); });
    if (!ops.refresh_rooms) ops.refresh_rooms = with([](NetSession& s) { s.refresh_rooms(); });
    if (!ops.leave_room) ops.leave_room = with([](NetSession& s) { s.leave_room(); });
    if (!ops.kick) ops.kick = with([](NetSession& s, int slot) { s.kick(slot); });
    if (!ops.say) ops.say = with([](NetSession& s, const std::string& t) { s.say(t); });
    // The scene has no room entry of its own yet: the session runs the request.
    if (!ops.enter_room)
        ops.enter_room = with([](NetSession& s, const RoomRequest& r) {
            if (r.op == RoomRequest::Op::Create) s.create_room(r.name, r.pass, r.max);
            else s.join_room(r.room, r.pass);
        });
    // Quitting is the one default that needs the scene tree and not the session, so it works with
    // no session at all.
    if (!ops.quit)
        ops.quit = [this] {
            if (tree()) tree()->quit(0);
        };
}

// Adds the settings screen and the menu to the scene, publishes both in the world, then wires them
// up. The credential store is handed over before the menu can try a stored token.
void MainMenu::build(World& w) {
    auto* sm = w.scene().add<SettingsMenu>();
    auto* menu = w.scene().add<MainMenu>();
    w.settings_menu = sm;
    w.main_menu = menu;
    Settings* settings = w.settings();
    // The token the session receives goes to the run's credential store.
    if (auto* s = w.session.get(); s && settings && !s->credentials) s->credentials = &settings->credentials();
    // Room entries go out as a request, since the game may build the world afresh first.
    menu->ops.enter_room = [menu](const RoomRequest& r) {
        eng::Variant req = eng::Variant::dict();
        if (r.op == RoomRequest::Op::Create) {
            req.set("op", "create");
            req.set("name", r.name);
            req.set("pass", r.pass);
            req.set("max", r.max);
        } else {
            req.set("op", "join");
            req.set("room", r.room);
            req.set("pass", r.pass);
        }
        menu->room_requested.emit(req);
    };
    // Has to follow the enter_room assignment above: setup leaves a filled op alone, so the
    // request version is the one that stays.
    menu->setup(w.session.get(), sm);
    World* world = &w;
    sm->side_changed.connect([world](int) { PlayerStages::place_at_side(*world); }, sm);
    const Switches& sw = w.switches();
    eng::NodeRef<SettingsMenu> smr(sm);
    eng::NodeRef<MainMenu> mr(menu);
    if (sw.has("settings")) {
        // The opening is deferred, and the reference is checked when it runs, so a screen removed
        // in the meantime is skipped.
        w.scene().call_deferred([smr] {
            if (auto* s = smr.get()) s->open();
        });
    }
    if (sw.has("open")) {
        // The switch given without a value means the main page. Any other unknown page is warned
        // about and leaves the menu closed.
        std::string page = sw.value("open");
        if (page.empty()) page = "main";
        if (page != "main" && page != "net") {
            eng::Log::warn("SWITCHES: --open takes \"main\" or \"net\", not '" + sw.value("open") + "'");
        } else {
            w.scene().call_deferred([mr, page] {
                if (auto* m = mr.get()) m->open(page);
            });
        }
    }
}

// Registers the draw layer and the input handler. Either id stays 0 when its service is absent,
// and _exit_tree reads 0 as nothing to remove.
void MainMenu::_enter_tree() {
    if (auto* ui = eng::Ui::of(tree())) _layer = ui->add_layer(LAYER, [this] { draw(); }, this);
    if (auto* in = eng::InputMap::of(tree()))
        _handler = in->add_handler(this, [this](const eng::InputEvent& e) { return on_input(e); });
}

// Undoes _enter_tree and also gives up the modal hold, so a menu removed while open does not leave
// the game's input blocked. Clearing the ids keeps a later exit from removing a registration
// twice.
void MainMenu::_exit_tree() {
    if (auto* ui = eng::Ui::of(tree()); ui && _layer) ui->remove_layer(_layer);
    if (auto* in = eng::InputMap::of(tree()); in && _handler) in->remove_handler(_handler);
    _layer = _handler = 0;
    if (auto* a = InputActions::of(this)) a->modal.close(this);
}

// The hold is keyed by this node, so setting or releasing it concerns the menu's own entry.
void MainMenu::hold(bool on) {
    if (auto* a = InputActions::of(this)) a->modal.set(this, on);
}

// Shows the menu at the given page with an empty history, so Back from a page opened this way
// closes the menu. An unknown page is refused before any state changes. It may be called while
// already open, and then switches the page.
void MainMenu::open(const std::string& page) {
    if (page != "main" && page != "net") {
        eng::Log::warn("MENU: no page '" + page + "'");
        return;
    }
    auto* in = eng::InputMap::of(tree());
    // The pointer mode is remembered only on the way from closed to open. A second open() would
    // otherwise record the Visible mode that the menu itself had set.
    if (!_open) _pointer = in ? in->mouse_mode() : eng::InputMap::MouseMode::Captured;
    _open = true;
    _hidden = false;
    _history.clear();
    hold(true);
    if (in) in->set_mouse_mode(eng::InputMap::MouseMode::Visible);
    if (auto* ui = eng::Ui::of(tree())) ui->set_mouse_enabled(true);
    show_page(page);
}

// Gives the pointer back on closing. Without touch the result is Captured whatever the mode was
// before; with touch it is the mode saved by open(). The UI takes the mouse only if the resulting
// mode is Visible.
void MainMenu::restore_pointer() {
    auto* in = eng::InputMap::of(tree());
    auto* a = InputActions::of(this);
    bool touch = a && a->touch;
    // A pointer that was visible before the menu becomes the game's again, except on touch.
    eng::InputMap::MouseMode m = touch ? _pointer : eng::InputMap::MouseMode::Captured;
    if (in) in->set_mouse_mode(m);
    if (auto* ui = eng::Ui::of(tree())) ui->set_mouse_enabled(m == eng::InputMap::MouseMode::Visible);
}

void MainMenu::close() {
    if (!_open) return;
    // Cleared before the settings screen is closed below: its closed signal leads to
    // on_settings_closed, which returns early on a closed menu. With the flag still set it would
    // take the hold and the pointer again.
    _open = false;
    bool was_hidden = _hidden;
    _hidden = false;
    _focus_chat = false;
    // Closing from behind the settings screen closes that too, so no screen stays up over
    // live play.
    if (was_hidden)
        if (auto* sm = _settings_menu.get(); sm && sm->is_open()) sm->close();
    hold(false);
    restore_pointer();
}

// Returns false when there is no page to go back to, which press_back takes as the cue to close
// the menu.
bool MainMenu::back() {
    if (_history.empty()) return false;
    std::string p = _history.back();
    _history.pop_back();
    show_page(p);
    return true;
}

// Clears the menu's own message, so a hint such as the one to pick a room does not follow the
// player to another page. Entering the network page refreshes it at once, without waiting for a
// session signal.
void MainMenu::show_page(const std::string& page) {
    _page = page;
    _local_status.clear();
    if (page == "net") refresh();
}

void MainMenu::press_net() {
    _history.push_back(_page);
    // Keeps only the newest entry, so Back goes at most one step. From "main" the history becomes
    // {"main"}; Back then shows "main" and leaves it empty, and the next Back closes the menu.
    if (_history.size() > 1) _history.erase(_history.begin(), _history.end() - 1);
    show_page("net");
}

void MainMenu::press_graphics() {
    auto* sm = _settings_menu.get();
    if (!sm) return;
    // The menu stays open but undrawn behind the settings screen, so shown() turns false while
    // is_open() stays true. on_settings_closed brings it back.
    _hidden = true;
    sm->open();
}

// Sets the hold, the visible pointer and the UI mouse again, whatever state the settings screen
// left them in. The network page is refreshed because the settings it fills entries from may have
// changed.
void MainMenu::on_settings_closed() {
    if (!_open) return;
    _hidden = false;
    hold(true);
    if (auto* in = eng::InputMap::of(tree())) in->set_mouse_mode(eng::InputMap::MouseMode::Visible);
    if (auto* ui = eng::Ui::of(tree())) ui->set_mouse_enabled(true);
    if (_page == "net") refresh();
}

void MainMenu::press_leave_room() {
    if (ops.leave_room) ops.leave_room();
    // With the history dropped, Back on the network page closes the menu instead of returning to
    // the page the player left the room from.
    _history.clear();
    show_page("net");
}

// Saving and the clean-exit mark have to come first, because nothing after the quit op can be
// counted on to run.
void MainMenu::press_quit() {
    if (auto* s = Settings::of(this)) s->save();
    if (auto* c = CrashLog::of(this)) c->clean_exit();
    if (ops.quit) ops.quit();
}

void MainMenu::press_back() {
    if (!back()) close();
}

// The page's state from the session.

std::string MainMenu::block() const {
    NetSession* s = sess();
    std::string ph = s ? s->phase : "offline";
    if (ph == "online") return "rooms";
    if (ph == "game") return "room";
    return "login";
}

// The menu's own message wins over the session's error, and the error over its ordinary status.
// The first two are warnings, drawn in the alarm colour.
std::pair<std::string, bool> MainMenu::status_line() const {
    if (!_local_status.empty()) return {_local_status, true};
    NetSession* s = sess();
    if (!s) return {{}, false};
    if (!s->error_text.empty()) return {s->error_text, true};
    return {s->status, false};
}

// Connects the session's signals once. Refreshing calls this each time, so without the flag every
// refresh would add another set of handlers and a chat line would be stored several times. With no
// session the flag stays false and a later refresh tries again.
void MainMenu::listen() {
    if (_listening) return;
    NetSession* s = sess();
    if (!s) return;
    _listening = true;
    s->changed.connect(
        [this] {
            // The page name outlives close(), so a menu closed on the network page still
            // refreshes, and the password is still wiped when a sign-in completes behind it.
            if (_page == "net") refresh();
        },
        this);
    s->rooms_changed.connect([this] { refresh_rooms(); }, this);
    s->chat_received.connect(
        [this](std::string from, std::string text) {
            // The log is bounded by CHAT_KEEP: with 200 lines held, the 201st pushes out the
            // oldest.
            _chat.push_back({std::move(from), std::move(text)});
            while (_chat.size() > CHAT_KEEP) _chat.pop_front();
        },
        this);
    s->joined.connect(
        [this](const eng::Variant&) {
            // Joining starts an empty chat log, so lines from an earlier room do not appear in the
            // new one, and returns the player to the game.
            _chat.clear();
            close();
        },
        this);
}

// Brings the network page in line with the session's phase. Entries are filled only while empty,
// so text being typed survives the refreshes that session signals cause. Settings and session may
// each be missing; the parts that need them are then skipped.
void MainMenu::refresh() {
    listen();
    NetSession* s = sess();
    Settings* st = Settings::of(this);
    std::string b = block();
    if (b == "login") {
        if (entries.login.empty() && st) entries.login = st->net_login;
        if (entries.server.empty() && st) entries.server = st->net_server;
        // The one token sign-in of this menu, to the server that issued the token.
        if (s && s->phase == "offline" && s->error_text.empty() && !_token_tried && st) {
            std::string token = s->stored_token(st->net_server);
            if (!token.empty()) {
                // Set before the op runs, because signing in can raise the session's changed
                // signal and re-enter refresh(), which would then send the token again. With no
                // stored token the flag stays clear, so a later refresh can still look for one.
                _token_tried = true;
                if (ops.sign_in_token) ops.sign_in_token(st->net_server, token);
                wipe(token);
            }
        }
    } else {
        // Signed in: the password has done its work.
        wipe_password();
        if (b == "rooms") {
            if (entries.room_name.empty()) {
                std::string stored = st ? st->net_room_name : std::string();
                // A stored room name is preferred; otherwise a translated default is built from
                // the player's nick.
                entries.room_name = !stored.empty() ? stored : eng::trf("NET_ROOM_DEFAULT", {s ? s->nick : std::string()});
                if (st) entries.room_new_pass = st->net_room_pass;
            }
            refresh_rooms();
        }
    }
}

// Keeps the selection only while its room is still listed. Once it has gone, the id returns to -1
// and the password typed for it is wiped, so it cannot be sent to another room. A missing session
// counts as an empty list.
void MainMenu::refresh_rooms() {
    NetSession* s = sess();
    bool found = false;
    if (s)
        for (const auto& r : s->rooms) found = found || r.id == _selected;
    if (!found) {
        _selected = -1;
        wipe(entries.room_pass);
    }
}

bool MainMenu::password_row() const {
    NetSession* s = sess();
    if (!s) return false;
    for (const auto& r : s->rooms)
        if (r.id == _selected) return r.locked;
    return false;
}

// Empty unless this player is the host, and the host's own slot is left out. For a host in slot 0
// with members 0, 2 and 3 the result is {2, 3}.
std::vector<int> MainMenu::kick_slots() const {
    std::vector<int> out;
    NetSession* s = sess();
    if (!s || !s->is_host()) return out;
    for (const auto& m : s->room.list)
        if (m.slot != s->my_slot) out.push_back(m.slot);
    return out;
}

void MainMenu::wipe_password() { wipe(entries.password); }

// Actions of the network page.

void MainMenu::store_server() {
    Settings* st = Settings::of(this);
    std::string srv = trim(entries.server);
    if (srv.empty()) srv = Settings::NET_SERVER_DEFAULT;
    entries.server = srv;
    if (st && srv != st->net_server) {
        st->net_server = srv;
        st->save();
    }
}

void MainMenu::sign_in() {
    _local_status.clear();
    NetSession* s = sess();
    // Enter in the password entry too: no second sign-in while one connects.
    if (s && s->phase == "connecting") return;
    // Runs before the op so that the settings hold the address just typed, which is the one passed
    // on below. The login is trimmed, but the password goes out exactly as typed, spaces included.
    store_server();
    Settings* st = Settings::of(this);
    std::string login = trim(entries.login);
    if (st) {
        st->net_login = login;
        st->save();
    }
    if (ops.sign_in) ops.sign_in(st ? st->net_server : entries.server, login, entries.password);
}

void MainMenu::toggle_register() {
    _local_status.clear();
    _register = !_register;
}

// The registration counterpart of sign_in, with the same guard and the same storing of server and
// login. The nick is trimmed too, and is not saved in the settings here.
void MainMenu::create_account() {
    _local_status.clear();
    NetSession* s = sess();
    if (s && s->phase == "connecting") return;
    store_server();
    Settings* st = Settings::of(this);
    std::string login = trim(entries.login);
    if (st) {
        st->net_login = login;
        st->save();
    }
    if (ops.sign_up) ops.sign_up(st ? st->net_server : entries.server, login, trim(entries.nick), entries.password);
}

void MainMenu::select_room(int id) {
    _local_status.clear();
    // Choosing the same room again keeps its typed password. This matters for a double click,
    // whose second click selects the same id once more before joining.
    if (id != _selected) wipe(entries.room_pass);
    _selected = id;
}

// Looks the selected id up in the session's current list and does not rely on the selection alone.
// If the room is not there, a local warning asks the player to pick one and nothing is sent.
void MainMenu::join() {
    _local_status.clear();
    NetSession* s = sess();
    const RoomListing* room = nullptr;
    if (s)
        for (const auto& r : s->rooms)
            if (r.id == _selected) room = &r;
    if (!room) {
        _local_status = eng::tr("NET_PICK_ROOM");
        return;
    }
    RoomRequest rq;
    rq.op = RoomRequest::Op::Join;
    rq.room = room->id;
    // The password goes out only for a locked room; for an open one it is empty whatever the entry
    // holds.
    rq.pass = room->locked ? entries.room_pass : std::string();
    if (ops.enter_room) ops.enter_room(rq);
}

void MainMenu::create() {
    _local_status.clear();
    Settings* st = Settings::of(this);
    std::string name = trim(entries.room_name);
    // Clamped here as well as in the entry's own handler, so a direct caller is held to the range
    // too: 1 becomes 2 and 20 becomes 16.
    entries.max = std::clamp(entries.max, MAX_MIN, MAX_MAX);
    if (st) {
        st->net_room_name = name;
        st->net_room_pass = entries.room_new_pass;
        st->save();
    }
    RoomRequest rq;
    rq.op = RoomRequest::Op::Create;
    rq.name = name;
    rq.pass = entries.room_new_pass;
    rq.max = entries.max;
    if (ops.enter_room) ops.enter_room(rq);
}

// The entry is emptied even if the text is blank, in which case nothing is sent. Trimming serves
// only that test: the message itself keeps its outer spaces.
void MainMenu::send_chat() {
    std::string t = entries.chat;
    entries.chat.clear();
    if (trim(t).empty()) return;
    if (ops.say) ops.say(t);
}

// Input.

bool MainMenu::on_input(const eng::InputEvent& e) {
    auto* in = eng::InputMap::of(tree());
    if (!in) return false;
    auto* ui = eng::Ui::of(tree());
    auto* a = InputActions::of(this);
    bool pressed = e.pressed && !e.echo;
    if (in->event_is_action(e, "settings")) {
        // A focused entry types the key instead (its events do not reach here either).
        if (ui && ui->wants_text()) return false;
        // Releases and repeats of this action are still claimed, so other handlers do not see half
        // of a key stroke the menu acted on.
        if (!pressed) return true;
        // Closes an open menu, even one hidden behind the settings screen. It opens only when
        // nothing else holds the modal state, so it does not come up over another screen.
        if (_open) close();
        else if (!(a && a->modal)) open("main");
        return true;
    }
    // Acts as Back while the menu is visible. Otherwise the event falls through, leaving the
    // action to others.
    if (in->event_is_action(e, "pause") && shown()) {
        if (ui && ui->wants_text()) return false;
        if (pressed) press_back();
        return true;
    }
    // T goes straight to the room chat, but only in a game and with no modal screen up; otherwise
    // the key is left unclaimed. The focus flag is picked up by draw_room when it next draws the
    // chat entry.
    if (e.type == eng::InputEvent::Type::Key && e.scancode == SDL_SCANCODE_T && pressed && !(a && a->modal)) {
        NetSession* s = sess();
        if (!s || !s->in_game()) return false;
        open("net");
        _focus_chat = true;
        if (ui) ui->swallow_next_text();  // the T must not type into the chat entry
        return true;
    }
    return false;
}

// Builds, for a locked room "Den" with 2 of 8 players, "Den · 2/8 · 🔒 · " followed by the
// translated host text. The sign is kept as a character here, and draw_row_text replaces it when
// drawing.
std::string MainMenu::room_row(const std::string& name, int players, int max, bool locked, const std::string& host) {
    return eng::strfmt("%s · %d/%d%s · %s", {look::plain_text(name, look::NICK_MAX), players, max,
                                            locked ? " · 🔒" : "", eng::trf("NET_HOST_IS", {look::plain_text(host, look::NICK_MAX)})});
}

// For nick "Ann" and 35 it gives "Ann · 35 мс", with the translated host and no-UDP marks added
// only where they apply.
std::string MainMenu::member_row(const std::string& nick, int rtt, bool host, bool no_udp) {
    return eng::strfmt("%s · %d мс%s%s", {look::plain_text(nick, look::NICK_MAX), rtt,
                                          host ? " · " + eng::tr("NET_HOST") : std::string(),
                                          no_udp ? " · " + eng::tr("NET_NO_UDP") : std::string()});
}

// Drawing.

void MainMenu::draw() {
    if (!shown()) return;
    auto* ui = eng::Ui::of(tree());
    if (!ui) return;
    auto* a = InputActions::of(this);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    UiScale::Fit fit = UiScale::fit(eng::Vec2(vp->Size.x, vp->Size.y), a && a->touch);
    // The dimmed view behind the panel.
    ImDrawList* bg = eng::Ui::begin_overlay("###menu_veil");
    bg->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), IM_COL32(0, 0, 0, 130));
    ImGui::End();

    eng::UiScaled scaled(*ui, fit.k, 17.0f);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // Width is at least 360 scaled units, and both sizes stop 16 short of the viewport. In a 1280
    // by 720 view the limit is 1264 by 704, which leaves 8 on each side of the centred panel.
    ImGui::SetNextWindowSizeConstraints(ImVec2(360.0f * fit.k, 0), ImVec2(vp->Size.x - 16, vp->Size.y - 16));
    eng::Ui::begin_window("###main_menu", ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNav);
    ImGui::PushFont(ui->font(eng::UiFont::Bold, 26.0f * fit.k));
    ImGui::TextUnformatted((_page == "main" ? eng::tr("TITLE") : eng::tr("MENU_NET")).c_str());
    ImGui::PopFont();
    ImGui::Separator();
    if (_page == "main") draw_main();
    else draw_net();
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Text, v4(look::MUTED));
    ImGui::TextUnformatted(eng::trf("MENU_VERSION", {GameVersion::text()}).c_str());
    ImGui::PopStyleColor();
    ImGui::End();
}

void MainMenu::draw_main() {
    float w = ImGui::GetFontSize() * 16.0f;
    ImVec2 size(w, 0);
    if (ImGui::Button(eng::tr("MENU_RESUME").c_str(), size)) press_resume();
    if (ImGui::Button(eng::tr("MENU_NET").c_str(), size)) press_net();
    if (ImGui::Button(eng::tr("MENU_GRAPHICS").c_str(), size)) press_graphics();
    NetSession* s = sess();
    // The session test comes first, so outside a game the button is not even drawn.
    if (s && s->in_game() && ImGui::Button(eng::tr("NET_LEAVE_ROOM").c_str(), size)) press_leave_room();
    // Quitting is deferred, so the process does not end in the middle of drawing the window.
    if (ImGui::Button(eng::tr("MENU_QUIT").c_str(), size)) call_deferred([this] { press_quit(); });
    ImGui::PushStyleColor(ImGuiCol_Text, v4(look::MUTED));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextUnformatted(eng::tr("MENU_HINT").c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void MainMenu::draw_net() {
    auto [text, warn] = status_line();
    ImGui::PushStyleColor(ImGuiCol_Text, v4(warn ? look::ALARM : look::MUTED));
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 26.0f);
    // The server's own words, as plain text.
    std::string t = look::plain_text(text, look::TEXT_MAX);
    // An empty status is drawn as one space, so the line keeps its height and the form below does
    // not jump when a message appears.
    ImGui::TextUnformatted(t.empty() ? " " : t.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    std::string b = block();
    if (b == "login") draw_login();
    else if (b == "rooms") draw_rooms();
    else draw_room();
    ImGui::Spacing();
    // Deferred because going back may close the menu, which changes the pointer and UI state that
    // this draw pass is still using.
    if (ImGui::Button(eng::tr("BTN_BACK").c_str())) call_deferred([this] { press_back(); });
}

// A form row: its translated label in the first column, the field to come in the second.
static void form_label(const char* key) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(eng::tr(key).c_str());
    ImGui::TableNextColumn();
}

void MainMenu::draw_login() {
    NetSession* s = sess();
    // Read once for the whole frame. A sign-in pressed below can change the phase before
    // EndDisabled, and a fresh read there could leave BeginDisabled and EndDisabled unpaired.
    bool connecting = s && s->phase == "connecting";
    float field = ImGui::GetFontSize() * 16.0f;
    if (ImGui::BeginTable("##login", 2, ImGuiTableFlags_SizingFixedFit)) {
        form_label("NET_LOGIN");
        ImGui::SetNextItemWidth(field);
        ImGui::InputText("##login", &entries.login);
        form_label("NET_PASSWORD");
        ImGui::SetNextItemWidth(field);
        if (ImGui::InputText("##password", &entries.password,
                             ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue)) {
            // Enter submits whichever form is showing. The disabled block further down covers only
            // the buttons, so this path relies on the connecting check inside both methods.
            if (_register) create_account();
            else sign_in();
        }
        if (_register) {
            form_label("NET_NICK");
            ImGui::SetNextItemWidth(field);
            ImGui::InputText("##nick", &entries.nick);
        }
        form_label("SET_SERVER");
        ImGui::SetNextItemWidth(field);
        if (ImGui::InputText("##server", &entries.server, ImGuiInputTextFlags_EnterReturnsTrue)) store_server();
        // Stores an edited address when the entry loses focus too, for players who click elsewhere
        // without pressing Enter.
        if (ImGui::IsItemDeactivatedAfterEdit()) store_server();
        ImGui::EndTable();
    }
    if (connecting) ImGui::BeginDisabled();
    if (!_register) {
        if (ImGui::Button(eng::tr("NET_SIGN_IN").c_str())) sign_in();
        ImGui::SameLine();
    }
    if (ImGui::Button(eng::tr(_register ? "BTN_CANCEL" : "NET_REGISTER").c_str())) toggle_register();
    if (_register) {
        ImGui::SameLine();
        if (ImGui::Button(eng::tr("NET_CREATE_ACCOUNT").c_str())) create_account();
    }
    if (connecting) ImGui::EndDisabled();
    ImGui::PushStyleColor(ImGuiCol_Text, v4(look::MUTED));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + field * 1.6f);
    ImGui::TextUnformatted(eng::tr("NET_ABOUT").c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

namespace {

// The row's text at a point; the lock sign, which the game's fonts lack, is drawn as a padlock.
void draw_row_text(ImVec2 at, const std::string& row) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
    const std::string lock = "🔒";
    size_t i = row.find(lock);
    // Without a lock sign the position is npos, so this takes the whole row and the function ends
    // after drawing it.
    std::string before = row.substr(0, i);
    dl->AddText(at, col, before.c_str());
    if (i == std::string::npos) return;
    float fs = ImGui::GetFontSize();
    float x = at.x + ImGui::CalcTextSize(before.c_str()).x;
    // The padlock is sized from the font. At size 20 the body is 12.4 wide and runs from 9 to 19
    // below the top of the row, and the text after it starts 13.4 past the end of the text before
    // it.
    float w = fs * 0.62f, y0 = at.y + fs * 0.45f, y1 = at.y + fs * 0.95f;
    ImVec2 c(x + fs * 0.05f + w * 0.5f, y0);
    // With y growing downwards, the arc from pi to two pi is the upper half circle: the shackle,
    // standing on the top edge of the body.
    dl->PathArcTo(c, w * 0.3f, float(M_PI), 2.0f * float(M_PI), 10);
    dl->PathStroke(col, 0, fs * 0.1f);
    dl->AddRectFilled(ImVec2(x + fs * 0.05f, y0), ImVec2(x + fs * 0.05f + w, y1), col, fs * 0.06f);
    // Skips the sign by its length in bytes, as find() and substr() count bytes and the sign takes
    // several.
    std::string after = row.substr(i + lock.size());
    dl->AddText(ImVec2(x + fs * 0.05f + w, at.y), col, after.c_str());
}

}  // namespace

void MainMenu::draw_rooms() {
    NetSession* s = sess();
    if (!s) return;
    std::string head = eng::trf("NET_ROOMS_HEAD", {look::plain_text(s->nick, look::NICK_MAX), s->online});
    if (s->rooms.empty()) head += " · " + eng::tr("NET_NO_ROOMS");
    ImGui::TextUnformatted(head.c_str());
    float field = ImGui::GetFontSize() * 14.0f;
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(20, 20, 20, 160));
    ImGui::BeginChild("##rooms", ImVec2(ImGui::GetFontSize() * 26.0f, ImGui::GetTextLineHeightWithSpacing() * 6.0f),
                      true);
    int activate = -1;
    for (const auto& r : s->rooms) {
        std::string row = room_row(r.name, r.players, r.max, r.locked, r.host);
        // The rows share the label "##room", so the room id is what keeps their ImGui ids apart.
        ImGui::PushID(r.id);
        // Taken before the Selectable, which moves the cursor on to the next row.
        ImVec2 at = ImGui::GetCursorScreenPos();
        // The row's text is drawn beside, so nothing in a room name is read as a label.
        if (ImGui::Selectable("##room", r.id == _selected, ImGuiSelectableFlags_AllowDoubleClick)) {
            select_room(r.id);
            // Only noted here; the join runs after the loop, so a request that alters the room
            // list cannot do so while it is being walked.
            if (ImGui::IsMouseDoubleClicked(0)) activate = r.id;
        }
        draw_row_text(at, row);
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // Enter joins the selected room only while no text entry is active. In the password entry
    // Enter is handled by that entry, so one key press does not send two requests.
    if (activate >= 0 || (_selected >= 0 && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) &&
                          !ImGui::GetIO().WantTextInput))
        join();
    if (password_row()) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(eng::tr("NET_ROOM_PASSWORD").c_str());
        ImGui::SameLine();
        ImGui::SetNextItemWidth(field);
        if (ImGui::InputText("##join_pass", &entries.room_pass,
                             ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue))
            join();
    }
    if (ImGui::Button(eng::tr("NET_JOIN").c_str())) join();
    ImGui::SameLine();
    if (ImGui::Button(eng::tr("NET_REFRESH").c_str())) {
        _local_status.clear();
        if (ops.refresh_rooms) ops.refresh_rooms();
    }
    ImGui::Separator();
    ImGui::TextUnformatted(eng::tr("NET_CREATE_HEAD").c_str());
    if (ImGui::BeginTable("##create", 2, ImGuiTableFlags_SizingFixedFit)) {
        form_label("NET_ROOM_NAME");
        ImGui::SetNextItemWidth(field);
        ImGui::InputText("##room_name", &entries.room_name);
        form_label("NET_ROOM_PASS_OPT");
        ImGui::SetNextItemWidth(field);
        ImGui::InputText("##room_new_pass", &entries.room_new_pass, ImGuiInputTextFlags_Password);
        form_label("NET_MAX_PLAYERS");
        ImGui::SetNextItemWidth(field * 0.6f);
        // Clamped on each change, so the entry shows a value the request can carry.
        if (ImGui::InputInt("##max", &entries.max)) entries.max = std::clamp(entries.max, MAX_MIN, MAX_MAX);
        ImGui::EndTable();
    }
    if (ImGui::Button(eng::tr("NET_CREATE").c_str())) create();
    ImGui::SameLine();
    // The button comes first in the condition, so it is drawn even when the op is empty; a press
    // then does nothing.
    if (ImGui::Button(eng::tr("NET_SIGN_OUT").c_str()) && ops.sign_out) ops.sign_out();
}

void MainMenu::draw_room() {
    NetSession* s = sess();
    if (!s) return;
    const RoomInfo& r = s->room;
    ImGui::PushFont(eng::Ui::of(tree())->font(eng::UiFont::Bold, ImGui::GetFontSize() * 1.15f));
    std::string title = eng::trf("NET_ROOM_TITLE", {look::plain_text(r.name, look::NICK_MAX), r.players, r.max});
    ImGui::TextUnformatted(title.c_str());
    ImGui::PopFont();
    // Worked out once before the member loop; the rows only look their slot up in it.
    std::vector<int> kicks = kick_slots();
    for (const auto& m : r.list) {
        ImGui::PushID(m.slot);
        bool own = m.slot == s->my_slot;
        ImGui::PushStyleColor(ImGuiCol_Text, own ? v4(look::TEXT) : v4(look::MUTED));
        ImGui::AlignTextToFramePadding();
        std::string row = member_row(m.nick, m.rtt, m.slot == r.host_slot, !m.udp);
        ImGui::TextUnformatted(row.c_str());
        ImGui::PopStyleColor();
        if (std::find(kicks.begin(), kicks.end(), m.slot) != kicks.end()) {
            ImGui::SameLine();
            if (ImGui::SmallButton(eng::tr("NET_KICK").c_str()) && ops.kick) ops.kick(m.slot);
        }
        ImGui::PopID();
    }
    float w = ImGui::GetFontSize() * 26.0f;
    ImGui::BeginChild("##chat", ImVec2(w, ImGui::GetTextLineHeightWithSpacing() * 8.0f), true);
    for (const auto& c : _chat) {
        ImGui::PushStyleColor(ImGuiCol_Text, v4(look::ACCENT));
        std::string from = look::plain_text(c.from, look::NICK_MAX) + ":";
        ImGui::TextUnformatted(from.c_str());
        ImGui::PopStyleColor();
        ImGui::SameLine();
        // A wrap position of 0 wraps at the right edge of the chat box, so long messages do not
        // run out of view.
        ImGui::PushTextWrapPos(0.0f);
        plain(c.text);
        ImGui::PopTextWrapPos();
    }
    // The log follows its newest line while it is scrolled to the bottom.
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4.0f) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
    ImGui::SetNextItemWidth(w);
    if (_focus_chat) {
        // Applies to the next widget, the chat entry. The flag is cleared at once, or the entry
        // would take the focus back on each frame and the buttons could not keep it.
        ImGui::SetKeyboardFocusHere();
        _focus_chat = false;
    }
    if (ImGui::InputTextWithHint("##chat_entry", eng::tr("NET_CHAT_HINT").c_str(), &entries.chat,
                                 ImGuiInputTextFlags_EnterReturnsTrue)) {
        send_chat();
        ImGui::SetKeyboardFocusHere(-1);  // the entry keeps the focus for the next line
    }
    if (ImGui::Button(eng::tr("NET_BACK_TO_GAME").c_str())) call_deferred([this] { close(); });
    ImGui::SameLine();
    if (ImGui::Button(eng::tr("NET_LEAVE_ROOM").c_str())) press_leave_room();
}

}  // namespace game
