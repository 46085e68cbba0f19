#pragma once
// The main scene's per-frame watch once the world is built: frame counting, sustained drops,
// the "perflog" and "hitch" lines, the network status line, and the measuring switches
// "shot" (one picture, then quit) and "bench" (one result line, then quit). Everything it
// measures or acts on comes through hooks, so it runs the same in the game and in tests.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/core/switches.h"

namespace game {

class FrameMonitor {
public:
    // The figures of one frame.
    struct Frame {
        double dt = 0.0;          // seconds
        double fps = 0.0;         // the engine's frames per second
        double process_ms = 0.0;  // per-frame updates
        double physics_ms = 0.0;  // fixed-rate updates
        int draw_calls = 0;
        int64_t primitives = 0;
        int shadow_draw_calls = 0;
        int64_t shadow_primitives = 0;
    };
    // Counts of the whole tree for the performance line.
    struct Census {
        int64_t nodes = 0, bodies = 0, emitters = 0, lights = 0, rockets = 0;
    };
    // A rigid body whose place is broken: name, class, position text.
    struct Broken {
        std::string name, kind, position;
    };
    // Test seam: everything the watch measures or acts on, so it runs the same in tests.
    struct Hooks {
        std::function<void(const std::string&)> log;               // default: the engine log
        std::function<uint64_t()> now_usec;                        // default: the monotonic clock
        std::function<double()> uptime;                            // seconds since process start
        std::function<void(const std::string&, std::function<void(bool)>)> screenshot;
        std::function<void(int)> quit;                             // exit status
        std::function<std::string()> player_position;              // "(x, y, z)" to whole metres
        std::function<std::string()> player_vehicle;               // "" when on foot
        std::function<Census()> census;
        std::function<std::vector<Broken>()> broken_bodies;
        std::function<double()> render_scale;                      // 0..1
        std::function<std::string()> net_status;                   // "" offline
        std::function<void(const std::string&)> set_net_text;      // the heads-up display's line
    };

    static constexpr double DROP_FPS = 45.0;
    static constexpr uint64_t DROP_FIRST_FRAME = 300;
    static constexpr double PERF_PERIOD = 0.5;
    static constexpr double HITCH = 0.05;
    static constexpr uint64_t SHOT_FRAME = 120;
    static constexpr uint64_t BENCH_FRAME = 120;
    static constexpr double BENCH_DEFAULT_SECONDS = 10.0;

    FrameMonitor(const Switches& args, Hooks hooks);

    // One monitored frame (the main scene calls it once its start-up is done).
    void frame(const Frame& f);

    uint64_t frame_count() const { return _frames; }
    int drop_count() const { return _drops; }
    uint64_t shot_frame() const { return _shot_frame; }
    size_t bench_frames() const { return _bench_samples.size(); }
    bool finished() const { return _finished; }

private:
    void log(const std::string& line) const;
    uint64_t now() const;
    void drop_watch(const Frame& f);
    void perf_line(const Frame& f);
    void bench(const Frame& f);

    Hooks _hooks;
    bool _perflog, _hitch;
    std::string _shot;
    uint64_t _shot_frame = SHOT_FRAME;
    bool _bench = false;
    double _bench_seconds = BENCH_DEFAULT_SECONDS;

    uint64_t _frames = 0;
    double _drop_timer = 0.0;
    int _drops = 0;
    double _log_timer = 0.0;
    uint64_t _bench_start = 0;
    std::vector<double> _bench_samples;
    bool _finished = false;  // a shot or bench asked to quit
};

}  // namespace game
