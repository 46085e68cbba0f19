// The anti-aircraft truck of a built world, headless: where it stands and what it carries,
// the gunner's guns following his view within their limits, the driver firing while nobody
// mans the gun and not once somebody does, and the gunner's way in going round with the gun.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "game/combat/aa_mount.h"
#include "game/combat/damage.h"
#include "game/combat/sides.h"
#include "game/core/input_actions.h"
#include "game/core/model_kit.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/vehicles/aa_truck.h"
#include "game/vehicles/depot.h"
#include "game/vehicles/fleet.h"
#include "tests/support/world_build.h"

using namespace eng;
using game::AAMount;
using game::ModelKit;
using game::AATruck;
using game::Player;

namespace {

// Boots a world in its own scene tree for each test and checks one side's anti-aircraft truck in
// it. Each test calls boot() first, since the fixture has no SetUp, and the options it passes
// decide how the player starts. The tests then set the player's view and hold the fire and drive
// inputs, step the tree, and read the result from the truck and its gun mount. The inputs stay as
// set until they are changed, so a held trigger runs on through the later steps of a test.
const std::set<std::string> STAGES = {"ground", "airfield", "jungle", "aa_rounds", "aa_trucks", "player",
                                      "rig",    "aa_sight", "aa_scenes", "depot"};

struct AATruckScene : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    game::MainScene* main = nullptr;

    // The shared options go in front of the test's own. The console log is off only while the
    // world is built, and two seconds of ticks then let the truck settle on its wheels before
    // anything is measured.
    void boot(std::vector<std::string> args) {
        tree = std::make_unique<SceneTree>();
        InputMap::install(*tree);
        game::InputActions::install(*tree);
        args.insert(args.begin(), {"--mode=real", "--nobuild", "--nojungle"});
        eng::Log::set_console(false);
        main = testworld::build(*tree, STAGES, args);
        eng::Log::set_console(true);
        ASSERT_TRUE(main->ready());
        tree->step(120);
    }
    void TearDown() override { tree.reset(); }
    game::World& world() { return main->world(); }
    // Null when the list is empty or its first entry is some other vehicle, so the tests assert
    // the result before they use it.
    AATruck* truck() { return world().air_defense.empty() ? nullptr : dynamic_cast<AATruck*>(world().air_defense[0].get()); }
    game::InputActions* actions() { return game::InputActions::of(tree.get()); }
};

}  // namespace

TEST_F(AATruckScene, OneTruckASideInTheParksWithTheGunOnItsBed) {
    boot({});
    game::World& w = world();
    ASSERT_EQ(w.air_defense.size(), 1u);
    ASSERT_EQ(w.enemies.size(), 1u);
    AATruck* t = truck();
    auto* e = dynamic_cast<AATruck*>(w.enemies[0].get());
    ASSERT_TRUE(t && e);
    EXPECT_NEAR(t->global_position().x, game::Fleet::spawn(w, true, "aa_truck").origin.x, 0.3f);
    EXPECT_NEAR(t->global_position().z, game::Fleet::spawn(w, true, "aa_truck").origin.z, 0.3f);
    EXPECT_NEAR(t->global_position().y, 0.0f, 0.15f) << "resting on its wheels";
    EXPECT_EQ(game::Sides::side_of(t), game::Sides::base_side());
    EXPECT_EQ(game::Sides::side_of(e), 1);
    EXPECT_FLOAT_EQ(game::Damage::of(t)->max_hp, 240.0f);
    EXPECT_EQ(t->title_key, "AA_UNIT");
    // A missing meta value becomes an empty string here, so the comparison fails instead of a null
    // being dereferenced.
    EXPECT_EQ(t->get_meta<std::string>("net_sub") ? *t->get_meta<std::string>("net_sub") : "", "aa_truck");
    EXPECT_FLOAT_EQ(t->camera_distance(), 12.0f);
    ASSERT_EQ(t->seat_list().size(), 3u);
    EXPECT_EQ(t->seat_list()[2]->id, "gunner");
    EXPECT_EQ(t->seat("gunner")->hint, "HINT_ENTER_AA");
    EXPECT_EQ(t->seat("driver")->hint, "HINT_ENTER_JEEP");

    // The gun stands where the turret marker was; the marker and the sandbags are gone.
    EXPECT_EQ(ModelKit::find(t->model.get(), "Turret"), nullptr);
    ASSERT_TRUE(t->gun_model.valid());
    EXPECT_EQ(ModelKit::find(t->gun_model.get(), "Sandbags"), nullptr);
    AAMount* m = t->mount.get();
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->yaw_node.valid() && m->pitch_node.valid() && m->sight_node.valid());
    EXPECT_EQ(m->muzzles.size(), 2u);
    // The pivot is taken in the truck's own frame, so the check doesn't depend on where the truck
    // is parked or how it is turned. Forward is +Z, so a negative z lies towards the tail.
    const Vec3 pivot = ModelKit::rel(t, m->yaw_node.get()).origin;
    EXPECT_LT(pivot.z, 0.0f) << "on the bed, behind the cab";
    EXPECT_GT(pivot.y, 1.5f);

    // The depot gives both trucks back.
    int spots = 0;
    for (const auto& s : w.depot->spots) spots += dynamic_cast<AATruck*>(s.current.get()) ? 1 : 0;
    EXPECT_EQ(spots, 2);
}

