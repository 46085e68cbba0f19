// The shared world of a room on one peer, headless: the relay's messages go straight in, and
// what the peer sends (messages and state packets) is captured.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/physics/rigid_body.h"
#include "engine/physics/shape.h"
#include "game/combat/bullet_holes.h"
#include "game/combat/burn_map.h"
#include "game/combat/damage.h"
#include "game/combat/structures.h"
#include "game/core/input_actions.h"
#include "game/core/settings.h"
#include "game/items/gear.h"
#include "game/net/net_player.h"
#include "game/player/avatar.h"
#include "game/net/net_session.h"
#include "game/net/net_world.h"
#include "game/items/inventory.h"
#include "game/items/world_gear.h"
#include "game/player/player.h"
#include "game/player/player_gear.h"
#include "game/ui/hud.h"
#include "engine/io/translation.h"
#include "game/player/player_seats.h"
#include "game/player/vitals.h"
#include "game/ui/hud.h"
#include "game/combat/sides.h"
#include "game/combat/aa_mount.h"
#include "game/vehicles/aa_truck.h"
#include "game/vehicles/fleet.h"
#include "game/vehicles/helicopter.h"
#include "game/vehicles/jeep.h"
#include "game/combat/big_missile.h"
#include "game/combat/missile_launcher.h"
#include "game/vehicles/missile_truck.h"
#include "game/vehicles/winch.h"
#include "game/vehicles/tank.h"
#include "game/vehicles/vehicle_interface.h"
#include "game/combat/weapons.h"
#include "tests/support/world_build.h"

using game::NetSession;

using namespace eng;
using game::NetWorld;

namespace {

const std::set<std::string> STAGES = {"ground", "airfield", "tire_marks", "jeeps", "enemy_jeeps", "tanks", "player", "depot",
                                      "structures", "vitals", "hud", "net", "hud_signals"};

Variant dict(std::initializer_list<std::pair<const char*, Variant>> kv) {
    Variant m = Variant::dict();
    for (auto& [k, v] : kv) m.set(k, v);
    return m;
}

struct NetWorldTest : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    game::MainScene* main = nullptr;
    NetWorld* net = nullptr;
    NetSession* session = nullptr;
    std::vector<Variant> sent;
    std::vector<std::vector<uint8_t>> packets;
    uint64_t ms = 1000000;  // the wall clock moves on with the ticks

    void SetUp() override {
        tree = std::make_unique<SceneTree>();
        InputMap::install(*tree);
        game::InputActions::install(*tree);
        main = testworld::build(*tree, STAGES, {"--mode=real", "--nojungle"});
        ASSERT_TRUE(main->ready());
        net = main->world().net.get();
        session = main->world().session.get();
        ASSERT_TRUE(net && session);
        net->hooks.send = [this](const Variant& m) { sent.push_back(m); };
        net->hooks.send_states = [this](const std::vector<uint8_t>& p) { packets.push_back(p); };
        net->hooks.start_fast = [](int, uint64_t) {};
        net->hooks.now_ms = [this] { return ms; };
    }
    void TearDown() override { tree.reset(); }
    game::World& world() { return main->world(); }
    game::Jeep* jeep(size_t i) { return dynamic_cast<game::Jeep*>(world().spawn_list[i].get()); }

    static Variant player(int eid, int slot, const char* nick) {
        return dict({{"t", "ent"}, {"eid", eid}, {"kind", netp::K_PLAYER}, {"sub", nick}, {"owner", slot}});
    }
    static Variant body(int eid, int kind, int spawn, int owner, const netp::State* s = nullptr) {
        Variant m = dict({{"t", "ent"}, {"eid", eid}, {"kind", kind}, {"sub", "jeep"}, {"spawn", spawn}, {"owner", owner}});
        if (s) m.set("state", netp::base64_encode(netp::encode(kind, *s)));
        return m;
    }
    void enter(int slot, int host, std::vector<Variant> ents) {
        session->phase = "game";
        session->my_slot = slot;
        Variant w = dict({{"t", "world"}, {"slot", slot}, {"me", slot}, {"host_slot", host}, {"tick_hz", 30},
                          {"entities", Variant(Variant::Array(ents.begin(), ents.end()))}, {"events", Variant::array()}});
        net->on_world(w);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            ms += (i % 3 == 2) ? 16 : 17;
            tree->step(1);
        }
    }
    int count(const char* t) const {
        int n = 0;
        for (auto& m : sent) n += m.get("t").as_string() == t ? 1 : 0;
        return n;
    }
    // A snapshot of one state stamped now in the relay's time.
    std::vector<uint8_t> snapshot(int eid, int kind, const netp::State& s) const {
        std::vector<uint8_t> out;
        netp::begin_snapshot(out, net->clock->server_now(), 1);
        auto p = netp::encode(kind, s);
        netp::append_snapshot_record(out, uint16_t(eid), uint8_t(kind), 0, p);
        return out;
    }
};

}  // namespace

TEST_F(NetWorldTest, HostRegistersTheStaticWorldAndGuestsBindIt) {
    enter(1, 1, {player(1, 1, "anna")});
    EXPECT_TRUE(net->online());
    EXPECT_TRUE(net->is_host());
    // Every vehicle with its hit points, then the airfield's loose items, by spawn index.
    int vehicles = 0;
    for (size_t i = 0; i < world().spawn_list.size(); ++i) vehicles += jeep(i) ? 1 : 0;
    ASSERT_GE(vehicles, 10);
    ASSERT_EQ(count("ent_new"), int(world().spawn_list.size()));
    for (size_t i = 0; i < sent.size(); ++i) {
        const Variant& m = sent[i];
        EXPECT_EQ(m.get("spawn").as_int(), int64_t(i));
        Node3D* n = world().spawn_list[i].get();
        // The tanks travel as jeeps, told apart by their sub-kind.
        int kind = game::VehicleInterface::of(n) ? netp::K_JEEP : netp::K_ITEM;
        EXPECT_EQ(m.get("kind").as_int(), kind);
        if (dynamic_cast<game::Tank*>(n)) {
            EXPECT_EQ(m.get("sub").as_string(), "tank");
        }
        EXPECT_EQ(m.has("hp"), kind == netp::K_JEEP);
        netp::Bytes b;
        ASSERT_TRUE(netp::base64_decode(m.get("state").as_string(), b));
        netp::State s = netp::decode(kind, b);
        EXPECT_NEAR(glm::length(s.pos - n->global_position()), 0.0f, 0.05f);
    }
    // The same world entered by a guest registers nothing, binds the host's body and its jeep.
    sent.clear();
    std::vector<std::string> joined;
    net->player_joined.connect([&](std::string n) { joined.push_back(n); });
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris"), body(7, netp::K_JEEP, 0, 1)});
    EXPECT_FALSE(net->is_host());
    EXPECT_EQ(count("ent_new"), 0);
    EXPECT_EQ(joined, std::vector<std::string>{"anna"});
    ASSERT_EQ(net->remote_players().size(), 1u);
    EXPECT_EQ(net->puppet_of(1), net->remote_players()[0]);
    EXPECT_EQ(net->node_of(2), world().player.get());
    EXPECT_EQ(net->eid_of(jeep(0)), 7);
    EXPECT_FALSE(net->owned(jeep(0)));
    EXPECT_FALSE(net->status_text().empty());
    // A record that names no node here, or an entry of another kind (a world built otherwise),
    // is dropped.
    net->on_message(body(8, netp::K_JEEP, 9999, 1));
    EXPECT_EQ(net->entities.count(8), 0u);
    Variant other = body(9, netp::K_ITEM, 1, 1);
    other.set("sub", "crate");
    net->on_message(other);
    EXPECT_EQ(net->entities.count(9), 0u);
    EXPECT_EQ(net->eid_of(jeep(1)), 0);
}

