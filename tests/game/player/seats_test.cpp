// The player and a car's seats in a small headless world, keys fed through the input map:
// entering with F, driving through the seat, leaving refused at speed, the exit point when it
// is blocked, switching seats and the seat search's reach.
#include <gtest/gtest.h>

#include <SDL_events.h>

#include "support/world_build.h"

#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/physics/physics_world.h"
#include "game/combat/command_post.h"
#include "game/core/input_actions.h"
#include "game/player/camera_rig.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "tests/support/fixture_car.h"

using namespace eng;
using game::CameraRig;
using game::Player;
using game::PlayerSeats;
using testcar::FixtureCar;

namespace {

// Runs the player's seat, post, light and door keys against real cars in a headless scene,
// stepping time by hand so that each check lands on a known tick. SetUp builds a new tree for each
// test: ground, world, a car given 30 steps to settle, then the player with its seats and camera
// rig. A test usually places the player with stand, measured from a marker on the car, sends keys
// with press, and reads the outcome from the seats, the car's own seat records and the rig.
// TearDown resets the tree alone, so the raw pointers must not be used after it.
struct SeatWorld : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    InputMap* input = nullptr;
    game::MainScene* main = nullptr;
    Player* player = nullptr;
    PlayerSeats* seats = nullptr;
    CameraRig* rig = nullptr;
    FixtureCar* car = nullptr;

    void SetUp() override {
        tree = std::make_unique<SceneTree>();
        input = InputMap::install(*tree);
        game::InputActions::install(*tree);
        testcar::add_ground(tree->root(), true)->set_collision_layer(1);
        main = testworld::build(*tree, {});
        input->set_mouse_mode(InputMap::MouseMode::Visible);
        car = main->add<FixtureCar>();
        car->build();
        tree->step(30);  // the car settles on its wheels
        player = main->add<Player>();
        player->build();
        seats = PlayerSeats::attach(*player);
        // Cars reach the player through this list; tests that build their own car add it here as
        // well.
        player->vehicles.push_back(car);
        rig = main->add<CameraRig>();
        rig->setup(player);
    }
    void TearDown() override { tree.reset(); }

    // Takes the position of the feet and turns the player to yaw 0. Two ticks pass before it
    // returns, so a test that needs the exact place reads global_position afterwards.
    void stand(const Vec3& feet) {
        player->place(feet, 0.0f);
        tree->step(2);
    }
    // One tick with the action down and one with it up, so the next press counts as a new one.
    // What shows only while the key is held is gone on return; such checks feed the action by
    // hand.
    void press(const char* action) {
        input->feed_action(action, true);
        tree->step(1);
        input->feed_action(action, false);
        tree->step(1);
    }
    // The name must be that of a Node3D in the car, as the cast is used directly. The position is
    // read at each call, so it follows a car that has moved.
    Vec3 marker(const char* name) const { return dynamic_cast<Node3D*>(car->get_node(name))->global_position(); }
};

// The view a command post opens, as the player's key sees it.
struct FakePostView : Node, game::PostView {
    FakePostView() : Node("FakePostView") {}
    // Doubles as the open state: nothing empties it, so after the first post the view counts as
    // open for the rest of the test.
    std::vector<const game::CommandPost*> opened;
    bool open_at(game::CommandPost& post) override {
        opened.push_back(&post);
        return true;
    }
    bool is_open() const override { return !opened.empty(); }
};

}  // namespace

// Within reach of a post the interact key opens its view instead of taking a seat.
TEST_F(SeatWorld, AtACommandPostTheInteractKeyOpensItsView) {
    auto* view = main->add<FakePostView>();
    main->world().get<game::PostViews>().view = game::RoleRef<game::PostView>(view);
    // 30 m off the car no seat is in reach, so the key can only concern the post.
    const Vec3 spot = marker("Exit_L") + Vec3(30.0f, 0.0f, 0.0f);
    stand(spot);
    const Vec3 feet = player->global_position();
    // First 3.5 m from the feet, then moved to 1 m. The test thus places the reach somewhere
    // between the two without fixing its exact value.
    auto* post = game::CommandPost::make(main->world(), eng::Transform(eng::Mat3(1.0f), feet + Vec3(3.5f, 0.3f, 0.0f)), 0);
    press("interact");
    EXPECT_TRUE(view->opened.empty()) << "out of reach";
    post->set_global_position(feet + Vec3(1.0f, 0.3f, 0.0f));
    press("interact");
    ASSERT_EQ(view->opened.size(), 1u);
    EXPECT_EQ(view->opened[0], post);
    EXPECT_FALSE(seats->seated());
}

