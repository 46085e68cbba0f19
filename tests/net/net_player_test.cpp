// Another member's body, headless: what each received state makes of the soldier (stance,
// clip, weapon, acts, death, canopy, label colour, smoothing), broken states refused, the
// seat cycle, the body gone with its owner.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "game/combat/blood.h"
#include "game/combat/sides.h"
#include "game/core/input_actions.h"
#include "game/items/gear.h"
#include "game/net/net_player.h"
#include "game/net/net_session.h"
#include "game/net/net_world.h"
#include "game/net/nick_label.h"
#include "game/player/avatar.h"
#include "game/player/player.h"
#include "game/vehicles/jeep.h"
#include "tests/support/world_build.h"

using game::NetSession;

using namespace eng;
using game::NetPlayer;
using game::NetWorld;
using S = netp::State;

namespace {

const std::set<std::string> STAGES = {"ground", "airfield", "jeeps", "player", "net"};

Variant dict(std::initializer_list<std::pair<const char*, Variant>> kv) {
    Variant m = Variant::dict();
    for (auto& [k, v] : kv) m.set(k, v);
    return m;
}

// The length check comes first because s.size() - t.size() is unsigned and would wrap when t is
// longer. Only the ending is compared, so clip names may carry any prefix.
bool ends_with(const std::string& s, const std::string& t) {
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

struct NetPlayerTest : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    game::MainScene* main = nullptr;
    std::vector<std::string> warnings;
    int sink = -1;

    void SetUp() override {
        tree = std::make_unique<SceneTree>();
        InputMap::install(*tree);
        game::InputActions::install(*tree);
        main = testworld::build(*tree, STAGES, {"--mode=real", "--nojungle", "--side=0"});
        ASSERT_TRUE(main->ready());
        // Added once the scene is built, so warnings from building it aren't collected. The sink
        // holds a pointer to this fixture.
        sink = Log::add_sink([this](Log::Level l, const std::string& line) {
            if (l == Log::Level::Warning) warnings.push_back(line);
        });
    }
    void TearDown() override {
        // The log outlives the fixture, so a sink left behind would write into a destroyed vector
        // at the next warning.
        Log::remove_sink(sink);
        tree.reset();
    }
    game::World& world() { return main->world(); }
    // Adds a body straight to the scene, bypassing NetWorld, so that apply() is its one source of
    // state. He starts 2 m from the local player; the scene owns him and the pointer is only
    // borrowed.
    NetPlayer* body(int slot = 3, const char* nick = "anna") {
        auto* np = main->add<NetPlayer>(slot, nick);
        np->set_global_position(world().player->global_position() + Vec3(0.0f, 0.05f, 2.0f));
        return np;
    }
    // Looks the gear up by kind so the tests don't depend on item names. An empty result means
    // there is no such gear.
    static std::string first_of(const char* kind) {
        for (const std::string& id : game::Gear::ids())
            if (game::Gear::kind(id) == kind) return id;
        return {};
    }
};

}  // namespace

