// The cargo helicopter's winch on a flat headless world: paying out to the ground, what the
// hook takes and passes over, a crate wound into the hold or left hanging, a jeep slung on the
// rope through a 200 m flight and let go, a tow that vanishes in flight, and online a person
// taken on the hook.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/physics/joint.h"
#include "engine/physics/rigid_body.h"
#include "game/cargo/cargo_hold.h"
#include "game/core/input_actions.h"
#include "game/core/settings.h"
#include "game/items/item.h"
#include "game/vehicles/helicopter.h"
#include "game/vehicles/jeep.h"
#include "game/vehicles/winch.h"
#include "tests/support/fake_net_link.h"
#include "tests/support/fixture_car.h"
#include "tests/support/heli_autopilot.h"
#include "tests/support/world_build.h"

using namespace eng;
using game::Helicopter;
using game::Item;
using game::Winch;

namespace {

struct WinchWorld : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    Node3D* base = nullptr;
    Helicopter* heli = nullptr;
    Winch* winch = nullptr;

    void SetUp() override {
        tree = std::make_unique<SceneTree>();
        InputMap::install(*tree);
        game::InputActions::install(*tree);
        game::Settings::install(*tree, std::make_unique<game::Settings>(testing::TempDir() + "/winch_settings"))->set_mode("real");
        base = tree->root()->add<Node3D>("Base");
        testcar::add_ground(base, true);
    }
    void TearDown() override { tree.reset(); }

    // A cargo helicopter held still with its origin at that height (hovering).
    void hover(float height, const Vec3& at = Vec3(0.0f)) {
        heli = base->add<Helicopter>();
        ASSERT_TRUE(heli->build("heli_cargo"));
        heli->set_freeze_mode(RigidBody::FreezeMode::Kinematic);
        heli->set_freeze(true);
        heli->set_global_position(at + Vec3(0.0f, height, 0.0f));
        winch = heli->winch.get();
        ASSERT_NE(winch, nullptr);
    }
    Item* crate(const Vec3& at, float mass = 0.0f) {
        std::unique_ptr<Item> it = Item::make("ammo_crate");
        if (mass > 0.0f) it->set_mass(mass);
        it->set_position(at);
        return static_cast<Item*>(base->add_child(std::move(it)));
    }
    game::Jeep* jeep(const Vec3& at) {
        auto* j = base->add<game::Jeep>();
        j->build();
        j->set_global_position(at);
        return j;
    }
    // Ticks until the winch reaches a state (or the time runs out).
    bool until(Winch::State s, int ticks = 60 * 30) {
        for (int i = 0; i < ticks && winch->state != s; ++i) tree->step(1);
        return winch->state == s;
    }
    bool hatches_open() const {
        bool open = true;
        for (const Helicopter::Mover& m : heli->movers)
            if (m.name.rfind("Hatch", 0) == 0) open = open && m.target > 0.5f;
        return open;
    }
};

}  // namespace

