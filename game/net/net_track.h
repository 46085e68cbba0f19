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
    std::vector<NetState> states;  // oldest first
    uint32_t latest_t = 0;
    double period = STEP;
    // Bit k set: mover k is a share of a full turn (0 and 1 meet), so it is sampled on the
    // short arc rather than swinging back through the middle at the wrap.
    unsigned turn_movers = 0;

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
