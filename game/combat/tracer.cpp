/*
 * Animates one reusable streak: `start` fixes its direction, length and travel and turns
 * processing on, and `_process` slides it until its time is up, then hides it and stops
 * processing.
 */
#include "game/combat/tracer.h"

#include <cmath>

namespace game {

Tracer::Tracer(std::string name) : eng::MeshInstance(std::move(name)) {
    cast_shadow = Shadow::Off;
    hide();
}

bool Tracer::start(const eng::Vec3& a, const eng::Vec3& b) {
    eng::Vec3 d = b - a;
    float dist = glm::length(d);
    if (!std::isfinite(dist) || dist < 1e-4f) return false;
    _dir = d / dist;
    _len = length_for(dist);
    _travel = travel_for(dist);
    // A nearly vertical streak would make the cross product with the Y axis collapse, so X serves
    // instead.
    eng::Vec3 up = std::abs(_dir.y) >= 0.99f ? eng::Vec3(1, 0, 0) : eng::Vec3(0, 1, 0);
    eng::Vec3 x = glm::normalize(glm::cross(up, _dir));
    eng::Vec3 y = glm::cross(_dir, x);
    // The mesh is a unit-long box: its Z axis is stretched to the streak's length.
    _basis = eng::Mat3(x, y, _dir * _len);
    // The centre starts half a length ahead, putting the tail at a. Over 100 m, the centre runs
    // from 4 m to 44 m.
    _start = a + _dir * (_len * 0.5f);
    _left = TIME;
    place(0.0f);
    show();
    set_process(true);
    return true;
}

void Tracer::place(float t) { set_global_transform(eng::Transform(_basis, _start + _dir * (_travel * t))); }

void Tracer::_process(double delta) {
    _left -= float(delta);
    if (_left <= 0.0f) {
        _left = 0.0f;
        hide();
        set_process(false);
        return;
    }
    place(1.0f - _left / TIME);
}

}  // namespace game
