// The game's session, connection and fast path against a real relay server on loopback.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/io/credential_store.h"
#include "engine/io/translation.h"
#include "game/net/net_client.h"
#include "game/net/net_codec.h"
#include "game/net/net_fast.h"
#include "game/net/net_session.h"
#include "relay_fixture.h"

using game::NetClient;
using game::NetCodec;
using game::NetFast;
using game::NetSession;
using game::NetState;
using game::RoomListing;

namespace {

// One player in a test: a session plus a record of what it signalled. Through operator-> a test
// reaches the session (p->phase), while p.notices, p.lefts and p.world hold what the handlers
// caught. The handlers capture this, so a Peer has to stay where it was built; a moved one would
// leave them writing into the old object.
struct Peer {
    std::unique_ptr<NetSession> s = std::make_unique<NetSession>();
    std::vector<std::string> notices;
    std::vector<std::string> lefts;
    eng::Variant world;
    Peer() {
        s->notice.connect([this](std::string t) { notices.push_back(t); });
        s->left.connect([this](std::string r) { lefts.push_back(r); });
        s->joined.connect([this](const eng::Variant& w) { world = w; });
    }
    NetSession* operator->() { return s.get(); }
    NetSession* get() { return s.get(); }
};

class RelayLive : public ::testing::Test {
protected:
    void SetUp() override { eng::Log::set_console(false); }
    void TearDown() override { eng::Log::set_console(true); }

    // The password is derived from the login, so a later sign_in for "alice" has to use
    // "pw-alice". A failed ASSERT ends only this helper, not the test that called it.
    void sign_up(Peer& p, const std::string& login, const std::string& nick) {
        p->sign_up(relay.url(), login, nick, "pw-" + login);
        ASSERT_TRUE(pump_until({p.get()}, [&] { return p->phase == "online"; })) << p->error_text;
    }
    void enter(Peer& p, int room, const std::string& pass) {
        p->join_room(room, pass);
        ASSERT_TRUE(pump_until({p.get()}, [&] { return p->phase == "game"; })) << p->error_text;
    }
    // An empty list gives 0 instead of reading past the end of rooms, so a failure shows up in the
    // caller's next step.
    int first_room(Peer& p) {
        p->refresh_rooms();
        pump_until({p.get()}, [&] { return !p->rooms.empty(); });
        return p->rooms.empty() ? 0 : p->rooms[0].id;
    }

    // gtest builds a new fixture object for each test, so each one gets its own LiveRelay. It is
    // constructed before SetUp runs and destroyed after TearDown.
    LiveRelay relay;
};

}  // namespace

TEST_F(RelayLive, SignInByRegistrationLoginAndToken) {
    // The process id keeps test processes running side by side from sharing one credentials file.
    std::string cred_path = std::filesystem::temp_directory_path() / ("kolbrant-relay-cred-" + std::to_string(getpid()));
    std::filesystem::remove(cred_path);
    eng::CredentialStore store(cred_path);
    // Declared after store, so these peers are destroyed before the store that a points to. b and
    // c get no store.
    Peer a, b, c;
    a->credentials = &store;
    sign_up(a, "alice", "Alice");
    EXPECT_EQ(a->nick, "Alice");
    std::string token = a->stored_token(relay.url());
    EXPECT_GE(token.size(), 32u);                       // at least 128 bits
    EXPECT_EQ(a->stored_token("ws://127.0.0.2:1/ws"), "");  // never handed to another server

    // A taken login: the text carries the word the test client looks for.
    b->sign_up(relay.url(), "ALICE", "Other", "x");
    ASSERT_TRUE(pump_until({b.get()}, [&] { return !b->error_text.empty(); }));
    EXPECT_EQ(b->phase, "offline");
    EXPECT_NE(b->error_text.find("занят"), std::string::npos) << b->error_text;

    // A wrong password, then the right one on the same open connection.
    b->sign_in(relay.url(), "alice", "wrong");
    ASSERT_TRUE(pump_until({b.get()}, [&] { return !b->error_text.empty(); }));
    EXPECT_EQ(b->phase, "offline");
    b->sign_in(relay.url(), "alice", "pw-alice");
    // Both sessions are pumped because this sign-in has two effects: b comes online, and a, signed
    // in to the same account, is told it was replaced.
    ASSERT_TRUE(pump_until({a.get(), b.get()}, [&] { return b->phase == "online" && !a.notices.empty(); }));
    EXPECT_EQ(b->nick, "Alice");
    EXPECT_FALSE(a->error_text.empty());  // "replaced"

    c->sign_in_token(relay.url(), token);
    ASSERT_TRUE(pump_until({c.get()}, [&] { return c->phase == "online"; })) << c->error_text;
    // c was given only a token, so the login has to come out of the sign-in itself. The token
    // issued at registration still works after b's password sign-in.
    EXPECT_EQ(c->login, "alice");

    // Signing out revokes the token on the server too.
    c->sign_out();
    // Checked without pumping: sign_out changes the phase before it returns.
    EXPECT_EQ(c->phase, "offline");
    Peer e;
    // The condition never holds, so this runs for its full limit of 100. It gives the sign-out
    // time to reach the relay before e tries the same token.
    pump_until({c.get()}, [] { return false; }, 100);
    e->sign_in_token(relay.url(), token);
    ASSERT_TRUE(pump_until({e.get()}, [&] { return !e->error_text.empty(); }));
    EXPECT_EQ(e->phase, "offline");

    Peer d;
    d->credentials = &store;
    // The length stays the same and just the first two characters are replaced. Should the token
    // already begin with "00", it is still refused, because c's sign-out revoked it. d shares the
    // store that a's sign-up wrote to, which is what the stored_token check below looks at.
    d->sign_in_token(relay.url(), "00" + token.substr(2));
    ASSERT_TRUE(pump_until({d.get()}, [&] { return !d->error_text.empty(); }));
    EXPECT_EQ(d->phase, "offline");
    EXPECT_EQ(d->stored_token(relay.url()), "");  // a bad token is forgotten
    std::filesystem::remove(cred_path);
}

