// Bots in vehicles and the squads' ground rides, headless: fake vehicles with the seat
// interface in the depot's spots, and a brain that records what it is told.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "support/fake_net_link.h"
#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/shape.h"
#include "game/app/main_scene.h"
#include "game/bots/armory.h"
#include "game/bots/bot_orders.h"
#include "game/bots/bot_seats.h"
#include "game/bots/bots.h"
#include "game/bots/squad_rides.h"
#include "game/bots/trooper.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/vehicles/depot.h"
#include "game/vehicles/jeep.h"
#include "game/vehicles/vehicle_interface.h"

using namespace eng;
using game::BotSeats;
using game::Bots;
using game::SquadRides;
using game::Trooper;

namespace {

// A brain that thinks nothing: it records orders and seats, and drives as the test says.
struct RecordingBrain : native::BotBrain {
    RecordingBrain() : native::BotBrain("Hive") {}
    struct Bot {
        int order = -1;
        std::vector<Vec3> points;
        float radius = 0.0f;
        Node3D* vehicle = nullptr;
        bool drives = false, shoots = false;
    };
    std::vector<Bot> bots;
    // One drive and one trigger wish for all bots: get_drive and wants_fire ignore the id, so who
    // steers and who shoots has to come from the seats and not from this brain.
    native::HiveDrive drive;
    bool fire = false;

    int add_bot(CharacterBody*, int) override {
        bots.emplace_back();
        return int(bots.size()) - 1;
    }
    int bot_count() const override { return int(bots.size()); }
    void set_home(int, const Vec3&) override {}
    void set_cover(std::shared_ptr<const native::VegScatter>) override {}
    void set_skill(int, float) override {}
    void set_yaw(int, float) override {}
    void set_role(int, int) override {}
    void set_weapon(int, const native::HiveWeapon&) override {}
    void set_grenades(int, int) override {}
    void set_binoculars(int, bool) override {}
    void nav_clear() override {}
    int nav_add_area(const native::NavRect&, float) override { return 0; }
    void nav_add_box(int, const Transform&, const Vec3&) override {}
    void nav_finish() override {}
    void nav_replace(int, const native::NavRect&, const std::vector<native::NavBox>&) override {}
    void set_order(int id, int type, const std::vector<Vec3>& points, float radius) override {
        bots[size_t(id)].order = type;
        bots[size_t(id)].points = points;
        bots[size_t(id)].radius = radius;
    }
    int get_order(int id) const override { return bots[size_t(id)].order; }
    void set_down(int, bool) override {}
    void set_alive(int, bool) override {}
    void set_local(int, bool) override {}
    void notify_hit(int, const Vec3&) override {}
    void set_vehicle(int id, Node3D* v, bool drives, bool shoots) override {
        bots[size_t(id)].vehicle = v;
        bots[size_t(id)].drives = drives;
        bots[size_t(id)].shoots = shoots;
    }
    native::HiveDrive get_drive(int) const override { return drive; }
    bool wants_fire(int) const override { return fire; }
    Vec3 get_aim(int) const override { return Vec3(1.0f, 2.0f, 3.0f); }
    void set_actors(const std::vector<native::HiveActor>&) override {}
    void step(float) override {}
    void take_events(std::vector<native::HiveEvent>& out) override { out.clear(); }
    native::HivePose get_pose(int) const override { return {}; }
    std::vector<Vec3> get_spotted(int) const override { return {}; }
    std::vector<Vec3> get_path(int) const override { return {}; }
    int get_mode(int) const override { return 0; }
    native::HiveStats take_stats() override { return {}; }
};

// A vehicle that is nothing but its seats: each exit lies 2 m to its left; a seat's eye
// is a marker 1 m up and ahead of the seat's place.
struct FakeVehicle : Node3D, game::VehicleInterface {
    std::vector<game::SeatPtr> seats;
    std::vector<std::pair<std::string, bool>> triggers;
    explicit FakeVehicle(std::vector<std::string> ids = {"driver", "passenger", "rear_l", "rear_r"})
        : Node3D("FakeJeep") {
        for (const std::string& id : ids) {
            auto s = std::make_shared<game::SeatRecord>();
            s->id = id;
            // Only the seat named "driver" steers, and the aircraft tests use it as the pilot's
            // seat as well. A vehicle made with "gunner" alone has nobody at the wheel.
            s->drive = id == "driver";
            s->pose = "sit_drive";
            seats.push_back(s);
        }
    }
    // The markers are children, made once the vehicle is in the tree; until then the seats' eyes
    // are unset. Each eye sits at (0.5, 1, 1) from the vehicle's origin, whatever the seat.
    void _ready() override {
        for (auto& s : seats) {
            auto* eye = add<Node3D>("Eye_" + s->id);
            eye->set_position(Vec3(0.5f, 1.0f, 1.0f));
            s->eye = eye;
        }
    }
    bool offers(game::VehicleOp op) const override { return op == game::VehicleOp::SetTrigger; }
    const std::vector<game::SeatPtr>& seat_list() const override { return seats; }
    void occupy(const std::string& id, Node* who) override {
        if (auto s = seat(id)) s->who = who;
    }
    // The exit is worked out from where the vehicle is now, 2 m along its own x axis: from x = 941
    // a rider lands at x = 943. An unknown seat frees nobody but still gets that place.
    Vec3 vacate(const std::string& id) override {
        if (auto s = seat(id)) s->who.reset();
        return global_transform().xform(Vec3(2.0f, 0.0f, 0.0f));
    }
    bool can_exit(const std::string&) const override { return true; }
    void control(double) override {}
    game::VehicleHudState hud_state() const override { return {}; }
    float camera_distance() const override { return 5.0f; }
    game::VehicleNetState net_state() const override { return {}; }
    void net_apply(const game::VehicleNetState&) override {}
    void set_puppet(bool) override {}
    void set_trigger(const std::string& seat, bool on, const Vec3&) override { triggers.emplace_back(seat, on); }
};

struct Rides : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    game::MainScene* main = nullptr;
    game::Depot* depot = nullptr;
    Bots* bots = nullptr;

