/*
 * Keeps one WebSocket connection to a server and turns its traffic into signals. connect_to() only
 * begins the attempt; poll(), run every frame through _process(), does the rest: it times out a
 * slow connect, sends the hello, pings, hands out received frames and reports the end. Receivers
 * may close or replace the connection from inside a signal, so poll() checks _ws again after
 * emitting. Connections dropped by the caller finish their closing in _closing, apart from the
 * current one.
 */
#include "game/net/net_client.h"

#include "engine/core/clock.h"
#include "engine/io/json_io.h"
#include "engine/io/translation.h"
#include "engine/net/web_socket.h"
#include "game/core/game_version.h"
#include "net_protocol/codec.h"

namespace game {

using eng::Variant;

namespace {

std::string strip(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

}  // namespace

NetClient::NetClient()
    : eng::Node("NetClient"), version(game::GameVersion::text()), now_ms([] { return eng::Clock::ticks_msec(); }) {}
NetClient::~NetClient() = default;

void NetClient::_ready() { set_process(true); }
void NetClient::_process(double delta) { poll(delta); }

std::string NetClient::normalise(const std::string& address) {
    std::string a = strip(address);
    if (a.empty()) return a;
    if (a.rfind("ws://", 0) != 0 && a.rfind("wss://", 0) != 0) a = "wss://" + a;
    return a;
}

std::string NetClient::host_of(const std::string& address) {
    std::string a = strip(address);
    if (a.rfind("wss://", 0) == 0) a = a.substr(6);
    if (a.rfind("ws://", 0) == 0) a = a.substr(5);
    a = a.substr(0, a.find('/'));
    // A bracketed IPv6 address contains colons itself, so it is cut at the bracket and not at the
    // first colon: "[::1]:9000" gives "::1", "host:9000/room" gives "host".
    if (!a.empty() && a[0] == '[') {
        size_t close = a.find(']');
        return a.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    return a.substr(0, a.find(':'));
}

bool NetClient::is_loopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// True means that the attempt has started, not that the server answered; that comes later as
// `connected` or `disconnected`. When it returns false, `disconnected` has already been emitted
// with the reason. An existing connection is dropped first, even if the new address turns out to
// be empty.
bool NetClient::connect_to(const std::string& address) {
    drop_socket();
    state = "offline";
    std::string a = strip(address);
    if (a.empty()) {
        disconnected.emit(eng::tr("NET_NO_ADDRESS"));
        return false;
    }
    url = normalise(a);
    _ws = std::make_unique<eng::WebSocket>();
    eng::WebSocket::Options opt;
    opt.max_message = BUFFER;
    opt.max_queue = MAX_FRAMES;
    opt.ca_file = ca_file;
    std::string err;
    if (!_ws->connect(url, opt, err)) {
        _ws.reset();
        disconnected.emit(eng::trf("NET_CONNECT_FAILED", {err}));
        return false;
    }
    state = "connecting";
    _connect_timer = 0.0;
    _greeted = false;
    return true;
}

void NetClient::drop_socket() {
    if (!_ws) return;
    _ws->close();
    if (_ws->state() == eng::WebSocket::State::Closing) {
        // The closing handshake needs further polling, so the socket is parked here and _ws is
        // free for a new connection at once. A socket still parked from an earlier drop is
        // destroyed by this assignment.
        _closing = std::move(_ws);
        _closing_for = 0.0;
    }
    _ws.reset();
}

// Emits no `disconnected`: that signal reports failures and closes the caller did not ask for
// through this method.
void NetClient::close() {
    drop_socket();
    state = "offline";
}

void NetClient::send(const Variant& message) {
    // Messages sent while not open are discarded, not queued for later.
    if (!is_open() || !_ws) return;
    // With its default handler dump() throws on invalid UTF-8; the replace handler puts in a
    // substitute character, so odd text in a message cannot end the game.
    _ws->send_text(eng::JsonIO::from_variant(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void NetClient::send_bytes(const std::vector<uint8_t>& bytes) {
    if (!is_open() || !_ws) return;
    _ws->send_binary(bytes);
}

void NetClient::poll(double delta) {
    if (_closing) {
        _closing->poll();
        _closing_for += delta;
        // Two seconds is the limit for a peer that does not complete the close; then the socket is
        // destroyed regardless.
        if (_closing->state() == eng::WebSocket::State::Closed || _closing_for > 2.0) _closing.reset();
    }
    if (!_ws) return;
    _ws->poll();
    if (!_ws) return;
    using S = eng::WebSocket::State;
    S s = _ws->state();
    if (s == S::Connecting) {
        _connect_timer += delta;
        if (_connect_timer > CONNECT_TIMEOUT) {
            drop_socket();
            state = "offline";
            disconnected.emit(eng::tr("NET_NO_ANSWER"));
        }
        return;
    }
    if (s == S::Open && !_greeted) {
        {
            _greeted = true;
            // The state changes before the hello goes out and before `connected` is emitted, so
            // receivers see an open client. The hello is sent ahead of the signal to be the first
            // message, whatever receivers send.
            state = "open";
            Variant hello = Variant::dict();
            hello.set("t", "hello");
            hello.set("game", netp::GAME_ID);
            hello.set("protocol", netp::PROTOCOL);
            hello.set("build", BUILD);
            hello.set("version", version);
            send(hello);
            connected.emit();
            if (!_ws) return;  // a receiver closed or replaced the connection
            // Starting the timer full makes the first ping go out in this same poll, so a
            // round-trip time is known early.
            _ping_timer = PING_EVERY;
        }
    } else if (s == S::Open) {
        _ping_timer += delta;
    }
    if (s == S::Open && _ping_timer >= PING_EVERY) {
        {
            _ping_timer = 0.0;
            Variant ping = Variant::dict();
            ping.set("t", "ping");
            ping.set("t0", int64_t(now_ms()));
            send(ping);
        }
    }
    // Frames that came before a close are still taken.
    if (_greeted) {
        eng::WebSocket* ws = _ws.get();
        eng::WebSocket::Frame f;
        // A receiver may drop or replace the socket during an emit. The pointer comparison comes
        // first, so next_frame() is not called on a socket that is gone.
        while (_ws.get() == ws && is_open() && ws->next_frame(f)) {
            if (f.binary) {
                received_bytes.emit(std::vector<uint8_t>(f.data.begin(), f.data.end()));
                continue;
            }
            auto j = eng::JsonIO::parse(f.data);  // capped in depth and size
            // Text that is not a JSON object is ignored, and the connection stays up.
            if (!j || !j->is_object()) continue;
            Variant msg = eng::JsonIO::to_variant(*j);
            if (msg.get("t").as_string() == "pong") {
                // The server echoes our own time: one that is not a recent past moment of ours
                // (forged, or from another clock) measures nothing.
                constexpr int64_t MAX_RTT_MS = 60000;
                const Variant& t0 = msg.get("t0");
                int64_t now = int64_t(now_ms());
                // With now at 100000, a t0 from 40000 to 100000 is accepted; 99950 gives 50 ms.
                // The bounds also keep the difference small enough for the int. The result is
                // reported back to the server.
                if (t0.is_int() && t0.as_int() <= now && t0.as_int() >= now - MAX_RTT_MS) {
                    rtt_ms = int(now - t0.as_int());
                    Variant rtt = Variant::dict();
                    rtt.set("t", "rtt");
                    rtt.set("ms", rtt_ms);
                    send(rtt);
                }
                continue;
            }
            received.emit(msg);
        }
        // The state read earlier belonged to the old socket; a replacement gets its turn at the
        // next poll.
        if (_ws.get() != ws) return;
        // Read again because the state may have changed while frames were handed out.
        s = _ws->state();
    }
    if (s == S::Closed) {
        bool opened = _ws->was_open();
        int code = _ws->close_code();
        std::string reason = _ws->close_reason();
        // Code and reason are copied first, and the socket is released before any signal, so a
        // receiver of `disconnected` can call connect_to() without its new socket being reset
        // here.
        _ws.reset();
        state = "offline";
        // The most specific text wins: never opened, then the server's own reason, then a lost
        // connection for code -1, and last the bare close code.
        if (!opened) disconnected.emit(eng::trf("NET_CONNECT_FAILED", {url}));
        else if (!reason.empty()) disconnected.emit(reason);
        else if (code == -1) disconnected.emit(eng::tr("NET_LOST"));
        else disconnected.emit(eng::trf("NET_CLOSED", {code}));
    }
}

}  // namespace game
