// The three helicopters on a flat headless world: their seat tables, the boarding ladders,
// the doors, canopy and ramp (and what stops the ramp), the volumes and cargo slots, the
// pilot's key law, the network state, and a flight of the transport from take-off to landing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/rigid_body.h"
#include "game/cargo/cargo_hold.h"
#include "game/combat/damage.h"
#include "game/core/input_actions.h"
#include "game/core/model_kit.h"
#include "game/core/settings.h"
#include "game/vehicles/boarding_ladder.h"
#include "game/vehicles/helicopter.h"
#include "tests/support/fixture_car.h"
#include "tests/support/heli_autopilot.h"

using namespace eng;
using game::BoardingLadder;
using game::Helicopter;
using game::LadderRecord;

namespace {

constexpr double DT = 1.0 / 60.0;

struct HeliWorld : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    Node3D* base = nullptr;
    Helicopter* heli = nullptr;
    Node* pilot = nullptr;
    game::Settings* settings = nullptr;

    void SetUp() override {
        tree = std::make_unique<SceneTree>();
        InputMap::install(*tree);
        game::InputActions::install(*tree);
        settings = game::Settings::install(*tree, std::make_unique<game::Settings>(testing::TempDir() + "/heli_settings"));
        settings->set_mode("real");
        base = tree->root()->add<Node3D>("Base");
        testcar::add_ground(base, true);
        pilot = tree->root()->add<Node>("Pilot");
    }
    void TearDown() override { tree.reset(); }

    Helicopter* make(const std::string& kind, const Vec3& at = Vec3(0, 0.02f, 0)) {
        heli = base->add<Helicopter>();
        EXPECT_TRUE(heli->build(kind));
        heli->set_global_position(at);
        tree->step(60);
        return heli;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) tree->step(1);
    }
    InputMap& in() { return *InputMap::of(tree.get()); }
    // The pilot's key law for n ticks with the keys as they are.
    void fly(int n) {
        for (int i = 0; i < n; ++i) {
            heli->control(DT);
            tree->step(1);
        }
    }
};

}  // namespace

