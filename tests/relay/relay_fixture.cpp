#include "relay_fixture.h"

#include <chrono>
#include <stdexcept>

#include "game/net/net_client.h"
#include "game/net/net_session.h"

using game::NetSession;

LiveRelay::LiveRelay(bool udp, const std::string& tls_cert, const std::string& tls_key,
                     const std::function<void(relay::ServerConfig&)>& tune) {
    relay::ServerConfig cfg;
    cfg.port = 0;
    cfg.udp_port = 0;
    cfg.udp = udp;
    cfg.db_path = ":memory:";
    cfg.tls_cert = tls_cert;
    cfg.tls_key = tls_key;
    cfg.hub.hash_cost = relay::Accounts::Cost::Minimum;
    if (tune) tune(cfg);
    _server = std::make_unique<relay::Server>(cfg);
    std::string err;
    if (!_server->start(err)) throw std::runtime_error(err);
    port = _server->port();
    udp_port = _server->udp_port();
    _thread = std::thread([this] { _server->run(); });
}

LiveRelay::~LiveRelay() { stop(); }

void LiveRelay::stop() {
    if (!_thread.joinable()) return;
    _server->stop();
    _thread.join();
}

bool pump_until(std::initializer_list<NetSession*> sessions, const std::function<bool()>& pred, int timeout_ms,
                const std::function<void(double)>& also) {
    using clock = std::chrono::steady_clock;
    auto end = clock::now() + std::chrono::milliseconds(timeout_ms);
    auto last = clock::now();
    for (;;) {
        auto now = clock::now();
        double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        for (NetSession* s : sessions) s->client()->poll(dt);
        if (also) also(dt);
        if (pred()) return true;
        if (now > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
