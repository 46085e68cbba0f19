#pragma once
// The fast path for binary entity states: UDP to the relay server while it answers, binary
// WebSocket frames after a fallback (once per run). Snapshots are taken from both paths.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/node_ref.h"
#include "engine/core/signal.h"

namespace eng {
class UdpSocket;
}

namespace game {

class NetClient;

class NetFast {
public:
    static constexpr double HELLO_EVERY = 0.5;
    static constexpr double HELLO_GIVE_UP = 4.0;
    static constexpr double SILENCE_GIVE_UP = 5.0;
    static constexpr double PING_EVERY = 1.0;

    NetFast();
    ~NetFast();

    eng::NodeRef<NetClient> client;
    uint64_t key = 0;
    bool active = false;
    bool fallback = false;
    int rtt_ms = 0;
    int snapshots = 0;
    std::function<uint64_t()> now_ms;  // monotonic ms; test seam: tests may replace it

    eng::Signal<const std::vector<uint8_t>&> snapshot;

    void start(NetClient* connection, const std::string& host, int port, uint64_t key);
    void stop();
    void poll(double seconds);
    void send_states(const std::vector<uint8_t>& packet);
    std::string transport_name() const;
    bool running() const { return _running; }

private:
    void fall_back();
    void listen_frames();
    void on_frame(const std::vector<uint8_t>& bytes);

    std::unique_ptr<eng::UdpSocket> _udp;
    bool _running = false;
    double _since_start = 0, _since_hello = 0, _silence = 0, _since_ping = 0;
    int _frames_conn = 0;
    uint64_t _frames_client = 0;  // instance id of the client listened to
    NetClient* live_client() const;
};

}  // namespace game
