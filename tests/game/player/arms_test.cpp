// The hand weapon in a small headless world built through the stage table: fire rates held
// over a minute, the single-shot and knife gates, reloads from the bag, spread and recoil,
// the knife against a wall, healing and its cancel, death in a reload, selection rules, the
// gun report's name, grenades, launchers and the lock; then the sights' and the flash's
// arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/translation.h"
#include "engine/render/render_nodes.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "game/core/input_actions.h"
#include "game/app/main_scene.h"
#include "game/core/world.h"
#include "game/items/gear.h"
#include "game/items/inventory.h"
#include "game/player/arms.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/combat/sides.h"
#include "tests/support/fake_net_link.h"
#include "game/player/vitals.h"
#include "game/ui/arms_sight.h"
#include "game/ui/aa_sight.h"
#include "game/ui/blind.h"
#include "game/ui/tank_sight.h"

using namespace eng;
using game::Arms;
using game::Inventory;
using game::Player;
using game::Vitals;

namespace {

// Each test gets its own tree holding a main scene cut down to five build stages. SetUp steps the
// tree until the scene is ready, adds a floor, then keeps raw pointers into the world for the test
// to use. A test changes fields on the arms, the vitals or the input and calls ticks, which is
// when held input is acted on. Sixty ticks stand for one second throughout, and trigger stays as
// it was last set until it is changed.
struct ArmsWorld : ::testing::Test {
    SceneTree tree;
    game::MainScene* main = nullptr;
    Player* player = nullptr;
    Vitals* vitals = nullptr;
    Arms* arms = nullptr;
    game::InputActions* input = nullptr;

    void SetUp() override {
        Log::set_console(false);
        game::InputActions::install(tree);
        game::MainScene::Hooks hooks;
        // Stages are kept by key, and erasing leaves the rest in table order. A stage whose key no
        // longer matches is dropped without a word, so a renamed one shows up only as a null
        // pointer or a scene lacking that part.
        hooks.stages = [](std::vector<game::WorldStage>& t) {
            std::erase_if(t, [](const game::WorldStage& s) {
                return s.key != "player" && s.key != "rig" && s.key != "vitals" && s.key != "bullets" &&
                       s.key != "arms";
            });
        };
        hooks.quit = [](int) {};
        main = tree.root()->add<game::MainScene>(game::Switches::parse({"--mode=real"}), hooks);
        // The count bounds the wait, and running out of steps reports nothing here. The null
        // checks further down are what end a test whose world was not built.
        for (int i = 0; i < 200 && !main->ready(); ++i) tree.step(1);
        auto* ground = main->add<StaticBody>("Ground");
        // The box is 2 m thick with its centre at -1, so its top lies at height 0, where the
        // player is placed. The table's ground stage was removed, which leaves this as the floor.
        ground->add_shape(Shape::box(Vec3(400, 2, 400)), Transform(Vec3(0, -1, 0)));
        player = main->world().player.get();
        vitals = Vitals::current(main);
        arms = Arms::of(main);
        input = game::InputActions::of(main);
        ASSERT_NE(player, nullptr);
        ASSERT_NE(arms, nullptr);
        ASSERT_NE(input, nullptr);
        // A fixed seed makes the random draws of the weapon repeat from run to run.
        arms->seed(7);
        player->place(Vec3(0, 0, 0), 0.0f);
        tree.step(3);
    }
    // The console switch is static and outlives the fixture, so it has to be turned on again for
    // the tests that follow.
    void TearDown() override { Log::set_console(true); }

    // The search goes by id, slots first and then the bag, and returns the first match. With two
    // records of one id it may therefore hand back the older one, and it gives null when neither
    // place holds the id.
    game::GearEntryPtr give(const std::string& id, int n = -1) {
        auto e = Inventory::entry(id, n);
        arms->inv->add(e);
        // The inventory stores a copy: hand back the stored record.
        for (const auto& s : arms->inv->slots())
            if (s && s->id == id) return s;
        for (const auto& b : arms->inv->bag())
            if (b && b->id == id) return b;
        return nullptr;
    }
    // This only sets a flag. A press needs a tick between on and off, or the weapon never gets to
    // see it.
    void trigger(bool on) { input->touch_fire = on; }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tree.step(1);
    }
};

}  // namespace

