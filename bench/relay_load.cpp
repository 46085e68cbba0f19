// The relay under load on loopback, with a world in every room. Each room's host registers
// jeeps ("ent_new"), half the members take a driver's seat and a fifth a passenger's (seat,
// owner), and every owned body sends moving states at 30 Hz: over UDP, or with --ws as binary
// WebSocket frames after "udp_off". Positions are real (jeeps circle near two bases 3.6 km
// apart, a tenth anywhere on the map; walkers circle on foot), so a relay that thins far
// records meets the spread a real room has.
//
// Our relay runs in a child process forked from this one (all of its threads are counted); with
// --node=FILE the plain Node.js baseline (bench/relay_node.js) runs instead. Both serve the same
// clients, which speak the game's own protocol (the subset the baseline knows: hello, register,
// rooms, create, join, world, ent_new, seat, owner, ping, udp_off, states and snapshots). The
// clients are the bench's own: raw sockets in one epoll loop, kernel receive stamps on UDP, so
// their own load adds little to what they measure.
//
// Prints per case: the relay's CPU (all its threads) per delivered record, per offered record (the
// full fan-out's count, the same for any relay: a relay that leaves far records out is not
// charged more for each one it still sends) and per snapshot, the latency a state gains from its
// send to another member's receive (p50, p99), what is added after the tick, and bytes a second
// down per client. One "RESULT" line per case for scripts.
// "Added after the tick" is each snapshot's kernel receive time less its stamp. Our relay ticks
// each room at its own whole millisecond of the period and stamps the snapshot with that
// scheduled moment, not with the moment a worker got to the room, so waiting for a worker counts;
// the Node.js relay stamps its tick's start. The old reading is printed too (snapshots grouped by
// stamps close together, measured from the group's earliest stamp and from its first delivery): it
// is right only while every room ticks at one moment, as with --together (our relay's rooms all at
// phase 0, the way it ticked before) or the Node.js relay; with spread rooms it means nothing.
// With --polling the clients never sleep: their loop polls its sockets without blocking, on a core
// of its own (the last of the run's cores unless the core lists say otherwise), and the relay
// gets the others. A sleeping client makes the relay's send pay for waking it (on loopback, in a
// virtual machine, a wake-up across cores); clients on other machines cost the relay no such
// wake-up. The same for either relay; the default (sleeping clients) is the older reading.
//   relay_load [--case=load|bytes|all] [--players=N] [--rooms=N] [--vehicles=N a room]
//              [--seconds=S] [--ws] [--together] [--polling] [--workers=N] [--tick-step=MS] (of ours)
//              [--node=FILE] [--node-bin=PATH]
//              [--relay-cores=LIST --client-cores=LIST]
// Run it on the relay's cores: taskset -c 8-10 build/bench/relay_load. The two core lists ("8-9",
// "10") keep the relay and the clients apart, so neither's load lands on the other's cores.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "net_protocol/codec.h"
#include "relay/server.h"

namespace {

using json = nlohmann::json;

int64_t mono_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
int64_t real_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
const int64_t T0 = mono_ns();
double secs() { return double(mono_ns() - T0) * 1e-9; }
// Both relays stamp snapshots with the monotonic clock in ms mod 2^32.
uint32_t stamp_ms() { return uint32_t(mono_ns() / 1000000); }

std::string load_text() {
    char buf[128] = {};
    FILE* f = std::fopen("/proc/loadavg", "r");
    if (f) {
        if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
        std::fclose(f);
    }
    std::string s(buf);
    // The three averages only.
    size_t cut = 0;
    for (int i = 0; i < 3 && cut != std::string::npos; ++i) cut = s.find(' ', cut + 1);
    return cut == std::string::npos ? s : s.substr(0, cut);
}

std::string cores_text() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "?";
    std::string out;
    int n = int(std::thread::hardware_concurrency());
    for (int i = 0; i < std::max(n, 1); ++i) {
        if (!CPU_ISSET(i, &set)) continue;
        int j = i;
        while (j + 1 < n && CPU_ISSET(j + 1, &set)) ++j;
        if (!out.empty()) out += ",";
        out += j > i ? std::to_string(i) + "-" + std::to_string(j) : std::to_string(i);
        i = j;
    }
    return out;
}

// CPU seconds of a whole process (every thread, living or gone) and of its living threads.
double proc_cpu_s(pid_t pid, const std::string& sub = "") {
    std::string path = "/proc/" + std::to_string(pid) + sub + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    char buf[1024] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');
    if (!p) return 0;
    // Fields after the name: state(3) ... utime(14) stime(15).
    unsigned long ut = 0, st = 0;
    int field = 2;
    for (const char* q = p + 1; *q && field < 15; ++q)
        if (*q == ' ') {
            ++field;
            if (field == 14) ut = std::strtoul(q + 1, nullptr, 10);
            if (field == 15) st = std::strtoul(q + 1, nullptr, 10);
        }
    return double(ut + st) / double(sysconf(_SC_CLK_TCK));
}

std::vector<std::pair<int, double>> thread_cpu(pid_t pid) {
    std::vector<std::pair<int, double>> out;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        int tid = std::atoi(e->d_name);
        if (tid > 0) out.push_back({tid, proc_cpu_s(pid, "/task/" + std::to_string(tid))});
    }
    closedir(d);
    return out;
}

// Times the relay's living threads went to sleep (voluntary switches): its wake-ups.
uint64_t sleeps_of(pid_t pid) {
    uint64_t total = 0;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        if (std::atoi(e->d_name) <= 0) continue;
        FILE* f = std::fopen((dir + "/" + e->d_name + "/status").c_str(), "r");
        if (!f) continue;
        char line[256];
        unsigned long long n = 0;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &n) == 1) total += n;
        std::fclose(f);
    }
    closedir(d);
    return total;
}

