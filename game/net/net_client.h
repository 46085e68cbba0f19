#pragma once
// The game's one connection to the relay server: JSON text frames (one object each, type under
// "t") and binary state frames over a WebSocket, polled every frame on the game thread. It greets
// the server, measures the round trip, and turns every way of losing the link into a reason.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/variant.h"

namespace eng {
class WebSocket;
}

namespace game {

class NetClient : public eng::Node {
public:
    static constexpr double PING_EVERY = 2.0;
    static constexpr double CONNECT_TIMEOUT = 8.0;
    static constexpr size_t BUFFER = 8 * 1024 * 1024;
    static constexpr size_t MAX_FRAMES = 4096;
    static constexpr int BUILD = 1;

    NetClient();
    ~NetClient() override;

    std::string state = "offline";  // "offline", "connecting" or "open"
    std::string url;                 // the last address tried, normalised
    int rtt_ms = 0;
    std::string version;             // the game version text the hello carries (data/version.json)
    std::string ca_file;             // extra trusted certificates for "wss"
    // The monotonic millisecond clock. Test seam: tests may replace it.
    std::function<uint64_t()> now_ms;

    eng::Signal<> connected;
    eng::Signal<std::string> disconnected;
    eng::Signal<const eng::Variant&> received;
    eng::Signal<const std::vector<uint8_t>&> received_bytes;

    bool connect_to(const std::string& address);
    void close();
    bool is_open() const { return state == "open"; }
    void send(const eng::Variant& message);
    void send_bytes(const std::vector<uint8_t>& bytes);
    // One frame's work: the session's node update calls it with the frame time.
    void poll(double delta);

    // "ws://"/"wss://" kept, anything else gets "wss://"; blanks stripped.
    static std::string normalise(const std::string& address);
    static std::string host_of(const std::string& address);
    static bool is_loopback(const std::string& host);

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    void drop_socket();
    std::unique_ptr<eng::WebSocket> _ws;
    // A socket we closed, kept a moment so its last frames and the close frame go out.
    std::unique_ptr<eng::WebSocket> _closing;
    double _closing_for = 0.0;
    double _connect_timer = 0.0;
    double _ping_timer = 0.0;
    bool _greeted = false;
};

}  // namespace game
