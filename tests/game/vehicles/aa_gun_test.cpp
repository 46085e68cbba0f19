// The anti-aircraft emplacements of a built world, headless: where they stand and what they
// are, the gunner's sight and the camera taking its view on entering and giving it back on
// leaving, the "aafire" scene firing at the sky with the gun turned after its aim, and who may
// pull the trigger.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "game/combat/aa_mount.h"
#include "game/combat/aa_rounds.h"
#include "game/combat/damage.h"
#include "game/combat/sides.h"
#include "game/core/input_actions.h"
#include "game/player/camera_rig.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/ui/aa_sight.h"
#include "game/vehicles/aa_gun.h"
#include "game/vehicles/fleet.h"
#include "tests/support/world_build.h"

using namespace eng;
using game::AAGun;
using game::AAMount;
using game::Player;

namespace {

// Build stages for the tests on the AAScene fixture. The fuse test at the end passes its own list,
// because it needs helicopters and planes rather than guns.
const std::set<std::string> STAGES = {"ground", "airfield", "jungle", "aa_rounds", "aa_guns", "player", "rig", "aa_sight",
                                      "aa_scenes"};

// Fixture that gives each test a world of its own. Nothing is built until the test calls boot, so
// the accessors below must not be used before it: main is still null then.
struct AAScene : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    game::MainScene* main = nullptr;

    // Builds the world with the shared flags put in front of the test's own. The input map and
    // actions are installed before the build. A failed ASSERT_TRUE here only returns from boot,
    // skipping the three settling steps, while the calling test carries on.
    void boot(std::vector<std::string> args) {
        tree = std::make_unique<SceneTree>();
        InputMap::install(*tree);
        game::InputActions::install(*tree);
        args.insert(args.begin(), {"--mode=real", "--nobuild", "--nojungle"});
        main = testworld::build(*tree, STAGES, args);
        ASSERT_TRUE(main->ready());
        tree->step(3);
    }
    void TearDown() override { tree.reset(); }
    game::World& world() { return main->world(); }
    // The first emplacement, or null when there is none or it is of another type, so tests assert
    // the result before using it.
    AAGun* gun() { return world().air_defense.empty() ? nullptr : dynamic_cast<AAGun*>(world().air_defense[0].get()); }
    // Looks only among the scene's direct children and returns the first sight overlay found, or
    // null. An overlay nested deeper would not be seen.
    game::AASight* overlay() {
        for (const auto& c : world().scene().children())
            if (auto* s = dynamic_cast<game::AASight*>(c.get())) return s;
        return nullptr;
    }
};

}  // namespace

TEST_F(AAScene, TwoGunsABaseAtTheirSpawnsFrozenWithTheirNodes) {
    boot({});
    auto& w = world();
    ASSERT_EQ(w.air_defense.size(), 2u);
    for (const char* spawn : {"aa_gun", "aa_gun_2"}) {
        // The list order matters: entry 0 has to stand at "aa_gun" and entry 1 at "aa_gun_2".
        const size_t i = std::string(spawn) == "aa_gun" ? 0 : 1;
        auto* g = dynamic_cast<AAGun*>(w.air_defense[i].get());
        ASSERT_TRUE(g) << spawn;
        const Vec3 at = game::Fleet::spawn(w, true, spawn).origin;
        EXPECT_NEAR(glm::length(g->global_position() - at), 0.0f, 0.01f) << spawn;
        EXPECT_TRUE(g->freeze());
        EXPECT_EQ(g->collision_layer(), 4u);
        EXPECT_EQ(game::Sides::side_of(g), game::Sides::base_side());
        ASSERT_TRUE(game::Damage::of(g));
        EXPECT_FLOAT_EQ(game::Damage::of(g)->max_hp, 160.0f);
        AAMount* m = g->mount.get();
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->yaw_node.valid() && m->pitch_node.valid() && m->sight_node.valid());
        EXPECT_EQ(m->muzzles.size(), 2u);
        EXPECT_GE(g->shape_count(), 2) << "the base and the sandbags";
        // Missing metadata is compared as an empty string, so it fails this check instead of
        // dereferencing null.
        EXPECT_EQ(g->get_meta<std::string>("net_sub") ? *g->get_meta<std::string>("net_sub") : "", "aa_gun");
    }
}

