/*
 * Counts frames and, from each frame's figures, writes slow-frame and performance lines, refreshes
 * the network text, and runs the one-off picture or benchmark. The constructor reads the switches
 * once; frame then does its work in a fixed order, and requesting the picture or ending the
 * benchmark sets _finished, after which further frames are ignored. Hooks may be left empty: each
 * is tested before use, with a fallback or no action.
 */
#include "game/app/frame_monitor.h"

#include <cmath>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/strfmt.h"

namespace game {

FrameMonitor::FrameMonitor(const Switches& args, Hooks hooks) : _hooks(std::move(hooks)) {
    _perflog = args.has("perflog");
    _hitch = args.has("hitch");
    _shot = args.value("shot");
    if (args.has("shot") && _shot.empty()) eng::Log::warn("ЗАМЕР: --shot needs a file name (--shot=FILE.png)");
    // A frame number below 1 means the first monitored frame.
    double fr = args.number("frames");
    _shot_frame = fr < 1.0 ? 1 : uint64_t(fr);
    if (args.has("bench")) {
        _bench = true;
        _bench_seconds = args.number("bench");
        // The negated test also catches NaN, besides zero and negatives.
        if (!(_bench_seconds > 0.0)) _bench_seconds = BENCH_DEFAULT_SECONDS;
    }
}

void FrameMonitor::log(const std::string& line) const {
    if (_hooks.log)
        _hooks.log(line);
    else
        eng::Log::info(line);
}

uint64_t FrameMonitor::now() const { return _hooks.now_usec ? _hooks.now_usec() : eng::Clock::ticks_usec(); }

void FrameMonitor::frame(const Frame& f) {
    if (_finished) return;
    ++_frames;
    drop_watch(f);
    if (_perflog) {
        _log_timer += f.dt;
        if (_log_timer >= PERF_PERIOD) {
            _log_timer = 0.0;
            perf_line(f);
        }
    }
    if (_hitch && f.dt > HITCH)
        log(eng::strfmt("РЫВОК: кадр %d — %d мс (%.1f с игры)",
                        {int64_t(_frames), int64_t(f.dt * 1000.0), _hooks.uptime ? _hooks.uptime() : 0.0}));
    if (_hooks.set_net_text) _hooks.set_net_text(_hooks.net_status ? _hooks.net_status() : std::string());
    if (!_shot.empty() && _frames == _shot_frame) {
        // Set before the request, as the hook may answer later and the next frame must not ask
        // again. done captures this, so the monitor must outlive a late answer.
        _finished = true;
        std::string path = _shot;
        auto done = [this, path](bool ok) {
            if (ok) {
                log("снимок " + path);
                if (_hooks.quit) _hooks.quit(0);
            } else {
                eng::Log::error("снимок не записан: " + path);
                if (_hooks.quit) _hooks.quit(1);
            }
        };
        if (_hooks.screenshot)
            _hooks.screenshot(path, done);
        else
            done(false);
        return;
    }
    if (_bench) bench(f);
}

// Samples fps about once a second and reports from the third low sample in a row. Rates of 40, 44
// and 30 count 1, 2, 3 and log; a fourth low one logs again, as the count goes on; 45 or more sets
// it to 0. Before DROP_FIRST_FRAME the timer keeps growing, so a sample is taken at frame 300
// itself if a second has built up.
void FrameMonitor::drop_watch(const Frame& f) {
    _drop_timer += f.dt;
    if (_drop_timer < 1.0 || _frames < DROP_FIRST_FRAME) return;
    _drop_timer = 0.0;
    _drops = f.fps < DROP_FPS ? _drops + 1 : 0;
    if (_drops < 3) return;
    std::string where = _hooks.player_position ? _hooks.player_position() : std::string("?");
    std::string in = _hooks.player_vehicle ? _hooks.player_vehicle() : std::string();
    log(eng::strfmt("ПРОСАДКА: %d к/с, вызовов %d, треугольников %d, тени: вызовов %d; игрок %s, в технике: %s",
                    {int64_t(f.fps), int64_t(f.draw_calls), f.primitives, int64_t(f.shadow_draw_calls), where,
                     in.empty() ? std::string("нет") : in}));
}

void FrameMonitor::perf_line(const Frame& f) {
    if (_hooks.broken_bodies)
        for (const auto& b : _hooks.broken_bodies())
            log(eng::strfmt("ИСПОРЧЕНО: %s (%s) в %s", {b.name, b.kind, b.position}));
    Census c = _hooks.census ? _hooks.census() : Census{};
    log(eng::strfmt("ПЕРФ %.1f с: %d к/с, ЦП %.1f мс, физика %.1f мс, вызовов %d (+тени %d), узлов %d, тел %d, "
                    "частиц %d, ламп %d, ракет %d",
                    {_hooks.uptime ? _hooks.uptime() : 0.0, int64_t(f.fps), f.process_ms, f.physics_ms,
                     int64_t(f.draw_calls), int64_t(f.shadow_draw_calls), c.nodes, c.bodies, c.emitters, c.lights,
                     c.rockets}));
}

void FrameMonitor::bench(const Frame& f) {
    if (_frames < BENCH_FRAME) return;
    // This frame only marks the start. Samples begin with the next one, so their number equals the
    // frame intervals elapsed: 600 samples over 10 s read as 60 fps.
    if (_frames == BENCH_FRAME) {
        _bench_start = now();
        _bench_samples.clear();
        return;
    }
    _bench_samples.push_back(f.process_ms);
    double elapsed = double(now() - _bench_start) / 1e6;
    if (elapsed <= _bench_seconds) return;
    double sum = 0.0;
    for (double s : _bench_samples) sum += s;
    double mean = sum / double(_bench_samples.size());
    double scale = _hooks.render_scale ? _hooks.render_scale() : 1.0;
    // Only the rate and the process time cover the whole run; physics time, draw calls and
    // triangles are those of the last frame.
    log(eng::strfmt("ЗАМЕР: %.1f к/с, ЦП (process) %.2f мс, физика %.2f мс, вызовов %d (+тени %d), "
                    "треугольников %d тыс. (+тени %d тыс.), 3D %d%%",
                    {double(_bench_samples.size()) / elapsed, mean, f.physics_ms, int64_t(f.draw_calls),
                     int64_t(f.shadow_draw_calls), f.primitives / 1000, f.shadow_primitives / 1000,
                     int64_t(std::lround(scale * 100.0))}));
    _finished = true;
    if (_hooks.quit) _hooks.quit(0);
}

}  // namespace game
