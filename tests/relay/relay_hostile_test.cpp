// Hostile clients against a live relay: each is cut off or refused, and an honest player on the
// same relay is still served. Hostile clients come from loopback addresses of their own.
#include <gtest/gtest.h>

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <thread>

#include "engine/core/log.h"
#include "game/net/net_client.h"
#include "game/net/net_session.h"
#include "net_protocol/codec.h"
#include "relay_fixture.h"

using game::NetSession;

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;

namespace {

// A bare client: no game code, so it can do what the game never would.
struct Raw {
    asio::io_context ioc;
    ws::stream<beast::tcp_stream> s{ioc};
    bool upgraded = false;
    bool dead = false;

    bool open(int port, const std::string& from, bool handshake = true, int rcvbuf = 0) {
        auto& sock = beast::get_lowest_layer(s).socket();
        beast::error_code ec;
        sock.open(tcp::v4(), ec);
        if (rcvbuf) sock.set_option(asio::socket_base::receive_buffer_size(rcvbuf), ec);
        sock.bind(tcp::endpoint(asio::ip::make_address(from), 0), ec);
        if (!ec) sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), uint16_t(port)), ec);
        if (ec || !handshake) return !ec;
        s.handshake("127.0.0.1", "/ws", ec);
        upgraded = !ec;
        return upgraded;
    }
    void raw_write(const std::string& bytes) {
        beast::error_code ec;
        asio::write(beast::get_lowest_layer(s).socket(), asio::buffer(bytes), ec);
    }
    void say(const json& j) { say_text(j.dump()); }
    void say_text(const std::string& text) {
        beast::error_code ec;
        s.text(true);
        s.write(asio::buffer(text), ec);
        if (ec) dead = true;
    }
    void hello() { say({{"t", "hello"}, {"game", netp::GAME_ID}, {"protocol", netp::PROTOCOL}, {"build", netp::BUILD}}); }

    // Reads until a message of type t (or an error with that code) comes; null on timeout or close.
    json expect(const std::string& t, int ms = 3000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!dead) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            auto text = next(int(left.count()));
            if (!text) break;
            json j = json::parse(*text, nullptr, false);
            if (j.is_object() && (j.value("t", "") == t || j.value("code", "") == t)) return j;
        }
        return nullptr;
    }
    std::optional<std::string> next(int ms) {
        beast::flat_buffer b;
        bool done = false;
        beast::error_code got;
        s.async_read(b, [&](beast::error_code e, size_t) {
            got = e;
            done = true;
        });
        run(ms);
        if (!done || got) {
            dead = dead || done;
            return std::nullopt;
        }
        return beast::buffers_to_string(b.data());
    }
    // True when the relay closes the connection within ms; whatever it sends before is skipped.
    bool closed_within(int ms) {
        bool closed = false;
        std::array<char, 4096> chunk{};
        std::function<void()> arm = [&] {
            beast::get_lowest_layer(s).socket().async_read_some(asio::buffer(chunk), [&](beast::error_code e, size_t) {
                if (e) closed = true;
                else arm();
            });
        };
        arm();
        run(ms);
        return closed;
    }
    void run(int ms) {
        ioc.restart();
        ioc.run_for(std::chrono::milliseconds(ms));
        if (!ioc.stopped()) {
            beast::error_code ec;
            beast::get_lowest_layer(s).socket().cancel(ec);
            ioc.restart();
            ioc.run();
        }
    }
};

// Idle connections from many addresses, each opened again the moment the relay closes it, all
// from one thread; counts the opens.
struct Churn {
    asio::io_context ioc;
    struct Link {
        tcp::socket sock;
        asio::ip::address from;
        std::array<char, 256> buf{};
    };
    std::vector<std::unique_ptr<Link>> links;
    tcp::endpoint to;
    std::atomic<long> opens{0};
    std::atomic<bool> stopping{false};
    std::thread thread;

