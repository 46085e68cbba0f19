// The seat list and the vehicle interface on the fixture vehicle, the network state through
// the wire codec, and the shared car contract.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/scene_tree.h"
#include "game/combat/damage.h"
#include "game/net/net_codec.h"
#include "tests/support/fixture_car.h"

using namespace eng;
using namespace game;
using testcar::FixtureCar;

namespace {

// An armed one-seat vehicle that records its triggers.
class Gun : public Node, public VehicleInterface {
public:
    Gun() : Node("Gun") {
        seats.add("gunner", nullptr, nullptr, 1.0f, "HINT_GUN", true, "sit_drive", nullptr);
    }
    VehicleSeats seats;
    bool broken = false;
    // Counts pulls that got through to the gun; a release arrives as false and adds 0.
    int pulls = 0;
    // Only these two optional operations are announced, so a caller that asks first leaves the
    // others alone.
    bool offers(VehicleOp op) const override { return op == VehicleOp::Armed || op == VehicleOp::SetTrigger; }
    bool armed(const std::string& s) const override { return s == "gunner" && !broken; }
    void set_trigger(const std::string&, bool on, const Vec3&) override { pulls += on; }
    const std::vector<SeatPtr>& seat_list() const override { return seats.list; }
    void occupy(const std::string& id, Node* who) override { seats.get_seat(id)->who = who; }
    Vec3 vacate(const std::string& id) override {
        seats.get_seat(id)->who.reset();
        return Vec3(0.0f);
    }
    bool can_exit(const std::string&) const override { return true; }
    void control(double) override {}
    VehicleHudState hud_state() const override { return {}; }
    float camera_distance() const override { return 5.5f; }
    VehicleNetState net_state() const override { return {}; }
    void net_apply(const VehicleNetState&) override {}
    void set_puppet(bool) override {}
};

// A fixture car on paved ground. The tree owns the car, so the pointer is good as long as the
// Scene lives.
struct Scene {
    SceneTree tree;
    FixtureCar* car = nullptr;
    Scene() {
        testcar::add_ground(tree.root(), true);
        car = tree.root()->add<FixtureCar>();
        car->build();
    }
};

}  // namespace

TEST(VehicleSeats, FixtureSeatTable) {
    Scene w;
    VehicleInterface* v = VehicleInterface::of(w.car);
    ASSERT_NE(v, nullptr);
    // A plain node is no vehicle, and the lookup says so with null.
    EXPECT_EQ(VehicleInterface::of(w.tree.root()), nullptr);
    struct Row {
        const char* id;
        bool drive;
        const char* eye;
        const char* exit;
    };
    // The order of the rows is checked too: next_free_seat() walks the list in this order.
    const Row rows[] = {{"driver", true, "Eye_Driver", "Exit_L"},
                        {"passenger", false, "Eye_Passenger", "Exit_R"},
                        {"rear_l", false, "Eye_Rear_L", "EnterRear_L"},
                        {"rear_r", false, "Eye_Rear_R", "EnterRear_R"}};
    const auto& list = v->seat_list();
    ASSERT_EQ(list.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i]->id, rows[i].id);
        EXPECT_EQ(list[i]->drive, rows[i].drive);
        EXPECT_EQ(list[i]->pose, "sit_drive");
        EXPECT_EQ(list[i]->hint, "HINT_ENTER_JEEP");
        ASSERT_TRUE(list[i]->eye.valid());
        EXPECT_EQ(list[i]->eye->name(), rows[i].eye);
        EXPECT_EQ(list[i]->exit->name(), rows[i].exit);
        EXPECT_TRUE(list[i]->free());
    }
    EXPECT_TRUE(v->offers_seat_switch());
    // Compares the pointers, so the drive seat has to be the very record in the list and not an
    // equal copy.
    EXPECT_EQ(w.car->seats.drive_seat(), list[0]);
}