// A cooldown counted in whole ticks would fail here. At 11 rounds a second a round is due every
// 5.45 ticks; rounded up to 6, that gives 600 rounds a minute where 660 are expected. The part of
// a tick left over has to carry into the next wait.
TEST_F(ArmsWorld, FireRatesHoldOverAMinute) {
    // Rounds a second at 60 ticks a second: 10 and 12 divide the tick rate, 8, 11 and 14 do not.
    struct Case {
        const char* id;
        int rate;
    } cases[] = {{"rifle_heavy", 10}, {"rifle_scoped", 8}, {"mg_light", 11}, {"smg_compact", 14}};
    for (const auto& c : cases) {
        arms->inv->clear();
        auto gun = give(c.id);
        ASSERT_NE(gun, nullptr) << c.id;
        arms->select("primary1");
        ticks(30);  // the selection's cooldown
        // The fastest gun needs about 840 rounds for the minute, so this load keeps a reload from
        // interrupting the count.
        gun->n = 100000;
        int before = arms->shots();
        trigger(true);
        ticks(60 * 60);
        trigger(false);
        ticks(2);
        // One round of slack covers the ends of the minute, where the first round is fired without
        // waiting out an interval.
        EXPECT_NEAR(arms->shots() - before, c.rate * 60, 1) << c.id;
        // The hands are emptied because select toggles: a slot still selected would be put away by
        // the next pass's select.
        arms->select("");
    }
}

TEST_F(ArmsWorld, SingleShotGearAndTheKnifeActOncePerPress) {
    auto pistol = give("pistol");
    arms->select("secondary");
    ticks(30);
    int before = arms->shots();
    trigger(true);
    ticks(120);
    trigger(false);
    EXPECT_EQ(arms->shots() - before, 1) << "held for 2 s, one round";

    give("knife");
    arms->select("melee");
    ticks(30);
    int acts = arms->acts();
    // Pressed on every other tick for 4 s: the rate caps it at 1.5 swings a second.
    for (int i = 0; i < 240; ++i) {
        trigger(i % 2 == 0);
        ticks(1);
    }
    trigger(false);
    // The 240 ticks hold 120 presses. At 1.5 swings a second a swing is allowed every 40 ticks, so
    // those on ticks 0, 40, 80, 120, 160 and 200 count and the others are swallowed.
    EXPECT_EQ(arms->acts() - acts, 6);
}

TEST_F(ArmsWorld, ReloadTakesItsTimeAndMovesAmmunitionFromTheBag) {
    auto rifle = give("rifle_heavy");
    give("ammo_762", 20);
    arms->select("primary1");
    ticks(30);
    rifle->n = 5;
    arms->reload();
    EXPECT_GE(arms->reload_t, 0.0f);
    EXPECT_FALSE(arms->aiming);
    // 2.3 s are 138 ticks. The magazine is looked at after 136 and again after 140, which leaves
    // two ticks of room on each side of the moment it fills.
    ticks(int(2.3f * 60) - 2);
    EXPECT_EQ(rifle->n, 5) << "not before 2.3 s";
    ticks(4);
    EXPECT_LT(arms->reload_t, 0.0f);
    // The 5 rounds already loaded stay and the bag's 20 are added to them, which makes 25 and
    // leaves the bag with none.
    EXPECT_EQ(rifle->n, 25) << "only the 20 rounds the bag held";
    EXPECT_EQ(arms->inv->count("ammo_762"), 0);

    // A dry trigger clicks, waits and reloads only with ammunition about.
    rifle->n = 0;
    trigger(true);
    ticks(1);
    trigger(false);
    EXPECT_LT(arms->reload_t, 0.0f) << "no ammunition: no reload";
    give("ammo_762", 30);
    // The dry click started a wait of its own, and a second pull within it would start nothing.
    ticks(30);
    trigger(true);
    ticks(1);
    trigger(false);
    EXPECT_GE(arms->reload_t, 0.0f);

    // Switching away mid-reload is refused; refilling the slot ends the reload with nothing filled.
    arms->select("secondary");
    EXPECT_EQ(arms->slot, "primary1");
    auto other = Inventory::entry("rifle_heavy", 3);
    // The replacement has the same id and goes back to the same slot, so neither of these tells
    // the two apart. The reload has to notice that the record itself has changed, or it would fill
    // a weapon it was not started for.
    arms->inv->remove(rifle);
    arms->inv->add(other);
    ticks(1);
    EXPECT_LT(arms->reload_t, 0.0f);
    // An interrupted reload costs no ammunition: the bag still holds all 30 rounds.
    EXPECT_EQ(arms->inv->count("ammo_762"), 30);
}

