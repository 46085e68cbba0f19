/*
 * Buffers the stamped states of one entity and works out its state at a render time. add() keeps
 * them in stamp order and smooths uneven stamps with a small `fix` on each state and a running
 * `period`. sample() measures ages with that fix, where a negative age means the state is still
 * ahead of the render time. It then carries the newest state forward, returns the oldest
 * unchanged, or blends the two neighbours.
 */
#include "game/net/net_track.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

namespace game {

namespace {

float lerp(float a, float b, float u) { return a + (b - a) * u; }

// Turns the short way: from 3.0 to -3.0, d - PI is about 0.283, not -6, so halfway is about 3.142.
// The result is not wrapped back into range.
float lerp_angle(float a, float b, float u) {
    constexpr float PI = 3.14159265358979f;
    float d = std::fmod(b - a + PI, 2.0f * PI);
    if (d < 0) d += 2.0f * PI;
    return a + (d - PI) * u;
}

}  // namespace

// Wrapping the whole part to 32 bits keeps the difference right when stamps overflow. Time
// 4294967297.5 wraps to 1, and against stamp 4294967295 gives 2 + 0.5 = 2.5.
double NetTrack::diff(double time, uint32_t stamp) {
    double whole = std::floor(time);
    uint32_t w = uint32_t(uint64_t(int64_t(whole)) & 0xFFFFFFFFu);
    return double(netp::wrap_diff(w, stamp)) + (time - whole);
}

void NetTrack::clear() {
    states.clear();
    latest_t = 0;
    period = STEP;
}

void NetTrack::add(uint32_t t, NetState s) {
    if (s.empty()) return;
    s.t = t;
    s.fix = 0.0;
    s.has |= NetState::T;
    if (states.empty() || netp::wrap_diff(t, states.back().t) > 0) {
        if (!states.empty()) {
            const NetState& p = states.back();
            // The gap from the corrected previous state is split into k whole periods and a
            // remainder e. A gap of 68 ms at a period of 33.333 gives k = 2 and e = 1.333, so fix
            // is -1.2 and the period grows by about 0.013.
            double g = double(netp::wrap_diff(t, p.t)) - p.fix;
            double k = std::round(g / period);
            double e = g - k * period;
            // A longer gap or a remainder of SNAP or more is taken as a real break: fix stays 0
            // and the period learns nothing.
            if (k >= 1 && k <= 8 && std::abs(e) < SNAP) {
                s.fix = -(1.0 - ALPHA) * e;
                period = std::clamp(period + BETA * e / k, 0.8 * STEP, 1.25 * STEP);
            }
        }
        states.push_back(std::move(s));
    } else {
        // An old or repeated stamp goes into its place by time.
        int i = int(states.size()) - 1;
        while (i >= 0 && netp::wrap_diff(states[size_t(i)].t, t) > 0) --i;
        // A repeated stamp replaces the stored state. Late states keep a fix of 0 and do not touch
        // the period.
        if (i >= 0 && states[size_t(i)].t == t) states[size_t(i)] = std::move(s);
        else states.insert(states.begin() + (i + 1), std::move(s));
    }
    latest_t = states.back().t;
    if (states.size() > KEEP) states.erase(states.begin(), states.begin() + long(states.size() - KEEP));
}

NetState NetTrack::sample(double r) const {
    if (states.empty()) return NetState{};
    const NetState& newest = states.back();
    double age_new = age(newest, r);
    if (age_new >= 0.0) {
        NetState out = newest;
        // Movement stops after EXTRA, but `extra` below reports the full age: at 400 ms the entity
        // has moved for 150 and extra is 400.
        double dt = std::min(age_new, EXTRA);
        double sec = dt / 1000.0;  // velocities are per second, ages in ms
        if (dt > 0 && out.has_key(NetState::VEL)) {
            out.pos += out.vel * float(sec);
            if (out.has_key(NetState::QUAT) && out.has_key(NetState::ANG)) {
                float w2 = glm::dot(out.ang, out.ang);
                // A spin near zero has no usable axis, and the division by w would break down.
                if (w2 > 0.000001f) {
                    float w = std::sqrt(w2);
                    glm::quat turn = glm::angleAxis(w * float(sec), out.ang / w);
                    out.quat = glm::normalize(turn * out.quat);
                }
            }
        }
        out.extra = int(std::floor(age_new));
        out.has |= NetState::EXTRA;
        return out;
    }
    if (age(states.front(), r) <= 0.0) return states.front();

    // At least two states exist here, because a single one is both newest and oldest and has
    // already returned above.
    size_t i = states.size() - 2;
    while (i > 0 && age(states[i], r) < 0.0) --i;
    const NetState& a = states[i];
    const NetState& b = states[i + 1];
    double span = double(netp::wrap_diff(b.t, a.t)) + b.fix - a.fix;
    float u = float(std::clamp(age(a, r) / std::max(span, 1.0), 0.0, 1.0));
    // Whatever is not blended below comes whole from the nearer neighbour.
    NetState out = u > 0.5f ? b : a;
    double h = span / 1000.0;
    // A cubic curve through both positions that also matches both velocities, scaled by h to the
    // length of the gap. Gaps of half a second or more use a straight line.
    if (a.has_key(NetState::VEL) && b.has_key(NetState::VEL) && h > 0 && h < 0.5) {
        float u2 = u * u, u3 = u2 * u;
        float h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
        out.pos = h00 * a.pos + h10 * (a.vel * float(h)) + h01 * b.pos + h11 * (b.vel * float(h));
        out.vel = a.vel + (b.vel - a.vel) * u;
    } else {
        out.pos = a.pos + (b.pos - a.pos) * u;
    }
    if (a.has_key(NetState::QUAT) && b.has_key(NetState::QUAT)) out.quat = glm::slerp(a.quat, b.quat, u);
    if (a.has_key(NetState::ANG) && b.has_key(NetState::ANG)) out.ang = a.ang + (b.ang - a.ang) * u;
    if (a.has_key(NetState::YAW) && b.has_key(NetState::YAW)) {
        out.yaw = lerp_angle(a.yaw, b.yaw, u);
        out.pitch = lerp(a.pitch, b.pitch, u);
    }
    if (a.has_key(NetState::MOVERS) && b.has_key(NetState::MOVERS))
        for (int k = 0; k < 6; ++k) {
            if (circular & (1u << k)) {
                // The short way round: 0.95 to 0.05 passes through 1, not through the middle.
                float d = b.movers[k] - a.movers[k];
                d -= std::round(d);
                float m = a.movers[k] + d * u;
                // With d corrected from -0.9 to 0.1, halfway from 0.95 is 1.0, which floor brings
                // back to 0.
                out.movers[k] = m - std::floor(m);
            } else {
                out.movers[k] = lerp(a.movers[k], b.movers[k], u);
            }
        }
    if (a.has_key(NetState::RPM) && b.has_key(NetState::RPM)) out.rpm = lerp(a.rpm, b.rpm, u);
    if (a.has_key(NetState::WINCH) && b.has_key(NetState::WINCH)) out.winch = lerp(a.winch, b.winch, u);
    if (a.has_key(NetState::AXES) && b.has_key(NetState::AXES))
        for (int k = 0; k < 4; ++k) out.axes[k] = lerp(a.axes[k], b.axes[k], u);
    out.extra = 0;
    out.has |= NetState::EXTRA;
    return out;
}

}  // namespace game