TEST_F(RelayLive, RoomsPasswordsChatKickAndNewHost) {
    Peer a, b;
    sign_up(a, "anna", "Anna");
    sign_up(b, "boris", "Boris");
    a->create_room("Fort", "secret", 4);
    ASSERT_TRUE(pump_until({a.get()}, [&] { return a->phase == "game"; }));
    EXPECT_TRUE(a->is_host());
    EXPECT_GT(a->my_eid, 0);
    EXPECT_EQ(a.world.get("tick_hz").as_int(), 30);
    uint64_t key = uint64_t(a.world.get("udp").get("key").as_int());
    EXPECT_GT(key, 0u);
    // Integers up to 2^53 are exact in a double, so a key below that bound loses no bits if it
    // travels as a floating-point number.
    EXPECT_LT(key, uint64_t(1) << 53);

    b->refresh_rooms();
    ASSERT_TRUE(pump_until({b.get()}, [&] { return !b->rooms.empty(); }));
    const RoomListing& l = b->rooms[0];
    EXPECT_EQ(l.name, "Fort");
    EXPECT_TRUE(l.locked);
    EXPECT_EQ(l.host, "Anna");
    EXPECT_EQ(l.players, 1);
    EXPECT_EQ(l.max, 4);

    b->join_room(l.id, "guess");
    ASSERT_TRUE(pump_until({b.get()}, [&] { return !b->error_text.empty(); }));
    // A refused room password costs only the join: b stays signed in and can try again.
    EXPECT_EQ(b->phase, "online");
    enter(b, l.id, "secret");
    EXPECT_EQ(b->my_slot, 2);
    EXPECT_FALSE(b->is_host());
    // a is pumped as well, since its own member list has to learn of b before nick_of(2) can
    // answer.
    ASSERT_TRUE(pump_until({a.get(), b.get()}, [&] { return a->room.list.size() == 2; }));
    EXPECT_EQ(a->nick_of(2), "Boris");
    EXPECT_EQ(a->nick_of(9), "?");
    // The joiner's world lists both players' entities.
    EXPECT_EQ(b.world.get("entities").size(), 2u);

    b->say("  привет, форт  ");
    // The sender sees its own line too, exactly once, and the two spaces on either side of the
    // text are gone by the time it arrives.
    ASSERT_TRUE(pump_until({a.get(), b.get()}, [&] { return a->chat.size() == 1 && b->chat.size() == 1; }));
    EXPECT_EQ(a->chat[0].from, "Boris");
    EXPECT_EQ(a->chat[0].text, "привет, форт");

    // Only the host kicks.
    b->kick(1);
    ASSERT_TRUE(pump_until({b.get()}, [&] { return !b->error_text.empty(); }));
    EXPECT_EQ(a->phase, "game");

    // The host leaves: the other member is named host.
    a->leave_room();
    // No pumping here either: leave_room moves the phase and emits left with the reason "left"
    // before it returns.
    EXPECT_EQ(a->phase, "online");
    EXPECT_EQ(a.lefts, std::vector<std::string>{"left"});
    ASSERT_TRUE(pump_until({a.get(), b.get()}, [&] { return b->room.list.size() == 1; }));
    EXPECT_TRUE(b->is_host());
    // The host role moves but slots are not renumbered: b keeps slot 2 and becomes host there.
    EXPECT_EQ(b->room.host_slot, 2);

    // The new host kicks the old one after they come back.
    enter(a, first_room(a), "secret");
    // a gets the freed slot 1 back but not the host role, so slot 1 does not imply host, and b's
    // kick(1) now hits a.
    EXPECT_EQ(a->my_slot, 1);
    b->kick(1);
    ASSERT_TRUE(pump_until({a.get(), b.get()}, [&] { return a->phase == "online" && b->room.list.size() == 1; }));
    // The single notice belongs to the kick; leaving voluntarily raised none. left fired both
    // times, hence two entries below.
    EXPECT_EQ(a.notices.size(), 1u);
    EXPECT_EQ(a.lefts.size(), 2u);
}