TEST_F(NetPlayerTest, ReceivedStatesAnimateTheSoldier) {
    NetPlayer* np = body();
    game::Avatar* av = np->avatar.get();
    ASSERT_TRUE(av && av->model.valid());
    const int rifle = game::Gear::net_index(first_of("rifle"));
    const int pistol = game::Gear::net_index(first_of("pistol"));
    const int knife = game::Gear::net_index(first_of("melee"));
    // Index 0 in a state means empty hands, so a zero here would make the weapon rows meaningless.
    ASSERT_TRUE(rifle && pistol && knife);
    const int own = game::Sides::player_side(np);
    const Vec3 base = world().player->global_position() + Vec3(0.0f, 0.0f, 10.0f);
    const Color OWN(0.42f, 0.68f, 1.0f, 1.0f), ENEMY(1.0f, 0.32f, 0.26f, 1.0f), NEUTRAL(1.0f, 0.96f, 0.85f, 1.0f);
    // Shifted values are side + 1: 1 is side 0, 2 is side 1, and 0 stands for unknown, which the
    // body reports as -1.
    const int SIDE0 = 1 << netp::PF_SIDE_SHIFT, SIDE1 = 2 << netp::PF_SIDE_SHIFT;

    // One received state and what the body must show for it. The low four bits of act are what he
    // is doing (2 reloads, 4 heals); the high four count throws and strikes. From 0x10 to 0x14 the
    // count stays 1, so he heals without striking.
    struct Row {
        const char* what;
        float dx;  // metres from the last position
        float vel;
        int anim, flags, gun, act;
        // expected
        int side;
        const char* clip;  // the looping clip ends with this ("" any)
        const char* once;  // the one-shot ends with this ("" none)
        int stance;
        bool lying, canopy, jumped;
        const char* held;  // kind of the held gear ("" empty hands)
    };
    // The order matters: one body goes through all rows, and each is judged against the state
    // before it. The counter goes 0, 15, 0, 1, so both the leap to 15 and the wrap back to 0 play
    // one throw, and repeating 0x50 plays nothing. The limit for a jump lies between the 5 m and
    // the 6.5 m rows.
    const Row rows[] = {
        {"side bits 0: unknown, neutral", 0.0f, 0.0f, netp::A_IDLE, 0, 0, 0, -1, "idle", "", 0, false, false, true, ""},
        {"side bits 1: side 0", 0.0f, 0.0f, netp::A_IDLE, SIDE0, 0, 0, 0, "idle", "", 0, false, false, false, ""},
        {"walking with a rifle", 0.05f, 1.4f, netp::A_WALK, SIDE1, rifle, 0, 1, "rifle_walk", "", 0, false, false, false, "rifle"},
        {"crouched", 0.0f, 0.0f, netp::A_CROUCH, SIDE1, rifle, 0, 1, "crouch_idle", "", 1, false, false, false, "rifle"},
        {"prone", 0.0f, 0.0f, netp::A_PRONE, SIDE1, rifle, 0, 1, "", "", 2, false, false, false, "rifle"},
        {"reloading a rifle", 0.0f, 0.0f, netp::A_IDLE, SIDE1, rifle, 2, 1, "", "reload", 0, false, false, false, "rifle"},
        {"reload done", 0.0f, 0.0f, netp::A_IDLE, SIDE1, rifle, 0, 1, "", "", 0, false, false, false, "rifle"},
        {"reloading a pistol plays nothing", 0.0f, 0.0f, netp::A_IDLE, SIDE1, pistol, 2, 1, "", "", 0, false, false, false, "pistol"},
        {"the counter to 15 throws", 0.0f, 0.0f, netp::A_IDLE, SIDE1, pistol, 0xF0, 1, "", "throw", 0, false, false, false, "pistol"},
        {"the counter from 15 to 0 throws", 0.0f, 0.0f, netp::A_IDLE, SIDE1, pistol, 0, 1, "", "throw", 0, false, false, false, "pistol"},
        {"a strike with the knife", 0.0f, 0.0f, netp::A_IDLE, SIDE1, knife, 0x10, 1, "", "knife", 0, false, false, false, "melee"},
        {"healing", 0.0f, 0.0f, netp::A_IDLE, SIDE1, 0, 0x14, 1, "", "heal", 0, false, false, false, ""},
        {"a move of 5 m is smoothed", 5.0f, 0.0f, netp::A_IDLE, SIDE1, 0, 0x10, 1, "idle", "", 0, false, false, false, ""},
        {"a move of 6.5 m jumps", 6.5f, 0.0f, netp::A_IDLE, SIDE1, 0, 0x10, 1, "idle", "", 0, false, false, true, ""},
        {"dead: lying, empty hands", 0.0f, 0.0f, netp::A_IDLE, SIDE1 | netp::PF_DEAD, rifle, 0x31, 1, "", "", 0, true, false, false, ""},
        {"first state after death: the counter is no strike", 0.0f, 0.0f, netp::A_IDLE, SIDE1, 0, 0x50, 1, "idle", "", 0, false, false, false, ""},
        {"falling before the canopy", 0.0f, 8.0f, netp::A_CHUTE, SIDE1, 0, 0x50, 1, "jump", "", 0, false, false, false, ""},
        {"under the open canopy", 0.0f, 8.0f, netp::A_CHUTE, SIDE1 | netp::PF_CHUTE_OPEN, 0, 0x50, 1, "jump", "", 0, false, true, false, ""},
        {"in the air", 0.0f, 3.0f, netp::A_AIR, SIDE1, 0, 0x50, 1, "jump", "", 0, false, false, false, ""},
    };
    Vec3 at = base;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Offsets add up, since dx counts from the last place sent, not from base.
        at.x += r.dx;
        S s;
        s.pos = at;
        s.vel = Vec3(r.vel, 0.0f, 0.0f);
        s.yaw = 0.5f;
        s.pitch = 0.2f;
        s.anim = r.anim;
        s.flags = r.flags;
        s.gun = r.gun;
        s.act = r.act;
        s.has = S::POS | S::VEL | S::YAW | S::PITCH | S::ANIM | S::FLAGS | S::GUN | S::ACT;
        // No tick runs inside this loop, so everything checked below must be done by apply()
        // itself.
        ASSERT_TRUE(np->apply(s));
        EXPECT_EQ(np->side, r.side);
        Color want = r.side < 0 ? NEUTRAL : r.side == own ? OWN : ENEMY;
        EXPECT_EQ(np->label()->color(), want);
        // The "side" meta exists only while the side is known; an unknown side leaves no entry,
        // not one holding -1.
        EXPECT_EQ(np->has_meta("side"), r.side >= 0);
        if (*r.clip) {
            EXPECT_TRUE(ends_with(av->current(), r.clip)) << av->current();
        }
        if (*r.once) {
            EXPECT_TRUE(ends_with(av->once(), r.once)) << av->once();
        } else {
            // Here an empty string is a demand, unlike for clip: no one-shot may be playing. This
            // is what catches a pistol reload or an unchanged counter that plays something.
            EXPECT_EQ(av->once(), "");
        }
        // A lying body has no stance to check; the 0 in that row is only a filler.
        if (!r.lying) {
            EXPECT_EQ(av->stance, r.stance);
        }
        EXPECT_EQ(av->lying, r.lying);
        EXPECT_EQ(np->canopy() != nullptr, r.canopy);
        EXPECT_EQ(np->jumped(), r.jumped);
        EXPECT_EQ(av->held_id().empty() ? std::string() : game::Gear::kind(av->held_id()), std::string(r.held));
        // The body's own position is the received one at once, even in the row that is smoothed.
        // Code that reads global_position() gets the sent place, and jumped() tells the two kinds
        // of move apart.
        EXPECT_NEAR(glm::length(np->global_position() - at), 0.0f, 1e-4f);
        EXPECT_FLOAT_EQ(np->yaw, 0.5f);
        EXPECT_FLOAT_EQ(np->speed, r.vel);
        // The counter moves from 1 to 3 in the dead row, yet no act may be counted. The next row
        // moves it on to 5 and must not strike either.
        if (r.lying) {
            EXPECT_EQ(np->acts, 0);
        }
        av->advance(30.0);  // the one-shot runs out before the next row
    }
    // Missing keys keep yaw, pitch and place; the code counts as 0.
    S bare;
    bare.flags = SIDE1;
    bare.has = S::FLAGS;
    ASSERT_TRUE(np->apply(bare));
    EXPECT_FLOAT_EQ(np->yaw, 0.5f);
    EXPECT_EQ(np->anim, netp::A_IDLE);
    EXPECT_NEAR(glm::length(np->global_position() - at), 0.0f, 1e-4f);
}

