// The helicopters' weapons in a headless world with bullets and projectiles: each kind's
// weapons and rounds, the pods taking turns until dry, the rearm on the ground, the rocket
// cone, heavy rocket bodies, the gunner taking the turret, a door gun at its limit, another
// peer's trigger, who may pull a trigger, a flare luring a missile off the helicopter, and the
// reticle's picture.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "game/app/main_scene.h"
#include "game/combat/flares.h"
#include "game/combat/guided_missile.h"
#include "game/combat/projectiles.h"
#include "game/combat/rocket.h"
#include "game/core/model_kit.h"
#include "game/vehicles/heli_reticle.h"
#include "game/vehicles/helicopter.h"
#include "tests/support/fixture_car.h"

using namespace eng;
using game::HeliArms;
using game::Helicopter;

namespace {

constexpr float DEG = eng::PI / 180.0f;

float angle(const Vec3& a, const Vec3& b) {
    return std::acos(std::clamp(glm::dot(glm::normalize(a), glm::normalize(b)), -1.0f, 1.0f));
}

Vec3 local_dir(const Transform& t, const Vec3& d) { return glm::transpose(t.basis) * d; }

struct ArmsWorld : ::testing::Test {
    SceneTree tree;
    game::MainScene* main = nullptr;
    Helicopter* heli = nullptr;
    std::set<uint64_t> seen;  // rockets already counted

    void SetUp() override {
        Log::set_console(false);
        game::MainScene::Hooks hooks;
        hooks.stages = [](std::vector<game::WorldStage>& t) {
            std::erase_if(t, [](const game::WorldStage& s) { return s.key != "bullets" && s.key != "projectiles"; });
        };
        main = tree.root()->add<game::MainScene>(game::Switches::parse({"--mode=real"}), hooks);
        for (int i = 0; i < 100 && !main->ready(); ++i) tree.step(1);
        Log::set_console(true);
        game::Projectiles::state(main)->seed = 4242u;
        testcar::add_ground(main, true);
    }

    // A helicopter of the kind; held still in the air unless it stands on the ground.
    Helicopter* make(const std::string& kind, bool aloft) {
        heli = main->add<Helicopter>();
        EXPECT_TRUE(heli->build(kind));
        heli->set_global_position(Vec3(0, aloft ? 120.0f : 0.02f, 0));
        if (aloft) heli->set_freeze(true);
        tree.step(aloft ? 2 : 90);
        return heli;
    }
    // The rockets launched since the last call, oldest first.
    std::vector<game::Rocket*> new_rockets() {
        std::vector<game::Rocket*> out;
        for (const auto& c : main->children())
            if (auto* r = dynamic_cast<game::Rocket*>(c.get()); r && seen.insert(r->instance_id()).second) out.push_back(r);
        return out;
    }
    // Ticks with a seat's trigger held at a point (the seat reports it every tick).
    void hold(const std::string& seat, const Vec3& aim, int ticks, bool on = true) {
        for (int i = 0; i < ticks; ++i) {
            heli->set_trigger(seat, on, aim);
            tree.step(1);
        }
    }
    Vec3 ahead(float m = 400.0f) const { return heli->global_transform().xform(Vec3(0, 0, m)); }
};

}  // namespace

