/*
 * Turns keyframe tracks into bone or node poses and mixes such poses. A track is sampled by
 * finding the two keys around the time and interpolating between them, and a clip writes the
 * results of its matching tracks into a pose the caller supplies. Track values hold quaternions in
 * x, y, z, w order, so they pass through the conversion helpers on the way to and from Quat.
 */
#include "engine/anim/animation_clip.h"

#include <algorithm>
#include <cmath>

namespace eng {

Transform BonePose::to_transform() const {
    // Normalising first keeps the rotation's length from adding a scale of its own. Scaling the
    // columns applies scale before rotation.
    Mat3 b = glm::mat3_cast(glm::normalize(rotation));
    b[0] *= scale.x;
    b[1] *= scale.y;
    b[2] *= scale.z;
    return {b, position};
}

BonePose BonePose::from_transform(const Transform& t) {
    BonePose p;
    p.position = t.origin;
    p.scale = t.scale();
    p.rotation = t.rotation();
    return p;
}

BonePose blend_pose(const BonePose& a, const BonePose& b, float w) {
    if (w <= 0.0f) return a;
    if (w >= 1.0f) return b;
    BonePose r;
    r.position = glm::mix(a.position, b.position, w);
    r.scale = glm::mix(a.scale, b.scale, w);
    // A quaternion and its negative are the same rotation. Flipping b when the dot product is
    // negative keeps slerp off the long arc.
    Quat qb = glm::dot(a.rotation, b.rotation) < 0.0f ? -b.rotation : b.rotation;
    r.rotation = glm::normalize(glm::slerp(a.rotation, qb, w));
    return r;
}

// The Quat constructor takes w first, while tracks store it last.
Quat quat_from_xyzw(const Vec4& v) { return Quat(v.w, v.x, v.y, v.z); }
Vec4 xyzw_from_quat(const Quat& q) { return Vec4(q.x, q.y, q.z, q.w); }

// Checks the counts only, not that times ascend. A cubic track with 4 keys needs 12 values.
bool AnimationTrack::valid() const {
    if (times.empty()) return false;
    size_t per = interpolation == Interpolation::CubicSpline ? 3 : 1;
    return values.size() == times.size() * per;
}

Vec4 AnimationTrack::sample(float t) const {
    if (!valid()) return Vec4(0.0f);
    const bool cubic = interpolation == Interpolation::CubicSpline;
    auto value = [&](size_t k) { return cubic ? values[k * 3 + 1] : values[k]; };
    // Brings rotations back to unit length, and one too short to divide by becomes the identity.
    // Other paths pass unchanged.
    auto finish = [&](Vec4 v) {
        if (path == TrackPath::Rotation) {
            float len = glm::length(v);
            v = len > 1e-12f ? v / len : Vec4(0, 0, 0, 1);
        }
        return v;
    };
    const size_t n = times.size();
    if (n == 1 || t <= times.front()) return finish(value(0));
    if (t >= times.back()) return finish(value(n - 1));
    // The holds above leave t strictly between the first and last key, so k1 is at least 1 and
    // inside the list. With keys 0, 1, 2 and t = 1, k1 is 2, k0 is 1 and u is 0.
    size_t k1 = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin());
    size_t k0 = k1 - 1;
    float dt = times[k1] - times[k0];
    float u = dt > 0.0f ? (t - times[k0]) / dt : 0.0f;
    switch (interpolation) {
        case Interpolation::Step:
            return finish(value(k0));
        case Interpolation::Linear: {
            if (path == TrackPath::Rotation) {
                Quat a = quat_from_xyzw(values[k0]), b = quat_from_xyzw(values[k1]);
                if (glm::dot(a, b) < 0.0f) b = -b;
                return finish(xyzw_from_quat(glm::slerp(a, b, u)));
            }
            return glm::mix(values[k0], values[k1], u);
        }
        case Interpolation::CubicSpline: {
            // Hermite spline; tangents are scaled by the key interval.
            Vec4 p0 = values[k0 * 3 + 1], m0 = values[k0 * 3 + 2] * dt;
            Vec4 p1 = values[k1 * 3 + 1], m1 = values[k1 * 3 + 0] * dt;
            float u2 = u * u, u3 = u2 * u;
            // At u = 0.5 the weights are 0.5 and 0.5 for the values, 0.125 and -0.125 for the
            // tangents.
            Vec4 v = (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * p1 + (u3 - u2) * m1;
            return finish(v);
        }
    }
    return Vec4(0.0f);
}

// Channels without a track keep what pose already held, so the caller fills it first, for example
// with the rest pose. If two tracks drive the same channel, the later one wins.
bool AnimationClip::sample_into(const std::string& target, bool bone, float t, BonePose& pose) const {
    bool any = false;
    for (const auto& tr : tracks) {
        if (tr.bone != bone || tr.target != target || !tr.valid()) continue;
        Vec4 v = tr.sample(t);
        switch (tr.path) {
            case TrackPath::Translation: pose.position = Vec3(v); break;
            case TrackPath::Rotation: pose.rotation = quat_from_xyzw(v); break;
            case TrackPath::Scale: pose.scale = Vec3(v); break;
        }
        any = true;
    }
    return any;
}

}  // namespace eng
