// The local player's vitals in a small headless world built through the stage table: hits by
// kind with and without a vest, falls, blasts in the open and behind a wall, death, revive and
// respawn, wrecked vehicles, the routing of shots to bots and other peers, and the checks on
// what other peers may send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/render/render_nodes.h"
#include "engine/io/translation.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/collision_object.h"
#include "game/combat/bullets.h"
#include "game/combat/hit_routing.h"
#include "game/combat/weapons.h"
#include "game/app/main_scene.h"
#include "game/core/movement_owners.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/items/inventory.h"
#include "game/player/avatar.h"
#include "game/player/camera_rig.h"
#include "game/player/parachute.h"
#include "game/player/player.h"
#include "game/player/player_gear.h"
#include "game/player/player_seats.h"
#include "game/player/vitals.h"
#include "game/ui/vitals_ui.h"
#include "support/fake_net_link.h"

using namespace eng;
using game::PersonLinks;
using game::Player;
using game::Vitals;

namespace {

// Fixture with a headless scene built by the real stage table, cut down to four stages, plus a
// ground slab, one player and a fake network link. Signals and outgoing events land in plain
// members, so a test can count deaths and respawns and read what was sent. The scene nodes belong
// to the tree; the pointers here only borrow them and hold null until SetUp has run.
struct VitalsWorld : ::testing::Test {
    SceneTree tree;
    game::MainScene* main = nullptr;
    Player* player = nullptr;
    Vitals* vitals = nullptr;
    PersonLinks* links = nullptr;
    fakes::NetLink* net = nullptr;
    std::vector<Variant> sent;
    int died = 0, respawns = 0;

    void SetUp() override {
        Log::set_console(false);
        game::MainScene::Hooks hooks;
        // Stages are removed from the real table rather than listed anew, so the ones that stay
        // keep the order they have in the game.
        hooks.stages = [](std::vector<game::WorldStage>& t) {
            std::erase_if(t, [](const game::WorldStage& s) {
                return s.key != "player" && s.key != "rig" && s.key != "vitals" && s.key != "bullets";
            });
        };
        hooks.quit = [](int) {};
        main = tree.root()->add<game::MainScene>(game::Switches::parse({"--mode=real"}), hooks);
        // Loading is spread over ticks, so the tree is stepped until the scene reports ready. The
        // bound of 200 keeps a load that never ends from hanging the run; the null checks on the
        // player and vitals below then stop the test.
        for (int i = 0; i < 200 && !main->ready(); ++i) tree.step(1);
        Log::set_console(true);
        // The box is 2 m high and centred at y = -1, so its top lies exactly at y = 0 and heights
        // given to place() are heights above ground.
        auto* ground = main->add<StaticBody>("Ground");
        // Wide enough for a whole glide from 300 m.
        ground->add_shape(Shape::box(Vec3(3000, 2, 3000)), Transform(Vec3(0, -1, 0)));
        player = main->world().player.get();
        vitals = Vitals::current(main);
        links = &main->world().get<PersonLinks>();
        net = fakes::NetLink::install(main->world());
        // Replaces sending with recording: each event the game hands to the link is appended in
        // order, so tests can index them as first, second and third.
        net->fake.send_event = [this](Variant e) { sent.push_back(std::move(e)); };
        ASSERT_NE(player, nullptr);
        ASSERT_NE(vitals, nullptr);
        vitals->died.connect([this] { ++died; });
        vitals->respawn_requested.connect([this] { ++respawns; });
        // The ground was added after the player, so he is set down on it again and given three
        // ticks to settle before a test reads his position.
        player->place(Vec3(0, 0, 0), 0.0f);
        tree.step(3);
    }
    // Takes a centre and full edge lengths, not half extents. The tick at the end runs before any
    // blast or ray is cast against the new body.
    void wall(const Vec3& centre, const Vec3& size) {
        auto* w = main->add<StaticBody>("Wall");
        w->add_shape(Shape::box(size), Transform(centre));
        tree.step(1);
    }
    // The fixture starts offline. The slot is captured by value because the lambda outlives this
    // call.
    void go_online(int my_slot = 1) {
        net->fake.online = [] { return true; };
        net->fake.my_slot = [my_slot] { return my_slot; };
    }
    // Sets what is left and the maximum to the same value, a fresh vest; 0 means no vest at all.
    void wear_vest(float armor) { vitals->set_armor(armor, armor); }
    // A fake in place of one of the player's parts.
    template <class Fake, class Part>
    Fake* fake_part(NodeRef<Part>& ref) {
        // The fake becomes a child of the player, who owns it from here on, and the reference the
        // vitals go through is pointed at it. The returned pointer lets the test fill in the
        // callbacks.
        auto* f = player->add<Fake>();
        ref = f;
        return f;
    }
};

// Fakes of the player's parts: they pass on what the vitals ask of them.
struct FakeSeats : game::PlayerSeats {
    // Null means he sits in nothing. A test that can reach net_stand() must set leave first, since
    // calling an empty std::function throws; the same goes for the callbacks of the other fakes.
    Node3D* in = nullptr;
    std::function<void()> leave;
    Node3D* seat_vehicle() const override { return in; }
    void net_stand() override { leave(); }
};
struct FakeBody : game::Avatar {
    std::function<void(bool)> lie;
    void player_lie(bool down) override { lie(down); }
};
struct FakeGear : game::PlayerGear {
    std::function<void()> drop;
    void drop_all() override { drop(); }
};
// A seat that holds the player while the test says he sits.
struct FakeSeat : game::MovementOwner {
    // Asked anew at every tick, so a test can seat the player or let him go by flipping one
    // variable.
    std::function<bool()> sat;
    Rank movement_rank() const override { return Rank::Seat; }
    Take take_tick(Player&, double, Vec2) override { return sat() ? Take::Hold : Take::Pass; }
};

}  // namespace

