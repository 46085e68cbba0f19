// The session's reactions to server messages, fed through its connection's signal.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "engine/io/credential_store.h"
#include "engine/io/translation.h"
#include "game/net/net_client.h"
#include "game/net/net_session.h"

using game::NetSession;

using eng::Variant;

namespace {

// Values convert to Variant implicitly, so one message can mix strings, numbers and nested
// dictionaries.
Variant m(std::initializer_list<std::pair<const char*, Variant>> kv) {
    Variant v = Variant::dict();
    for (auto& [k, x] : kv) v.set(k, x);
    return v;
}

// Records the session's signals as strings in one list, so a test can check order across different
// signals. The handlers capture this, so a Watch must stay where it was built for as long as the
// session can emit.
struct Watch {
    std::vector<std::string> events;
    explicit Watch(NetSession& s) {
        s.changed.connect([this] { events.push_back("changed"); });
        s.notice.connect([this](std::string t) { events.push_back("notice:" + t); });
        s.left.connect([this](std::string r) { events.push_back("left:" + r); });
        s.message.connect([this](const Variant& v) { events.push_back("message:" + v.get("t").as_string()); });
    }
};

}  // namespace

// Each row sets the phase directly and emits the error itself, so no server is needed.
TEST(NetSession, ErrorTable) {
    struct Case {
        const char* code;
        const char* text;
        const char* phase_before;
        const char* phase_after;
        const char* error_after;
        bool notice;
    };
    // An empty text makes error_text fall back to the code, as with "whatever". seat_taken shows
    // only a notice and leaves error_text empty, while replaced gives both. The last three codes
    // end the session even from online.
    const Case cases[] = {
        {"whatever", "", "online", "online", "whatever", false},
        {"no_room", "Нет такой", "online", "online", "Нет такой", false},
        {"seat_taken", "Место занято", "game", "game", "", true},
        {"replaced", "Вошли в другом месте", "online", "online", "Вошли в другом месте", true},
        {"not_authorized", "x", "online", "offline", "x", false},
        {"wrong_protocol", "", "online", "offline", "wrong_protocol", false},
        {"bad_token", "", "online", "offline", "bad_token", false},
    };
    // A fresh session for each row keeps one row's error_text and events out of the next.
    for (const auto& c : cases) {
        NetSession s;
        Watch w(s);
        s.phase = c.phase_before;
        s.client()->received.emit(m({{"t", "error"}, {"code", c.code}, {"text", c.text}}));
        EXPECT_EQ(s.phase, c.phase_after) << c.code;
        EXPECT_EQ(s.error_text, c.error_after) << c.code;
        bool noticed = std::find(w.events.begin(), w.events.end(), std::string("notice:") + c.text) != w.events.end();
        EXPECT_EQ(noticed, c.notice) << c.code;
    }

    // An error of any code while connecting ends offline.
    NetSession s;
    // The table kept no_room online; the same code is fatal here because the phase is still
    // connecting.
    s.sign_in("ws://127.0.0.1:1/ws", "a", "b");
    EXPECT_EQ(s.phase, "connecting");
    s.client()->received.emit(m({{"t", "error"}, {"code", "no_room"}, {"text", ""}}));
    EXPECT_EQ(s.phase, "offline");
    EXPECT_EQ(s.status, "");

    // With no text and no version in the message, the error is built from the session's own
    // version, with "?" for the server's.
    s.version = "1.2";
    s.client()->received.emit(m({{"t", "error"}, {"code", "old_version"}}));
    EXPECT_EQ(s.error_text, eng::trf("NET_OLD_VERSION", {"1.2", "?"}));
}

TEST(NetSession, BadTokenIsForgotten) {
    std::string path = (std::filesystem::temp_directory_path() / ("kolbrant-sess-" + std::to_string(getpid()))).string();
    // Process ids are reused, so a leftover file could otherwise bring in an old token.
    std::filesystem::remove(path);
    eng::CredentialStore store(path);
    NetSession s;
    // The session gets a plain pointer. The store is declared first and so is destroyed after the
    // session.
    s.credentials = &store;
    // Set by hand because sign_in is not called; the token is looked up below by this same
    // address.
    s.client()->url = "ws://127.0.0.1:5/ws";
    s.client()->received.emit(m({{"t", "auth_ok"}, {"login", "l"}, {"nick", "N"}, {"token", "tok"}}));
    EXPECT_EQ(s.phase, "online");
    EXPECT_EQ(s.stored_token("ws://127.0.0.1:5/ws"), "tok");
    EXPECT_EQ(s.stored_token("127.0.0.1:5/ws"), "");  // that would be wss: another server
    s.client()->received.emit(m({{"t", "error"}, {"code", "bad_token"}, {"text", ""}}));
    EXPECT_EQ(s.stored_token("ws://127.0.0.1:5/ws"), "");
    std::filesystem::remove(path);
}