TEST_F(RelayLive, StatesOverUdpAndAfterFallback) {
    Peer a, b, c;
    sign_up(a, "ulla", "Ulla");
    sign_up(b, "vera", "Vera");
    sign_up(c, "wolf", "Wolf");
    a->create_room("Air", "", 8);
    ASSERT_TRUE(pump_until({a.get()}, [&] { return a->phase == "game"; }));
    int room = first_room(b);
    enter(b, room, "");
    enter(c, room, "");

    // The UDP port and key come from the world delivered by the joined signal, so these work only
    // once the peer has entered a room.
    auto udp_of = [](Peer& p) { return int(p.world.get("udp").get("port").as_int()); };
    auto key_of = [](Peer& p) { return uint64_t(p.world.get("udp").get("key").as_int()); };
    ASSERT_EQ(udp_of(a), relay.udp_port);
    NetFast fa, fb, fc;
    fa.start(a->client(), "127.0.0.1", udp_of(a), key_of(a));
    fb.start(b->client(), "127.0.0.1", udp_of(b), key_of(b));
    fc.start(c->client(), "127.0.0.1", 0, key_of(c));  // no port: straight to the WebSocket
    EXPECT_EQ(fc.transport_name(), "WS");

    std::map<int, std::vector<netp::SnapshotRecord>> seen_a, seen_b, seen_c;
    // Records are appended per entity id, so back() is the newest state a peer received for that
    // entity.
    auto collect = [](NetFast& f, std::map<int, std::vector<netp::SnapshotRecord>>& seen) {
        f.snapshot.connect([&seen](const std::vector<uint8_t>& bytes) {
            auto snap = NetCodec::unpack_snapshot(bytes);
            for (auto& r : snap.records) seen[r.eid].push_back(r);
        });
    };
    collect(fa, seen_a);
    collect(fb, seen_b);
    collect(fc, seen_c);

    // pump_until gets this as its step callback. The fast paths are polled nowhere else in this
    // test, so a wait that needs their traffic has to pass it, directly or through drive.
    auto poll_fast = [&](double dt) {
        fa.poll(dt);
        fb.poll(dt);
        fc.poll(dt);
    };
    ASSERT_TRUE(pump_until({a.get(), b.get(), c.get()}, [&] { return fa.active && fb.active; }, 3000, poll_fast));
    EXPECT_EQ(fa.transport_name(), "UDP");
    // The fallback shows in everyone's member list.
    ASSERT_TRUE(pump_until({a.get(), b.get(), c.get()}, [&] {
        for (auto& m : a->room.list)
            if (m.slot == c->my_slot) return !m.udp;
        return false;
    }));

    NetState st;
    st.pos = {1.5f, 2.0f, -3.0f};
    st.anim = netp::A_RUN;
    // Sends two records with the same position: the peer's own entity and one it does not own. a
    // (x = 10) also claims b's entity, and c (x = 30) also claims a's. If c's claim were accepted,
    // b could see a at 30 instead of 10.
    auto send_own = [&](NetFast& f, Peer& p, uint64_t key, float x) {
        NetState s = st;
        s.pos.x = x;
        std::vector<netp::StateRecord> recs{{uint16_t(p->my_eid), uint8_t(netp::K_PLAYER), NetCodec::encode(netp::K_PLAYER, s)}};
        // A record for somebody else's body rides along and must be dropped.
        int other = p->my_eid == a->my_eid ? b->my_eid : a->my_eid;
        recs.push_back({uint16_t(other), uint8_t(netp::K_PLAYER), NetCodec::encode(netp::K_PLAYER, s)});
        f.send_states(NetCodec::pack_states(key, uint32_t(eng::Clock::ticks_msec()), recs));
    };
    int sends = 0;
    auto drive = [&](double dt) {
        poll_fast(dt);
        // Sends on steps 10, 20, 30 and so on, while polling happens on every step.
        if (++sends % 10 == 0) {
            send_own(fa, a, key_of(a), 10.0f);
            send_own(fc, c, key_of(c), 30.0f);
            // A packet with a wrong key is nobody's.
            fb.send_states(NetCodec::pack_states(key_of(b) ^ 1, 0,
                                                 {{uint16_t(b->my_eid), uint8_t(netp::K_PLAYER), NetCodec::encode(netp::K_PLAYER, st)}}));
        }
    };
    ASSERT_TRUE(pump_until({a.get(), b.get(), c.get()}, [&] {
        // Covers each mix of transports in play: a to b is UDP to UDP, c to b and c to a start on
        // the WebSocket and end on UDP, and a to c goes the other way.
        return seen_b.count(a->my_eid) && seen_b.count(c->my_eid) && seen_c.count(a->my_eid) && seen_a.count(c->my_eid);
    }, 3000, drive));

    NetState got = NetCodec::decode(netp::K_PLAYER, seen_b[a->my_eid].back().payload);
    EXPECT_EQ(got.pos, glm::vec3(10.0f, 2.0f, -3.0f));
    EXPECT_EQ(NetCodec::decode(netp::K_PLAYER, seen_a[c->my_eid].back().payload).pos.x, 30.0f);
    // Nobody gets their own body, and nobody's body comes from a non-owner or a wrong key.
    EXPECT_EQ(seen_a.count(a->my_eid), 0u);
    EXPECT_EQ(seen_c.count(c->my_eid), 0u);
    EXPECT_EQ(seen_b.count(b->my_eid), 0u);
    // operator[] creates an empty list when a saw nothing of b, so the loop adds no failure in the
    // expected case.
    for (auto& r : seen_a[b->my_eid]) ADD_FAILURE() << "state for b from someone else " << r.eid;
    EXPECT_GT(fa.snapshots, 0);
    EXPECT_GT(fc.snapshots, 0);
}

