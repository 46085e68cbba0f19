/*
 * Keeps a simulation clock that advances in fixed ticks and is steered toward the wall clock, so
 * it stays smooth where the wall clock jitters. Each snapshot's stamp gives one sample of server
 * time minus local time; the largest in the window is the least delayed and sets the offset. tick
 * eases the offset and delay that render_time uses, while server_now takes the new offset at once.
 */
#include "game/net/net_clock.h"

#include <algorithm>
#include <cmath>

#include "engine/core/clock.h"
#include "net_protocol/codec.h"

namespace game {

namespace {
constexpr double TWO32 = 4294967296.0;
uint32_t low32(double ms) { return uint32_t(uint64_t(int64_t(std::floor(ms))) & 0xFFFFFFFFu); }
}  // namespace

NetClock::NetClock(std::function<uint64_t()> wall) : _wall(std::move(wall)) {
    if (!_wall) _wall = [] { return eng::Clock::ticks_msec(); };
    sim_ms = double(_wall());
}

void NetClock::tick() {
    sim_ms += TICK_MS;
    double wall = double(_wall());
    double gap = wall - sim_ms;
    // Ordinary drift is worked off at 0.05 ms a tick, about 3 ms a second; a gap above 1.5 s would
    // take minutes, so the clock jumps.
    if (std::abs(gap) > 1500.0) sim_ms = wall;
    else sim_ms += std::clamp(gap, -0.05, 0.05);
    double d = double(offset) - shown_offset;
    if (std::abs(d) > 200.0) shown_offset = double(offset);
    else shown_offset += std::clamp(d, -0.05, 0.05);
    delay += std::clamp(delay_target - delay, -0.2, 0.2);
    _since_target += TICK_MS;
    if (_since_target >= 1000.0) {
        _since_target -= 1000.0;
        retarget();
    }
}

void NetClock::note_snapshot(uint32_t server_ms) {
    // Learnt against the simulation clock, the one render_time and stamp run on: after a stall
    // the two may stay apart for minutes.
    double local = sim_ms;
    int64_t o = netp::wrap_diff(server_ms, low32(local));
    _window.emplace_back(local, o);
    while (!_window.empty() && local - _window.front().first > WINDOW_MS) _window.pop_front();
    int64_t best = o;
    for (auto& [t, v] : _window) best = std::max(best, v);
    if (!has_offset || std::llabs(best - offset) > 1000) {
        offset = best;
        has_offset = true;
    } else if (best > offset) {
        offset = best;
    } else {
        // The offset falls by at most 1 ms per snapshot and not below best, so the lateness stored
        // below is zero or more.
        offset = std::max(best, offset - 1);
    }
    _lateness.push_back(offset - o);
}

void NetClock::retarget() {
    if (_lateness.empty()) return;
    std::sort(_lateness.begin(), _lateness.end());
    size_t n = _lateness.size();
    size_t idx = std::min(n - 1, size_t(std::floor(0.95 * double(n))));
    double p95 = double(_lateness[idx]);
    _lateness.clear();
    // At 30 Hz with a p95 of 20 ms: 100 + 20 + 15 = 135 ms.
    delay_target = std::clamp(3000.0 / double(std::max(tick_hz, 1)) + p95 + 15.0, 80.0, 450.0);
}

uint32_t NetClock::server_now() const { return uint32_t(low32(sim_ms) + uint32_t(offset)); }

double NetClock::render_time() const {
    double r = std::fmod(sim_ms - delay + shown_offset, TWO32);
    // fmod keeps the dividend's sign, so a negative time is lifted into the stamp range.
    if (r < 0) r += TWO32;
    return r;
}

uint32_t NetClock::stamp() const { return low32(sim_ms); }

}  // namespace game
