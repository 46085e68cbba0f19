// The relay's world registry with scripted members: numbering, seats, holds, carriers, hit
// points, events, hand-overs and what a later entrant's "world" holds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net_protocol/codec.h"
#include "relay/hub.h"

using json = nlohmann::json;

namespace {

struct Recorder : relay::Output {
    std::vector<std::pair<relay::ConnId, std::string>> texts;
    std::vector<netp::Bytes> datagrams;
    void send_text(relay::ConnId c, std::string t) override { texts.emplace_back(c, std::move(t)); }
    void send_binary(relay::ConnId, netp::Bytes) override {}
    void send_udp(const relay::UdpPeer&, netp::Bytes b) override { datagrams.push_back(std::move(b)); }
};

class HubWorld : public ::testing::Test {
protected:
    HubWorld() {
        accounts.open(":memory:");
        relay::HubConfig cfg;
        cfg.hash_cost = relay::Accounts::Cost::Minimum;
        cfg.udp_port = 9;
        hub = std::make_unique<relay::Hub>(cfg, accounts, out);
        hub->clock = [this] { return now; };
    }
    void say(relay::ConnId c, const json& j) {
        now += 10;
        hub->on_text(c, j.dump());
    }
    // Signs c in and puts it in room 1 (creating it for the first); returns its world message.
    json member(relay::ConnId c, bool create) {
        std::string login = "user" + std::to_string(c);
        hub->on_open(c, "10.0.0." + std::to_string(c));
        say(c, {{"t", "hello"}, {"game", "kolbrant2"}, {"protocol", 2}, {"build", 1}});
        say(c, {{"t", "register"}, {"login", login}, {"nick", login}, {"pass", "p"}});
        if (create) say(c, {{"t", "create"}, {"name", "R"}, {"pass", ""}, {"max", 8}});
        else say(c, {{"t", "join"}, {"room", 1}, {"pass", ""}});
        auto w = last(c, "world");
        out.texts.clear();
        return w;
    }
    std::vector<json> all(relay::ConnId c, const std::string& t) const {
        std::vector<json> v;
        for (auto& [id, text] : out.texts)
            if (id == c) {
                json j = json::parse(text);
                if (j["t"] == t) v.push_back(j);
            }
        return v;
    }
    json last(relay::ConnId c, const std::string& t) const {
        auto v = all(c, t);
        return v.empty() ? json() : v.back();
    }
    // The host registers a jeep at spawn index i with hit points.
    int jeep(int spawn, double hp = 100) {
        say(1, {{"t", "ent_new"}, {"kind", netp::K_JEEP}, {"sub", "jeep"}, {"spawn", spawn}, {"hp", hp}});
        return last(1, "ent")["eid"];
    }

    relay::Accounts accounts;
    Recorder out;
    std::unique_ptr<relay::Hub> hub;
    uint32_t now = 1000;
};

}  // namespace

TEST_F(HubWorld, RegistrationNumbersOnceAndTellsEveryone) {
    json w1 = member(1, true);
    member(2, false);
    int me1 = w1["me"];
    netp::State s;
    s.pos = {5, 1, 7};
    std::string b64 = netp::base64_encode(netp::encode(netp::K_JEEP, s));
    say(1, {{"t", "ent_new"}, {"kind", netp::K_JEEP}, {"sub", "jeep"}, {"spawn", 0}, {"state", b64}, {"hp", 100}});
    json a = last(1, "ent"), b = last(2, "ent");
    ASSERT_TRUE(a.is_object());
    EXPECT_EQ(a, b);  // the sender hears it too
    int eid = a["eid"];
    EXPECT_NE(eid, 0);
    EXPECT_NE(eid, me1);
    EXPECT_EQ(a["owner"], 1);
    EXPECT_EQ(a["spawn"], 0);
    EXPECT_EQ(a["state"], b64);
    EXPECT_EQ(a["hp"], 100);
    // The same spawn index again (a second registration after a host change) makes nothing new.
    out.texts.clear();
    say(1, {{"t", "ent_new"}, {"kind", netp::K_JEEP}, {"sub", "jeep"}, {"spawn", 0}});
    EXPECT_EQ(last(1, "ent")["eid"], eid);
    EXPECT_TRUE(all(2, "ent").empty());
    // Only the host registers; bad kinds and names are refused.
    say(2, {{"t", "ent_new"}, {"kind", netp::K_JEEP}, {"sub", "jeep"}, {"spawn", 1}});
    EXPECT_EQ(last(2, "error")["code"], "not_host");
    for (json bad : {json{{"kind", netp::K_PLAYER}, {"sub", "x"}}, json{{"kind", 99}, {"sub", "x"}},
                     json{{"kind", netp::K_ITEM}, {"sub", "a b"}}, json{{"kind", netp::K_ITEM}}}) {
        out.texts.clear();
        bad["t"] = "ent_new";
        say(1, bad);
        EXPECT_TRUE(all(2, "ent").empty()) << bad.dump();
    }
}

