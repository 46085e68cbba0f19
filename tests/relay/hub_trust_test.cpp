// The relay as referee: a signed-in member with his own client sends what the game never
// would (another's vehicle, absurd damage, from afar, too often, too big), and the relay refuses
// it, while the honest form of each message still goes through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "net_protocol/codec.h"
#include "relay/hub.h"

using json = nlohmann::json;

namespace {

struct Recorder : relay::Output {
    std::vector<std::pair<relay::ConnId, std::string>> texts;
    std::vector<netp::Bytes> datagrams;
    std::vector<relay::ConnId> closed;
    void send_text(relay::ConnId c, std::string t) override { texts.emplace_back(c, std::move(t)); }
    void send_binary(relay::ConnId, netp::Bytes) override {}
    std::vector<relay::UdpPeer> to;
    void send_udp(const relay::UdpPeer& p, netp::Bytes b) override {
        to.push_back(p);
        datagrams.push_back(std::move(b));
    }
    void close(relay::ConnId c) override { closed.push_back(c); }
};

// Slot 1 hosts; members are numbered by connection id, which is also their slot.
class HubTrust : public ::testing::Test {
protected:
    HubTrust() {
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
    void member(relay::ConnId c, const std::string& nick = "") {
        std::string login = "user" + std::to_string(c);
        hub->on_open(c, "10.0.0." + std::to_string(c));
        say(c, {{"t", "hello"}, {"game", "kolbrant2"}, {"protocol", 2}, {"build", 1}});
        say(c, {{"t", "register"}, {"login", login}, {"nick", nick.empty() ? login : nick}, {"pass", "p"}});
        if (c == 1) say(c, {{"t", "create"}, {"name", "R"}, {"pass", ""}, {"max", 8}});
        else say(c, {{"t", "join"}, {"room", 1}, {"pass", ""}});
        json w = last(c, "world");
        me[c] = w["me"];
        key[c] = w["udp"]["key"];
        hub->on_udp(peer(c), netp::hello(key[c]));
    }
    relay::UdpPeer peer(relay::ConnId c) const { return {"10.0.0." + std::to_string(c), uint16_t(4000 + c)}; }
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
    // The host registers a body of kind at a place.
    int body(int kind, const std::string& sub, int spawn, glm::vec3 pos, double hp = 0) {
        netp::State s;
        s.pos = pos;
        json m = {{"t", "ent_new"}, {"kind", kind}, {"sub", sub}, {"spawn", spawn},
                  {"state", netp::base64_encode(netp::encode(kind, s))}};
        if (hp > 0) m["hp"] = hp;
        say(1, m);
        return last(1, "ent")["eid"];
    }
    // Member c sends a state of eid; flags are a person's.
    void state(relay::ConnId c, int eid, int kind, glm::vec3 pos, int flags = 0, int carrier = 0) {
        now += 33;
        netp::State s;
        s.pos = pos;
        s.flags = flags;
        s.carrier = carrier;
        hub->on_udp(peer(c), netp::pack_states(key[c], now, {{uint16_t(eid), uint8_t(kind), netp::encode(kind, s)}}));
    }
    // Where the others were last shown eid, after a tick.
    std::optional<glm::vec3> shown(int eid) {
        out.datagrams.clear();
        hub->tick();
        std::optional<glm::vec3> at;
        for (auto& d : out.datagrams)
            for (auto& r : netp::unpack_snapshot(d).records)
                if (r.eid == eid) at = netp::decode(r.kind, r.payload).pos;
        return at;
    }
    void walk(relay::ConnId c, glm::vec3 pos) { state(c, me[c], netp::K_PLAYER, pos); }

    relay::Accounts accounts;
    Recorder out;
    std::unique_ptr<relay::Hub> hub;
    uint32_t now = 1000;
    std::map<relay::ConnId, int> me;
    std::map<relay::ConnId, uint64_t> key;
};

}  // namespace

// Slot 2 drives the jeep; slot 3 is the cheater.
TEST_F(HubTrust, OwnershipPassesOnlyThroughTheFreeDriveSeatOfItsKind) {
    member(1);
    member(2);
    member(3);
    int car = body(netp::K_JEEP, "jeep", 0, {10, 0, 0}, 100);
    int plane = body(netp::K_PLANE, "cargo_plane", 1, {50, 0, 0}, 600);
    int heli = body(netp::K_HELI_A, "heli_attack", 2, {90, 0, 0}, 400);
    say(1, {{"t", "ent_new"}, {"kind", netp::K_ITEM}, {"sub", "crate"}, {"spawn", 40}});
    int crate = last(1, "ent")["eid"];
    say(1, {{"t", "ent_new"}, {"kind", netp::K_BOT}, {"sub", "bot:0"}});
    int bot = last(1, "ent")["eid"];
    say(2, {{"t", "seat"}, {"eid", car}, {"seat", "driver"}, {"on", true}});
    ASSERT_EQ(last(1, "owner")["slot"], 2);
    say(3, {{"t", "attach"}, {"eid", crate}, {"holder", true}});
    ASSERT_EQ(last(1, "owner")["eid"], crate);
    out.texts.clear();
    struct Case {
        const char* name;
        json msg;
    };
    const Case forged[] = {
        {"another drive seat's name", {{"t", "seat"}, {"eid", car}, {"seat", "pilot"}, {"on", true}}},
        {"the jeep with its driver, onto a held crate", {{"t", "attach"}, {"eid", car}, {"parent", crate}}},
        {"the host's soldier onto a held crate", {{"t", "attach"}, {"eid", bot}, {"parent", crate}}},
        {"deleting the driven jeep", {{"t", "ent_del"}, {"eid", car}}},
    };
    for (const Case& c : forged) {
        SCOPED_TRACE(c.name);
        say(3, c.msg);
        EXPECT_TRUE(all(1, "owner").empty());
        EXPECT_TRUE(all(1, "attach").empty());
        EXPECT_TRUE(all(1, "ent_del").empty());
    }
    // His states of the jeep move nothing.
    state(2, car, netp::K_JEEP, {12, 0, 0});
    state(3, car, netp::K_JEEP, {860, 0, 0});
    auto car_at = shown(car);
    ASSERT_TRUE(car_at);
    EXPECT_FLOAT_EQ(car_at->x, 12.0f);

    // The honest forms: each kind's drive seat, free, makes its sitter the simulator.
    struct Seat {
        int eid;
        const char* seat;
        bool owns;
    };
    const Seat seats[] = {{plane, "copilot", false}, {plane, "pilot", true}, {heli, "driver", false}, {heli, "pilot", true}};
    for (const Seat& s : seats) {
        SCOPED_TRACE(s.seat);
        out.texts.clear();
        say(3, {{"t", "seat"}, {"eid", s.eid}, {"seat", s.seat}, {"on", true}});
        EXPECT_EQ(last(1, "seat")["slot"], 3);
        EXPECT_EQ(!all(1, "owner").empty(), s.owns);
    }
    // A free jeep is stowed by the carrier's owner and follows it.
    say(2, {{"t", "seat"}, {"eid", car}, {"seat", "driver"}, {"on", false}});
    out.texts.clear();
    say(3, {{"t", "attach"}, {"eid", car}, {"parent", heli}});
    EXPECT_EQ(last(1, "attach"), (json{{"t", "attach"}, {"eid", car}, {"parent", heli}}));
    EXPECT_EQ(last(1, "owner")["slot"], 3);
}

// Slot 2 is an honest gunner beside the jeep; slot 3 shoots from 6.7 km unless he walks closer.
TEST_F(HubTrust, DamageIsPlausibleOrRefused) {
    member(1);
    member(2);
    member(3);
    int car = body(netp::K_JEEP, "jeep", 0, {10, 0, 0}, 600);
    walk(1, {0, 0, 0});
    walk(2, {20, 0, 0});
    walk(3, {6700, 0, 0});
    struct Case {
        const char* name;
        relay::ConnId from;
        json msg;
        bool passes;
        glm::vec3 walk_to{-1};  // the sender walks here first (in steps) when set
    };
    const json far_hit = {{"t", "hit"}, {"eid", car}, {"dmg", 50.0}, {"why", "shot"}};
    const Case cases[] = {
        {"one hit of 999,999", 3, {{"t", "hit"}, {"eid", car}, {"dmg", 999999.0}, {"why", "blast"}}, false},
        {"a shot from 6.7 km", 3, far_hit, false},
        {"a shot beside it", 2, {{"t", "hit"}, {"eid", car}, {"dmg", 24.0}, {"why", "shot"}}, true},
        {"a blast from 3 km (a rocket)", 3, {{"t", "hit"}, {"eid", car}, {"dmg", 500.0}, {"why", "blast"}}, true, {3000, 0, 0}},
        {"a shot from 3 km", 3, far_hit, false},
        {"a long shot within range", 3, far_hit, true, {1400, 0, 0}},
        {"a person's damage of 1000", 3, {{"t", "ev"}, {"k", "pdmg"}, {"i", 2}, {"a", 1000}}, false},
        {"a person's damage beside him", 1, {{"t", "ev"}, {"k", "pdmg"}, {"i", 2}, {"a", 85}, {"p", {1, 0, 0}}}, true},
        {"a person's damage from another place", 3, {{"t", "ev"}, {"k", "pdmg"}, {"i", 2}, {"a", 30}, {"p", {21, 0, 0}}}, false},
        {"a building's damage of 1e9", 3, {{"t", "ev"}, {"k", "struct"}, {"i", 4}, {"op", "damage"}, {"a", 1e9}, {"p", {1400, 0, 0}}}, false},
        {"a building's damage far away", 3, {{"t", "ev"}, {"k", "struct"}, {"i", 4}, {"op", "damage"}, {"a", 300}, {"p", {-6000, 0, 0}}}, false},
        {"a building's damage in reach", 3, {{"t", "ev"}, {"k", "struct"}, {"i", 4}, {"op", "damage"}, {"a", 300}, {"p", {1000, 0, 0}}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.walk_to.x >= 0)
            for (int i = 0; i < 200; ++i) walk(c.from, c.walk_to);  // the refused run is taken after a while
        out.texts.clear();
        say(c.from, c.msg);
        relay::ConnId other = c.from == 2 ? 1 : 2;
        bool passed = !all(other, c.msg["t"] == "hit" ? "hp" : "ev").empty();
        EXPECT_EQ(passed, c.passes);
    }
    // The owner's own crash wrecks it, however big the number.
    say(1, {{"t", "hit"}, {"eid", car}, {"dmg", 1e5}, {"why", "impact"}});
    EXPECT_EQ(last(2, "hp")["dead"], true);
    // A sender's damage a second is bounded.
    int trucks = body(netp::K_JEEP, "jeep", 5, {1410, 0, 0}, 1e5);
    out.texts.clear();
    for (int i = 0; i < 20; ++i) say(3, {{"t", "hit"}, {"eid", trucks}, {"dmg", 1000.0}, {"why", "blast"}});
    size_t landed = all(2, "hp").size();
    EXPECT_GE(landed, 3u);
    EXPECT_LE(landed, 7u);
}

TEST_F(HubTrust, ADeathCreditsOnlyOneWhoHurtTheVictim) {
    member(1);
    member(2);
    member(3);
    walk(1, {0, 0, 0});
    walk(2, {5, 0, 0});
    walk(3, {50, 0, 0});
    // Nobody hurt slot 2: his death credits no one.
    say(2, {{"t", "ev"}, {"k", "died"}, {"by", 3}, {"w", "shot"}, {"b", 0}});
    EXPECT_EQ(last(1, "ev")["by"], 0);
    // Slot 3 shot him: it does.
    say(3, {{"t", "ev"}, {"k", "pdmg"}, {"i", 2}, {"a", 30}, {"p", {50, 0, 0}}});
    say(2, {{"t", "ev"}, {"k", "died"}, {"by", 3}, {"w", "shot"}});
    EXPECT_EQ(last(1, "ev")["by"], 3);
    // Long after, no longer.
    say(3, {{"t", "ev"}, {"k", "pdmg"}, {"i", 2}, {"a", 30}, {"p", {50, 0, 0}}});
    now += 60000;
    say(2, {{"t", "ev"}, {"k", "died"}, {"by", 3}, {"w", "shot"}});
    EXPECT_EQ(last(1, "ev")["by"], 0);
}

TEST_F(HubTrust, StatesMoveABodyNoFasterThanItsKind) {
    member(1);
    member(2);
    int car = body(netp::K_JEEP, "jeep", 0, {0, 0, 0}, 100);
    walk(2, {0, 0, 0});
    ASSERT_TRUE(shown(me[2]));
    // A kilometre in a tick is not shown; a run is.
    walk(2, {1000, 0, 0});
    EXPECT_FALSE(shown(me[2]));
    walk(2, {2, 0, 0});
    EXPECT_FLOAT_EQ(shown(me[2]).value_or(glm::vec3(-1)).x, 2.0f);
    // A respawn lands anywhere: the dead flag, then alive far away.
    state(2, me[2], netp::K_PLAYER, {2, 0, 0}, netp::PF_DEAD);
    walk(2, {900, 0, 0});
    EXPECT_FLOAT_EQ(shown(me[2]).value_or(glm::vec3(-1)).x, 900.0f);
    // Taking a seat moves him to it; the driven jeep goes at a jeep's speed.
    say(2, {{"t", "seat"}, {"eid", car}, {"seat", "driver"}, {"on", true}});
    walk(2, {0, 1, 0});
    EXPECT_FLOAT_EQ(shown(me[2]).value_or(glm::vec3(-1)).y, 1.0f);
    state(2, car, netp::K_JEEP, {1.5f, 0, 0});
    EXPECT_TRUE(shown(car));
    state(2, car, netp::K_JEEP, {850, 0, 0});
    EXPECT_FALSE(shown(car));
    // Nothing that is not finite goes on.
    state(2, car, netp::K_JEEP, {std::nanf(""), 0, 0});
    EXPECT_FALSE(shown(car));
}

TEST_F(HubTrust, EventsOnlyFromWhoMaySendThem) {
    member(1);
    member(2);
    member(3);
    int car = body(netp::K_JEEP, "jeep", 0, {10, 0, 0}, 100);
    walk(1, {0, 0, 0});
    walk(2, {12, 0, 0});
    walk(3, {400, 0, 0});
    say(2, {{"t", "ev"}, {"k", "gear"}, {"op", "take"}, {"i", 1001}});
    out.texts.clear();
    struct Case {
        const char* name;
        relay::ConnId from;
        json msg;
        bool passes;
    };
    const Case cases[] = {
        {"a drop of another's item", 3, {{"t", "ev"}, {"k", "gear"}, {"op", "drop"}, {"i", 1001}, {"p", {0, 0, 0}}}, false},
        {"using up another's item", 3, {{"t", "ev"}, {"k", "gear"}, {"op", "left"}, {"i", 1001}, {"a", 0}}, false},
        {"a door from afar", 3, {{"t", "ev"}, {"k", "vdoor"}, {"e", car}, {"d", "lights"}}, false},
        {"a door from beside", 2, {{"t", "ev"}, {"k", "vdoor"}, {"e", car}, {"d", "lights"}}, true},
        {"an event of 60 KB", 3, {{"t", "ev"}, {"k", "tree"}, {"key", std::string(60000, 'x')}}, false},
        {"the taker's own use", 2, {{"t", "ev"}, {"k", "gear"}, {"op", "left"}, {"i", 1001}, {"a", 3}}, true},
        {"the taker's drop", 2, {{"t", "ev"}, {"k", "gear"}, {"op", "drop"}, {"i", 1001}, {"p", {12, 0, 0}}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out.texts.clear();
        say(c.from, c.msg);
        EXPECT_EQ(!all(1, "ev").empty(), c.passes);
    }
    // Seated in it, from anywhere.
    say(3, {{"t", "seat"}, {"eid", car}, {"seat", "rear_l"}, {"on", true}});
    out.texts.clear();
    say(3, {{"t", "ev"}, {"k", "vdoor"}, {"e", car}, {"d", "ramp"}});
    EXPECT_EQ(all(1, "ev").size(), 1u);

    // A guest keeps only his share of the lasting events; the host's next change is kept.
    for (int i = 0; i < 700; ++i) {
        now += 100;
        say(3, {{"t", "ev"}, {"k", "tree"}, {"key", {"palm", i, 2, 0, 1}}});
    }
    say(1, {{"t", "ev"}, {"k", "struct"}, {"i", 3}, {"op", "hole"}});
    member(4);
    json w = last(4, "world");
    size_t trees = 0;
    for (auto& e : w["events"]) trees += e["k"] == "tree";
    EXPECT_EQ(trees, relay::Hub::MAX_EVENTS / 8);
    EXPECT_EQ(w["events"].back()["k"], "struct");
}

// A rider standing in a flying plane sends his state seldom (it does not change in the plane's
// frame): his reach goes with the plane, not with where it was at his last state.
TEST_F(HubTrust, ARidersReachGoesWithHisCarrier) {
    member(1);
    member(2);
    int plane = body(netp::K_PLANE, "plane", 0, {0, 400, 0}, 320);
    walk(2, {0, 400, 0});
    state(2, me[2], netp::K_PLAYER, {0.0f, 1.5f, 5.0f}, 0, plane);
    for (int i = 1; i <= 15; ++i) state(1, plane, netp::K_PLANE, {72.0f * 0.033f * float(i), 400.0f, 0.0f});
    ASSERT_TRUE(shown(plane));
    out.texts.clear();
    say(2, {{"t", "ev"}, {"k", "vdoor"}, {"e", plane}, {"d", "ramp"}});
    EXPECT_EQ(all(1, "ev").size(), 1u);
    // Off the plane (left behind where he stepped out), he is out of reach again.
    walk(2, {-30, 400, 0});
    ASSERT_TRUE(shown(me[2]));
    out.texts.clear();
    say(2, {{"t", "ev"}, {"k", "vdoor"}, {"e", plane}, {"d", "ramp"}});
    EXPECT_TRUE(all(1, "ev").empty());
}

// A helicopter gun's trigger passes only from the one in that seat, and only for a body that is.
TEST_F(HubTrust, AGunsTriggerPassesOnlyFromItsSeat) {
    member(1);
    member(2);
    member(3);
    int heli = body(netp::K_HELI_A, "heli_attack", 2, {90, 0, 0}, 400);
    say(2, {{"t", "seat"}, {"eid", heli}, {"seat", "gunner"}, {"on", true}});
    ASSERT_EQ(last(1, "seat")["slot"], 2);
    auto trigger = [&](int eid, const char* seat) {
        return json{{"k", "hgun"}, {"e", eid}, {"s", seat}, {"on", true}, {"a", {90, 0, 400}}};
    };
    struct Case {
        const char* name;
        relay::ConnId from;
        json fx;
        bool passes;
    };
    const Case cases[] = {
        {"the gunner's own", 2, trigger(heli, "gunner"), true},
        {"another member's", 3, trigger(heli, "gunner"), false},
        {"the gunner for the empty pilot seat", 2, trigger(heli, "pilot"), false},
        {"no such body", 2, trigger(heli + 50, "gunner"), false},
        {"no seat named", 2, {{"k", "hgun"}, {"e", heli}, {"on", true}}, false},
        {"a seat that is no name", 2, {{"k", "hgun"}, {"e", heli}, {"s", 7}, {"on", true}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out.texts.clear();
        say(c.from, {{"t", "fx"}, {"list", {c.fx}}});
        EXPECT_EQ(!all(1, "fx").empty(), c.passes);
    }
}

TEST_F(HubTrust, EffectsStartAtTheSendersOwnBodiesWithinHisAllowance) {
    member(1);
    member(2);
    member(3);
    walk(2, {0, 0, 0});
    walk(3, {500, 0, 0});
    struct Case {
        const char* name;
        json fx;
        bool passes;
    };
    const Case cases[] = {
        {"a heavy rocket above another player", {{"k", "rocket"}, {"f", {0, 6, 0}}, {"d", {0, -1, 0}}, {"h", true}}, false},
        {"a rocket from another player's body", {{"k", "rocket"}, {"f", {500, 1, 0}}, {"d", {1, 0, 0}}, {"sh", 0}}, false},
        {"a rocket of his own", {{"k", "rocket"}, {"f", {500, 1, 0}}, {"d", {1, 0, 0}}, {"sh", 0}}, true},
        {"a shot from his place", {{"k", "shot"}, {"f", {501, 1, 0}}, {"e", {0, 1, 0}}}, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        json fx = c.fx;
        if (fx.contains("sh")) fx["sh"] = i == 1 ? me[2] : me[3];
        out.texts.clear();
        say(3, {{"t", "fx"}, {"list", {fx}}});
        EXPECT_EQ(!all(1, "fx").empty(), c.passes);
    }
    // A burst of big batches: each relayed batch is capped, and the burst is cut to the allowance.
    out.texts.clear();
    json list = json::array();
    for (int i = 0; i < 200; ++i) list.push_back({{"k", "shot"}, {"f", {500, 1, 0}}, {"pad", std::string(250, 'y')}});
    for (int i = 0; i < 10; ++i) say(3, {{"t", "fx"}, {"list", list}});
    size_t bytes = 0;
    for (auto& [c, t] : out.texts)
        if (c == 1) {
            EXPECT_LE(t.size(), relay::Hub::MAX_FX_TEXT);
            bytes += t.size();
        }
    EXPECT_GT(bytes, 0u);
    EXPECT_LE(bytes, 100000u);
}

TEST_F(HubTrust, NamesAndTheUdpRoute) {
    member(1, "Ann");
    member(2, "Ann");
    // A second "Ann" in the room is shown with her slot, in the list and in chat.
    json room = last(1, "room");
    ASSERT_EQ(room["list"].size(), 2u);
    EXPECT_EQ(room["list"][1]["nick"], "Ann #2");
    say(2, {{"t", "chat"}, {"text", "hi"}});
    EXPECT_EQ(last(1, "chat")["from"], "Ann #2");
    // A room name that is open already is refused.
    hub->on_open(5, "10.0.0.5");
    say(5, {{"t", "hello"}, {"game", "kolbrant2"}, {"protocol", 2}, {"build", 1}});
    say(5, {{"t", "register"}, {"login", "other"}, {"nick", "O"}, {"pass", "p"}});
    say(5, {{"t", "create"}, {"name", "R"}, {"pass", ""}, {"max", 8}});
    EXPECT_EQ(last(5, "error")["code"], "room_name_taken");
    EXPECT_EQ(hub->room_count(), 1u);

    // The key from another host does not take slot 2's snapshots; a new port of its own host does.
    relay::UdpPeer thief{"10.9.9.9", 5000}, moved{"10.0.0.2", 4999};
    auto snapshot_went_to = [&](const relay::UdpPeer& p) {
        walk(1, {float(now % 7), 0, 0});
        out.to.clear();
        hub->tick();
        return std::count(out.to.begin(), out.to.end(), p) > 0;
    };
    out.to.clear();
    hub->on_udp(thief, netp::hello(key[2]));
    EXPECT_TRUE(out.to.empty());  // no answer, no binding
    EXPECT_FALSE(snapshot_went_to(thief));
    EXPECT_TRUE(snapshot_went_to(peer(2)));
    hub->on_udp(moved, netp::hello(key[2]));
    EXPECT_TRUE(snapshot_went_to(moved));
}

TEST_F(HubTrust, TheHeavyMissileIsPassedOnOnlyFromItsTrucksOwner) {
    member(1);
    member(2);
    member(3);
    const int msl_truck = body(netp::K_JEEP, "missile_truck", 20, {0, 1, 0});
    const int rocket_truck = body(netp::K_JEEP, "rocket_truck", 21, {20, 1, 0});
    struct Case {
        const char* name;
        relay::ConnId from;
        json fx;
        bool passes;
    };
    const Case cases[] = {
        {"the lock from the truck's owner", 1, {{"k", "msl_lock"}, {"e", msl_truck}, {"t", {0, 0, 2000}}}, true},
        {"the launch from the truck's owner", 1, {{"k", "msl"}, {"e", msl_truck}, {"f", {0, 20, 0}}, {"t", {0, 0, 2000}}}, true},
        {"the lock from another member", 3, {{"k", "msl_lock"}, {"e", msl_truck}, {"t", {0, 0, 2000}}}, false},
        {"the launch from another member", 3, {{"k", "msl"}, {"e", msl_truck}, {"f", {0, 20, 0}}, {"t", {0, 0, 2000}}}, false},
        {"a lock naming no truck", 1, {{"k", "msl_lock"}, {"t", {0, 0, 2000}}}, false},
        {"a lock naming a rocket truck", 1, {{"k", "msl_lock"}, {"e", rocket_truck}, {"t", {0, 0, 2000}}}, false},
        {"a launch naming the truck by text", 1, {{"k", "msl"}, {"e", "1"}, {"f", {0, 20, 0}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out.texts.clear();
        say(c.from, {{"t", "fx"}, {"list", {c.fx}}});
        EXPECT_EQ(!all(2, "fx").empty(), c.passes);
    }
}
