// The bot soldiers in a room, headless on one peer: the host numbers and sends them, a guest
// shows them as puppets, and the bot events of other peers are checked before they act.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/io/translation.h"
#include "game/bots/bot_orders.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/core/input_actions.h"
#include "game/net/bot_records.h"
#include "game/net/net_player.h"
#include "game/net/net_session.h"
#include "game/net/net_world.h"
#include "tests/support/world_build.h"

using namespace eng;
using game::Bots;
using game::NetWorld;
using game::Trooper;

namespace {

// Builds a message inline in the key and value form that the relay's messages have, so a test can
// state just the fields it needs.
Variant dict(std::initializer_list<std::pair<const char*, Variant>> kv) {
    Variant m = Variant::dict();
    for (auto& [k, v] : kv) m.set(k, v);
    return m;
}

struct NetBots : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    game::MainScene* main = nullptr;
    NetWorld* net = nullptr;
    game::NetSession* session = nullptr;
    Bots* bots = nullptr;
    std::vector<Variant> sent;
    std::vector<std::vector<uint8_t>> packets;
    // The clock that net reads through hooks.now_ms. Only ticks() moves it, so timing in these
    // tests doesn't depend on how fast the machine runs.
    uint64_t ms = 1000000;

    void SetUp() override {
        tree = std::make_unique<SceneTree>();
        InputMap::install(*tree);
        game::InputActions::install(*tree);
        main = testworld::build(*tree, {"ground", "airfield", "player", "vitals", "hud", "bots", "net", "hud_signals",
                                        "bot_net"},
                                {"--mode=real", "--nojungle"});
        ASSERT_TRUE(main->ready());
        net = main->world().net.get();
        session = main->world().session.get();
        bots = main->world().bots.get();
        ASSERT_TRUE(net && session && bots);
        // With these hooks nothing needs a connection: messages and state packets pile up in sent
        // and packets, where a test clears them before the stretch it wants to look at.
        net->hooks.send = [this](const Variant& m) { sent.push_back(m); };
        net->hooks.send_states = [this](const std::vector<uint8_t>& p) { packets.push_back(p); };
        net->hooks.start_fast = [](int, uint64_t) {};
        net->hooks.now_ms = [this] { return ms; };
    }
    // Members are destroyed in reverse order of declaration, so without this reset sent and
    // packets would go before the tree whose hooks write to them.
    void TearDown() override { tree.reset(); }

    static Variant player(int eid, int slot, const char* nick) {
        return dict({{"t", "ent"}, {"eid", eid}, {"kind", netp::K_PLAYER}, {"sub", nick}, {"owner", slot}});
    }
    // The index in "bot:3" is the place in bots->troopers, while eid is the number the relay
    // gives. A state travels as encoded bytes in base64 text; without one the record carries no
    // "state" key at all.
    static Variant bot(int eid, int index, int owner, const netp::State* s = nullptr) {
        Variant m = dict({{"t", "ent"}, {"eid", eid}, {"kind", netp::K_BOT}, {"sub", "bot:" + std::to_string(index)},
                          {"owner", owner}});
        if (s) m.set("state", netp::base64_encode(netp::encode(netp::K_BOT, *s)));
        return m;
    }
    // Puts this peer straight into a running game, with phase and slot set by hand because no
    // lobby ran. Equal slot and host make it the host, different ones a guest. The events are the
    // relay's kept ones, replayed on entry.
    void enter(int slot, int host, std::vector<Variant> ents, std::vector<Variant> events = {}) {
        session->phase = "game";
        session->my_slot = slot;
        Variant w = dict({{"t", "world"}, {"slot", slot}, {"me", slot}, {"host_slot", host}, {"tick_hz", 30},
                          {"entities", Variant(Variant::Array(ents.begin(), ents.end()))},
                          {"events", Variant(Variant::Array(events.begin(), events.end()))}});
        net->on_world(w);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            // Steps of 17, 17 and 16 ms make 50 ms for three ticks, so 60 ticks are exactly 1000
            // ms in whole milliseconds. The pattern restarts with each call: ticks(1) adds 17.
            ms += (i % 3 == 2) ? 16 : 17;
            tree->step(1);
        }
    }
    Trooper* trooper(int i) const { return bots->troopers[size_t(i)].get(); }
};