TEST_F(ArmsWorld, WeaponsAndRoundsOfEachKind) {
    struct Row {
        const char* kind;
        std::vector<std::string> pilot;
        std::vector<int> rounds;
        std::vector<std::string> armed, unarmed;
    };
    const Row rows[] = {
        {"heli_transport", {"WPN_MG"}, {-1}, {"pilot", "minigun_l", "minigun_r"}, {"copilot"}},
        {"heli_attack", {"WPN_TURRET", "WPN_ROCKETS", "WPN_HEAVY"}, {-1, 38, 2}, {"pilot"}, {"gunner"}},
        {"heli_cargo", {}, {}, {}, {"pilot", "copilot"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        make(r.kind, true);
        std::vector<std::string> names;
        std::vector<int> rounds;
        for (const game::HeliWeapon& w : heli->arms.pilot_weapons) {
            names.push_back(w.name);
            rounds.push_back(w.ammo);
            EXPECT_EQ(w.ammo, w.max);
        }
        EXPECT_EQ(names, r.pilot);
        EXPECT_EQ(rounds, r.rounds);
        for (const std::string& s : r.armed) EXPECT_TRUE(heli->armed(s)) << s;
        for (const std::string& s : r.unarmed) EXPECT_FALSE(heli->armed(s)) << s;
        EXPECT_EQ(heli->offers(game::VehicleOp::SetTrigger), !r.pilot.empty());
        // The pilot's keys walk the list; out of range keeps the choice.
        for (size_t i = 0; i < r.pilot.size(); ++i) {
            heli->select_weapon(int(i));
            const game::VehicleHudState h = heli->hud_state();
            EXPECT_EQ(h.weapon, r.pilot[i]);
            EXPECT_EQ(h.ammo, r.rounds[i]);
            EXPECT_EQ(h.list, int(r.pilot.size()));
        }
        heli->select_weapon(0);
        heli->select_weapon(7);
        heli->select_weapon(-1);
        EXPECT_EQ(heli->hud_state().weapon, r.pilot.empty() ? "" : r.pilot[0]);
        if (r.kind == std::string("heli_transport")) {
            const game::SeatHudState d = heli->seat_hud("minigun_r");
            EXPECT_EQ(d.weapon, "WPN_MINIGUN");
            EXPECT_EQ(d.ammo, -1);
            const auto lim = heli->look_limits("minigun_l");
            ASSERT_TRUE(lim);
            EXPECT_NEAR((*lim)[0].x, 20.0f * DEG, 1e-4f);
            EXPECT_NEAR((*lim)[0].y, 160.0f * DEG, 1e-4f);
            EXPECT_FALSE(heli->look_limits("pilot"));
        }
        heli->queue_free();
        tree.step(1);
    }
}

TEST_F(ArmsWorld, PodsTakeTurnsUntilDryThenRearmAfterThreeSecondsParked) {
    make("heli_attack", true);
    heli->select_weapon(1);
    const Vec3 aim = ahead();
    // One second: six rockets, left pod (+X) first, then right, and so on.
    std::vector<float> sides;
    for (int i = 0; i < 60; ++i) {
        hold("pilot", aim, 1);
        for (game::Rocket* r : new_rockets()) sides.push_back(heli->global_transform().xform_inv(r->global_position()).x);
    }
    ASSERT_EQ(sides.size(), 6u);
    for (size_t i = 0; i < sides.size(); ++i) EXPECT_EQ(sides[i] > 0.0f, i % 2 == 0) << i;
    // Held on: the pods run dry at 38 and the trigger then does nothing.
    int fired = int(sides.size());
    for (int i = 0; i < 8 * 60; ++i) {
        hold("pilot", aim, 1);
        fired += int(new_rockets().size());
    }
    EXPECT_EQ(fired, 38);
    EXPECT_EQ(heli->hud_state().ammo, 0);
    // Standing still in the air for long is no rearm.
    hold("pilot", aim, 4 * 60, false);
    EXPECT_EQ(heli->hud_state().ammo, 0);
    // On the ground: 3 s parked is not yet enough, a little more is.
    heli->set_freeze(false);
    heli->set_global_position(Vec3(0, 0.05f, 0));
    int ticks = 0;
    while (heli->arms.parked_t <= 0.0f && ticks++ < 600) tree.step(1);
    ASSERT_GT(heli->arms.parked_t, 0.0f) << "it never came to rest";
    tree.step(170);
    EXPECT_EQ(heli->hud_state().ammo, 0) << heli->arms.parked_t;
    tree.step(20);
    EXPECT_EQ(heli->hud_state().ammo, 38);
    hold("pilot", aim, 1);
    EXPECT_EQ(new_rockets().size(), 1u);
}

TEST_F(ArmsWorld, RocketsLeaveInsideTheConeAboutTheNose) {
    const Vec3 nose(0, 0, 1);
    struct Case {
        Vec3 want;
        float off;  // degrees off the nose it leaves at
    };
    const Case cases[] = {
        {Vec3(std::sin(30.0f * DEG), 0, std::cos(30.0f * DEG)), 12.03f},
        {Vec3(0, -std::sin(5.0f * DEG), std::cos(5.0f * DEG)), 5.0f},
        {Vec3(0, 0, -1), 0.0f},  // straight back: no plane to turn in, along the nose
        {Vec3(0), 0.0f},
    };
    for (const Case& c : cases) {
        const Vec3 d = HeliArms::clamp_to_cone(nose, c.want, HeliArms::ROCKET_CONE);
        EXPECT_NEAR(glm::length(d), 1.0f, 1e-5f);
        EXPECT_NEAR(angle(d, nose) / DEG, c.off, 0.02f) << c.want.x << "," << c.want.y << "," << c.want.z;
        if (c.off > 0.0f) {
            EXPECT_NEAR(glm::dot(d, glm::cross(nose, c.want)), 0.0f, 1e-5f) << "in the plane";
        }
    }
    // Fired 30 degrees to the left: the rocket flies 12 degrees off the nose, to the left.
    make("heli_attack", true);
    heli->select_weapon(1);
    const Transform t = heli->global_transform();
    hold("pilot", t.xform(Vec3(200.0f * std::sin(30.0f * DEG), 1.5f, 200.0f * std::cos(30.0f * DEG))), 1);
    const auto launched = new_rockets();
    ASSERT_EQ(launched.size(), 1u);
    const Vec3 v = local_dir(t, launched[0]->vel);
    EXPECT_NEAR(angle(v, nose) / DEG, 12.03f, 0.3f);
    EXPECT_GT(v.x, 0.0f);
}

TEST_F(ArmsWorld, HeavyRocketBodiesLeaveInTurnAndComeBackOnRearm) {
    make("heli_attack", false);
    Node3D* model = heli->model.get();
    for (const char* n : {"Rocket_Heavy_L", "Rocket_Heavy_R"}) {
        auto* b = model->add<Node3D>(n);
        b->set_position(Vec3(n[13] == 'L' ? 1.2f : -1.2f, 1.7f, 1.0f));
    }
    game::HeliArmsSheet sheet;
    sheet.heavy_bodies = {{"Rocket_Heavy_L", ""}, {"Rocket_Heavy_R", ""}};
    heli->arms.setup(*heli, sheet);
    heli->select_weapon(2);
    Node3D* left = game::ModelKit::find(model, "Rocket_Heavy_L");
    Node3D* right = game::ModelKit::find(model, "Rocket_Heavy_R");
    ASSERT_EQ(heli->hud_state().ammo, 2);
    hold("pilot", ahead(), 1);
    EXPECT_FALSE(left->visible());
    EXPECT_TRUE(right->visible());
    hold("pilot", ahead(), 65);
    EXPECT_FALSE(right->visible());
    EXPECT_EQ(heli->hud_state().ammo, 0);
    tree.step(4 * 60);
    EXPECT_TRUE(left->visible() && right->visible());
    EXPECT_EQ(heli->hud_state().ammo, 2);
}

TEST_F(ArmsWorld, GunnerTakesTheTurretFromThePilot) {
    make("heli_attack", true);
    Node* gunner = main->add<Node>("Gunner");
    heli->select_weapon(0);
    heli->occupy("gunner", gunner);
    EXPECT_EQ(heli->hud_state().weapon, "WPN_ROCKETS");
    EXPECT_TRUE(heli->armed("gunner"));
    EXPECT_EQ(heli->seat_hud("gunner").weapon, "WPN_TURRET");
    const auto lim = heli->look_limits("gunner");
    ASSERT_TRUE(lim);
    EXPECT_NEAR((*lim)[1].y, 0.6f, 1e-6f);
    // The turret follows the gunner's aim: down and to the right, inside its limits.
    Node3D* chin = game::ModelKit::find(heli->model.get(), "Gun_Chin");
    const Vec3 pivot = chin->global_position();
    const Vec3 aim = pivot + heli->global_transform().xform_dir(Vec3(-40, -30, 60));
    hold("gunner", aim, 2);
    EXPECT_LT(angle(chin->global_transform().basis[2], aim - pivot), 0.01f);
    EXPECT_GT(heli->arms.shots, 0);
    heli->vacate("gunner");
    EXPECT_EQ(heli->hud_state().weapon, "WPN_TURRET");
    EXPECT_FALSE(heli->armed("gunner"));
}

TEST_F(ArmsWorld, DoorGunStopsAtItsLimitAndFiresFiftyASecond) {
    make("heli_transport", true);
    Node3D* gun = game::ModelKit::find(heli->model.get(), "Minigun_L");
    // Straight behind is beyond the left gun's 160 degrees.
    const Vec3 aim = gun->global_position() + heli->global_transform().xform_dir(Vec3(0, 0, -50));
    hold("minigun_l", aim, 60);
    const Vec3 f = local_dir(heli->global_transform(), gun->global_transform().basis[2]);
    EXPECT_NEAR(std::atan2(f.x, f.z) / DEG, 160.0f, 0.01f);
    EXPECT_NEAR(float(heli->arms.shots), 50.0f, 1.0f);
    EXPECT_TRUE(heli->arms.sounding("minigun_l"));
    hold("minigun_l", aim, 1, false);
    EXPECT_FALSE(heli->arms.sounding("minigun_l"));
    // The pilot's fixed gun: thirteen a second.
    const int before = heli->arms.shots;
    hold("pilot", ahead(), 60);
    EXPECT_NEAR(float(heli->arms.shots - before), 13.0f, 1.0f);
}

TEST_F(ArmsWorld, AnotherPeersTriggerAimsAndSoundsButNeverFires) {
    make("heli_transport", true);
    const Vec3 aim = heli->global_transform().xform(Vec3(60, 0, 10));
    heli->remote_trigger("minigun_l", true, aim);
    tree.step(5);
    EXPECT_TRUE(heli->arms.sounding("minigun_l"));
    EXPECT_EQ(heli->arms.shots, 0);
    tree.step(int(HeliArms::REMOTE_LIVE * 60.0f));
    EXPECT_FALSE(heli->arms.sounding("minigun_l")) << "not renewed for 300 ms";
    heli->remote_trigger("copilot", true, aim);  // no gun there
    tree.step(2);
    EXPECT_FALSE(heli->arms.sounding("copilot"));
}

TEST_F(ArmsWorld, OnlyTheSeatsOccupantPullsItsTrigger) {
    make("heli_attack", true);
    Node* pilot = main->add<Node>("Pilot");
    Node* stranger = main->add<Node>("Stranger");
    heli->occupy("pilot", pilot);
    heli->select_weapon(1);
    struct Case {
        const char* seat;
        Node* by;
        bool taken;
    };
    for (const Case& c : {Case{"pilot", stranger, false}, Case{"pilot", nullptr, false}, Case{"gunner", pilot, false},
                          Case{"pilot", pilot, true}}) {
        EXPECT_EQ(heli->trigger_from(c.seat, c.by, true, ahead()), c.taken) << c.seat;
        tree.step(1);
        EXPECT_EQ(new_rockets().size(), c.taken ? 1u : 0u) << c.seat;
    }
}

TEST_F(ArmsWorld, FlaresLureAMissileOffTheHelicopter) {
    make("heli_attack", true);
    const Vec3 at = heli->global_position();
    ASSERT_TRUE(game::Flares::drop(heli));
    tree.step(1);
    auto* m = game::GuidedMissile::launch(main, at + Vec3(-170, 0, 0), Vec3(1, 0, 0), heli, {});
    ASSERT_NE(m, nullptr);
    eng::NodeRef<game::GuidedMissile> ref(m);
    for (int i = 0; i < 60 && ref.valid() && !m->decoy; ++i) tree.step(1);
    ASSERT_TRUE(ref.valid() && m->decoy) << "a burning salvo beside the target takes it";
    EXPECT_LT(glm::length(*m->decoy - at), game::GuidedMissile::DECOY_NEAR);
    bool on_a_flare = false;
    for (const Vec3& f : game::Flares::active(main)) on_a_flare |= glm::length(f - *m->decoy) < 5.0f;
    EXPECT_TRUE(on_a_flare);
}

TEST(HeliReticle, DotCrossAndBrokenRing) {
    const float c = game::HeliReticle::SIZE * 0.5f, r = game::HeliReticle::RING;
    // The most opaque pixel around a point of the picture (lines are a few pixels wide).
    auto best = [](float x, float y) {
        Color out(0.0f);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const Color p = game::HeliReticle::pixel(int(x) + dx, int(y) + dy);
                if (p.w > out.w) out = p;
            }
        return out;
    };
    auto on_ring = [&](float deg) { return best(c + r * std::cos(deg * DEG), c + r * std::sin(deg * DEG)); };
    struct Case {
        const char* where;
        Color px;
        bool line;
    };
    const Case cases[] = {
        {"centre", game::HeliReticle::pixel(int(c), int(c)), true},
        {"ring at 45", on_ring(45.0f), true},
        {"ring at 135", on_ring(135.0f), true},
        {"gap at 10", on_ring(10.0f), false},
        {"gap at 80", on_ring(80.0f), false},
        {"arm at 0", on_ring(0.0f), true},
        {"between dot and arm", best(c + 0.3f * r, c), false},
        {"corner", best(1, 1), false},
    };
    for (const Case& k : cases) {
        if (k.line) {
            // 78 % where a pixel lies wholly on a line (an arm runs between two pixel rows).
            EXPECT_GT(k.px.w, 0.69f) << k.where;
            EXPECT_LT(k.px.w, 0.79f) << k.where;
            EXPECT_GT(k.px.x, 0.89f) << k.where;
        } else {
            EXPECT_EQ(k.px.w, 0.0f) << k.where;
        }
    }
    // The dark rim: just outside a line, faint and dark.
    const Color rim = game::HeliReticle::pixel(int(c) + 2, int(c));
    EXPECT_GT(rim.w, 0.0f);
    EXPECT_LT(rim.w, 0.31f);
    EXPECT_LT(rim.x, 0.5f);
}