TEST_F(HubWorld, SeatsAreNeverDoubleTakenAndTheDriverDrives) {
    member(1, true);
    json w2 = member(2, false);
    int car = jeep(0);
    out.texts.clear();
    say(2, {{"t", "seat"}, {"eid", car}, {"seat", "driver"}, {"on", true}});
    json s = last(1, "seat");
    EXPECT_EQ(s, (json{{"t", "seat"}, {"eid", car}, {"seat", "driver"}, {"slot", 2}}));
    EXPECT_EQ(last(2, "seat"), s);
    // The driver takes the car over.
    EXPECT_EQ(last(1, "owner"), (json{{"t", "owner"}, {"eid", car}, {"slot", 2}}));
    say(1, {{"t", "seat"}, {"eid", car}, {"seat", "driver"}, {"on", true}});
    EXPECT_EQ(last(1, "error")["code"], "seat_taken");
    // Leaving a seat one does not hold changes nothing.
    out.texts.clear();
    say(1, {{"t", "seat"}, {"eid", car}, {"seat", "driver"}, {"on", false}});
    EXPECT_TRUE(all(2, "seat").empty());
    // A new seat frees the old one first.
    say(2, {{"t", "seat"}, {"eid", car}, {"seat", "passenger"}, {"on", true}});
    auto seats = all(1, "seat");
    ASSERT_EQ(seats.size(), 2u);
    EXPECT_EQ(seats[0]["seat"], "driver");
    EXPECT_EQ(seats[0]["slot"], 0);
    EXPECT_EQ(seats[1]["seat"], "passenger");
    EXPECT_EQ(seats[1]["slot"], 2);
    // Bots are seated by the member that simulates them, and only by it.
    say(1, {{"t", "ent_new"}, {"kind", netp::K_BOT}, {"sub", "bot:0"}});
    int bot = last(1, "ent")["eid"];
    out.texts.clear();
    say(2, {{"t", "seat"}, {"eid", car}, {"seat", "driver"}, {"on", true}, {"bot", bot}});
    EXPECT_TRUE(all(1, "seat").empty());
    say(1, {{"t", "seat"}, {"eid", car}, {"seat", "driver"}, {"on", true}, {"bot", bot}});
    EXPECT_EQ(last(2, "seat")["slot"], -bot);
    EXPECT_EQ(last(2, "owner")["slot"], 1);  // the bot's member drives now
    // A later entrant sees the seats.
    member(3, false);
    out.texts.clear();
    hub->on_close(3);
    json w = [&] {
        hub->on_open(4, "10.0.0.4");
        say(4, {{"t", "hello"}, {"game", "kolbrant2"}, {"protocol", 2}, {"build", 1}});
        say(4, {{"t", "register"}, {"login", "late"}, {"nick", "late"}, {"pass", "p"}});
        say(4, {{"t", "join"}, {"room", 1}, {"pass", ""}});
        return last(4, "world");
    }();
    bool found = false;
    for (auto& e : w["entities"])
        if (e["eid"] == car) {
            found = true;
            EXPECT_EQ(e["seats"], (json{{"driver", -bot}, {"passenger", 2}}));
            EXPECT_EQ(e["owner"], 1);
            EXPECT_EQ(e["hp"], 100);
        }
    EXPECT_TRUE(found);
    (void)w2;
}