TEST_F(NetBots, TheHostNumbersItsSoldiersAndSendsTheirStates) {
    // The world holds the host's own player and no soldiers, so each soldier still lacks a number
    // and has to be announced.
    enter(1, 1, {player(1, 1, "anna")});
    ticks(1);
    const int total = 2 * Bots::NET_PER_SIDE;
    ASSERT_EQ(int(bots->troopers.size()), total);
    std::vector<std::string> subs;
    for (const Variant& m : sent)
        if (m.get("t").as_string() == "ent_new" && m.get("kind").as_int() == netp::K_BOT) subs.push_back(m.get("sub").as_string());
    ASSERT_EQ(int(subs.size()), total);
    // The announcements go in index order from 0, which ties each one to its place in
    // bots->troopers.
    EXPECT_EQ(subs.front(), "bot:0");
    EXPECT_EQ(subs.back(), "bot:" + std::to_string(total - 1));
    // Asked once until the relay answers.
    sent.clear();
    ticks(5);
    for (const Variant& m : sent) EXPECT_NE(m.get("t").as_string(), "ent_new");

    // The relay's answer gives soldier 3 the number 300 with slot 1 as owner. That is this peer,
    // so he keeps his number but stays a soldier run here, not a puppet.
    net->on_message(bot(300, 3, 1));
    EXPECT_EQ(trooper(3)->eid, 300u);
    EXPECT_FALSE(trooper(3)->net_puppet);
    packets.clear();
    ticks(12);  // soldiers go with every third send, sends every second tick
    int found = 0;
    for (const auto& p : packets)
        for (const auto& rec : netp::unpack_states(p).records)
            if (rec.eid == 300) {
                ++found;
                netp::State s = netp::decode(netp::K_BOT, rec.payload);
                EXPECT_LT(glm::length(s.pos - trooper(3)->global_position()), 0.5f);  // a walk of a few ticks
                // The side bits hold side + 1, which leaves 0 free to mean an unknown side.
                EXPECT_EQ((s.flags & netp::PF_SIDE_MASK) >> netp::PF_SIDE_SHIFT, trooper(3)->side + 1);
            }
    // Twelve ticks give 12 / 2 = 6 sends, and soldiers go with every third of them: 6 / 3 = 2
    // records for number 300.
    EXPECT_EQ(found, 2);
}

// A guest shows the host's soldiers where their states put them, lying when they are down,
// and runs none of their clocks; the host's soldier becomes his own when the relay says so.
TEST_F(NetBots, AGuestShowsPuppetsAndAdoptsWhatItIsGiven) {
    netp::State s;
    s.pos = Vec3(40.0f, 0.0f, 60.0f);
    s.yaw = 1.0f;
    s.flags = (1 << netp::PF_SIDE_SHIFT) | netp::PF_DEAD;
    s.has = netp::State::POS | netp::State::YAW | netp::State::FLAGS;
    // Soldier 0 belongs to slot 1 and this peer is slot 2, so he has to come up as a puppet.
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris"), bot(300, 0, 1, &s)});
    ticks(30);
    Trooper* t = trooper(0);
    EXPECT_TRUE(t->net_puppet);
    EXPECT_EQ(t->eid, 300u);
    EXPECT_LT(glm::length(t->global_position() - s.pos), 0.5f);
    // PF_DEAD in a received state sets down on a puppet and leaves dead false, so code that asks
    // about puppets must look at down.
    EXPECT_TRUE(t->down);
    EXPECT_FALSE(t->dead);
    // Two seconds on the test clock. If a guest ran the soldier's own timers, down_t would have
    // grown by now.
    ticks(60 * 2);
    EXPECT_FLOAT_EQ(t->down_t, 0.0f);
    for (const Variant& m : sent) EXPECT_NE(m.get("t").as_string(), "ent_new") << "only the host numbers soldiers";
    EXPECT_GE(bots->max_puppets, 1);

    // Ownership changes as the message is handled, with no tick between it and the check.
    net->on_message(dict({{"t", "owner"}, {"eid", 300}, {"slot", 2}}));
    EXPECT_FALSE(t->net_puppet);
}