    Churn(int port, int addresses, int per_address) : to(asio::ip::make_address("127.0.0.1"), uint16_t(port)) {
        for (int a = 0; a < addresses; ++a)
            for (int k = 0; k < per_address; ++k)
                links.push_back(std::make_unique<Link>(Link{tcp::socket(ioc), asio::ip::make_address(
                    "127.0.1." + std::to_string(a + 1)), {}}));
        for (auto& l : links) open(*l);
        thread = std::thread([this] { ioc.run(); });
    }
    ~Churn() {
        stopping = true;
        asio::post(ioc, [this] {
            beast::error_code ec;
            for (auto& l : links) l->sock.close(ec);
        });
        thread.join();
    }
    void again(Link& l) {
        asio::post(ioc, [this, &l] { open(l); });
    }
    void open(Link& l) {
        if (stopping) return;
        beast::error_code ec;
        l.sock.close(ec);
        l.sock.open(tcp::v4(), ec);
        if (!ec) l.sock.bind(tcp::endpoint(l.from, 0), ec);
        if (ec) return again(l);
        ++opens;
        l.sock.async_connect(to, [this, &l](beast::error_code e) {
            if (e) return again(l);
            read(l);
        });
    }
    void read(Link& l) {
        l.sock.async_read_some(asio::buffer(l.buf), [this, &l](beast::error_code e, size_t) {
            if (e) return again(l);
            read(l);
        });
    }
};

class RelayHostile : public ::testing::Test {
protected:
    void SetUp() override { eng::Log::set_console(false); }
    void TearDown() override { eng::Log::set_console(true); }

    static void tune(relay::ServerConfig& c) {
        c.handshake_ms = 300;
        c.hub.hello_ms = 300;
        c.hub.signin_ms = 600;
        c.max_per_address = 4;
        c.max_out_bytes = 32 * 1024;
        c.hub.register_per_address = 3;
    }
    LiveRelay relay{true, {}, {}, tune};

    // The honest player signs up, makes a room, chats and measures its round trip.
    void honest_still_served(const std::string& login) {
        NetSession s;
        s.sign_up(relay.url(), login, "Honest", "pw-" + login);
        ASSERT_TRUE(pump_until({&s}, [&] { return s.phase == "online"; })) << s.error_text;
        s.create_room("Room of " + login, "", 4);
        ASSERT_TRUE(pump_until({&s}, [&] { return s.phase == "game"; })) << s.error_text;
        s.say("still here");
        ASSERT_TRUE(pump_until({&s}, [&] { return !s.chat.empty(); }));
        ASSERT_TRUE(pump_until({&s}, [&] { return s.client()->rtt_ms > 0; }, 5000));
    }
};

}  // namespace