TEST_F(RelayLive, LostConnectionLeavesTheWorldFirst) {
    Peer a;
    sign_up(a, "lena", "Lena");
    a->create_room("Solo", "", 2);
    ASSERT_TRUE(pump_until({a.get()}, [&] { return a->phase == "game"; }));
    // Connected only once the room is entered, so signals from signing up and creating the room
    // stay out of order.
    std::vector<std::string> order;
    a->left.connect([&](std::string) { order.push_back("left"); });
    a->changed.connect([&] { order.push_back("changed"); });
    a->notice.connect([&](std::string) { order.push_back("notice"); });
    relay.stop();
    ASSERT_TRUE(pump_until({a.get()}, [&] { return a->phase == "offline"; }));
    EXPECT_EQ(a->error_text, eng::tr("NET_LOST"));
    // An ASSERT, because the next lines index the first three entries. Further signals after those
    // are allowed.
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "left");
    EXPECT_EQ(order[1], "changed");
    EXPECT_EQ(order[2], "notice");
}

TEST(NetClientUnit, HostOfAndPlainWsRefusal) {
    struct Case {
        const char* in;
        const char* host;
    };
    // The cases cover cutting off scheme, port and path, removing IPv6 brackets, trimming spaces,
    // and a bare name that passes unchanged.
    for (auto c : {Case{"wss://a.b:8443/ws", "a.b"}, Case{"[::1]:9000/ws", "::1"}, Case{"  ws://h/x ", "h"},
                   Case{"example.org", "example.org"}})
        EXPECT_EQ(NetClient::host_of(c.in), c.host) << c.in;
    // An address without a scheme becomes wss; an explicit ws is kept, and it is sign_in below
    // that refuses it for a remote host.
    EXPECT_EQ(NetClient::normalise(" relay.example:443/ws "), "wss://relay.example:443/ws");
    EXPECT_EQ(NetClient::normalise("ws://h/ws"), "ws://h/ws");

    NetSession s;
    s.sign_in("ws://10.1.2.3:8765/ws", "alice", "secret");
    EXPECT_EQ(s.phase, "offline");
    EXPECT_EQ(s.error_text, eng::tr("NET_INSECURE"));
    EXPECT_EQ(s.client()->state, "offline");  // nothing was even dialled

    std::vector<std::string> reasons;
    s.client()->disconnected.connect([&](std::string r) { reasons.push_back(r); });
    // Blank input fails within the call: connect_to returns false and has already emitted
    // disconnected with the reason, so no pumping is needed.
    EXPECT_FALSE(s.client()->connect_to("   "));
    EXPECT_EQ(reasons, std::vector<std::string>{eng::tr("NET_NO_ADDRESS")});
}