TEST_F(AATruckScene, TheGunnersGunsFollowHisViewWithinTheirLimits) {
    boot({"--aa=truck"});
    AATruck* t = truck();
    ASSERT_TRUE(t);
    Player* p = world().player.get();
    // The boot option alone has seated the player as gunner; nothing in this test does it.
    ASSERT_EQ(t->seat("gunner")->who.get(), p);
    AAMount* m = t->mount.get();
    actions()->touch_fire = true;
    struct Case {
        float yaw, pitch;    // the view, relative to the truck
        float want_pitch;    // where the guns stop
    };
    // The third view looks down to -0.3, the lower end of the view's own range, and the guns must
    // stop at the mount's lower elevation instead. The first two pitches lie within the mount's
    // range and are reached as they are.
    const float low = m->elevation.x;
    for (const Case& c : {Case{1.0f, 0.5f, 0.5f}, Case{-2.5f, 1.2f, 1.2f}, Case{0.4f, -0.3f, low}}) {
        p->yaw = c.yaw;
        p->pitch = c.pitch;
        // Rounds are counted afresh for each view. The trigger is held throughout, and 120 ticks
        // are two seconds, so 16 a second gives 32, with two either way for where the count falls
        // between shots.
        const int before = m->rounds;
        tree->step(120);
        // The eye sits beside the pivot: a near aim point (the ground) turns the gun a little off.
        EXPECT_NEAR(std::remainder(m->yaw - c.yaw, 2 * PI), 0.0f, c.pitch < 0.0f ? 0.08f : 0.03f) << c.yaw;
        EXPECT_NEAR(m->pitch, c.want_pitch, 0.03f) << c.pitch;
        EXPECT_NEAR(m->rounds - before, 32, 2) << "16 a second";
    }
    auto lim = t->look_limits("gunner");
    ASSERT_TRUE(lim);
    EXPECT_FLOAT_EQ((*lim)[1].x, -0.3f);
    EXPECT_FLOAT_EQ((*lim)[1].y, 1.45f);
    EXPECT_FALSE(t->look_limits("driver"));
    EXPECT_EQ(t->seat_hud("gunner").weapon, "WPN_AA");

    // The gunner's way in goes round the bed with his eye, on its side, never off the bed's ends.
    int sides = 0;
    // Each view gets two and a half seconds, as the eye has to come round with the gun before its
    // place on the bed is read.
    for (float yaw : {0.6f, PI - 0.6f, -2.0f, -0.3f}) {
        p->yaw = yaw;
        tree->step(150);
        const Vec3 eye = ModelKit::rel(t, t->seat("gunner")->eye.get()).origin;
        const Vec3 at = t->gunner_entry_spot();
        // The product is positive only when the spot and the eye are on the same side of the
        // truck's centre line.
        EXPECT_GT(at.x * eye.x, 0.0f) << yaw;
        // Half the 2.5 m width plus 0.6 m puts the spot 1.85 m from the centre line, whichever
        // side it is on.
        EXPECT_NEAR(std::fabs(at.x), 2.5f / 2 + 0.6f, 1e-4f);
        // The range runs from -3.3 to 0: an eye at z -2 gives -2, one at -3.6 gives -3.3, and one
        // ahead of the origin gives 0.
        EXPECT_NEAR(at.z, std::clamp(eye.z, -7.6f / 2 + 0.5f, 0.0f), 1e-4f);
        EXPECT_NEAR(glm::length(t->seat("gunner")->enter->global_position() - t->global_transform().xform(at)), 0.0f, 0.05f);
        // Bit 1 marks the +X side and bit 2 the other, so the four views together must leave 3.
        sides |= at.x > 0.0f ? 1 : 2;
    }
    EXPECT_EQ(sides, 3) << "both sides of the bed";
    // He leaves where his way in is.
    const Vec3 way_in = t->seat("gunner")->enter->global_position();
    game::PlayerSeats::leave_seat(world());
    tree->step(2);
    // Height is left out, as only the place on the ground is compared.
    EXPECT_LT(glm::length(Vec3(p->global_position().x - way_in.x, 0, p->global_position().z - way_in.z)), 0.5f);
    actions()->touch_fire = false;
}