    // The settings directory is wiped first, since orders are saved there and those of one test
    // would otherwise reach the next.
    void SetUp() override {
        tree = std::make_unique<SceneTree>();
        PhysicsWorld::of(tree.get());
        const std::string dir = testing::TempDir() + "/bots_rides";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        game::Settings::install(*tree, std::make_unique<game::Settings>(dir));
        main = testworld::build(*tree, {});
        auto* ground = main->add<StaticBody>("Ground");
        ground->set_collision_layer(1);
        ground->add_shape(Shape::box(Vec3(6000, 2, 6000)), Transform(Vec3(0, -1, 0)));
        depot = main->add<game::Depot>();
        depot->set_physics_process(false);
        world().depot = depot;
    }
    // Tests that loop over cases call TearDown and SetUp themselves. After that the soldiers and
    // vehicles of the last case are gone, and squad() has to run again before anything that goes
    // through bots.
    void TearDown() override { tree.reset(); }
    game::World& world() { return main->world(); }

    // A squad of four on side 0, standing in a row from `at`, heading for a point `far` m east
// (their own orders' radius 20 m, the driver's 30 m).
    void squad(const Vec3& at, float far, int count = 4) {
        game::World& w = world();
        w.settings()->bot_count = {count, 0};
        for (int s = 0; s < 2; ++s) game::Armory::open(w, s, Vec3(0.0f));
        bots = main->add<Bots>();
        bots->make_brain = [] { return std::make_unique<RecordingBrain>(); };
        bots->setup(w);
        for (int i = 0; i < count; ++i) place(i, at + Vec3(0.0f, 0.0f, float(i)));
        std::vector<int> all;
        for (int i = 1; i <= count; ++i) all.push_back(i);
        bots->orders->order(all, native::ORDER_MOVE, {Vec2(at.x + far, at.z)}, 20.0f);
    }
    Trooper* trooper(int i) { return bots->troopers[size_t(i)].get(); }
    void place(int i, const Vec3& p) { trooper(i)->set_global_position(p); }
    RecordingBrain& brain() { return *static_cast<RecordingBrain*>(bots->hive()); }
    SquadRides& rides() { return *static_cast<SquadRides*>(bots->rides.get()); }
    // A vehicle's index in depot->spots follows the order of these calls, and the permission lists
    // name spots by that index. The spot's transform is taken after the move because it is the
    // place a pilot later flies home to.
    FakeVehicle* vehicle(const Vec3& at, int side = 0, std::vector<std::string> ids = {"driver", "passenger", "rear_l", "rear_r"}) {
        auto* v = main->add<FakeVehicle>(std::move(ids));
        v->set_global_position(at);
        v->set_meta("side", side);
        game::DepotSpot s;
        s.current = v;
        s.xform = v->global_transform();
        depot->spots.push_back(s);
        return v;
    }
    // The fakes are no real vehicles, so the check for usable ones is replaced. rides() reaches
    // through bots, so this has to follow squad().
    void fakes_usable() {
        rides().usable = [](const Node* n) { return dynamic_cast<const FakeVehicle*>(n) != nullptr; };
    }
    // One call stands for one second of ride time. Only the rides' clock runs: no physics step is
    // made, and nobody walks or drives. The first call is t = 0.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) rides().vehicles_tick();
    }
    const SquadRides::Ride* ride() { return rides().ride_of(0, 1); }
};

