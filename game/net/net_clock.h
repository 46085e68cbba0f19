#pragma once
// This peer's simulation clock and its view of the relay server's clock: the offset is learnt
// from the fastest snapshot of the last 4 s, and a render delay follows how late snapshots come.
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace game {

class NetClock {
public:
    static constexpr double TICK_MS = 1000.0 / 60.0;
    static constexpr double WINDOW_MS = 4000.0;

    // wall: the monotonic millisecond clock (a test seam: tests inject their own).
    explicit NetClock(std::function<uint64_t()> wall = {});

    int tick_hz = 30;
    double sim_ms = 0.0;
    int64_t offset = 0;
    double shown_offset = 0.0;
    bool has_offset = false;
    double delay = 110.0;
    double delay_target = 110.0;

    void tick();
    void note_snapshot(uint32_t server_ms);
    uint32_t server_now() const;
    double render_time() const;
    uint32_t stamp() const;

private:
    void retarget();
    std::function<uint64_t()> _wall;
    std::deque<std::pair<double, int64_t>> _window;  // (local time, offset of one snapshot)
    std::vector<int64_t> _lateness;
    double _since_target = 0.0;
};

}  // namespace game
