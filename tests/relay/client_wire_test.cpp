// The connection's wire behaviour against a scripted WebSocket server.
#include <gtest/gtest.h>

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <mutex>
#include <thread>

#include "engine/core/log.h"
#include "engine/io/translation.h"
#include "game/net/net_client.h"
#include "game/net/net_session.h"
#include "relay_fixture.h"

using game::NetClient;
using game::NetSession;

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Accepts one client, reads `reads` text frames, answers the pongs, then closes as told.
struct Scripted {
    std::vector<std::string> pongs{R"({"t":"pong","t0":1000})"};
    asio::io_context ioc;
    // Port 0 lets the system pick a free port, which port() reads back. The acceptor listens from
    // construction on, so a client may connect before the thread reaches accept. It is built on
    // ioc, which must stay declared above it.
    tcp::acceptor acc{ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    std::thread th;
    // What the server thread read, in order; the test reads it through frames().
    std::vector<nlohmann::json> frames() {
        std::lock_guard lock(_mu);
        return _got;
    }
    int port() { return acc.local_endpoint().port(); }
    // A negative close_code drops the connection without a close frame. With handshake false the
    // thread returns before it looks at the other arguments.
    void run(int reads, int close_code, std::string reason, bool handshake = true) {
        th = std::thread([this, reads, close_code, reason, handshake] {
            // An exception that left the thread function would end the whole test program. Caught
            // here, a failed read, write or parse only cuts the script short, and the test notices
            // it as missing frames.
            try {
                tcp::socket sock(ioc);
                acc.accept(sock);
                if (!handshake) {
                    // The socket stays open but silent for longer than the roughly 90 ms the
                    // client test spends polling, so the client meets no answer rather than a
                    // dropped connection.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    return;
                }
                ws::stream<tcp::socket> s(std::move(sock));
                s.accept();
                for (int i = 0; i < reads; ++i) {
                    beast::flat_buffer b;
                    s.read(b);
                    keep(b);
                }
                for (const std::string& p : pongs) s.write(asio::buffer(p));
                beast::flat_buffer b;
                s.read(b);  // the rtt report
                keep(b);
                if (close_code < 0) return;  // just drop
                s.close(ws::close_reason(ws::close_code(close_code), reason));
                // The loop has no exit of its own: read throws once the connection is over, and
                // the catch below ends the thread.
                for (;;) {
                    beast::flat_buffer d;
                    s.read(d);
                }
            } catch (...) {
            }
        });
    }
    // The thread works on this object's members, so it must finish before they go. The tests
    // declare the server before the client, so the client is destroyed first and this join comes
    // last.
    ~Scripted() {
        if (th.joinable()) th.join();
    }

private:
    void keep(const beast::flat_buffer& b) {
        // Parsing happens before the lock is taken. A frame that is not JSON throws here and ends
        // the script through the catch in run().
        auto j = nlohmann::json::parse(beast::buffers_to_string(b.data()));
        std::lock_guard lock(_mu);
        _got.push_back(std::move(j));
    }
    std::mutex _mu;
    std::vector<nlohmann::json> _got;
};

}  // namespace

TEST(ClientWire, FirstFramesPongAndCloseReasons) {
    eng::Log::set_console(false);
    struct Case {
        int code;
        std::string reason;
        std::string shown;
    };
    // A reason the server gives is shown as it stands, an empty one is replaced by a text with the
    // code in it, and a drop without a close frame has a text of its own.
    const Case cases[] = {
        {1000, "bye", "bye"},
        {4001, "", eng::trf("NET_CLOSED", {4001})},
        {-1, "", eng::tr("NET_LOST")},
    };
    for (const auto& c : cases) {
        Scripted srv;
        srv.run(3, c.code, c.reason);
        NetSession s;
        std::vector<std::string> up;
        s.message.connect([&](const eng::Variant& m) { up.push_back(m.get("t").as_string()); });
        // With the clock held at 1042, the scripted pong's t0 of 1000 gives exactly 42, the value
        // expected in the rtt frame.
        s.client()->now_ms = [] { return uint64_t(1042); };
        s.sign_in("ws://127.0.0.1:" + std::to_string(srv.port()) + "/ws", "ann", "pw");
        ASSERT_TRUE(pump_until({&s}, [&] { return s.phase == "offline"; }, 3000)) << c.reason;
        EXPECT_EQ(s.error_text, c.shown);
        const auto got = srv.frames();
        // Three frames come from the counted reads and the fourth is the report that follows the
        // pong.
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[0]["t"], "hello");
        EXPECT_EQ(got[0]["game"], "kolbrant2");
        EXPECT_EQ(got[0]["protocol"], 2);
        EXPECT_EQ(got[1]["t"], "login");
        EXPECT_EQ(got[2]["t"], "ping");
        EXPECT_EQ(got[3], (nlohmann::json{{"t", "rtt"}, {"ms", 42}}));
        EXPECT_TRUE(up.empty());  // the pong never goes up
    }
    eng::Log::set_console(true);
}

// Pongs whose time is no recent moment of the client's are ignored (the first once overflowed
// the subtraction); the honest one after them is measured.
TEST(ClientWire, ForgedPongTimesMeasureNothing) {
    eng::Log::set_console(false);
    Scripted srv;
    // Against the fixed clock of 1042, 2000 lies ahead and -5000000 far behind; then come a
    // fraction, a string and a missing field. Only the last entry can be measured.
    srv.pongs = {R"({"t":"pong","t0":-9223372036854775808})", R"({"t":"pong","t0":9223372036854775807})",
                 R"({"t":"pong","t0":2000})",  R"({"t":"pong","t0":-5000000})",
                 R"({"t":"pong","t0":1000.5})", R"({"t":"pong","t0":"1000"})",
                 R"({"t":"pong"})",             R"({"t":"pong","t0":1000})"};
    srv.run(3, 1000, "bye");
    NetSession s;
    s.client()->now_ms = [] { return uint64_t(1042); };
    s.sign_in("ws://127.0.0.1:" + std::to_string(srv.port()) + "/ws", "ann", "pw");
    ASSERT_TRUE(pump_until({&s}, [&] { return s.phase == "offline"; }, 3000));
    const auto got = srv.frames();
    ASSERT_EQ(got.size(), 4u);
    // The server reads a single frame after all the pongs, so this is the client's first report.
    // Had -5000000 been the first one measured, ms would be 5001042.
    EXPECT_EQ(got[3], (nlohmann::json{{"t", "rtt"}, {"ms", 42}}));
    EXPECT_EQ(s.client()->rtt_ms, 42);
    eng::Log::set_console(true);
}

TEST(ClientWire, NoHandshakeMeansNoAnswer) {
    Scripted srv;
    srv.run(0, 0, "", false);
    NetClient c;
    std::vector<std::string> reasons;
    c.disconnected.connect([&](std::string r) { reasons.push_back(r); });
    ASSERT_TRUE(c.connect_to("ws://127.0.0.1:" + std::to_string(srv.port()) + "/ws"));
    EXPECT_EQ(c.state, "connecting");
    // The client is handed at most nine steps of 1.0, so it has to give up within them. The short
    // real sleep leaves time for the TCP connection itself.
    for (int i = 0; i < 9 && reasons.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        c.poll(1.0);
    }
    // Comparing the whole list also proves that the signal fired exactly once.
    EXPECT_EQ(reasons, std::vector<std::string>{eng::tr("NET_NO_ANSWER")});
    EXPECT_EQ(c.state, "offline");
}