TEST_F(ArmsWorld, SpreadBuildsUpPerRoundAndRecoilDriftsBack) {
    const game::GearDef& def = game::Gear::def("rifle_heavy");
    // The cone is given in degrees across, and halving it gives the angle off the axis, here 0.6
    // degrees. The burst adds a third of it per round up to three, then the factors multiply: hip
    // fire 2, aimed 0.5, moving 1.5, crouched 0.6, prone 0.35. Three rounds aimed, moving and
    // crouched give 0.6 * 0.5 * 1.5 * 0.6 = 0.27 degrees.
    const float full = glm::radians(1.2f * 0.5f);
    struct Case {
        float burst;
        bool aim, moving;
        int stance;
        float want;
    } cases[] = {
        {0, false, false, 0, 0.0f},                     // after a pause: along the aim line
        {1, false, false, 0, full / 3 * 2},             // hip fire doubles it
        {3, false, false, 0, full * 2},                 // the fourth round: the full cone
        {6, true, false, 0, full * 0.5f},               // aimed halves it, capped at the full cone
        {3, true, true, 1, full * 0.5f * 1.5f * 0.6f},  // moving, crouched
        {3, true, false, 2, full * 0.5f * 0.35f},       // prone
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Arms::spread_angle(def, "rifle", c.burst, c.aim, c.moving, c.stance), c.want, 1e-6f)
            << c.burst << " " << c.aim << " " << c.moving << " " << c.stance;
    // From the hip a pistol takes 1.5 in place of 2: half of 1.6 degrees times 1.5 is 1.2 degrees.
    EXPECT_NEAR(Arms::spread_angle(game::Gear::def("pistol"), "pistol", 3, false, false, 0),
                glm::radians(1.6f * 0.5f) * 1.5f, 1e-6f);

    // The cone rule stays within the angle and spreads over the disc.
    Vec3 d = glm::normalize(Vec3(0.2f, 0.1f, -1.0f));
    float widest = 0.0f;
    for (int i = 0; i < 64; ++i) {
        // The two numbers run over an 8 by 8 grid, the first from 0.06 to 0.935 and the second
        // from 0 to 0.875, so the check covers the disc evenly without depending on a random draw.
        Vec3 s = Arms::spread_dir(d, 0.05f, float(i % 8) / 8.0f + 0.06f, float(i / 8) / 8.0f);
        // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN.
        float a = std::acos(std::clamp(glm::dot(s, d), -1.0f, 1.0f));
        EXPECT_LE(a, 0.05f + 1e-4f);
        widest = std::max(widest, a);
    }
    // The upper limit alone would also pass for a rule that returns the aim line every time, so
    // some direction has to come near the edge.
    EXPECT_GT(widest, 0.04f);
    // Straight up is the case where a side vector made by a cross product with the world's up axis
    // has no length, and normalising it would give NaN.
    Vec3 up = Arms::spread_dir(Vec3(0, 1, 0), 0.05f, 0.5f, 0.25f);
    EXPECT_TRUE(std::isfinite(up.x) && std::isfinite(up.y) && std::isfinite(up.z)) << "straight up too";

    // Rounds build the spread up; a pause brings it back to 0. One round's recoil throws the
    // view up and 60 % of it returns.
    auto rifle = give("rifle_heavy");
    arms->select("primary1");
    ticks(30);
    float pitch0 = player->pitch;
    trigger(true);
    ticks(1);
    trigger(false);
    // The tolerance leaves room for the burst to begin falling within the same tick.
    EXPECT_NEAR(arms->burst(), 1.0f, 0.1f);
    ticks(6);
    float top = player->pitch - pitch0;
    EXPECT_GT(top, 0.0f) << "the view goes up";
    ticks(300);
    EXPECT_NEAR(arms->burst(), 0.0f, 1e-6f);
    float throw_total = top;
    EXPECT_GT(player->pitch - pitch0, 0.0f);
    EXPECT_LT(player->pitch - pitch0, throw_total) << "part of it came back";
    // Both stores must be empty before the final pitch means anything: no kick still waiting to be
    // applied, and no part of it still on its way back.
    EXPECT_NEAR(arms->pending_recoil().x, 0.0f, 1e-5f);
    EXPECT_NEAR(arms->drift_back().x, 0.0f, 1e-4f);
    // Of the whole throw 40 % stays: what stays is 0.4 of what was applied.
    float r = glm::radians(1.8f * 0.25f);
    // With a full throw of 0.45 degrees and a random factor between 0.7 and 1, the 40 % that stays
    // lies between 0.126 and 0.18 degrees.
    EXPECT_GT(player->pitch - pitch0, 0.4f * 0.7f * r - 1e-4f);
    EXPECT_LT(player->pitch - pitch0, 0.4f * 1.0f * r + 1e-4f);
}