TEST_F(AAScene, TheSightTakesTheCameraOnEnteringAndGivesItBackOnLeaving) {
    boot({"--aa", "--aasight"});
    AAGun* g = gun();
    ASSERT_TRUE(g);
    Player* p = world().player.get();
    game::CameraRig* rig = world().rig.get();
    ASSERT_TRUE(p && rig);
    // The player already sits in the gunner's seat after boot, so no entering step is needed here.
    ASSERT_EQ(g->seat("gunner")->who.get(), p);
    // Sixty steps let the camera reach the sight's view before its position and field of view are
    // compared.
    tree->step(60);
    AAMount* m = g->mount.get();
    EXPECT_TRUE(m->sight_on);
    auto view = g->seat_view("gunner");
    ASSERT_TRUE(view);
    EXPECT_FLOAT_EQ(view->fov, 24.0f);
    // Kept by value, because the end of the test measures how far the camera has moved from this
    // spot after leaving.
    const Vec3 eye = g->seat("gunner")->eye->global_position();
    EXPECT_LT(glm::length(view->origin - eye), 0.01f);
    EXPECT_LT(glm::length(rig->global_position() - eye), 0.05f) << "the camera looks from the gunner's eye";
    EXPECT_NEAR(rig->fov, 24.0f, 0.5f);
    EXPECT_FALSE(m->sight_node->visible()) << "the sight's body out of the way";
    ASSERT_TRUE(overlay());
    EXPECT_TRUE(overlay()->visible);

    // The chase view has no sight, whatever the toggle.
    p->third_person = true;
    // Only the view mode changes here. The sight's toggle is left alone, which is why the sight
    // returns by itself once the chase view ends.
    tree->step(2);
    EXPECT_FALSE(m->sight_on);
    EXPECT_FALSE(g->seat_view("gunner"));
    p->third_person = false;
    tree->step(2);
    EXPECT_TRUE(m->sight_on);

    // Leaving must undo everything the sight changed: the toggle, the seat's view, the hidden
    // sight body, the overlay and the camera.
    game::PlayerSeats::leave_seat(world());
    tree->step(60);
    EXPECT_TRUE(g->seat("gunner")->free());
    EXPECT_FALSE(m->sight_on);
    EXPECT_FALSE(m->sight_toggle) << "the next gunner starts without it";
    EXPECT_FALSE(g->seat_view("gunner"));
    EXPECT_TRUE(m->sight_node->visible());
    EXPECT_FALSE(overlay()->visible);
    EXPECT_GT(rig->fov, 60.0f) << "the wide view back";
    EXPECT_GT(glm::length(rig->global_position() - eye), 0.3f);
}

TEST_F(AAScene, TheFireSceneShootsAtTheSkyAndOnlyTheGunnerPullsTheTrigger) {
    boot({"--aa", "--aafire"});
    AAGun* g = gun();
    ASSERT_TRUE(g);
    tree->step(180);
    AAMount* m = g->mount.get();
    EXPECT_TRUE(m->firing);
    // 180 steps at 60 a second are 3 s, and 3 times 16 gives 48. The margin accepts 31 to 65
    // rounds, which leaves room for a late start.
    EXPECT_NEAR(m->rounds, 48, 17) << "16 a second once the scene holds the trigger";
    // The aim point is given in the gun's own frame. Orthonormalizing drops any scale, so the
    // offset keeps its length in metres.
    const Vec3 aim = g->global_transform().orthonormalized().xform(Vec3(-300, 260, 500));
    const Vec2 want = m->wanted(aim);
    EXPECT_NEAR(m->yaw, want.x, 0.01f);
    EXPECT_NEAR(m->pitch, want.y, 0.01f);
    ASSERT_TRUE(world().aa_rounds.valid());
    EXPECT_GT(world().aa_rounds->count(), 40);
    EXPECT_GT(world().aa_rounds->tracers_drawn(), 20);
    // The player's view follows the gun.
    EXPECT_NEAR(std::remainder(world().player->yaw - want.x, 2 * PI), 0.0f, 0.02f);

    // Someone who does not sit there is refused; the wreck's gunner is too.
    Node* stranger = world().scene().add<Node>("Stranger");
    // Seat, trigger and aim match the accepted call that follows; only the person asking differs,
    // so the refusal must come from that.
    EXPECT_FALSE(g->trigger_from("gunner", stranger, true, aim));
    EXPECT_TRUE(g->trigger_from("gunner", world().player.get(), true, aim));
    // 1000 points are far more than the gun's 160, so this wrecks it. The same player who was
    // accepted just before is now refused.
    game::Damage::of(g)->hit(1000.0f, g->global_position());
    EXPECT_FALSE(g->armed("gunner"));
    EXPECT_FALSE(g->trigger_from("gunner", world().player.get(), true, aim));
    EXPECT_TRUE(g->seat_hud("gunner").empty());
}

