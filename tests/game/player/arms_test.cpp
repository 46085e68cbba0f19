// The hand weapon in a small headless world built through the stage table: fire rates held
// over a minute, the single-shot and knife gates, reloads from the bag, spread and recoil,
// the knife against a wall, healing and its cancel, death in a reload, selection rules and the
// gun report's name.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/physics_world.h"
#include "game/core/input_actions.h"
#include "game/core/main_scene.h"
#include "game/core/world.h"
#include "game/items/gear.h"
#include "game/items/inventory.h"
#include "game/player/arms.h"
#include "game/player/player.h"
#include "game/player/vitals.h"

using namespace eng;
using game::Arms;
using game::Inventory;
using game::Player;
using game::Vitals;

namespace {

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
        hooks.stages = [](std::vector<game::WorldStage>& t) {
            std::erase_if(t, [](const game::WorldStage& s) {
                return s.key != "player" && s.key != "rig" && s.key != "vitals" && s.key != "bullets" &&
                       s.key != "arms";
            });
        };
        hooks.quit = [](int) {};
        main = tree.root()->add<game::MainScene>(game::Switches::parse({"--mode=real"}), hooks);
        for (int i = 0; i < 200 && !main->ready(); ++i) tree.step(1);
        auto* ground = main->add<StaticBody>("Ground");
        ground->add_shape(Shape::box(Vec3(400, 2, 400)), Transform(Vec3(0, -1, 0)));
        player = main->world().player.get();
        vitals = Vitals::current(main);
        arms = Arms::of(main);
        input = game::InputActions::of(main);
        ASSERT_NE(player, nullptr);
        ASSERT_NE(arms, nullptr);
        ASSERT_NE(input, nullptr);
        arms->seed(7);
        player->place(Vec3(0, 0, 0), 0.0f);
        tree.step(3);
    }
    void TearDown() override { Log::set_console(true); }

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
    void trigger(bool on) { input->touch_fire = on; }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tree.step(1);
    }
};

}  // namespace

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
        gun->n = 100000;
        int before = arms->shots();
        trigger(true);
        ticks(60 * 60);
        trigger(false);
        ticks(2);
        EXPECT_NEAR(arms->shots() - before, c.rate * 60, 1) << c.id;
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
    ticks(int(2.3f * 60) - 2);
    EXPECT_EQ(rifle->n, 5) << "not before 2.3 s";
    ticks(4);
    EXPECT_LT(arms->reload_t, 0.0f);
    EXPECT_EQ(rifle->n, 25) << "only the 20 rounds the bag held";
    EXPECT_EQ(arms->inv->count("ammo_762"), 0);

    // A dry trigger clicks, waits and reloads only with ammunition about.
    rifle->n = 0;
    trigger(true);
    ticks(1);
    trigger(false);
    EXPECT_LT(arms->reload_t, 0.0f) << "no ammunition: no reload";
    give("ammo_762", 30);
    ticks(30);
    trigger(true);
    ticks(1);
    trigger(false);
    EXPECT_GE(arms->reload_t, 0.0f);

    // Switching away mid-reload is refused; refilling the slot ends the reload with nothing filled.
    arms->select("secondary");
    EXPECT_EQ(arms->slot, "primary1");
    auto other = Inventory::entry("rifle_heavy", 3);
    arms->inv->remove(rifle);
    arms->inv->add(other);
    ticks(1);
    EXPECT_LT(arms->reload_t, 0.0f);
    EXPECT_EQ(arms->inv->count("ammo_762"), 30);
}

TEST_F(ArmsWorld, SpreadBuildsUpPerRoundAndRecoilDriftsBack) {
    const game::GearDef& def = game::Gear::def("rifle_heavy");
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
    EXPECT_NEAR(Arms::spread_angle(game::Gear::def("pistol"), "pistol", 3, false, false, 0),
                glm::radians(1.6f * 0.5f) * 1.5f, 1e-6f);

    // The cone rule stays within the angle and spreads over the disc.
    Vec3 d = glm::normalize(Vec3(0.2f, 0.1f, -1.0f));
    float widest = 0.0f;
    for (int i = 0; i < 64; ++i) {
        Vec3 s = Arms::_spread(d, 0.05f, float(i % 8) / 8.0f + 0.06f, float(i / 8) / 8.0f);
        float a = std::acos(std::clamp(glm::dot(s, d), -1.0f, 1.0f));
        EXPECT_LE(a, 0.05f + 1e-4f);
        widest = std::max(widest, a);
    }
    EXPECT_GT(widest, 0.04f);
    Vec3 up = Arms::_spread(Vec3(0, 1, 0), 0.05f, 0.5f, 0.25f);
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
    EXPECT_NEAR(arms->burst(), 1.0f, 0.1f);
    ticks(6);
    float top = player->pitch - pitch0;
    EXPECT_GT(top, 0.0f) << "the view goes up";
    ticks(300);
    EXPECT_NEAR(arms->burst(), 0.0f, 1e-6f);
    float throw_total = top;
    EXPECT_GT(player->pitch - pitch0, 0.0f);
    EXPECT_LT(player->pitch - pitch0, throw_total) << "part of it came back";
    EXPECT_NEAR(arms->pending_recoil().x, 0.0f, 1e-5f);
    EXPECT_NEAR(arms->drift_back().x, 0.0f, 1e-4f);
    // Of the whole throw 40 % stays: what stays is 0.4 of what was applied.
    float r = glm::radians(1.8f * 0.25f);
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
    links.bot = [&, target](Node* n) -> std::optional<game::PersonLinks::Bot> {
        if (n != target) return std::nullopt;
        game::PersonLinks::Bot b;
        b.hit = [&](float, const Vec3&, const std::string&, const std::string&, int) { ++hits; };
        return b;
    };
    target->set_global_position(Vec3(0, 0, -1.6f));
    give("knife");
    arms->select("melee");
    player->pitch = -0.25f;
    ticks(30);
    trigger(true);
    ticks(1);
    trigger(false);
    EXPECT_EQ(hits, 1) << "in reach";

    auto* wall = main->add<StaticBody>("Wall");
    wall->add_shape(Shape::box(Vec3(3, 3, 0.2f)), Transform(Vec3(0, 1.5f, -0.8f)));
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
    EXPECT_LT(arms->reload_t, 0.0f);
    EXPECT_EQ(arms->slot, "");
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
    EXPECT_EQ(arms->net_act() & 1, 1);
    rifle->n = 0;
    arms->reload();
    EXPECT_EQ(arms->net_act() & 2, 2);

    EXPECT_EQ(Arms::shot_sound_name("pistol"), "gun_pistol");
    EXPECT_EQ(Arms::shot_sound_name("smg_stock"), "gun_smg");
    EXPECT_EQ(Arms::shot_sound_name("sniper_dmr"), "gun_sniper");
    EXPECT_EQ(Arms::shot_sound_name("mg_light"), "gun_rifle");
    float ref = 0.0f;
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
    for (int i = 0; i < 20; ++i) arms->zoom_by(1.25f);
    ticks(120);
    EXPECT_NEAR(arms->view_zoom(), 8.0f, 0.05f);
    for (int i = 0; i < 40; ++i) arms->zoom_by(0.8f);
    ticks(120);
    EXPECT_NEAR(arms->view_zoom(), std::max(1.5f, 8.0f / 3.0f), 0.05f);
    arms->aim_toggle = false;
    ticks(2);
    arms->aim_toggle = true;
    ticks(2);
    EXPECT_NEAR(arms->view_zoom(), 4.0f, 0.05f) << "a new aim starts at half again";
}
