#pragma once
// The relay's network side: a WebSocket listener ("ws", or "wss" with a certificate), the UDP
// port and the hub on one thread, which also makes the snapshots of its first rooms; further
// rooms on a few workers, each ticking its own; password hashing on a small pool.
#include <memory>
#include <string>

#include "relay/hub.h"

namespace relay {

struct ServerConfig {
    std::string bind = "127.0.0.1";
    int port = 8765;      // 0 picks a free port
    int udp_port = -1;    // -1: the WebSocket port's number; 0: any free port
    bool udp = true;
    std::string tls_cert, tls_key;
    std::string db_path = "relay.db";
    size_t max_connections = 4000;
    size_t max_unsigned = 1000;       // connections not signed in; the rest is kept for members
    size_t max_per_address = 32;      // open at once; also the burst of new connections an address may make
    double opens_per_second = 4.0;    // new connections per address and second past that burst
    size_t max_out_bytes = 256 * 1024;  // output waiting for a reader that lags; more closes it
    int handshake_ms = 5000;
    int silence_ms = 30000;  // a connection that sends nothing (not even a pong) this long is closed
    int workers = 3;         // threads that tick the rooms' snapshots beyond own_rooms; 0: all on the server's one thread
    size_t own_rooms = 64;   // rooms whose snapshots the server's own thread makes before workers take the rest
    HubConfig hub;
};

class Server {
public:
    explicit Server(ServerConfig cfg);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the database and binds the ports. False with a message in error.
    bool start(std::string& error);
    int port() const;
    int udp_port() const;  // 0 without UDP
    bool tls() const;
    // Serves until stop(); stop() may come from any thread.
    void run();
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};

}  // namespace relay
