// The relay's message handler and the codec under random, truncated and mistyped input: no crash,
// every answer well formed, and nothing malformed taken in.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "net_protocol/codec.h"
#include "relay/hub.h"

using json = nlohmann::json;

namespace {

// Stands in for the network: what the hub sends or closes is only noted down, in order. Closing
// does not call back into the hub, so a test that wants on_close must call it itself.
struct Recorder : relay::Output {
    std::vector<std::pair<relay::ConnId, std::string>> texts;
    std::vector<netp::Bytes> binaries;
    std::vector<netp::Bytes> datagrams;
    void send_text(relay::ConnId c, std::string t) override { texts.emplace_back(c, std::move(t)); }
    void send_binary(relay::ConnId, netp::Bytes b) override { binaries.push_back(std::move(b)); }
    void send_udp(const relay::UdpPeer&, netp::Bytes b) override { datagrams.push_back(std::move(b)); }
    std::vector<relay::ConnId> closed;
    void close(relay::ConnId c) override { closed.push_back(c); }
    // Parses strictly, so a text that is not JSON throws and fails the test that asked for it.
    std::vector<json> of(relay::ConnId c) const {
        std::vector<json> out;
        for (auto& [id, t] : texts)
            if (id == c) out.push_back(json::parse(t));
        return out;
    }
};

class HubFuzz : public ::testing::Test {
protected:
    HubFuzz() {
        accounts.open(":memory:");
        relay::HubConfig cfg;
        cfg.hash_cost = relay::Accounts::Cost::Minimum;
        cfg.udp_port = 9;
        // Far above the 20000 messages of the longest run, so failed random logins cannot reach
        // the limit.
        cfg.signin_failures = 1000000;
        hub = std::make_unique<relay::Hub>(cfg, accounts, out);
        // The hub's time is the fixture's counter: it stands still until a test adds to now, which
        // makes every deadline and rate exact.
        hub->clock = [this] { return now; };
    }
    void say(relay::ConnId c, const json& j) { hub->on_text(c, j.dump()); }
    // A signed-in member of a fresh room; returns the world message.
    json member(relay::ConnId c, const std::string& login, bool create) {
        hub->on_open(c, "10.0.0." + std::to_string(c));
        say(c, {{"t", "hello"}, {"game", "kolbrant2"}, {"protocol", 2}, {"build", 1}, {"version", "1"}});
        say(c, {{"t", "register"}, {"login", login}, {"nick", login}, {"pass", "p"}});
        if (create) say(c, {{"t", "create"}, {"name", "R"}, {"pass", ""}, {"max", 4}});
        else say(c, {{"t", "join"}, {"room", 1}, {"pass", ""}});
        for (auto& j : out.of(c))
            if (j["t"] == "world") return j;
        // A null value, which callers tell from a world message with is_object().
        return {};
    }

    // The hub is built on accounts and out, so both stay declared above it and are destroyed after
    // it.
    relay::Accounts accounts;
    Recorder out;
    std::unique_ptr<relay::Hub> hub;
    uint32_t now = 1000;
};

const char* const TYPES[] = {"hello", "register", "login", "auth", "logout", "rooms", "create", "join",
                             "leave", "kick", "chat", "ping", "rtt", "udp_off", "ev", "zzz",
                             "ent_new", "ent_del", "seat", "attach", "hit", "fx"};
// Keys are drawn without regard to the message type, so fields turn up where they do not belong.
// The list includes "t", so the type itself can be overwritten with a random value.
const char* const KEYS[] = {"t", "game", "protocol", "build", "login", "nick", "pass", "token", "name",
                            "max", "room", "slot", "text", "t0", "ms",
                            "eid", "kind", "sub", "spawn", "spot", "state", "hp", "seat", "on", "bot",
                            "parent", "holder", "dmg", "why", "k", "list", "s"};

json random_value(std::mt19937& rng) {
    switch (rng() % 9) {
    case 0: return nullptr;
    case 1: return bool(rng() % 2);
    // Gives -2 to 4, which covers negatives, zero and the small numbers that real rooms and slots
    // have.
    case 2: return int64_t(rng() % 7) - 2;
    case 3: return int64_t(uint64_t(rng()) * uint64_t(rng()));  // any 64-bit value, wrapping unsigned
    case 4: return double(rng()) / 7.0;
    case 5: return std::string(rng() % 300, char('a' + rng() % 26));
    // The one value the hello check accepts for the game, so that some random greetings get
    // further.
    case 6: return "kolbrant2";
    case 7: return json::array({1, "x"});
    default: return json::object({{"t", "chat"}});
    }
}

}  // namespace