TEST_F(SeatWorld, EntersDrivesRefusesToLeaveAtSpeedAndStandsAtTheExitFacingForward) {
    stand(marker("Exit_L") + Vec3(0.3f, 0.0f, 0.0f));
    EXPECT_EQ(seats->hint(), "HINT_ENTER_JEEP");
    press("interact");
    ASSERT_TRUE(seats->seated());
    EXPECT_EQ(seats->seat()->id, "driver");
    EXPECT_EQ(car->seat("driver")->who.get(), player);
    EXPECT_EQ(rig->vehicle.get(), car);
    EXPECT_EQ(rig->seat, car->seat("driver"));
    // The player's position is at the feet, so EYE is added before comparing with the seat's eye
    // marker.
    EXPECT_NEAR(glm::length(player->global_position() + Vec3(0, Player::EYE, 0) - marker("Eye_Driver")), 0.0f, 0.05f);
    EXPECT_EQ(seats->hint(), "HINT_EXIT");
    tree->step(1);
    EXPECT_EQ(player->hint(), eng::tr("HINT_EXIT")) << "the player shows it translated";

    // The drive seat steers the car through its own control.
    Vec3 start = car->global_position();
    car->key_drive = 1.0f;
    // The tick limit makes a car that won't drive fail at the assertion below instead of looping
    // for ever. The absolute value lets the test work whichever sign the speed has.
    for (int i = 0; i < 600 && std::fabs(car->forward_speed()) < 6.0f; ++i) tree->step(1);
    ASSERT_GT(std::fabs(car->forward_speed()), game::CarContract::EXIT_SPEED);
    EXPECT_GT(glm::length(car->global_position() - start), 3.0f);
    // Wider than the 0.05 allowed at rest: at 6 m/s, a lag of a sixtieth of a second is already
    // 0.1 m.
    EXPECT_NEAR(glm::length(player->global_position() + Vec3(0, Player::EYE, 0) - marker("Eye_Driver")), 0.0f, 0.3f)
        << "the body rides in the seat";

    // Held by hand instead of through press, because the refusal hint is gone again once the key
    // is up, as the check after the release shows.
    input->feed_action("interact", true);
    tree->step(1);
    EXPECT_TRUE(seats->seated()) << "too fast to get out";
    EXPECT_EQ(seats->hint(), "HINT_EXIT_AIR");
    input->feed_action("interact", false);
    tree->step(1);
    EXPECT_EQ(seats->hint(), "");

    car->key_drive = 0.0f;
    car->key_brake = true;
    for (int i = 0; i < 900 && std::fabs(car->forward_speed()) > 0.2f; ++i) tree->step(1);
    press("interact");
    ASSERT_FALSE(seats->seated());
    EXPECT_TRUE(car->seat("driver")->free());
    EXPECT_EQ(rig->vehicle.get(), nullptr);
    Vec3 exit = marker("Exit_L");
    // Only the horizontal distance counts here; the height is checked after 30 more ticks, when
    // the player has had time to come down.
    EXPECT_LT(glm::length(Vec2(player->global_position().x - exit.x, player->global_position().z - exit.z)), 0.3f);
    // The player's yaw 0 looks along -Z; the car faces +Z: the forwards agree.
    Vec3 car_fwd = car->global_transform().orthonormalized().basis[2];
    // The car's forward is flattened and normalised so that its pitch doesn't count. A dot product
    // of 0.99 allows about 8 degrees between the two.
    EXPECT_GT(glm::dot(Player::forward_of(player->yaw), glm::normalize(Vec3(car_fwd.x, 0, car_fwd.z))), 0.99f);
    tree->step(30);
    EXPECT_LT(std::fabs(player->global_position().y - exit.y), 0.3f) << "stands on the ground, not in the car";
}

