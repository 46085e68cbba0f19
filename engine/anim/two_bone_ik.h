#pragma once
// Two-bone inverse kinematics (upper arm, forearm, hand): the end bone's origin is brought to
// the target, the middle joint bends toward the pole. Out of reach, the chain points straight
// at the target.
#include "engine/core/math.h"

namespace eng {

class Skeleton;

struct TwoBoneSolution {
    Vec3 mid;  // new middle joint position
    Vec3 end;  // new end position
    bool reached = false;
};

// Joint positions only: a = root joint, b = middle, c = end.
TwoBoneSolution solve_two_bone(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& target, const Vec3& pole);

// Turns the root and middle bones of a skeleton chain; target and pole in skeleton space.
// The end bone keeps its local pose. Returns whether the target was reached.
bool solve_two_bone_ik(Skeleton& skeleton, int root, int mid, int end, const Vec3& target, const Vec3& pole);
// The same with target and pole in world space.
bool solve_two_bone_ik_world(Skeleton& skeleton, int root, int mid, int end, const Vec3& target, const Vec3& pole);

// The shortest rotation taking direction from onto direction to.
Quat rotation_between(const Vec3& from, const Vec3& to);

}  // namespace eng