TEST_F(NetBots, OrdersAreCheckedWhereTheyEnter) {
    // The sender is slot 4 in each event, the slot that gleb takes further down. The config text
    // must be valid JSON, since the parse result is used unchecked.
    auto ev = [](int s, const char* c) {
        return dict({{"k", "bcfg"}, {"s", s}, {"from", 4}, {"c", *Variant::parse(c)}});
    };
    struct Case {
        const char* what;
        int side;
        // The side of the sending player, as the caller found it. Empty means it isn't known, and
        // then the event is refused even if its own side is a valid one.
        std::optional<int> sender;
        const char* config;
        // Two levels of refusal: a wrong side or sender drops the whole event, while a bad entry
        // drops only itself. The "bad entries" case is therefore taken, with just "9" left. In the
        // last case sender and side are both 2, so only the range check can refuse it.
        bool taken;
        std::vector<std::string> kept;  // the entries left
    };
    const Case cases[] = {
        {"good", 0, 0, R"({"bots": {"2": {"squad": 3, "role": 1, "order": {"t": 2, "p": [[10, -20.5]], "r": 40}}}})",
         true, {"2"}},
        {"another side's", 1, 0, R"({"bots": {}})", false, {}},
        {"an unknown sender", 0, std::nullopt, R"({"bots": {}})", false, {}},
        {"bad entries", 0, 0,
         R"({"bots": {"1": {"role": 7}, "2": {"order": {"t": 9}}, "3": {"order": {"p": [[1e9, 0]]}},
             "4": {"order": {"r": -1}}, "5": {"order": {"r": 1e6}}, "6": {"squad": 1.5}, "x": {}, "07": {},
             "8": {"veh": {"list": [-1]}}, "9": {"squad": 2}}})",
         true, {"9"}},
        {"side out of range", 2, 2, R"({"bots": {}})", false, {}},
    };
    for (const Case& c : cases) {
        auto got = game::BotRecords::orders(ev(c.side, c.config), c.sender);
        EXPECT_EQ(got.has_value(), c.taken) << c.what;
        if (!got) continue;
        std::vector<std::string> keys;
        for (const auto& [k, v] : got->config.get("bots").as_dict()) keys.push_back(k);
        EXPECT_EQ(keys, c.kept) << c.what;
    }
    // Too many points, and too many entries.
    std::string many = R"({"bots": {"1": {"order": {"t": 3, "p": [)";
    for (int i = 0; i < 17; ++i) many += std::string(i ? "," : "") + "[1, 2]";
    many += "]}}}}";
    // Seventeen points cost the one entry, not the event, so a result comes back with no bots in
    // it.
    EXPECT_TRUE(game::BotRecords::orders(ev(0, many.c_str()), 0)->config.get("bots").as_dict().empty());
    std::string crowd = R"({"bots": {)";
    for (int i = 1; i <= 101; ++i) crowd += std::string(i > 1 ? "," : "") + "\"" + std::to_string(i) + "\": {}";
    crowd += "}}";
    // Too many entries refuse the event as a whole: 101 empty ones give no result.
    EXPECT_FALSE(game::BotRecords::orders(ev(0, crowd.c_str()), 0));

    // Through the room: from a player of side 0 for side 0 the host's soldier follows; the
    // same from a player of side 1 changes nothing.
    enter(1, 1, {player(1, 1, "anna"), player(4, 4, "gleb")});
    game::NetPlayer* gleb = net->puppet_of(4);
    ASSERT_NE(gleb, nullptr);
    // Order keys count from 1 within a side, so key "2" is the soldier at index 1.
    Trooper* two = bots->of_side(0)[1];
    const char* move = R"({"bots": {"2": {"order": {"t": 1, "p": [[10, 20]], "r": 5}}}})";
    // The event stays the same in both tries and only gleb's side changes, so the outcome depends
    // on the side looked up for slot 4, not on anything the event claims.
    gleb->side = 1;
    EXPECT_FALSE(net->apply_event(ev(0, move)));
    EXPECT_NE(bots->hive()->get_order(two->id), native::ORDER_MOVE);
    gleb->side = 0;
    EXPECT_TRUE(net->apply_event(ev(0, move)));
    EXPECT_EQ(bots->hive()->get_order(two->id), native::ORDER_MOVE);
}

// Orders kept by the relay reach an entrant, from a player whose side his record tells, and
// hold once the room's roles are applied.
TEST_F(NetBots, ReplayedOrdersHoldAfterEntering) {
    netp::State side0;
    side0.flags = 1 << netp::PF_SIDE_SHIFT;
    // Only the flags are marked as present: the record tells gleb's side and nothing about his
    // place.
    side0.has = netp::State::FLAGS;
    Variant gleb = player(4, 4, "gleb");
    gleb.set("state", netp::base64_encode(netp::encode(netp::K_PLAYER, side0)));
    const Variant orders = dict({{"k", "bcfg"}, {"s", 0}, {"from", 4},
                                 {"c", *Variant::parse(R"({"bots": {"2": {"order": {"t": 1, "p": [[10, 20]]}}}})")}});
    enter(1, 1, {player(1, 1, "anna"), gleb}, {orders});
    ticks(2);
    Trooper* two = bots->of_side(0)[1];
    EXPECT_EQ(bots->hive()->get_order(two->id), native::ORDER_MOVE);
    // Another member entering changes the roles, not the orders.
    net->on_message(player(5, 5, "dina"));
    net->on_message(dict({{"t", "room"}, {"name", "r"}, {"host_slot", 1}, {"list", Variant::array()}}));
    ticks(2);
    EXPECT_EQ(bots->hive()->get_order(two->id), native::ORDER_MOVE);
    // The accepted config is also kept per side in the world, apart from the order already given
    // to the hive.
    EXPECT_TRUE(main->world().get<game::BotOrders::NetConfigs>().side[0].get("bots").has("2"));
}

// A kill line from another peer is written once, live; a late entrant's replay writes none.
TEST_F(NetBots, KillLinesComeLiveAndNotFromAReplay) {
    Translation::load_dir();
    std::vector<std::string> lines;
    // Connected before entering, so a line written during the replay would be caught too.
    bots->feed_line.connect([&](std::string l) { lines.push_back(l); });
    const Variant kill = dict({{"k", "bkill"}, {"e", 300}, {"by", 1}, {"from", 1}});
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris"), bot(300, 5, 1)}, {kill});
    ticks(1);
    EXPECT_TRUE(lines.empty());
    // The soldier is known under 300, so the silence above isn't due to an unknown victim.
    EXPECT_EQ(trooper(5)->eid, 300u);
    EXPECT_TRUE(net->apply_event(kill));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(trooper(5)->nick()), std::string::npos) << lines[0];
    EXPECT_FALSE(net->apply_event(dict({{"k", "bkill"}, {"e", 0}, {"by", 1}})));
}

}  // namespace