TEST_F(SeatWorld, ABlockedExitPutsThePlayerAtAFreeOne) {
    stand(marker("Exit_L") + Vec3(0.3f, 0.0f, 0.0f));
    press("interact");
    ASSERT_TRUE(seats->seated());
    // Added only once the player is seated, so it can't get in the way of entering.
    auto* wall = main->add<StaticBody>("Wall");
    wall->set_collision_layer(1);
    wall->add_shape(Shape::box(Vec3(1.0f, 3.0f, 2.0f)));
    wall->set_global_position(marker("Exit_L") + Vec3(0.4f, 1.5f, 0.0f));
    tree->step(2);
    press("interact");
    ASSERT_FALSE(seats->seated());
    Vec3 feet = player->global_position();
    EXPECT_GT(glm::length(Vec2(feet.x - marker("Exit_L").x, feet.z - marker("Exit_L").z)), 1.0f)
        << "not inside the wall";
    EXPECT_LT(feet.y, 1.0f) << "not on the roof either: another side is free";
}

TEST_F(SeatWorld, SwitchSeatMovesToTheNextFreeSeatAndAFullCarKeepsHim) {
    stand(marker("Exit_R") + Vec3(-0.3f, 0.0f, 0.0f));
    press("interact");
    ASSERT_TRUE(seats->seated());
    EXPECT_EQ(seats->seat()->id, "passenger");
    // The driver's seat is free too, yet the next one is rear_l: the search goes on from the
    // present seat and doesn't restart at the front.
    press("switch_seat");
    EXPECT_EQ(seats->seat()->id, "rear_l");
    EXPECT_TRUE(car->seat("passenger")->free());
    Node other("Other");
    car->occupy("rear_r", &other);
    car->occupy("driver", &other);
    car->occupy("passenger", &other);
    press("switch_seat");
    EXPECT_EQ(seats->seat()->id, "rear_l") << "no free seat: he stays";
    EXPECT_EQ(car->seat("rear_l")->who.get(), player);
    // Empties the seats before other goes out of scope, since the car lives on until TearDown.
    car->vacate("driver");
    car->vacate("passenger");
    car->vacate("rear_r");
}

TEST_F(SeatWorld, SeatSearchReachAndOccupiedSeats) {
    struct Case {
        // Added along the world's x axis. At 2.4 the ground distance alone exceeds the 2.3 reach,
        // whatever the marker's height; at 2.0 about 1.1 m is left for the height difference.
        Vec3 offset;  // from the driver's entry marker
        bool driver_taken;
        const char* want;  // "" for no seat
    } cases[] = {
        {Vec3(0.3f, 0, 0), false, "driver"},
        // Measured from 0.9 above the feet to the entry marker: radius 1.4 + 0.9 reaches 2.3.
        {Vec3(2.0f, 0, 0), false, "driver"},
        {Vec3(2.4f, 0, 0), false, ""},
        {Vec3(0.3f, 0, 0), true, "rear_l"},    // the driver's seat is taken: the rear door is in reach
    };
    Node other("Other");
    for (const auto& c : cases) {
        if (c.driver_taken) car->occupy("driver", &other);
        stand(marker("Exit_L") + c.offset);
        auto f = seats->nearest_seat();
        // A search that finds nothing tests false, so the seat is read only when there is one.
        EXPECT_EQ(f ? f.seat->id : std::string(), c.want) << "offset " << c.offset.x << " taken " << c.driver_taken;
        // Freed again so that each row starts with an empty car.
        if (c.driver_taken) car->vacate("driver");
    }
    // F with no seat near does nothing.
    stand(marker("Exit_L") + Vec3(6, 0, 0));
    press("interact");
    EXPECT_FALSE(seats->seated());
}

