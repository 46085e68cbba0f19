// The cargo plane on a flat headless world: what it builds from its model, the cabin and hold
// volumes, the gear's states, the ramp and its guard, the doors and their ladders, the pilot's
// keys, leaving the seat, and its network state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "engine/audio/audio_player.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/physics/shape.h"
#include "engine/render/render_nodes.h"
#include "game/cargo/cargo_hold.h"
#include "game/combat/damage.h"
#include "game/core/settings.h"
#include "game/net/net_codec.h"
#include "game/core/input_actions.h"
#include "game/vehicles/cargo_plane.h"
#include "tests/support/fixture_car.h"
#include "tests/support/world_build.h"

using namespace eng;
using game::CargoPlane;

namespace {

// Runs the pilot's control in the tick, ahead of the plane, while it has one.
class PilotKeys : public Node {
public:
    CargoPlane* plane = nullptr;
    PilotKeys() : Node("PilotKeys") {
        set_physics_process(true);
        set_physics_process_priority(-1);
    }

protected:
    void _physics_process(double delta) override {
        if (plane) plane->control(delta);
    }
};

struct PlaneWorld : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    InputMap* input = nullptr;
    Node3D* base = nullptr;
    CargoPlane* plane = nullptr;
    Node* pilot = nullptr;
    PilotKeys* pilot_keys = nullptr;

    void SetUp() override {
        tree = std::make_unique<SceneTree>();
        input = InputMap::install(*tree);
        game::InputActions::install(*tree);
        base = tree->root()->add<Node3D>("Base");
        testcar::add_ground(base, true);
        plane = base->add<CargoPlane>();
        plane->build();
        tree->step(120);
        pilot = tree->root()->add<Node>("Pilot");
        pilot_keys = tree->root()->add<PilotKeys>();
    }
    void TearDown() override { tree.reset(); }

    Vec3 at(const Vec3& local) const { return plane->global_transform().orthonormalized().xform(local); }
    // In the air, level and fast, nose along +Z.
    void airborne() {
        plane->set_global_transform(Transform(Vec3(0, 600, 0)));
        plane->set_linear_velocity(Vec3(0, 0, 85));
        plane->engine_on = true;
        plane->throttle = 0.7f;
        plane->set_rpm(0.8f);
        plane->wake();
        tree->step(2);
    }
    // Holds the actions for one tick and runs the pilot's control for it.
    void keys(std::initializer_list<const char*> held) {
        for (const char* a : held) input->feed_action(a, true);
        pilot_keys->plane = plane;
        tree->step(1);
        pilot_keys->plane = nullptr;
        for (const char* a : held) input->feed_action(a, false);
    }
};

}  // namespace

TEST_F(PlaneWorld, BuildsFromItsModel) {
    EXPECT_EQ(plane->name(), "CargoPlane");
    ASSERT_EQ(plane->seat_list().size(), 2u);
    EXPECT_EQ(plane->seat_list()[0]->id, "pilot");
    EXPECT_TRUE(plane->seat_list()[0]->drive);
    EXPECT_EQ(plane->seat_list()[1]->id, "copilot");
    EXPECT_FALSE(plane->seat_list()[1]->drive);
    // On the cockpit floor behind the seats.
    ASSERT_TRUE(plane->stand());
    EXPECT_NEAR(plane->stand()->position().z, 8.6f - 1.1f, 0.01f);
    EXPECT_EQ(plane->leg_count(), 3);
    EXPECT_EQ(plane->strut_count(), 3);
    ASSERT_EQ(plane->doors.size(), 2u);
    for (const auto& d : plane->doors) EXPECT_TRUE(d.ladder.valid()) << d.name;
    EXPECT_TRUE(plane->ramp.valid());
    for (const char* n : {"Prop_L", "Prop_R", "Aileron_L", "Elevator", "Rudder", "Flap_R", "Yoke_L", "Throttle_R"})
        EXPECT_TRUE(plane->part(n)) << n;
    EXPECT_EQ(plane->gauges.list.size(), 6u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(plane->prop_sound(i) && plane->prop_sound(i)->stream()) << i;
        EXPECT_TRUE(plane->turbine_sound(i) && plane->turbine_sound(i)->stream()) << i;
    }
    // One row of five slots along the floor's right side.
    ASSERT_TRUE(plane->cargo());
    const float zs[] = {-2.77f, -1.51f, -0.25f, 1.01f, 2.27f};
    ASSERT_EQ(plane->cargo()->slots.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(plane->cargo()->slots[i].xform.origin.x, -0.515f, 1e-3f);
        EXPECT_NEAR(plane->cargo()->slots[i].xform.origin.y, 1.45f, 1e-3f);
        EXPECT_NEAR(plane->cargo()->slots[i].xform.origin.z, zs[i], 1e-3f);
    }
    // It stands on its wheels, the origin at the ground.
    EXPECT_TRUE(plane->get_on_ground());
    EXPECT_NEAR(plane->global_position().y, 0.0f, 0.12f);
    EXPECT_EQ(plane->camera_distance(), 32.0f);
}