TEST_F(HeliWorld, SeatTableOfEachKind) {
    struct Row {
        const char* kind;
        std::vector<std::string> ids;
        int guns;
        float cam;
    };
    const Row rows[] = {
        {"heli_transport", {"pilot", "copilot", "minigun_l", "minigun_r"}, 2, 24.0f},
        {"heli_attack", {"pilot", "gunner"}, 0, 22.0f},
        {"heli_cargo", {"pilot", "copilot"}, 0, 40.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        make(r.kind, Vec3(0, 0.02f, 200.0f * float(&r - rows)));
        std::vector<std::string> ids;
        int guns = 0;
        for (const game::SeatPtr& s : heli->seat_list()) {
            ids.push_back(s->id);
            guns += s->gun;
            EXPECT_TRUE(s->eye.valid() && s->enter.valid() && s->exit.valid()) << s->id;
            EXPECT_EQ(s->drive, s->id == "pilot") << s->id;
            EXPECT_EQ(s->pose, s->gun ? "stand" : "sit_pilot") << s->id;
            EXPECT_FLOAT_EQ(s->radius, s->gun ? 0.9f : 1.3f) << s->id;
        }
        EXPECT_EQ(ids, r.ids);
        EXPECT_EQ(guns, r.guns);
        EXPECT_EQ(heli->camera_distance(), r.cam);
        EXPECT_EQ(heli->gauges.list.size(), 6u);  // the pilot's dials
        EXPECT_FALSE(game::ModelKit::find(heli->model.get(), "RotorDisc_Main")->visible());  // no blur at rest
        EXPECT_EQ(heli->climb, Helicopter::kind_def(r.kind)->climb);
        ASSERT_NE(game::Damage::of(heli), nullptr);
        EXPECT_EQ(game::Damage::of(heli)->max_hp, Helicopter::kind_def(r.kind)->hp);
    }
    EXPECT_FALSE(base->add<Helicopter>()->build("heli_balloon"));
}

TEST(BoardingLadder, LengthRungsAndPose) {
    SceneTree tree;
    auto* body = tree.root()->add<RigidBody>("Body");
    struct Case {
        float sill;
        float length;
        int rungs;
    };
    for (const Case& c : {Case{1.45f, 1.97f, 4}, Case{1.3f, 1.75f, 4}, Case{0.7f, 0.905f, 3}}) {
        LadderRecord l = BoardingLadder::make(body, Vec3(1.0f, c.sill, 2.0f), 1);
        EXPECT_NEAR(l.length, c.length, 0.01f) << c.sill;
        EXPECT_EQ(BoardingLadder::rungs(l.length), c.rungs) << c.sill;
    }
    // Out, moving, stowed: seen, walkable.
    LadderRecord r = BoardingLadder::make(body, Vec3(-1.0f, 1.45f, 0.0f), -1);
    EXPECT_EQ(r.root->name(), "Ladder_R");
    EXPECT_FALSE(body->shape_enabled(r.shape));
    struct Pose {
        float t;
        bool seen, walk;
    };
    for (const Pose& p : {Pose{1.0f, true, true}, Pose{0.5f, true, false}, Pose{0.0f, false, false}}) {
        BoardingLadder::pose(r, p.t);
        EXPECT_EQ(r.root->visible(), p.seen) << p.t;
        EXPECT_EQ(body->shape_enabled(r.shape), p.walk) << p.t;
    }
    // Out, the right ladder runs down and out toward -X from just outboard of the sill; stowed
    // it lies level, slid in toward +X.
    BoardingLadder::pose(r, 1.0f);
    const Transform out = r.root->transform();
    const Vec3 down = glm::normalize(out.basis[2]);
    EXPECT_NEAR(down.x, -std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(down.y, -std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(out.origin.x, -1.08f, 1e-4f);
    EXPECT_NEAR(out.origin.y, 1.41f, 1e-4f);
    EXPECT_NEAR(out.xform(Vec3(0, 0, r.length)).y, 0.02f + 0.02f, 0.03f);  // its foot at the ground
    BoardingLadder::pose(r, 0.0f);
    const Transform in = r.root->transform();
    EXPECT_NEAR(glm::normalize(in.basis[2]).y, 0.0f, 1e-4f);
    EXPECT_GT(in.origin.x, -1.0f + 0.8f * r.length - 0.1f);
}

TEST_F(HeliWorld, LaddersComeOutOnlyWhenParked) {
    make("heli_attack");
    ASSERT_EQ(heli->ladders().size(), 2u);
    EXPECT_EQ(heli->ladders()[0].root->name(), "Ladder_L");
    EXPECT_EQ(heli->ladders()[1].root->name(), "Ladder_R");
    heli->toggle_ramp();  // the canopy
    frames(57);           // 0.95 s
    for (const LadderRecord& l : heli->ladders()) EXPECT_EQ(l.t, 1.0f);
    EXPECT_LT(heli->movers[size_t(heli->ramp_mover())].open, 1.0f);  // the canopy takes 1.6 s
    // Lifting off folds them away while the canopy stays open.
    heli->engine_on = true;
    heli->set_rpm(1.0f);
    heli->piloted = true;
    heli->collective = 1.0f;
    frames(120);
    EXPECT_FALSE(heli->get_grounded());
    for (const LadderRecord& l : heli->ladders()) {
        EXPECT_EQ(l.t, 0.0f);
        EXPECT_FALSE(l.root->visible());
    }
    EXPECT_EQ(heli->movers[size_t(heli->ramp_mover())].open, 1.0f);

    // The transport's door ladders follow their doors; the cargo helicopter has none.
    make("heli_transport", Vec3(40, 0.02f, 0));
    ASSERT_EQ(heli->ladders().size(), 2u);
    heli->toggle_door("Door_R");
    frames(60);
    for (const LadderRecord& l : heli->ladders()) EXPECT_EQ(l.t, l.door == "Door_R" ? 1.0f : 0.0f) << l.door;
    make("heli_cargo", Vec3(-60, 0.02f, 0));
    EXPECT_TRUE(heli->ladders().empty());
}

TEST_F(HeliWorld, RampOpensInFiveSecondsAndStopsOnWhatIsInItsWay) {
    make("heli_cargo");
    const int r = heli->ramp_mover();
    ASSERT_GE(r, 0);
    EXPECT_EQ(heli->movers[size_t(r)].name, "Ramp");
    heli->toggle_ramp();
    frames(240);
    EXPECT_LT(heli->movers[size_t(r)].open, 1.0f);
    frames(61);
    EXPECT_EQ(heli->movers[size_t(r)].open, 1.0f);
    // A crate on the lowered ramp holds it while it is there.
    const Transform t = heli->global_transform();
    auto* crate = base->add<RigidBody>("Crate");
    crate->set_mass(40.0f);
    crate->add_shape(Shape::box(Vec3(1.0f)));
    crate->set_collision_layer(8);
    crate->set_collision_mask(1);  // the guard sees it; the helicopter is not pushed by it
    crate->set_freeze_mode(RigidBody::FreezeMode::Kinematic);
    crate->set_freeze(true);
    crate->set_global_position(t.xform(Vec3(0.0f, 0.7f, -4.6f)));
    frames(2);
    heli->toggle_ramp();
    frames(120);
    const float held = heli->movers[size_t(r)].open;
    EXPECT_GT(held, 0.8f);
    frames(60);
    EXPECT_EQ(heli->movers[size_t(r)].open, held);
    crate->queue_free();
    frames(310);
    EXPECT_EQ(heli->movers[size_t(r)].open, 0.0f);
}

TEST_F(HeliWorld, VolumesDoorsAndSlots) {
    make("heli_cargo");
    const Transform t = heli->global_transform();
    const Vec3 on_ramp = t.xform(Vec3(0.0f, 1.0f, -5.0f));
    EXPECT_FALSE(heli->cabin_contains(on_ramp));
    heli->toggle_ramp();
    EXPECT_TRUE(heli->cabin_contains(on_ramp));  // the command counts, not the ramp's place
    EXPECT_TRUE(heli->hold_contains(t.xform(Vec3(0.0f, 2.0f, 3.0f))));
    // Five slots in a row, none over the floor opening.
    ASSERT_NE(heli->cargo(), nullptr);
    const float zs[] = {-1.97f, 1.81f, 3.07f, 4.33f, 5.59f};
    ASSERT_EQ(heli->cargo()->slots.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const Vec3 o = heli->cargo()->slots[i].xform.origin;
        EXPECT_NEAR(o.x, -0.63f, 1e-3f);
        EXPECT_NEAR(o.z, zs[i], 1e-3f);
        EXPECT_TRUE(o.z + 0.63f < -0.8f || o.z - 0.63f > 0.8f);
    }

    make("heli_transport", Vec3(60, 0.02f, 0));
    const Transform tt = heli->global_transform();
    EXPECT_FALSE(heli->hold_contains(tt.xform(Vec3(0, 1.5f, 1.0f))));
    EXPECT_TRUE(heli->cabin_contains(tt.xform(Vec3(0, 1.5f, 1.0f))));
    // Standing by the left door: it is the one named, and it gives a way out only when 80 % open.
    const Vec3 feet = tt.xform(Vec3(1.5f, 0.0f, 1.1f));
    EXPECT_EQ(heli->near_door(feet), "Door_L");
    Helicopter::Mover* door = heli->mover("Door_L");
    ASSERT_NE(door, nullptr);
    for (const auto& [open, way] : {std::pair{0.7f, false}, std::pair{0.8f, true}}) {
        door->open = open;
        EXPECT_EQ(std::isfinite(heli->door_exit(feet).x), way) << open;
    }
    EXPECT_NEAR(heli->door_exit(feet).y, tt.origin.y + 0.9f, 1e-3f);
    // The attack helicopter carries nobody in a cabin.
    make("heli_attack", Vec3(-60, 0.02f, 0));
    EXPECT_FALSE(heli->cabin_contains(heli->global_transform().xform(Vec3(0, 1.6f, 3.0f))));
}

TEST_F(HeliWorld, PilotKeysCanopyAndEngines) {
    make("heli_attack");
    // Real mode: the canopy keeps the crew out until more than 80 % open; no engine start.
    Helicopter::Mover& canopy = heli->movers[size_t(heli->ramp_mover())];
    for (const auto& [open, may] : {std::pair{0.8f, false}, std::pair{0.81f, true}}) {
        canopy.open = open;
        EXPECT_EQ(heli->can_enter("pilot"), may) << open;
    }
    heli->occupy("pilot", pilot);
    EXPECT_TRUE(heli->piloted);
    EXPECT_FALSE(heli->engine_on);
    // Collective from Shift and Ctrl, none once let go; the touch lever wins while shown.
    in().feed_action("throttle_up", true);
    fly(1);
    EXPECT_EQ(heli->collective, 1.0f);
    in().feed_action("throttle_up", false);
    fly(1);
    EXPECT_EQ(heli->collective, 0.0f);
    game::InputActions::of(tree.get())->touch_lever = -1.0;
    fly(1);
    EXPECT_EQ(heli->collective, -1.0f);
    game::InputActions::of(tree.get())->touch_lever = std::nan("");
    // X: a tap latches acro, a hold gives it only while held.
    struct Press {
        int ticks;
        bool latched_after;
    };
    for (const Press& p : {Press{12, true}, Press{30, true}, Press{12, false}}) {
        in().feed_key(SDL_SCANCODE_X, true);
        fly(p.ticks);
        EXPECT_TRUE(heli->acro) << p.ticks;
        in().feed_key(SDL_SCANCODE_X, false);
        fly(1);
        EXPECT_EQ(heli->acro_latched(), p.latched_after) << p.ticks;
        EXPECT_EQ(heli->acro, p.latched_after) << p.ticks;
    }
    // I starts and stops the engines.
    in().feed_action("engines", true);
    fly(1);
    in().feed_action("engines", false);
    EXPECT_TRUE(heli->engine_on);
    // Leaving lets go of the controls and stands the pilot beside the cockpit.
    heli->collective = 1.0f;
    const Vec3 out = heli->vacate("pilot");
    EXPECT_FALSE(heli->piloted);
    EXPECT_EQ(heli->collective, 0.0f);
    EXPECT_TRUE(heli->engine_on);
    EXPECT_NEAR(glm::length(out - heli->global_transform().xform(Vec3(1.75f, 0.05f, 4.5f))), 0.0f, 1e-3f);

    // Simple mode: the pilot's seat starts the engines, but not on a wreck.
    settings->set_mode("simple");
    make("heli_transport", Vec3(60, 0.02f, 0));
    heli->occupy("pilot", pilot);
    EXPECT_TRUE(heli->engine_on);
    heli->vacate("pilot");
    heli->engine_on = false;
    game::Damage::of(heli)->hit(1e6f, heli->global_position());
    heli->occupy("pilot", pilot);
    EXPECT_FALSE(heli->engine_on);
}

TEST_F(HeliWorld, NetworkStateMovesThePuppetsParts) {
    make("heli_cargo");
    ASSERT_EQ(heli->movers.size(), 3u);  // the ramp, then the two hatches
    heli->toggle_door("Hatch_L");
    frames(100);
    game::VehicleNetState s = heli->net_state();
    ASSERT_EQ(s.movers.size(), 3u);
    EXPECT_EQ(s.movers[1], 1.0f);
    heli->set_puppet(true);
    game::VehicleNetState in;
    in.flags = game::VF_ENGINE | game::VF_GROUND;
    in.rpm = 0.7f;
    in.movers = {0.9f, 0.2f};  // fewer than it has: the rest stay as they are
    heli->net_apply(in);
    EXPECT_TRUE(heli->engine_on);
    EXPECT_EQ(heli->ramp_target, 1.0f);
    EXPECT_EQ(heli->movers[0].target, 1.0f);
    EXPECT_EQ(heli->movers[1].target, 0.0f);
    EXPECT_EQ(heli->movers[2].target, 0.0f);
    heli->set_puppet(false);
    EXPECT_FLOAT_EQ(heli->get_rpm(), 0.7f);  // the rotor goes on at the owner's last speed
}

TEST_F(HeliWorld, TransportTakesOffFliesAKilometreAndLands) {
    make("heli_transport");
    heli->occupy("pilot", pilot);
    heli->engine_on = true;
    const Vec3 goal(-600.0f, 0.0f, 800.0f);
    testheli::Autopilot ap(goal, 35.0f);
    int t = 0;
    for (; t < 60 * 240 && ap.phase() != testheli::Autopilot::Down; ++t) {
        ap.fly(*heli);
        tree->step(1);
    }
    ASSERT_EQ(ap.phase(), testheli::Autopilot::Down) << "stuck after " << t / 60 << " s";
    for (const char* disc : {"RotorDisc_Main", "RotorDisc_Tail"})
        EXPECT_TRUE(game::ModelKit::find(heli->model.get(), disc)->visible()) << disc;  // the turning rotors' blur
    const Vec3 at = heli->global_position();
    EXPECT_LT(glm::length(Vec2(at.x - goal.x, at.z - goal.z)), 8.0f);
    EXPECT_FALSE(game::Damage::wrecked(heli));
    EXPECT_GT(game::Damage::of(heli)->hp, 0.9f * game::Damage::of(heli)->max_hp);
}