// A player has one record, whatever parts he has. Riding a cabin on foot his walk is already
// relative to it, so the record, put back in the world by the receiver's rule, gives his own
// world velocity (not the carrier's taken off once more); and the gait turns to a run at 3.6 m/s.
TEST_F(NetWorldTest, APlayerIsSentByOneRuleWithOrWithoutHisParts) {
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris"), body(7, netp::K_JEEP, 0, 2)});
    game::Jeep* j = jeep(0);
    ASSERT_EQ(net->eid_of(j), 7);
    auto* bare = main->add<game::Player>();
    bare->build();
    bare->place(Vec3(30.0f, 0.5f, 30.0f), 0.0f);
    ticks(20);
    game::Player* whole = world().player.get();
    ASSERT_TRUE(whole->seats.valid());
    ASSERT_FALSE(bare->seats.valid());
    for (game::Player* p : {whole, bare}) {
        SCOPED_TRACE(p == bare ? "bare" : "with his parts");
        game::EntityRecord r;
        r.kind = netp::K_PLAYER;
        r.node = p;
        ASSERT_TRUE(p->is_on_floor());
        p->velocity = Vec3(3.8f, 0.0f, 0.0f);
        EXPECT_EQ(netp::decode(netp::K_PLAYER, net->state_of(r)).anim, netp::A_RUN);

        // On the jeep's bed, the jeep turned a quarter and driving at 10 m/s, he walks 1.5 m/s ahead.
        j->set_global_transform(Transform::from_yaw(0.5f * PI, Vec3(0.0f, 1.0f, 0.0f)));
        j->set_linear_velocity(Vec3(-10.0f, 0.0f, 0.0f));
        p->carrier = j;
        p->set_global_position(Vec3(0.5f, 1.6f, 0.2f));
        p->yaw = 0.5f * PI + 0.3f;
        p->velocity = Vec3(-1.5f, 0.0f, 0.0f);
        netp::State s = netp::decode(netp::K_PLAYER, net->state_of(r));
        EXPECT_EQ(s.carrier, 7);
        EXPECT_NEAR(s.yaw, 0.3f, 1e-3f) << "the look relative to the carrier's heading";
        netp::State seen = net->resolve(s);
        EXPECT_LT(glm::length(seen.vel - Vec3(-11.5f, 0.0f, 0.0f)), 0.02f)
            << seen.vel.x << " " << seen.vel.y << " " << seen.vel.z;
        const Vec3 on_bed = j->global_transform().orthonormalized().xform_inv(p->global_position());
        EXPECT_LT(glm::length(s.pos - on_bed), 0.02f) << "the feet in the carrier's frame";
        p->carrier.reset();
    }
}

TEST_F(NetWorldTest, PuppetsKeepTheirStoredStateAndWakeWhenTheyBecomeMine) {
    netp::State s;
    s.pos = {40.0f, 2.0f, 30.0f};
    s.has = netp::State::POS | netp::State::QUAT;
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris"), body(7, netp::K_JEEP, 0, 1, &s)});
    game::Jeep* j = jeep(0);
    ticks(3);
    // A late entrant sees the jeep where it is, not where it was built.
    EXPECT_TRUE(j->freeze());
    EXPECT_TRUE(net->is_puppet(j));
    EXPECT_TRUE(j->net_puppet);
    EXPECT_NEAR(glm::length(j->global_position() - s.pos), 0.0f, 0.05f);
    // States that come follow the clock: a moving jeep's copy moves.
    netp::State m = s;
    for (int i = 0; i < 40; ++i) {
        m.pos.x += 0.2f;
        m.vel = {12.0f, 0.0f, 0.0f};
        m.has |= netp::State::VEL;
        net->on_snapshot(snapshot(7, netp::K_JEEP, m));
        ticks(2);
    }
    EXPECT_GT(j->global_position().x, s.pos.x + 4.0f);
    EXPECT_LT(j->global_position().x, m.pos.x + 0.5f);
    // Handed over: the body is simulated here again.
    net->on_message(dict({{"t", "owner"}, {"eid", 7}, {"slot", 2}}));
    EXPECT_FALSE(j->freeze());
    EXPECT_FALSE(j->has_meta("net_puppet"));
    EXPECT_FALSE(j->net_puppet);
    EXPECT_TRUE(net->entities.at(7).track.states.empty());
    EXPECT_TRUE(net->owned(j));
    // And back to the host: a puppet once more.
    net->on_message(dict({{"t", "owner"}, {"eid", 7}, {"slot", 1}}));
    EXPECT_TRUE(j->freeze());
    // Gone on the relay: gone here.
    net->on_message(dict({{"t", "ent_del"}, {"eid", 7}}));
    EXPECT_EQ(net->eid_of(j), 0);
}

TEST_F(NetWorldTest, RestingBodiesSendOncePerSecondAndPacketsHoldTwenty) {
    // 45 loose bodies of the static world, owned here.
    std::vector<Variant> ents{player(1, 1, "anna")};
    std::vector<RigidBody*> items;
    size_t first = world().spawn_list.size();
    for (int i = 0; i < 45; ++i) {
        auto* b = main->add<RigidBody>("Item_crate");
        b->add_shape(Shape::box(Vec3(0.5f)));
        b->set_freeze(true);
        b->set_global_position(Vec3(float(i) * 2.0f, 30.0f, 5.0f));
        world().spawn_list.emplace_back(b);
        items.push_back(b);
        Variant e = body(100 + i, netp::K_ITEM, int(first) + i, 1);
        e.set("sub", "crate");
        ents.push_back(e);
    }
    enter(1, 1, ents);
    packets.clear();
    ticks(100);
    // At rest: each body went out at the first send and once more 60 ticks later.
    std::map<int, int> per;
    for (auto& p : packets)
        for (auto& r : netp::unpack_states(p).records) ++per[r.eid];
    for (int i = 0; i < 45; ++i) EXPECT_EQ(per[100 + i], 2) << i;
    // All moving: one send makes packets of 20, 20 and 5 records under one stamp.
    packets.clear();
    for (auto* b : items) b->set_global_position(b->global_position() + Vec3(0.0f, 0.0f, 1.0f));
    ticks(2);
    ASSERT_EQ(packets.size(), 3u);
    std::vector<size_t> sizes;
    for (auto& p : packets) sizes.push_back(netp::unpack_states(p).records.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{20, 20, 5}));
    EXPECT_EQ(netp::unpack_states(packets[0]).stamp, netp::unpack_states(packets[2]).stamp);
}