TEST_F(RelayHostile, IdleHalfOpenCrowdingAndNestedClients) {
    struct Case {
        const char* name;
        std::function<void(Raw&, int port)> act;
        bool closed;  // the relay cuts it off (else the case checks the answers)
    };
    std::vector<std::unique_ptr<Raw>> crowd;
    const Case cases[] = {
        {"half-open: a request line and never the rest",
         [](Raw& r, int port) {
             ASSERT_TRUE(r.open(port, "127.0.0.2", false));
             r.raw_write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n");
         },
         true},
        {"silent TCP", [](Raw& r, int port) { ASSERT_TRUE(r.open(port, "127.0.0.2", false)); }, true},
        {"WebSocket that never says hello", [](Raw& r, int port) { ASSERT_TRUE(r.open(port, "127.0.0.3")); }, true},
        {"hello and never a sign-in",
         [](Raw& r, int port) {
             ASSERT_TRUE(r.open(port, "127.0.0.3"));
             r.hello();
             ASSERT_TRUE(r.expect("welcome").is_object());
         },
         true},
        {"one connection over its address's share",
         [&crowd](Raw& r, int port) {
             for (int i = 0; i < 4; ++i) {
                 crowd.push_back(std::make_unique<Raw>());
                 ASSERT_TRUE(crowd.back()->open(port, "127.0.0.4"));
             }
             r.open(port, "127.0.0.4");
         },
         true},
        {"nested ping and a ping whose time is not a number",
         [](Raw& r, int port) {
             ASSERT_TRUE(r.open(port, "127.0.0.5"));
             std::string deep = R"({"t":"ping","t0":)" + std::string(30000, '[') + std::string(30000, ']') + "}";
             r.say_text(deep);
             EXPECT_TRUE(r.expect("bad_request").is_object());
             r.say({{"t", "ping"}, {"t0", std::string(4000, 'x')}});
             json pong = r.expect("pong");
             ASSERT_TRUE(pong.is_object());
             EXPECT_EQ(pong["t0"], 0);
             r.say({{"t", "ping"}, {"t0", 1234.5}});
             EXPECT_EQ(r.expect("pong")["t0"], 1234.5);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raw r;
        c.act(r, relay.port);
        if (c.closed) {
            EXPECT_TRUE(r.closed_within(2500));
        }
    }
    // The crowd from one address went at its sign-in deadline too.
    for (auto& r : crowd) EXPECT_TRUE(r->closed_within(2500));
    honest_still_served("honest1");
}

// A connection that goes quiet is pinged at half the limit: one that answers stays, one that
// does not is closed at the limit.
TEST_F(RelayHostile, SilenceIsPingedThenClosed) {
    LiveRelay quiet(true, {}, {}, [](relay::ServerConfig& c) { c.silence_ms = 800; });
    Raw answers, mute;
    ASSERT_TRUE(answers.open(quiet.port, "127.0.0.9"));
    ASSERT_TRUE(mute.open(quiet.port, "127.0.0.10"));
    answers.hello();
    mute.hello();
    ASSERT_TRUE(answers.expect("welcome").is_object());
    // Reading as a WebSocket answers pings; reading the raw socket does not.
    // Nothing but pings comes, and the connection lasts the whole wait.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(answers.next(2500).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400));
    EXPECT_TRUE(mute.closed_within(2500));
}

TEST_F(RelayHostile, SlowReaderIsClosed) {
    Raw slow, loud;
    ASSERT_TRUE(slow.open(relay.port, "127.0.0.6", true, 2048));
    slow.hello();
    slow.say({{"t", "register"}, {"login", "slowpoke"}, {"nick", "Slow"}, {"pass", "p"}});
    ASSERT_TRUE(slow.expect("auth_ok").is_object());
    slow.say({{"t", "create"}, {"name", "Mud"}, {"pass", ""}, {"max", 4}});
    json world = slow.expect("world");
    ASSERT_TRUE(world.is_object());
    ASSERT_TRUE(loud.open(relay.port, "127.0.0.7"));
    loud.hello();
    loud.say({{"t", "register"}, {"login", "loudmouth"}, {"nick", "Loud"}, {"pass", "p"}});
    ASSERT_TRUE(loud.expect("auth_ok").is_object());
    loud.say({{"t", "rooms"}});
    json rooms = loud.expect("rooms");
    ASSERT_TRUE(rooms.is_object() && !rooms["list"].empty());
    loud.say({{"t", "join"}, {"room", rooms["list"][0]["id"]}, {"pass", ""}});
    ASSERT_TRUE(loud.expect("world").is_object());
    // The slow one never reads again; what is sent to it piles up until the relay closes it.
    bool closed = false;
    std::string line(190, 'z');
    for (int burst = 0; burst < 80 && !closed; ++burst) {
        for (int i = 0; i < 20; ++i) loud.say({{"t", "chat"}, {"text", line}});
        loud.closed_within(100);  // drains the echo, so only the slow one lags
        closed = slow.closed_within(1);
    }
    EXPECT_TRUE(closed);
    EXPECT_FALSE(loud.dead);
    honest_still_served("honest2");
}

TEST_F(RelayHostile, RegistrationFloodAndSignInLockout) {
    // New accounts are limited per address; the address next door is not affected.
    Raw flood;
    ASSERT_TRUE(flood.open(relay.port, "127.0.0.8"));
    flood.hello();
    int made = 0, refused = 0;
    for (int i = 0; i < 8; ++i) {
        flood.say({{"t", "register"}, {"login", "bulk" + std::to_string(i)}, {"nick", "B"}, {"pass", "p"}});
        for (;;) {
            auto text = flood.next(3000);
            ASSERT_TRUE(text);
            json j = json::parse(*text);
            if (j["t"] == "auth_ok") ++made;
            else if (j["t"] == "error" && j["code"] == "too_many") ++refused;
            else continue;
            break;
        }
    }
    EXPECT_EQ(made, 3);
    EXPECT_EQ(refused, 5);

    // Guessing one login's password locks that login on this address, not its neighbour's.
    Raw neighbour;
    ASSERT_TRUE(neighbour.open(relay.port, "127.0.0.9"));
    neighbour.hello();
    neighbour.say({{"t", "register"}, {"login", "neighbour"}, {"nick", "N"}, {"pass", "right"}});
    ASSERT_TRUE(neighbour.expect("auth_ok").is_object());
    Raw guesser;
    ASSERT_TRUE(guesser.open(relay.port, "127.0.0.9"));
    guesser.hello();
    int locked = 0;
    for (int i = 0; i < 12; ++i) {
        guesser.say({{"t", "login"}, {"login", "bulk0"}, {"pass", "guess" + std::to_string(i)}});
        json e = guesser.expect("error");
        ASSERT_TRUE(e.is_object());
        if (e["code"] == "too_many") ++locked;
    }
    EXPECT_EQ(locked, 2);
    Raw again;
    ASSERT_TRUE(again.open(relay.port, "127.0.0.9"));
    again.hello();
    again.say({{"t", "login"}, {"login", "neighbour"}, {"pass", "right"}});
    EXPECT_TRUE(again.expect("auth_ok").is_object());
    honest_still_served("honest3");
}

// Snapshots written straight to the socket, among the text messages and the answer to a ping the
// WebSocket layer writes, to a member that stops reading for a second: once it reads again every
// one arrives as a whole frame, all of them, in order.
TEST_F(RelayHostile, SnapshotsToALaggingReaderArriveWhole) {
    LiveRelay roomy(true, {}, {}, [](relay::ServerConfig& c) { c.max_out_bytes = 1 << 20; });
    Raw host, lag;
    ASSERT_TRUE(host.open(roomy.port, "127.0.0.11"));
    ASSERT_TRUE(lag.open(roomy.port, "127.0.0.12", true, 2048));
    host.hello();
    host.say({{"t", "register"}, {"login", "busyhost"}, {"nick", "Host"}, {"pass", "p"}});
    ASSERT_TRUE(host.expect("auth_ok").is_object());
    host.say({{"t", "create"}, {"name", "Lag"}, {"pass", ""}, {"max", 4}});
    json world = host.expect("world");
    ASSERT_TRUE(world.is_object());
    const uint64_t key = world["udp"]["key"].get<uint64_t>();
    std::vector<int> jeeps;
    for (int i = 0; i < 20; ++i) {
        host.say({{"t", "ent_new"}, {"kind", netp::K_PLANE}, {"sub", "cargo_plane"}, {"spawn", i}});
        json e = host.expect("ent");
        ASSERT_TRUE(e.is_object());
        jeeps.push_back(e["eid"].get<int>());
    }
    lag.hello();
    lag.say({{"t", "register"}, {"login", "laggard"}, {"nick", "Lag"}, {"pass", "p"}});
    ASSERT_TRUE(lag.expect("auth_ok").is_object());
    lag.say({{"t", "rooms"}});
    json rooms = lag.expect("rooms");
    ASSERT_TRUE(rooms.is_object() && !rooms["list"].empty());
    lag.say({{"t", "join"}, {"room", rooms["list"][0]["id"]}, {"pass", ""}});
    ASSERT_TRUE(lag.expect("world").is_object());
    lag.say({{"t", "udp_off"}});
    auto states = [&](int step) {
        std::vector<netp::StateRecord> recs;
        for (int eid : jeeps) {
            netp::State s;
            s.pos = {float(eid), 2.0f, float(step)};
            recs.push_back({uint16_t(eid), uint8_t(netp::K_PLANE), netp::encode(netp::K_PLANE, s)});
        }
        netp::Bytes b = netp::pack_states(key, uint32_t(step), recs);
        beast::error_code ec;
        host.s.binary(true);
        host.s.write(asio::buffer(b), ec);
    };
    // A second of states, several a tick, while the laggard reads nothing: far more than its
    // socket holds.
    int step = 0;
    for (; step < 200; ++step) {
        states(step);
        host.closed_within(5);
    }
    // Then it reads: whole snapshots only, every step, in order.
    int snapshots = 0, last_z = -1;
    bool in_order = true;
    std::set<int> steps;
    while (last_z < step - 1) {
        auto m = lag.next(2000);
        if (!m) break;
        if (m->empty() || uint8_t((*m)[0]) != netp::UDP_SNAPSHOT) continue;  // a text message
        netp::Snapshot snap = netp::unpack_snapshot(netp::ByteView(reinterpret_cast<const uint8_t*>(m->data()), m->size()));
        ASSERT_TRUE(snap.ok);
        ASSERT_EQ(snap.records.size(), size_t(uint8_t((*m)[5])));
        ++snapshots;
        // A WebSocket ping midway (the relay's layer answers it, and frames go through that
        // layer), then a message of its own (straight to the socket again).
        if (snapshots == 3) {
            beast::error_code ec;
            lag.s.ping({}, ec);
            ASSERT_FALSE(ec);
        }
        if (snapshots == 8) lag.say({{"t", "rtt"}, {"ms", 1}});
        if (step < 260) states(step++);  // the host goes on meanwhile
        for (auto& r : snap.records) {
            int z = int(netp::decode(r.kind, r.payload).pos.z);
            in_order = in_order && z >= last_z;
            last_z = std::max(last_z, z);
            steps.insert(z);
        }
    }
    EXPECT_FALSE(lag.dead);
    EXPECT_TRUE(in_order);
    EXPECT_GE(snapshots, 20);
    EXPECT_EQ(int(steps.size()), step);  // not one lost
}

// Connection churn from 200 addresses: more idle connections than the relay keeps room for,
// each opened again as soon as it is closed. A new player (on another address, with the real
// password hashing) still signs in within two seconds, every time.
TEST_F(RelayHostile, ChurnKeepsNoNewPlayerOut) {
    LiveRelay busy(false, {}, {}, [](relay::ServerConfig& c) {
        c.max_unsigned = 200;
        c.hub.hash_cost = relay::Accounts::Cost::Interactive;
    });
    Churn churn(busy.port, 200, 4);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long opens0 = churn.opens;
    auto t0 = std::chrono::steady_clock::now();
    double worst = 0.0;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        NetSession s;
        auto start = std::chrono::steady_clock::now();
        s.sign_up("ws://127.0.0.1:" + std::to_string(busy.port) + "/ws", "probe" + std::to_string(i), "Probe", "pw");
        pump_until({&s}, [&] { return s.phase == "online" || (s.phase == "offline" && !s.error_text.empty()); },
                   4000);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, took);
        EXPECT_EQ(s.phase, "online") << s.error_text;
        EXPECT_LT(took, 2.0);
    }
    double rate = double(churn.opens - opens0) /
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("churn: %.0f opens a second from 200 addresses; slowest sign-in %.0f ms\n", rate, worst * 1000.0);
    EXPECT_GT(rate, 1000.0);  // the churn was real
}

