// The relay under a hostile flood on loopback: honest members ping it while hostile clients send
// malformed, nested and forged messages as fast as they can. Prints the honest round trip (p50,
// p99) idle and under the flood, the relay thread's CPU, and how often hostile clients were cut off.
//   relay_siege [hostile clients = 50] [messages a second in all = 40000] [seconds = 20]
#include <pthread.h>
#include <time.h>

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net_protocol/codec.h"
#include "relay/server.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

using steady = std::chrono::steady_clock;
double now_ms() { return std::chrono::duration<double, std::milli>(steady::now().time_since_epoch()).count(); }

double thread_cpu_s(std::thread& t) {
    clockid_t id;
    pthread_getcpuclockid(t.native_handle(), &id);
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

const char* HELLO = R"({"t":"hello","game":"kolbrant2","protocol":2,"build":1})";

struct Client {
    asio::io_context ioc;
    ws::stream<tcp::socket> s{ioc};
    bool open(int port, const std::string& from) {
        beast::error_code ec;
        auto& sock = s.next_layer();
        sock.open(tcp::v4(), ec);
        if (!ec) sock.bind(tcp::endpoint(asio::ip::make_address(from), 0), ec);
        if (!ec) sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), uint16_t(port)), ec);
        if (!ec) s.handshake("127.0.0.1", "/ws", ec);
        return !ec;
    }
    bool say(const std::string& text, bool binary = false) {
        beast::error_code ec;
        s.binary(binary);
        s.write(asio::buffer(text), ec);
        return !ec;
    }
    std::string read() {
        beast::flat_buffer b;
        beast::error_code ec;
        s.read(b, ec);
        return ec ? std::string() : beast::buffers_to_string(b.data());
    }
    // Hostile clients throw away whatever comes, below the WebSocket.
    bool drain() {
        beast::error_code ec;
        auto& sock = s.next_layer();
        char buf[65536];
        while (sock.available(ec) > 0 && !ec) {
            sock.read_some(asio::buffer(buf), ec);
            if (ec) return false;
        }
        return !ec;
    }
};

std::string hostile_message(std::mt19937& rng) {
    switch (rng() % 9) {
        case 0: return "{\"t\":\"ping\",\"t0\":\"" + std::string(2000, 'x') + "\"}";
        case 1: return "{\"t\":\"ping\",\"t0\":" + std::string(30, '[') + std::string(30, ']') + "}";
        case 2: return std::string(64, '[') + "1" + std::string(64, ']');
        case 3: return R"({"t":"kick","slot":1})";
        case 4: return R"({"t":"chat","text":"forged"})";
        case 5: return R"({"t":"login","login":"honest0","pass":"guess"})";
        case 6: return "{\"t\":\"join\",\"room\":" + std::to_string(rng() % 5) + "}";
        case 7: return "{garbage " + std::to_string(rng());
        default: return HELLO;
    }
}