TEST_F(AATruckScene, ADrivenTrucksDriverFiresUntilAGunnerSitsIn) {
    boot({});
    AATruck* t = truck();
    ASSERT_TRUE(t);
    Player* p = world().player.get();
    ASSERT_TRUE(game::PlayerSeats::seat_player(world(), t, t->seat("driver")));
    AAMount* m = t->mount.get();
    InputMap* in = InputMap::of(tree.get());
    in->feed_action("move_forward", true);
    actions()->touch_fire = true;
    p->yaw = 0.8f;
    p->pitch = 0.6f;
    // In three seconds the gun could fire about 48 rounds; asking for more than 30 leaves time for
    // it to get going.
    tree->step(180);
    EXPECT_GT(std::fabs(t->forward_speed()), 2.0f) << "it drives";
    EXPECT_TRUE(m->firing);
    EXPECT_GT(m->rounds, 30);
    // Both yaws are relative to the truck, so its driving doesn't shift the comparison. The
    // remainder drops whole turns: 0.8 and 0.8 - 2 PI count as the same direction.
    EXPECT_NEAR(std::remainder(m->yaw - 0.8f, 2 * PI), 0.0f, 0.05f) << "the gun goes with the driver's view";
    EXPECT_EQ(t->seat_hud("driver").weapon, "WPN_AA");
    EXPECT_EQ(t->hud_state().weapon, "WPN_AA");
    EXPECT_EQ(t->hud_state().kind, "car");

    // Somebody mans the gun: the driver's trigger is his no more.
    Node* gunner = world().scene().add<Node>("Gunner");
    // The gunner is a bare node that gives no input, so any further round could only come from the
    // driver's trigger, which is still held.
    t->occupy("gunner", gunner);
    // Half a second lets the handover take effect before the count is read. The second after it
    // would add about 16 rounds if the driver could still fire.
    tree->step(30);
    const int rounds = m->rounds;
    tree->step(60);
    EXPECT_EQ(m->rounds, rounds);
    EXPECT_FALSE(m->firing);
    EXPECT_FALSE(t->armed("driver"));
    EXPECT_TRUE(t->armed("gunner"));
    EXPECT_FALSE(t->trigger_from("driver", p, true, t->global_position() + Vec3(0, 100, 100)));
    EXPECT_TRUE(t->seat_hud("driver").empty());
    EXPECT_TRUE(t->hud_state().weapon.empty());
    EXPECT_FALSE(t->trigger_from("passenger", p, true, t->global_position() + Vec3(0, 100, 100)));
    in->feed_action("move_forward", false);
    actions()->touch_fire = false;

    // Leaving on the move: the gunner below 6 m/s, the others below 4, either way.
    struct Exit {
        const char* seat;
        float speed;
        bool may;
    };
    const Vec3 ahead = t->global_transform().orthonormalized().basis[2];
    // The speeds lie just either side of the two limits, and the negative ones show that reversing
    // counts by its size: -5.5 lets the gunner out, -4.5 keeps the driver in.
    for (const Exit& c : {Exit{"gunner", 5.5f, true}, Exit{"gunner", -5.5f, true}, Exit{"gunner", 6.5f, false},
                          Exit{"driver", 3.5f, true}, Exit{"driver", -4.5f, false}, Exit{"passenger", 5.0f, false}}) {
        // No tick runs between setting the speed and asking, so neither friction nor the springs
        // change the value tested.
        t->set_linear_velocity(ahead * c.speed);
        EXPECT_EQ(t->can_exit(c.seat), c.may) << c.seat << " " << c.speed;
    }

    // A wreck is armed nowhere.
    game::Damage::of(t)->hit(1000.0f, t->global_position());
    // The hit of 1000 is far above the truck's 240 points. The gunner is still in his seat, so it
    // is the wreck and not an empty seat that disarms the gun.
    EXPECT_FALSE(t->armed("gunner"));
    EXPECT_FALSE(t->trigger_from("gunner", gunner, true, t->global_position() + Vec3(0, 100, 100)));
}