TEST_F(HubWorld, HitsSubtractOnTheRelayAndKillOnce) {
    member(1, true);
    member(2, false);
    int car = jeep(0, 100);
    out.texts.clear();
    say(2, {{"t", "hit"}, {"eid", car}, {"dmg", 30.0}, {"why", "shot"}});
    EXPECT_EQ(last(1, "hp"), (json{{"t", "hp"}, {"eid", car}, {"hp", 70.0}, {"dead", false}, {"by", 2}, {"why", "shot"}}));
    EXPECT_EQ(last(2, "hp"), last(1, "hp"));  // the hitter too
    // Refused: not finite, negative, too large, unknown kind, no such body, body without hit points.
    out.texts.clear();
    say(2, {{"t", "hit"}, {"eid", car}, {"dmg", -5}});
    say(2, {{"t", "hit"}, {"eid", car}, {"dmg", 2e6}});
    say(2, {{"t", "hit"}, {"eid", car}, {"dmg", "9"}});
    say(2, {{"t", "hit"}, {"eid", car}, {"dmg", 5}, {"why", "magic"}});
    say(2, {{"t", "hit"}, {"eid", 999}, {"dmg", 5}});
    hub->on_text(2, R"({"t":"hit","eid":1,"dmg":1e999})");
    say(1, {{"t", "ent_new"}, {"kind", netp::K_ITEM}, {"sub", "crate"}, {"spawn", 40}});
    int crate = last(1, "ent")["eid"];
    say(2, {{"t", "hit"}, {"eid", crate}, {"dmg", 5}});
    EXPECT_TRUE(all(1, "hp").empty());
    say(1, {{"t", "hit"}, {"eid", car}, {"dmg", 99999}, {"why", "impact"}});
    EXPECT_EQ(last(2, "hp")["dead"], true);
    EXPECT_EQ(last(2, "hp")["hp"], 0.0);
    out.texts.clear();
    say(2, {{"t", "hit"}, {"eid", car}, {"dmg", 5}});
    EXPECT_TRUE(all(1, "hp").empty());  // dead once
    // A dead vehicle's spot may be filled again.
    say(1, {{"t", "ent_new"}, {"kind", netp::K_JEEP}, {"sub", "jeep"}, {"spot", 3}, {"hp", 100}});
    int respawn = last(1, "ent")["eid"];
    say(1, {{"t", "ent_new"}, {"kind", netp::K_JEEP}, {"sub", "jeep"}, {"spot", 3}, {"hp", 100}});
    EXPECT_EQ(last(1, "ent")["eid"], respawn);  // one live vehicle per spot
    // Deletion: owner or host, never twice, never a player.
    out.texts.clear();
    say(2, {{"t", "ent_del"}, {"eid", respawn}});
    EXPECT_TRUE(all(1, "ent_del").empty());
    say(1, {{"t", "ent_del"}, {"eid", car}});
    say(1, {{"t", "ent_del"}, {"eid", car}});
    EXPECT_EQ(all(2, "ent_del").size(), 1u);
}