// The vest's share depends on the kind: 70 % of a bullet, 40 % of a blast, nothing of a nuke, a
// fall or "other", and never more than it has left. A bullet of 40 on a vest of 50 gives 28 to the
// vest and 12 to the body, so 88 and 22 remain. A bullet of 100 would give it 70, but it holds
// only 50, so the body takes the other 50.
TEST_F(VitalsWorld, HitsByKindLetTheVestTakeItsShare) {
    struct Case {
        const char* kind;
        float amount, vest;
        float hp, armor;
    } cases[] = {
        {"bullet", 100, 50, 50, 0},  // the vest's 70 % is more than it has left
        {"bullet", 40, 50, 88, 22},  {"bullet", 40, 0, 60, 0},  {"blast", 50, 60, 70, 40},
        {"nuke", 50, 60, 50, 60},    {"fall", 30, 60, 70, 60},  {"other", 30, 60, 70, 60},
        {"bullet", 0, 50, 100, 50},  {"bullet", -20, 50, 100, 50},
        {"bullet", std::numeric_limits<float>::quiet_NaN(), 50, 100, 50},
        {"bullet", std::numeric_limits<float>::infinity(), 50, 100, 50},
    };
    for (const auto& c : cases) {
        // Each case starts from full health and an empty last kind. Without the clearing, an
        // ignored hit would still show the kind of the case before it.
        vitals->hp = 100;
        vitals->last_hit_kind.clear();
        wear_vest(c.vest);
        vitals->hit(c.amount, Vec3(0), c.kind, 3);
        EXPECT_NEAR(vitals->hp, c.hp, 1e-3f) << c.kind << " " << c.amount << " vest " << c.vest;
        EXPECT_NEAR(vitals->armor(), c.armor, 1e-3f) << c.kind << " " << c.amount << " vest " << c.vest;
        // Zero, negative, NaN and infinite amounts must change nothing, neither health nor vest
        // nor the record of the last hit. NaN needs the explicit finite test because it would
        // otherwise pass through arithmetic into the health.
        bool counted = std::isfinite(c.amount) && c.amount > 0;
        EXPECT_EQ(vitals->last_hit_kind, counted ? c.kind : "") << "a hit of nothing leaves no last hitter";
    }
    EXPECT_EQ(died, 0);
}

// The cases fit a straight line from no damage at 11 m/s to 100 at 22 m/s: 16.5 m/s is halfway and
// costs 50. The vest is worn in each case to show that it stays at 60.
TEST_F(VitalsWorld, FallsHurtAboveTheSafeSpeedAndARealDropDoesToo) {
    struct Case {
        float speed, hp;
    } cases[] = {{8, 100}, {11, 100}, {16.5f, 50}, {22, 0}};
    for (const auto& c : cases) {
        vitals->hp = 100;
        // The flag is cleared along with the health because a dead player takes no further damage.
        // The last case kills, and the checks after the loop rely on that state being left as it
        // is.
        vitals->dead = false;
        wear_vest(60);
        vitals->landed(c.speed);
        EXPECT_NEAR(vitals->hp, c.hp, 1e-3f) << c.speed << " m/s";
        EXPECT_NEAR(vitals->armor(), 60, 1e-3f) << "the vest takes nothing of a fall";
    }
    EXPECT_TRUE(vitals->dead);
    EXPECT_EQ(vitals->last_hit_kind, "fall");

    // A 12 m drop (about 15.3 m/s at the ground) through the player's own landing: about 39.
    vitals->dead = false;
    vitals->hp = 100;
    player->place(Vec3(0, 12, 0), 0.0f);
    // The player was standing on the floor a moment ago, so a few ticks pass before the floor is
    // polled; otherwise the wait could end on the old contact. The fall itself takes about 1.56 s,
    // some 94 ticks, well inside the bound of 200.
    tree.step(5);
    for (int i = 0; i < 200 && !player->is_on_floor(); ++i) tree.step(1);
    tree.step(2);
    // The speed from free fall, the square root of 2gh, is 15.34 m/s, which costs about 39.4. The
    // tolerance of 3 leaves room for landing on a whole tick.
    float v = std::sqrt(2 * 9.8f * 12);
    EXPECT_NEAR(vitals->hp, 100 - Vitals::fall_damage(v), 3.0f);
    EXPECT_LT(vitals->hp, 70);
}

TEST_F(VitalsWorld, BlastsFallOffWithDistanceAndWallsCover) {
    Vec3 chest = player->global_position() + Vec3(0, 1, 0);
    struct Case {
        Vec3 centre;
        float vest, hp, armor;
        bool dead;
    } open[] = {
        {chest + Vec3(5, 0, 0), 0, 100 - 68.4f, 0, false},
        {chest + Vec3(5, 0, 0), 60, 100 - 68.4f * 0.6f, 60 - 68.4f * 0.4f, false},
        {chest + Vec3(3, 0, 0), 100, 0, 0, true},  // near-kill: at least 300, through the vest
        {chest + Vec3(16.1f, 0, 0), 0, 100, 0, false},
        // On the ground 5 m off (a ground impact): the face under the centre is no cover.
        {player->global_position() + Vec3(0, 0, 5), 0, 100 - 100 * 1.2f * std::pow(1 - std::sqrt(26.0f) / 16, 1.5f), 0,
         false},
    };
    for (const auto& c : open) {
        // The near-kill case leaves him dead, and the next one could not hurt him without this
        // reset.
        vitals->dead = false;
        vitals->hp = 100;
        wear_vest(c.vest);
        Vitals::blast(main, c.centre, 10, 100);
        EXPECT_NEAR(vitals->hp, c.hp, 0.05f) << c.centre.x << "," << c.centre.z;
        EXPECT_NEAR(vitals->armor(), c.armor, 0.05f);
        EXPECT_EQ(vitals->dead, c.dead);
    }
    // 12 m off behind a wall: 5.25.
    vitals->dead = false;
    vitals->hp = 100;
    wear_vest(0);
    // The wall stands on the -X side, away from the open cases, so the later blast from +X still
    // has a free line. At 12 m the open damage would be 120 * 0.25^1.5 = 15; cover lets 35 %
    // through, which gives 5.25.
    wall(chest + Vec3(-6, 0, 0), Vec3(0.4f, 4, 4));
    Vitals::blast(main, chest + Vec3(-12, 0, 0), 10, 100);
    EXPECT_NEAR(vitals->hp, 100 - 5.25f, 0.02f);
    EXPECT_EQ(vitals->last_hit_kind, "blast");

    // The shared explosion reaches the player through the people's damage role.
    vitals->hp = 100;
    // This goes in through the weapons' entry point instead of the vitals' own, with the same
    // distance and amount, so the same 68.4 proves the two are joined and that the damage is not
    // counted twice.
    game::Weapons::blast(main, chest + Vec3(5, 0, 0), 10, 100, Vec3(0));
    EXPECT_NEAR(vitals->hp, 100 - 68.4f, 0.05f);
    // A dead player takes nothing more.
    vitals->hit(500);
    float before = vitals->hp;
    // The burst is at the chest itself, where a living man would take the near-kill damage, so
    // unchanged health can only come from his being dead.
    Vitals::blast(main, chest, 10, 100);
    EXPECT_EQ(vitals->hp, before);
}

