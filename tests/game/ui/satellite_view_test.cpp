// The satellite view, headless, at a command post over a flat static ground: ground picking
// and its fallbacks, the height limits, the frame rule for closing, strikes and their
// refusal, order mode, the chat line keeping its keys, and closing by itself.
#include <gtest/gtest.h>

#include <SDL_mouse.h>
#include <SDL_scancode.h>

#include <cmath>

#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/input/input_event.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/shape.h"
#include "game/combat/artillery_rocket.h"
#include "game/combat/command_post.h"
#include "game/core/input_actions.h"
#include "game/core/world.h"
#include "game/net/net_session.h"
#include "game/player/player.h"
#include "game/player/vitals.h"
#include "game/ui/hud.h"
#include "game/ui/satellite_view.h"

using eng::InputEvent;
using eng::Vec2;
using eng::Vec3;
using game::SatelliteView;

namespace {

// Drives a real satellite view over one command post and checks which keys it takes, what it
// reports and when it closes. The fixture sets up input and texts first, then the ground, the
// post, the player and the view, and the tests hand most events straight to the view. Opening
// raises the shared modal flag and closing has to drop it again, while strikes use up the shots
// counted by the post. Time passes only in tree steps, sixty to a second, so frame rules and the
// reload can be stepped through exactly.
struct SatWorld : ::testing::Test {
    eng::SceneTree tree;
    // The tree holds the nodes behind these pointers and the fixture deletes none of them. A test
    // that frees the post must store a new one here before using it again.
    game::MainScene* main = nullptr;
    SatelliteView* sat = nullptr;
    game::CommandPost* post = nullptr;
    game::Player* player = nullptr;

    void SetUp() override {
        eng::Translation::clear();
        // Both languages get the same short texts, so a test can compare a whole message by its
        // numbers.
        eng::Translation::load_csv_text(
            "key,ru,en\n"
            "SAT_FIRED,FIRED %d/%d,FIRED %d/%d\n"
            "SAT_NO_ROCKETS,EMPTY %d,EMPTY %d\n"
            "SAT_INFO,INFO %d/%d %d,INFO %d/%d %d\n"
            "SAT_RELOAD,RELOAD %d %d,RELOAD %d %d\n",
            "test");
        eng::Translation::set_locale("ru");
        eng::InputMap::install(tree);
        game::InputActions::install(tree);
        eng::PhysicsWorld::of(&tree);
        main = testworld::build(tree, {}, {"--mode=real", "--side=0"});
        ASSERT_TRUE(main->ready());
        game::World& w = world();
        // Flat ground with its top at y = 0 round the post.
        auto* ground = main->add<eng::StaticBody>("Ground");
        // Ground picks hit layer 1; a body on layer 4, as in the picking test below, is passed
        // through.
        ground->set_collision_layer(1);
        ground->add_shape(eng::Shape::box(Vec3(1000, 2, 1000)), eng::Transform(eng::Mat3(1.0f), Vec3(0, -1, 0)));
        tree.step(1);
        post = game::CommandPost::make(w, eng::Transform(eng::Mat3(1.0f), Vec3(10.0f, 0.5f, 20.0f)), 0);
        player = main->add<game::Player>();
        w.player = player;
        sat = main->add<SatelliteView>();
        w.get<game::PostViews>().view = game::RoleRef<game::PostView>(sat);
    }
    game::World& world() { return main->world(); }
    // Goes to the view alone, past the input map, and returns whether the view took the event. A
    // key whose held state matters has to be fed to the input map instead.
    bool key(int sc, bool pressed = true) {
        InputEvent e;
        e.type = InputEvent::Type::Key;
        e.scancode = sc;
        e.pressed = pressed;
        return sat->on_input(e);
    }
    void wheel(float y) {
        InputEvent e;
        e.type = InputEvent::Type::Wheel;
        e.wheel = Vec2(0.0f, y);
        sat->on_input(e);
    }
};

}  // namespace