TEST_F(WinchWorld, PaysOutToJustAboveWhatIsBelowAndTakesNothingItMayNot) {
    // The rest point sits 3.9 m over the origin: hovering at 8.1 m puts it 12 m over the ground.
    struct Case {
        const char* name;
        float mass;  // of a crate under the hook, 0 for none
        bool puppet;
    };
    const Case cases[] = {
        {"bare ground", 0.0f, false},
        {"a 900 kg crate", 900.0f, false},
        {"a puppet over a crate", 140.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 at(60.0f * float(&c - cases), 0.0f, 0.0f);
        hover(8.1f, at);
        tree->step(2);
        ASSERT_NEAR(winch->top().y, 12.0f, 1e-3f);
        Item* it = c.mass > 0.0f ? crate(at, c.mass) : nullptr;
        tree->step(2);
        winch->release();  // an empty hook: nothing happens
        EXPECT_EQ(winch->state, Winch::UP);
        if (c.puppet) {
            heli->set_puppet(true);
            winch->toggle();
            for (float len : {2.0f, 8.0f, 11.5f, 5.0f}) {
                game::VehicleNetState s = heli->net_state();
                s.winch = len;
                heli->net_apply(s);
                tree->step(30);
            }
        } else {
            winch->toggle();
            EXPECT_TRUE(hatches_open());
            tree->step(60 * 5);
            EXPECT_EQ(winch->state, Winch::DOWN);
        }
        // Stopped 0.2 m over the ground or the crate's top; a puppet shows what it was sent.
        const float stop = c.puppet ? 5.0f : 11.8f - (it ? it->size.y : 0.0f);
        EXPECT_NEAR(winch->length, stop, 0.02f);
        EXPECT_FALSE(winch->load.valid());
        EXPECT_FALSE(winch->tow.valid());
        if (it) {
            EXPECT_EQ(it->collision_layer(), Item::LAYER);
        }
    }
}

TEST_F(WinchWorld, NeverCatchesItsOwnHelicopter) {
    // Parked on the ground the hook starts inside its own body and pays out through the grate.
    heli = base->add<Helicopter>();
    ASSERT_TRUE(heli->build("heli_cargo"));
    heli->set_global_position(Vec3(0.0f, 0.02f, 0.0f));
    winch = heli->winch.get();
    tree->step(60);
    heli->winch_toggle();
    tree->step(60 * 3);
    EXPECT_EQ(winch->state, Winch::DOWN);
    EXPECT_FALSE(winch->tow.valid());
    EXPECT_FALSE(winch->load.valid());
    EXPECT_NEAR(winch->length, winch->top().y - 0.2f, 0.05f);
    // Wound in again the hatches close.
    heli->winch_toggle();
    ASSERT_TRUE(until(Winch::UP));
    EXPECT_FALSE(hatches_open());
    EXPECT_EQ(heli->hud_state().winch, int(Winch::UP));
}

TEST_F(WinchWorld, CrateWindsIntoTheHoldOrHangsWhenNoSlotFits) {
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "hold full" : "a free slot");
        const Vec3 at(full ? 60.0f : 0.0f, 0.0f, 0.0f);
        hover(10.0f, at);
        game::CargoHold* hold = heli->cargo();
        ASSERT_NE(hold, nullptr);
        if (full)
            for (size_t i = 0; i < hold->slots.size(); ++i) hold->attach(crate(at + Vec3(5, 0, 5.0f * float(i))), int(i));
        Item* it = crate(at);
        tree->step(30);
        winch->toggle();
        ASSERT_TRUE(until(Winch::RAISE));
        EXPECT_EQ(winch->load.get(), it);
        EXPECT_EQ(it->collision_layer(), 0u);
        if (!full) {
            ASSERT_TRUE(until(Winch::UP));
            EXPECT_FALSE(hatches_open());
            EXPECT_EQ(winch->length, 0.0f);
            EXPECT_FALSE(winch->load.valid());
            int stowed = 0;
            for (const game::CargoSlot& s : hold->slots) stowed += s.item.get() == it;
            EXPECT_EQ(stowed, 1);
            EXPECT_GT(heli->mass(), hold->base_mass);
            continue;
        }
        ASSERT_TRUE(until(Winch::SLUNG));
        EXPECT_EQ(winch->load.get(), it);
        EXPECT_NEAR(it->global_position().y, winch->hook_pos().y - it->size.y - 0.2f, 1e-3f);
        EXPECT_EQ(heli->hud_state().winch, int(Winch::SLUNG));
        // A toggle lowers it again; released, it falls as a plain item with the helicopter's speed.
        const float len = winch->length;
        winch->toggle();
        EXPECT_EQ(winch->state, Winch::DOWN);
        tree->step(30);
        EXPECT_GT(winch->length, len + 1.0f);
        winch->release();
        EXPECT_EQ(winch->state, Winch::RAISE);
        EXPECT_FALSE(winch->load.valid());
        EXPECT_EQ(it->collision_layer(), Item::LAYER);
        EXPECT_FALSE(it->freeze());
        tree->step(60 * 3);
        EXPECT_LT(it->global_position().y, 0.1f);
    }
}

TEST_F(WinchWorld, StowedJeepIsPassedOverAndAFreeOneHangsThreeMetresBelow) {
    for (bool stowed : {true, false}) {
        SCOPED_TRACE(stowed ? "stowed" : "free");
        const Vec3 at(stowed ? 60.0f : 0.0f, 0.0f, 0.0f);
        hover(14.0f, at);
        game::Jeep* j = jeep(at + Vec3(0.0f, 0.05f, 0.0f));
        if (stowed) j->set_meta("stow_carrier", NodeRef<Node3D>(base));
        tree->step(60);
        winch->toggle();
        tree->step(60 * 5);
        if (stowed) {
            EXPECT_EQ(winch->state, Winch::DOWN);
            EXPECT_FALSE(winch->tow.valid());
            continue;
        }
        ASSERT_EQ(winch->tow.get(), j);
        EXPECT_EQ(winch->tow_top().y, 1.7f);
        // It hangs 3 m below the helicopter's origin once the rope is wound to its hang length.
        ASSERT_TRUE(until(Winch::SLUNG));
        tree->step(60 * 4);
        const Vec3 tie = j->global_transform().orthonormalized().xform(winch->tow_top());
        EXPECT_NEAR(tie.y, heli->global_position().y - Winch::HANG, 0.1f);
        EXPECT_NEAR(glm::length(Vec2(tie.x - at.x, tie.z - at.z)), 0.0f, 0.3f);
        EXPECT_NEAR(winch->length, 3.9f + Winch::HANG, 0.02f);
    }
}