TEST_F(Rides, ALeadFartherThanTheThresholdTakesAFreeJeepOfItsSideWithinReach) {
    struct Case {
        const char* what;
        float far, jeep_at;
        int side;
        bool someone_in;
        bool rides;
    };
    // Each limit is tried from both sides: the goal at 350 m and the jeep at 120 m, one metre
    // short and one beyond, with everything else held the same.
    const Case cases[] = {
        {"349 m: on foot", 349.0f, 10.0f, 0, false, false},
        {"351 m: the jeep 10 m off", 351.0f, 10.0f, 0, false, true},
        {"the jeep at 119 m", 351.0f, 119.0f, 0, false, true},
        {"the jeep at 121 m", 351.0f, 121.0f, 0, false, false},
        {"the enemy's jeep", 351.0f, 10.0f, 1, false, false},
        {"someone sits in it", 351.0f, 10.0f, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const Vec3 at(100.0f, 0.0f, 100.0f);
        squad(at, c.far);
        fakes_usable();
        FakeVehicle* v = vehicle(at + Vec3(0.0f, 0.0f, -c.jeep_at), c.side);
        if (c.someone_in) v->occupy("rear_r", main);
        tick();
        ASSERT_EQ(ride() != nullptr, c.rides);
        if (c.rides) {
            EXPECT_EQ(ride()->vehicle.get(), v);
            EXPECT_EQ(ride()->crew.size(), 4u);
            EXPECT_TRUE(rides().reserved(v));
        }
    }
}

TEST_F(Rides, TheNearestVehicleWinsAndOnATieTheFirstSpot) {
    const Vec3 at(0.0f, 0.0f, 0.0f);
    squad(at, 1000.0f);
    fakes_usable();
    vehicle(at + Vec3(0.0f, 0.0f, 50.0f));
    FakeVehicle* near = vehicle(at + Vec3(0.0f, 0.0f, -20.0f));
    vehicle(at + Vec3(20.0f, 0.0f, 0.0f));  // as near, later in the list
    // A lower score wins. The first number outweighs the distance: 1 at 300 m still comes before 2
    // at 10 m, and only among equals do the metres decide.
    EXPECT_LT(SquadRides::score(2.0f, 20.0f), SquadRides::score(2.0f, 50.0f));
    EXPECT_LT(SquadRides::score(1.0f, 300.0f), SquadRides::score(2.0f, 10.0f));
    tick();
    ASSERT_TRUE(ride());
    EXPECT_EQ(ride()->vehicle.get(), near);
}

TEST_F(Rides, OnlyTheLeadsPermissionCountsAndAListLimitsTheSpots) {
    struct Case {
        const char* what;
        bool lead_allowed, member_allowed;
        std::vector<int> list;  // the lead's
        int spot;               // the spot taken, -1 none
    };
    // An empty list sets no limit; otherwise it holds indices into the depot's spots. Spot 0 is 10
    // m off and spot 1 is 40 m off, so taking spot 1 shows that the list outweighs the distance.
    const Case cases[] = {
        {"the lead may not", false, true, {}, -1},
        {"a member may not, the lead may", true, false, {}, 0},
        {"the lead's list names the farther spot", true, true, {1}, 1},
        {"the lead's list names an empty spot", true, true, {2}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const Vec3 at(0.0f, 0.0f, 0.0f);
        squad(at, 800.0f);
        fakes_usable();
        FakeVehicle* a = vehicle(at + Vec3(0.0f, 0.0f, -10.0f));
        FakeVehicle* b = vehicle(at + Vec3(0.0f, 0.0f, -40.0f));
        depot->spots.push_back(game::DepotSpot{});  // spot 2: its vehicle gone
        bots->orders->set_vehicles({1}, c.lead_allowed, c.list);
        bots->orders->set_vehicles({2}, c.member_allowed, {});
        tick();
        if (c.spot < 0) {
            EXPECT_FALSE(ride());
            continue;
        }
        ASSERT_TRUE(ride());
        EXPECT_EQ(ride()->vehicle.get(), c.spot == 0 ? a : b);
        EXPECT_EQ(ride()->crew.size(), 4u) << "the member who may not drive rides all the same";
    }
}

// Three gather at the jeep at once; the fourth stands 100 m off and never comes (the brain
// moves nobody). The driver waits out the boarding time, then sets off; the straggler is
// left after one and a half waits.
TEST_F(Rides, TheCrewBoardsTheDriverWaitsAndAStragglerIsLeft) {
    const Vec3 at(0.0f, 0.0f, 0.0f);
    squad(at, 1000.0f);
    fakes_usable();
    FakeVehicle* v = vehicle(at + Vec3(3.0f, 0.0f, 0.0f));
    place(3, at + Vec3(0.0f, 0.0f, 100.0f));
    tick();
    ASSERT_TRUE(ride());
    tick();  // t = 1: those at hand board
    // Seats go out in the vehicle's own order and the crew's: the lead gets the wheel, the next
    // two the seats after it.
    const std::vector<std::string> seats = {"driver", "passenger", "rear_l"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(trooper(i)->seat_vehicle.get(), v);
        EXPECT_EQ(trooper(i)->seat, seats[size_t(i)]);
        EXPECT_EQ(v->seat(seats[size_t(i)])->who.get(), trooper(i));
    }
    EXPECT_TRUE(brain().bots[0].drives);
    EXPECT_FALSE(brain().bots[1].drives);
    EXPECT_EQ(brain().bots[3].order, native::ORDER_MOVE);
    EXPECT_FLOAT_EQ(brain().bots[3].radius, 6.0f) << "the straggler is sent to the jeep";

    // The squad's own order has one point as well, but with a radius of 20 m. The 30 m given to a
    // driver is what tells that he has set off.
    auto driving = [&] { return brain().bots[0].points.size() == 1 && brain().bots[0].radius == 30.0f; };
    tick(24);  // t = 25
    EXPECT_FALSE(driving());
    tick();  // t = 26
    EXPECT_TRUE(driving());
    EXPECT_NEAR(brain().bots[0].points[0].x, 1000.0f, 0.01f);
    // A wait of 25 s fits both moments: it has run out by t = 26, and one and a half waits, 37.5
    // s, are first passed at t = 38.
    tick(11);  // t = 37
    EXPECT_EQ(ride()->crew.size(), 4u);
    tick();  // t = 38
    EXPECT_EQ(ride()->crew.size(), 3u);
    EXPECT_FLOAT_EQ(brain().bots[3].radius, 20.0f) << "left behind, it takes its own order again";
}

TEST_F(Rides, AllAboardTheDriverSetsOffAtOnceAndNearTheGoalEveryoneGetsOut) {
    const Vec3 at(0.0f, 0.0f, 0.0f);
    squad(at, 1000.0f);
    fakes_usable();
    FakeVehicle* v = vehicle(at + Vec3(3.0f, 0.0f, 1.0f));
    tick(3);  // the ride, the boarding, all aboard
    // He sets off on the third tick and does not wait until t = 26, because nobody is missing.
    EXPECT_EQ(brain().bots[0].radius, 30.0f);
    // This is 59 m short of the goal at x = 1000, still outside the driver's own radius of 30 m,
    // so the crew gets out before he has carried out his order.
    v->set_global_position(Vec3(941.0f, 0.0f, 0.0f));
    tick();
    EXPECT_FALSE(ride());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(trooper(i)->seated());
        EXPECT_NEAR(trooper(i)->global_position().x, 943.0f, 0.01f) << "out where the seat's exit lies";
        EXPECT_NEAR(trooper(i)->global_position().y, 0.2f, 0.01f);
        EXPECT_EQ(brain().bots[size_t(i)].vehicle, nullptr);
    }
    for (const auto& s : v->seats) EXPECT_TRUE(s->free());
    EXPECT_FALSE(rides().reserved(v));
}

TEST_F(Rides, AWreckEndsTheRideAndKillsWhoeverSitsInIt) {
    const Vec3 at(0.0f, 0.0f, 0.0f);
    squad(at, 1000.0f);
    fakes_usable();
    FakeVehicle* v = vehicle(at + Vec3(3.0f, 0.0f, 1.0f));
    place(3, at + Vec3(0.0f, 0.0f, 100.0f));  // still on its way
    tick(2);
    ASSERT_TRUE(trooper(0)->seated());
    // The signal alone has to kill those inside, as the checks come before any further tick. The
    // soldier still on his way is not seated and so is spared.
    world().vehicle_destroyed.emit(v, 0, "impact");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(trooper(i)->dead);
        EXPECT_FALSE(trooper(i)->seated());
    }
    EXPECT_TRUE(trooper(3)->alive());
    v->queue_free();
    tick();
    EXPECT_FALSE(ride()) << "the one left ends the ride";
    EXPECT_FALSE(rides().reserved(v));
}

