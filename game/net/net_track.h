#pragma once
// The recent stamped states of one entity, sampled at a render time: interpolated between two
// states, or extrapolated a little past the newest.
#include <cstdint>
#include <vector>

#include "game/net/net_codec.h"

namespace game {

class NetTrack {
public:
    static constexpr size_t KEEP = 40;
    static constexpr double STEP = 1000.0 / 30.0;
    static constexpr double EXTRA = 150.0;
    static constexpr double SNAP = 3.0;
    static constexpr double ALPHA = 0.1;
    static constexpr double BETA = 0.02;

    explicit NetTrack(int kind = 0) : kind(kind) {}

    int kind;
    uint8_t circular = 0;          // movers that wrap at 1 (bit k for mover k)
    std::vector<NetState> states;  // oldest first
    uint32_t latest_t = 0;
    double period = STEP;

    void add(uint32_t stamp, NetState state);
    // Empty (has == 0) when the track is empty.
    NetState sample(double render_time) const;
    void clear();
    // Signed difference of a real time and a 32-bit stamp.
    static double diff(double time, uint32_t stamp);

private:
    double age(const NetState& s, double r) const { return diff(r, s.t) - s.fix; }
};

}  // namespace game