TEST_F(NetPlayerTest, BloodGoesOnRevivalAndWhenHealingEnds) {
    NetPlayer* np = body();
    Node3D* model = np->avatar->model.get();
    S s;
    s.pos = np->global_position();
    s.flags = 1 << netp::PF_SIDE_SHIFT;
    s.has = S::POS | S::FLAGS | S::ACT;
    // Puts on a fresh stain, so that a later count of 0 proves it was removed. The assertion
    // inside ends just this lambda, not the test.
    auto mark = [&] {
        game::Blood::add(model, np->global_position() + Vec3(0.0f, 1.2f, 0.0f), Vec3(0.0f, 0.0f, -1.0f));
        ASSERT_GT(game::Blood::count(model), 0);
    };
    ASSERT_TRUE(np->apply(s));
    mark();
    s.flags |= netp::PF_DEAD;
    ASSERT_TRUE(np->apply(s));
    EXPECT_GT(game::Blood::count(model), 0);  // the dead keep theirs
    s.flags &= ~netp::PF_DEAD;
    // Clearing the dead bit is the revival, and that change wipes the blood.
    ASSERT_TRUE(np->apply(s));
    EXPECT_EQ(game::Blood::count(model), 0);
    s.act = 4;  // using a med kit
    // Healing starts before the stain is added, and the same state is then sent again: blood must
    // stay while he is still healing. Only the change from 4 to 0 below takes it off.
    ASSERT_TRUE(np->apply(s));
    mark();
    ASSERT_TRUE(np->apply(s));
    EXPECT_GT(game::Blood::count(model), 0);
    s.act = 0;
    ASSERT_TRUE(np->apply(s));
    EXPECT_EQ(game::Blood::count(model), 0);
}