TEST_F(ArmsWorld, TheKnifeIsStoppedByAWall) {
    int hits = 0;
    auto& links = main->world().get<game::PersonLinks>();
    auto* target = main->add<StaticBody>("Bot");
    target->set_collision_layer(8);
    target->add_shape(Shape::box(Vec3(0.6f, 1.8f, 0.6f)), Transform(Vec3(0, 0.9f, 0)));
    target->set_meta("person", std::string("person"));
    // The lookup answers for the target alone and gives nothing for other nodes, so the counter
    // rises only when the blade reaches this body.
    links.bot = [&, target](Node* n) -> std::optional<game::PersonLinks::Bot> {
        if (n != target) return std::nullopt;
        game::PersonLinks::Bot b;
        b.hit = [&](float, const Vec3&, const std::string&, const std::string&, int) { ++hits; };
        return b;
    };
    target->set_global_position(Vec3(0, 0, -1.6f));
    give("knife");
    arms->select("melee");
    // From an eye 1.66 m up, this look passes the target's front face, 1.3 m away, at a height of
    // about 1.33 m, well within its 1.8 m.
    player->pitch = -0.25f;
    ticks(30);
    trigger(true);
    ticks(1);
    trigger(false);
    EXPECT_EQ(hits, 1) << "in reach";

    auto* wall = main->add<StaticBody>("Wall");
    wall->add_shape(Shape::box(Vec3(3, 3, 0.2f)), Transform(Vec3(0, 1.5f, -0.8f)));
    // A swing needs 40 ticks to recover. Without this pause the second press could be swallowed by
    // the cooldown, and the unchanged count would say nothing about the wall.
    ticks(60);
    trigger(true);
    ticks(1);
    trigger(false);
    EXPECT_EQ(hits, 1) << "the wall took the blade";
}

TEST_F(ArmsWorld, HealingUsesTheItemAndADropEndsIt) {
    auto bandage = give("bandage", 2);
    vitals->hp = 50;
    arms->heal();
    EXPECT_GE(arms->use_t, 0.0f);
    ticks(int(2.0f * 60) + 2);
    EXPECT_NEAR(vitals->hp, 70, 1e-3f);
    EXPECT_EQ(arms->inv->count("bandage"), 1);

    arms->heal();
    ASSERT_GE(arms->use_t, 0.0f);
    ticks(30);
    arms->inv->remove(bandage);
    // With the 30 ticks before the drop this makes 150, past the 120 that the bandage takes, so a
    // use that was still running would have healed by now.
    ticks(120);
    EXPECT_NEAR(vitals->hp, 70, 1e-3f) << "the dropped bandage heals nobody";
    EXPECT_LT(arms->use_t, 0.0f);

    vitals->hp = Vitals::MAX_HP;
    give("medkit_small");
    arms->heal();
    EXPECT_LT(arms->use_t, 0.0f) << "nothing to heal";
}