TEST(VehicleSeats, RecordsAreSharedAndOccupantsMayGo) {
    Scene w;
    VehicleInterface* v = w.car;
    SeatPtr held = w.car->seats.get_seat("passenger");
    auto* person = w.tree.root()->add<Node>("Person");
    v->occupy("passenger", person);
    EXPECT_EQ(held->who.get(), person);  // the holder sees the change
    EXPECT_EQ(v->seat_list()[1]->who.get(), person);
    EXPECT_EQ(w.car->seats.free_count(), 3);
    // Seat switching skips taken seats and wraps.
    EXPECT_EQ(v->next_free_seat("driver")->id, "rear_l");
    EXPECT_EQ(v->next_free_seat("rear_r")->id, "driver");
    // A freed occupant leaves the seat free, not dangling.
    person->queue_free();
    // queue_free() only marks the node. It goes during this step, and the seat reads as free only
    // after that.
    w.tree.step(1);
    EXPECT_TRUE(held->free());
    // Unknown ids: an empty record, and no seat changes.
    SeatPtr none = w.car->seats.get_seat("roof");
    // The two lookups differ for an unknown id: get_seat() gives a record that is empty but never
    // null here, while seat() on the interface gives null and must be checked before use.
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(v->seat("roof"), nullptr);
    v->occupy("roof", w.tree.root());
    EXPECT_EQ(w.car->seats.free_count(), 4);
}

TEST(VehicleSeats, OneSeatOffersNoSwitch) {
    Gun g;
    EXPECT_FALSE(g.offers_seat_switch());
    // The gun's only seat is free, yet it is not offered as a switch from itself.
    EXPECT_EQ(g.next_free_seat("gunner"), nullptr);
}

TEST(VehicleInterface, DriveSeatStartsTheEngineUnlessWreckedAndLeavingPullsTheHandbrake) {
    {
        // Wrecked the way play wrecks it: hits until its hit points are gone.
        Scene wreck;
        Damage* d = Damage::setup(wreck.car, 100.0f, 9.0f);
        // The cap of 20 hits, 120 points against the 100 given to setup, keeps the loop from
        // running for ever if the damage never adds up; the ASSERT then stops the test.
        for (int i = 0; i < 20 && !d->dead; ++i) d->hit(6.0f, wreck.car->global_position());
        ASSERT_TRUE(d->dead);
        wreck.car->occupy("driver", wreck.tree.root());
        wreck.tree.step(1);
        // A wreck still takes a driver and counts as driven; only the engine stays off.
        EXPECT_TRUE(wreck.car->driven);
        EXPECT_FALSE(wreck.car->engine_running());
        wreck.car->vacate("driver");
    }
    Scene w;
    w.car->occupy("driver", w.tree.root());
    EXPECT_TRUE(w.car->engine_running());
    // Both inputs are set away from zero first, so that the zeros after vacate() show a real
    // reset.
    w.car->drive_input = 0.8f;
    w.car->steer_input = -0.5f;
    // vacate() returns the place where the person gets out, here 1.6 m to the side on +X.
    const Vec3 out = w.car->vacate("driver");
    EXPECT_FALSE(w.car->driven);
    EXPECT_EQ(w.car->drive_input, 0.0f);
    EXPECT_EQ(w.car->steer_input, 0.0f);
    EXPECT_TRUE(w.car->handbrake);
    EXPECT_TRUE(w.car->engine_running()) << "the engine stays on when the driver leaves";
    EXPECT_NEAR(out.x, 1.6f, 1e-4f);
    // Optional operations: asked first, absent ones skipped without error.
    EXPECT_TRUE(w.car->offers(VehicleOp::EngineRunning));
    EXPECT_FALSE(w.car->offers(VehicleOp::ToggleRamp));
    // A car without such a door answers with an infinite place, so the caller has to test for that
    // before moving anyone there.
    EXPECT_TRUE(std::isinf(w.car->door_exit(Vec3(0.0f)).x));
}