TEST_F(Rides, BoardingTakesOnlyFreeSeatsThatExist) {
    const Vec3 at(0.0f, 0.0f, 0.0f);
    // A goal 10 m away keeps the squad on foot, so no ride interferes with the boarding by hand.
    squad(at, 10.0f);
    FakeVehicle* jeep = vehicle(at);
    FakeVehicle* gun = vehicle(at + Vec3(10.0f, 0.0f, 0.0f), 0, {"gunner"});
    struct Case {
        const char* what;
        int bot;
        FakeVehicle* v;
        const char* seat;
        bool sits, drives, shoots;
    };
    // The cases run one after the other on the same two vehicles: the second finds the wheel taken
    // because the first sits there, and soldier 1 is refused three times without ending up in a
    // seat.
    const Case cases[] = {
        {"the wheel", 0, jeep, "driver", true, true, false},
        {"the wheel, taken", 1, jeep, "driver", false, false, false},
        {"no such seat", 1, jeep, "roof", false, false, false},
        {"a jeep has no cabin", 1, jeep, "cabin0", false, false, false},
        {"a gunner shoots", 2, gun, "gunner", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bots->enter_vehicle(*trooper(c.bot), c.v, c.seat), c.sits);
        EXPECT_EQ(trooper(c.bot)->seated(), c.sits);
        EXPECT_EQ(brain().bots[size_t(c.bot)].drives, c.drives);
        EXPECT_EQ(brain().bots[size_t(c.bot)].shoots, c.shoots);
    }
    EXPECT_EQ(BotSeats::cabin_index("cabin5"), 5);
    // Refused are a missing number, a minus sign, a letter, a wrong prefix and a number too large
    // to be a place; -1 means no cabin place.
    for (const char* bad : {"cabin", "cabin-1", "cabinx", "cab1", "cabin99999"}) EXPECT_EQ(BotSeats::cabin_index(bad), -1) << bad;
}

