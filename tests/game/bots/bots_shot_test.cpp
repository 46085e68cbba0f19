// Bot soldiers in a real window under Xvfb: an enemy bot 10 m away is drawn with its name label
// in the enemy colour, one 30 m away is drawn without it, and both bodies differ from the view
// without them; a helicopter a bot flies, seen from behind in its cruise. The PNGs stay in the
// build tree for a look.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/shot.h"
#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/io/translation.h"
#include "engine/render/image.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "engine/ui/ui.h"
#include "game/app/main_scene.h"
#include "game/bots/armory.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/core/settings.h"
#include "game/vehicles/helicopter.h"
#include "native/bots/bot_hive.h"
#include "game/core/world.h"
#include "game/net/nick_label.h"
#include "game/player/player.h"

using namespace eng;

namespace {

// Captures are checked against W, and project gets Vec2(W, H), so a projected point can be used
// directly as a pixel position in the image.
constexpr int W = 960, H = 540;

struct BotShot : testshot::WindowSuite<W, H> {};

// Binding the last argument to 25 counts both labels the same way, so the limits of 15 and 3
// pixels below can be compared.
int enemy_red(const Image& img, Vec2 at) { return testshot::enemy_red(img, at, 25); }

// Compares the mean colour of a w by h box centred on the point and sums the channel differences,
// so 0 means equal means. With at (480, 270) and a 10 by 20 box, the corner is (475, 260).
float diff(const Image& a, const Image& b, Vec2 at, int w, int h) {
    Color ca = a.mean(int(at.x) - w / 2, int(at.y) - h / 2, w, h), cb = b.mean(int(at.x) - w / 2, int(at.y) - h / 2, w, h);
    return std::abs(ca.x - cb.x) + std::abs(ca.y - cb.y) + std::abs(ca.z - cb.z);
}

}  // namespace

TEST_F(BotShot, ALabelAtTenMetresAndNoneAtThirty) {
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    Translation::load_dir();
    Ui* ui = Ui::install(tree, {});
    auto* r = tree.set_service(std::make_unique<Renderer>(window));
    ASSERT_TRUE(ui->attach(*window));
    auto step = [&] { testshot::frame(*window, tree, r); };
    auto* main = testworld::build(tree, {"sky", "ground", "player", "rig"}, {"--mode=real", "--side=0"}, step);
    ASSERT_TRUE(main->ready());
    game::World& w = main->world();
    game::Player* p = w.player.get();
    ASSERT_TRUE(p);
    for (int i = 0; i < 10; ++i) step();
    const Vec3 feet = p->global_position();
    // A heading of 0 puts negative z offsets from feet ahead of the player, which the bot
    // placement below relies on.
    p->place(feet, 0.0f);  // looking along -Z
    p->pitch = 0.0f;

    auto bot = [&](int number, Vec3 off) {
        auto* t = main->add<game::Trooper>();
        t->build(1, number);  // the enemy of side 0
        t->set_global_position(feet + off);
        return t;
    };
    // The sideways offsets part the two on screen: -1.5 over 10 m lies left of the view axis, 2.5
    // over 30 m slightly right.
    game::Trooper* near = bot(1, Vec3(-1.5f, 0.0f, -10.0f));
    game::Trooper* far = bot(2, Vec3(2.5f, 0.0f, -30.0f));
    for (int i = 0; i < 60; ++i) step();  // the level of detail has looked at the camera
    // Without a card no name could be drawn, and the check at 30 m would pass for the wrong
    // reason.
    ASSERT_TRUE(near->label->has_card()) << "no fonts for the label";

    Camera* cam = r->world().camera();
    ASSERT_TRUE(cam);
    // World point to pixel; a z that is not positive fails the test, as the pixel would then mean
    // nothing.
    auto at = [&](const Vec3& p3) {
        Vec3 q = cam->project(p3, Vec2(W, H));
        EXPECT_GT(q.z, 0.0f);
        return Vec2(q.x, q.y);
    };
    Image with = testshot::capture(*window, tree, r, "bot_labels.png");
    ASSERT_EQ(with.width, W);
    EXPECT_EQ(r->gl_errors(), 0);
    const int seen = enemy_red(with, at(near->label->global_position()));
    EXPECT_GT(seen, 15) << "the bot at 10 m shows no red name";
    EXPECT_LT(enemy_red(with, at(far->label->global_position())), 3) << "a name shows at 30 m";

    // Only the bots are hidden between the captures, so the boxes compared below should differ
    // through their bodies.
    near->hide();
    far->hide();
    for (int i = 0; i < 3; ++i) step();
    Image without = testshot::capture(*window, tree, r, "bot_labels_empty.png");
    // The point 1.2 m above the origin falls on the body. The far box is smaller because a body at
    // 30 m appears about a third as large as at 10 m.
    EXPECT_GT(diff(with, without, at(near->global_position() + Vec3(0, 1.2f, 0)), 10, 20), 0.1f) << "no body at 10 m";
    EXPECT_GT(diff(with, without, at(far->global_position() + Vec3(0, 1.2f, 0)), 4, 8), 0.1f) << "no body at 30 m";
    std::printf("bot name pixels at 10 m: %d\n", seen);
}