TEST_F(ArmsWorld, DeathCancelsTheReloadAndPutsTheWeaponAway) {
    auto rifle = give("rifle_heavy");
    give("ammo_762", 30);
    arms->select("primary1");
    ticks(30);
    rifle->n = 1;
    arms->reload();
    ASSERT_GE(arms->reload_t, 0.0f);
    vitals->hit(500, Vec3(0), "bullet");
    ASSERT_TRUE(vitals->dead);
    // No tick has passed since the hit: the reload and the selection are already cleared when hit
    // returns.
    EXPECT_LT(arms->reload_t, 0.0f);
    EXPECT_EQ(arms->slot, "");
    // Five seconds are more than twice the reload's 2.3 s, time enough for one that had survived
    // to fill the magazine.
    ticks(300);
    EXPECT_EQ(rifle->n, 1) << "the cancelled reload filled nothing";
    EXPECT_EQ(arms->inv->count("ammo_762"), 30);
}

TEST_F(ArmsWorld, SelectTogglesButTakeKeepsTheWeaponInHand) {
    give("rifle_heavy");
    arms->take("primary1");
    EXPECT_EQ(arms->slot, "primary1");
    arms->take("primary1");
    EXPECT_EQ(arms->slot, "primary1") << "placing it again keeps it in hand";
    arms->select("primary1");
    EXPECT_EQ(arms->slot, "") << "its number key again puts it away";
    arms->select("primary2");
    EXPECT_EQ(arms->slot, "") << "an empty slot holds nothing";
}

TEST_F(ArmsWorld, ActionBitsAndTheGunReportsName) {
    auto rifle = give("rifle_heavy");
    give("ammo_762", 30);
    arms->select("primary1");
    arms->aim_toggle = true;
    ticks(30);
    EXPECT_TRUE(arms->aiming);
    // Bit 1 stands for aiming and bit 2 for reloading. Each is masked out because both share one
    // number.
    EXPECT_EQ(arms->net_act() & 1, 1);
    rifle->n = 0;
    arms->reload();
    EXPECT_EQ(arms->net_act() & 2, 2);

    EXPECT_EQ(Arms::shot_sound_name("pistol"), "gun_pistol");
    EXPECT_EQ(Arms::shot_sound_name("smg_stock"), "gun_smg");
    EXPECT_EQ(Arms::shot_sound_name("sniper_dmr"), "gun_sniper");
    EXPECT_EQ(Arms::shot_sound_name("mg_light"), "gun_rifle");
    float ref = 0.0f;
    // An id that matches no known kind falls back to the rifle's name, so the result comes from a
    // fixed set whatever text is passed in.
    EXPECT_EQ(Arms::shot_sound_name("../../etc/passwd", &ref), "gun_rifle") << "no outside text in a path";
    EXPECT_EQ(ref, 30.0f);
    EXPECT_EQ(Arms::shot_sound_name("sniper_dmr", &ref), "gun_sniper");
    EXPECT_EQ(ref, 45.0f);
}

TEST_F(ArmsWorld, OpticsZoomWithinTheirLimitsAndStartAtHalf) {
    give("sniper_bolt");  // zoom 8
    arms->select("primary1");
    arms->aim_toggle = true;
    ticks(30);
    ASSERT_TRUE(arms->scoped());
    EXPECT_NEAR(arms->view_zoom(), 4.0f, 0.05f) << "half its zoom";
    // Twenty steps of 1.25 would multiply the zoom by about 87, so it must stop at the sight's own
    // 8.
    for (int i = 0; i < 20; ++i) arms->zoom_by(1.25f);
    ticks(120);
    EXPECT_NEAR(arms->view_zoom(), 8.0f, 0.05f);
    for (int i = 0; i < 40; ++i) arms->zoom_by(0.8f);
    ticks(120);
    // The lower limit is a third of the full zoom but not under 1.5: for 8 that is about 2.67.
    EXPECT_NEAR(arms->view_zoom(), std::max(1.5f, 8.0f / 3.0f), 0.05f);
    arms->aim_toggle = false;
    ticks(2);
    arms->aim_toggle = true;
    ticks(2);
    EXPECT_NEAR(arms->view_zoom(), 4.0f, 0.05f) << "a new aim starts at half again";
}