TEST(SatelliteGround, TheRayHitsTheStaticWorldElseThePlaneAtTheFollowedHeight) {
    eng::SceneTree tree;
    eng::PhysicsWorld* phys = eng::PhysicsWorld::of(&tree);
    auto* block = tree.root()->add<eng::StaticBody>("Block");
    block->set_collision_layer(1);
    block->add_shape(eng::Shape::box(Vec3(10, 10, 10)), eng::Transform(eng::Mat3(1.0f), Vec3(0, 5, 0)));
    auto* other = tree.root()->add<eng::StaticBody>("Vehicle");
    other->set_collision_layer(4);  // not the static world: picks pass through
    other->add_shape(eng::Shape::box(Vec3(10, 10, 10)), eng::Transform(eng::Mat3(1.0f), Vec3(100, 5, 0)));
    tree.step(1);
    struct Case {
        const char* what;
        const eng::PhysicsWorld* phys;
        Vec3 from, dir;
        float length, ground;
        Vec3 expect;
    };
    // The block's top is at y = 10, and the last two numbers before the expected point are the ray
    // length and the fallback height. The 50 m ray ends at y = 50, short of the block, so the pick
    // drops to 3. The level ray falls 10 m at the least slope of 0.01, which takes 1000 m: x = 300
    // + 1000. Without physics, (0, -2, 1) falls 96 m and so moves 48 m along z. A zero direction
    // counts as straight down.
    const Case cases[] = {
        {"down onto the block", phys, {0, 100, 0}, {0, -1, 0}, 500, 3, {0, 10, 0}},
        {"through a vehicle to the plane", phys, {100, 100, 0}, {0, -1, 0}, 500, 3, {100, 3, 0}},
        {"too short a ray", phys, {0, 100, 0}, {0, -1, 0}, 50, 3, {0, 3, 0}},
        {"slanting past: the plane", phys, {300, 100, 0}, {1, -1, 0}, 500, 0, {400, 0, 0}},
        {"level: a slope of 0.01 at least", phys, {300, 10, 0}, {1, 0, 0}, 50, 0, {1300, 0, 0}},
        {"no physics", nullptr, {0, 100, 0}, {0, -2, 1}, 500, 4, {0, 4, 48}},
        {"no direction", phys, {7, 100, 8}, {0, 0, 0}, 500, 2, {7, 2, 8}},
    };
    for (const Case& c : cases) {
        Vec3 p = SatelliteView::ground_point(c.phys, c.from, c.dir, c.length, c.ground);
        EXPECT_NEAR(p.x, c.expect.x, 0.1f) << c.what;
        EXPECT_NEAR(p.y, c.expect.y, 0.01f) << c.what;
        EXPECT_NEAR(p.z, c.expect.z, 0.1f) << c.what;
    }
}

TEST_F(SatWorld, OpensOverThePostAndKeepsItsHeightInLimits) {
    auto* actions = game::InputActions::of(&tree);
    ASSERT_TRUE(sat->open_at(*post));
    EXPECT_FALSE(sat->open_at(*post)) << "one view at a time";
    EXPECT_TRUE(actions->modal);
    EXPECT_TRUE(world().get<game::PostViews>().open());
    Vec3 cam = sat->camera_position();
    EXPECT_NEAR(cam.x, 10.0f, 1e-3f);
    EXPECT_NEAR(cam.z, 20.0f, 1e-3f);
    // The height is START_H itself; the post's own 0.5 m is not added.
    EXPECT_NEAR(cam.y, SatelliteView::START_H, 0.01f);
    // More notches than the range needs, so both loops end against a limit. A positive turn lowers
    // the camera.
    for (int i = 0; i < 40; ++i) wheel(1.0f);
    EXPECT_FLOAT_EQ(sat->h(), SatelliteView::MIN_H);
    for (int i = 0; i < 60; ++i) wheel(-1.0f);
    EXPECT_FLOAT_EQ(sat->h(), SatelliteView::MAX_H);
    // A NaN fails every comparison, so it could slip through a plain clamp and spoil the camera
    // for good.
    for (float bad : {NAN, INFINITY}) sat->set_h(bad);
    EXPECT_FLOAT_EQ(sat->h(), SatelliteView::MAX_H);
    // One screen pixel of ground at 2000 m.
    EXPECT_NEAR(sat->metres_per_pixel(), 2.0f * 2000.0f * std::tan(25.0f * 3.14159265f / 180.0f) / 720.0f, 1e-3f);
}

TEST_F(SatWorld, ThePressThatOpensDoesNotCloseButALaterOneDoes) {
    for (int sc : {int(SDL_SCANCODE_F), int(SDL_SCANCODE_ESCAPE)}) {
        ASSERT_TRUE(sat->open_at(*post));
        // The view takes this press without acting on it; otherwise the key press that opened it
        // would close it again at once.
        EXPECT_TRUE(key(sc));
        EXPECT_TRUE(sat->is_open()) << "the same frame";
        tree.step(3);
        EXPECT_TRUE(key(sc, false)) << "a release is the view's too";
        EXPECT_TRUE(sat->is_open());
        key(sc);
        EXPECT_FALSE(sat->is_open()) << sc;
        EXPECT_FALSE(game::InputActions::of(&tree)->modal);
        tree.step(1);
    }
}

