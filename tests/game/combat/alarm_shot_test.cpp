// The heavy missile's screen and sky pieces in a real window under Xvfb: the alarm greys the
// picture against a normal frame and draws nothing while quiet, the burst's flash floods it,
// and a lightning bolt and the smoke column show where they stand.
#include <gtest/gtest.h>

#include <cmath>

#include "support/shot.h"
#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "game/combat/lightning.h"
#include "game/combat/smoke_ribbon.h"
#include "game/combat/zizo_alarm.h"
#include "game/core/noise_textures.h"
#include "game/world/atmosphere.h"

using namespace eng;
using testshot::luma;

namespace {

constexpr int W = 960, H = 540;

// The picture's colourfulness (mean spread of its channels) and the brightness between its
// upper and lower halves (sky against ground).
struct Look {
    float chroma = 0.0f, sky_minus_ground = 0.0f, mean = 0.0f;
};

Look look_of(const Image& img) {
    Look l;
    double c = 0.0, m = 0.0;
    int n = 0;
    for (int y = 0; y < img.height; y += 4)
        for (int x = 0; x < img.width; x += 4) {
            const Color p = img.get(x, y);
            c += std::max({p.x, p.y, p.z}) - std::min({p.x, p.y, p.z});
            m += luma(p);
            ++n;
        }
    l.chroma = float(c / n);
    l.mean = float(m / n);
    l.sky_minus_ground =
        luma(img.mean(0, 0, img.width, img.height / 3)) - luma(img.mean(0, 2 * img.height / 3, img.width, img.height / 3));
    return l;
}

// The mean change of brightness over blocks of 24 pixels (the film grain averages out).
float mean_abs_diff(const Image& a, const Image& b) {
    constexpr int B = 24;
    double s = 0.0;
    int n = 0;
    for (int y = 0; y + B <= a.height; y += B)
        for (int x = 0; x + B <= a.width; x += B) {
            s += std::fabs(luma(a.mean(x, y, B, B)) - luma(b.mean(x, y, B, B)));
            ++n;
        }
    return float(s / n);
}

struct AlarmShot : testshot::WindowSuite<W, H> {
    SceneTree tree;
    Renderer* r = nullptr;
    game::MainScene* main = nullptr;
    Camera* cam = nullptr;
    game::ZizoAlarm* alarm = nullptr;
    std::optional<game::ZizoAlarm::Siren> siren;

    void SetUp() override {
        if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
        r = tree.set_service(std::make_unique<Renderer>(window));
        r->set_frame_step(1.0 / 60.0);
        game::NoiseTextures::install(*r);
        main = testworld::build(tree, {"sky", "ground", "zizo_alarm"});
        ASSERT_TRUE(main->ready());
        auto* atmo = main->world().atmosphere.get();
        ASSERT_TRUE(atmo);
        atmo->set_hour(12.0f);
        cam = main->add<Camera>("Cam");
        cam->set_perspective(70.0f, 0.1f, 16000.0f);
        cam->set_position(Vec3(0, 3.0f, 0));
        cam->set_rotation(Vec3(glm::radians(-4.0f), 0, 0));
        cam->make_current();
        alarm = game::ZizoAlarm::of(main);
        ASSERT_NE(alarm, nullptr);
        alarm->siren_source = [this] { return siren; };
    }
};

TEST_F(AlarmShot, TheAlarmGreysThePictureAndIsAbsentWhileQuiet) {
    const Image normal = testshot::capture(*window, tree, r, "alarm_normal.png");
    ASSERT_EQ(normal.width, W);
    const Image quiet = testshot::capture(*window, tree, r, "alarm_quiet.png", 10);
    EXPECT_FALSE(alarm->showing());
    EXPECT_LT(mean_abs_diff(quiet, normal), 0.005f) << "a quiet alarm draws nothing";

    // The top of a wail half-way to the burst: the picture greys, flickers and flattens.
    siren = game::ZizoAlarm::Siren{0.6f, 1.55f, true};
    const Image grey = testshot::capture(*window, tree, r, "alarm_grey.png", 4);
    ASSERT_TRUE(alarm->showing());
    ASSERT_GT(alarm->grey(), 0.3f);
    const Look n = look_of(normal), g = look_of(grey);
    EXPECT_LT(g.chroma, 0.7f * n.chroma) << "the colours wash out";
    EXPECT_LT(std::fabs(g.sky_minus_ground), 0.8f * std::fabs(n.sky_minus_ground)) << "sky and ground draw together";
    EXPECT_GT(mean_abs_diff(grey, normal), 0.05f);
    EXPECT_EQ(r->gl_errors(), 0);

    // The burst: the flash floods the screen whatever shows beneath.
    siren.reset();
    alarm->blast(800.0f);
    const Image flash = testshot::capture(*window, tree, r, "alarm_flash.png", 40);
    const Look f = look_of(flash);
    EXPECT_GT(f.mean, 0.75f) << "the flash is pale";
    EXPECT_LT(f.chroma, 0.3f * n.chroma);
    EXPECT_EQ(r->gl_errors(), 0);
}

TEST_F(AlarmShot, ABoltAndTheSmokeColumnShowInTheSky) {
    const Image before = testshot::capture(*window, tree, r, "sky_before.png");
    // A bolt ahead and high.
    const Vec3 a(-20, 120, -160), b(10, 60, -170);
    game::Lightning* bolt = game::Lightning::strike(main, a, b);
    ASSERT_NE(bolt, nullptr);
    // Drawn in its first 0.05 s: the bolt at its brightest.
    const Image after = testshot::capture(*window, tree, r, "sky_bolt.png", 2);
    EXPECT_EQ(r->gl_errors(), 0);
    auto at = [&](const Vec3& p) {
        const Vec3 s = cam->project(p, Vec2(W, H));
        return Vec2(s.x, s.y);
    };
    // The bolt's middle: brighter than the sky was.
    const Vec2 m = at((a + b) * 0.5f);
    int lit = 0;
    for (int y = int(m.y) - 40; y <= int(m.y) + 40; ++y)
        for (int x = int(m.x) - 40; x <= int(m.x) + 40; ++x)
            if (luma(after.get(x, y)) > luma(before.get(x, y)) + 0.2f) ++lit;
    EXPECT_GT(lit, 40) << "no bolt";

    // A column 10 s old, standing from the ground off to the right: it has widened to about
    // 20 m and hides the sky's blue behind it.
    game::SmokeRibbon* col = game::SmokeRibbon::make(main);
    col->from_ground(Vec3(60, 0, -200), Vec3(60, 160, -200));
    col->stop();
    col->advance(10.0f);
    const Image smoke = testshot::capture(*window, tree, r, "sky_smoke.png", 2);
    EXPECT_EQ(r->gl_errors(), 0);
    const Vec2 c = at(Vec3(60, 80, -200));
    const Color was = before.mean(int(c.x) - 5, int(c.y) - 10, 10, 20), now = smoke.mean(int(c.x) - 5, int(c.y) - 10, 10, 20);
    EXPECT_LT(now.z - now.x, was.z - was.x - 0.03f) << "no smoke: the sky's blue shows unchanged";
}

}  // namespace