TEST_F(Rides, ARiderSitsAtItsEyeDrivesAndShoots) {
    const Vec3 at(0.0f, 0.0f, 0.0f);
    squad(at, 10.0f);
    FakeVehicle* jeep = vehicle(at + Vec3(5.0f, 0.0f, 5.0f), 0, {"driver", "gunner"});
    ASSERT_TRUE(bots->enter_vehicle(*trooper(0), jeep, "driver"));
    ASSERT_TRUE(bots->enter_vehicle(*trooper(1), jeep, "gunner"));
    brain().fire = true;
    tree->step(1);
    const Vec3 p = trooper(0)->global_position();
    // The jeep is at (5, 0, 5) and the eye at (0.5, 1, 1) from it, which makes (5.5, 1, 6). The
    // body's origin lies 1.66 m below the eye, hence y = -0.66.
    EXPECT_NEAR(p.x, 5.5f, 1e-3f);
    EXPECT_NEAR(p.y, 1.0f - 1.66f, 1e-3f) << "the eye less the player's eye height";
    EXPECT_NEAR(p.z, 6.0f, 1e-3f);
    ASSERT_FALSE(jeep->triggers.empty());
    EXPECT_EQ(jeep->triggers.back(), std::make_pair(std::string("gunner"), true));
    for (const auto& [seat, on] : jeep->triggers) EXPECT_NE(seat, "driver") << "the driver never fires";
}

TEST_F(Rides, ADriversThrottleSteeringAndBrakeBecomeTheVehiclesInputs) {
    struct Case {
        float throttle, steer, brake, speed;
        float drive;
        bool handbrake;
    };
    // From some brake between 0.29 and 0.5 on, the throttle is ignored and the drive becomes -0.6
    // x brake: 0.5 gives -0.3, 0.9 gives -0.54, 0.95 gives -0.57. The hand brake takes a brake
    // strictly above 0.9 and a speed below 2 m/s, so exactly 0.9 at a standstill does not set it.
    const Case cases[] = {
        {0.8f, 0.4f, 0.0f, 10.0f, 0.8f, false},
        {0.8f, 0.0f, 0.29f, 10.0f, 0.8f, false},
        {1.0f, 0.0f, 0.5f, 10.0f, -0.3f, false},   // a brake of 0.5 whatever the throttle
        {-1.0f, 0.0f, 0.5f, 10.0f, -0.3f, false},
        {0.0f, 0.0f, 0.95f, 1.9f, -0.57f, true},   // hand brake: brake above 0.9, below 2 m/s
        {0.0f, 0.0f, 0.95f, 2.1f, -0.57f, false},
        {0.0f, 0.0f, 0.9f, 0.0f, -0.54f, false},
        {NAN, 2.0f, 0.0f, 0.0f, 0.0f, false},      // nonsense: nothing, steering clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.throttle << " " << c.brake << " " << c.speed);
        // Plain arithmetic, with no vehicle taking part. A throttle that is not a number needs its
        // own check in there, since std::clamp would hand it straight back.
        BotSeats::Inputs in = BotSeats::inputs_of({c.throttle, c.steer, c.brake}, c.speed);
        EXPECT_NEAR(in.drive, c.drive, 1e-5f);
        EXPECT_NEAR(in.steer, std::clamp(c.steer, -1.0f, 1.0f), 1e-5f);
        EXPECT_EQ(in.handbrake, c.handbrake);
    }
}

