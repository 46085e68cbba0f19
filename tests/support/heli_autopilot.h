/*
 * Flies the body with a phase machine that only moves forward, from Spool through Climb, Cruise
 * and Land to Down. Each call of fly reads pose and velocity, zeroes the four inputs and sets
 * those the current phase needs, so between ticks only the phase and the top speed carry over. A
 * phase change takes effect on the next call.
 */
#pragma once
// A small autopilot that flies a helicopter body through its inputs alone, as the bots do:
// spool up, climb to a cruise height, fly to a ground point, slow over it and set down.
#include <algorithm>
#include <cmath>

#include "native/vehicles/heli_body.h"

namespace testheli {

class Autopilot {
public:
    enum Phase { Spool, Climb, Cruise, Land, Down };

    Autopilot(const eng::Vec3& goal, float height) : _goal(goal), _height(height) {}
    Phase phase() const { return _phase; }
    float top_speed() const { return _top; }

    // One tick's inputs for the body.
    void fly(native::HeliBody& h) {
        const eng::Transform tr = h.global_transform().orthonormalized();
        const eng::Vec3 local = tr.xform_inv(eng::Vec3(_goal.x, tr.origin.y, _goal.z));
        const float dist = glm::length(eng::Vec2(local.x, local.z));
        const eng::Vec3 v = h.linear_velocity();
        const float vf = glm::dot(v, tr.basis[2]), vl = glm::dot(v, tr.basis[0]);
        _top = std::max(_top, glm::length(eng::Vec2(v.x, v.z)));
        h.collective = h.pitch_in = h.side_in = h.yaw_in = 0.0f;
        switch (_phase) {
            case Spool:
                if (h.get_rpm() > 0.95f) _phase = Climb;
                break;
            case Climb:
                h.collective = 1.0f;
                if (h.get_altitude() > _height) _phase = Cruise;
                break;
            case Cruise: {
                h.yaw_in = std::clamp(-2.0f * std::atan2(local.x, local.z), -1.0f, 1.0f);
                // The wanted speed shrinks with the distance: 500 units out it is capped at 40, at
                // 100 it is 12 and at 10 it is 1.2, so the body is already slow when the test for
                // Land can pass.
                const float want = std::min(40.0f, 0.12f * dist);
                h.pitch_in = std::clamp(0.08f * (want - vf), -1.0f, 1.0f);
                h.side_in = std::clamp(0.1f * vl, -1.0f, 1.0f);
                h.collective = std::clamp(0.2f * (_height - h.get_altitude()), -1.0f, 1.0f);
                if (dist < 4.0f && glm::length(v) < 1.5f) _phase = Land;
                break;
            }
            case Land:
                // Yaw stays at zero from here; small pitch and side inputs damp the drift and pull
                // towards the goal.
                h.pitch_in = std::clamp(-0.1f * vf + 0.02f * local.z, -0.3f, 0.3f);
                h.side_in = std::clamp(0.1f * vl - 0.02f * local.x, -0.3f, 0.3f);
                h.collective = -1.0f;
                if (h.get_grounded() && glm::length(v) < 0.5f) _phase = Down;
                break;
            case Down:
                break;
        }
    }

private:
    eng::Vec3 _goal;
    float _height;
    Phase _phase = Spool;
    float _top = 0.0f;
};

}  // namespace testheli