TEST_F(VitalsWorld, AFlyingBulletReachesThePlayerThroughTheRouting) {
    Vec3 chest = player->global_position() + Vec3(0, 1.2f, 0);
    // At 600 m/s the 30 m take 0.05 s, three ticks, so ten are plenty. No vest is worn, and the
    // whole 25 goes to the body.
    game::Bullets::shoot(main, chest + Vec3(30, 0, 0), Vec3(-600, 0, 0), 25, nullptr, false, "");
    tree.step(10);
    EXPECT_NEAR(vitals->hp, 75, 0.01f);
    EXPECT_EQ(vitals->last_hit_kind, "bullet");
}

// Walks one player through the whole cycle: down, revived in time, healed, down again, bled out,
// respawned. The steps build on each other: the armour left by the first hit is what the revive
// must keep, and the counters run on through both deaths.
TEST_F(VitalsWorld, DownReviveDeathAndRespawnKeepTheirTimes) {
    auto* rig = main->world().rig.get();
    ASSERT_NE(rig, nullptr);
    EXPECT_FALSE(player->third_person);
    wear_vest(60);
    vitals->hit(40, Vec3(1, 2, 3), "bullet", 4);  // 28 to the vest, 12 to the body
    // The body has 88 left and takes 100. Health stops at 0 instead of going negative, and the
    // later hit replaces slot 4 as the last hitter.
    vitals->hit(100, Vec3(1, 2, 3), "other", 5);
    EXPECT_TRUE(vitals->dead);
    EXPECT_EQ(vitals->hp, 0);
    EXPECT_EQ(died, 1);
    EXPECT_EQ(vitals->last_hit_by, 5);
    EXPECT_TRUE(player->third_person);
    EXPECT_TRUE(rig->third_person);
    // 32 is left of the 60, because the fatal "other" hit bypasses the vest. It is kept here to
    // compare after the revive.
    float vest_left = vitals->armor();
    EXPECT_GT(vest_left, 0);
    EXPECT_TRUE(player->dead());

    // Dead, hits change nothing and keep the fatal hitter.
    vitals->hit(50, Vec3(0), "blast", 9);
    EXPECT_EQ(vitals->last_hit_by, 5);
    EXPECT_EQ(vitals->last_hit_kind, "other");
    EXPECT_FALSE(vitals->heal(50));

    // Revived while bleeding: 35 and the vest as it was, the view back as it was.
    tree.step(60 * 5);
    EXPECT_NEAR(vitals->dead_t, 5.0f, 0.1f);
    EXPECT_TRUE(vitals->can_be_revived());
    vitals->respawn();
    EXPECT_TRUE(vitals->dead) << "no respawn before 10 s";
    vitals->revive();
    EXPECT_FALSE(vitals->dead);
    EXPECT_EQ(vitals->hp, Vitals::REVIVE_HP);
    EXPECT_EQ(vitals->armor(), vest_left);
    EXPECT_FALSE(player->third_person);
    EXPECT_FALSE(rig->third_person);
    vitals->revive();
    EXPECT_EQ(vitals->hp, Vitals::REVIVE_HP) << "revive while alive does nothing";
    // 35 plus 80 would be 115; healing stops at 100 and still reports success because some of it
    // was used. A heal that can add nothing returns false, so a caller can tell that it had no
    // effect.
    EXPECT_TRUE(vitals->heal(80));
    EXPECT_EQ(vitals->hp, 100);
    EXPECT_FALSE(vitals->heal(10)) << "no heal at full health";

    // Dead again: past the bleed-out there is no revive, and the respawn is open from 10 s.
    vitals->hit(1000, Vec3(0), "nuke");
    EXPECT_EQ(died, 2);
    // Moves the death clock directly, without ticking the world. 9.9 s is just short of the 10 s
    // the respawn needs, and a refused respawn must not fire its signal either.
    vitals->advance(9.9);
    vitals->respawn();
    EXPECT_TRUE(vitals->dead);
    EXPECT_EQ(respawns, 0);
    vitals->advance(0.1);
    // The clock now reads about 95 s, past the 90 s in which a body can still be revived. The
    // respawn has no such upper limit and stays open.
    vitals->advance(85);
    EXPECT_FALSE(vitals->can_be_revived());
    vitals->revive();
    EXPECT_TRUE(vitals->dead) << "the body bled out";
    // He is moved about 42 m from the origin first, so ending within 3 m of it shows that the
    // respawn placed him and did not just leave him lying where he was.
    player->place(Vec3(30, 0, 30), 0.0f);
    vitals->respawn();
    EXPECT_FALSE(vitals->dead);
    EXPECT_EQ(vitals->hp, 100);
    EXPECT_EQ(vitals->armor(), 0);
    EXPECT_EQ(vitals->armor_max(), 0);
    EXPECT_EQ(respawns, 1);
    EXPECT_FALSE(player->third_person);
    // The respawn placement: offline, the side's spawn (the origin without an airfield).
    EXPECT_LT(glm::length(player->global_position() - Vec3(0)), 3.0f);
}

