// Carrying in a small headless world with the generated items and a jeep: where the ghost
// would land (ahead of the feet, on a slope, against a wall), stowing into the jeep's hold and
// taking out again, the hold's slot geometry, and letting go on taking a seat or dying.
#include <gtest/gtest.h>

#include "support/world_build.h"

#include <cmath>
#include <memory>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/translation.h"
#include "engine/physics/physics_world.h"
#include "engine/render/render_nodes.h"
#include "game/cargo/cargo_hold.h"
#include "game/player/carry.h"
#include "game/core/world.h"
#include "game/items/item.h"
#include "game/player/player.h"
#include "game/player/vitals.h"
#include "game/player/player_seats.h"
#include "game/vehicles/jeep.h"
#include "tests/support/fixture_car.h"

using namespace eng;
using game::CargoHold;
using game::Carry;
using game::Item;

namespace {

// The tests drive the carry by hand: aim with look_at(), act with toggle(), then read the carry's
// public state. The main scene is built with no stages, so SetUp adds the camera, the player and
// the carry itself, and a test adds a jeep only if it needs one.
struct CarryWorld : ::testing::Test {
    // Owns the whole scene; the raw pointers below point into it and dangle once TearDown resets
    // it.
    std::unique_ptr<SceneTree> tree;
    game::MainScene* main = nullptr;
    game::World* w = nullptr;
    Camera* cam = nullptr;
    game::Player* player = nullptr;
    Carry* carry = nullptr;

    void SetUp() override {
        tree = std::make_unique<SceneTree>();
        testcar::add_ground(tree->root(), true)->set_collision_layer(1);
        main = testworld::build(*tree, {});
        w = &main->world();
        cam = main->add<Camera>("Cam");
        // The world's camera is set before the player is built, and look_at() moves this same
        // camera, so the carry's aim is whatever the test last pointed it at.
        w->camera = cam;
        player = main->add<game::Player>();
        player->build();
        carry = Carry::attach(*player);
        // With yaw 0 everything ahead has a negative z, which is why the targets in these tests do
        // too.
        player->place(Vec3(0, 0.05f, 0), 0.0f);  // facing -Z
        tree->step(2);
    }
    void TearDown() override { tree.reset(); }