TEST_F(PlaneWorld, CabinAndHoldVolumes) {
    struct Case {
        Vec3 p;
        bool cabin_shut, cabin_open, hold;
    };
    const Case cases[] = {
        {{0, 2, 0}, true, true, true},
        {{0, 2, 7}, true, true, false},        // the cabin's front, not the hold
        {{0, 0.5f, -7}, false, true, false},   // on the ramp: cabin only with it open
        {{0, 2, -9}, false, true, false},
        {{1.3f, 4.2f, 5.9f}, true, true, true},
        {{1.4f, 2, 0}, false, false, false},   // outside the walls
        {{0, 4.4f, 0}, false, false, false},   // over the roof
        {{0, 2, 10}, false, false, false},     // ahead of the nose
        {{0, 0.5f, -10}, false, false, false}, // behind the ramp zone
    };
    auto check = [&](bool open) {
        for (const Case& c : cases) {
            EXPECT_EQ(plane->cabin_contains(at(c.p)), open ? c.cabin_open : c.cabin_shut) << c.p.x << " " << c.p.y << " " << c.p.z;
            EXPECT_EQ(plane->hold_contains(at(c.p)), c.hold) << c.p.x << " " << c.p.y << " " << c.p.z;
        }
    };
    // Turned and moved, the volumes go with it.
    plane->set_global_transform(Transform(Mat3(glm::mat3_cast(glm::angleAxis(1.1f, Vec3(0, 1, 0)))), Vec3(40, 0, -25)));
    check(false);
    plane->toggle_ramp();
    tree->step(60);  // a second: more than 5 % open
    EXPECT_GT(plane->ramp_open, 0.05f);
    EXPECT_LT(plane->ramp_open, 0.5f);
    check(true);
}

TEST_F(PlaneWorld, GearStaysDownOnTheGroundAndTravelsInTheAir) {
    EXPECT_EQ(plane->gear_state(), "down");
    plane->toggle_gear();
    EXPECT_FALSE(plane->gear_up) << "no retracting on the ground";
    airborne();
    ASSERT_FALSE(plane->get_on_ground());
    plane->toggle_gear();
    ASSERT_TRUE(plane->gear_up);
    tree->step(60);
    EXPECT_EQ(plane->gear_state(), "moving");
    EXPECT_FALSE(plane->gear_down()) << "the legs carry nothing once the gear moves";
    EXPECT_EQ(plane->hud_state().gear_state, "moving");
    tree->step(60 * 6 + 30);  // 7.5 s: up, the doors closing
    EXPECT_EQ(plane->gear_state(), "up");
    EXPECT_GT(plane->doors_t(), 0.4f);
    EXPECT_LT(plane->doors_t(), 0.9f);
    tree->step(60);
    EXPECT_EQ(plane->doors_t(), 0.0f);
    // Down again: the doors open first, then the legs come down; down only at the very end.
    plane->toggle_gear();
    tree->step(60 * 8);
    EXPECT_EQ(plane->doors_t(), 1.0f);
    EXPECT_GT(plane->gear_t, 0.0f);
    EXPECT_FALSE(plane->gear_down());
    tree->step(60 * 2);
    EXPECT_EQ(plane->gear_state(), "down");
    EXPECT_TRUE(plane->gear_down());
}

TEST_F(PlaneWorld, RampOpensAndWaitsForALoadWhenClosing) {
    plane->toggle_ramp();
    tree->step(60 * 6 + 10);
    EXPECT_EQ(plane->ramp_open, 1.0f);
    // A crate on the lowered ramp.
    auto* crate = base->add<RigidBody>("Crate");
    crate->set_mass(50.0f);
    crate->add_shape(Shape::box(Vec3(0.8f)));
    crate->set_global_position(at(Vec3(0, 1.2f, -7.5f)));
    tree->step(60);
    plane->toggle_ramp();
    tree->step(60 * 2);
    EXPECT_EQ(plane->ramp_open, 1.0f) << "held by the crate";
    crate->set_global_position(Vec3(200, 1, 200));
    tree->step(60 * 6 + 10);
    EXPECT_EQ(plane->ramp_open, 0.0f);
}