// The order inside the respawn is what counts here: the gear has to be dropped before the armour
// is set to 0, or the vest on the ground would lose what it had left.
TEST_F(VitalsWorld, ADyingPlayerLeavesHisSeatAndTheRespawnDropsGearWithTheVestAsItWas) {
    game::Inventory inv;
    inv.set_vitals(vitals);
    ASSERT_TRUE(inv.add(game::Inventory::entry("vest_light")).all());
    // Adding the vest only puts it among the items; moving it into its slot is what gives the
    // vitals a maximum of 60.
    inv.move_to_slot(inv.first("vest"), "vest");
    EXPECT_EQ(vitals->armor_max(), 60);
    int left = 0, lie = 0;
    float dropped_armor = -1;
    auto* seats = fake_part<FakeSeats>(player->seats);
    seats->leave = [&] { ++left; };
    // Lying down counts +1 and getting up -1, so the sum is 1 while he is dead and back at 0 after
    // the respawn only if both calls came in equal number.
    fake_part<FakeBody>(player->avatar)->lie = [&](bool down) { lie += down ? 1 : -1; };
    fake_part<FakeGear>(player->gear)->drop = [&] {
        // The sync writes the vitals' current armour into the slot's item, so it must come before
        // the read, and the clear must come after it. The -1 tells a missing vest or value apart
        // from a vest worn down to 0.
        inv.sync_vest();
        dropped_armor = inv.slot("vest") ? inv.slot("vest")->armor.value_or(-1) : -1;
        inv.clear();
    };
    vitals->hit(60, Vec3(0), "bullet");  // 42 to the vest, 18 left
    vitals->hit(200, Vec3(0), "other");
    EXPECT_TRUE(vitals->dead);
    EXPECT_EQ(left, 0) << "not seated";
    EXPECT_EQ(lie, 1);
    vitals->advance(10);
    vitals->respawn();
    EXPECT_NEAR(dropped_armor, 18, 1e-3f) << "the vest goes down with what it had left";
    EXPECT_EQ(vitals->armor(), 0);
    EXPECT_EQ(lie, 0);
}

// Losing the vehicle kills the man inside whatever his vest holds. The cause is turned into a hit
// kind: "shot" becomes "bullet", "blast" and "nuke" stay as they are, and the rest become "other".
// An "impact" credits nobody, so the slot 3 passed in comes out as 0, while an empty cause keeps
// its slot.
TEST_F(VitalsWorld, AWreckKillsOnlyTheManSeatedInIt) {
    auto* jeep = main->add<Node3D>("Jeep");
    auto* other = main->add<Node3D>("Truck");
    int left = 0;
    auto* seats = fake_part<FakeSeats>(player->seats);
    seats->in = jeep;
    seats->leave = [&] { ++left; };
    struct Case {
        Node3D* vehicle;
        const char* why;
        int by;
        bool dies;
        const char* kind;
        int killer;
    } cases[] = {
        {other, "blast", 3, false, "", 0},   {jeep, "impact", 3, true, "other", 0}, {jeep, "blast", 3, true, "blast", 3},
        {jeep, "shot", 2, true, "bullet", 2}, {jeep, "nuke", 4, true, "nuke", 4},   {jeep, "", 4, true, "other", 4},
    };
    for (const auto& c : cases) {
        vitals->dead = false;
        vitals->hp = 100;
        vitals->last_hit_kind.clear();
        wear_vest(60);
        Vitals::vehicle_destroyed(c.vehicle, c.by, c.why);
        EXPECT_EQ(vitals->dead, c.dies) << c.why;
        if (!c.dies) continue;
        EXPECT_EQ(vitals->last_hit_kind, c.kind) << c.why;
        EXPECT_EQ(vitals->last_hit_by, c.killer) << c.why;
    }
    // Five of the six cases wreck his own vehicle, and he is made to leave the seat once in each.
    // The truck's wreck adds nothing.
    EXPECT_EQ(left, 5);
}