TEST_F(WinchWorld, SlungJeepFliesTwoHundredMetresOnTheRopeAndIsLetGo) {
    hover(9.0f);
    game::Jeep* j = jeep(Vec3(0.0f, 0.05f, 0.0f));
    tree->step(60);
    winch->toggle();
    ASSERT_TRUE(until(Winch::SLUNG));
    ASSERT_EQ(winch->tow.get(), j);
    tree->step(60);  // the last of the reeling settles
    // Now flown for real: the autopilot climbs with the load and cruises 200 m.
    heli->set_freeze(false);
    heli->engine_on = true;
    heli->piloted = true;
    heli->set_rpm(1.0f);
    testheli::Autopilot ap(Vec3(0.0f, 0.0f, 200.0f), 30.0f);
    float slack = 1e9f, top_speed = 0.0f;
    bool far = false;
    for (int t = 0; t < 60 * 120 && !far; ++t) {
        ap.fly(*heli);
        tree->step(1);
        const Vec3 tie = j->global_transform().orthonormalized().xform(winch->tow_top());
        slack = std::min(slack, winch->length - glm::length(winch->top() - tie));
        top_speed = std::max(top_speed, glm::length(j->linear_velocity()));
        ASSERT_TRUE(std::isfinite(tie.x + tie.y + tie.z));
        far = j->global_position().z > 180.0f;
    }
    ASSERT_TRUE(far) << "the load never got 180 m along";
    EXPECT_GT(slack, -0.05f);                     // the rope never stretched past its length
    EXPECT_LT(top_speed, ap.top_speed() + 6.0f);  // nor flung the load
    EXPECT_GT(j->global_position().y, 5.0f);
    // Let go in flight: the rope is gone and the jeep falls on its own.
    heli->winch_release();
    EXPECT_FALSE(winch->tow.valid());
    EXPECT_EQ(winch->state, Winch::RAISE);
    const float y = j->global_position().y;
    tree->step(30);
    EXPECT_LT(j->global_position().y, y - 0.5f);
    EXPECT_LT(glm::length(winch->top() - j->global_position()), 60.0f);
    ASSERT_TRUE(until(Winch::UP));
}

TEST_F(WinchWorld, ATowFreedInFlightEndsTheRopeCleanly) {
    hover(9.0f);
    game::Jeep* j = jeep(Vec3(0.0f, 0.05f, 0.0f));
    tree->step(60);
    winch->toggle();
    ASSERT_TRUE(until(Winch::SLUNG));
    Joint* rope = nullptr;
    for (const auto& n : winch->children())
        if (auto* r = dynamic_cast<Joint*>(n.get())) rope = r;
    ASSERT_NE(rope, nullptr);
    EXPECT_TRUE(rope->connected());
    game::VehicleNetState s = heli->net_state();
    EXPECT_TRUE(s.has(game::VF_WINCH_LOAD));
    EXPECT_NEAR(s.winch, winch->length, 1e-4f);
    j->queue_free();
    tree->step(3);
    EXPECT_FALSE(winch->tow.valid());
    EXPECT_FALSE(rope->connected());
    EXPECT_FALSE(heli->net_state().has(game::VF_WINCH_LOAD));
    winch->toggle();
    ASSERT_TRUE(until(Winch::DOWN, 2));
}