TEST_F(SatWorld, FiveStrikesThenARefusalUntilTheReload) {
    ASSERT_TRUE(sat->open_at(*post));
    tree.step(30);  // the camera settles over the ground
    for (int i = 1; i <= game::CommandPost::SHOTS; ++i) {
        key(SDL_SCANCODE_W);
        // The first figure is what remains after the shot, from 4/5 down to 0/5.
        EXPECT_EQ(sat->message(), "FIRED " + std::to_string(game::CommandPost::SHOTS - i) + "/5");
    }
    ASSERT_EQ(sat->strikes().size(), 5u);
    EXPECT_NEAR(sat->strikes()[0].aim.x, 10.0f, 0.5f);
    EXPECT_NEAR(sat->strikes()[0].aim.y, 0.0f, 0.05f) << "on the ground under the centre";
    EXPECT_TRUE(sat->strikes()[0].rocket.valid());
    key(SDL_SCANCODE_W);
    EXPECT_EQ(sat->message(), "EMPTY 90");
    EXPECT_EQ(sat->info(), "RELOAD 90 600");
    // After 30.5 s there are 59.5 s left, shown as 60 because the count rounds up. The extra half
    // second keeps the check off the boundary between two figures.
    tree.step(int(30.5 * 60));
    EXPECT_EQ(sat->info(), "RELOAD 60 600") << "counting down";
    // 90.5 s in all, just past the 90 s reload, and all five shots are back together.
    tree.step(int(60 * 60));
    EXPECT_EQ(sat->info(), "INFO 5/5 600");
}

TEST_F(SatWorld, OrderModeNeedsBotsAndWHoldsFireInIt) {
    ASSERT_TRUE(sat->open_at(*post));
    // The fixture creates no bot manager, so both the call and the Q key are refused and no panel
    // is made. Holding fire inside order mode is checked with the squad panel, where there are
    // bots.
    EXPECT_FALSE(sat->toggle_orders()) << "no bots";
    key(SDL_SCANCODE_Q);
    EXPECT_FALSE(sat->order_mode());
    EXPECT_EQ(sat->panel(), nullptr);
    key(SDL_SCANCODE_W);
    EXPECT_EQ(post->shots, game::CommandPost::SHOTS - 1) << "outside order mode W strikes";
}

TEST_F(SatWorld, WithTheChatOpenKeysTypeAndTheHeightStays) {
    auto* session = main->add<game::NetSession>();
    session->phase = "game";
    auto* hud = main->add<game::Hud>();
    hud->session = session;
    world().hud = hud;
    ASSERT_TRUE(sat->open_at(*post));
    // Past the opening frame F and Escape would close the view, so the checks below cannot pass
    // merely through the frame rule.
    tree.step(3);
    // The event reaches nothing but the view, so it is the view that starts the chat line, yet it
    // reports the key as not taken.
    EXPECT_FALSE(key(SDL_SCANCODE_RETURN)) << "Enter opens the chat line";
    ASSERT_TRUE(hud->chatting());
    for (int sc : {int(SDL_SCANCODE_W), int(SDL_SCANCODE_F), int(SDL_SCANCODE_ESCAPE), int(SDL_SCANCODE_Q)}) {
        EXPECT_FALSE(key(sc)) << sc;
        EXPECT_TRUE(sat->is_open()) << sc;
    }
    EXPECT_EQ(post->shots, game::CommandPost::SHOTS);
    auto* in = eng::InputMap::of(&tree);
    // Zooming by key follows the held state in the input map, so this goes there and not through
    // key(). It is held for half a second and then released.
    in->feed_key(SDL_SCANCODE_MINUS, true);
    tree.step(30);
    in->feed_key(SDL_SCANCODE_MINUS, false);
    EXPECT_FLOAT_EQ(sat->h(), SatelliteView::START_H) << "the minus typed into the chat";
}

TEST_F(SatWorld, ClosesByItselfWhenThePostGoesOrThePlayerDies) {
    ASSERT_TRUE(sat->open_at(*post));
    tree.step(1);
    EXPECT_TRUE(sat->is_open());
    // The post is deleted later, not in this call, so the steps give the deletion and then the
    // view's own check time to happen.
    post->queue_free();
    tree.step(2);
    EXPECT_FALSE(sat->is_open());
    EXPECT_FALSE(game::InputActions::of(&tree)->modal);

    post = game::CommandPost::make(world(), eng::Transform(eng::Mat3(1.0f), Vec3(0.0f, 0.5f, 0.0f)), 0);
    // The fixture gives the player no vitals, and the view stays open without them; only a dead
    // flag closes it.
    auto* vitals = main->add<game::Vitals>();
    player->vitals = vitals;
    ASSERT_TRUE(sat->open_at(*post));
    tree.step(1);
    EXPECT_TRUE(sat->is_open());
    vitals->dead = true;
    tree.step(1);
    EXPECT_FALSE(sat->is_open());
}