TEST_F(ArmsWorld, TheLastGrenadeEmptiesTheHandsAndTheBagRestocksTheBelt) {
    auto belt = give("grenade_frag", 1);
    auto spare = Inventory::entry("grenade_smoke", 2);
    arms->inv->add(spare);
    // The belt slot is taken by the first grenade, so the second kind must have gone to the bag.
    ASSERT_EQ(arms->inv->slot("grenade"), belt);
    arms->select("grenade");
    ticks(30);
    trigger(true);
    ticks(1);
    trigger(false);
    EXPECT_EQ(arms->acts(), 1);
    // Restocking fills the belt slot but does not select it, so the next grenade has to be drawn
    // on purpose.
    EXPECT_EQ(arms->slot, "") << "the hands are empty";
    auto now = arms->inv->slot("grenade");
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->id, "grenade_smoke");
    int flying = 0;
    for (const auto& c : main->children()) flying += c->name() == "Grenade" ? 1 : 0;
    EXPECT_EQ(flying, 1);
}

TEST_F(ArmsWorld, ALauncherReloadsAtOnceARifleOnTheNextPull) {
    give("launcher");
    give("ammo_rocket", 2);
    arms->select("primary1");
    ticks(30);
    trigger(true);
    ticks(1);
    trigger(false);
    EXPECT_GE(arms->reload_t, 0.0f) << "its last rocket gone, it reloads by itself";
    // 3.5 s are 210 ticks, and two more let the fill happen. One of the two rockets then sits in
    // the tube and one stays in the bag.
    ticks(int(3.5f * 60) + 2);
    EXPECT_EQ(arms->held()->n, 1);
    EXPECT_EQ(arms->inv->count("ammo_rocket"), 1);

    arms->inv->clear();
    auto rifle = give("rifle_heavy");
    give("ammo_762", 30);
    arms->select("primary1");
    ticks(30);
    rifle->n = 1;
    trigger(true);
    ticks(1);
    trigger(false);
    EXPECT_EQ(rifle->n, 0);
    EXPECT_LT(arms->reload_t, 0.0f) << "a rifle waits for the next pull";
}

TEST_F(ArmsWorld, TheLockHoldsThroughItsGraceAndNeverTakesNearOrWreckedOnes) {
    // A target here needs the collision layer, the damage mark and an entry in the player's
    // vehicle list, and the helper sets all three.
    auto vehicle = [&](const Vec3& at) {
        auto* v = main->add<RigidBody>("Target");
        v->set_collision_layer(4);
        v->add_shape(Shape::box(Vec3(2, 2, 4)), Transform(Vec3(0, 1, 0)));
        v->set_meta("damage", 1);
        v->set_global_position(at);
        player->vehicles.emplace_back(v);
        return v;
    };
    auto* far = vehicle(Vec3(0, 0.5f, -120));
    auto* near = vehicle(Vec3(0, 0.5f, -3));
    near->set_global_position(Vec3(0, 0.5f, -3));
    give("launcher_guided");
    give("ammo_missile");
    arms->select("primary1");
    arms->aim_toggle = true;
    // This aims from an eye at 1.66 m to a point 1 m high at 120 m: about -0.0055 rad, very
    // slightly down.
    player->pitch = std::atan2(1.0f - 1.66f, 120.0f);
    // The near one stands below the aim: out of the way of the far one's line of sight.
    near->set_global_position(Vec3(0, -30, -3));
    ticks(30);
    ASSERT_TRUE(arms->aiming);
    ticks(150);
    EXPECT_EQ(arms->lock_target.get(), far);
    EXPECT_FLOAT_EQ(arms->lock_progress(), 1.0f);

    // The grace is 0.5 s, or 30 ticks. After 20 ticks of looking away the lock still stands, and
    // after 40 it is gone.
    player->yaw = 1.2f;  // looking away: kept for the grace
    ticks(20);
    EXPECT_EQ(arms->lock_target.get(), far);
    ticks(20);
    EXPECT_EQ(arms->lock_target.get(), nullptr) << "lost after 0.5 s";

    // Nearer than 5 m never locks.
    player->yaw = 0.0f;
    far->set_global_position(Vec3(0, -50, -120));
    near->set_global_position(Vec3(0, 0.5f, -3.5f));
    // At 3.5 m this look passes about 0.95 m up, through the near vehicle's box, so it is the
    // distance that must refuse the lock and not a missed aim.
    player->pitch = -0.2f;
    ticks(60);
    EXPECT_EQ(arms->lock_target.get(), nullptr);
}