double pct(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    int hostile = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    int rate = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40000;
    double seconds = argc > 3 ? std::max(1.0, std::atof(argv[3])) : 20.0;
    const int honest = 10;

    relay::ServerConfig cfg;
    cfg.port = 0;
    cfg.udp = false;
    cfg.db_path = ":memory:";
    cfg.hub.hash_cost = relay::Accounts::Cost::Minimum;
    relay::Server server(cfg);
    std::string err;
    if (!server.start(err)) {
        std::fprintf(stderr, "relay_siege: %s\n", err.c_str());
        return 1;
    }
    std::thread srv([&] { server.run(); });
    const int port = server.port();

    // Honest members in one room, each pinging 30 times a second from its own thread.
    std::atomic<int> phase{0};  // 0 warm-up, 1 idle measure, 2 flood measure, 3 stop
    std::mutex mu;
    std::vector<double> rtt[3];
    std::atomic<int> honest_ready{0}, honest_lost{0};
    std::vector<std::thread> honest_threads;
    for (int h = 0; h < honest; ++h) {
        honest_threads.emplace_back([&, h] {
            Client c;
            if (!c.open(port, "127.0.0.1")) return void(++honest_lost);
            c.say(HELLO);
            const std::string reg = R"({"t":"register","login":"honest)" + std::to_string(h) + R"(","nick":"H","pass":"p"})";
            c.say(reg);
            for (;;) {
                std::string m = c.read();
                if (m.empty()) return void(++honest_lost);
                if (m.find("auth_ok") != std::string::npos) break;
                if (m.find("\"busy\"") != std::string::npos) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    c.say(reg);
                }
            }
            if (h == 0) c.say(R"({"t":"create","name":"Honest","pass":"","max":16})");
            else c.say(R"({"t":"join","room":1,"pass":""})");
            ++honest_ready;
            int seq = 0;
            double next = now_ms();
            while (phase < 3) {
                next += 1000.0 / 30.0;
                std::this_thread::sleep_until(steady::time_point(std::chrono::duration_cast<steady::duration>(
                    std::chrono::duration<double, std::milli>(next))));
                double t0 = now_ms();
                std::string want = "\"t0\":" + std::to_string(++seq) + "}";
                if (!c.say(R"({"t":"ping","t0":)" + std::to_string(seq) + "}")) return void(++honest_lost);
                for (;;) {
                    std::string m = c.read();
                    if (m.empty()) return void(++honest_lost);
                    if (m.find("pong") != std::string::npos && m.find(want) != std::string::npos) break;
                }
                int p = phase;
                if (p == 1 || p == 2) {
                    std::lock_guard<std::mutex> l(mu);
                    rtt[p].push_back(now_ms() - t0);
                }
            }
        });
    }
    while (honest_ready + honest_lost < honest) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::this_thread::sleep_for(std::chrono::seconds(1));
    phase = 1;
    std::this_thread::sleep_for(std::chrono::seconds(5));
    double cpu_idle0 = thread_cpu_s(srv);

    // Hostile clients, ten to a thread, from addresses of their own.
    std::atomic<long> sent{0}, cut{0};
    std::atomic<bool> flood{true};
    std::vector<std::thread> hostile_threads;
    const int per_thread = 10;
    for (int t = 0; t * per_thread < hostile; ++t) {
        hostile_threads.emplace_back([&, t] {
            std::mt19937 rng(uint32_t(t + 1));
            int n = std::min(per_thread, hostile - t * per_thread);
            std::string from = "127.0.1." + std::to_string(t + 1);
            std::vector<std::unique_ptr<Client>> cs(static_cast<size_t>(n));
            double per_ms = double(rate) / hostile / 1000.0 * n;  // this thread's messages per ms
            double start = now_ms();
            long mine = 0;
            while (flood) {
                for (auto& c : cs) {
                    if (!c) {
                        c = std::make_unique<Client>();
                        if (!c->open(port, from)) {
                            c.reset();
                            continue;
                        }
                    }
                    bool ok = rng() % 10 == 0 ? c->say(std::string(rng() % 64, char(rng())), true)
                                              : c->say(hostile_message(rng));
                    ok = ok && c->drain();
                    if (!ok) {
                        ++cut;
                        c.reset();
                    }
                    ++mine;
                }
                while (flood && double(mine) > (now_ms() - start) * per_ms)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            sent += mine;
        });
    }
    double cpu0 = thread_cpu_s(srv), wall0 = now_ms();
    phase = 2;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double cpu = thread_cpu_s(srv) - cpu0, wall = (now_ms() - wall0) / 1000.0;
    flood = false;
    for (auto& t : hostile_threads) t.join();
    phase = 3;
    for (auto& t : honest_threads) t.join();
    server.stop();
    srv.join();
    (void)cpu_idle0;

    std::printf("relay_siege: %d honest members, %d hostile clients, %.1f s of flood\n", honest, hostile, wall);
    std::printf("  hostile messages sent: %ld (%.0f a second), connections cut off: %ld\n", long(sent),
                double(sent) / wall, long(cut));
    std::printf("  relay CPU under the flood: %.1f %% of one core\n", 100.0 * cpu / wall);
    std::printf("  honest ping idle:  p50 %.2f ms, p99 %.2f ms (%zu pings)\n", pct(rtt[1], 0.5), pct(rtt[1], 0.99),
                rtt[1].size());
    std::printf("  honest ping flood: p50 %.2f ms, p99 %.2f ms (%zu pings), honest connections lost: %d\n",
                pct(rtt[2], 0.5), pct(rtt[2], 0.99), rtt[2].size(), int(honest_lost));
    return 0;
}