TEST_F(SeatWorld, TheNetworkRecordTellsTheStanceTheSeatAndTheGait) {
    stand(Vec3(6, 0.05f, 0));
    tree->step(10);
    struct Case {
        int stance;
        // The speeds lie well inside each gait: the table only places the idle limit between 0.1
        // and 2.0 and the run limit between 2.0 and 5.0.
        float speed;
        int anim;
    };
    // A crouched walker is crouching, not walking; standing, the gait goes by speed.
    for (Case c : {Case{1, 1.0f, netp::A_CROUCH}, Case{2, 0.4f, netp::A_PRONE}, Case{0, 0.1f, netp::A_IDLE},
                   Case{0, 2.0f, netp::A_WALK}, Case{0, 5.0f, netp::A_RUN}}) {
        player->set_stance(c.stance, true);
        // No tick runs between this and net_state, so movement can't alter the speed under test.
        player->velocity = Vec3(c.speed, 0, 0);
        EXPECT_EQ(player->net_state().anim, c.anim) << c.stance << " " << c.speed;
    }
    player->set_stance(0, true);
    player->yaw = 3.5f;  // beyond pi: wrapped on the wire
    netp::State s = player->net_state();
    netp::State back = netp::decode(netp::K_PLAYER, netp::encode(netp::K_PLAYER, s));
    EXPECT_NEAR(back.pos.x, 6.0f, 1e-4f);
    // 3.5 - 6.2832 = -2.7832, the same heading brought into the range from -pi to pi.
    EXPECT_NEAR(back.yaw, 3.5f - 2.0f * eng::PI, 1e-3f);
    EXPECT_EQ(back.anim, s.anim);
    EXPECT_EQ(back.carrier, 0);

    // Seated directly, without key or reach, as only the record matters here. The velocity set
    // next is not zero, so the zero in the record must come from being seated.
    seats->sit(car, car->seat("driver"));
    player->velocity = Vec3(3, 0, 0);
    s = player->net_state();
    EXPECT_EQ(s.anim, netp::A_SIT_DRIVE);
    EXPECT_EQ(s.vel, Vec3(0.0f)) << "no velocity while seated";
    EXPECT_EQ(s.gun, 0);
    EXPECT_EQ(s.carrier, 0);
}

namespace {
// Offers the lights on top of what the fixture car offers and counts the calls.
struct LitCar : FixtureCar {
    int toggles = 0;
    bool offers(game::VehicleOp op) const override { return op == game::VehicleOp::ToggleLights || FixtureCar::offers(op); }
    void toggle_lights() override { ++toggles; }
};
}  // namespace

TEST_F(SeatWorld, HoldingLTogglesTheLightsOnceNotOnEveryRepeat) {
    auto* lit = main->add<LitCar>();
    lit->build();
    lit->set_global_position(Vec3(8, 0.5f, 0));
    player->vehicles.push_back(lit);
    tree->step(5);
    seats->sit(lit, lit->seat("driver"));
    // Raw SDL events are used because a fed action carries no repeat flag, which is what this test
    // is about.
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.scancode = SDL_SCANCODE_L;
    ev.key.keysym.sym = SDLK_l;
    input->handle_event(ev);
    ev.key.repeat = 1;
    for (int i = 0; i < 5; ++i) input->handle_event(ev);  // the key held down
    ev.type = SDL_KEYUP;
    ev.key.repeat = 0;
    input->handle_event(ev);
    // One press, five repeats and a release give one toggle. No tick has run since the press, so
    // the key acts while the event is handled.
    EXPECT_EQ(lit->toggles, 1);
    input->feed_key(SDL_SCANCODE_L, true);
    input->feed_key(SDL_SCANCODE_L, false);
    EXPECT_EQ(lit->toggles, 2);
}

namespace {
struct DoorCar : FixtureCar {
    std::vector<std::string> toggled;
    bool offers(game::VehicleOp op) const override {
        return op == game::VehicleOp::NearDoor || op == game::VehicleOp::ToggleDoor || FixtureCar::offers(op);
    }
    // An empty name means no door in reach. The distance is taken from the car's origin, not from
    // a door.
    std::string near_door(const Vec3& p) const override {
        return glm::length(p - global_position()) < 2.5f ? "Door_L" : std::string();
    }
    void toggle_door(const std::string& name) override { toggled.push_back(name); }
};
}  // namespace

TEST_F(SeatWorld, QWorksTheNearVehicleDoorByTheVehiclesOwnName) {
    auto* dc = main->add<DoorCar>();
    dc->build();
    dc->set_global_position(Vec3(-8, 0.5f, 0));
    player->vehicles.insert(player->vehicles.begin(), dc);
    tree->step(5);
    // 2 m from the car along x, inside the 2.5 m of near_door; the second place is about 8.5 m
    // away.
    stand(Vec3(-6, 0.05f, 0));
    press("door");
    ASSERT_EQ(dc->toggled.size(), 1u);
    EXPECT_EQ(dc->toggled[0], "Door_L");
    stand(Vec3(-2, 0.05f, 6));
    press("door");
    EXPECT_EQ(dc->toggled.size(), 1u) << "no door within reach";
}