TEST(ArmsSight, FlashHoldsThenFadesAndGoes) {
    SceneTree tree;
    EXPECT_EQ(game::Blind::flash(tree.root(), 0.05f), nullptr) << "too short to see";
    auto* a = game::Blind::flash(tree.root(), 4.5f);
    auto* b = game::Blind::flash(tree.root(), 4.5f);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b) << "flashes stack";
    // The reference can tell that the node is gone, which the plain pointer cannot do once the
    // flash has removed itself.
    NodeRef<game::Blind> ref(a);
    // A flash of 4.5 s is opaque for its first 1.8 s, then fades as one minus a square: at 3.15 s
    // half of the fade has run, and 1 - 0.25 is 0.75. The ringing waits 0.3 s and then falls 36 dB
    // over the 4.5 s, reaching -40 at 4.8 s.
    struct Case {
        float t, opacity, db;
    } cases[] = {{0.0f, 1.0f, -4.0f}, {0.3f, 1.0f, -4.0f}, {1.79f, 1.0f, -4.0f - 36.0f * 1.49f / 4.5f},
                 {3.15f, 0.75f, -4.0f - 36.0f * 2.85f / 4.5f}, {4.5f, 0.0f, -4.0f - 36.0f * 4.2f / 4.5f},
                 {4.8f, 0.0f, -40.0f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(game::Blind::opacity_at(c.t, 4.5f), c.opacity, 1e-4f) << c.t;
        EXPECT_NEAR(game::Blind::ring_db_at(c.t, 4.5f), c.db, 1e-3f) << c.t;
    }
    EXPECT_LT(game::Blind::opacity_at(1.85f, 4.5f), 1.0f);
    // The node outlasts its opacity by the ringing's 0.3 s. These 282 ticks end at 4.7 s, and the
    // 12 after them reach 4.9 s, past its end.
    for (int i = 0; i < int(4.7f * 60); ++i) tree.step(1);
    EXPECT_TRUE(ref.valid()) << "still there at 4.7 s";
    for (int i = 0; i < 12; ++i) tree.step(1);
    EXPECT_FALSE(ref.valid()) << "gone at 4.8 s";
}

TEST(ArmsSight, MasksOpenOneOrTwoCirclesWithASoftEdge) {
    auto scope = game::ArmsSight::mask_for(false, 1280, 720);
    float r = 0.46f * 720;
    EXPECT_FLOAT_EQ(scope.r, r);
    EXPECT_EQ(game::ArmsSight::mask_alpha(scope, Vec2(640, 360)), 0.0f);
    EXPECT_NEAR(game::ArmsSight::mask_alpha(scope, Vec2(640 + r, 360)), 0.5f, 1e-4f);
    EXPECT_EQ(game::ArmsSight::mask_alpha(scope, Vec2(640 + r + 3, 360)), 1.0f);
    EXPECT_EQ(game::ArmsSight::mask_alpha(scope, Vec2(10, 10)), 1.0f);
    auto bino = game::ArmsSight::mask_for(true, 1280, 720);
    EXPECT_FLOAT_EQ(bino.r, 0.78f * r);
    EXPECT_EQ(game::ArmsSight::mask_alpha(bino, Vec2(640 - 0.42f * r - 0.7f * r, 360)), 0.0f) << "the left glass";
    // The point is about 0.816 r from both centres and each glass reaches 0.78 r, so neither of
    // them opens it.
    EXPECT_EQ(game::ArmsSight::mask_alpha(bino, Vec2(640, 360 - 0.7f * r)), 1.0f) << "between the glasses, high up";
    EXPECT_EQ(game::ArmsSight::zoom_text(4.0f), "×4");
    EXPECT_EQ(game::ArmsSight::zoom_text(19.6f), "×20");
}