TEST_F(PlaneWorld, DoorsLaddersAndTheWayOut) {
    const auto& door = plane->doors[0];
    // Standing beside the left door, outside.
    const Vec3 feet = at(Vec3(1.6f, 0.0f, 6.4f) + Vec3(0, 0.45f, 0));
    EXPECT_EQ(plane->near_door(feet), door.name);
    EXPECT_EQ(plane->near_door(at(Vec3(6, 0, 0))), "");
    EXPECT_TRUE(std::isinf(plane->door_exit(feet).x)) << "shut";
    plane->toggle_door(door.name);
    tree->step(30);
    EXPECT_LT(plane->doors[0].open, 0.8f);
    EXPECT_TRUE(std::isinf(plane->door_exit(feet).x)) << "not open enough";
    tree->step(30);
    EXPECT_EQ(plane->doors[0].open, 1.0f);
    EXPECT_EQ(plane->doors[0].ladder_t, 1.0f);
    const Vec3 out = plane->global_transform().orthonormalized().xform_inv(plane->door_exit(feet));
    EXPECT_NEAR(out.x, 1.45f + 1.4f, 0.01f);
    EXPECT_NEAR(out.y, 1.45f, 0.01f);
    // Rolling at taxi speed folds the ladder away; standing again brings it out.
    plane->engine_on = true;
    plane->piloted = true;
    plane->taxi = 1.0f;
    tree->step(60 * 4);
    EXPECT_EQ(plane->doors[0].ladder_t, 0.0f);
    plane->taxi = 0.0f;
    plane->brake = true;
    tree->step(60 * 4);
    EXPECT_EQ(plane->doors[0].ladder_t, 1.0f);
    plane->toggle_door(door.name);
    tree->step(60);
    EXPECT_EQ(plane->doors[0].ladder_t, 0.0f);
}