TEST(VehicleInterface, CanExitBelowFourEitherWay) {
    Scene w;
    w.tree.step(1);
    // Each row is a speed and whether leaving is allowed, 1 or 0. The pairs on both sides of 4
    // show that the sign of the speed plays no part.
    const float speeds[][2] = {{3.9f, 1}, {4.1f, 0}, {-3.9f, 1}, {-5.0f, 0}, {0.0f, 1}};
    for (const auto& s : speeds) {
        w.car->set_linear_velocity(Vec3(0, 0, s[0]));
        EXPECT_EQ(w.car->can_exit("driver"), s[1] != 0) << s[0];
    }
}

TEST(VehicleInterface, GunControlOnlyFromTheSeatsOccupant) {
    SceneTree tree;
    auto* g = tree.root()->add<Gun>();
    auto* gunner = tree.root()->add<Node>("Gunner");
    auto* other = tree.root()->add<Node>("Other");
    // trigger_from() lets a pull through only if the seat exists, the asker is the one sitting in
    // it and the seat is armed. Each refusal below breaks one of these conditions while the gun
    // would otherwise fire.
    EXPECT_FALSE(g->trigger_from("gunner", gunner, true, Vec3(0.0f))) << "nobody sits";
    g->occupy("gunner", gunner);
    EXPECT_FALSE(g->trigger_from("gunner", other, true, Vec3(0.0f)));
    EXPECT_FALSE(g->trigger_from("gunner", nullptr, true, Vec3(0.0f)));
    EXPECT_FALSE(g->trigger_from("roof", gunner, true, Vec3(0.0f)));
    EXPECT_TRUE(g->trigger_from("gunner", gunner, true, Vec3(0.0f)));
    g->broken = true;
    EXPECT_FALSE(g->trigger_from("gunner", gunner, true, Vec3(0.0f))) << "not armed now";
    // Only the one accepted call reached set_trigger(); the refused ones left no trace.
    EXPECT_EQ(g->pulls, 1);
    // A vehicle without triggers refuses them.
    Scene w;
    w.car->occupy("driver", gunner);
    // The asker is the right occupant here, so the refusal comes from the car, which has no
    // triggers.
    EXPECT_FALSE(w.car->trigger_from("driver", gunner, true, Vec3(0.0f)));
}

TEST(VehicleNetState, ThroughTheWire) {
    VehicleNetState s;
    s.pos = Vec3(10, 2, -30);
    s.quat = glm::normalize(Quat(0.9f, 0.1f, 0.3f, 0.0f));
    s.vel = Vec3(1, 0, 12);
    s.axes[0] = 0.5f;
    s.axes[1] = 2.0f;  // clamped on the wire
    s.rpm = 0.4f;
    s.flags = VF_ENGINE | VF_DRIVEN | VF_REVERSE | VF_CHUTE;
    s.movers = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
    s.winch = 12.0f;
    const int kind = NetCodec::K_JEEP;
    // Encoding and decoding use the same kind, since the kind decides how many movers are carried:
    // six of the seven for this one.
    VehicleNetState r = VehicleNetState::from_codec(NetCodec::decode(kind, NetCodec::encode(kind, s.to_codec())));
    EXPECT_NEAR(r.pos.z, -30.0f, 0.05f);
    EXPECT_NEAR(r.quat.y, s.quat.y, 1e-3f);
    EXPECT_NEAR(r.axes[0], 0.5f, 0.01f);
    EXPECT_NEAR(r.axes[1], 1.0f, 0.01f);
    EXPECT_NEAR(r.rpm, 0.4f, 0.005f);
    EXPECT_EQ(r.flags, s.flags);
    EXPECT_TRUE(r.has(VF_CHUTE));
    ASSERT_EQ(r.movers.size(), 6u) << "the seventh mover stays home";
    // A mover travels as one byte, in steps of 1/255 or about 0.004, so 0.005 allows for a single
    // step of rounding.
    EXPECT_NEAR(r.mover(5), 0.6f, 0.005f);
    // Reading past the end of the list gives 0, so callers need not check how many movers came.
    EXPECT_EQ(r.mover(6), 0.0f);
    EXPECT_NEAR(r.winch, 12.0f, 0.16f);
    // Fewer movers read 0 for the missing ones.
    s.movers = {1.0f, 0.5f, 0.25f};
    r = VehicleNetState::from_codec(NetCodec::decode(kind, NetCodec::encode(kind, s.to_codec())));
    EXPECT_NEAR(r.mover(2), 0.25f, 0.005f);
    EXPECT_EQ(r.mover(3), 0.0f);
    EXPECT_EQ(r.mover(5), 0.0f);
    // Nothing that is not finite gets through.
    netp::State bad = s.to_codec();
    bad.pos.x = NAN;
    bad.rpm = INFINITY;
    bad.quat = glm::quat(0, 0, 0, 0);
    r = VehicleNetState::from_codec(bad);
    EXPECT_EQ(r.pos.x, 0.0f);
    EXPECT_EQ(r.rpm, 0.0f);
    EXPECT_EQ(r.quat.w, 1.0f);
}