// One entry point sorts a shot by who was struck: the local player takes it at once, a bot run
// here gets its hit callback, and a puppet bot or a remote player turns into an event for the
// link, but only while online.
TEST_F(VitalsWorld, ShotsGoToTheLocalPlayerToBotsAndToOtherPeers) {
    auto* bot_body = main->add<Node3D>("Bot");
    auto* puppet_body = main->add<Node3D>("PuppetBot");
    auto* shooter_body = main->add<Node3D>("ShooterBot");
    auto* remote_body = main->add<Node3D>("Remote");
    struct Took {
        float dmg;
        std::string nick;
        int slot;
    };
    std::vector<Took> bot_hits;
    // Stands in for the lookup from a node to its bot. The comma expressions fill in the fields
    // and then yield the bot; an empty result means the node is no bot, and the search goes on to
    // remote players.
    links->bot = [&](Node* n) -> std::optional<PersonLinks::Bot> {
        PersonLinks::Bot b;
        b.hit = [&](float d, const Vec3&, const std::string&, const std::string& nick, int slot) {
            bot_hits.push_back({d, nick, slot});
        };
        if (n == bot_body) return b.eid = 11, b.nick = "Lis", b;
        if (n == puppet_body) return b.eid = 12, b.nick = "Sova", b.puppet = true, b;
        if (n == shooter_body) return b.eid = 13, b.nick = "Volk", b;
        return std::nullopt;
    };
    net->fake.remote_slot = [&](Node* n) -> std::optional<int> {
        if (n == remote_body) return 2;
        return std::nullopt;
    };
    net->fake.nick_of = [](int slot) { return slot == 1 ? std::string("me") : std::string("other"); };

    // Offline: the player's shot on a bot is credited to "YOU" with slot -1; a bot's to the bot.
    Vitals::shot(bot_body, 30, Vec3(1, 1, 1));
    // The last argument is the shooter's body. When it belongs to a bot, the credit goes to that
    // bot's name with slot 0; when it is left out, the shot is the local player's own.
    Vitals::shot(bot_body, 20, Vec3(1, 1, 1), Vec3(0), shooter_body);
    ASSERT_EQ(bot_hits.size(), 2u);
    EXPECT_EQ(bot_hits[0].nick, Translation::tr("YOU"));
    EXPECT_EQ(bot_hits[0].slot, -1);
    EXPECT_EQ(bot_hits[1].nick, "Volk");
    EXPECT_EQ(bot_hits[1].slot, 0);
    // The local player, hit by a bot: the bot is remembered.
    Vitals::shot(player, 10, Vec3(5, 1, 0), Vec3(0), shooter_body);
    EXPECT_EQ(vitals->hp, 90);
    EXPECT_EQ(vitals->last_hit_bot, 13u);
    EXPECT_EQ(vitals->last_hit_bot_nick, "Volk");
    // Offline nothing goes out for puppets or remote players.
    Vitals::shot(remote_body, 10, Vec3(0));
    Vitals::shot(puppet_body, 10, Vec3(0));
    EXPECT_TRUE(sent.empty());

    go_online(1);
    net->fake.render_time_ms = [] { return int64_t(123456); };
    // The same shot as the first one, now online: the name comes from the link's nick for slot 1
    // and the slot is the real one instead of -1.
    Vitals::shot(bot_body, 30, Vec3(1, 1, 1));
    EXPECT_EQ(bot_hits.back().nick, "me");
    EXPECT_EQ(bot_hits.back().slot, 1);
    // Values are rounded for sending, the damage to one decimal and the position to two, so 12.34
    // goes out as 12.3 and 1.234 as 1.23.
    Vitals::shot(puppet_body, 12.34f, Vec3(1.234f, 2, 3), Vec3(4, 5, 6));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].get("k").as_string(), "bdmg");
    EXPECT_EQ(sent[0].get("e").as_int(), 12);
    EXPECT_NEAR(sent[0].get("a").as_float(), 12.3, 1e-9);
    EXPECT_NEAR(sent[0].get("p").as_array()[0].as_float(), 1.23, 1e-9);
    // The event names the target's slot and carries the render time, here the fixed 123456. The
    // bot's id is added only when a bot fired, which the two otherwise equal shots tell apart.
    Vitals::shot(remote_body, 25, Vec3(0), Vec3(1, 1, 1));
    Vitals::shot(remote_body, 25, Vec3(0), Vec3(1, 1, 1), shooter_body);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].get("k").as_string(), "pdmg");
    EXPECT_EQ(sent[1].get("i").as_int(), 2);
    EXPECT_EQ(sent[1].get("ts").as_int(), 123456);
    EXPECT_FALSE(sent[1].has("b")) << "no bot known";
    EXPECT_EQ(sent[2].get("b").as_int(), 13);
    // Anything else is no person.
    Vitals::shot(main->add<Node3D>("Crate"), 25, Vec3(0));
    EXPECT_EQ(sent.size(), 3u);
}

// Damage is accepted from any other known member, teammates included, if it is meant for this slot
// and its amount is a positive finite number. A revive is stricter: the sender must also be on the
// same side and close by, so 2 m will do and 40 m will not.
TEST_F(VitalsWorld, ReceivedEventsAreTakenOnlyFromTheSendersThatMaySendThem) {
    go_online(1);
    // Slot 2 is a teammate on side 0 standing 2 m away; slot 3 an enemy at the body; 4 is nobody.
    net->fake.member = [this](int slot) -> std::optional<game::NetLink::Member> {
        Vec3 feet = player->global_position();
        if (slot == 1) return game::NetLink::Member{0, feet};
        if (slot == 2) return game::NetLink::Member{0, feet + Vec3(2, 0, 0)};
        if (slot == 3) return game::NetLink::Member{1, feet};
        if (slot == 5) return game::NetLink::Member{0, feet + Vec3(40, 0, 0)};
        return std::nullopt;
    };
    auto pdmg = [](int i, Variant a) {
        Variant e = Variant::dict();
        e.set("k", "pdmg");
        e.set("i", i);
        e.set("a", std::move(a));
        e.set("p", Variant(Variant::Array{1.0, 2.0, 3.0}));
        return e;
    };
    game::World& w = main->world();
    // The network layer decodes each event with its relay-stamped sender before it reaches
    // the vitals; one that does not decode never does.
    auto receive = [&w](Variant ev, int from) {
        ev.set("from", from);
        if (auto e = game::PersonEvent::decode(ev)) Vitals::receive(w, *e);
    };
    struct Case {
        Variant ev;
        int from;
        // Health after the event, carried on from case to case because the loop does not reset it.
        // The first hit brings 100 to 80, the refused ones leave 80, and the teammate's 30 makes
        // it 50.
        float hp;
    } cases[] = {
        {pdmg(1, 20.0), 3, 80},   {pdmg(1, 20.0), 4, 80},  // no such member
        {pdmg(1, 20.0), 1, 80},                           // oneself
        {pdmg(2, 20.0), 3, 80},                           // for someone else
        {pdmg(1, -20.0), 3, 80},  {pdmg(1, std::numeric_limits<double>::quiet_NaN()), 3, 80},
        {pdmg(1, "20"), 3, 80},   {pdmg(1, 30.0), 2, 50},
    };
    for (auto& c : cases) {
        receive(c.ev, c.from);
        EXPECT_NEAR(vitals->hp, c.hp, 1e-3f) << c.ev.to_text() << " from " << c.from;
    }
    EXPECT_EQ(vitals->last_hit_by, 2);
    receive(pdmg(1, 1e9), 3);
    EXPECT_TRUE(vitals->dead);

    auto revive = [](int i) {
        Variant e = Variant::dict();
        e.set("k", "revive");
        e.set("i", i);
        return e;
    };
    // He must be dead for these to mean anything, which the huge hit before has seen to. All the
    // refused senders go first, since the one accepted revive would end the state being tested.
    for (int from : {3, 4, 5, 1}) receive(revive(1), from);  // enemy, nobody, far, oneself
    receive(revive(2), 2);
    EXPECT_TRUE(vitals->dead);
    receive(revive(1), 2);
    EXPECT_FALSE(vitals->dead);
    EXPECT_EQ(vitals->hp, Vitals::REVIVE_HP);
}