TEST_F(NetPlayerTest, BrokenStatesMoveNothingAndWarnOnce) {
    NetPlayer* np = body();
    S good;
    good.pos = np->global_position() + Vec3(1.0f, 0.0f, 0.0f);
    good.yaw = 0.3f;
    good.anim = netp::A_WALK;
    good.flags = 1 << netp::PF_SIDE_SHIFT;
    good.has = S::POS | S::YAW | S::ANIM | S::FLAGS;
    ASSERT_TRUE(np->apply(good));
    // The place the last good state gave him; each refused state below must leave him exactly
    // here.
    const Vec3 at = np->global_position();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Bad {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; the not-a-number
        // and infinite values come in as arguments instead.
        void (*spoil)(S&, float, float);
    };
    const Bad bad[] = {
        {"position not a number", [](S& s, float n, float) { s.pos.y = n; }},
        {"position infinite", [](S& s, float, float i) { s.pos.x = -i; }},
        {"position far off the map", [](S& s, float, float) { s.pos.z = 3.0e6f; }},
        {"velocity infinite", [](S& s, float, float i) { s.vel = Vec3(i, 0, 0); s.has |= S::VEL; }},
        {"velocity absurd", [](S& s, float, float) { s.vel = Vec3(0, 0, 60000.0f); s.has |= S::VEL; }},
        {"yaw not a number", [](S& s, float n, float) { s.yaw = n; }},
        {"animation code unknown", [](S& s, float, float) { s.anim = 42; }},
        {"side beyond the sides", [](S& s, float, float) { s.flags = 3 << netp::PF_SIDE_SHIFT; }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        S s = good;
        // Each broken state also carries a valid step of 0.5 m and a new yaw, unless the fault
        // replaces it. A state applied in part before its bad field was found would show up in the
        // checks below.
        s.pos = at + Vec3(0.5f, 0.0f, 0.0f);
        s.yaw = 2.0f;
        b.spoil(s, nan, inf);
        // Counts start afresh for each kind of fault, so the two refusals that follow must add
        // exactly one line between them.
        warnings.clear();
        EXPECT_FALSE(np->apply(s));
        EXPECT_FALSE(np->apply(s));
        EXPECT_EQ(warnings.size(), 1u);  // one line for a run of them
        EXPECT_EQ(np->global_position(), at);
        EXPECT_FLOAT_EQ(np->yaw, 0.3f);
        EXPECT_EQ(np->side, 0);
        // Besides ending the run of refusals, this lets the next row warn again; without it that
        // row would find no warning at all.
        ASSERT_TRUE(np->apply(good));  // a good one ends the run
    }
}

TEST_F(NetPlayerTest, SeatedBodiesFollowTheSeatAndStandUpWhenTheVehicleGoes) {
    NetPlayer* np = body();
    auto* jeep = dynamic_cast<game::Jeep*>(world().jeeps.front().get());
    ASSERT_TRUE(jeep);
    game::SeatPtr seat = jeep->seat("driver");
    ASSERT_TRUE(seat && seat->eye);
    S s;
    s.pos = np->global_position();
    // He starts under an open canopy with a rifle, so that taking a seat has both to clear away.
    s.anim = netp::A_CHUTE;
    s.flags = (1 << netp::PF_SIDE_SHIFT) | netp::PF_CHUTE_OPEN;
    s.gun = game::Gear::net_index(first_of("rifle"));
    s.has = S::POS | S::ANIM | S::FLAGS | S::GUN;
    ASSERT_TRUE(np->apply(s));
    ASSERT_TRUE(np->canopy());
    // Both ends are told: the jeep that its seat is taken, and the body where it sits.
    jeep->occupy("driver", np);
    np->sit(jeep, "driver");
    EXPECT_TRUE(np->seated());
    EXPECT_FALSE(np->capsule_on());
    EXPECT_FALSE(np->canopy());
    // The same state again, still saying open canopy and rifle. While he is seated neither may
    // come back.
    ASSERT_TRUE(np->apply(s));
    EXPECT_FALSE(np->canopy());
    EXPECT_EQ(np->avatar->held_id(), "");
    tree->step(1);
    // The body's origin is set EYE below the seat's eye point, which brings his own eyes to that
    // point. It takes a step, since the body follows the seat tick by tick.
    EXPECT_NEAR(glm::length(np->global_position() - (seat->eye->global_position() - Vec3(0.0f, NetPlayer::EYE, 0.0f))), 0.0f, 0.02f);
    // A seat whose pose is "stand" shows him upright on the body's origin.
    std::string pose = seat->pose;
    // The pose is changed on the jeep's own seat, so the old one is kept and put back below.
    seat->pose = "stand";
    tree->step(1);
    EXPECT_EQ(np->avatar->transform().origin, Vec3(0.0f));
    EXPECT_TRUE(ends_with(np->avatar->current(), "idle"));
    seat->pose = pose;
    // The vehicle gone without an unseat: on foot, hit as a person again.
    world().remove_vehicle(jeep);
    // The body has to notice by itself that the vehicle is gone. From here on jeep may point to a
    // destroyed node, so nothing below uses it.
    tree->step(2);
    EXPECT_FALSE(np->seated());
    EXPECT_TRUE(np->capsule_on());
    s.anim = netp::A_IDLE;
    s.flags = 1 << netp::PF_SIDE_SHIFT;
    ASSERT_TRUE(np->apply(s));
    // Standing up alone isn't what is checked for the weapon: the rifle is expected after the next
    // state without the canopy has been applied.
    EXPECT_NE(np->avatar->held_id(), "");
}

TEST_F(NetPlayerTest, TheBodyGoesWithItsOwner) {
    NetWorld* net = world().net.get();
    NetSession* session = world().session.get();
    ASSERT_TRUE(net && session);
    // This test looks only at bodies and signals, so whatever net sends is dropped.
    net->hooks.send = [](const Variant&) {};
    net->hooks.send_states = [](const std::vector<uint8_t>&) {};
    net->hooks.start_fast = [](int, uint64_t) {};
    auto player = [](int eid, int slot, const char* nick) {
        return dict({{"t", "ent"}, {"eid", eid}, {"kind", netp::K_PLAYER}, {"sub", nick}, {"owner", slot}});
    };
    session->phase = "game";
    session->my_slot = 2;
    // Slot 2 is this peer, so three records make two remote bodies; the record for slot 2 stands
    // for the local player.
    Variant::Array arr{player(1, 1, "anna"), player(2, 2, "boris"), player(3, 3, "vera")};
    Variant ents(arr);
    net->on_world(dict({{"t", "world"}, {"slot", 2}, {"me", 2}, {"host_slot", 1}, {"tick_hz", 30}, {"entities", ents},
                        {"events", Variant::array()}}));
    ASSERT_EQ(net->remote_players().size(), 2u);
    // A NodeRef can tell that its node has been destroyed, which a raw pointer can't; the check
    // after the step relies on that.
    NodeRef<NetPlayer> vera(net->puppet_of(3));
    std::vector<std::string> left;
    net->player_left.connect([&](std::string n) { left.push_back(n); });
    // The member list without vera: her body goes though no deletion came.
    Variant::Array members{dict({{"slot", 1}}), dict({{"slot", 2}})};
    Variant list(members);
    net->on_message(dict({{"t", "room"}, {"host_slot", 1}, {"list", list}}));
    EXPECT_EQ(left, std::vector<std::string>{"vera"});
    // Net forgets her while handling the message, but the node itself is checked only after a
    // step.
    EXPECT_FALSE(net->puppet_of(3));
    tree->step(1);
    EXPECT_FALSE(vera.valid());
    // Anna's slot given to a newcomer before her deletion arrived: her body goes, his comes.
    net->on_message(player(9, 1, "gleb"));
    EXPECT_EQ(left, (std::vector<std::string>{"vera", "anna"}));
    ASSERT_TRUE(net->puppet_of(1));
    EXPECT_EQ(net->puppet_of(1)->nick, "gleb");
    EXPECT_EQ(net->entities.count(1), 0u);
    EXPECT_EQ(net->remote_players().size(), 1u);
    // The local player's own record is never taken for a gone member's.
    EXPECT_EQ(net->node_of(2), world().player.get());
}

TEST_F(NetPlayerTest, NicksAreCappedPlainTextAndFadeWithDistance) {
    using game::NickLabel;
    EXPECT_EQ(NickLabel::clean("anna"), "anna");
    // Newline, tab and escape are dropped one by one; the "[31m" after the escape is ordinary
    // printable text and stays.
    EXPECT_EQ(NickLabel::clean("an\nna\t\x1b[31m"), "anna[31m");
    EXPECT_EQ(NickLabel::clean("Вера"), "Вера");
    // The literal is split before "b" because b is a hex digit and would otherwise be read as part
    // of the \x80 escape.
    EXPECT_EQ(NickLabel::clean(std::string("a\xff\xc0\x80" "b")), "ab");           // broken and overlong bytes
    EXPECT_EQ(NickLabel::clean("x\u202Eevil"), "xevil");                       // no text-direction tricks
    EXPECT_EQ(NickLabel::clean(std::string(200, 'w')).size(), size_t(NickLabel::MAX_CHARS));
    std::string cyr;
    for (int i = 0; i < 40; ++i) cyr += "ж";
    // Each of these letters takes two bytes in UTF-8, so the cap counts characters, not bytes, and
    // can't cut one in half.
    EXPECT_EQ(NickLabel::clean(cyr).size(), size_t(NickLabel::MAX_CHARS) * 2);  // whole characters
    EXPECT_FLOAT_EQ(NickLabel::alpha_at(5.0f, 20.0f), 1.0f);
    EXPECT_FLOAT_EQ(NickLabel::alpha_at(16.0f, 20.0f), 1.0f);
    // Full strength holds up to 16 m, then falls evenly to nothing at 20 m: (20 - 18) / (20 - 16)
    // = 0.5.
    EXPECT_FLOAT_EQ(NickLabel::alpha_at(18.0f, 20.0f), 0.5f);
    EXPECT_FLOAT_EQ(NickLabel::alpha_at(20.5f, 20.0f), 0.0f);
    NetPlayer* np = body(4, "boris\n\n");
    EXPECT_EQ(np->label()->text(), "boris");
    EXPECT_FLOAT_EQ(np->label()->range(), 20.0f);
    // The distance at which drawing stops equals the label's range, so it ends where the fade
    // reaches zero.
    EXPECT_FLOAT_EQ(np->label()->visibility_end, 20.0f);
    EXPECT_NEAR(np->label()->global_position().y - np->global_position().y, NetPlayer::LABEL_Y, 1e-4f);
}
