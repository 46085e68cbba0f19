/*
 * Carries binary state packets over UDP and moves to the WebSocket when UDP cannot be opened or
 * goes quiet. start opens the socket, and poll sends hellos until an answer makes the path active,
 * then pings to keep proof that the server still replies. Snapshots from either path leave through
 * the one snapshot signal, so listeners need not know which is in use. A fallback is final until
 * stop or a new start clears it.
 */
#include "game/net/net_fast.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/net/udp_socket.h"
#include "game/net/net_client.h"
#include "net_protocol/codec.h"

namespace game {

NetFast::NetFast() : now_ms([] { return eng::Clock::ticks_msec(); }) {}

NetFast::~NetFast() { stop(); }

void NetFast::start(NetClient* connection, const std::string& host, int port, uint64_t k) {
    // stop must come first: it clears the fallback flag, and with that flag still set fall_back
    // would return at once without telling the server. It also drops the subscription to the
    // previous client.
    stop();
    client = connection;
    key = k;
    if (port <= 0) {
        fall_back();
        return;
    }
    _udp = std::make_unique<eng::UdpSocket>();
    std::string err;
    if (!_udp->open(host, port, err)) {
        _udp.reset();
        eng::Log::warnf("UDP: не удалось открыть %s:%d — состояния пойдут по WebSocket", host.c_str(), port);
        fall_back();
        return;
    }
    _running = true;
    active = false;
    fallback = false;
    _since_start = 0;
    _since_hello = HELLO_EVERY;  // the first hello goes at the first poll
    _silence = 0;
    _since_ping = 0;
    listen_frames();
}

void NetFast::stop() {
    if (_udp) _udp->close();
    _udp.reset();
    _running = false;
    active = false;
    fallback = false;
    // The client may be gone with its session; only a live node's signal is touched.
    if (auto* c = dynamic_cast<NetClient*>(eng::Node::from_instance_id(_frames_client)))
        c->received_bytes.disconnect(_frames_conn);
    _frames_client = 0;
    _frames_conn = 0;
}

NetClient* NetFast::live_client() const { return client.get(); }

void NetFast::listen_frames() {
    NetClient* c = live_client();
    // start and fall_back both end up here. Without this test a fallback would subscribe a second
    // time and each WebSocket snapshot would be emitted twice.
    if (!c || (_frames_client == client.id() && _frames_conn)) return;
    _frames_client = client.id();
    _frames_conn = c->received_bytes.connect([this](const std::vector<uint8_t>& b) { on_frame(b); });
}

void NetFast::on_frame(const std::vector<uint8_t>& b) {
    if (b.empty() || b[0] != netp::UDP_SNAPSHOT) return;
    ++snapshots;
    _silence = 0;
    snapshot.emit(b);
}

void NetFast::fall_back() {
    if (fallback) return;
    fallback = true;
    active = false;
    if (_udp) _udp->close();
    _udp.reset();
    _running = false;
    if (NetClient* c = live_client()) {
        eng::Variant m = eng::Variant::dict();
        m.set("t", "udp_off");
        c->send(m);
    }
    listen_frames();
}

void NetFast::poll(double seconds) {
    if (!_running || !_udp) return;
    std::vector<uint8_t> d;
    // The socket is tested again on each round, because a snapshot listener may call stop and
    // destroy it in the middle of the loop. The _running test after the loop is there for the same
    // reason.
    while (_udp && _udp->receive(d)) {
        if (d.empty()) continue;
        switch (d[0]) {
        case netp::UDP_HELLO_OK:
            active = true;
            _silence = 0;
            break;
        case netp::UDP_SNAPSHOT:
            active = true;
            ++snapshots;
            _silence = 0;
            snapshot.emit(d);
            break;
        case netp::UDP_PONG:
            // The length is checked before the four stamp bytes after the type byte are read.
            if (d.size() >= netp::PONG_BYTES) {
                uint32_t now = uint32_t(now_ms() & 0xFFFFFFFFu);
                rtt_ms = int(netp::wrap_diff(now, netp::get_u32(d.data() + 1)));
                _silence = 0;
            }
            break;
        default:
            break;
        }
    }
    if (!_running) return;
    _since_start += seconds;
    if (!active) {
        _since_hello += seconds;
        if (_since_hello >= HELLO_EVERY - 1e-6) {  // float sums of poll times fall just short
            _since_hello = 0;
            _udp->send(netp::hello(key));
        }
        if (_since_start > HELLO_GIVE_UP) {
            eng::Log::warn("UDP: сервер не отвечает — состояния пойдут по WebSocket");
            fall_back();
        }
        return;
    }
    // Silence counts only once the path is active. Pongs reset it too, so a server with no
    // snapshots to send does not cause a fallback.
    _silence += seconds;
    if (_silence > SILENCE_GIVE_UP) {
        eng::Log::warn("UDP: пакеты пропали — состояния пойдут по WebSocket");
        fall_back();
        return;
    }
    _since_ping += seconds;
    if (_since_ping >= PING_EVERY - 1e-6) {
        _since_ping = 0;
        _udp->send(netp::ping(key, uint32_t(now_ms() & 0xFFFFFFFFu)));
    }
}

void NetFast::send_states(const std::vector<uint8_t>& packet) {
    // Before the hello is answered, states already go out by UDP. After stop neither branch
    // applies and the packet is dropped.
    if (fallback) {
        if (NetClient* c = live_client()) c->send_bytes(packet);
    } else if (_running && _udp) {
        _udp->send(packet);
    }
}

std::string NetFast::transport_name() const {
    if (fallback) return "WS";
    if (active) return "UDP";
    return "…";
}

}  // namespace game
