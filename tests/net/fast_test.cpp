// The fast path's timers against a UDP socket the test plays server with.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/core/log.h"
#include "game/net/net_client.h"
#include "game/net/net_fast.h"
#include "net_protocol/codec.h"

using game::NetClient;
using game::NetFast;

namespace {

// A non-blocking UDP socket on loopback that a test drives by hand. It learns its peer from
// received datagrams, so take() has to see one from the client before send() has anywhere to go.
// It owns fd and closes it on destruction.
struct FakeServer {
    int fd = -1;
    int port = 0;
    sockaddr_in peer{};
    bool has_peer = false;
    FakeServer() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        // bind() was given port 0, so the system picked a free one; this reads it back for the
        // client.
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    ~FakeServer() { close(fd); }
    std::vector<netp::Bytes> take() {
        // Gives datagrams on their way over loopback a moment to arrive before the queue is
        // drained.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::vector<netp::Bytes> out;
        for (;;) {
            uint8_t buf[2048];
            // recvfrom() overwrites the length, so it is set again for each datagram.
            socklen_t n = sizeof peer;
            ssize_t got = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &n);
            if (got < 0) break;
            has_peer = true;
            out.emplace_back(buf, buf + got);
        }
        return out;
    }
    void send(const netp::Bytes& b) {
        sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

// The members' order matters: fast is given a pointer to client and, being declared later, is
// destroyed first.
class Fast : public ::testing::Test {
protected:
    void SetUp() override { eng::Log::set_console(false); }
    void TearDown() override { eng::Log::set_console(true); }
    FakeServer server;
    NetClient client;
    NetFast fast;
};

}  // namespace

TEST_F(Fast, NoPortFallsBackAtOnce) {
    fast.start(&client, "127.0.0.1", 0, 42);
    EXPECT_TRUE(fast.fallback);
    EXPECT_FALSE(fast.running());
    EXPECT_EQ(fast.transport_name(), "WS");
}

TEST_F(Fast, SilentServerGetsHellosThenFallback) {
    fast.start(&client, "127.0.0.1", server.port, 0x0102030405060708ull);
    std::vector<int> hello_polls;
    // The timers run on the seconds passed to poll(), so over four seconds of silence are played
    // without waiting for them.
    for (int i = 0; i <= 90; ++i) {
        fast.poll(0.05);
        for (auto& d : server.take()) {
            ASSERT_EQ(d, netp::hello(0x0102030405060708ull));
            hello_polls.push_back(i);
        }
        if (fast.fallback) {
            EXPECT_GE(i * 0.05, 4.0 - 1e-9);
            EXPECT_LT(i * 0.05, 4.1);
            break;
        }
    }
    ASSERT_TRUE(fast.fallback);
    ASSERT_GE(hello_polls.size(), 8u);
    // Eight hellos reach from 0 to 3.5 s. A ninth may or may not go out at 4 s, where the fallback
    // is due, so it is not checked.
    for (size_t k = 0; k < 8; ++k) EXPECT_EQ(hello_polls[k], int(k) * 10);  // 0, 0.5 s, 1.0 s, ...
    // States go by UDP before an answer and are dropped once stopped.
    fast.start(&client, "127.0.0.1", server.port, 7);
    fast.send_states(netp::pack_states(7, 1, {}));
    EXPECT_EQ(server.take().size(), 1u);
    fast.stop();
    fast.send_states(netp::pack_states(7, 1, {}));
    EXPECT_TRUE(server.take().empty());
}

TEST_F(Fast, SilenceAfterAnswersAndPongs) {
    fast.start(&client, "127.0.0.1", server.port, 9);
    // Sends the first hello, which tells the server where to answer.
    fast.poll(0.0);
    server.take();
    server.send({netp::UDP_HELLO_OK});
    fast.poll(0.0);
    EXPECT_EQ(fast.transport_name(), "UDP");
    for (int i = 0; i < 45; ++i) fast.poll(0.1);  // 4.5 s of silence
    auto pings = server.take();
    EXPECT_EQ(pings.size(), 4u);
    ASSERT_FALSE(pings.empty());
    EXPECT_EQ(pings[0].size(), netp::PING_BYTES);
    // The client's time follows the type byte and the 8-byte key, hence offset 9.
    uint32_t t0 = netp::get_u32(pings.back().data() + 9);
    server.send(netp::Bytes{netp::UDP_PONG, 1, 2, 3, 4});  // 5 bytes: ignored
    // 4.5 + 0.6 = 5.1 s since the last valid answer, which is past the allowed silence; 4.5 s
    // alone is not.
    fast.poll(0.6);
    EXPECT_TRUE(fast.fallback) << "a short pong must not reset the silence";

    fast.start(&client, "127.0.0.1", server.port, 9);
    fast.poll(0.0);
    server.take();
    server.send({netp::UDP_HELLO_OK});
    fast.poll(4.5);
    server.send(netp::pong(t0, 0));
    // If the pong did not count, the two polls of 4.5 s would add up to 9 s and trigger the
    // fallback.
    fast.poll(4.5);
    EXPECT_FALSE(fast.fallback);  // the pong restarted the silence
    EXPECT_GE(fast.rtt_ms, 0);
    netp::Bytes snap;
    netp::begin_snapshot(snap, 5, 0);
    server.send(snap);
    fast.poll(4.5);
    EXPECT_FALSE(fast.fallback);
    EXPECT_EQ(fast.snapshots, 1);
    fast.poll(0.6);
    EXPECT_TRUE(fast.fallback);
}

TEST_F(Fast, SnapshotsOverTheWebSocketToo) {
    fast.start(&client, "127.0.0.1", server.port, 9);
    int got = 0;
    fast.snapshot.connect([&](const std::vector<uint8_t>&) { ++got; });
    netp::Bytes snap;
    netp::begin_snapshot(snap, 5, 0);
    client.received_bytes.emit(snap);
    // Only snapshots are passed on: a pong arriving this way is ignored, and an empty message has
    // no type byte to look at.
    client.received_bytes.emit(netp::Bytes{netp::UDP_PONG, 0, 0, 0, 0, 0, 0, 0, 0});
    client.received_bytes.emit(netp::Bytes{});
    EXPECT_EQ(got, 1);
    EXPECT_FALSE(fast.fallback);
    fast.stop();
    // After stop() the client's signal must no longer reach the snapshot handlers.
    client.received_bytes.emit(snap);
    EXPECT_EQ(got, 1);
}