TEST_F(HubWorld, HoldsCarriersAndTheOwnersStates) {
    json w1 = member(1, true);
    json w2 = member(2, false);
    int plane = jeep(5);
    int car = jeep(0);
    say(1, {{"t", "ent_new"}, {"kind", netp::K_ITEM}, {"sub", "crate"}, {"spawn", 40}});
    int crate = last(1, "ent")["eid"];
    out.texts.clear();
    // Taking hold makes the holder the owner; a second hand is refused.
    say(2, {{"t", "attach"}, {"eid", crate}, {"holder", true}});
    EXPECT_EQ(last(1, "owner"), (json{{"t", "owner"}, {"eid", crate}, {"slot", 2}}));
    EXPECT_EQ(last(1, "attach"), (json{{"t", "attach"}, {"eid", crate}, {"holder", 2}}));
    say(1, {{"t", "attach"}, {"eid", crate}, {"holder", true}});
    EXPECT_EQ(last(1, "error")["code"], "item_taken");
    say(1, {{"t", "attach"}, {"eid", crate}, {"holder", false}});  // not the holder's to let go
    EXPECT_EQ(last(2, "attach")["holder"], 2);
    // States: only the owner's come through, and never back to it.
    uint64_t k1 = w1["udp"]["key"], k2 = w2["udp"]["key"];
    hub->on_udp({"10.0.0.1", 4001}, netp::hello(k1));
    hub->on_udp({"10.0.0.2", 4002}, netp::hello(k2));
    out.datagrams.clear();
    netp::State s;
    s.pos = {1, 2, 3};
    auto item = netp::encode(netp::K_ITEM, s);
    hub->on_udp({"10.0.0.1", 4001}, netp::pack_states(k1, 100, {{uint16_t(crate), netp::K_ITEM, item}}));
    hub->on_udp({"10.0.0.2", 4002}, netp::pack_states(k2, 100, {{uint16_t(crate), netp::K_ITEM, item}}));
    hub->tick();
    ASSERT_EQ(out.datagrams.size(), 1u);  // member 2's record, to member 1 only
    auto snap = netp::unpack_snapshot(out.datagrams[0]);
    ASSERT_EQ(snap.records.size(), 1u);
    EXPECT_EQ(snap.records[0].eid, crate);
    // Carriers: the body's owner stows it; no loops; a stranger cannot.
    say(2, {{"t", "attach"}, {"eid", car}, {"parent", plane}});
    EXPECT_TRUE(all(1, "attach").size() == 1);  // only the holder line so far
    say(1, {{"t", "attach"}, {"eid", car}, {"parent", plane}});
    EXPECT_EQ(last(2, "attach"), (json{{"t", "attach"}, {"eid", car}, {"parent", plane}}));
    out.texts.clear();
    say(1, {{"t", "attach"}, {"eid", plane}, {"parent", car}});
    say(1, {{"t", "attach"}, {"eid", car}, {"parent", car}});
    EXPECT_TRUE(all(2, "attach").empty());
    // The carrier's going sets its load free.
    say(1, {{"t", "ent_del"}, {"eid", plane}});
    EXPECT_EQ(last(2, "attach"), (json{{"t", "attach"}, {"eid", car}, {"parent", 0}}));
}

TEST_F(HubWorld, LeavingHandsBodiesSeatsAndHoldsBack) {
    member(1, true);
    json w2 = member(2, false);
    member(3, false);
    int car = jeep(0);
    say(1, {{"t", "ent_new"}, {"kind", netp::K_ITEM}, {"sub", "crate"}, {"spawn", 40}});
    int crate = last(1, "ent")["eid"];
    say(2, {{"t", "seat"}, {"eid", car}, {"seat", "driver"}, {"on", true}});
    say(2, {{"t", "attach"}, {"eid", crate}, {"holder", true}});
    // The guest goes: its player entity, seat and hold go, its bodies return to the host.
    out.texts.clear();
    hub->on_close(2);
    EXPECT_EQ(last(3, "ent_del")["eid"], w2["me"]);
    EXPECT_EQ(last(3, "seat"), (json{{"t", "seat"}, {"eid", car}, {"seat", "driver"}, {"slot", 0}}));
    EXPECT_EQ(last(3, "attach"), (json{{"t", "attach"}, {"eid", crate}, {"holder", 0}}));
    auto owners = all(3, "owner");
    ASSERT_EQ(owners.size(), 2u);
    for (auto& o : owners) EXPECT_EQ(o["slot"], 1);
    // The host goes: the lowest slot left hosts and owns everything.
    out.texts.clear();
    hub->on_close(1);
    EXPECT_EQ(last(3, "room")["host_slot"], 3);
    owners = all(3, "owner");
    EXPECT_EQ(owners.size(), 2u);
    for (auto& o : owners) EXPECT_EQ(o["slot"], 3);
    // The new host may now register and delete.
    say(3, {{"t", "ent_del"}, {"eid", car}});
    EXPECT_EQ(last(3, "ent_del")["eid"], car);
}