TEST_F(NetWorldTest, SeatAnswersSeatEveryoneAndRequestsAreSpaced) {
    netp::State near;
    near.pos = world().player->global_position() + Vec3(3.0f, 0.5f, 0.0f);
    near.has = netp::State::POS;
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris"), body(7, netp::K_JEEP, 0, 1)});
    game::Jeep* j = jeep(0);
    auto* anna = net->puppet_of(1);
    ASSERT_TRUE(anna);
    net->on_message(dict({{"t", "seat"}, {"eid", 7}, {"seat", "driver"}, {"slot", 1}}));
    auto driver = j->seat("driver");
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->who.get(), anna);
    EXPECT_TRUE(anna->seated());
    // My own seat comes back as an answer; the request alone seats nobody.
    ASSERT_TRUE(net->request_seat(j, "passenger", true));
    ms += 1000;
    ASSERT_TRUE(net->request_seat(j, "passenger", true));  // too soon: not sent, still true
    EXPECT_EQ(count("seat"), 1);
    auto pass = j->seat("passenger");
    ASSERT_TRUE(pass);
    EXPECT_FALSE(pass->who.valid());
    net->on_message(dict({{"t", "seat"}, {"eid", 7}, {"seat", "passenger"}, {"slot", 2}}));
    EXPECT_EQ(pass->who.get(), world().player.get());
    // Taken from me (slot 0 or another's): I stand up.
    net->on_message(dict({{"t", "seat"}, {"eid", 7}, {"seat", "passenger"}, {"slot", 0}}));
    EXPECT_FALSE(pass->who.valid());
    EXPECT_TRUE(net->request_seat(j, "passenger", false));  // leaving is always sent
    EXPECT_EQ(count("seat"), 2);
    // The driver moves to another jeep: out of the first seat, into the new one.
    net->on_message(body(8, netp::K_JEEP, 1, 1));
    net->on_message(dict({{"t", "seat"}, {"eid", 8}, {"seat", "driver"}, {"slot", 1}}));
    EXPECT_FALSE(driver->who.valid());
    EXPECT_EQ(jeep(1)->seat("driver")->who.get(), anna);
    EXPECT_FALSE(net->request_seat(jeep(2), "driver", true));  // no entity, not sent
}

// Another player's launcher locking the vehicle I ride in warns me; any other vehicle, a
// malformed record or a vehicle I left does not.
TEST_F(NetWorldTest, ALockOnMyVehicleWarnsMe) {
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris"), body(7, netp::K_JEEP, 0, 1), body(8, netp::K_JEEP, 1, 1)});
    game::Hud* hud = world().hud.get();
    ASSERT_TRUE(hud);
    net->on_message(dict({{"t", "seat"}, {"eid", 7}, {"seat", "passenger"}, {"slot", 2}}));
    ASSERT_EQ(jeep(0)->seat("passenger")->who.get(), world().player.get());
    auto lock = [&](Variant e, Variant s) { return net->apply_fx(dict({{"k", "lock"}, {"e", e}, {"s", s}}), 1); };
    EXPECT_FALSE(lock(8, 2));
    EXPECT_EQ(hud->lock_state(), 0);
    EXPECT_FALSE(lock("7", 2));
    EXPECT_FALSE(lock(7, "2"));
    EXPECT_TRUE(lock(7, 1));
    EXPECT_EQ(hud->lock_state(), 1);
    EXPECT_TRUE(lock(7, 9));  // held to a lock, not a missile
    EXPECT_EQ(hud->lock_state(), 2);
    net->on_message(dict({{"t", "seat"}, {"eid", 7}, {"seat", "passenger"}, {"slot", 0}}));
    EXPECT_FALSE(lock(7, 2));
}

// A tank's cannon shot is shown only when it comes from the one who fires that gun here (the
// gunner, or the driver with no gunner aboard) and starts at the tank; the shell likewise.
TEST_F(NetWorldTest, ATankShotCountsOnlyFromItsGunnerAtTheTank) {
    int spawn = -1;
    for (size_t i = 0; i < world().spawn_list.size(); ++i)
        if (dynamic_cast<game::Tank*>(world().spawn_list[i].get()) && spawn < 0) spawn = int(i);
    ASSERT_GE(spawn, 0);
    auto* tank = dynamic_cast<game::Tank*>(world().spawn_list[size_t(spawn)].get());
    Variant rec = body(9, netp::K_JEEP, spawn, 1);
    rec.set("sub", "tank");
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris"), player(3, 3, "vera"), rec});
    ASSERT_EQ(net->node_of(9), tank);
    const Vec3 at = tank->global_position() + Vec3(0, 2, 3);
    auto tgun = [&](int from, Vec3 f) {
        return net->apply_fx(dict({{"k", "tgun"}, {"e", 9}, {"f", game::Weapons::v3a(f)}, {"d", game::Weapons::v3a(Vec3(0, 0, 1))}}), from);
    };
    auto tshell = [&](int from) {
        return net->apply_fx(dict({{"k", "tshell"}, {"f", game::Weapons::v3a(at)}, {"d", game::Weapons::v3a(Vec3(0, 0, 1))},
                                   {"sh", 9}, {"lf", game::Weapons::v3a(Vec3(0, 2, 3))}, {"ld", game::Weapons::v3a(Vec3(0, 0, 1))}}),
                              from);
    };
    EXPECT_FALSE(tgun(1, at)) << "nobody aboard";
    net->on_message(dict({{"t", "seat"}, {"eid", 9}, {"seat", "driver"}, {"slot", 1}}));
    EXPECT_TRUE(tgun(1, at)) << "the driver fires while no gunner is aboard";
    EXPECT_FALSE(tgun(3, at));
    net->on_message(dict({{"t", "seat"}, {"eid", 9}, {"seat", "gunner"}, {"slot", 3}}));
    EXPECT_FALSE(tgun(1, at)) << "the gunner has the gun now";
    EXPECT_TRUE(tgun(3, at));
    EXPECT_FALSE(tgun(3, at + Vec3(0, 0, 40))) << "a muzzle far from the tank";
    EXPECT_FALSE(net->apply_fx(dict({{"k", "tgun"}, {"e", 9}, {"f", game::Weapons::v3a(at)}, {"d", "up"}}), 3));
    EXPECT_FALSE(tshell(1));
    EXPECT_TRUE(tshell(3));
}

