// The relay server for online play: sign-in, rooms, chat and the state relay.
#include <pthread.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "relay/server.h"

namespace {

// The whole text must be a decimal number within lo..hi, and out is written only on success, so a
// rejected value leaves the caller's default in place. "80x" fails because strtol stops at the x.
// Empty text needs its own test, since strtol would return 0 with end already at the terminator.
bool read_int(const std::string& text, int lo, int hi, int& out) {
    char* end = nullptr;
    // The range is checked while the value is still a long: a number too big for long comes back
    // clamped to its limit and fails there, before the cast to int could cut it down.
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || !end || *end != '\0' || v < lo || v > hi) return false;
    out = int(v);
    return true;
}

void usage() {
    std::printf(
        "kolbrant2-relay [switches]\n"
        "  --port=N         WebSocket port (default 8765; 0 picks a free one)\n"
        "  --bind=ADDR      address to listen on (default 127.0.0.1)\n"
        "  --udp-port=N     UDP port for states (default: the WebSocket port; 0 picks a free one)\n"
        "  --no-udp         no UDP port: states travel over the WebSocket\n"
        "  --tls-cert=FILE  certificate chain (PEM); with --tls-key serves wss\n"
        "  --tls-key=FILE   private key (PEM)\n"
        "  --db=FILE        account store (default kolbrant2-relay.db)\n"
        "  --tick-hz=N      snapshot rate (default 30)\n"
        "  --workers=N      threads that make the snapshots of rooms beyond the server's own first 64\n"
        "                   (default 3; 0: all on the server's own thread)\n"
        "  --hash-cost=min  cheapest password hashing (tests only)\n");
}

}  // namespace

// Exit status is 2 for a bad command line, 1 when the server can't start, and 0 after help or a
// normal stop.
int main(int argc, char** argv) {
    relay::ServerConfig cfg;
    cfg.db_path = "kolbrant2-relay.db";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Gives the text after the key, or nullptr if the argument doesn't begin with it:
        // "--port=9000" yields "9000", while "--port" falls through to the unknown switch. The
        // pointer leads into a, so it lasts for this pass of the loop only.
        auto val = [&](const char* key) -> const char* {
            size_t n = std::char_traits<char>::length(key);
            return a.compare(0, n, key) == 0 ? a.c_str() + n : nullptr;
        };
        const char* v = nullptr;
        bool ok = true;
        if ((v = val("--port="))) ok = read_int(v, 0, 65535, cfg.port);
        else if ((v = val("--udp-port="))) ok = read_int(v, 0, 65535, cfg.udp_port);
        else if ((v = val("--tick-hz="))) ok = read_int(v, 1, 120, cfg.hub.tick_hz);
        else if ((v = val("--workers="))) ok = read_int(v, 0, 64, cfg.workers);
        else if ((v = val("--bind="))) cfg.bind = v;
        else if ((v = val("--tls-cert="))) cfg.tls_cert = v;
        else if ((v = val("--tls-key="))) cfg.tls_key = v;
        else if ((v = val("--db="))) cfg.db_path = v;
        else if ((v = val("--hash-cost="))) {
            ok = std::string(v) == "min" || std::string(v) == "interactive";
            if (std::string(v) == "min") cfg.hub.hash_cost = relay::Accounts::Cost::Minimum;
        } else if (a == "--no-udp") cfg.udp = false;
        else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "relay: unknown switch '%s'\n", a.c_str());
            usage();
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "relay: bad value in '%s'\n", a.c_str());
            return 2;
        }
    }
    if (cfg.tls_cert.empty() != cfg.tls_key.empty()) {
        std::fprintf(stderr, "relay: --tls-cert and --tls-key go together\n");
        return 2;
    }

    // Every connection is a descriptor: take all the system allows.
    rlimit lim{};
    // If either call fails, the server carries on with the limit it has.
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }

    // Signals wait on their own thread, which stops the server cleanly.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Threads inherit the mask of their creator, so this comes before any is started here; an
    // unblocked thread could take the signal and its default action would end the process.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    relay::Server server(cfg);
    std::string err;
    if (!server.start(err)) {
        std::fprintf(stderr, "relay: %s\n", err.c_str());
        return 1;
    }
    // The ports come from the server because a configured 0 means the system chose one.
    std::printf("relay: listening on %s://%s:%d/ws, UDP %d\n", server.tls() ? "wss" : "ws", cfg.bind.c_str(),
                server.port(), server.udp_port());
    std::fflush(stdout);
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&set, &sig);
        server.stop();
    });
    server.run();
    std::printf("relay: stopped\n");
    std::fflush(stdout);
    // The waiter may still block when run ended without a signal.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // The waiter holds references to set and server, so it must finish before main's locals are
    // destroyed.
    waiter.join();
    return 0;
}