// ---- the parachute ----

namespace {

using game::Parachute;

struct ChuteWorld : VitalsWorld {
    // A canopy stepped by hand at a height, the player's own tick held off.
    Parachute* hand_chute(float height, const Vec3& v, bool opened) {
        player->place(Vec3(0, height, 0), 0.0f);
        // With the player's own tick off, the only steps are the ones the test makes, so counts of
        // steps are exact times. The returned canopy belongs to the tree and is gone after a
        // release and one more tick, so the pointer must not be used past that.
        player->set_physics_process(false);
        player->velocity = v;
        return Parachute::start(player, v, Vec3(0), opened);
    }
    static Vec2 flat(const Vec3& v) { return Vec2(v.x, v.z); }
};

}  // namespace

// Checks the mesh by its extremes rather than vertex by vertex: the count of triangles, the span
// in x, and the heights at the crown and at the tips.
TEST(ParachuteCanopy, MeshHasItsCellsLinesAndTips) {
    MeshArrays a = Parachute::canopy_arrays();
    EXPECT_EQ(a.triangle_count(), 236u);
    ASSERT_EQ(a.colors.size(), a.positions.size());
    float lo = 1e9f, hi = -1e9f, crown = -1e9f, tip_y = 0;
    for (const Vec3& p : a.positions) {
        lo = std::min(lo, p.x);
        hi = std::max(hi, p.x);
        crown = std::max(crown, p.y);
    }
    // A second pass is needed because the rightmost x is known only once every vertex has been
    // seen. The tips then lie at about 4.7 - 0.64 = 4.06 m.
    for (const Vec3& p : a.positions)
        if (std::fabs(p.x - hi) < 1e-4f) tip_y = p.y;
    // The lines stand 1.5 cm proud of the tips.
    EXPECT_NEAR(hi, 3.21f, 0.02f);
    EXPECT_NEAR(lo, -3.21f, 0.02f);
    EXPECT_NEAR(4.7f - tip_y, 0.64f, 0.01f) << "the arc's tips hang below the crown";
    EXPECT_GT(crown, 4.7f) << "the upper skin stands on the arc";
}

// Forward input blends between three settings, so half forward lies midway between neutral and
// full: glide 9 + 2.5 / 2 = 10.25, sink 4.5 + 1.3 / 2 = 5.15. Pulling back slows both.
TEST_F(ChuteWorld, TheCanopySettlesAtItsSpeedsByInput) {
    struct Case {
        float fwd, glide, sink;
    } cases[] = {{0, 9.0f, 4.5f}, {1, 11.5f, 5.8f}, {-1, 4.5f, 3.3f}, {0.5f, 10.25f, 5.15f}};
    for (const auto& c : cases) {
        Parachute* chute = hand_chute(2000, Vec3(0, -20, 0), true);
        // Eight seconds are enough for the opening and for the speeds to settle. From 2000 m the
        // ground stays far below, so a step that returns false here means the flight ended
        // wrongly.
        for (int i = 0; i < 60 * 8; ++i) ASSERT_TRUE(chute->step(1.0 / 60, Vec2(0, c.fwd)));
        EXPECT_EQ(chute->state, Parachute::CANOPY);
        EXPECT_NEAR(glm::length(flat(player->velocity)), c.glide, 0.02f) << c.fwd;
        EXPECT_NEAR(-player->velocity.y, c.sink, 0.02f) << c.fwd;
        Parachute::release(player);
        tree.step(1);
        EXPECT_EQ(Parachute::of(player), nullptr);
    }
}

TEST_F(ChuteWorld, FullSideInputTurnsACircleInAboutSevenSecondsToTheRight) {
    Parachute* chute = hand_chute(2000, Vec3(0, -5, 9), true);
    // 2.5 s without input bring the canopy from opening to fully open, so that the turn is
    // measured at its full rate from the first step.
    for (int i = 0; i < 150; ++i) chute->step(1.0 / 60, Vec2(0));
    ASSERT_EQ(chute->state, Parachute::CANOPY);
    float h0 = chute->heading;
    // A full circle at the turn rate, rounded to whole steps: 419 steps, or 6.98 s. The heading is
    // not wrapped, which is why the difference can come out as a whole turn instead of 0.
    int n = int(std::round(eng::TAU / Parachute::TURN * 60));
    for (int i = 0; i < n; ++i) chute->step(1.0 / 60, Vec2(1, 0));
    EXPECT_NEAR(h0 - chute->heading, eng::TAU, 0.02f) << "right input lowers the heading";
    EXPECT_NEAR(n / 60.0f, 6.98f, 0.02f);
    // The bank follows the input: the canopy's right side dips.
    ASSERT_NE(chute->canopy, nullptr);
    EXPECT_TRUE(chute->canopy->visible());
}

TEST_F(ChuteWorld, FreeFallOpensByItselfAfterASecondAndAHalfOrOnInteract) {
    Parachute* chute = hand_chute(2000, Vec3(0, -8, 0), false);
    EXPECT_FALSE(chute->is_open());
    EXPECT_FALSE(chute->canopy->visible());
    int ticks = 0;
    while (!chute->is_open() && ticks < 200) chute->step(1.0 / 60, Vec2(0)), ++ticks;
    EXPECT_EQ(ticks, 90);
    // There is no drag before the opening: 8 m/s plus 9.8 * 1.5 gives 22.7 m/s when it opens by
    // itself.
    EXPECT_NEAR(glm::length(player->velocity), 22.7f, 0.05f);
    EXPECT_TRUE(chute->canopy->visible());
    Parachute::release(player);
    tree.step(1);

    // Pulled at once; pulled again, nothing changes.
    chute = hand_chute(2000, Vec3(0, -8, 0), false);
    chute->step(1.0 / 60, Vec2(0));
    chute->deploy();
    EXPECT_EQ(chute->state, Parachute::OPENING);
    for (int i = 0; i < 30; ++i) chute->step(1.0 / 60, Vec2(0));
    // The time within the state is compared as well, because a second pull that restarted the
    // opening would leave the state the same and show only here.
    float t = chute->t;
    chute->deploy();
    EXPECT_EQ(chute->t, t);
    EXPECT_EQ(chute->state, Parachute::OPENING);
    Parachute::release(player);
    tree.step(1);

    // Started open: opening from the first step.
    chute = hand_chute(2000, Vec3(0, -8, 0), true);
    chute->step(1.0 / 60, Vec2(0));
    EXPECT_EQ(chute->state, Parachute::OPENING);
}

