#pragma once
// A WebSocket client ("ws" and "wss") driven by poll() from the game thread: no threads, no
// blocking. "wss" verifies the certificate chain against the system store (plus an optional CA
// file) and the host name.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace eng {

class WebSocket {
public:
    enum class State { Closed, Connecting, Open, Closing };
    struct Options {
        size_t max_message = 8 * 1024 * 1024;
        size_t max_queue = 4096;  // frames waiting on either side
        std::string ca_file;      // extra trusted certificates (PEM), for a private server
    };
    struct Frame {
        bool binary = false;
        std::string data;
    };

    WebSocket();
    ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // Starts connecting; false (with error filled) when the address cannot even be tried.
    bool connect(const std::string& url, const Options& options, std::string& error);
    // Runs whatever the network has ready; call once per frame.
    void poll();
    State state() const;
    // Whether the handshake ever completed for this connection.
    bool was_open() const;
    // Queued for sending; false unless open or when the queue is full.
    bool send_text(std::string text);
    bool send_binary(const std::vector<uint8_t>& bytes);
    // The next received frame, in order.
    bool next_frame(Frame& out);
    // Starts a clean close; the state turns Closed once done (or at once when not open).
    void close(int code = 1000, const std::string& reason = {});
    // After Closed: the peer's close code (-1 when the connection just ended) and reason.
    int close_code() const;
    const std::string& close_reason() const;
    // The transport's last error text ("" none).
    const std::string& error() const;

    // Parts of a "ws://host:port/path" address; false when malformed.
    struct Url {
        bool tls = false;
        std::string host;
        std::string port;
        std::string path = "/";
    };
    static bool parse_url(const std::string& url, Url& out);

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};

}  // namespace eng