// A transport helicopter under a bot pilot 20 s into a 2 km flight, from 30 m behind and above:
// its body stands out from the ground beside it, high over the ground and on its way.
TEST_F(BotShot, ABotFlownHelicopterInItsCruise) {
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    Translation::load_dir();
    Ui* ui = Ui::install(tree, {});
    auto* r = tree.set_service(std::make_unique<Renderer>(window));
    ASSERT_TRUE(ui->attach(*window));
    auto step = [&] { testshot::frame(*window, tree, r); };
    game::Settings::install(tree, std::make_unique<game::Settings>(testing::TempDir() + "/bot_heli_shot"));
    auto* main = testworld::build(tree, {"sky", "ground"}, {"--mode=real", "--side=0"}, step);
    ASSERT_TRUE(main->ready());
    game::World& w = main->world();
    // Set before setup, since the test later takes its pilot from troopers[0].
    w.settings()->bot_count = {1, 0};
    // Both armories lie 3 km towards +Z, while the flight leaves the origin towards -Z.
    for (int s = 0; s < 2; ++s) game::Armory::open(w, s, Vec3(0.0f, 0.0f, 3000.0f));
    auto* bots = main->add<game::Bots>();
    bots->setup(w);
    auto* h = main->add<game::Helicopter>();
    ASSERT_TRUE(h->build("heli_transport"));
    h->set_global_position(Vec3(0.0f, 0.5f, 0.0f));
    tree.step(30);
    game::Trooper* pilot = bots->troopers[0].get();
    ASSERT_TRUE(bots->enter_vehicle(*pilot, h, "pilot"));
    // The target is sqrt(1400² + 1430²), about 2001 m away, so arriving within the 20 s stepped
    // next would take an average of 100 m/s.
    bots->hive()->set_order(pilot->id, native::ORDER_MOVE, {Vec3(1400.0f, 0.0f, -1430.0f)}, 30.0f);
    tree.step(60 * 20);

    auto* cam = main->add<Camera>("Chase");
    cam->set_perspective(55.0f, 0.5f, 4000.0f);
    // Places the camera 30 m back along the horizontal velocity and 8 m up. Climb is left out so
    // that it does not tilt the offset; at 1 m/s or less +Z is used, because normalizing a
    // near-zero vector is undefined. A velocity of (20, 3, -20) gives an offset of about (-21.2,
    // 8, 21.2).
    auto chase = [&] {
        const Vec3 v = h->linear_velocity();
        const Vec3 back = glm::length(Vec2(v.x, v.z)) > 1.0f ? -glm::normalize(Vec3(v.x, 0.0f, v.z)) : Vec3(0, 0, 1);
        cam->set_global_position(h->global_position() + back * 30.0f + Vec3(0.0f, 8.0f, 0.0f));
        cam->look_at(h->global_position());
    };
    chase();
    cam->make_current();
    for (int i = 0; i < 3; ++i) {
        chase();
        step();
    }
    // The last step moved the helicopter, so the camera is aimed once more before the capture.
    chase();
    const Image img = testshot::capture(*window, tree, r, "bot_heli_cruise.png", 1);
    ASSERT_EQ(img.width, W);
    EXPECT_EQ(r->gl_errors(), 0);
    // Height, speed and the occupied seat together show that the picture is of a piloted flight,
    // not of a parked or fallen machine.
    EXPECT_GT(h->get_altitude(), 40.0f);
    EXPECT_GT(glm::length(h->linear_velocity()), 20.0f);
    EXPECT_EQ(pilot->seat_vehicle.get(), h);
    const Vec3 c = cam->project(h->global_position(), Vec2(W, H));
    ASSERT_GT(c.z, 0.0f);
    const Color body = img.mean(int(c.x) - 8, int(c.y) - 8, 16, 16);
    // With the helicopter centred at x = 480 this patch starts at 730, clear of the body patch and
    // still inside the 960 pixel image.
    const Color ground = img.mean(int(c.x) + 250, int(c.y) - 8, 16, 16);
    EXPECT_GT(std::abs(testshot::luma(body) - testshot::luma(ground)), 0.08f);
}