TEST_F(HubFuzz, RandomMessagesNeverBreakTheHub) {
    // A fixed seed repeats the same run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    for (relay::ConnId c = 1; c <= 4; ++c) member(c, "user" + std::to_string(c), c == 1);
    for (int i = 0; i < 20000; ++i) {
        // Connections 1 to 4 are signed in. Number 5 has not been opened at the start, so the hub
        // also gets messages, and at first a close, for a connection it does not know.
        relay::ConnId c = 1 + rng() % 5;
        if (c == 5 && rng() % 50 == 0) {
            hub->on_close(5);
            hub->on_open(5, "10.0.0.5");
        }
        json j = json::object();
        j["t"] = TYPES[rng() % std::size(TYPES)];
        int fields = int(rng() % 5);
        // A key drawn twice overwrites its first value, so a message may carry fewer fields than
        // were drawn.
        for (int k = 0; k < fields; ++k) j[KEYS[rng() % std::size(KEYS)]] = random_value(rng);
        std::string text = j.dump();
        // Half of the messages go out untouched. A cut may leave anything from an empty string to
        // the whole text; the garbled byte needs a text that is not empty, which the "t" field
        // ensures.
        switch (rng() % 4) {
        case 0: text = text.substr(0, rng() % (text.size() + 1)); break;  // truncated
        case 1: text[rng() % text.size()] = char(rng()); break;            // one byte garbled
        default: break;
        }
        hub->on_text(c, text);
        if (rng() % 8 == 0) {
            netp::Bytes b(rng() % 80);
            for (auto& x : b) x = uint8_t(rng());
            // Half of the packets that have a first byte get one from 1 to 3, so that not all of
            // them differ from real packets at the very start.
            if (!b.empty() && rng() % 2) b[0] = uint8_t(1 + rng() % 3);
            hub->on_binary(c, b);
            hub->on_udp({"10.0.0.9", 4000}, b);
        }
        now += 7;  // about 140 messages a second: under the flood cap
        // Five messages of 7 ms make a tick every 35 ms of the hub's time.
        if (i % 5 == 0) hub->tick();
    }
    // Every answer is one JSON object with a string type.
    for (auto& [c, t] : out.texts) {
        // With exceptions off, bad JSON yields a discarded value that is no object, so the
        // assertion fails and prints the text.
        json j = json::parse(t, nullptr, false);
        ASSERT_TRUE(j.is_object()) << t;
        // Indexing an object without "t" adds a null, which fails this check as well.
        ASSERT_TRUE(j["t"].is_string()) << t;
    }
    // Random bytes carried no valid key, so nothing was relayed.
    EXPECT_TRUE(out.binaries.empty());
    EXPECT_TRUE(out.datagrams.empty());
}

TEST_F(HubFuzz, OnlyWellFormedOwnedStatesAreRelayed) {
    json wa = member(1, "anna", true);
    json wb = member(2, "boris", false);
    ASSERT_TRUE(wa.is_object() && wb.is_object());
    uint64_t ka = wa["udp"]["key"], kb = wb["udp"]["key"];
    int ea = wa["me"], eb = wb["me"];
    // Only the second member says hello over UDP, so only it has a route for snapshots. The
    // sender's states are known by the key in each packet.
    hub->on_udp({"10.0.0.2", 5000}, netp::hello(kb));
    ASSERT_EQ(out.datagrams.size(), 1u);
    EXPECT_EQ(out.datagrams[0], netp::hello_ok(now));

    netp::State s;
    s.pos = {1, 2, 3};
    netp::Bytes good = netp::encode(netp::K_PLAYER, s);
    // The acceptable record must stay first: the count at the end relies on a cut packet keeping
    // it while losing later ones.
    std::vector<netp::StateRecord> recs = {
        {uint16_t(ea), netp::K_PLAYER, good},                                         // owned: kept
        {uint16_t(eb), netp::K_PLAYER, good},                                         // not owned
        {uint16_t(ea), netp::K_JEEP, netp::encode(netp::K_JEEP, s)},                  // wrong kind
        {uint16_t(ea), netp::K_PLAYER, netp::Bytes(good.begin(), good.begin() + 11)},  // too short
        {uint16_t(ea), netp::K_PLAYER, netp::Bytes(40, 0)},                           // oversize
        {777, netp::K_PLAYER, good},                                                  // unknown
    };
    netp::Bytes pkt = netp::pack_states(ka, 500, recs);
    hub->on_udp({"10.0.0.1", 5001}, pkt);
    // The same packet cut anywhere keeps only whole records.
    for (size_t cut = 0; cut < pkt.size(); ++cut) hub->on_udp({"10.0.0.1", 5001}, netp::ByteView(pkt.data(), cut));
    // One flipped bit in the key is enough to make the whole packet worthless.
    hub->on_udp({"10.0.0.1", 5001}, netp::pack_states(ka ^ 4, 500, recs));  // wrong key
    // Drops the hello answer, so that only what the tick sends is counted.
    out.datagrams.clear();
    now += 33;
    hub->tick();
    size_t records = 0;
    for (auto& d : out.datagrams) {
        auto snap = netp::unpack_snapshot(d);
        ASSERT_TRUE(snap.ok);
        EXPECT_EQ(snap.records.size(), size_t(d[5]));
        for (auto& r : snap.records) {
            EXPECT_EQ(r.eid, ea);
            // The two bad sizes and the wrong kind carry the same eid as the good record, so the
            // payload has to match byte for byte to rule them out.
            EXPECT_EQ(r.payload, good);
            ++records;
        }
    }
    // One whole packet plus the cuts that still held the whole first record.
    size_t first_end = netp::STATE_HEADER + netp::STATE_RECORD_HEAD + good.size();
    // Cuts from first_end to one byte short of the end hold the first record. If it ended at byte
    // 40 of a 200-byte packet, cuts 40 to 199 would give 160 records and the whole packet one
    // more, 161.
    EXPECT_EQ(records, 1 + (pkt.size() - first_end));
    EXPECT_TRUE(out.binaries.empty());  // b is on UDP; a gets nothing of its own
}