// A registration flood from 60 addresses, each trying as fast as the per-connection rate lets
// it, keeps the cap of new accounts in all full (a short window here). A new player from
// another address still registers within two seconds.
TEST_F(RelayHostile, RegistrationFloodLeavesRoomForANewPlayer) {
    LiveRelay open(false, {}, {}, [](relay::ServerConfig& c) {
        c.hub.register_total_ms = 1500;
        c.hub.register_per_address = 1000;  // the flood never runs dry on its own
    });
    constexpr int FLOODERS = 60;
    std::atomic<bool> flooding{true};
    std::atomic<int> known{0};
    std::atomic<long> made{0}, refused{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < FLOODERS; ++i)
        flood.emplace_back([&, i] {
            Raw r;
            if (!r.open(open.port, "127.0.2." + std::to_string(i + 1))) return;
            r.hello();
            if (!r.expect("welcome").is_object()) return;
            bool mine = false;
            for (int n = 0; flooding && !r.dead; ++n) {
                auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
                r.say({{"t", "register"}, {"login", "f" + std::to_string(i) + "x" + std::to_string(n)}, {"nick", "F"},
                       {"pass", "p"}});
                for (;;) {
                    auto text = r.next(1000);
                    if (!text) break;
                    json j = json::parse(*text, nullptr, false);
                    if (j.value("t", "") == "auth_ok") {
                        ++made;
                        if (!mine) ++known;
                        mine = true;
                    } else if (j.value("t", "") == "error") {
                        if (j.value("code", "") == "too_many") ++refused;
                    } else {
                        continue;
                    }
                    break;
                }
                std::this_thread::sleep_until(next);
            }
        });
    // Until every flooding address has made an account and the cap is full.
    auto wait_end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (known < FLOODERS && std::chrono::steady_clock::now() < wait_end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(known, FLOODERS);
    long refused0 = refused;
    Raw fresh;
    ASSERT_TRUE(fresh.open(open.port, "127.0.3.1"));
    fresh.hello();
    ASSERT_TRUE(fresh.expect("welcome").is_object());
    auto start = std::chrono::steady_clock::now();
    bool in = false;
    int tries = 0;
    while (!in && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
        ++tries;
        fresh.say({{"t", "register"}, {"login", "newcomer"}, {"nick", "New"}, {"pass", "p"}});
        for (auto text = fresh.next(1000); text; text = fresh.next(1000)) {
            json j = json::parse(*text, nullptr, false);
            in = j.value("t", "") == "auth_ok";
            if (in || j.value("t", "") == "error") break;
        }
        if (!in) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The newcomer may get in before any flooder asks again: give the flood its next round.
    while (refused == refused0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    long refused_meanwhile = refused - refused0;
    flooding = false;
    for (auto& t : flood) t.join();
    std::printf("registration flood: %ld accounts made, %ld refused; the newcomer in after %.0f ms (%d tries)\n",
                long(made), long(refused), took * 1000.0, tries);
    EXPECT_TRUE(in);
    EXPECT_GT(refused_meanwhile, 0);  // the flood was being held back meanwhile
}