TEST_F(Rides, OnlineABotsRealSeatIsToldAndNothingOffline) {
    const Vec3 at(0.0f, 0.0f, 0.0f);
    squad(at, 10.0f);
    FakeVehicle* jeep = vehicle(at);
    FakeVehicle* bare = vehicle(at + Vec3(10.0f, 0.0f, 0.0f));  // no entity
    struct Sent {
        Node3D* v;
        std::string seat;
        bool on;
        int bot;
    };
    std::vector<Sent> sent;
    auto* link = fakes::NetLink::install(world());
    bool on_line = false;
    link->fake.online = [&] { return on_line; };
    link->fake.is_host = [] { return true; };
    // Only the jeep has an id; 0 means that the node has none in the net game, which is why
    // boarding the other vehicle tells nobody.
    link->fake.eid_of = [&](Node* n) { return n == jeep ? 7 : 0; };
    link->fake.request_bot_seat = [&](Node3D* v, const std::string& s, bool on, int bot) {
        sent.push_back({v, s, on, bot});
        return true;
    };
    trooper(0)->eid = 12;
    ASSERT_TRUE(bots->enter_vehicle(*trooper(0), jeep, "driver"));
    bots->leave_vehicle(*trooper(0));
    EXPECT_TRUE(sent.empty()) << "offline";
    on_line = true;
    ASSERT_TRUE(bots->enter_vehicle(*trooper(0), jeep, "passenger"));
    ASSERT_TRUE(bots->enter_vehicle(*trooper(1), bare, "driver"));  // vehicle without an id
    bots->leave_vehicle(*trooper(0));
    // The two calls are soldier 0 taking the passenger seat and giving it up. Soldier 1 does sit
    // in the vehicle without an id, but nothing is sent for him.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].v, jeep);
    EXPECT_EQ(sent[0].seat, "passenger");
    EXPECT_TRUE(sent[0].on);
    EXPECT_EQ(sent[0].bot, 12);
    EXPECT_FALSE(sent[1].on);
}

// The real brain at the wheel of a real jeep: 500 m east, a hangar square across the way.
TEST_F(Rides, ABotDrivesAJeepRoundABuildingToItsPointAndStops) {
    game::World& w = world();
    w.settings()->bot_count = {1, 0};
    for (int s = 0; s < 2; ++s) game::Armory::open(w, s, Vec3(0.0f));
    // The hangar spans x from 230 to 270 and z from -20 to 20, squarely on the line from the jeep
    // at the origin to the goal. nav_add_box takes half sizes and Shape::box whole ones, hence the
    // doubling below.
    const Vec3 hangar_at(250.0f, 5.0f, 0.0f), hangar_half(20.0f, 5.0f, 20.0f);
    auto* hangar = main->add<StaticBody>("Hangar");
    hangar->set_collision_layer(1);
    hangar->add_shape(Shape::box(hangar_half * 2.0f));
    hangar->set_global_position(hangar_at);
    bots = main->add<Bots>();
    bots->setup(w);
    native::BotBrain* brain = bots->hive();
    // make_brain was left alone, so this is the real brain. Its map is built anew with the hangar
    // in it: clear first, then the area, then the box by the id the area returned, and finish
    // last. The area reaches 130 m past the hangar on both sides, which leaves room for a way
    // round.
    brain->nav_clear();
    const int area = brain->nav_add_area({-60.0f, -150.0f, 560.0f, 150.0f}, 1.0f);
    brain->nav_add_box(area, hangar->global_transform(), hangar_half);
    brain->nav_finish();

    auto* jeep = main->add<game::Jeep>();
    jeep->build();
    jeep->set_global_position(Vec3(0.0f, 0.5f, 0.0f));  // facing +z, a quarter turn off the way
    Trooper* t = trooper(0);
    ASSERT_TRUE(bots->enter_vehicle(*t, jeep, "driver"));
    const Vec3 goal(500.0f, 0.0f, 0.0f);
    brain->set_order(t->id, native::ORDER_MOVE, {goal}, 30.0f);

    auto flat = [](const Vec3& a, const Vec3& b) { return glm::length(Vec2(a.x - b.x, a.z - b.z)); };
    float top = 0.0f, aside = 0.0f;
    int still = 0;
    // Runs at most 150 s at 60 steps each, cut short once the jeep has stood still for 120 steps,
    // 2 s, in a row.
    for (int s = 0; s < 60 * 150 && still < 120; ++s) {
        tree->step(1);
        const float v = glm::length(jeep->linear_velocity());
        top = std::max(top, v);
        const Vec3 at = jeep->global_position();
        // Counts only while the jeep's x is within the hangar's, between 230 and 270. If it never
        // got there, aside stays 0 and the check below fails.
        if (std::abs(at.x - hangar_at.x) < hangar_half.x) aside = std::max(aside, std::abs(at.z));
        // A frame near the goal and slower than 0.3 m/s adds one; a single frame that misses
        // either starts the count again, so rolling through the place is not enough.
        still = flat(jeep->global_position(), goal) < 15.0f && v < 0.3f ? still + 1 : 0;
    }
    const Vec3 p = jeep->global_position();
    EXPECT_LT(flat(p, goal), 15.0f) << p.x << ", " << p.z;
    EXPECT_EQ(still, 120) << "it stands still there";
    EXPECT_GT(top, 8.0f) << "it drove, not crept";
    EXPECT_GT(aside, hangar_half.z + 1.0f) << "round the hangar, not through it";
    EXPECT_EQ(t->seat_vehicle.get(), jeep);
    EXPECT_NEAR(t->global_position().x, p.x, 3.0f) << "the driver sits in it all the way";
}