TEST(NetSession, WelcomeChecks) {
    NetSession s;
    Watch w(s);
    s.version = "1.0";
    s.phase = "connecting";
    s.client()->received.emit(m({{"t", "welcome"}, {"game", "kolbrant2"}, {"udp_port", 9}}));
    EXPECT_EQ(s.phase, "connecting");  // no version: passes
    EXPECT_EQ(s.udp_port, 9);
    // 0.9 differs from the session's 1.0, so the welcome is refused. The session's own version
    // comes first in the error.
    s.client()->received.emit(m({{"t", "welcome"}, {"game", "kolbrant2"}, {"version", "0.9"}}));
    EXPECT_EQ(s.phase, "offline");
    EXPECT_EQ(s.error_text, eng::trf("NET_OLD_VERSION", {"1.0", "0.9"}));
    s.client()->received.emit(m({{"t", "welcome"}, {"game", "other"}}));
    EXPECT_EQ(s.error_text, eng::tr("NET_OTHER_GAME"));
    // rfind with position 0 matches only at the start of the string, so this checks that no event
    // is a notice: a refusal shows only through error_text.
    for (auto& e : w.events) EXPECT_EQ(e.rfind("notice", 0), std::string::npos) << e;
}

TEST(NetSession, ChatRoomAndLeaving) {
    NetSession s;
    Watch w(s);
    // Lines "0" to "200" are one more than the limit, so "0" is dropped and "1" becomes the
    // oldest. A change to CHAT_KEEP needs a new count here.
    for (int i = 0; i < 201; ++i) s.client()->received.emit(m({{"t", "chat"}, {"from", "A"}, {"text", std::to_string(i)}}));
    ASSERT_EQ(s.chat.size(), NetSession::CHAT_KEEP);
    EXPECT_EQ(s.chat.front().text, "1");

    Variant list = Variant::array();
    list.as_array().push_back(m({{"slot", 1}, {"nick", "Ann"}, {"rtt", 20}}));
    Variant room = m({{"name", "R"}, {"players", 1}, {"max", 4}, {"host_slot", 1}, {"list", list}});
    // host_slot equals slot, both 1, which makes this session the host. Entering the world also
    // empties the chat filled above.
    s.client()->received.emit(m({{"t", "world"}, {"room", room}, {"slot", 1}, {"me", 7}}));
    EXPECT_TRUE(s.in_game());
    EXPECT_TRUE(s.is_host());
    EXPECT_TRUE(s.chat.empty());
    EXPECT_EQ(s.nick_of(1), "Ann");
    EXPECT_TRUE(s.room.list[0].udp);  // absent counts as true
    w.events.clear();
    // A room update carries the room's fields at the top level, whereas the world message nests
    // them under "room".
    Variant upd = room;
    upd.set("t", "room");
    upd.set("host_slot", 2);
    s.client()->received.emit(upd);
    // Comparing the whole list fixes both count and order: one changed, then the forwarded
    // message.
    EXPECT_EQ(w.events, (std::vector<std::string>{"changed", "message:room"}));
    EXPECT_FALSE(s.is_host());

    // Leaving play for offline goes through the world's teardown first.
    w.events.clear();
    s.client()->received.emit(m({{"t", "error"}, {"code", "not_authorized"}, {"text", "t"}}));
    ASSERT_FALSE(w.events.empty());
    // The reason passed to left is the error's code, not its text "t".
    EXPECT_EQ(w.events[0], "left:not_authorized");
    EXPECT_EQ(s.phase, "offline");

    s.client()->received.emit(m({{"t", "world"}, {"slot", 1}, {"me", 7}}));
    w.events.clear();
    s.leave_room();  // the connection is gone
    EXPECT_EQ(s.phase, "offline");
    EXPECT_EQ(s.my_slot, 0);
    // Other events may come too, but leaving must be reported exactly once.
    EXPECT_EQ(std::count(w.events.begin(), w.events.end(), "left:left"), 1);
}