TEST(CodecFuzz, RandomBytesDecodeSafely) {
    std::mt19937 rng(99);
    for (int i = 0; i < 20000; ++i) {
        netp::Bytes b(rng() % 70);
        for (auto& x : b) x = uint8_t(rng());
        int kind = int(rng() % 9);
        netp::State s = netp::decode(kind, b);
        // Decode answers input it refuses with an empty state; anything else must be finite and
        // have a unit rotation.
        if (!s.empty()) {
            for (float v : {s.pos.x, s.pos.y, s.pos.z, s.vel.x, s.vel.y, s.vel.z, s.ang.x, s.ang.y, s.ang.z})
                ASSERT_TRUE(std::isfinite(v));
            ASSERT_NEAR(glm::length(s.quat), 1.0f, 1e-3);
        }
        // Gives the packet the type byte of one of the two formats. Both unpackers then run on it,
        // so each also meets the other's type.
        if (!b.empty()) b[0] = rng() % 2 ? netp::UDP_SNAPSHOT : netp::UDP_STATE;
        auto snap = netp::unpack_snapshot(b);
        // Adds up header, record heads and payloads. A sum above the packet's size would mean that
        // records were read from beyond its end.
        size_t used = netp::SNAPSHOT_HEADER;
        for (auto& r : snap.records) used += netp::SNAPSHOT_RECORD_HEAD + r.payload.size();
        if (snap.ok) {
            ASSERT_LE(used, b.size());
        }
        auto st = netp::unpack_states(b);
        used = netp::STATE_HEADER;
        for (auto& r : st.records) used += netp::STATE_RECORD_HEAD + r.payload.size();
        if (st.ok) {
            ASSERT_LE(used, b.size());
        }
    }
}

TEST_F(HubFuzz, FloodIsCapped) {
    hub->on_open(1, "10.0.0.1");
    for (int i = 0; i < 300; ++i) say(1, {{"t", "ping"}, {"t0", i}});
    // The clock stands still during the loop, so all 300 pings fall in one second: the first 200
    // are answered and the rest dropped, with the connection left open.
    EXPECT_EQ(out.of(1).size(), 200u);
    now += 1000;
    say(1, {{"t", "ping"}, {"t0", 7}});
    EXPECT_EQ(out.of(1).back()["t0"], 7);    EXPECT_TRUE(out.closed.empty());
    // Twice the cap in a second closes the connection and keeps its address out for a while.
    for (int i = 0; i < 401; ++i) say(1, {{"t", "ping"}, {"t0", i}});
    // The ping with t0 7 belongs to the same second, so 402 messages arrive against a limit of
    // twice 200. The close is recorded once although a message still follows it.
    EXPECT_EQ(out.closed, std::vector<relay::ConnId>{1});
    EXPECT_TRUE(hub->penalised("10.0.0.1"));
    EXPECT_FALSE(hub->penalised("10.0.0.2"));
    // The penalty goes by address and is over 10001 ms later.
    now += 10001;
    EXPECT_FALSE(hub->penalised("10.0.0.1"));
}

// Connections that never say hello, or never sign in, are closed at their deadlines; a signed-in
// member never is.
TEST_F(HubFuzz, DeadlinesCloseStrangersOnly) {
    json w = member(1, "anna", true);
    ASSERT_TRUE(w.is_object());
    hub->on_open(2, "10.0.0.2");
    hub->on_open(3, "10.0.0.3");
    say(3, {{"t", "hello"}, {"game", "kolbrant2"}, {"protocol", 2}, {"build", 1}});
    // Connection 2 has said nothing for just over ten seconds. Connection 3 opened at the same
    // moment but said hello, so the longer sign-in deadline applies to it.
    now += 10001;
    hub->tick();
    EXPECT_EQ(out.closed, std::vector<relay::ConnId>{2});
    say(3, {{"t", "login"}, {"login", "anna"}, {"pass", "wrong"}});  // a try restarts the clock
    // Counted from its hello, connection 3 would now be at 69001 ms and closed. Counted from the
    // failed login it is at 59000 and stays; the next step takes it to 61000, past the deadline.
    now += 59000;
    hub->tick();
    EXPECT_EQ(out.closed.size(), 1u);
    now += 2000;
    hub->tick();
    EXPECT_EQ(out.closed, (std::vector<relay::ConnId>{2, 3}));
    // Ten idle minutes do not close the signed-in member, and the two closed connections are not
    // closed a second time.
    now += 600000;
    hub->tick();
    EXPECT_EQ(out.closed.size(), 2u);
    EXPECT_TRUE(hub->signed_in(1));
}
