#pragma once
// Animation clips as loaded from model files: keyframed translation, rotation and scale
// tracks on bones (by name) or on plain nodes (by child-index path from the model root).
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace eng {

// A local pose split into parts, so poses blend part by part.
struct BonePose {
    Vec3 position{0.0f};
    Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    Vec3 scale{1.0f};

    Transform to_transform() const;
    static BonePose from_transform(const Transform& t);
};

// Weight 0 gives a, 1 gives b; rotations take the shorter way.
BonePose blend_pose(const BonePose& a, const BonePose& b, float weight);

enum class TrackPath { Translation, Rotation, Scale };
enum class Interpolation { Linear, Step, CubicSpline };

struct AnimationTrack {
    std::string target;          // bone or node name
    bool bone = false;           // bone of the model's skeleton, else a plain node
    std::vector<int> node_path;  // child indices from the model root (plain nodes)
    TrackPath path = TrackPath::Translation;
    Interpolation interpolation = Interpolation::Linear;
    std::vector<float> times;    // ascending
    // One value per key; cubic splines hold three per key: in-tangent, value, out-tangent.
    // Rotations are quaternions as (x, y, z, w).
    std::vector<Vec4> values;

    // The value at time t, held before the first and after the last key.
    Vec4 sample(float t) const;
    bool valid() const;
};

struct AnimationClip {
    std::string name;
    float length = 0.0f;
    bool loop = false;  // the default; players may override per clip
    std::vector<AnimationTrack> tracks;

    // Writes the channels this clip animates for `target` at time t into pose.
    // Returns false when the clip has no track on it.
    bool sample_into(const std::string& target, bool bone, float t, BonePose& pose) const;
};

Quat quat_from_xyzw(const Vec4& v);
Vec4 xyzw_from_quat(const Quat& q);

}  // namespace eng
