// The heavy-missile alarm overlay headless: the siren's marks, the greying by the launcher's
// progress, the jolts, the blast flash and when the overlay shows at all.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/scene_tree.h"
#include "engine/io/paths.h"
#include "engine/render/resources.h"
#include "game/combat/fx.h"
#include "game/combat/siren_marks.h"
#include "game/combat/zizo_alarm.h"
#include "support/scratch_dir.h"
#include "support/world_build.h"

using game::SirenMarks;
using game::ZizoAlarm;

namespace {

// Drives the siren marks and the alarm overlay with a hand-made siren clock, so that each expected
// grey, jolt and fade can be worked out on paper. The small set of marks built here serves both
// the direct tests of pulse and passed and the overlay in the AlarmTree fixture. There, time moves
// only through advance, which takes a step and either a siren state or nothing, and the results
// are read back from grey, noise, shake and blast_clock. Those readings depend on the frames
// before them, so the order of the calls within a test matters. The last test goes through a built
// world instead, from an explosion to the overlay.
SirenMarks marks() {
    SirenMarks m;
    m.crack = {{0.0f, 1.6f}, {2.5f, 4.1f}};
    m.howl = {{1.6f, 2.5f}, {1.0f, 1.3f}, {4.1f, 5.0f}};  // the second lies in a crack
    m.hits = {{0.5f, 1.0f}, {4.1f, 0.5f}};
    return m;
}

constexpr float DT = 1.0f / 60.0f;

TEST(SirenMarks, PulseFollowsCrackAndHowlSpans) {
    const SirenMarks m = marks();
    struct Case {
        float t, want;
        const char* what;
    };
    // A crack rises as its covered fraction to the power 2.2: at 0.8 s of the 1.6 s crack that is
    // 0.5^2.2, about 0.22. A howl falls in a straight line from the last crack level to nothing in
    // 0.12 s, so 0.06 s into it half is left.
    const Case cases[] = {
        {0.0f, 0.0f, "a crack starts at nothing"},
        {0.8f, std::pow(0.5f, 2.2f), "half-way up a crack"},
        {1.2f, std::pow(0.75f, 2.2f), "in both a crack and a howl: the crack wins"},
        {1.6f + 0.06f, 0.5f, "half-way through the howl's fall, from the top reached last"},
        {1.6f + 0.2f, 0.0f, "the howl's pulse is gone after 0.12 s"},
        {6.0f, 0.0f, "outside every span"},
    };
    float last = 0.0f;
    // The crack's top before the howl, as a frame at its end would leave it.
    m.pulse(1.6f - 1e-6f, last);
    for (const Case& c : cases) {
        // Times up to 1.6 s start from zero because a crack must not depend on an earlier level.
        // Later ones start from the crack's top, without which the howl would have nothing to fall
        // from.
        float keep = c.t > 1.6f ? last : 0.0f;
        // A copy goes to pulse so that keep still holds the starting level for the comparison
        // below, and no case can affect the next.
        float kept = keep;
        const float p = m.pulse(c.t, kept);
        if (c.t > 1.6f && c.t < 2.5f) {
            EXPECT_NEAR(p, c.want * keep, 2e-3f) << c.what;
        } else {
            EXPECT_NEAR(p, c.want, 1e-4f) << c.what;
        }
    }
}

TEST(SirenMarks, HitsPassOnceAlsoOverTheLoop) {
    const SirenMarks m = marks();
    // The window leaves out its start and includes its end, so back-to-back frames neither miss a
    // hit nor report it twice.
    EXPECT_EQ(m.passed(0.4f, 0.5f).size(), 1u) << "a hit reached exactly counts";
    EXPECT_TRUE(m.passed(0.5f, 0.6f).empty()) << "one left behind is not counted again";
    const auto wrap = m.passed(9.8f, 0.6f);
    ASSERT_EQ(wrap.size(), 1u) << "the loop from 9.8 s back to 0.6 s passes the 0.5 s hit once";
    EXPECT_FLOAT_EQ(wrap[0], 1.0f);
    // What comes back is the strength of each hit, not its time: the hit at 4.1 s gives 0.5.
    EXPECT_EQ(m.passed(3.0f, 4.5f), std::vector<float>{0.5f});
}

TEST(SirenMarks, BadFilesGiveNoMarksOrSkipTheirBadEntries) {
    EXPECT_TRUE(SirenMarks::read(eng::Variant(eng::Variant::Array{1, 2}), "t").empty());
    EXPECT_TRUE(SirenMarks::load("/nonexistent/zizo_siren.json").empty());
    // One sound span and one sound hit sit among broken entries: a backwards span, a string, a hit
    // without its strength, and a number where the howl list should be. Only the broken ones may
    // be dropped, which leaves one crack, no howl and one hit.
    eng::Variant v(eng::Variant::Dict{
        {"crack", eng::Variant(eng::Variant::Array{eng::Variant(eng::Variant::Array{0.0, 1.0}),
                                                   eng::Variant(eng::Variant::Array{2.0, 1.0}),  // backwards
                                                   eng::Variant("x")})},
        {"howl", eng::Variant(7)},
        {"hits", eng::Variant(eng::Variant::Array{eng::Variant(eng::Variant::Array{0.5, 1.0}),
                                                  eng::Variant(eng::Variant::Array{0.5})})}});
    const SirenMarks m = SirenMarks::read(v, "t");
    EXPECT_EQ(m.crack.size(), 1u);
    EXPECT_TRUE(m.howl.empty());
    EXPECT_EQ(m.hits.size(), 1u);
    // The game's own file reads whole, every span in order.
    const SirenMarks game_file = SirenMarks::load(eng::Paths::resource(SirenMarks::DATA_PATH));
    EXPECT_FALSE(game_file.crack.empty());
    EXPECT_FALSE(game_file.hits.empty());
}

// Each test gets a new tree and overlay, so no grey, jolt or siren time carries over from another
// test.
struct AlarmTree : ::testing::Test {
    eng::SceneTree tree;
    ZizoAlarm* alarm = nullptr;
    void SetUp() override { alarm = tree.root()->add<ZizoAlarm>(marks(), 7u); }
    // The greyest frame over a siren run from t0 to t1.
    float peak(float progress, float t0, float t1, bool flying = false) {
        float top = 0.0f;
        // t1 itself is not meant to be played. The overlay stays as the last frame left it, and
        // callers rely on that when they read last_crack or grey afterwards.
        for (float t = t0; t < t1; t += DT) {
            alarm->advance(DT, ZizoAlarm::Siren{progress, t, flying});
            top = std::max(top, alarm->grey());
        }
        return top;
    }
};

TEST_F(AlarmTree, QuietWithoutAnAlarmAndShownOnlyForItsWarmUp) {
    // 600 frames are ten seconds without a siren.
    for (int i = 0; i < 600; ++i) {
        alarm->advance(DT, std::nullopt);
        ASSERT_FALSE(alarm->showing()) << "frame " << i;
    }
    alarm->warm();
    int shown = 0;
    // The count matches only if WARM_FRAMES is below 30 or equal to it, as the loop ends there.
    for (int i = 0; i < 30; ++i) {
        alarm->advance(DT, std::nullopt);
        shown += alarm->showing();
    }
    EXPECT_EQ(shown, ZizoAlarm::WARM_FRAMES);
    EXPECT_EQ(alarm->grey(), 0.0f);
}

TEST_F(AlarmTree, GreyingGrowsWithTheProgressTowardTheBurst) {
    const float low = peak(0.0f, 0.0f, 1.6f);
    EXPECT_LE(low, 0.05f + 1e-4f);
    EXPECT_GT(low, 0.04f) << "the crack's top at progress 0";
    const float full = peak(1.0f, 2.5f, 4.1f);
    // The last frame may fall one step short of the crack's end: ((1.6 - 1/60) / 1.6)^2.2 is about
    // 0.977, hence 0.95 and not 1. At progress 0 the same frame gives about 0.05 * 0.977 = 0.049,
    // which lies between the two bounds above.
    EXPECT_GT(alarm->last_crack(), 0.95f);
    EXPECT_NEAR(full, alarm->last_crack(), 1e-5f) << "the full crack level at progress 1";
    const float mid = peak(0.5f, 0.0f, 1.6f);
    EXPECT_GT(mid, low);
    EXPECT_LT(mid, 0.5f);
    EXPECT_TRUE(alarm->showing());
    EXPECT_NEAR(alarm->noise(), 0.8f * alarm->grey(), 1e-5f);
    alarm->advance(DT, std::nullopt);
    alarm->advance(DT, std::nullopt);
    EXPECT_EQ(alarm->grey(), 0.0f) << "the alarm over: no grey";
}

TEST_F(AlarmTree, HitsJoltTheScreenMoreWhileTheMissileFlies) {
    // Up to the 0.5 s mark on the ground, then the same in flight.
    auto jolt = [&](bool flying) {
        alarm->advance(1.0f, std::nullopt);  // the last jolt dies away, the siren is forgotten
        // This frame sets the siren time from which the next one looks for hits. The step to 0.5 s
        // then passes the first mark, and its tiny length leaves the jolt almost no time to decay
        // before it is read.
        alarm->advance(DT, ZizoAlarm::Siren{1.0f, 0.45f, flying});
        alarm->advance(1e-6f, ZizoAlarm::Siren{1.0f, 0.5f, flying});
        return glm::length(alarm->shake());
    };
    const float ground = jolt(false), air = jolt(true);
    EXPECT_NEAR(air, 0.012f, 1e-4f);
    // The hit has strength 1, so it gives 0.012 in flight and 0.4 * 0.012 = 0.0048 on the ground.
    EXPECT_NEAR(ground, 0.4f * 0.012f, 1e-4f);
    // The siren time stands at 0.6 s, between the hits at 0.5 s and 4.1 s, so no new jolt comes in
    // during these 20 frames, a third of a second.
    for (int i = 0; i < 20; ++i) alarm->advance(DT, ZizoAlarm::Siren{1.0f, 0.6f, true});
    EXPECT_LT(glm::length(alarm->shake()), ZizoAlarm::SHOW_SHAKE) << "a jolt dies within a fraction of a second";
}

TEST_F(AlarmTree, BlastFloodsTheScreenEvenFromFarAndFadesOver11Seconds) {
    struct Case {
        float dist, jolt;
    };
    for (const Case c : {Case{500.0f, 0.02f}, Case{10000.0f, 0.006f}}) {
        // Five quiet seconds let the previous case's jolt die, so that the shake read after blast
        // is the new one alone.
        alarm->advance(5.0f, std::nullopt);
        ASSERT_LT(glm::length(alarm->shake()), 1e-6f);
        alarm->blast(c.dist);
        // The jolt is there as soon as blast returns, before any frame, and weakens with distance,
        // while the grey below must reach 1 at both distances.
        EXPECT_NEAR(glm::length(alarm->shake()), c.jolt, 1e-5f) << c.dist << " m";
        float t = 0.0f, top = 0.0f;
        for (; t < 2.0f; t += DT) {
            alarm->advance(DT, std::nullopt);
            top = std::max(top, alarm->grey());
        }
        EXPECT_FLOAT_EQ(top, 1.0f) << c.dist << " m";
        EXPECT_GE(alarm->noise(), 0.9f);
        // A negative blast_clock means that no flash is running. The limit of 20 s keeps the test
        // from hanging if the flash never ends.
        while (alarm->blast_clock() >= 0.0f && t < 20.0f) {
            alarm->advance(DT, std::nullopt);
            t += DT;
        }
        EXPECT_NEAR(t, ZizoAlarm::BLAST_END, 0.05f);
        EXPECT_LT(alarm->grey(), 0.003f);
    }
}

TEST_F(AlarmTree, BlastDuringTheAlarmRisesFromTheGreyShown) {
    peak(1.0f, 2.5f, 4.0f);
    const float before = alarm->grey();
    // The last frame is about 1.48 s into a 1.6 s crack, so the grey is near 0.85, well clear of
    // both zero and full. A flash starting from either would show up in the bounds below.
    ASSERT_GT(before, 0.5f);
    alarm->blast(1000.0f);
    alarm->advance(0.001f, ZizoAlarm::Siren{1.0f, 4.0f, true});
    EXPECT_GE(alarm->grey(), before);
    EXPECT_LT(alarm->grey(), before + 0.05f);
    // And the siren's pulse gives way to the flash while it runs (a howl would have faded it).
    for (int i = 0; i < 30; ++i) alarm->advance(DT, ZizoAlarm::Siren{1.0f, 4.5f, true});
    EXPECT_FLOAT_EQ(alarm->grey(), 1.0f);
}

TEST(ZizoAlarmWorld, TheWorldsAlarmHearsTheBigExplosion) {
    eng::SceneTree tree;
    auto* main = testworld::build(tree, {"zizo_alarm"});
    ASSERT_TRUE(main->ready());
    ZizoAlarm* a = ZizoAlarm::of(main);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->marks().empty()) << "the game's marks are loaded";
    // With the siren silenced, any grey in the next frame can come only from the blast.
    a->siren_source = [] { return std::nullopt; };
    game::Fx::big_explosion(main, eng::Vec3(0, 0, -300));
    // The explosion must start the flash at once, before the tree has processed a frame.
    EXPECT_GE(a->blast_clock(), 0.0f);
    tree.process_frame(0.5);
    EXPECT_FLOAT_EQ(a->grey(), 1.0f);
    EXPECT_TRUE(a->showing());
}

}  // namespace