TEST(CarContract, StatePanelAndPuppet) {
    Scene w;
    w.car->occupy("driver", w.tree.root());
    w.car->key_drive = -1.0f;
    w.car->key_steer = 1.0f;
    for (int i = 0; i < 90; ++i) {
        // control() turns the held keys into the car's inputs, so it runs before each step. Ninety
        // ticks, 1.5 s, give the car time to get moving backwards.
        w.car->control(1.0 / 60.0);
        w.tree.step(1);
    }
    VehicleNetState s = w.car->net_state();
    EXPECT_TRUE(s.has(VF_ENGINE));
    EXPECT_TRUE(s.has(VF_DRIVEN));
    EXPECT_TRUE(s.has(VF_REVERSE));
    EXPECT_FALSE(s.has(VF_HANDBRAKE));
    // The first axis is the steering angle as a share of 0.6 rad: 0.3 rad goes out as 0.5.
    EXPECT_NEAR(s.axes[0], w.car->get_steer_angle() / 0.6f, 1e-5f);
    EXPECT_GT(s.axes[0], 0.3f);
    // The key is held fully back, yet the second axis is positive; the direction travels
    // separately, in VF_REVERSE.
    EXPECT_GT(s.axes[1], 0.9f);
    EXPECT_NEAR(s.rpm, w.car->get_engine_rpm() / 8000.0f, 1e-5f);
    VehicleHudState h = w.car->hud_state();
    EXPECT_EQ(h.kind, "car");
    EXPECT_EQ(h.gear, -1);
    // The panel shows km/h without a sign: -2 m/s reads 7.2. Only the gear, -1, tells that the car
    // is reversing.
    EXPECT_NEAR(h.speed, std::fabs(w.car->forward_speed()) * 3.6f, 1e-3f);
    EXPECT_GT(h.speed, 1.0f);
    // A puppet: inputs cleared; a received full first axis turns the wheels to 0.6 rad.
    w.car->set_puppet(true);
    EXPECT_FALSE(w.car->driven);
    EXPECT_EQ(w.car->drive_input, 0.0f);
    // The state taken while driving is used again with only its first axis changed. The car has to
    // be a puppet before net_apply(), and the wheels must turn at once, with no step between.
    s.axes[0] = 1.0f;
    w.car->net_apply(s);
    EXPECT_FLOAT_EQ(w.car->get_steer_angle(), 0.6f);
    EXPECT_FLOAT_EQ(w.car->wheels()[0]->steering, 0.6f);
    EXPECT_TRUE(w.car->_net.has_value());
    w.car->set_puppet(false);
    // Leaving puppet mode drops the received state and straightens the wheels, so nothing from the
    // network steers the car afterwards.
    EXPECT_FALSE(w.car->_net.has_value());
    EXPECT_EQ(w.car->get_steer_angle(), 0.0f);
}