    // Aims from the player's eye at a world point. update() is called directly, so target, hint
    // and slot marks are fresh on return without a tick. Anything the aim should meet must already
    // be in the world; tests that add a body step the tree first.
    void look_at(const Vec3& p) {
        Vec3 eye = player->global_position() + Vec3(0, game::Player::EYE, 0);
        cam->set_global_transform(Transform(Mat3(1.0f), eye).looking_at(p));
        carry->update();
    }
    // The kind must be a known one, as Item::make gives null for others. The main scene takes
    // ownership, and the position is set once the item is in the tree.
    Item* make(const std::string& kind, const Vec3& at) {
        Item* it = main->add_child(Item::make(kind));
        it->set_global_position(at);
        return it;
    }
    // Puts the crate straight into the hands through hold(), with no need to look at it and pick
    // it up first.
    Item* held_crate() {
        Item* it = make("ammo_crate", player->global_position() + Vec3(0, 0.1f, 0));
        carry->hold(it);
        return it;
    }
    // The centre is the middle of the box, not its foot: a wall 0.6 m high at y 0.3 stands from 0
    // to 0.6 m.
    StaticBody* wall(const Vec3& centre, const Vec3& size, const Mat3& basis = Mat3(1.0f)) {
        auto* b = main->add<StaticBody>("Wall");
        b->set_collision_layer(1);
        b->add_shape(Shape::box(size));
        b->set_global_transform(Transform(basis, centre));
        return b;
    }
    // A jeep ahead of the player with its tail toward him.
    game::Jeep* jeep(const Vec3& at) {
        auto* j = main->add<game::Jeep>();
        j->build();
        j->set_global_transform(Transform::from_yaw(PI, at));
        player->vehicles.push_back(j);
        // Half a second at 60 ticks a second for the jeep to come to rest. Slot positions are
        // worked out from its transform only after this.
        tree->step(30);
        return j;
    }
};

TEST_F(CarryWorld, TheGroundSpotLiesOneToAlmostTwoMetresAheadOfTheFeet) {
    Item* it = held_crate();
    EXPECT_EQ(it->collision_layer(), 0u);
    EXPECT_TRUE(it->freeze());
    ASSERT_TRUE(player->carried_mass());
    // The same 25 kg is added to the vehicle's mass when the crate is stowed.
    EXPECT_FLOAT_EQ(*player->carried_mass(), 25.0f);

    // The spot is held within limits around the feet: an aim 5 m ahead is cut to 1.9 m, one 0.05 m
    // ahead is pushed out to 1 m, and one 3 m to the side is cut to 0.5 m.
    look_at(Vec3(0, 0, -5));  // far ahead
    EXPECT_NEAR(carry->_target.origin.z, -1.9f, 0.02f);
    EXPECT_TRUE(carry->target_ok) << "flat and free";
    look_at(Vec3(0, 0, -0.05f));  // at the feet
    EXPECT_NEAR(carry->_target.origin.z, -1.0f, 0.02f);
    look_at(Vec3(3, 0, -1.5f));  // well to the right: only half a metre across
    EXPECT_NEAR(carry->_target.origin.x, 0.5f, 0.02f);
    EXPECT_NEAR(carry->_target.origin.y, 0.0f, 0.02f);
    // Held in front of and below the eye, turned with the player.
    EXPECT_LT(it->global_position().z, -0.5f);
    EXPECT_LT(it->global_position().y, 1.0f);
}

TEST_F(CarryWorld, NoPlaceOnASteepSlopeOrAgainstAWall) {
    held_crate();
    // A 45 degree ramp where the spot would be.
    wall(Vec3(0, 0, -1.6f), Vec3(4, 0.2f, 4), Mat3(glm::mat3_cast(glm::angleAxis(PI * 0.25f, Vec3(1, 0, 0)))));
    // A tick between adding the ramp and looking, so that the check meets it.
    tree->step(1);
    look_at(Vec3(0, 0, -1.6f));
    EXPECT_FALSE(carry->target_ok) << "slope";
    EXPECT_EQ(carry->hint(), tr("HINT_PLACE_NO"));
    // toggle() is the one action for both directions: it puts down what is held and picks up what
    // is looked at. With target_ok false it must leave the hands as they were.
    carry->toggle();  // refused: still in the hands
    EXPECT_TRUE(carry->held.valid());
    // queue_free() only takes effect with the tick that follows. Without it the ramp would still
    // refuse the spot and the second case would prove nothing about the wall.
    main->find_child("Wall")->queue_free();
    tree->step(1);
    // A low wall standing where the box would sit.
    wall(Vec3(0, 0.3f, -1.65f), Vec3(2, 0.6f, 0.1f));
    tree->step(1);
    // The spot is at z -1.5 and the crate is 0.44 m deep, so it reaches to -1.72, past the wall's
    // near face at -1.6.
    look_at(Vec3(0, 0, -1.5f));
    EXPECT_FALSE(carry->target_ok) << "overlaps the wall";
}

TEST_F(CarryWorld, PutDownItLiesAtTheGhostAndCanBePickedUpAgain) {
    Item* it = held_crate();
    look_at(Vec3(0, 0, -1.5f));
    ASSERT_TRUE(carry->target_ok);
    EXPECT_EQ(carry->hint(), tr("HINT_PLACE"));
    // A copy, taken before toggle() empties the hands, to compare the resting place with.
    Transform target = carry->_target;
    carry->toggle();
    EXPECT_FALSE(carry->held.valid());
    // Putting down has to undo what hold() did: layer, mask and freeze all come back, or the crate
    // would hang in the air or be passed through.
    EXPECT_EQ(it->collision_layer(), Item::LAYER);
    EXPECT_EQ(it->collision_mask(), Item::MASK);
    EXPECT_FALSE(it->freeze());
    EXPECT_LT(glm::length(it->global_position() - target.origin), 0.01f);
    tree->step(30);
    EXPECT_LT(glm::length(it->global_position() - target.origin), 0.05f) << "it rests there";
    EXPECT_FALSE(player->carried_mass());
    // Looked at, it offers itself; E takes it up.
    look_at(it->global_position() + Vec3(0, 0.2f, 0));
    // The aim is 0.2 m above the item's origin because the origin lies at the crate's foot; that
    // is near the middle of its 0.47 m height.
    EXPECT_EQ(carry->look_item().item, it);
    EXPECT_EQ(carry->hint(), trf("HINT_PICK", {it->title}));
    carry->toggle();
    EXPECT_EQ(carry->held.get(), it);
}

TEST_F(CarryWorld, StowedInTheJeepsHoldAndTakenOutAgain) {
    game::Jeep* j = jeep(Vec3(0, 0.3f, -4.0f));
    CargoHold* hold = j->cargo();
    ASSERT_NE(hold, nullptr);
    ASSERT_EQ(hold->slots.size(), 2u);
    // The baseline for both mass checks: 25 kg more with the crate aboard, and exactly this again
    // once it is out.
    const float empty = j->mass();
    Item* it = held_crate();
    Vec3 slot_at = (j->global_transform() * hold->slots[0].xform).origin;
    look_at(slot_at);
    EXPECT_EQ(carry->target_hold, hold);
    EXPECT_TRUE(carry->target_ok);
    EXPECT_EQ(carry->slot_marks.size(), 2u) << "both free slots marked";
    // Remembered before toggle(), since the test does not fix which of the two free slots the
    // carry chose.
    int slot = carry->target_slot;
    carry->toggle();
    EXPECT_FALSE(carry->held.valid());
    // Leaving the tree does not destroy the item: the slot keeps it, and the same object comes
    // back out below.
    EXPECT_FALSE(it->is_inside_tree()) << "out of the world, into the hold";
    EXPECT_EQ(hold->slots[size_t(slot)].item.get(), it);
    EXPECT_NEAR(j->mass(), empty + 25.0f, 1e-3f);
    EXPECT_NE(j->find_child("Cargo_ammo_crate", false), nullptr);
    EXPECT_NE(j->find_child("CargoBox", false), nullptr);
    EXPECT_TRUE(carry->slot_marks.empty());

    // The stowed crate is looked at through the jeep's body, and E takes it out into the hands.
    tree->step(2);
    // Aims at the collision shape that stands for the crate on the jeep's body; the slot records
    // its index, and that is how a look at the jeep is traced back to an item.
    Vec3 box_at = (j->global_transform() * j->shape_transform(hold->slots[size_t(slot)].shape)).origin;
    look_at(box_at);
    Carry::Look l = carry->look_item();
    EXPECT_EQ(l.item, it);
    EXPECT_EQ(l.slot, slot);
    carry->toggle();
    EXPECT_EQ(carry->held.get(), it);
    EXPECT_TRUE(it->is_inside_tree());
    EXPECT_NEAR(j->mass(), empty, 1e-3f);
    // Once the crate is out, the slot's shape must no longer lead to a slot, or a look there would
    // offer a crate that is gone.
    EXPECT_EQ(hold->slot_of_shape(hold->slots[size_t(slot)].shape), -1);
    EXPECT_EQ(it->visual.get(), it->find_child("Visual", false));
}

// The hold is tested on a plain body, without player or carry. Slots are numbered in the order
// they are added, 0 to 3, and the checks below use those numbers.
TEST_F(CarryWorld, TheHoldsSlotsFitTurnAndKeepEachItemsOwnVisual) {
    auto* body = main->add<RigidBody>("Truck");
    body->add_shape(Shape::box(Vec3(2, 1, 4)), Transform(Vec3(0, 0.5f, 0)));
    body->set_mass(1000.0f);
    body->set_freeze(true);
    CargoHold hold(body);
    hold.add_slot(Transform(Vec3(-1, 1, 0)), Vec3(0.5f, 0.5f, 0.7f));  // the crate only turned
    hold.add_slot(Transform(Vec3(1, 1, 0)), Vec3(0.7f, 0.3f, 0.7f));   // too low
    hold.add_slot(Transform(Vec3(0, 1, 1)), Vec3(0.7f, 0.5f, 0.7f));   // straight
    hold.add_slot(Transform(Vec3(0, 1, -1)), Vec3(0.7f, 0.5f, 0.7f));  // straight
    Item* a = make("ammo_crate", Vec3(5, 0, 0));                        // 0.64 x 0.47 x 0.44
    struct Case {
        Vec3 size;
        bool fits;
    };
    // The crate may stand straight or turned a quarter, but never tipped. In 0.5 x 0.7 it fits
    // turned, 0.44 across and 0.64 along; in 0.4 x 0.7 it fits neither way, as its shorter side is
    // already 0.44; 0.3 m of height is too little for its 0.47.
    for (Case c : {Case{Vec3(0.5f, 0.5f, 0.7f), true}, Case{Vec3(0.7f, 0.3f, 0.7f), false},
                   Case{Vec3(0.7f, 0.5f, 0.5f), true}, Case{Vec3(0.4f, 0.5f, 0.7f), false}}) {
        game::CargoSlot probe;
        probe.size = c.size;
        EXPECT_EQ(hold.fits(*a, probe), c.fits) << c.size.x << " " << c.size.y << " " << c.size.z;
    }
    Transform turned = hold.slot_world(hold.slots[0], *a);
    // The crate's x axis now runs along the slot's z; either direction is a valid quarter turn,
    // hence the absolute value.
    EXPECT_NEAR(std::fabs(turned.basis[0].z), 1.0f, 1e-4f) << "a quarter turn about the slot's up";
    EXPECT_NEAR(hold.slot_world(hold.slots[2], *a).basis[0].x, 1.0f, 1e-4f);
    // Three fitting slots 1 m away: the earliest.
    EXPECT_EQ(hold.free_slot_near(Vec3(0, 1, 0), *a), 0);
    // Slot 2 is 0.7 m away, slot 0 about 1.04 m and slot 3 1.3 m, so distance decides here and the
    // index only breaks ties.
    EXPECT_EQ(hold.free_slot_near(Vec3(0, 1, 0.3f), *a), 2);
    // The nearest fitting slot, number 2, is 4 m off.
    EXPECT_EQ(hold.free_slot_near(Vec3(0, 1, 5), *a), -1) << "beyond reach";

    // Two crates of one kind: the second comes out with its own visual.
    Item* b = make("ammo_crate", Vec3(6, 0, 0));
    // Kept by pointer before stowing: both crates are of one kind, so the kind alone could not
    // tell their models apart.
    Node3D* vis_b = b->visual.get();
    hold.attach(a, 2);
    hold.attach(b, 3);
    // 1000 kg for the body and 25 kg for each of the two crates.
    EXPECT_NEAR(body->mass(), 1050.0f, 1e-3f);
    EXPECT_EQ(hold.free_slots_for(*a), std::vector<int>{0});  // the low one never
    int shape = hold.slots[3].shape;
    EXPECT_EQ(hold.slot_of_shape(shape), 3);
    Item* out = hold.detach(3, main);
    EXPECT_EQ(out, b);
    EXPECT_EQ(b->visual.get(), vis_b);
    EXPECT_EQ(b->collision_layer(), Item::LAYER) << "collides again out of the hold";
    EXPECT_NEAR(body->mass(), 1025.0f, 1e-3f);
    EXPECT_EQ(hold.detach(3, main), nullptr) << "an empty slot gives nothing";
}

TEST_F(CarryWorld, ASlotFartherThanTheTargetsReachIsMarkedButTheGroundIsTheTarget) {
    game::Jeep* j = jeep(Vec3(0, 0.3f, -5.0f));
    held_crate();
    // 2.5 m from the first slot, toward the player.
    Vec3 slot_at = (j->global_transform() * j->cargo()->slots[0].xform).origin;
    look_at(slot_at + glm::normalize(player->global_position() - slot_at) * 2.5f);
    // Slots are marked from farther away than they can be targeted, so marks together with a null
    // target_hold are a normal state.
    EXPECT_FALSE(carry->slot_marks.empty());
    EXPECT_EQ(carry->target_hold, nullptr);
}

TEST_F(CarryWorld, TakingASeatOrDyingLetsGo) {
    game::Jeep* j = jeep(Vec3(3, 0.3f, 0));
    auto* seats = game::PlayerSeats::attach(*player);
    Item* it = held_crate();
    look_at(Vec3(0, 0, -1.5f));
    seats->sit(j, j->seat_list().front());
    // Checked straight after sit(), with no update() or tick in between: taking the seat itself
    // lets go.
    EXPECT_FALSE(carry->held.valid());
    EXPECT_EQ(it->collision_layer(), Item::LAYER);
    EXPECT_FALSE(it->freeze());
    // Off the seat again, so that the second half tests death alone.
    seats->net_stand();

    Item* other = held_crate();
    // A bare vitals node stands for the dead man's.
    auto* vitals = player->add<game::Vitals>();
    player->vitals = vitals;
    vitals->dead = true;
    // Death is only a flag on the vitals here; the hands are checked after update() has had the
    // chance to read it.
    carry->update();
    EXPECT_FALSE(carry->held.valid());
    EXPECT_EQ(other->collision_mask(), Item::MASK);
}

TEST(Items, KindsAreTypedWithTheirDefaults) {
    // The malformed kinds below are read on purpose, so the console is silenced for them and
    // switched back on at the end.
    eng::Log::set_console(false);
    struct Case {
        const char* text;
        const char* name;
        float mass;
        bool carry;
    } cases[] = {
        {R"({})", "crate_x", game::ItemKind::MASS, false},
        {R"({"name": "Crate", "mass": 25, "carry": true, "node": "N"})", "Crate", 25.0f, true},
        // Wrong types keep the default; a mass out of range is clamped.
        {R"({"name": 3, "mass": -5, "carry": "yes"})", "crate_x", game::ItemKind::MIN_MASS, false},
        {R"({"mass": "heavy"})", "crate_x", game::ItemKind::MASS, false},
    };
    for (const Case& c : cases) {
        auto v = eng::Variant::parse(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        // The id doubles as the name when the text gives none or one of the wrong type. A mass of
        // -5 is a number and is raised to MIN_MASS, while "heavy" is not one and leaves the
        // default MASS.
        game::ItemKind k = game::ItemKind::read("crate_x", *v, "test: ");
        EXPECT_EQ(k.id, "crate_x");
        EXPECT_EQ(k.name, c.name) << c.text;
        EXPECT_FLOAT_EQ(k.mass, c.mass) << c.text;
        EXPECT_EQ(k.carry, c.carry) << c.text;
    }
    eng::Log::set_console(true);
}

TEST(Items, AnUnknownKindMakesNothingAndEveryShippedKindHasItsModel) {
    EXPECT_EQ(Item::make("no_such_kind"), nullptr);
    // Runs over the loaded list, so a newly added kind is covered without touching the test.
    for (const game::ItemKind& k : Item::kinds()) {
        const std::string& kind = k.id;
        auto it = Item::make(kind);
        ASSERT_TRUE(it) << kind;
        EXPECT_FALSE(it->visual->children().empty()) << kind << ": meshes from the items library";
        // A kind whose real box happened to measure exactly the default 0.6 x 0.9 x 0.6 would fail
        // here too.
        EXPECT_NE(it->size, Vec3(0.6f, 0.9f, 0.6f)) << kind << ": its own box, not the default";
        EXPECT_EQ(it->name(), "Item_" + kind);
    }
}

}  // namespace
