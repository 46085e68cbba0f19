#pragma once
// A real relay server on 127.0.0.1 (free ports, accounts in memory) on its own thread, and
// helpers that poll sessions until something happens.
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "relay/server.h"

namespace game {
class NetSession;
}

class LiveRelay {
public:
    explicit LiveRelay(bool udp = true, const std::string& tls_cert = {}, const std::string& tls_key = {},
                       const std::function<void(relay::ServerConfig&)>& tune = {});
    ~LiveRelay();
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/ws"; }
    void stop();
    int port = 0;
    int udp_port = 0;

private:
    std::unique_ptr<relay::Server> _server;
    std::thread _thread;
};

// Polls every session's connection (and `also`) until pred holds or timeout_ms pass.
bool pump_until(std::initializer_list<game::NetSession*> sessions, const std::function<bool()>& pred,
                int timeout_ms = 3000, const std::function<void(double)>& also = {});