// A helicopter gun's trigger from another peer aims and sounds its copy, and never fires it,
// only when he is at that gun; this peer tells the others of its own player's trigger.
TEST_F(NetWorldTest, AGunTriggerCountsOnlyFromTheOneAtThatGun) {
    game::Helicopter* heli = game::Fleet::make_heli(world(), "heli_transport", game::Sides::base_side());
    ASSERT_NE(heli, nullptr);
    world().spawn_list.emplace_back(heli);
    Variant rec = body(9, netp::K_HELI_T, int(world().spawn_list.size()) - 1, 1);
    rec.set("sub", "heli_transport");
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris"), player(3, 3, "vera"), rec});
    ASSERT_EQ(net->node_of(9), heli);
    const Vec3 aim = heli->global_position() + Vec3(30, 0, 0);
    auto hgun = [&](int from, Variant seat, Variant on) {
        return net->apply_fx(dict({{"k", "hgun"}, {"e", 9}, {"s", seat}, {"on", on}, {"a", game::Weapons::v3a(aim)}}), from);
    };
    EXPECT_FALSE(hgun(3, "minigun_l", true)) << "nobody at the gun";
    net->on_message(dict({{"t", "seat"}, {"eid", 9}, {"seat", "minigun_l"}, {"slot", 3}}));
    net->on_message(dict({{"t", "seat"}, {"eid", 9}, {"seat", "copilot"}, {"slot", 1}}));
    EXPECT_FALSE(hgun(1, "minigun_l", true)) << "not his gun";
    EXPECT_FALSE(hgun(1, "copilot", true)) << "his seat has no gun";
    EXPECT_FALSE(hgun(3, "Minigun_L", true));
    EXPECT_FALSE(hgun(3, "minigun_l", 1));
    EXPECT_TRUE(hgun(3, "minigun_l", true));
    ticks(3);
    EXPECT_TRUE(heli->arms.sounding("minigun_l"));
    EXPECT_EQ(heli->arms.shots, 0) << "the copy never fires";

    // This peer's player at the other gun: his peer fires and says so, held and then released.
    heli->occupy("minigun_r", world().player.get());
    sent.clear();
    for (int i = 0; i < 3; ++i) {
        heli->set_trigger("minigun_r", true, aim);
        ticks(1);
    }
    ticks(10);
    EXPECT_GT(heli->arms.shots, 0);
    std::vector<bool> told;
    for (const Variant& m : sent)
        if (m.get("t").as_string() == "fx")
            for (const Variant& fx : m.get("list").as_array())
                if (fx.get("k").as_string() == "hgun" && fx.get("s").as_string() == "minigun_r") told.push_back(fx.get("on").as_bool());
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

// An anti-aircraft truck run here fires for a gunner on another peer only when he sits at its
// gun (the driver's word counts while nobody does); at a copy of another peer's truck, this
// peer's gunner tells that peer his trigger, held and then released.
TEST_F(NetWorldTest, AnAATrucksTriggerCountsOnlyFromTheOneAtItsGun) {
    game::AATruck* truck = game::Fleet::make_aa_truck(world(), 1, game::Sides::base_side());
    world().spawn_list.emplace_back(truck);
    Variant rec = body(9, netp::K_JEEP, int(world().spawn_list.size()) - 1, 2);
    rec.set("sub", "aa_truck");
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris"), player(3, 3, "vera"), rec});
    ASSERT_EQ(net->node_of(9), truck);
    game::AAMount* m = truck->mount.get();
    ASSERT_TRUE(m && !m->remote);
    const Vec3 aim = truck->global_position() + Vec3(100, 300, 200);
    auto hgun = [&](int from, const char* seat, bool on) {
        return net->apply_fx(dict({{"k", "hgun"}, {"e", 9}, {"s", seat}, {"on", on}, {"a", game::Weapons::v3a(aim)}}), from);
    };
    EXPECT_FALSE(hgun(3, "gunner", true)) << "nobody at the gun";
    net->on_message(dict({{"t", "seat"}, {"eid", 9}, {"seat", "driver"}, {"slot", 1}}));
    EXPECT_FALSE(hgun(3, "driver", true)) << "not his seat";
    EXPECT_TRUE(hgun(1, "driver", true)) << "the driver has the gun while nobody mans it";
    net->on_message(dict({{"t", "seat"}, {"eid", 9}, {"seat", "gunner"}, {"slot", 3}}));
    EXPECT_FALSE(hgun(1, "driver", true)) << "the gunner has it now";
    EXPECT_FALSE(hgun(1, "gunner", true));
    EXPECT_TRUE(hgun(3, "gunner", true));
    // His word holds between his reports, and this peer's mount fires for him.
    ticks(12);
    EXPECT_TRUE(m->firing);
    EXPECT_GT(m->rounds, 0);
    EXPECT_TRUE(hgun(3, "gunner", false));
    ticks(3);
    EXPECT_FALSE(m->firing);
    const int rounds = m->rounds;
    // Silence from him: a held trigger runs out by itself.
    EXPECT_TRUE(hgun(3, "gunner", true));
    ticks(40);
    EXPECT_FALSE(m->firing) << "no word since";
    EXPECT_GT(m->rounds, rounds);

    // Another peer runs the truck: its copy's mount follows, and my gunner's trigger goes there.
    net->on_message(dict({{"t", "seat"}, {"eid", 9}, {"seat", "gunner"}, {"slot", 0}}));
    net->on_message(dict({{"t", "owner"}, {"eid", 9}, {"slot", 1}}));
    ASSERT_TRUE(m->remote);
    ASSERT_TRUE(game::PlayerSeats::seat_player(world(), truck, truck->seat("gunner")));
    sent.clear();
    const int copy_rounds = m->rounds;
    for (int i = 0; i < 3; ++i) {
        truck->trigger_from("gunner", world().player.get(), true, aim);
        ticks(1);
    }
    truck->trigger_from("gunner", world().player.get(), false, aim);
    ticks(10);
    EXPECT_EQ(m->rounds, copy_rounds) << "the copy does not fire by itself";
    std::vector<bool> told;
    for (const Variant& msg : sent)
        if (msg.get("t").as_string() == "fx")
            for (const Variant& fx : msg.get("list").as_array())
                if (fx.get("k").as_string() == "hgun" && fx.get("s").as_string() == "gunner") told.push_back(fx.get("on").as_bool());
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

// A joiner is told of the scorches the host still shows, and shows them; only the host's word
// for him counts.
TEST_F(NetWorldTest, AJoinerIsToldOfTheScorchesStillShowing) {
    enter(1, 1, {player(1, 1, "anna")});
    const Vec3 ground = world().spawn_list[0]->global_position() + Vec3(30, -1, 0);
    game::BulletHoles::add_scorch(&world().scene(), ground, Vec3(0, 1, 0), 6.0f);
    game::BulletHoles::add_scorch(&world().scene(), ground + Vec3(0, 2, 9), Vec3(1, 0, 0), 2.0f);
    sent.clear();
    net->on_message(player(2, 2, "boris"));
    ticks(10);
    Variant burns;
    for (const Variant& m : sent)
        if (m.get("t").as_string() == "fx")
            for (const Variant& fx : m.get("list").as_array())
                if (fx.get("k").as_string() == "burns") burns = fx;
    ASSERT_TRUE(burns.is_dict()) << "the host tells the joiner";
    EXPECT_EQ(burns.get("for").as_int(), 2);
    ASSERT_EQ(burns.get("s").size(), 2u);

    // On the joiner: a host's list for him burns the ground; anyone else's, or one for another, not.
    tree = std::make_unique<SceneTree>();
    SetUp();
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris"), player(3, 3, "vera")});
    auto tiles = [&] {
        auto* map = world().burn_map.get() ? world().burn_map.get() : nullptr;
        size_t n = map ? map->tile_count() : 0;
        for (auto* c : world().scene().find_children_prefix("BurnMap", false))
            if (auto* m = dynamic_cast<game::BurnMap*>(c)) n = std::max(n, m->tile_count());
        return n;
    };
    EXPECT_FALSE(net->apply_fx(burns, 3)) << "not the host";
    Variant other = burns;
    other.set("for", 3);
    EXPECT_FALSE(net->apply_fx(other, 1)) << "meant for another";
    EXPECT_EQ(tiles(), 0u);
    EXPECT_TRUE(net->apply_fx(burns, 1));
    EXPECT_GE(tiles(), 1u);
    EXPECT_EQ(game::BulletHoles::recent_scorches(&world().scene()).size(), 2u);
}

TEST_F(NetWorldTest, HitsGoToTheRelayAndItsHitPointsComeBack) {
    Variant e = body(7, netp::K_JEEP, 0, 1);
    e.set("hp", 100.0);
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris"), e});
    game::Damage* d = game::Damage::of(jeep(0));
    ASSERT_TRUE(d);
    d->hit(30.04f, jeep(0)->global_position(), "shot");
    ASSERT_EQ(count("hit"), 1);
    EXPECT_DOUBLE_EQ(sent.back().get("dmg").as_float(), 30.0);
    EXPECT_EQ(sent.back().get("why").as_string(), "shot");
    EXPECT_FLOAT_EQ(d->hp, 100.0f);  // the relay's answer decides
    net->on_message(dict({{"t", "hp"}, {"eid", 7}, {"hp", 70.0}, {"dead", false}, {"by", 2}, {"why", "shot"}}));
    EXPECT_FLOAT_EQ(d->hp, 70.0f);
    EXPECT_EQ(d->last_by, 2);
    net->on_message(dict({{"t", "hp"}, {"eid", 7}, {"hp", 0.0}, {"dead", true}, {"by", 2}, {"why", "shot"}}));
    EXPECT_TRUE(d->dead);
    net->on_message(dict({{"t", "hp"}, {"eid", 7}, {"hp", 50.0}, {"dead", false}, {"by", 1}}));
    EXPECT_TRUE(d->dead);  // a wreck stays one
    EXPECT_EQ(d->last_by, 1);
    // Respawn requests for one depot spot are spaced by 5 s.
    net->request_spawn("jeep", 3);
    ms += 4000;
    net->request_spawn("jeep", 3);
    ms += 2000;
    net->request_spawn("jeep", 3);
    EXPECT_EQ(count("ent_new"), 2);
    EXPECT_EQ(sent.back().get("spot").as_int(), 3);
    EXPECT_EQ(sent.back().get("kind").as_int(), netp::K_JEEP);
}

TEST_F(NetWorldTest, SilentPlayersHideAndComeBack) {
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris")});
    auto* anna = net->puppet_of(1);
    ASSERT_TRUE(anna);
    netp::State s;
    s.pos = world().player->global_position() + Vec3(5.0f, 0.0f, 0.0f);
    s.yaw = 1.0f;
    s.flags = 2 << netp::PF_SIDE_SHIFT;  // side 1
    s.has = netp::State::POS | netp::State::YAW | netp::State::FLAGS;
    net->on_snapshot(snapshot(1, netp::K_PLAYER, s));
    ticks(20);
    EXPECT_FALSE(anna->stale());
    EXPECT_EQ(anna->collision_layer(), game::NetPlayer::LAYER);
    EXPECT_EQ(anna->side, 1);
    EXPECT_NEAR(glm::length(anna->global_position() - s.pos), 0.0f, 0.05f);
    ticks(200);  // over 3 s without a state
    EXPECT_TRUE(anna->stale());
    EXPECT_FALSE(anna->visible());
    EXPECT_EQ(anna->collision_layer(), 0u);
    net->on_snapshot(snapshot(1, netp::K_PLAYER, s));
    ticks(2);
    EXPECT_FALSE(anna->stale());
    EXPECT_TRUE(anna->visible());
    // Leaving: the body goes with its record.
    std::vector<std::string> left;
    net->player_left.connect([&](std::string n) { left.push_back(n); });
    net->on_message(dict({{"t", "ent_del"}, {"eid", 1}}));
    EXPECT_EQ(left, std::vector<std::string>{"anna"});
    EXPECT_TRUE(net->remote_players().empty());
}

TEST_F(NetWorldTest, EventsGoOutOnceAndEffectsInCappedBatches) {
    net->send_event(dict({{"k", "tree"}}));
    net->queue_fx(dict({{"k", "shot"}}));
    EXPECT_TRUE(sent.empty());  // offline: nothing
    EXPECT_EQ(net->fx_queued(), 0u);
    enter(1, 1, {player(1, 1, "anna")});
    sent.clear();
    net->send_event(dict({{"k", "tree"}}));
    ASSERT_EQ(count("ev"), 1);
    EXPECT_EQ(sent.back().get("k").as_string(), "tree");
    // After a quiet spell the first effect leaves at the next tick; then effects of several
    // ticks leave together every 0.1 s, at most 200 in a batch.
    ticks(12);
    sent.clear();
    net->queue_fx(dict({{"k", "shot"}}));
    ticks(1);
    ASSERT_EQ(count("fx"), 1);
    for (int t = 0; t < 3; ++t) {
        for (int i = 0; i < 90; ++i) net->queue_fx(dict({{"k", "shot"}, {"n", i}}));
        ticks(1);
    }
    EXPECT_EQ(count("fx"), 1);
    ticks(3);
    ASSERT_EQ(count("fx"), 2);
    EXPECT_EQ(sent.back().get("list").size(), NetWorld::FX_MAX);
    ticks(6);
    ASSERT_EQ(count("fx"), 3);
    EXPECT_EQ(sent.back().get("list").size(), 70u);
    EXPECT_EQ(sent.back().get("list").as_array()[0].get("k").as_string(), "shot");
}

TEST_F(NetWorldTest, ReceivedEventsActWithoutEchoAndLaterEntrantsReplayOnlyLastingOnes) {
    game::Structures& s = world().get<game::Structures>();
    ASSERT_FALSE(s.list.empty());
    const auto& b = s.list[0];
    Variant hole = dict({{"t", "ev"}, {"k", "struct"}, {"i", 0}, {"op", "hole"}, {"from", 1},
                         {"p", Variant(Variant::Array{b.hi.x, b.lo.y + 1.5f, 0.5f * (b.lo.z + b.hi.z)})},
                         {"r", 1.3}, {"d", Variant(Variant::Array{-1.0, 0.0, 0.0})}});
    game::Vitals* v = world().vitals.get();
    ASSERT_TRUE(v);
    float hp = v->hp;
    Variant pdmg = dict({{"t", "ev"}, {"k", "pdmg"}, {"i", 2}, {"a", 30.0}, {"from", 1},
                         {"p", Variant(Variant::Array{0.0, 0.0, 0.0})}});
    Variant odd = dict({{"t", "ev"}, {"k", "zzz"}, {"from", 1}});
    session->phase = "game";
    session->my_slot = 2;
    Variant w = dict({{"t", "world"}, {"slot", 2}, {"me", 2}, {"host_slot", 1},
                      {"entities", Variant(Variant::Array{player(1, 1, "anna"), player(2, 2, "boris")})},
                      {"events", Variant(Variant::Array{pdmg, odd, hole, Variant(7)})}});
    net->on_world(w);
    // The hole is there, the old damage is not taken, and nothing went back out.
    EXPECT_EQ(s.list[0].holes.size(), 1u);
    EXPECT_FLOAT_EQ(v->hp, hp);
    EXPECT_EQ(count("ev"), 0);
    // Live, the damage of a member does count; an out-of-range building does nothing.
    EXPECT_TRUE(net->apply_event(pdmg));
    EXPECT_LT(v->hp, hp);
    Variant far = hole;
    far.set("i", 9999);
    EXPECT_FALSE(net->apply_event(far));
    EXPECT_FALSE(net->apply_event(odd));
    EXPECT_FALSE(net->apply_event(Variant(3)));
    // A hole made here goes out once, as an event.
    s.hole(0, eng::Vec3(b.hi.x, b.lo.y + 2.5f, b.lo.z + 0.5f), 1.0f, eng::Vec3(-1.0f, 0.0f, 0.0f));
    EXPECT_EQ(count("ev"), 1);
    EXPECT_EQ(sent.back().get("k").as_string(), "struct");
}

TEST_F(NetWorldTest, RemoteSoldiersShowTheirSideStanceWeaponActsAndDeath) {
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris")});
    auto* anna = net->puppet_of(1);
    ASSERT_TRUE(anna);
    ticks(1);
    game::Avatar* av = anna->avatar.get();
    ASSERT_TRUE(av) << "the soldier model is built";
    auto state = [&](int side_bits, int anim, const std::string& gun, int act, bool dead = false) {
        netp::State s;
        s.pos = world().player->global_position() + Vec3(4.0f, 0.0f, 0.0f);
        s.flags = (side_bits << netp::PF_SIDE_SHIFT) | (dead ? netp::PF_DEAD : 0);
        s.anim = anim;
        s.gun = gun.empty() ? 0 : game::Gear::net_index(gun);
        s.act = act;
        s.has = netp::State::POS | netp::State::VEL | netp::State::YAW | netp::State::ANIM | netp::State::FLAGS |
                netp::State::GUN | netp::State::ACT;
        anna->apply(s);
    };
    // The first state sets the bits: an old strike counter plays nothing.
    state(0, netp::A_IDLE, "", 0x30);
    EXPECT_TRUE(av->once().empty());
    // Side bits 0, 1, 2: unknown, side 0, side 1.
    for (auto [bits, side] : {std::pair{0, -1}, std::pair{1, 0}, std::pair{2, 1}}) {
        state(bits, netp::A_IDLE, "", 0x30);
        EXPECT_EQ(anna->side, side);
    }
    state(1, netp::A_CROUCH, "rifle_light", 0x30);
    EXPECT_EQ(av->stance, 1);
    EXPECT_EQ(av->held_id(), "rifle_light");
    EXPECT_TRUE(av->once().empty());
    // A reload with a rifle plays; with a pistol it does not.
    state(1, netp::A_PRONE, "rifle_light", 0x32);
    EXPECT_EQ(av->stance, 2);
    EXPECT_NE(av->once().find("reload"), std::string::npos);
    state(1, netp::A_IDLE, "pistol", 0x30);
    std::string before = av->once();
    state(1, netp::A_IDLE, "pistol", 0x32);
    EXPECT_EQ(av->once(), before);
    // Dead: lying, empty hands, the bits forgotten; alive again: up.
    state(1, netp::A_IDLE, "pistol", 0x32, true);
    EXPECT_TRUE(anna->dead);
    EXPECT_TRUE(av->lying);
    EXPECT_EQ(av->held_id(), "");
    EXPECT_EQ(anna->acts, 0);
    state(1, netp::A_IDLE, "pistol", 0);
    EXPECT_FALSE(av->lying);
}

TEST_F(NetWorldTest, AGuestAsksTheOwnerForTheLightsAndSharesTheGearItTakesAndDrops) {
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris"), body(7, netp::K_JEEP, 0, 1)});
    ticks(2);
    game::Jeep* j = jeep(0);
    ASSERT_NE(j, nullptr);
    ASSERT_FALSE(net->owned(j));
    auto* seats = world().player->find_child_of_type<game::PlayerSeats>(false);
    ASSERT_NE(seats, nullptr);
    seats->sit(j, j->seat_list().front());
    const bool lit = j->lights_on();
    sent.clear();
    auto* in = InputMap::of(tree.get());
    in->feed_key(SDL_SCANCODE_L, true);
    in->feed_key(SDL_SCANCODE_L, false);
    EXPECT_EQ(j->lights_on(), lit) << "the owner switches them, not this peer";
    int asked = 0;
    for (const Variant& m : sent)
        if (m.get("k").as_string() == "vdoor") {
            ++asked;
            EXPECT_EQ(m.get("e").as_int(), 7);
            EXPECT_EQ(m.get("d").as_string(), "lights");
        }
    EXPECT_EQ(asked, 1);
    seats->net_stand();

    // Gear: a guest's take goes out and no return is kept here; its drops carry its slot.
    sent.clear();
    auto* g = game::WorldGear::spawn(world(), game::Inventory::entry(game::Gear::ids().front()), Transform(Vec3(0, 1, 0)),
                                     Vec3(0.0f), 1001);
    world().get<game::WorldGears>().homes[1001] = game::GearHome{g->e->id, g->global_transform()};
    game::WorldGear::share_take(g);
    game::WorldGear::remove(g);
    auto* d = game::WorldGear::drop_shared(world(), game::Inventory::entry(game::Gear::ids().front()),
                                           Transform(Vec3(2, 1, 0)), Vec3(0.0f));
    EXPECT_EQ(d->gid / 1000000, 2);
    std::vector<std::string> ops;
    for (const Variant& m : sent)
        if (m.get("k").as_string() == "gear") ops.push_back(m.get("op").as_string());
    EXPECT_EQ(ops, (std::vector<std::string>{"take", "drop"}));
    ms += 61000;
    ticks(61 * 60);
    EXPECT_EQ(game::WorldGear::by_gid(world(), 1001), nullptr) << "a guest does not bring gear back";
    // The host's "back" does; the same from another guest does not.
    Variant back = dict({{"t", "ev"}, {"k", "gear"}, {"op", "back"}, {"i", 1001}, {"from", 3}});
    net->on_message(back);
    EXPECT_EQ(game::WorldGear::by_gid(world(), 1001), nullptr);
    back.set("from", 1);
    net->on_message(back);
    EXPECT_NE(game::WorldGear::by_gid(world(), 1001), nullptr);

    // Taken again, then the host leaves and this peer takes over: the return is now its own.
    game::WorldGear* again = game::WorldGear::by_gid(world(), 1001);
    game::WorldGear::share_take(again);
    game::WorldGear::remove(again);
    net->on_message(dict({{"t", "room"}, {"host_slot", 2}}));
    ASSERT_TRUE(net->is_host());
    sent.clear();
    ms += 61000;
    ticks(61 * 60);
    EXPECT_NE(game::WorldGear::by_gid(world(), 1001), nullptr) << "the new host brings it back";
    int backs = 0;
    for (const Variant& m : sent) backs += m.get("op").as_string() == "back" ? 1 : 0;
    EXPECT_EQ(backs, 1);
}

// A room request runs at once in a fresh world; in a used one (a holed building) it waits in the
// settings across a reload of the whole scene.
TEST(RoomRequest, AFreshWorldEntersAtOnceAUsedOneIsBuiltAfreshFirst) {
    SceneTree tree;
    InputMap::install(tree);
    game::InputActions::install(tree);
    auto* settings = game::Settings::install(tree, std::make_unique<game::Settings>(testing::TempDir() + "/room_req"));
    settings->volatile_ = true;
    int reloads = 0;
    game::MainScene::Hooks h;
    h.stages = [](std::vector<game::WorldStage>& t) {
        std::erase_if(t, [](const game::WorldStage& s) { return STAGES.count(s.key) == 0; });
    };
    h.quit = [](int) {};
    h.reload = [&] { ++reloads; };
    auto* main = tree.root()->add<game::MainScene>(game::Switches::parse({"--mode=real", "--nojungle"}), h);
    for (int i = 0; i < 20000 && !main->ready(); ++i) tree.step(1);
    ASSERT_TRUE(main->ready());
    Variant req = dict({{"op", "join"}, {"room", 7}, {"pass", ""}});
    EXPECT_FALSE(main->world_changed());
    main->enter_room(req);
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(settings->pending_room.size(), 0u);
    // One hole makes the world used.
    game::Structures& s = main->world().get<game::Structures>();
    ASSERT_FALSE(s.list.empty());
    const auto& b = s.list[0];
    s.hole(0, Vec3(b.hi.x, b.lo.y + 1.5f, 0.5f * (b.lo.z + b.hi.z)), 1.3f, Vec3(-1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(main->world_changed());
    main->enter_room(req);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(settings->pending_room, req);
}

// Two players take one item at once online: the relay refuses the later take, and its taker gives
// up what that take put in the bag (a new entry goes, a topped-up stack loses what it got). The
// item does not lie here again: the first taker has it.
TEST_F(NetWorldTest, ATakeTheRelayRefusesIsGivenUp) {
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris")});
    game::Player* p = world().player.get();
    ASSERT_NE(p, nullptr);
    auto* pg = dynamic_cast<game::PlayerGear*>(p->find_child("GearActions", false));
    ASSERT_NE(pg, nullptr);
    auto* cam = main->add<Camera>("Eye");
    world().camera = cam;
    game::Inventory& inv = *p->inventory;
    inv.clear();
    ASSERT_TRUE(inv.add(game::Inventory::entry("ammo_545", 40)).all());
    auto take = [&](const char* id, int64_t gid, int n) {
        const Vec3 at(300.0f + float(gid % 10) * 20.0f, 60.0f, 300.0f);
        game::WorldGear::spawn(world(), game::Inventory::entry(id, n), Transform(at), Vec3(0.0f), gid);
        cam->set_global_transform(Transform(Mat3(1.0f), at + Vec3(0.0f, 1.0f, 1.0f)).looking_at(at));
        EXPECT_TRUE(pg->gear_action()) << id;
    };
    auto has = [&](const char* id) {
        for (const auto& s : inv.slots())
            if (s && s->id == id) return true;
        for (const auto& b : inv.bag())
            if (b->id == id) return true;
        return false;
    };
    sent.clear();
    take("rifle_light", 1000, -1);
    take("ammo_545", 1001, 30);
    take("pistol", 1003, -1);
    ASSERT_TRUE(has("rifle_light") && has("pistol"));
    ASSERT_EQ(inv.count("ammo_545"), 70);
    int takes = 0;
    for (const Variant& m : sent) takes += m.get("op").as_string() == "take" ? 1 : 0;
    EXPECT_EQ(takes, 3);
    auto refused = [&](int64_t gid, int from) {
        net->on_message(dict({{"t", "ev"}, {"k", "gear"}, {"op", "refused"}, {"i", gid}, {"from", from}}));
    };
    // Only the relay itself refuses: a member's "refused" is nothing.
    refused(1000, 1);
    EXPECT_TRUE(has("rifle_light"));
    game::Hud* hud = world().hud.get();
    if (!hud) world().hud = hud = main->add<game::Hud>();
    const size_t lines = hud->chat().size();
    refused(1000, 0);
    refused(1001, 0);
    EXPECT_FALSE(has("rifle_light"));
    EXPECT_EQ(inv.count("ammo_545"), 40);
    EXPECT_TRUE(has("pistol")) << "a take that was not refused stays";
    EXPECT_EQ(game::WorldGear::by_gid(world(), 1000), nullptr);
    ASSERT_GT(hud->chat().size(), lines);
    EXPECT_EQ(hud->chat().back().text, tr("GEAR_TAKEN_FIRST"));
    // A second answer for the same take finds nothing to give up.
    refused(1001, 0);
    EXPECT_EQ(inv.count("ammo_545"), 40);
}

namespace {
int named(const eng::Node* n, const std::string& name) {
    int k = n->name() == name ? 1 : 0;
    for (const auto& c : n->children()) k += named(c.get(), name);
    return k;
}
}  // namespace

// One who enters a room after a fight finds it as it is: the wreck where it burnt out, the
// building that fell lying as a ruin and the wall with its hole, with no blast, debris or fall
// played again.
TEST_F(NetWorldTest, ALateEntrantFindsWrecksAndRuinsAsTheyLie) {
    game::Structures& s = world().get<game::Structures>();
    ASSERT_GE(s.list.size(), 2u);
    const auto& b0 = s.list[0];
    const auto& b1 = s.list[1];
    auto at = [](const eng::Vec3& v) { return Variant(Variant::Array{v.x, v.y, v.z}); };
    const eng::Vec3 c0 = 0.5f * (b0.lo + b0.hi);
    Variant fell = dict({{"t", "ev"}, {"k", "struct"}, {"i", 0}, {"op", "damage"}, {"from", 1},
                         {"a", double(b0.max_hp) + 50.0}, {"p", at(c0)}});
    Variant hole = dict({{"t", "ev"}, {"k", "struct"}, {"i", 1}, {"op", "hole"}, {"from", 1},
                         {"p", at(eng::Vec3(b1.hi.x, b1.lo.y + 1.5f, 0.5f * (b1.lo.z + b1.hi.z)))},
                         {"r", 1.3}, {"d", at(eng::Vec3(-1, 0, 0))}});
    netp::State st;
    st.pos = {60.0f, 0.4f, -80.0f};
    st.has = netp::State::POS | netp::State::QUAT;
    Variant wreck = body(7, netp::K_JEEP, 0, 1, &st);
    wreck.set("hp", 0.0);
    wreck.set("dead", true);
    game::Jeep* j = jeep(0);
    const eng::Vec3 built = j->global_position();
    ASSERT_GT(glm::length(built - st.pos), 20.0f);
    const eng::Transform standing = b0.model->transform();
    const int blasts = named(tree->root(), "Blast"), debris = named(tree->root(), "Debris");

    session->phase = "game";
    session->my_slot = 2;
    net->on_world(dict({{"t", "world"}, {"slot", 2}, {"me", 2}, {"host_slot", 1}, {"tick_hz", 30},
                        {"entities", Variant(Variant::Array{player(1, 1, "anna"), player(2, 2, "boris"), wreck})},
                        {"events", Variant(Variant::Array{fell, hole})}}));
    // The wreck: dead where the host's is, never where it was built.
    EXPECT_TRUE(game::Damage::wrecked(j));
    EXPECT_LT(glm::length(j->global_position() - st.pos), 0.05f);
    // The ruin lies squashed already, the hole is in the other wall.
    EXPECT_TRUE(s.list[0].dead);
    EXPECT_NEAR(b0.model->transform().basis[1].y, 0.24f * standing.basis[1].y, 0.02f);
    EXPECT_EQ(s.list[1].holes.size(), 1u);
    EXPECT_FALSE(s.list[1].dead);
    ticks(30);
    EXPECT_LT(glm::length(j->global_position() - st.pos), 0.05f);
    EXPECT_EQ(named(tree->root(), "Blast"), blasts) << "nothing blows up on entry";
    EXPECT_EQ(named(tree->root(), "Debris"), debris);
    EXPECT_EQ(named(tree->root(), "Ruin"), 0) << "no collapse played";

    // Live, the same fall is a collapse to watch.
    Variant live = fell;
    live.set("i", 1);
    live.set("p", at(0.5f * (b1.lo + b1.hi)));
    live.set("a", double(b1.max_hp) + 50.0);
    EXPECT_TRUE(net->apply_event(live));
    EXPECT_TRUE(s.list[1].dead);
    EXPECT_GT(named(tree->root(), "Blast") + named(tree->root(), "Debris"), blasts + debris);
    EXPECT_EQ(named(tree->root(), "Ruin"), 1);
}

// A player is put on a cargo helicopter's hook only by its owner at the controls; its owner
// lets him go, in the cabin or in the open. Only the named player's peer acts.
TEST_F(NetWorldTest, OnlyTheCargoPilotPutsMeOnItsHook) {
    auto* h = world().scene().add<game::Helicopter>();
    ASSERT_TRUE(h->build("heli_cargo"));
    h->set_global_position(Vec3(400.0f, 40.0f, 400.0f));
    world().spawn_list.emplace_back(h);
    Variant rec = body(9, netp::K_HELI_C, int(world().spawn_list.size()) - 1, 1);
    rec.set("sub", "heli_cargo");
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris"), player(3, 3, "vera"), rec});
    ASSERT_EQ(net->node_of(9), h);
    game::Player* me = world().player.get();
    ASSERT_NE(me, nullptr);
    auto hook = [&](int from, Variant on, Variant in, int who = 2) {
        return net->apply_fx(dict({{"k", "hook_p"}, {"e", 9}, {"i", who}, {"on", on}, {"in", in}}), from);
    };
    EXPECT_FALSE(hook(1, true, Variant())) << "its owner is not at the controls";
    net->on_message(dict({{"t", "seat"}, {"eid", 9}, {"seat", "pilot"}, {"slot", 1}}));
    EXPECT_FALSE(hook(3, true, Variant())) << "not the pilot";
    EXPECT_FALSE(hook(1, "yes", Variant()));
    EXPECT_TRUE(hook(1, true, Variant(), 3));
    EXPECT_FALSE(me->on_hook()) << "meant for another";
    EXPECT_TRUE(hook(1, true, Variant()));
    EXPECT_TRUE(me->on_hook());
    ticks(3);
    EXPECT_LT(glm::length(me->global_position() - (h->winch->hook_pos() - Vec3(0, 1.9f, 0))), 0.5f);
    EXPECT_FALSE(hook(3, false, true)) << "only its owner lets go";
    EXPECT_TRUE(me->on_hook());
    EXPECT_TRUE(hook(1, false, true));
    EXPECT_FALSE(me->on_hook());
    EXPECT_LT(glm::length(me->global_position() - h->winch->inside_spot()), 0.5f);
}

TEST_F(NetWorldTest, TheHeavyMissileIsHeardOnlyFromItsTrucksOwner) {
    auto* truck = main->add<game::MissileTruck>();
    truck->build();
    game::Sides::assign(truck, 0, "missile_truck", truck->model.get());
    truck->set_global_position(Vec3(0, 1, -300));
    world().spawn_list.emplace_back(truck);
    const int spawn = int(world().spawn_list.size()) - 1;
    Variant rec = body(9, netp::K_JEEP, spawn, 1);
    rec.set("sub", "missile_truck");
    enter(2, 1, {player(1, 1, "anna"), player(2, 2, "boris"), player(3, 3, "vera"), rec, body(10, netp::K_JEEP, 0, 3)});
    ASSERT_EQ(net->node_of(9), truck);
    game::MissileLauncher* l = truck->missile_launcher();
    ASSERT_NE(l, nullptr);
    const Vec3 target(0, 0, 2000);
    auto lock = [&](int e, int from) {
        return net->apply_fx(dict({{"k", "msl_lock"}, {"e", e}, {"t", game::Weapons::v3a(target)}}), from);
    };
    auto msl = [&](int e, int from) {
        return net->apply_fx(dict({{"k", "msl"}, {"e", e}, {"f", game::Weapons::v3a(Vec3(0, 20, -300))},
                                   {"t", game::Weapons::v3a(target)}, {"s", 0}}),
                             from);
    };
    struct Case {
        const char* what;
        int e, from;
    };
    for (const Case& c : {Case{"a member who does not run the truck", 9, 3}, Case{"the relay's own slot", 9, 0},
                          Case{"this peer's own slot", 9, 2}, Case{"a jeep of the sender's", 10, 3}}) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(lock(c.e, c.from));
        EXPECT_FALSE(msl(c.e, c.from));
        EXPECT_EQ(l->lock_left(), 0.0);
        EXPECT_TRUE(game::BigMissile::flying(main).empty());
        EXPECT_EQ(l->target(), Vec3(0.0f));
    }
    EXPECT_TRUE(lock(9, 1));
    EXPECT_TRUE(std::isinf(l->lock_left()));
    EXPECT_EQ(l->target(), target);
    EXPECT_TRUE(msl(9, 1));
    ASSERT_EQ(game::BigMissile::flying(main).size(), 1u);
    EXPECT_TRUE(game::BigMissile::flying(main)[0]->remote);
    EXPECT_EQ(l->missile(), game::BigMissile::flying(main)[0]);
}