TEST_F(AAScene, AnotherPeersGunFollowsTheOwnersMoversAndFiresHarmlessRounds) {
    boot({});
    AAGun* owner = gun();
    auto* puppet = dynamic_cast<AAGun*>(world().air_defense[1].get());
    ASSERT_TRUE(owner && puppet);
    puppet->set_puppet(true);
    const Vec3 aim = owner->global_position() + Vec3(200, 300, -100);
    // The owner's state is sent after each step, so the puppet gets the result of that step's
    // turning and firing. The angles compared below are therefore the owner's, not ones the puppet
    // worked out from an aim point.
    for (int i = 0; i < 120; ++i) {
        owner->set_trigger("gunner", true, aim);
        tree->step(1);
        // Through the wire's record and back, as the other peer gets it.
        puppet->net_apply(game::VehicleNetState::from_codec(owner->net_state().to_codec()));
    }
    AAMount* a = owner->mount.get();
    AAMount* b = puppet->mount.get();
    EXPECT_NEAR(b->yaw, a->yaw, 0.02f);
    EXPECT_NEAR(b->pitch, a->pitch, 0.02f);
    EXPECT_TRUE(b->firing);
    EXPECT_NEAR(b->rounds, a->rounds, 2) << "the same rate";
    EXPECT_TRUE(puppet->freeze());
    // A trigger on the puppet's own seat moves nothing: the owner's peer aims.
    const float yaw = b->yaw;
    puppet->set_trigger("gunner", true, puppet->global_position() + Vec3(0, 10, 300));
    tree->step(1);
    EXPECT_FLOAT_EQ(b->yaw, yaw);
    // Back to a body of this peer: frozen in place, and silent until its own gunner fires.
    puppet->set_puppet(false);
    EXPECT_TRUE(puppet->freeze());
    // The last state applied had the gun firing, so handing it back has to clear that flag.
    EXPECT_FALSE(b->firing);
}

// What the rounds' fuse bursts beside: every helicopter and plane the factories make.
TEST(AAFuse, TheHelicoptersAndPlanesAreTheAircraft) {
    SceneTree tree;
    InputMap::install(tree);
    game::InputActions::install(tree);
    game::MainScene* main = testworld::build(tree, {"ground", "airfield", "jungle", "helis", "planes"}, {"--mode=real", "--nobuild"});
    ASSERT_TRUE(main->ready());
    auto& w = main->world();
    ASSERT_TRUE(w.plane.valid());
    ASSERT_FALSE(w.helis.empty());
    // Compares node identity, so an aircraft counts only if that very object is in the list.
    auto in = [&](const Node3D* n) {
        for (const auto& a : w.aircraft)
            if (a.get() == n) return true;
        return false;
    };
    EXPECT_TRUE(in(w.plane.get()));
    for (const auto& h : w.helis) EXPECT_TRUE(in(h.get()));
    // The exact count also catches duplicates and strays: with four helicopters the list must hold
    // six entries. w.plane is one of the two planes, so a new kind of aircraft in these stages
    // changes this sum.
    EXPECT_EQ(w.aircraft.size(), w.helis.size() + 2) << "both sides' planes";
}
