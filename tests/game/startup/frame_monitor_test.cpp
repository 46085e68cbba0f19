/*
 * Drives a FrameMonitor with hand-made frames and checks what it logs, when it takes a screenshot
 * and which exit code it gives. Each test builds a Rig, passes its hooks to the monitor and feeds
 * frames one at a time, then reads back what the hooks recorded. Frame times, clock and screenshot
 * completion all come from the test, so no result depends on real time or a renderer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/app/frame_monitor.h"

using game::FrameMonitor;
using game::Switches;

namespace {

struct Rig {
    std::vector<std::string> lines;
    std::vector<std::string> shots;
    // Held instead of called, so a test decides when the write finishes and whether it succeeded.
    std::function<void(bool)> pending_shot;
    // -1 means quit has not been called; the bench loop runs on that sign.
    int quit = -1;
    uint64_t usec = 0;
    // Most of these lambdas capture this, so the Rig must stay in place and outlive any monitor
    // that uses them; the tests declare it first.
    FrameMonitor::Hooks hooks() {
        FrameMonitor::Hooks h;
        h.log = [this](const std::string& l) { lines.push_back(l); };
        h.now_usec = [this] { return usec; };
        h.quit = [this](int c) { quit = c; };
        h.screenshot = [this](const std::string& p, std::function<void(bool)> done) {
            shots.push_back(p);
            pending_shot = std::move(done);
        };
        h.player_position = [] { return std::string("(10, 2, -30)"); };
        h.render_scale = [] { return 0.75; };
        return h;
    }
    int count(const std::string& prefix) const {
        int n = 0;
        // rfind with position 0 can match only at the start, so this counts lines that begin with
        // the prefix.
        for (auto& l : lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

// fps and dt need not agree: DropWatch keeps dt at 1/32 s while fps says 30, 40 or 60, so check
// timing and speed vary separately.
FrameMonitor::Frame at(double fps, double dt) {
    FrameMonitor::Frame f;
    f.fps = fps;
    f.dt = dt;
    return f;
}

}  // namespace

// Checks fall on frame 300 and then once a second (32 frames of 1/32 s, exact in binary).
TEST(FrameMonitor, DropWatch) {
    const double dt = 1.0 / 32.0;
    {  // a steady 40 frames a second: the third check logs, then every check
        Rig r;
        FrameMonitor m(Switches{}, r.hooks());
        for (int i = 0; i < 363; ++i) m.frame(at(40, dt));
        EXPECT_EQ(r.count("ПРОСАДКА"), 0) << "before the third check (frames 300, 332, 364)";
        m.frame(at(40, dt));
        ASSERT_EQ(r.count("ПРОСАДКА"), 1);
        EXPECT_EQ(r.lines.back(),
                  "ПРОСАДКА: 40 к/с, вызовов 0, треугольников 0, тени: вызовов 0; игрок (10, 2, -30), в технике: нет");
        // 64 frames reach checks 396 and 428, adding two lines to the first.
        for (int i = 0; i < 64; ++i) m.frame(at(40, dt));
        EXPECT_EQ(r.count("ПРОСАДКА"), 3);
    }
    {  // two slow checks and one fast one log nothing, and counting starts again
        Rig r;
        FrameMonitor m(Switches{}, r.hooks());
        for (int i = 0; i < 300; ++i) m.frame(at(30, dt));  // check 1 (slow)
        for (int i = 0; i < 32; ++i) m.frame(at(30, dt));   // check 2 (slow)
        for (int i = 0; i < 32; ++i) m.frame(at(60, dt));   // check 3 (fast)
        EXPECT_EQ(m.drop_count(), 0);
        // Checks 396 and 428 are slow; had the fast one at 364 not cleared the count, it would
        // stand at 4 and a line would be logged.
        for (int i = 0; i < 64; ++i) m.frame(at(30, dt));   // two slow again
        EXPECT_EQ(m.drop_count(), 2);
        EXPECT_EQ(r.count("ПРОСАДКА"), 0);
    }
}

TEST(FrameMonitor, PerflogAndHitch) {
    Rig r;
    auto h = r.hooks();
    h.broken_bodies = [] { return std::vector<FrameMonitor::Broken>{{"Lost", "RigidBody", "(60000, 0, 0)"}}; };
    h.census = [] { return FrameMonitor::Census{120, 4, 2, 1, 0}; };
    h.uptime = [] { return 12.34; };
    FrameMonitor m(Switches::parse({"--perflog", "--hitch"}), h);
    // 64 frames of 1/64 s make one second, and two lines are expected from it; at 15.6 ms a frame
    // none counts as a hitch.
    for (int i = 0; i < 64; ++i) m.frame(at(60, 1.0 / 64.0));
    EXPECT_EQ(r.count("ПЕРФ "), 2);
    EXPECT_EQ(r.count("ИСПОРЧЕНО: Lost (RigidBody) в (60000, 0, 0)"), 2) << "reported with every line";
    EXPECT_EQ(r.count("РЫВОК"), 0);
    EXPECT_EQ(r.lines.back(), "ПЕРФ 12.3 с: 60 к/с, ЦП 0.0 мс, физика 0.0 мс, вызовов 0 (+тени 0), узлов 120, тел 4, "
                              "частиц 2, ламп 1, ракет 0");
    // 51.9 ms is printed as 51: the fraction is cut off, not rounded.
    m.frame(at(60, 0.0519));
    EXPECT_EQ(r.lines.back(), "РЫВОК: кадр 65 — 51 мс (12.3 с игры)");
    FrameMonitor quiet(Switches{}, r.hooks());
    size_t before = r.lines.size();
    // Frames of 100 ms would be hitches with the switch on; 60 of them also end well before the
    // first drop check at frame 300.
    for (int i = 0; i < 60; ++i) quiet.frame(at(60, 0.1));
    EXPECT_EQ(r.lines.size(), before) << "without the switches nothing is logged";
}

TEST(FrameMonitor, ShotOnItsFrame) {
    struct Case {
        std::vector<std::string> args;
        uint64_t frame;
    };
    // Without --frames the shot falls on frame 120; 0 and negative values are raised to frame 1.
    for (const Case& c : {Case{{"--shot=a.png"}, 120}, Case{{"--shot=a.png", "--frames=1"}, 1},
                          Case{{"--shot=a.png", "--frames=0"}, 1}, Case{{"--shot=a.png", "--frames=-5"}, 1},
                          Case{{"--shot=a.png", "--frames=7"}, 7}}) {
        Rig r;
        FrameMonitor m(Switches::parse(c.args), r.hooks());
        for (uint64_t i = 1; i < c.frame; ++i) m.frame(at(60, 0.016));
        EXPECT_TRUE(r.shots.empty());
        m.frame(at(60, 0.016));
        // Must stop the test on failure, since calling an empty pending_shot below would throw.
        ASSERT_EQ(r.shots.size(), 1u) << c.args.back();
        r.pending_shot(true);
        EXPECT_EQ(r.lines.back(), "снимок a.png");
        EXPECT_EQ(r.quit, 0);
    }
    Rig r;
    FrameMonitor m(Switches::parse({"--shot=/nowhere/a.png", "--frames=1"}), r.hooks());
    m.frame(at(60, 0.016));
    r.pending_shot(false);
    EXPECT_EQ(r.quit, 1) << "a failed write is a failure";
    EXPECT_EQ(r.count("снимок"), 0);
}

TEST(FrameMonitor, BenchCoversFramesFrom121AndQuitsPastItsTime) {
    Rig r;
    FrameMonitor m(Switches::parse({"--bench=10"}), r.hooks());
    auto f = at(50, 0.02);
    f.physics_ms = 1.25;
    f.draw_calls = 300;
    f.shadow_draw_calls = 80;
    // Printed in whole thousands, cut off: 1234567 gives 1234 and the shadows' 999 gives 0.
    f.primitives = 1234567;
    f.shadow_primitives = 999;
    for (int i = 1; i <= 120; ++i) {
        r.usec += 20000;
        // Far from the later 4 ms, so even a few warm-up frames in the average would show in the
        // 4.00 expected below.
        f.process_ms = 100.0;  // frames up to 120 are not counted
        m.frame(f);
    }
    EXPECT_EQ(m.bench_frames(), 0u);
    f.process_ms = 4.0;
    int frames = 0;
    // 500 frames of 20 ms make exactly 10 s, so the 501st is the first past it; the 10000 cap ends
    // the loop if quit never comes.
    while (r.quit < 0 && frames < 10000) {
        r.usec += 20000;
        m.frame(f);
        ++frames;
    }
    EXPECT_EQ(frames, 501) << "the first frame past 10 s ends it";
    EXPECT_EQ(m.bench_frames(), 501u);
    EXPECT_EQ(r.quit, 0);
    ASSERT_EQ(r.count("ЗАМЕР"), 1);
    EXPECT_EQ(r.lines.back(),
              "ЗАМЕР: 50.0 к/с, ЦП (process) 4.00 мс, физика 1.25 мс, вызовов 300 (+тени 80), треугольников 1234 тыс. "
              "(+тени 0 тыс.), 3D 75%");
    // A frame may still arrive after quit was requested; it must not log a second result.
    m.frame(f);
    EXPECT_EQ(r.count("ЗАМЕР"), 1);
}