TEST(GunSights, TankSightTextsMarksAndTheAaSightsGeometry) {
    struct Case {
        float mag;
        const char* text;
    } cases[] = {{4.5f, "×4.5"}, {9.96f, "×10.0"}, {10.2f, "×10"}, {60.0f, "×60"}};
    // Below 10 one decimal is shown, from 10 on none. The choice is made before rounding, which is
    // why 9.96 reads ×10.0 while 10.2 reads ×10.
    for (const auto& c : cases) EXPECT_EQ(game::TankSight::mag_text(c.mag), c.text) << c.mag;
    Translation::load_dir();
    Translation::set_locale("en");
    EXPECT_EQ(game::TankSight::range_text(-1.0f), tr("RANGE_NONE"));
    EXPECT_NE(game::TankSight::range_text(812.4f).find("812"), std::string::npos);

    // The camera at the origin looks along -Z; the eyepiece on a 1280 by 720 canvas.
    Camera cam;
    cam.set_perspective(20.0f, 0.1f, 5000.0f);
    float r = 0.46f * 720;
    auto ahead = game::TankSight::impact_mark(cam, Vec3(0, 0, -100), 1280, 720, r);
    ASSERT_TRUE(ahead.has_value());
    EXPECT_NEAR(ahead->x, 640, 0.5f);
    EXPECT_NEAR(ahead->y, 360, 0.5f);
    EXPECT_FALSE(game::TankSight::impact_mark(cam, Vec3(0, 0, 100), 1280, 720, r)) << "behind the camera";
    EXPECT_FALSE(game::TankSight::impact_mark(cam, Vec3(60, 0, -100), 1280, 720, r)) << "outside the eyepiece";

    auto g = game::AASight::geometry(1281, 720);
    EXPECT_FLOAT_EQ(g.cx, 640.5f);
    // The centre sits on the middle of a pixel: half of 720 is 360, and half a pixel is added.
    EXPECT_FLOAT_EQ(g.cy, 360.5f);
    EXPECT_FLOAT_EQ(g.r1, 0.32f * 720);
    EXPECT_FLOAT_EQ(g.r2, 0.16f * 720);
    Translation::set_locale("ru");
}

TEST_F(ArmsWorld, PickAtADeadTeamMateWithTheDefibrillatorRevivesHim) {
    auto* net = fakes::NetLink::install(main->world());
    auto* mate = main->add<Node3D>("Mate");
    mate->set_global_position(Vec3(1.5f, 0, 0));
    // The fakes capture this flag by reference, so changing it later in the test takes the same
    // link offline.
    bool online = true;
    std::vector<Variant> sent;
    net->fake.online = [&] { return online; };
    net->fake.my_slot = [] { return 1; };
    net->fake.remote_slot = [&](Node* n) -> std::optional<int> {
        if (n == mate) return 3;
        return std::nullopt;
    };
    // The fake applies the caller's reach and side, so the test also covers what the seats ask
    // for: the mate is found at 1.5 m and not at 4 m.
    net->fake.dead_mate_near = [&](const Vec3& at, int side, float reach) -> Node3D* {
        bool near = glm::length(mate->global_position() - at) <= reach;
        return near && side == game::Sides::player_side(main) ? mate : nullptr;
    };
    net->fake.send_event = [&](Variant e) { sent.push_back(std::move(e)); };
    game::PlayerSeats* seats = player->seats.get();
    ASSERT_NE(seats, nullptr);
    // No defibrillator: nothing on offer.
    EXPECT_NE(seats->hint(), "HINT_REVIVE");
    EXPECT_FALSE(seats->actions_now().pick);
    give("defibrillator");
    EXPECT_EQ(seats->hint(), "HINT_REVIVE");
    Translation::load_dir();
    EXPECT_NE(seats->hint_text(), "HINT_REVIVE") << "a translated text";
    EXPECT_TRUE(seats->actions_now().pick);
    // Too far from him: nothing either.
    mate->set_global_position(Vec3(4.0f, 0, 0));
    EXPECT_NE(seats->hint(), "HINT_REVIVE");
    mate->set_global_position(Vec3(1.5f, 0, 0));
    ASSERT_TRUE(seats->pick());
    EXPECT_GT(arms->use_t, 0.0f) << "the defibrillator's use time runs";
    // The event is due when the use time runs out, not on the key press. Half a second is added so
    // that the exact tick does not matter.
    ticks(int(game::Gear::def("defibrillator").use * 60.0f) + 30);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].get("k").as_string(), "revive");
    // The number sent is the mate's slot as the link reports it, not the player's own slot 1.
    EXPECT_EQ(sent[0].get("i").as_int(), 3);
    // Offline there is no team-mate to revive.
    online = false;
    EXPECT_NE(seats->hint(), "HINT_REVIVE");
}