TEST_F(Rides, LandingZonesLieShortOfTheGoalByAtMost250Metres) {
    const Vec3 from(0.0f, 30.0f, 0.0f);
    struct Case {
        float goal, short_by;
    };
    // A shortfall of the distance less 300, held between 0 and 250, fits all four: 1000 gives 700,
    // cut to 250; 400 gives 100; 250 and 0 give none. With the goal at the start there is no
    // direction to go by, and the result still has to be a real point.
    for (const Case& c : {Case{1000.0f, 250.0f}, Case{400.0f, 100.0f}, Case{250.0f, 0.0f}, Case{0.0f, 0.0f}}) {
        const Vec3 lz = SquadRides::landing_zone(from, Vec3(0.0f, 5.0f, -c.goal));
        EXPECT_NEAR(lz.z, -(c.goal - c.short_by), 1e-3f) << c.goal;
        EXPECT_NEAR(lz.x, 0.0f, 1e-3f);
        EXPECT_EQ(lz.y, 0.0f);
    }
}

// Aircraft as the rides see them: fakes named by the test, on the ground when it says.
struct AirRides : Rides {
    // A vehicle not listed here counts as Ground. The other hook answers with down for every
    // vehicle alike. Both read these fields when they are called, so a test can lift off or land
    // between two ticks.
    std::map<const Node*, SquadRides::Kind> kinds;
    bool down = true;
    void aircraft() {
        fakes_usable();
        rides().kind_of = [this](const Node* n) {
            auto it = kinds.find(n);
            return it == kinds.end() ? SquadRides::Kind::Ground : it->second;
        };
        rides().grounded = [this](const Node*) { return down; };
    }
    FakeVehicle* aircraft_at(const Vec3& at, SquadRides::Kind k) {
        FakeVehicle* v = vehicle(at);  // its "driver" is the pilot's seat
        kinds[v] = k;
        return v;
    }
};