// Online, a person under the hook is taken before a crate in reach, reeled up and set down in
// the cabin; a second one is let go by the pilot. His peer hears of each step.
TEST(WinchOnline, APersonComesFirstAndHisPeerIsTold) {
    SceneTree tree;
    InputMap::install(tree);
    game::InputActions::install(tree);
    game::MainScene* main = testworld::build(tree, {"ground"});
    ASSERT_TRUE(main->ready());
    auto* net = fakes::NetLink::install(main->world());
    std::vector<std::string> told;
    std::vector<Vec3> asked;
    net->fake.online = [] { return true; };
    net->fake.eid_of = [](Node* n) { return dynamic_cast<Helicopter*>(n) ? 9 : 0; };
    net->fake.person_near = [&](const Vec3& at, float reach) -> std::optional<int> {
        asked.push_back(at);
        return reach == Winch::GRAB ? std::optional<int>(7) : std::nullopt;
    };
    net->fake.queue_fx = [&](const std::string& kind, Variant rec) { told.push_back(kind + " " + rec.to_text()); };
    auto* heli = main->world().scene().add<Helicopter>();
    ASSERT_TRUE(heli->build("heli_cargo"));
    heli->set_freeze_mode(RigidBody::FreezeMode::Kinematic);
    heli->set_freeze(true);
    const float ground = main->world().scene().global_position().y;
    heli->set_global_position(Vec3(0.0f, ground + 6.0f, 0.0f));
    Winch* winch = heli->winch.get();
    std::unique_ptr<Item> crate = Item::make("ammo_crate");
    crate->set_position(winch->top() - Vec3(0.0f, 1.5f, 0.0f));  // in reach at once
    Item* it = static_cast<Item*>(main->world().scene().add_child(std::move(crate)));
    it->set_freeze(true);
    tree.step(2);
    const auto run = [&](Winch::State s) {
        for (int i = 0; i < 60 * 20 && winch->state != s; ++i) tree.step(1);
        return winch->state == s;
    };
    winch->toggle();
    tree.step(1);
    ASSERT_EQ(winch->person, 7);
    EXPECT_EQ(winch->state, Winch::RAISE);
    EXPECT_FALSE(winch->load.valid());
    ASSERT_FALSE(asked.empty());
    EXPECT_NEAR(glm::length(asked.back() - (winch->hook_pos() - Vec3(0.0f, Winch::PERSON_BELOW, 0.0f))), 0.0f, 0.1f);
    ASSERT_TRUE(run(Winch::UP));
    EXPECT_EQ(winch->person, 0);
    winch->toggle();
    tree.step(1);
    ASSERT_EQ(winch->person, 7);
    winch->release();
    EXPECT_EQ(winch->person, 0);
    EXPECT_EQ(winch->state, Winch::RAISE);
    const std::vector<std::string> want = {
        R"(hook_p {"e": 9, "i": 7, "on": true})",
        R"(hook_p {"e": 9, "i": 7, "on": false, "in": true})",
        R"(hook_p {"e": 9, "i": 7, "on": true})",
        R"(hook_p {"e": 9, "i": 7, "on": false, "in": false})",
    };
    EXPECT_EQ(told, want);
    EXPECT_EQ(it->collision_layer(), Item::LAYER);
}

// Online a body taken in tow is asked of the relay for the helicopter, and given back on release.
TEST(WinchOnline, ATowIsAskedForAndGivenBack) {
    SceneTree tree;
    InputMap::install(tree);
    game::InputActions::install(tree);
    game::MainScene* main = testworld::build(tree, {"ground"});
    ASSERT_TRUE(main->ready());
    auto* net = fakes::NetLink::install(main->world());
    std::vector<std::pair<Node3D*, Node3D*>> asked;
    net->fake.online = [] { return true; };
    net->fake.request_attach = [&](Node3D* body, Node3D* parent) { asked.emplace_back(body, parent); };
    auto* heli = main->world().scene().add<Helicopter>();
    ASSERT_TRUE(heli->build("heli_cargo"));
    heli->set_freeze_mode(RigidBody::FreezeMode::Kinematic);
    heli->set_freeze(true);
    heli->set_global_position(Vec3(0.0f, 12.0f, 0.0f));
    auto* jeep = main->world().scene().add<game::Jeep>();
    jeep->build();
    jeep->set_global_position(Vec3(0.0f, 4.0f, 0.0f));
    jeep->set_freeze(true);  // held in the air: the hook finds it on its way down
    tree.step(2);
    Winch* winch = heli->winch.get();
    jeep->set_freeze(false);
    jeep->set_gravity_scale(0.0f);
    winch->toggle();
    for (int i = 0; i < 60 * 5 && !winch->tow.valid(); ++i) tree.step(1);
    ASSERT_EQ(winch->tow.get(), jeep);
    winch->release();
    const std::vector<std::pair<Node3D*, Node3D*>> want = {{jeep, heli}, {jeep, nullptr}};
    EXPECT_EQ(asked, want);
}

TEST_F(WinchWorld, TheRopeTiesOnByWhatIsTowed) {
    auto* transport = base->add<Helicopter>();
    ASSERT_TRUE(transport->build("heli_transport"));
    auto* plane = base->add<RigidBody>("Plane");
    plane->set_meta("net_sub", std::string("cargo_plane"));
    auto* other = base->add<RigidBody>("Box");
    struct Case {
        const RigidBody* body;
        float height;
    };
    for (const Case& c : {Case{transport, 0.9f * transport->sp.height}, Case{plane, 4.2f}, Case{other, 1.7f}})
        EXPECT_FLOAT_EQ(Winch::tow_height(c.body), c.height) << c.body->name();
    EXPECT_EQ(transport->winch.get(), nullptr);  // only the cargo kind has one
    EXPECT_FALSE(transport->offers(game::VehicleOp::WinchToggle));
}