TEST_F(PlaneWorld, ThePilotsKeys) {
    plane->occupy("pilot", pilot);
    EXPECT_TRUE(plane->piloted);
    EXPECT_FALSE(plane->engine_on) << "the real mode starts no engines";
    keys({"engines"});
    EXPECT_TRUE(plane->engine_on);
    // The throttle keys: 0.35 a second, kept where they were left.
    for (int i = 0; i < 60; ++i) keys({"throttle_up"});
    EXPECT_NEAR(plane->throttle, 0.35f, 0.01f);
    keys({});
    EXPECT_NEAR(plane->throttle, 0.35f, 0.01f);

    struct Case {
        float throttle;
        bool air;
        const char* key;
        float elevator, aileron, rudder, taxi;
    };
    const Case cases[] = {
        {0.0f, false, "move_forward", 0, 0, 0, 1},     // on idle, W taxies
        {0.0f, false, "move_back", 0, 0, 0, -1},
        {0.02f, false, "move_forward", -1, 0, 0, 0},   // with power, W is the stick
        {0.5f, false, "move_right", 0, 1, 1, 0},       // on the ground D steers the nose wheel too
        {0.0f, false, "move_right", 0, 0, 1, 0},       // taxiing: the rudder only
        {0.5f, true, "move_right", 0, 1, 0, 0},
        {0.5f, true, "rudder_left", 0, 0, -1, 0},
        {0.5f, true, "move_back", 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        if (c.air) airborne();
        plane->throttle = c.throttle;
        keys({c.key});
        EXPECT_FLOAT_EQ(plane->elevator, c.elevator) << c.key << " at " << c.throttle << (c.air ? " aloft" : "");
        EXPECT_FLOAT_EQ(plane->aileron, c.aileron) << c.key << " at " << c.throttle << (c.air ? " aloft" : "");
        EXPECT_FLOAT_EQ(plane->rudder, c.rudder) << c.key << " at " << c.throttle << (c.air ? " aloft" : "");
        EXPECT_FLOAT_EQ(plane->taxi, c.taxi) << c.key << " at " << c.throttle << (c.air ? " aloft" : "");
    }
    // The touch lever's reverse notch: no throttle, brakes on.
    game::InputActions::of(plane)->touch_lever = -0.2;
    keys({});
    EXPECT_EQ(plane->throttle, 0.0f);
    EXPECT_TRUE(plane->brake);
    game::InputActions::of(plane)->touch_lever = std::nan("");
    // Leaving in flight keeps the throttle and the engines; the stick returns to neutral.
    plane->throttle = 0.6f;
    keys({"move_back", "move_right", "rudder_right"});
    const Vec3 stand = plane->vacate("pilot");
    EXPECT_FALSE(plane->piloted);
    EXPECT_TRUE(plane->engine_on);
    EXPECT_FLOAT_EQ(plane->throttle, 0.6f);
    EXPECT_EQ(plane->elevator, 0.0f);
    EXPECT_EQ(plane->aileron, 0.0f);
    EXPECT_EQ(plane->rudder, 0.0f);
    EXPECT_LT(glm::length(stand - plane->stand()->global_position()), 1e-3f);
    EXPECT_TRUE(plane->can_exit("pilot"));
}

TEST_F(PlaneWorld, NetworkStateAndPuppet) {
    plane->toggle_ramp();
    plane->toggle_door("Door_R");
    tree->step(60);
    const game::VehicleNetState s = plane->net_state();
    // The ramp, the flaps, each door, then the gear.
    ASSERT_EQ(s.movers.size(), 5u);
    EXPECT_NEAR(s.movers[0], plane->ramp_open, 1e-6f);
    EXPECT_EQ(s.movers[3], 1.0f);
    EXPECT_EQ(s.movers[4], 0.0f);
    EXPECT_TRUE(s.has(game::VF_GROUND));

    auto* copy = base->add<CargoPlane>("Copy");
    copy->build();
    copy->set_global_position(Vec3(80, 0, 0));
    copy->set_puppet(true);
    game::VehicleNetState in = s;
    in.flags = game::VF_ENGINE;  // aloft
    in.rpm = 0.7f;
    in.axes[1] = 0.8f;
    in.movers = {1.0f, 0.4f, 1.0f, 0.0f, 1.0f};
    // Through the wire, which carries six movers: the sixth is nobody's.
    const int kind = game::NetCodec::K_PLANE;
    in = game::VehicleNetState::from_codec(game::NetCodec::decode(kind, game::NetCodec::encode(kind, in.to_codec())));
    ASSERT_EQ(in.movers.size(), 6u);
    copy->net_apply(in);
    EXPECT_TRUE(copy->engine_on);
    EXPECT_EQ(copy->ramp_target, 1.0f);
    EXPECT_EQ(copy->doors[0].target, 1.0f);
    EXPECT_EQ(copy->doors[1].target, 0.0f);
    EXPECT_TRUE(copy->gear_up);
    EXPECT_NEAR(copy->throttle, 0.8f, 0.01f);
    EXPECT_NEAR(copy->rpm_now(), 0.7f, 0.01f);
    EXPECT_FALSE(copy->on_ground_now());
    // Too few movers to carry the gear: the puppet keeps its own command.
    in.movers = {0.0f, 0.0f, 0.0f, 0.0f};
    copy->net_apply(in);
    EXPECT_TRUE(copy->gear_up);
    EXPECT_EQ(copy->ramp_target, 0.0f);
    // Handed back: the engines go on at the owner's last speed.
    copy->set_puppet(false);
    EXPECT_NEAR(copy->get_rpm(), 0.7f, 0.01f);
}

TEST_F(PlaneWorld, TheSimpleModeStartsTheEnginesOfAPlaneThatIsNoWreck) {
    auto* settings = game::Settings::install(*tree, std::make_unique<game::Settings>(testing::TempDir() + "/plane_settings"));
    settings->mode = "simple";
    plane->occupy("pilot", pilot);
    EXPECT_TRUE(plane->engine_on);
    plane->vacate("pilot");
    plane->engine_on = false;
    game::Damage::setup(plane, CargoPlane::HP, CargoPlane::K_IMPACT)->dead = true;
    plane->occupy("pilot", pilot);
    EXPECT_TRUE(plane->piloted);
    EXPECT_FALSE(plane->engine_on) << "a wreck stays dead";
}

TEST(PlaneSound, MuffledWithTheViewInsideTheCabin) {
    SceneTree tree;
    InputMap::install(tree);
    game::InputActions::install(tree);
    auto* main = testworld::build(tree, {});
    ASSERT_TRUE(main->ready());
    testcar::add_ground(main, true);
    auto* plane = main->add<CargoPlane>();
    plane->build();
    auto* cam = main->add<Camera>("Camera");
    main->world().camera = cam;
    cam->set_position(Vec3(40, 3, 0));
    plane->engine_on = true;
    plane->brake = true;
    plane->set_rpm(0.8f);
    plane->throttle = (0.8f - native::AircraftBody::IDLE_RPM) / (1.0f - native::AircraftBody::IDLE_RPM);
    tree.step(30);
    EXPECT_EQ(plane->muffle(), 0.0f);
    const float prop = plane->prop_sound(0)->volume_db(), turbine = plane->turbine_sound(1)->volume_db();
    EXPECT_NEAR(plane->prop_sound(0)->lowpass_hz(), 15000.0f, 1.0f);
    // A third of a second after the view moves into the hold, fully muffled.
    cam->set_global_position(plane->global_transform().xform(Vec3(0, 2.5f, 2.0f)));
    tree.step(21);
    EXPECT_EQ(plane->muffle(), 1.0f);
    EXPECT_NEAR(plane->prop_sound(0)->volume_db(), prop - 5.0f, 0.2f);
    EXPECT_NEAR(plane->turbine_sound(1)->volume_db(), turbine - 8.0f, 0.2f);
    EXPECT_NEAR(plane->prop_sound(0)->lowpass_hz(), 2200.0f, 1.0f);
}