// Both canopy landings stay under the 11 m/s at which falls begin to hurt, even at full forward
// speed. The third case starts at 3 m and 10 m/s, so it hits the ground long before the canopy
// would open by itself at 1.5 s.
TEST_F(ChuteWorld, TouchdownsAreSoftUnderTheCanopyAndHardInFreeFall) {
    struct Case {
        float fwd;
        bool opened;
        float height, speed;
        bool hurt;
    } cases[] = {{0, true, 40, 5.5f, false}, {1, true, 40, 7.1f, false}, {0, false, 3, 12.0f, true}};
    for (const auto& c : cases) {
        vitals->hp = 100;
        Parachute* chute = hand_chute(c.height, Vec3(0, c.opened ? -5 : -10, 0), c.opened);
        // -1 means the signal never came; false and true arrive as 0 and 1, so a missing landing
        // cannot pass for a soft one.
        int hurt = -1;
        chute->landed.connect([&](bool h) { hurt = h; });
        chute->landed.connect([&, chute](bool) { vitals->landed(chute->touchdown_speed); });
        bool flying = true;
        for (int i = 0; i < 60 * 30 && flying; ++i) flying = chute->step(1.0 / 60, Vec2(0, c.fwd));
        EXPECT_FALSE(flying);
        EXPECT_EQ(hurt, int(c.hurt)) << c.fwd << " " << c.opened;
        EXPECT_NEAR(chute->touchdown_speed, c.speed, c.opened ? 0.1f : 1.0f);
        EXPECT_EQ(player->velocity, Vec3(0));
        EXPECT_EQ(vitals->hp, 100 - Vitals::fall_damage(chute->touchdown_speed));
        // The canopy still exists after the step that lands it and is freed in this tick, so its
        // touchdown speed has to be read before this line.
        tree.step(1);
        EXPECT_EQ(Parachute::of(player), nullptr) << "freed itself";
    }
}

// Here the player's own tick runs the canopy. A seat takes it away at the next tick, while death
// does so within the hit itself, which is why no step stands between that hit and its check.
TEST_F(ChuteWorld, ASeatOrDeathTakesTheCanopyAway) {
    player->place(Vec3(0, 500, 0), 0.0f);
    Parachute::start(player, Vec3(0, -10, 0), Vec3(0), true);
    tree.step(30);
    ASSERT_NE(Parachute::of(player), nullptr);
    bool seated = true;
    auto seat = std::make_shared<FakeSeat>();
    seat->sat = [&] { return seated; };
    main->world().get<game::MovementOwners>().add(*player, seat);
    tree.step(1);
    EXPECT_EQ(Parachute::of(player), nullptr);
    EXPECT_FALSE(player->in_sky());

    // The seat is still registered but now passes its turn, so a second parachute can fly.
    seated = false;
    player->place(Vec3(0, 500, 0), 0.0f);
    Parachute::start(player, Vec3(0, -10, 0), Vec3(0), true);
    tree.step(30);
    ASSERT_NE(Parachute::of(player), nullptr);
    vitals->hit(500, Vec3(0), "bullet");
    EXPECT_EQ(Parachute::of(player), nullptr);
}

// Nothing here starts a parachute: the player's tick must begin one on a long fall, open it and
// hand him back to walking without a second landing being counted.
TEST_F(ChuteWorld, ADropFromThreeHundredMetresOpensTheCanopyAndLandsUnhurt) {
    player->place(Vec3(0, 300, 0), 0.0f);
    Parachute* seen = nullptr;
    bool opened = false;
    int ticks = 0;
    Log::set_console(false);  // the frame watch finds every test tick slow
    for (; ticks < 60 * 120; ++ticks) {
        tree.step(1);
        if (Parachute* c = Parachute::of(player)) {
            // Remembers that there was a canopy, so that the loop ends when it vanishes and not
            // before it appears. Once freed, the pointer may only be tested for null, never
            // followed.
            seen = c;
            opened = opened || c->is_open();
        } else if (seen) {
            break;
        }
    }
    Log::set_console(true);
    ASSERT_NE(seen, nullptr) << "the long fall started a parachute";
    EXPECT_TRUE(opened);
    tree.step(5);
    EXPECT_TRUE(player->is_on_floor());
    EXPECT_EQ(vitals->hp, 100) << "the walk after the canopy counts no landing of its own";
    Log::info(strfmt("ПАРАШЮТ: с 300 м за %.1f с, на земле в (%.1f, %.1f, %.1f), жизнь %.0f",
                     {ticks / 60.0, player->global_position().x, player->global_position().y,
                      player->global_position().z, double(vitals->hp)}));
}

// ---- the vitals display ----