double pct_of(std::vector<double>& v, double q) {
    if (v.empty()) return 0.0;
    size_t k = std::min(v.size() - 1, size_t(q * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

// "8-9,11" -> the set; false when it does not read.
bool parse_cores(const std::string& text, cpu_set_t& set) {
    CPU_ZERO(&set);
    const char* p = text.c_str();
    bool any = false;
    while (*p) {
        char* end = nullptr;
        long a = std::strtol(p, &end, 10), b = a;
        if (end == p || a < 0 || a >= CPU_SETSIZE) return false;
        p = end;
        if (*p == '-') {
            b = std::strtol(p + 1, &end, 10);
            if (end == p + 1 || b < a || b >= CPU_SETSIZE) return false;
            p = end;
        }
        for (long i = a; i <= b; ++i) CPU_SET(int(i), &set);
        any = true;
        if (*p == ',') ++p;
        else if (*p) return false;
    }
    return any;
}

cpu_set_t g_start_cores;  // what the run was given: each case starts from it

void pin(const std::string& cores) {
    cpu_set_t set;
    if (!cores.empty() && parse_cores(cores, set)) sched_setaffinity(0, sizeof set, &set);
}

// ---- the relay under test ----

struct Relay {
    pid_t pid = 0;
    int ctl = -1;  // ours stops when this closes
    int port = 0, udp = 0;
    bool node = false;
};

bool read_listening(int fd, Relay& r) {
    std::string got;
    int64_t end = mono_ns() + int64_t(20e9);
    while (mono_ns() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
        size_t at = got.find("ws://127.0.0.1:");
        if (at != std::string::npos && got.find('\n', at) != std::string::npos)
            return std::sscanf(got.c_str() + at, "ws://127.0.0.1:%d/ws, UDP %d", &r.port, &r.udp) == 2;
    }
    std::fprintf(stderr, "relay_load: the relay did not start: %s\n", got.c_str());
    return false;
}

Relay start_ours(int players, const std::string& cores, bool together, int workers, int step) {
    Relay r;
    int up[2], ctl[2];
    if (pipe(up) != 0 || pipe(ctl) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        pin(cores);
        close(up[0]);
        close(ctl[1]);
        relay::ServerConfig cfg;
        cfg.port = 0;
        cfg.udp_port = 0;
        cfg.db_path = ":memory:";
        cfg.hub.hash_cost = relay::Accounts::Cost::Minimum;
        // All players come from one address here, and all register at once.
        cfg.max_per_address = cfg.max_unsigned = size_t(players) + 16;
        cfg.hub.register_per_address = players;
        cfg.hub.register_total = 2 * players;  // one address that made an account takes only 3/4 of it
        cfg.hub.max_hash_jobs = 4 * players;
        cfg.hub.spread_ticks = !together;
        if (workers >= 0) cfg.workers = workers;
        if (step > 0) cfg.hub.tick_step_ms = step;
        relay::Server server(cfg);
        std::string err;
        if (!server.start(err)) {
            dprintf(up[1], "relay: %s\n", err.c_str());
            _exit(1);
        }
        dprintf(up[1], "relay: listening on ws://127.0.0.1:%d/ws, UDP %d\n", server.port(), server.udp_port());
        close(up[1]);
        std::thread stopper([&] {
            char c;
            while (read(ctl[0], &c, 1) > 0) {
            }
            server.stop();
        });
        server.run();
        stopper.join();
        _exit(0);
    }
    close(up[1]);
    close(ctl[0]);
    r.pid = pid;
    r.ctl = ctl[1];
    if (!read_listening(up[0], r)) r.port = 0;
    close(up[0]);
    return r;
}

Relay start_node(const std::string& bin, const std::string& file, const std::string& cores) {
    Relay r;
    r.node = true;
    int up[2];
    if (pipe(up) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        pin(cores);
        close(up[0]);
        dup2(up[1], 1);
        execl(bin.c_str(), bin.c_str(), file.c_str(), "--port=0", static_cast<char*>(nullptr));
        std::fprintf(stderr, "relay_load: cannot run %s\n", bin.c_str());
        _exit(127);
    }
    close(up[1]);
    r.pid = pid;
    if (!read_listening(up[0], r)) r.port = 0;
    close(up[0]);
    return r;
}

void stop_relay(Relay& r) {
    if (!r.pid) return;
    if (r.node) kill(r.pid, SIGTERM);
    else close(r.ctl);
    int status = 0;
    waitpid(r.pid, &status, 0);
    r.pid = 0;
}

// ---- motion: where each body is at a time ----

struct Path {
    glm::vec3 c{0.0f};
    float r = 10.0f, w = 1.0f, ph = 0.0f;
};

Path path_for(uint32_t seed, bool on_foot) {
    std::mt19937 rng(seed * 2654435761u + 17u);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    Path p;
    float pick = u(rng);
    if (pick < 0.45f) p.c = {-1800.0f + (u(rng) - 0.5f) * 500.0f, 0.0f, -1200.0f + (u(rng) - 0.5f) * 500.0f};
    else if (pick < 0.9f) p.c = {1800.0f + (u(rng) - 0.5f) * 500.0f, 0.0f, 1400.0f + (u(rng) - 0.5f) * 500.0f};
    else p.c = {(u(rng) - 0.5f) * 5000.0f, 0.0f, (u(rng) - 0.5f) * 5000.0f};
    p.c.y = 2.0f + u(rng) * 20.0f;
    float speed = on_foot ? 1.4f + u(rng) * 3.6f : 6.0f + u(rng) * 12.0f;
    p.r = on_foot ? 4.0f + u(rng) * 20.0f : 25.0f + u(rng) * 55.0f;
    p.w = speed / p.r;
    p.ph = u(rng) * 6.2831853f;
    return p;
}

netp::State state_at(const Path& p, double t, bool person) {
    double a = double(p.w) * t + double(p.ph);
    netp::State s;
    s.pos = p.c + glm::vec3(p.r * float(std::cos(a)), 0.0f, p.r * float(std::sin(a)));
    s.vel = glm::vec3(-float(std::sin(a)), 0.0f, float(std::cos(a))) * (p.r * p.w);
    float yaw = std::atan2(s.vel.x, s.vel.z);
    if (person) {
        s.yaw = yaw;
        s.anim = p.r * p.w > 4.0f ? netp::A_RUN : netp::A_WALK;
        s.flags = (1 << netp::PF_SIDE_SHIFT) & netp::PF_SIDE_MASK;
    } else {
        s.quat = glm::angleAxis(yaw, glm::vec3(0.0f, 1.0f, 0.0f));
        s.ang = {0.0f, p.w, 0.0f};
        s.axes[0] = 0.3f;
        s.axes[1] = 0.7f;
        s.rpm = 0.55f;
        s.flags = netp::VF_ENGINE | netp::VF_DRIVEN | netp::VF_GROUND;
        s.movers_count = 0;
    }
    return s;
}

// ---- what was sent when, to match what arrives ----

struct Sent {
    uint8_t pos[12];
    int64_t ns;
};
struct Ring {
    std::array<Sent, 16> e{};
    uint32_t n = 0;
    void add(const uint8_t* pos, int64_t ns) {
        Sent& s = e[n++ % e.size()];
        std::memcpy(s.pos, pos, 12);
        s.ns = ns;
    }
    // The newest send with these position bytes; 0 when none.
    int64_t find(const uint8_t* pos) const {
        uint32_t k = std::min<uint32_t>(n, uint32_t(e.size()));
        for (uint32_t i = 0; i < k; ++i) {
            const Sent& s = e[(n - 1 - i) % e.size()];
            if (std::memcmp(s.pos, pos, 12) == 0) return s.ns;
        }
        return 0;
    }
};

// ---- the clients ----

struct Client {
    int tcp = -1, udp = -1;
    int index = 0;      // over all clients
    int room = 0;       // room index
    int member = 0;     // index in the room; 0 is the host
    std::string in, msg, out;
    int msg_op = 0;
    bool want_out = false, closed = false;
    bool authed = false, busy = false, in_world = false, hello_ok = false;
    std::string error;
    int slot = 0, me = 0, udp_port = 0;
    uint64_t key = 0;
    std::map<int, int> jeeps;  // spawn index -> eid
    std::map<int, int> spawn_of;
    std::set<int> owned;  // vehicles this client simulates
    std::string seat;     // "driver", "passenger" or empty
    int seat_spawn = -1, seat_eid = 0;
    bool seated = false;
    Path walk;
    int64_t next_send = 0, next_ping = 0, next_wsping = 0;
    uint64_t ticks = 0;
    uint64_t bytes_down = 0, snapshots = 0;
    std::unordered_map<int, int64_t> last_seen;  // eid -> receive ns of its last record
};

struct Bench;
void on_text(Bench& b, Client& c, const std::string& text);
void on_snapshot(Bench& b, Client& c, const uint8_t* data, size_t n, int64_t recv_ns);

void ws_frame(std::string& out, int op, const void* data, size_t n) {
    uint8_t h[14];
    size_t k = 0;
    h[k++] = uint8_t(0x80 | op);
    if (n < 126) {
        h[k++] = uint8_t(0x80 | n);
    } else if (n < 65536) {
        h[k++] = 0x80 | 126;
        h[k++] = uint8_t(n >> 8);
        h[k++] = uint8_t(n);
    } else {
        h[k++] = 0x80 | 127;
        for (int i = 7; i >= 0; --i) h[k++] = uint8_t(uint64_t(n) >> (8 * i));
    }
    const uint8_t mask[4] = {0x5a, 0x17, 0xc3, 0x81};
    std::memcpy(h + k, mask, 4);
    k += 4;
    out.append(reinterpret_cast<const char*>(h), k);
    size_t at = out.size();
    out.append(static_cast<const char*>(data), n);
    for (size_t i = 0; i < n; ++i) out[at + i] = char(uint8_t(out[at + i]) ^ mask[i & 3]);
}

struct Bench {
    int epfd = -1;
    std::vector<std::unique_ptr<Client>> cs;
    std::map<std::string, int> room_ids;
    bool ws = false;
    bool polling = false;  // never sleep in the wait
    bool measuring = false;
    int64_t real_to_mono = 0;
    std::unordered_map<uint32_t, Ring> sent;  // (room << 16 | eid)
    // Measured while `measuring`.
    std::vector<double> lat;                         // ms
    std::vector<std::pair<uint32_t, int64_t>> snaps;  // (stamp, receive ns)
    uint64_t records = 0, snapshots = 0, echoed = 0, unmatched = 0;
    // Records the full fan-out would deliver: each state sent times the other members of its
    // room. The same for every relay under the same clients, whatever it leaves out.
    uint64_t offered = 0;
    std::vector<int> room_size;
    // The gap between two records of one moving body at one member, by the body's distance.
    const std::vector<std::vector<Path>>* paths = nullptr;
    std::vector<double> gap_near, gap_far;
    int64_t window_start = 0;

    void flush(Client& c) {
        while (!c.out.empty()) {
            ssize_t n = ::send(c.tcp, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n > 0) {
                c.out.erase(0, size_t(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            c.closed = true;
            c.out.clear();
            return;
        }
        bool want = !c.out.empty();
        if (want != c.want_out) {
            c.want_out = want;
            epoll_event ev{};
            ev.events = EPOLLIN | (want ? EPOLLOUT : 0u);
            ev.data.u64 = uint64_t(c.index) << 1;
            epoll_ctl(epfd, EPOLL_CTL_MOD, c.tcp, &ev);
        }
    }
    void say(Client& c, const json& j) {
        std::string t = j.dump();
        ws_frame(c.out, 1, t.data(), t.size());
        flush(c);
    }
    void say_bytes(Client& c, const netp::Bytes& b) {
        ws_frame(c.out, 2, b.data(), b.size());
        flush(c);
    }

    bool connect_ws(Client& c, int port) {
        c.tcp = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(c.tcp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        int one = 1;
        setsockopt(c.tcp, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string req = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                          "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (::send(c.tcp, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) return false;
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{c.tcp, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) return false;
            char buf[1024];
            ssize_t n = recv(c.tcp, buf, sizeof buf, 0);
            if (n <= 0) return false;
            head.append(buf, size_t(n));
        }
        if (head.compare(0, 12, "HTTP/1.1 101") != 0) return false;
        c.in = head.substr(head.find("\r\n\r\n") + 4);
        fcntl(c.tcp, F_SETFL, fcntl(c.tcp, F_GETFL) | O_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = uint64_t(c.index) << 1;
        epoll_ctl(epfd, EPOLL_CTL_ADD, c.tcp, &ev);
        return true;
    }

    bool open_udp(Client& c, int port) {
        c.udp = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        int one = 1;
        setsockopt(c.udp, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(c.udp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = (uint64_t(c.index) << 1) | 1;
        epoll_ctl(epfd, EPOLL_CTL_ADD, c.udp, &ev);
        return true;
    }

    void read_tcp(Client& c, int64_t now) {
        char buf[65536];
        for (;;) {
            ssize_t n = recv(c.tcp, buf, sizeof buf, 0);
            if (n > 0) {
                c.in.append(buf, size_t(n));
                if (measuring) c.bytes_down += uint64_t(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            c.closed = true;
            break;
        }
        size_t at = 0;
        for (;;) {
            if (c.in.size() - at < 2) break;
            const uint8_t* p = reinterpret_cast<const uint8_t*>(c.in.data() + at);
            size_t avail = c.in.size() - at;
            bool fin = p[0] & 0x80, masked = p[1] & 0x80;
            int op = p[0] & 15;
            uint64_t len = p[1] & 127;
            size_t h = 2;
            if (len == 126) {
                if (avail < 4) break;
                len = uint64_t(p[2]) << 8 | p[3];
                h = 4;
            } else if (len == 127) {
                if (avail < 10) break;
                len = 0;
                for (int i = 0; i < 8; ++i) len = len << 8 | p[2 + i];
                h = 10;
            }
            size_t mh = masked ? 4 : 0;
            if (avail < h + mh + len) break;
            std::string payload(c.in.data() + at + h + mh, size_t(len));
            if (masked)
                for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ p[h + (i & 3)]);
            at += h + mh + size_t(len);
            if (op == 9) {
                ws_frame(c.out, 10, payload.data(), payload.size());
                flush(c);
                continue;
            }
            if (op == 8) {
                c.closed = true;
                continue;
            }
            if (op == 10) continue;
            if (op != 0) {
                c.msg_op = op;
                c.msg.clear();
            }
            c.msg += payload;
            if (!fin) continue;
            if (c.msg_op == 1) on_text(*this, c, c.msg);
            else if (c.msg_op == 2) on_snapshot(*this, c, reinterpret_cast<const uint8_t*>(c.msg.data()), c.msg.size(), now);
            c.msg.clear();
        }
        c.in.erase(0, at);
    }

    void read_udp(Client& c) {
        uint8_t buf[2048];
        alignas(cmsghdr) char ctrl[256];
        for (;;) {
            iovec iov{buf, sizeof buf};
            msghdr mh{};
            mh.msg_iov = &iov;
            mh.msg_iovlen = 1;
            mh.msg_control = ctrl;
            mh.msg_controllen = sizeof ctrl;
            ssize_t n = recvmsg(c.udp, &mh, 0);
            if (n < 0) break;
            int64_t at = 0;
            for (cmsghdr* cm = CMSG_FIRSTHDR(&mh); cm; cm = CMSG_NXTHDR(&mh, cm))
                if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts{};
                    std::memcpy(&ts, CMSG_DATA(cm), sizeof ts);
                    at = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec + real_to_mono;
                }
            if (!at) at = mono_ns();
            if (n < 1) continue;
            if (measuring) c.bytes_down += uint64_t(n);
            if (buf[0] == netp::UDP_HELLO_OK) c.hello_ok = true;
            else if (buf[0] == netp::UDP_SNAPSHOT) on_snapshot(*this, c, buf, size_t(n), at);
        }
    }

    // Reads whatever came; waits at most ms.
    void pump(int ms) { pump_ns(int64_t(ms) * 1000000); }
    void pump_ns(int64_t ns) {
        if (!polling) return wait_ns(ns);
        const int64_t until = mono_ns() + ns;
        do wait_ns(0);
        while (mono_ns() < until);
    }
    void wait_ns(int64_t ns) {
        epoll_event evs[256];
        timespec ts{time_t(std::max<int64_t>(ns, 0) / 1000000000), long(std::max<int64_t>(ns, 0) % 1000000000)};
        int n = epoll_pwait2(epfd, evs, 256, &ts, nullptr);
        int64_t now = mono_ns();
        for (int i = 0; i < n; ++i) {
            Client& c = *cs[size_t(evs[i].data.u64 >> 1)];
            if (evs[i].data.u64 & 1) {
                read_udp(c);
            } else {
                if (evs[i].events & EPOLLOUT) flush(c);
                if (evs[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) read_tcp(c, now);
            }
        }
    }
    bool pump_until(const std::function<bool()>& done, double limit_s) {
        double end = secs() + limit_s;
        while (!done()) {
            if (secs() > end) return false;
            pump(5);
        }
        return true;
    }
};

void on_text(Bench& b, Client& c, const std::string& text) {
    json j = json::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("t") || !j["t"].is_string()) return;
    const std::string t = j["t"];
    auto jeep = [&](const json& e) {
        if (e.value("kind", 0) != netp::K_JEEP) return;
        int eid = e.value("eid", 0), spawn = e.value("spawn", -1);
        if (spawn < 0) return;
        c.jeeps[spawn] = eid;
        c.spawn_of[eid] = spawn;
        if (e.value("owner", 0) == c.slot) c.owned.insert(eid);
        else c.owned.erase(eid);
    };
    if (t == "auth_ok") {
        c.authed = true;
    } else if (t == "error") {
        std::string code = j.value("code", "");
        if (code == "busy") c.busy = true;
        else c.error = code;
    } else if (t == "world") {
        c.in_world = true;
        c.slot = j.value("slot", 0);
        c.me = j.value("me", 0);
        c.udp_port = j["udp"].value("port", 0);
        c.key = j["udp"].value("key", uint64_t(0));
        for (auto& e : j["entities"]) jeep(e);
    } else if (t == "rooms") {
        for (auto& r : j["list"]) b.room_ids[r.value("name", "")] = r.value("id", 0);
    } else if (t == "ent") {
        jeep(j);
    } else if (t == "owner") {
        int eid = j.value("eid", 0);
        if (j.value("slot", 0) == c.slot && c.spawn_of.count(eid)) c.owned.insert(eid);
        else c.owned.erase(eid);
    } else if (t == "seat") {
        if (j.value("eid", 0) == c.seat_eid && j.value("seat", "") == c.seat) c.seated = j.value("slot", 0) == c.slot;
    }
}

void on_snapshot(Bench& b, Client& c, const uint8_t* d, size_t n, int64_t recv_ns) {
    if (n < netp::SNAPSHOT_HEADER || d[0] != netp::UDP_SNAPSHOT || !b.measuring) return;
    ++b.snapshots;
    ++c.snapshots;
    b.snaps.push_back({netp::get_u32(d + 1), recv_ns});
    size_t count = d[5], at = netp::SNAPSHOT_HEADER;
    for (size_t i = 0; i < count && at + netp::SNAPSHOT_RECORD_HEAD <= n; ++i) {
        int eid = netp::get_u16(d + at);
        size_t len = d[at + 5];
        if (at + netp::SNAPSHOT_RECORD_HEAD + len > n) break;
        ++b.records;
        if (eid == c.me || c.owned.count(eid)) ++b.echoed;
        const uint8_t* pl = d + at + netp::SNAPSHOT_RECORD_HEAD;
        bool riding = d[at + 2] == netp::K_PLAYER && len >= netp::PERSON_BYTES && netp::get_u16(pl + 26) != 0;
        if (len >= 12 && !riding && b.paths) {
            glm::vec3 there;
            std::memcpy(&there, pl, 12);
            double t = double(recv_ns - T0) * 1e-9;
            const Path& mine = c.seated && c.seat_spawn >= 0 ? (*b.paths)[size_t(c.room)][size_t(c.seat_spawn)] : c.walk;
            float dist = glm::length(there - state_at(mine, t, false).pos);
            auto [it, fresh] = c.last_seen.try_emplace(eid, recv_ns);
            if (!fresh) {
                (dist < 300.0f ? b.gap_near : b.gap_far).push_back(double(recv_ns - it->second) * 1e-6);
                it->second = recv_ns;
            }
        }
        if (len >= 12) {
            auto it = b.sent.find(uint32_t(c.room) << 16 | uint32_t(eid));
            int64_t sent = it == b.sent.end() ? 0 : it->second.find(d + at + netp::SNAPSHOT_RECORD_HEAD);
            if (sent) b.lat.push_back(double(recv_ns - sent) * 1e-6);
            else ++b.unmatched;
        }
        at += netp::SNAPSHOT_RECORD_HEAD + len;
    }
}

// One 30 Hz tick of a client: its own body and the vehicles it simulates.
void send_tick(Bench& b, Client& c, const std::vector<Path>& jeep_paths) {
    double t = secs();
    std::vector<netp::StateRecord> recs;
    if (c.seated) {
        // A seated body's record is its seat's, in the vehicle's frame: it rests, sent once a second.
        if (c.ticks % 30 == 0) {
            netp::State s;
            s.pos = {c.seat == "driver" ? 0.38f : -0.38f, 0.9f, -0.25f};
            s.anim = netp::A_SIT_DRIVE;
            s.carrier = c.seat_eid;
            s.flags = (1 << netp::PF_SIDE_SHIFT) & netp::PF_SIDE_MASK;
            recs.push_back({uint16_t(c.me), uint8_t(netp::K_PLAYER), netp::encode(netp::K_PLAYER, s)});
        }
    } else {
        recs.push_back({uint16_t(c.me), uint8_t(netp::K_PLAYER), netp::encode(netp::K_PLAYER, state_at(c.walk, t, true))});
    }
    for (int eid : c.owned) {
        int spawn = c.spawn_of[eid];
        recs.push_back({uint16_t(eid), uint8_t(netp::K_JEEP),
                        netp::encode(netp::K_JEEP, state_at(jeep_paths[size_t(spawn)], t, false))});
    }
    ++c.ticks;
    uint32_t stamp = stamp_ms();
    for (size_t i = 0; i < recs.size(); i += size_t(netp::MAX_RECORDS)) {
        std::vector<netp::StateRecord> part(recs.begin() + long(i),
                                            recs.begin() + long(std::min(recs.size(), i + size_t(netp::MAX_RECORDS))));
        netp::Bytes pkt = netp::pack_states(c.key, stamp, part);
        int64_t now = mono_ns();
        for (auto& r : part) b.sent[uint32_t(c.room) << 16 | r.eid].add(r.payload.data(), now);
        if (b.measuring) b.offered += part.size() * uint64_t(std::max(0, b.room_size[size_t(c.room)] - 1));
        if (b.ws) b.say_bytes(c, pkt);
        else ::send(c.udp, pkt.data(), pkt.size(), 0);
    }
}

struct Case {
    std::string name;
    int players = 500, rooms = 50, vehicles = 10;
    double seconds = 10.0;
    bool ws = false;
    bool together = false;  // our relay ticks every room at one moment, as it did before
    bool polling = false;   // clients that never sleep, on a core of their own
    int workers = -1;       // our relay's workers; -1 its default
    int tick_step = 0;      // ms between our relay's tick moments; 0 its default
    std::string node, node_bin = "/usr/bin/node";
    std::string relay_cores, client_cores;
};

int run_case(const Case& k) {
    const int per_room = (k.players + k.rooms - 1) / k.rooms;
    const int rooms = (k.players + per_room - 1) / per_room;
    std::string load0 = load_text();
    sched_setaffinity(0, sizeof g_start_cores, &g_start_cores);
    std::string cores0 = cores_text();
    std::string relay_cores = k.relay_cores, client_cores = k.client_cores;
    if (k.polling && relay_cores.empty() && client_cores.empty()) {
        // The last core for the clients, the rest for the relay.
        cpu_set_t set = g_start_cores;
        int last = -1;
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &set)) last = i;
        CPU_CLR(last, &set);
        if (last < 0 || CPU_COUNT(&set) == 0) {
            std::fprintf(stderr, "relay_load: --polling needs at least two cores\n");
            return 1;
        }
        client_cores = std::to_string(last);
        std::string rest;
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &set)) rest += (rest.empty() ? "" : ",") + std::to_string(i);
        relay_cores = rest;
    }
    Relay relay = k.node.empty() ? start_ours(k.players, relay_cores, k.together, k.workers, k.tick_step) : start_node(k.node_bin, k.node, relay_cores);
    pin(client_cores);
    if (!relay.port) {
        stop_relay(relay);
        return 1;
    }
    Bench b;
    b.ws = k.ws;
    b.polling = k.polling;
    b.epfd = epoll_create1(0);
    b.real_to_mono = mono_ns() - real_ns();
    auto fail = [&](const char* what) {
        std::fprintf(stderr, "relay_load: %s\n", what);
        stop_relay(relay);
        return 1;
    };

    b.room_size.assign(size_t(rooms), 0);
    for (int i = 0; i < k.players; ++i) ++b.room_size[size_t(i / per_room)];
    // Sign-up, one connection each.
    for (int i = 0; i < k.players; ++i) {
        auto c = std::make_unique<Client>();
        c->index = i;
        c->room = i / per_room;
        c->member = i % per_room;
        c->walk = path_for(uint32_t(c->room * 1000 + 500 + c->member), true);
        b.cs.push_back(std::move(c));
        if (!b.connect_ws(*b.cs.back(), relay.port)) return fail("cannot connect");
        b.say(*b.cs.back(), {{"t", "hello"}, {"game", netp::GAME_ID}, {"protocol", netp::PROTOCOL}, {"build", netp::BUILD}});
    }
    auto reg = [&](Client& c) {
        c.busy = false;
        b.say(c, {{"t", "register"}, {"login", "load" + std::to_string(c.index)}, {"nick", "P" + std::to_string(c.index)},
                  {"pass", "load-pass"}});
    };
    for (auto& c : b.cs) reg(*c);
    auto all = [&](auto pred) {
        return [&b, pred] { return std::all_of(b.cs.begin(), b.cs.end(), [&](auto& c) { return pred(*c); }); };
    };
    double end = secs() + 60;
    while (!all([](Client& c) { return c.authed; })()) {
        if (secs() > end) return fail("sign-up did not finish");
        b.pump(20);
        for (auto& c : b.cs)
            if (c->busy && !c->authed) reg(*c);
    }

    // Rooms: each host creates one, the others join it.
    for (auto& c : b.cs)
        if (c->member == 0) b.say(*c, {{"t", "create"}, {"name", "room" + std::to_string(c->room)}, {"pass", ""}, {"max", per_room}});
    if (!b.pump_until(all([](Client& c) { return c.member != 0 || c.in_world; }), 20)) return fail("rooms were not made");
    b.say(*b.cs[0], {{"t", "rooms"}});
    if (!b.pump_until([&] { return int(b.room_ids.size()) >= rooms; }, 10)) return fail("no room list");
    for (auto& c : b.cs)
        if (c->member != 0) b.say(*c, {{"t", "join"}, {"room", b.room_ids["room" + std::to_string(c->room)]}, {"pass", ""}});
    if (!b.pump_until(all([](Client& c) { return c.in_world; }), 20)) return fail("not everyone entered a room");

    // The world: jeeps registered by each host, then seats.
    std::vector<std::vector<Path>> paths(static_cast<size_t>(rooms));
    for (int r = 0; r < rooms; ++r)
        for (int v = 0; v < k.vehicles; ++v) paths[size_t(r)].push_back(path_for(uint32_t(r * 1000 + v), false));
    for (auto& c : b.cs) {
        if (c->member != 0) continue;
        for (int v = 0; v < k.vehicles; ++v) {
            std::string st = netp::base64_encode(netp::encode(netp::K_JEEP, state_at(paths[size_t(c->room)][size_t(v)], 0, false)));
            b.say(*c, {{"t", "ent_new"}, {"kind", netp::K_JEEP}, {"sub", "jeep"}, {"spawn", v}, {"state", st}, {"hp", 100.0}});
        }
    }
    b.paths = &paths;
    int v = k.vehicles;
    if (!b.pump_until(all([v](Client& c) { return int(c.jeeps.size()) >= v; }), 20)) return fail("jeeps were not registered");
    int drivers = std::min(k.vehicles, (per_room + 1) / 2), passengers = drivers ? std::min(per_room - drivers, per_room / 5) : 0;
    int n_drive = 0, n_ride = 0, n_walk = 0;
    for (auto& c : b.cs) {
        if (c->member < drivers) {
            c->seat = "driver";
            c->seat_spawn = c->member;
            ++n_drive;
        } else if (c->member < drivers + passengers) {
            c->seat = "passenger";
            c->seat_spawn = (c->member - drivers) % drivers;
            ++n_ride;
        } else {
            ++n_walk;
            continue;
        }
        c->seat_eid = c->jeeps[c->seat_spawn];
        b.say(*c, {{"t", "seat"}, {"eid", c->seat_eid}, {"seat", c->seat}, {"on", true}});
    }
    auto ready = [](Client& c) {
        return c.seat.empty() || (c.seated && (c.seat != "driver" || c.owned.count(c.seat_eid)));
    };
    if (!b.pump_until(all(ready), 20)) return fail("seats were not taken");
    if (k.vehicles > 0 && !b.pump_until(all([](Client& c) { return c.member != 0 || c.owned.size() > 0; }), 5))
        return fail("hosts own nothing");

    // The state path: UDP with its hello, or the WebSocket after "udp_off".
    for (auto& c : b.cs) {
        if (b.ws) b.say(*c, {{"t", "udp_off"}});
        else if (!b.open_udp(*c, c->udp_port ? c->udp_port : relay.udp)) return fail("no UDP socket");
    }
    if (!b.ws) {
        double until = secs() + 10;
        while (!all([](Client& c) { return c.hello_ok; })()) {
            if (secs() > until) return fail("UDP hellos were not answered");
            for (auto& c : b.cs)
                if (!c->hello_ok) {
                    netp::Bytes h = netp::hello(c->key);
                    ::send(c->udp, h.data(), h.size(), 0);
                }
            for (int i = 0; i < 20; ++i) b.pump(5);
        }
    }
    int owned_vehicles = 0, host_vehicles = 0;
    for (auto& c : b.cs) {
        owned_vehicles += int(c->owned.size());
        if (c->member == 0) host_vehicles += int(c->owned.size()) - (c->seat == "driver" ? 1 : 0);
    }

    // Sends spread over the 33 ms period, in one fixed order.
    const int64_t period = 1000000000 / 30;
    int64_t start = mono_ns();
    for (auto& c : b.cs) {
        c->next_send = start + period * c->index / k.players;
        c->next_ping = start + 1000000000LL * c->index / k.players;
        c->next_wsping = c->next_ping + 1000000000LL;
    }
    const int64_t warm_end = start + 3000000000LL, stop_at = warm_end + int64_t(k.seconds * 1e9);
    double cpu0 = 0, self0 = 0;
    std::vector<std::pair<int, double>> threads0;
    uint64_t sleeps0 = 0;
    size_t next = 0;
    rusage ru{};
    for (;;) {
        int64_t now = mono_ns();
        if (now >= stop_at) break;
        if (!b.measuring && now >= warm_end) {
            b.measuring = true;
            b.window_start = now;
            cpu0 = proc_cpu_s(relay.pid);
            threads0 = thread_cpu(relay.pid);
            sleeps0 = sleeps_of(relay.pid);
            getrusage(RUSAGE_SELF, &ru);
            self0 = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + 1e-6 * double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
        }
        // Every client in turn; each comes round once a period.
        for (int guard = 0; guard < k.players; ++guard) {
            Client& c = *b.cs[next];
            if (c.next_send > now) break;
            send_tick(b, c, paths[size_t(c.room)]);
            c.next_send += period;
            if (c.next_ping <= now && !b.ws) {
                netp::Bytes p = netp::ping(c.key, stamp_ms());
                ::send(c.udp, p.data(), p.size(), 0);
                c.next_ping += 1000000000LL;
            }
            if (c.next_wsping <= now) {
                b.say(c, {{"t", "ping"}, {"t0", double(stamp_ms())}});
                c.next_wsping += 2000000000LL;
            }
            next = (next + 1) % b.cs.size();
        }
        b.pump_ns(b.cs[next]->next_send - mono_ns());
    }
    double wall = double(mono_ns() - b.window_start) * 1e-9;
    double cpu = proc_cpu_s(relay.pid) - cpu0;
    auto threads1 = thread_cpu(relay.pid);
    const double wakes = double(sleeps_of(relay.pid) - std::min(sleeps0, sleeps_of(relay.pid))) / wall;
    getrusage(RUSAGE_SELF, &ru);
    double self = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + 1e-6 * double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) - self0;
    b.measuring = false;
    std::string load1 = load_text();
    int lost = 0;
    for (auto& c : b.cs) lost += c->closed ? 1 : 0;
    stop_relay(relay);

    double busiest = 0;
    for (auto& [tid, s] : threads1) {
        double before = 0;
        for (auto& [t0, s0] : threads0)
            if (t0 == tid) before = s0;
        busiest = std::max(busiest, s - before);
    }
    // After the tick. One tick's snapshots carry stamps a few ms apart at most (a relay may stamp
    // each room as it makes it), ticks come 33 ms apart: sorted by stamp, a gap of more than half
    // a period starts the next tick. The tick's earliest stamp (whole ms) gives the upper figure,
    // its first delivery anywhere, which comes after the tick, the lower one.
    std::vector<std::pair<int64_t, int64_t>> by_stamp;  // (stamp from the first one, receive ns)
    by_stamp.reserve(b.snaps.size());
    const uint32_t base = b.snaps.empty() ? 0 : b.snaps.front().first;
    for (auto& [t, at] : b.snaps) by_stamp.push_back({netp::wrap_diff(t, base), at});
    std::sort(by_stamp.begin(), by_stamp.end());
    std::vector<double> upper, lower;
    upper.reserve(by_stamp.size());
    lower.reserve(by_stamp.size());
    for (size_t i = 0; i < by_stamp.size();) {
        size_t j = i + 1;
        while (j < by_stamp.size() && by_stamp[j].first - by_stamp[j - 1].first <= 16) ++j;
        int64_t first = by_stamp[i].second;
        for (size_t k = i; k < j; ++k) first = std::min(first, by_stamp[k].second);
        const uint32_t earliest = uint32_t(base + uint32_t(by_stamp[i].first));
        for (size_t k = i; k < j; ++k) {
            double at_ms = double(by_stamp[k].second) * 1e-6;
            uint32_t whole = uint32_t(int64_t(at_ms));
            upper.push_back(double(int32_t(whole - earliest)) + (at_ms - std::floor(at_ms)));
            lower.push_back(double(by_stamp[k].second - first) * 1e-6);
        }
        i = j;
    }
    // After its own room's tick: a snapshot's stamp is the moment its room's tick was due (ours
    // stamps the scheduled whole millisecond, so a room that waits for its worker still counts
    // the wait; Node.js stamps its tick's start in whole ms, which counts up to 1 ms more).
    std::vector<double> own;
    own.reserve(b.snaps.size());
    for (auto& [t, at] : b.snaps) {
        double at_ms = double(at) * 1e-6;
        uint32_t whole = uint32_t(int64_t(at_ms));
        own.push_back(double(int32_t(whole - t)) + (at_ms - std::floor(at_ms)));
    }
    double mean_down = 0, max_down = 0, snaps_each = 0;
    for (auto& c : b.cs) {
        double d = double(c->bytes_down) / wall;
        mean_down += d / double(b.cs.size());
        max_down = std::max(max_down, d);
        snaps_each += double(c->snapshots) / wall / double(b.cs.size());
    }
    const char* who = relay.node ? "Node.js baseline" : "our relay";
    const char* path = k.ws ? "WebSocket" : "UDP";
    double per_record = b.records ? 1e6 * cpu / double(b.records) : 0.0;
    double per_snapshot = b.snapshots ? 1e6 * cpu / double(b.snapshots) : 0.0;
    double per_offered = b.offered ? 1e6 * cpu / double(b.offered) : 0.0;
    std::printf("relay_load [%s]: %s, states over %s, %d players in %d rooms, %d jeeps a room, %.1f s measured\n",
                k.name.c_str(), who, path, k.players, rooms, k.vehicles, wall);
    std::printf("  seats: %d drive, %d ride, %d walk; %d jeeps driven by players, %d by the hosts, all moving\n", n_drive,
                n_ride, n_walk, n_drive, host_vehicles);
    std::printf("  cores %s (relay %s, clients %s), load %s at the start, %s at the end\n", cores0.c_str(),
                relay_cores.empty() ? "all" : relay_cores.c_str(), client_cores.empty() ? "all" : client_cores.c_str(),
                load0.c_str(), load1.c_str());
    std::printf("  relay CPU: %.1f %% of one core (%zu threads, the busiest %.1f %%); %.2f us per delivered record, %.1f us "
                "per snapshot\n",
                100.0 * cpu / wall, threads1.size(), 100.0 * busiest / wall, per_record, per_snapshot);
    std::printf("  relay wake-ups: %.0f a second (its threads' sleeps)\n", wakes);
    std::printf("  relay CPU per offered record (each state in times the other members: the same for both relays): "
                "%.2f us\n",
                per_offered);
    std::printf("  delivered: %.0f records of %.0f offered and %.0f snapshots a second (%d vehicles owned); own records "
                "echoed %llu, unmatched %llu, connections lost %d\n",
                double(b.records) / wall, double(b.offered) / wall, double(b.snapshots) / wall, owned_vehicles,
                (unsigned long long)b.echoed, (unsigned long long)b.unmatched, lost);
    std::printf("  send-to-receive latency: p50 %.2f ms, p99 %.2f ms (the 30 Hz tick alone adds 0-33 ms)\n",
                pct_of(b.lat, 0.5), pct_of(b.lat, 0.99));
    std::printf("  added after its room's tick: p50 %.2f ms, p99 %.2f ms, max %.2f ms (from each snapshot's stamp, its "
                "room's scheduled tick moment)\n",
                pct_of(own, 0.5), pct_of(own, 0.99), own.empty() ? 0.0 : *std::max_element(own.begin(), own.end()));
    std::printf("  the old reading, right only when every room ticks at once: p50 %.2f-%.2f ms, p99 %.2f-%.2f ms (from "
                "the tick's first delivery, and from its earliest whole-ms stamp)\n",
                pct_of(lower, 0.5), pct_of(upper, 0.5), pct_of(lower, 0.99), pct_of(upper, 0.99));
    std::printf("  gap between two records of a moving body at a member: within 300 m p50 %.0f ms, p99 %.0f ms (%zu); "
                "farther p50 %.0f ms, p99 %.0f ms (%zu)\n",
                pct_of(b.gap_near, 0.5), pct_of(b.gap_near, 0.99), b.gap_near.size(), pct_of(b.gap_far, 0.5),
                pct_of(b.gap_far, 0.99), b.gap_far.size());
    std::printf("  down per client: mean %.1f KB/s, max %.1f KB/s, %.0f snapshots a second (1 KB = 1000 bytes; %s)\n",
                mean_down / 1000.0, max_down / 1000.0, snaps_each,
                k.ws ? "all the connection's bytes"
                     : "UDP payload and WebSocket bytes; IP and UDP headers add 28 bytes a datagram");
    std::printf("  the bench's own clients: %.1f %% of one core (%s)\n", 100.0 * self / wall,
                k.polling ? "polling, never asleep" : "sleeping in their wait");
    std::printf("RESULT case=%s relay=%s path=%s clients=%s cpu_pct=%.1f us_per_record=%.3f us_per_offered=%.3f us_per_snapshot=%.2f p99_after_ms=%.2f "
                "p99_after_upper_ms=%.2f p99_after_lower_ms=%.2f mean_down_kBps=%.1f max_down_kBps=%.1f load=\"%s\"\n",
                k.name.c_str(), relay.node ? "node" : "ours", k.ws ? "ws" : "udp", k.polling ? "polling" : "sleeping",
                100.0 * cpu / wall, per_record,
                per_offered, per_snapshot, pct_of(own, 0.99), pct_of(upper, 0.99), pct_of(lower, 0.99), mean_down / 1000.0, max_down / 1000.0,
                load1.c_str());
    std::fflush(stdout);
    for (auto& c : b.cs) {
        if (c->tcp >= 0) close(c->tcp);
        if (c->udp >= 0) close(c->udp);
    }
    close(b.epfd);
    return lost ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    sched_getaffinity(0, sizeof g_start_cores, &g_start_cores);
    // Two descriptors a player, and the relay's own.
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    std::string which = "all";
    Case base;
    int players = 0, rooms = 0, vehicles = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto val = [&](const char* key) -> const char* {
            size_t n = std::strlen(key);
            return a.compare(0, n, key) == 0 ? a.c_str() + n : nullptr;
        };
        const char* v = nullptr;
        if ((v = val("--case="))) which = v;
        else if ((v = val("--players="))) players = std::max(2, std::atoi(v));
        else if ((v = val("--rooms="))) rooms = std::max(1, std::atoi(v));
        else if ((v = val("--vehicles="))) vehicles = std::max(0, std::atoi(v));
        else if ((v = val("--seconds="))) base.seconds = std::max(1.0, std::atof(v));
        else if ((v = val("--node="))) base.node = v;
        else if ((v = val("--node-bin="))) base.node_bin = v;
        else if ((v = val("--relay-cores=")) || (v = val("--client-cores="))) {
            cpu_set_t set;
            if (!parse_cores(v, set)) {
                std::fprintf(stderr, "relay_load: bad core list '%s'\n", v);
                return 2;
            }
            (a.compare(0, 8, "--relay-") == 0 ? base.relay_cores : base.client_cores) = v;
        } else if (a == "--ws") base.ws = true;
        else if (a == "--together") base.together = true;
        else if (a == "--polling") base.polling = true;
        else if ((v = val("--workers="))) base.workers = std::clamp(std::atoi(v), 0, 64);
        else if ((v = val("--tick-step="))) base.tick_step = std::clamp(std::atoi(v), 1, 33);
        else {
            std::fprintf(stderr,
                         "usage: relay_load [--case=load|bytes|all] [--players=N] [--rooms=N] [--vehicles=N] "
                         "[--seconds=S] [--ws] [--together] [--polling] [--workers=N] [--tick-step=MS] [--node=FILE] [--node-bin=PATH] [--relay-cores=LIST] [--client-cores=LIST]\n");
            return 2;
        }
    }
    std::vector<Case> cases;
    Case load = base;
    load.name = "load";  // the delay goal: 500 players in 50 rooms
    Case bytes = base;
    bytes.name = "bytes";  // the bytes goal: 10 players and 40 moving vehicles in a room
    bytes.players = 10;
    bytes.rooms = 1;
    bytes.vehicles = 40;
    if (which == "load" || which == "all") cases.push_back(load);
    if (which == "bytes" || which == "all") cases.push_back(bytes);
    if (cases.empty()) {
        std::fprintf(stderr, "relay_load: unknown case '%s'\n", which.c_str());
        return 2;
    }
    int rc = 0;
    for (Case& c : cases) {
        if (players) c.players = players;
        if (rooms) c.rooms = rooms;
        if (vehicles >= 0) c.vehicles = vehicles;
        rc |= run_case(c);
    }
    return rc;
}
