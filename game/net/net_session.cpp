/*
 * Keeps the account, room and chat state of online play and moves `phase` between offline,
 * connecting, online and game. The sign-in calls each build a message for open_for(), which sends
 * it at once over an open connection to the same address or holds it in _pending until
 * on_connected(). Replies arrive in on_received(), which updates the fields and emits the signals.
 * Leaving play goes through leave_world(), which acts only in the "game" phase, so it has to run
 * before the phase is overwritten.
 */
#include "game/net/net_session.h"

#include "engine/io/credential_store.h"
#include "engine/io/translation.h"
#include "game/core/game_version.h"
#include "game/net/net_client.h"
#include "net_protocol/codec.h"

namespace game {

using eng::Variant;

namespace {

Variant msg(const char* type) {
    Variant v = Variant::dict();
    v.set("t", type);
    return v;
}

// Text of blanks alone gives an empty string. For "  hi " a is 2 and b is 3, so two characters are
// kept.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

}  // namespace

RoomInfo RoomInfo::from(const Variant& v) {
    RoomInfo r;
    r.name = v.get("name").as_string();
    r.players = int(v.get("players").as_int());
    r.max = int(v.get("max").as_int());
    r.host_slot = int(v.get("host_slot").as_int());
    if (v.get("list").is_array()) {
        for (const Variant& m : v.get("list").as_array()) {
            RoomMember rm;
            rm.slot = int(m.get("slot").as_int());
            rm.nick = m.get("nick").as_string();
            rm.rtt = int(m.get("rtt").as_int());
            // A member without a boolean "udp" counts as using UDP, the same default as in
            // RoomMember.
            rm.udp = m.get("udp").is_bool() ? m.get("udp").as_bool() : true;
            r.list.push_back(rm);
        }
    }
    return r;
}

// The other methods use _client without a null check, so the client must live as long as the
// session.
NetSession::NetSession() : eng::Node("NetSession"), version(game::GameVersion::text()) {
    _client = add<NetClient>();
    _client->connected.connect([this] { on_connected(); }, this);
    _client->disconnected.connect([this](std::string reason) { on_disconnected(reason); }, this);
    _client->received.connect([this](const Variant& m) { on_received(m); }, this);
}

NetSession::~NetSession() = default;

int NetSession::rtt() const { return _client->rtt_ms; }

// A slot that is not in the current member list gives "?", so callers always have something to
// show.
std::string NetSession::nick_of(int slot) const {
    for (const auto& m : room.list)
        if (m.slot == slot) return m.nick;
    return "?";
}

// Normalises the argument before comparing it with the address saved by store_token(), so a token
// from one relay is not returned for another.
std::string NetSession::stored_token(const std::string& address) const {
    if (!credentials) return {};
    if (credentials->get("net_token_server") != NetClient::normalise(address)) return {};
    return credentials->get("net_token");
}

// The token and its address are written and erased as a pair, since stored_token() needs both. An
// empty token means forget.
void NetSession::store_token(const std::string& token) {
    if (!credentials) return;
    if (token.empty()) {
        credentials->erase("net_token");
        credentials->erase("net_token_server");
    } else {
        credentials->set("net_token", token);
        credentials->set("net_token_server", _client->url);
    }
}

void NetSession::sign_in(const std::string& address, const std::string& l, const std::string& password) {
    Variant m = msg("login");
    m.set("login", l);
    m.set("pass", password);
    open_for(address, std::move(m));
}

void NetSession::sign_up(const std::string& address, const std::string& l, const std::string& n,
                         const std::string& password) {
    Variant m = msg("register");
    m.set("login", l);
    m.set("nick", n);
    m.set("pass", password);
    open_for(address, std::move(m));
}

void NetSession::sign_in_token(const std::string& address, const std::string& token) {
    Variant m = msg("auth");
    m.set("token", token);
    open_for(address, std::move(m));
}

// The address is checked before _pending is set, so a refused address leaves the new message
// neither sent nor waiting.
void NetSession::open_for(const std::string& address, Variant pending) {
    error_text.clear();
    error_code.clear();
    std::string url = NetClient::normalise(address);
    // A password or token crosses plain "ws" only to this machine.
    if (url.rfind("ws://", 0) == 0 && !NetClient::is_loopback(NetClient::host_of(url))) {
        error_text = eng::tr("NET_INSECURE");
        // Only a running attempt falls back to offline; a session that is online or in a game
        // keeps its phase.
        if (phase == "connecting") phase = "offline";
        status.clear();
        changed.emit();
        return;
    }
    _pending = std::move(pending);
    // Already connected to this relay: the message goes out with no change of phase. _pending is
    // emptied so that a later on_connected() does not send it again.
    if (_client->is_open() && _client->url == url) {
        _client->send(_pending);
        _pending = Variant();
        return;
    }
    // Must come before the phase becomes "connecting", or leave_world() would do nothing and
    // `left` would not be emitted.
    if (in_game()) leave_world("left");
    phase = "connecting";
    status = eng::tr("NET_CONNECTING");
    changed.emit();
    _client->connect_to(url);
}

// The phase stays "connecting" here; "auth_ok" is what turns it to "online".
void NetSession::on_connected() {
    status = eng::tr("NET_AUTHORIZING");
    changed.emit();
    if (!_pending.is_nil()) {
        _client->send(_pending);
        _pending = Variant();
    }
}

// The logout message has to go out before close(). The stored token is erased as well, so the next
// sign-in needs the password again or another token.
void NetSession::sign_out() {
    if (_client->is_open()) _client->send(msg("logout"));
    leave_world("logout");
    _client->close();
    store_token("");
    phase = "offline";
    status.clear();
    login.clear();
    nick.clear();
    rooms.clear();
    room = RoomInfo{};
    // Zero means no slot, and is_host() relies on that.
    my_slot = my_eid = 0;
    changed.emit();
}

void NetSession::refresh_rooms() { _client->send(msg("rooms")); }

// This and join_room() only ask. The phase turns to "game" when a "world" message arrives.
void NetSession::create_room(const std::string& name, const std::string& password, int max_players) {
    Variant m = msg("create");
    m.set("name", name);
    m.set("pass", password);
    m.set("max", max_players);
    _client->send(m);
}

void NetSession::join_room(int room_id, const std::string& password) {
    Variant m = msg("join");
    m.set("room", room_id);
    m.set("pass", password);
    _client->send(m);
}

// Clears the local state at once instead of waiting for the reply. When "left" comes later,
// leave_world() finds the phase already changed and emits nothing twice.
void NetSession::leave_room() {
    if (_client->is_open()) _client->send(msg("leave"));
    leave_world("left");
    room = RoomInfo{};
    my_slot = my_eid = 0;
    // An open connection that is not signed in stays "offline"; from any other phase it becomes
    // "online".
    phase = _client->is_open() ? (phase == "offline" ? "offline" : "online") : "offline";
    changed.emit();
}

void NetSession::kick(int slot) {
    Variant m = msg("kick");
    m.set("slot", slot);
    _client->send(m);
}

void NetSession::say(const std::string& text) {
    std::string t = trim(text);
    if (t.empty()) return;
    Variant m = msg("chat");
    m.set("text", t);
    _client->send(m);
}

void NetSession::send(const Variant& m) { _client->send(m); }

// The phase changes before the signal, so handlers see in_game() false and a nested call returns
// at once. Callers that clear the room and slot do so afterwards, so handlers can still read them.
void NetSession::leave_world(const std::string& reason) {
    if (phase != "game") return;
    phase = _client->is_open() ? "online" : "offline";
    left.emit(reason);
}

// Unlike sign_out(), this keeps login, nick and the stored token, so the player can sign in again
// with the token.
void NetSession::on_disconnected(const std::string& reason) {
    leave_world(reason);
    phase = "offline";
    status.clear();
    error_text = reason;
    error_code.clear();
    room = RoomInfo{};
    rooms.clear();
    my_slot = my_eid = 0;
    changed.emit();
    notice.emit(reason);
}

void NetSession::on_error(const Variant& m) {
    std::string code = m.get("code").as_string();
    std::string text = m.get("text").as_string();
    error_code = code;
    error_text = text.empty() ? code : text;
    if (code == "old_version") {
        std::string need = m.has("need") ? m.get("need").as_string(m.get("need").to_text()) : "?";
        error_text = eng::trf("NET_OLD_VERSION", {version, need});
    }
    // The refused token is erased, otherwise the next sign-in from the store would fail the same
    // way.
    if (code == "bad_token") {
        store_token("");
        leave_world(code);
        phase = "offline";
        status.clear();
    } else if (code == "replaced" || code == "kicked") {
        notice.emit(error_text);
    } else if (code == "not_authorized" || code == "wrong_game" || code == "wrong_protocol" || code == "old_version") {
        // Leaving play goes through the world's teardown first.
        leave_world(code);
        phase = "offline";
    } else if (code == "seat_taken" || code == "item_taken") {
        // A refusal during play is shown once as a notice; the text is then emptied so it does not
        // linger as the session's error. error_code stays.
        notice.emit(error_text);
        error_text.clear();
    }
    // Catches the codes not handled above, which would otherwise leave the phase at "connecting".
    if (phase == "connecting") {
        phase = "offline";
        status.clear();
    }
    changed.emit();
}

void NetSession::on_received(const Variant& m) {
    const std::string t = m.get("t").as_string();
    // A fitting welcome only stores the UDP port and returns. Another game or another version
    // falls through to the shared exit below, while a welcome without a version is accepted.
    if (t == "welcome") {
        udp_port = int(m.get("udp_port").as_int());
        if (m.get("game").as_string() != netp::GAME_ID) {
            error_text = eng::tr("NET_OTHER_GAME");
        } else if (m.has("version") && m.get("version").as_string() != version) {
            error_text = eng::trf("NET_OLD_VERSION", {version, m.get("version").as_string()});
        } else {
            return;
        }
        leave_world("left");
        _client->close();
        phase = "offline";
        status.clear();
        changed.emit();
    } else if (t == "error") {
        on_error(m);
    } else if (t == "auth_ok") {
        // A sign-in can succeed over a connection that is still in play, so the old world is left
        // before the account fields change.
        leave_world("left");
        login = m.get("login").as_string();
        nick = m.get("nick").as_string();
        stats = m.get("stats");
        store_token(m.get("token").as_string());
        phase = "online";
        status.clear();
        error_text.clear();
        changed.emit();
    } else if (t == "logged_out" || t == "bye") {
    } else if (t == "rooms") {
        rooms.clear();
        if (m.get("list").is_array()) {
            for (const Variant& r : m.get("list").as_array()) {
                RoomListing l;
                l.id = int(r.get("id").as_int());
                l.name = r.get("name").as_string();
                l.players = int(r.get("players").as_int());
                l.max = int(r.get("max").as_int());
                l.locked = r.get("locked").as_bool();
                l.host = r.get("host").as_string();
                rooms.push_back(l);
            }
        }
        online = int(m.get("online").as_int());
        rooms_changed.emit();
    } else if (t == "room") {
        room = RoomInfo::from(m);
        changed.emit();
        // Handed on as well as consumed, so listeners of `message` also learn of room changes.
        message.emit(m);
    } else if (t == "world") {
        // The room is replaced only if the message brings one. All fields are set before `changed`
        // and `joined` are emitted, so handlers read the new slot and an empty chat.
        if (m.get("room").is_dict()) room = RoomInfo::from(m.get("room"));
        my_slot = int(m.get("slot").as_int());
        my_eid = int(m.get("me").as_int());
        chat.clear();
        phase = "game";
        status.clear();
        error_text.clear();
        changed.emit();
        joined.emit(m);
    } else if (t == "left") {
        leave_world("left");
        room = RoomInfo{};
        my_slot = my_eid = 0;
        // A late "left" must not turn a signed-out session back to online.
        if (phase != "offline") phase = "online";
        changed.emit();
    } else if (t == "chat") {
        ChatLine line{m.get("from").as_string(), m.get("text").as_string()};
        // The oldest lines go first: with CHAT_KEEP at 200, the 201st line pushes out the first.
        chat.push_back(line);
        while (chat.size() > CHAT_KEEP) chat.pop_front();
        chat_received.emit(line.from, line.text);
    } else {
        // Types the session does not know go on to listeners. "logged_out" and "bye" have an empty
        // branch above so that they stop here.
        message.emit(m);
    }
}

}  // namespace game