TEST(VitalsDisplay, TheRespawnButtonCountsDownAndTheVeilAndNoticesFollowDeath) {
    // A bare object without a scene is enough, since look() works the display out from the vitals
    // and a given clock time alone.
    Vitals v;
    using game::VitalsUI;
    VitalsUI::Look l = VitalsUI::look(v, 100.0);
    EXPECT_FALSE(l.button_visible);
    EXPECT_FALSE(l.died_text);
    EXPECT_EQ(l.veil, 0.0f);
    v.dead = true;
    struct Case {
        // The button shows the seconds left of 10, rounded up: at 0.75 s there are 9.25 left and
        // it reads 10, at 9.2 s it reads 1. The veil reaches 0.55 after 1.5 s, so at 0.75 s it is
        // half that, 0.275. The offer of a revive ends at 90 s.
        float dead_t;
        bool enabled;
        std::string text;
        bool revive;
        float veil;
    } cases[] = {
        {0.0f, false, eng::trf("RESPAWN_IN", {int64_t(10)}), true, 0.0f},
        {0.75f, false, eng::trf("RESPAWN_IN", {int64_t(10)}), true, 0.275f},
        {9.2f, false, eng::trf("RESPAWN_IN", {int64_t(1)}), true, 0.55f},
        {10.0f, true, Translation::tr("RESPAWN"), true, 0.55f},
        {90.0f, true, Translation::tr("RESPAWN"), false, 0.55f},
    };
    for (const auto& c : cases) {
        v.dead_t = c.dead_t;
        l = VitalsUI::look(v, 100.0);
        EXPECT_TRUE(l.button_visible);
        EXPECT_EQ(l.button_enabled, c.enabled) << c.dead_t;
        EXPECT_EQ(l.button_text, c.text) << c.dead_t;
        EXPECT_EQ(l.revive_text, c.revive) << c.dead_t;
        EXPECT_TRUE(l.died_text);
        EXPECT_NEAR(l.veil, c.veil, 1e-4f) << c.dead_t;
    }
}

TEST(VitalsDisplay, HealthArmourAndTheHitFlashReadAsThePlayerStands) {
    Vitals v;
    using game::VitalsUI;
    // The flash depends on the time since the last hit: still 0.225 after 0.3 s and gone by 0.7 s.
    // The later looks use a clock of 20, where it no longer plays a part.
    v.last_hit_t = 10.0;
    EXPECT_NEAR(VitalsUI::look(v, 10.3).flash, 0.225f, 1e-4f);
    EXPECT_EQ(VitalsUI::look(v, 10.7).flash, 0.0f);
    v.dead = true;
    EXPECT_EQ(VitalsUI::look(v, 10.3).flash, 0.0f) << "no bands while dead";
    v.dead = false;
    struct Case {
        // The number is rounded up, so 0.2 reads 1 and a living player never sees 0. The low
        // warning starts at exactly 30; 30.5 reads 31 and is not low yet.
        float hp;
        int shown;
        bool low;
    } cases[] = {{100, 100, false}, {31, 31, false}, {30.5f, 31, false}, {30, 30, true}, {0.2f, 1, true}};
    for (const auto& c : cases) {
        v.hp = c.hp;
        VitalsUI::Look l = VitalsUI::look(v, 20.0);
        EXPECT_EQ(l.hp_number, c.shown) << c.hp;
        EXPECT_EQ(l.hp_low, c.low) << c.hp;
        EXPECT_NEAR(l.hp_color.x, 1.0f, 1e-5f);
        EXPECT_NEAR(l.hp_color.y, c.low ? 0.32f : 0.96f, 1e-5f) << c.hp;
    }
    // The pulse runs about 1.27 times a second between 0.7 and 1.
    v.hp = 20;
    float lo = 1, hi = 0;
    // One second covers more than a whole period of about 0.79 s, and samples every 5 ms come
    // close enough to both ends of the pulse.
    for (int ms = 0; ms < 1000; ms += 5) {
        float a = VitalsUI::look(v, 20.0 + ms / 1000.0).hp_color.w;
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    EXPECT_NEAR(lo, 0.70f, 0.01f);
    EXPECT_NEAR(hi, 1.0f, 0.01f);
    EXPECT_FALSE(VitalsUI::look(v, 0).shield) << "no vest";
    // The shield follows the maximum, not what is left, so 0 of 60 still counts as a worn vest.
    // Armour is rounded up like health, and 12.5 reads 13.
    v.set_armor(0, 60);
    EXPECT_TRUE(VitalsUI::look(v, 0).shield) << "a vest worn to nothing still shows";
    EXPECT_EQ(VitalsUI::look(v, 0).armor_number, 0);
    v.set_armor(12.5f, 60);
    EXPECT_EQ(VitalsUI::look(v, 0).armor_number, 13);
}

// The press goes through the same time check as a respawn asked for directly: refused at 9.5 s,
// accepted at 10 s, with the signal fired once in all.
TEST_F(VitalsWorld, TheDisplaysButtonRespawnsOnlyOnceTheTimeHasCome) {
    auto* ui = main->add<game::VitalsUI>();
    ui->setup(vitals);
    vitals->hit(500);
    vitals->advance(9.5);
    ui->press_respawn();
    EXPECT_TRUE(vitals->dead);
    vitals->advance(0.5);
    ui->press_respawn();
    EXPECT_FALSE(vitals->dead);
    EXPECT_EQ(respawns, 1);
}

TEST_F(VitalsWorld, TheRangeFinderMeasuresAlongTheViewAndSaysNoneForTheSky) {
    auto* cam = main->add<Camera>("Sight");
    cam->set_position(Vec3(0, 1.5f, 200));
    // The wall is 0.5 m thick around z = 180, so its near face is at 180.25 and the camera at 200
    // is 19.75 m away.
    wall(Vec3(0, 1.5f, 180), Vec3(4, 4, 0.5f));  // its face 19.75 m ahead (the view looks along -Z)
    EXPECT_NEAR(game::VitalsUI::range_to(cam, {}), 19.75f, 0.05f);
    EXPECT_EQ(game::VitalsUI::range_to(cam, {main->find_child("Wall", false)->instance_id()}), -1.0f)
        << "the ignored body is seen through";
    cam->set_rotation(Vec3(glm::radians(30.0f), 0, 0));  // up into the empty sky
    EXPECT_EQ(game::VitalsUI::range_to(cam, {}), -1.0f);
    // Without a camera there is nothing to measure along, and the answer is the same -1 as for an
    // empty view.
    EXPECT_EQ(game::VitalsUI::range_to(nullptr, {}), -1.0f);
}
