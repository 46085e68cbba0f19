/*
 * Solves the chain in two stages: solve_two_bone finds the new joint positions from the triangle's
 * side lengths, then solve_two_bone_ik turns the root and middle bones onto them. The root is
 * written first, because the middle bone's turn is measured from where that leaves it. The world
 * variant only maps target and pole into skeleton space first.
 */
#include "engine/anim/two_bone_ik.h"

#include <cmath>

#include "engine/anim/skeleton.h"

namespace eng {

Quat rotation_between(const Vec3& from, const Vec3& to) {
    float lf = glm::length(from), lt = glm::length(to);
    if (lf < 1e-9f || lt < 1e-9f) return Quat(1, 0, 0, 0);
    Vec3 f = from / lf, t = to / lt;
    float d = glm::dot(f, t);
    if (d > 0.999999f) return Quat(1, 0, 0, 0);
    if (d < -0.999999f) {
        // Opposite directions have a zero cross product and no unique axis, so any perpendicular
        // serves: from X, or from Y when f runs along X.
        Vec3 axis = glm::cross(Vec3(1, 0, 0), f);
        if (glm::dot(axis, axis) < 1e-6f) axis = glm::cross(Vec3(0, 1, 0), f);
        return glm::angleAxis(PI, glm::normalize(axis));
    }
    Vec3 axis = glm::cross(f, t);
    // (1 + cos, sin * axis), once normalized, is the half-angle quaternion: for 90 degrees, (1,
    // axis) becomes (0.707, 0.707 * axis).
    return glm::normalize(Quat(1.0f + d, axis.x, axis.y, axis.z));
}

TwoBoneSolution solve_two_bone(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& target, const Vec3& pole) {
    TwoBoneSolution s;
    const float l1 = glm::length(b - a), l2 = glm::length(c - b);
    if (l1 < 1e-6f || l2 < 1e-6f) {  // a bone of no length cannot bend: leave the chain
        s.mid = b;
        s.end = c;
        return s;
    }
    Vec3 to = target - a;
    float d = glm::length(to);
    Vec3 dir = d > 1e-9f ? to / d : (glm::length(c - a) > 1e-9f ? glm::normalize(c - a) : Vec3(0, 1, 0));
    // The bend direction: toward the pole, across the root-target line.
    auto across = [&](const Vec3& v) { return v - dir * glm::dot(v, dir); };
    Vec3 bend = across(pole - a);
    // A pole on the root-target line gives no direction, so keep the present bend; a straight
    // chain has none either and takes a fixed axis not close to dir.
    if (glm::dot(bend, bend) < 1e-12f) bend = across(b - a);
    if (glm::dot(bend, bend) < 1e-12f) bend = across(std::fabs(dir.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0));
    bend = glm::normalize(bend);

    const float reach = l1 + l2;
    const float shortest = std::fabs(l1 - l2);
    s.reached = d <= reach + 1e-6f && d >= shortest - 1e-6f;
    float dd = std::clamp(d, shortest, reach);
    // Law of cosines for the angle at the root: l1 = 3, l2 = 4, dd = 5 gives (9 + 25 - 16) / 30 =
    // 0.6, with sine 0.8.
    float cos_a = dd > 1e-9f ? (l1 * l1 + dd * dd - l2 * l2) / (2.0f * l1 * dd) : 1.0f;
    cos_a = std::clamp(cos_a, -1.0f, 1.0f);
    float sin_a = std::sqrt(std::max(0.0f, 1.0f - cos_a * cos_a));
    s.mid = a + l1 * (dir * cos_a + bend * sin_a);
    s.end = a + dir * dd;
    return s;
}

bool solve_two_bone_ik(Skeleton& sk, int root, int mid, int end, const Vec3& target, const Vec3& pole) {
    if (root < 0 || mid < 0 || end < 0 || root >= sk.bone_count() || mid >= sk.bone_count() || end >= sk.bone_count())
        return false;
    // Copies, not references: the pose writes below make the cache behind them change.
    Transform ga = sk.bone_global_pose(root), gb = sk.bone_global_pose(mid), gc = sk.bone_global_pose(end);
    TwoBoneSolution s = solve_two_bone(ga.origin, gb.origin, gc.origin, target, pole);

    // Root: turn its old bone direction onto the new one, about the joint.
    Quat qa = rotation_between(gb.origin - ga.origin, s.mid - ga.origin);
    Transform na(glm::mat3_cast(qa) * ga.basis, ga.origin);
    sk.set_bone_global_pose(root, na);
    // Middle: where it landed after the root turn, then onto the end.
    Transform gb2 = sk.bone_global_pose(mid);
    Transform gc2 = sk.bone_global_pose(end);
    Quat qb = rotation_between(gc2.origin - gb2.origin, s.end - gb2.origin);
    sk.set_bone_global_pose(mid, Transform(glm::mat3_cast(qb) * gb2.basis, gb2.origin));
    return s.reached;
}

bool solve_two_bone_ik_world(Skeleton& sk, int root, int mid, int end, const Vec3& target, const Vec3& pole) {
    Transform inv = sk.global_transform().inverse();
    return solve_two_bone_ik(sk, root, mid, end, inv.xform(target), inv.xform(pole));
}

}  // namespace eng