TEST_F(HubWorld, EventsCarryTheSenderAndOnlyLastingOnesAreKept) {
    member(1, true);
    member(2, false);
    out.texts.clear();
    say(2, {{"t", "ev"}, {"k", "tree"}, {"key", {"palm", 1, 2, 0, 1}}, {"from", 1}});
    say(2, {{"t", "ev"}, {"k", "pdmg"}, {"i", 1}, {"a", 30}});
    say(2, {{"t", "ev"}, {"k", "bcfg"}, {"s", 0}, {"c", {{"n", 1}}}});
    say(2, {{"t", "ev"}, {"k", "bcfg"}, {"s", 0}, {"c", {{"n", 2}}}});
    say(2, {{"t", "ev"}, {"k", "struct"}, {"i", 3}, {"op", "hole"}});
    say(2, {{"t", "ev"}, {"k", "bad kind"}});
    auto ev = all(1, "ev");
    ASSERT_EQ(ev.size(), 5u);
    for (auto& e : ev) EXPECT_EQ(e["from"], 2);  // stamped by the relay, whatever was sent
    EXPECT_TRUE(all(2, "ev").empty());           // not back to the sender
    // Effects: to the others, with the sender, capped per batch.
    json list = json::array();
    for (int i = 0; i < 300; ++i) list.push_back({{"k", "shot"}});
    list.push_back(7);
    say(1, {{"t", "fx"}, {"list", list}});
    json fx = last(2, "fx");
    EXPECT_EQ(fx["from"], 1);
    EXPECT_EQ(fx["list"].size(), relay::Hub::MAX_FX);
    EXPECT_TRUE(all(1, "fx").empty());
    // A later entrant gets the tree, the last orders of side 0 and the hole, in order, once.
    json w = member(3, false);
    ASSERT_EQ(w["events"].size(), 3u);
    EXPECT_EQ(w["events"][0]["k"], "tree");
    EXPECT_EQ(w["events"][1]["k"], "bcfg");
    EXPECT_EQ(w["events"][1]["c"]["n"], 2);
    EXPECT_EQ(w["events"][2]["k"], "struct");
}

TEST_F(HubWorld, OneGearItemHasOneTakerUntilTheHostBringsItBack) {
    member(1, true);
    member(2, false);
    member(3, false);
    out.texts.clear();
    say(2, {{"t", "ev"}, {"k", "gear"}, {"op", "take"}, {"i", 1001}});
    say(3, {{"t", "ev"}, {"k", "gear"}, {"op", "take"}, {"i", 1001}});
    // The first take goes to the others; the second reaches no one and its sender is told.
    ASSERT_EQ(all(1, "ev").size(), 1u);
    EXPECT_EQ(all(1, "ev")[0]["from"], 2);
    ASSERT_EQ(all(3, "ev").size(), 2u);
    EXPECT_EQ(all(3, "ev")[0]["op"], "take");
    json no = all(3, "ev")[1];
    EXPECT_EQ(no["op"], "refused");
    EXPECT_EQ(no["i"], 1001);
    EXPECT_EQ(no["from"], 0);
    EXPECT_TRUE(all(2, "ev").empty());
    // Not the sender's to send: a "back" from a guest, a "refused" of its own, an unknown op.
    say(2, {{"t", "ev"}, {"k", "gear"}, {"op", "back"}, {"i", 1001}});
    say(2, {{"t", "ev"}, {"k", "gear"}, {"op", "refused"}, {"i", 1001}});
    say(2, {{"t", "ev"}, {"k", "gear"}, {"op", "steal"}, {"i", 1001}});
    say(2, {{"t", "ev"}, {"k", "gear"}, {"op", "take"}});
    EXPECT_EQ(all(1, "ev").size(), 1u);
    json w = member(4, false);
    ASSERT_EQ(w["events"].size(), 1u);  // a later entrant replays one take
    EXPECT_EQ(w["events"][0]["from"], 2);
    // Brought back by the host, it can be taken again; a take of another item is free.
    say(1, {{"t", "ev"}, {"k", "gear"}, {"op", "back"}, {"i", 1001}});
    say(3, {{"t", "ev"}, {"k", "gear"}, {"op", "take"}, {"i", 1001}});
    say(2, {{"t", "ev"}, {"k", "gear"}, {"op", "take"}, {"i", 1002}});
    auto seen = all(4, "ev");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1]["from"], 3);
    EXPECT_EQ(seen[2]["i"], 1002);
    // A dropped item with a taken id is free again; a partial take never locks it.
    say(2, {{"t", "ev"}, {"k", "gear"}, {"op", "drop"}, {"i", 1002}, {"d", {"knife", 1, -1}}, {"p", {0, 0, 0}}});
    say(3, {{"t", "ev"}, {"k", "gear"}, {"op", "left"}, {"i", 1002}, {"a", 0}});
    say(3, {{"t", "ev"}, {"k", "gear"}, {"op", "take"}, {"i", 1002}});
    EXPECT_EQ(all(4, "ev").size(), 6u);
    for (auto& e : all(3, "ev")) EXPECT_NE(e["op"], "refused") << e.dump();
    EXPECT_EQ(member(5, false)["events"].size(), 7u);
}