TEST_F(AirRides, WhichVehicleASquadTakesByDistanceToItsGoal) {
    using K = SquadRides::Kind;
    struct Case {
        const char* what;
        float far;
        std::vector<std::pair<K, float>> fleet;  // kind, metres from the lead
        int taken;                               // index into fleet, -1 none
    };
    // A helicopter is refused at 899 m and taken at 1000 m, a plane refused at 1999 m and taken at
    // 2001 m. A helicopter 351 m off is out of reach, while one at 300 m is not. Within reach the
    // kind decides before the distance, with the attack helicopter last.
    const Case cases[] = {
        {"a transport 300 m off beats a jeep 10 m off", 1000.0f, {{K::Ground, 10.0f}, {K::Heli, 300.0f}}, 1},
        {"no helicopter at 899 m", 899.0f, {{K::Heli, 20.0f}}, -1},
        {"the attack helicopter only when nothing else is near", 1000.0f, {{K::Attack, 20.0f}, {K::Ground, 100.0f}}, 1},
        {"the attack helicopter alone", 1000.0f, {{K::Attack, 20.0f}}, 0},
        {"no plane at 1999 m", 1999.0f, {{K::Plane, 20.0f}, {K::Heli, 30.0f}}, 1},
        {"the plane at 2001 m", 2001.0f, {{K::Heli, 30.0f}, {K::Plane, 300.0f}}, 1},
        {"a helicopter beyond its reach", 1000.0f, {{K::Heli, 351.0f}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        squad(Vec3(0.0f), c.far);
        aircraft();
        std::vector<FakeVehicle*> made;
        for (auto [k, d] : c.fleet) made.push_back(aircraft_at(Vec3(0.0f, 0.0f, -d), k));
        tick();
        ASSERT_EQ(ride() != nullptr, c.taken >= 0);
        if (c.taken >= 0) {
            EXPECT_EQ(ride()->vehicle.get(), made[size_t(c.taken)]);
        }
    }
}

// A transport flies its squad: one dies on the way; down 70 m from the landing zone the rest
// get out and the pilot flies home, beside the spot once the depot has put a new vehicle on
// it; the flight home ends there on the ground, or after 300 s wherever it is.
TEST_F(AirRides, AHelicopterLandsItsSquadAndFliesHomeInTime) {
    for (bool timeout : {false, true}) {
        SCOPED_TRACE(timeout ? "the flight home times out" : "down at home");
        TearDown();
        SetUp();
        squad(Vec3(0.0f), 1000.0f);
        aircraft();
        FakeVehicle* heli = aircraft_at(Vec3(3.0f, 0.0f, 1.0f), SquadRides::Kind::Heli);
        const Vec3 spot = heli->global_position();
        tick(3);  // the ride, the boarding, all aboard
        ASSERT_TRUE(ride());
        // Copied, since the ticks below change the ride. The goal is at 1000 m, so the zone lies
        // 250 m short of it, at 750.
        const Vec3 lz = ride()->lz;
        EXPECT_NEAR(lz.x, 750.0f, 0.5f);
        EXPECT_EQ(brain().bots[0].points, std::vector<Vec3>{lz}) << "the pilot flies to the landing zone";
        trooper(2)->hit(500.0f, Vec3(0.0f), "other");
        EXPECT_FALSE(trooper(2)->seated());
        down = false;
        // Near enough to the zone, at 70 m, but in the air: being close must not be enough to let
        // anybody out.
        heli->set_global_position(lz + Vec3(0.0f, 40.0f, 70.0f));
        tick();
        EXPECT_EQ(ride()->crew.size(), 3u) << "the dead leave the crew";
        EXPECT_FALSE(ride()->back) << "not down yet";
        down = true;
        tick();
        ASSERT_TRUE(ride());
        EXPECT_TRUE(ride()->back);
        ASSERT_EQ(ride()->crew.size(), 1u);
        EXPECT_EQ(ride()->crew[0].get(), trooper(0));
        for (int i : {1, 3}) EXPECT_FALSE(trooper(i)->seated()) << i;
        EXPECT_TRUE(trooper(0)->seated());
        down = false;
        tick();
        EXPECT_EQ(brain().bots[0].points, std::vector<Vec3>{spot});
        auto* other = main->add<FakeVehicle>();
        // Another vehicle now stands on the spot, so home moves HOME_BESIDE metres along x, and
        // the pilot's order has to follow on the next tick.
        depot->spots[0].current = other;
        tick();
        const Vec3 beside = spot + Vec3(SquadRides::HOME_BESIDE, 0.0f, 0.0f);
        EXPECT_EQ(brain().bots[0].points, std::vector<Vec3>{beside});
        if (!timeout) {
            // 20 m from the new place still counts as home once the helicopter is on the ground.
            heli->set_global_position(beside + Vec3(0.0f, 0.0f, 20.0f));
            down = true;
            tick();
            EXPECT_FALSE(ride());
            EXPECT_FALSE(trooper(0)->seated());
            continue;
        }
        // The two ticks since the landing are t = 1 and 2, so this runs up to t = 300 exactly. The
        // ride is still there then and ends on the next tick. down is false all the while, so the
        // pilot gets out although the helicopter is not on the ground.
        tick(int(SquadRides::RETURN_WAIT) - 2);  // t = 300
        ASSERT_TRUE(ride());
        tick();
        EXPECT_FALSE(ride());
        EXPECT_FALSE(trooper(0)->seated());
        EXPECT_FALSE(rides().reserved(heli));
    }
}

// After the drop only the pilot rides on; "parked" ends it with the pilot out, and so does
// the plane's loss.
TEST_F(AirRides, ThePlaneRideEndsWhenItParksOrIsLost) {
    for (bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "lost" : "parked");
        TearDown();
        SetUp();
        squad(Vec3(0.0f), 2500.0f);
        aircraft();
        FakeVehicle* plane = aircraft_at(Vec3(3.0f, 0.0f, 1.0f), SquadRides::Kind::Plane);
        tick(3);
        ASSERT_TRUE(ride());
        // 2500 m is far enough for a plane. It is sent to the goal itself and not to a landing
        // zone short of it, since its riders jump.
        EXPECT_EQ(brain().bots[0].points, std::vector<Vec3>{Vec3(2500.0f, 0.0f, 0.0f)}) << "its drop point";
        bots->rides->plane_dropped(*trooper(0));
        EXPECT_TRUE(ride()->dropped);
        EXPECT_EQ(ride()->crew.size(), 1u);
        tick(5);
        ASSERT_TRUE(ride()) << "waiting for the plane to come back";
        if (lost) {
            plane->queue_free();
            // The plane is freed in the course of a step, so the tree has to run once before the
            // rides can find it gone.
            tree->step(1);
            tick();
        } else {
            // This ends the ride at once, with no tick in between, while the loss above is looked
            // for only after the next tick.
            bots->rides->plane_parked(*trooper(0));
            EXPECT_FALSE(trooper(0)->seated());
        }
        EXPECT_FALSE(ride());
    }
}

}  // namespace
