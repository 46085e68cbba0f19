/*
 * Checks the two-bone solver on a small arm by reading the bones' global positions back after each
 * solve. Reachable targets must be met with the elbow toward the pole, and targets too far away
 * must leave the arm straight. World-space input and degenerate chains follow. Each case starts
 * from a fresh chain, so no pose carries over.
 */
#include <gtest/gtest.h>

#include "engine/anim/skeleton.h"
#include "engine/anim/two_bone_ik.h"

using namespace eng;

namespace {
// Shoulder at (0.2, 1.4, 0), upper arm 0.30 and forearm 0.28 along +Y, and a finger beyond.
struct Chain {
    Skeleton sk;
    int root, mid, end, tip;
    Chain() {
        // Each bone needs its parent's index, so the order runs from the shoulder outward. At rest
        // the elbow is at y 1.70, the hand at 1.98 and the tip at 2.06.
        root = sk.add_bone("upper_arm.R", -1, Transform(Vec3(0.2f, 1.4f, 0)));
        mid = sk.add_bone("forearm.R", root, Transform(Vec3(0, 0.30f, 0)));
        end = sk.add_bone("hand.R", mid, Transform(Vec3(0, 0.28f, 0)));
        tip = sk.add_bone("index_1.R", end, Transform(Vec3(0, 0.08f, 0)));
    }
    Vec3 at(int b) const { return sk.bone_global_pose(b).origin; }
};
}  // namespace

TEST(TwoBoneIK, ReachesReachableTargetsBendingTowardThePole) {
    struct Case {
        Vec3 target, pole;
    } cases[] = {
        {{0.5f, 1.2f, 0.3f}, {0.2f, 0.5f, -1.0f}},
        {{0.2f, 1.4f + 0.05f, 0.1f}, {1.0f, 1.4f, 0.0f}},  // close in: the elbow folds hard
        {{-0.1f, 1.8f, 0.2f}, {0.2f, 1.4f, 2.0f}},
        {{0.2f + 0.577f, 1.4f, 0.0f}, {0.2f, 0.0f, 0.0f}},  // all but straight
    };
    // The reach is 0.30 + 0.28 = 0.58, so the last target, 0.577 away, leaves barely any bend.
    for (auto& c : cases) {
        Chain ch;
        EXPECT_TRUE(solve_two_bone_ik(ch.sk, ch.root, ch.mid, ch.end, c.target, c.pole));
        EXPECT_LT(glm::distance(ch.at(ch.end), c.target), 0.001f);
        // Bone lengths are kept, and the child below the hand moves with it.
        EXPECT_NEAR(glm::distance(ch.at(ch.root), ch.at(ch.mid)), 0.30f, 1e-4f);
        EXPECT_NEAR(glm::distance(ch.at(ch.mid), ch.at(ch.end)), 0.28f, 1e-4f);
        EXPECT_NEAR(glm::distance(ch.at(ch.end), ch.at(ch.tip)), 0.08f, 1e-4f);
        // The elbow lies on the pole's side of the shoulder-target line.
        Vec3 a = ch.at(ch.root), dir = glm::normalize(c.target - a);
        // Removes the part of v along the shoulder-target line. What remains points sideways, so a
        // positive dot product puts elbow and pole on the same side.
        auto across = [&](Vec3 v) { return v - dir * glm::dot(v, dir); };
        EXPECT_GT(glm::dot(across(ch.at(ch.mid) - a), across(c.pole - a)), 0.0f);
    }
}

TEST(TwoBoneIK, PointsStraightAtUnreachableTargets) {
    for (Vec3 target : {Vec3(2.0f, 1.4f, 0.0f), Vec3(0.2f, -1.0f, 0.5f), Vec3(-3, 4, 5)}) {
        Chain ch;
        // False means the target was not met, yet the arm is still posed: elbow 0.30 and hand 0.58
        // along the line to the target.
        EXPECT_FALSE(solve_two_bone_ik(ch.sk, ch.root, ch.mid, ch.end, target, Vec3(0, 0, 1)));
        Vec3 a = ch.at(ch.root), dir = glm::normalize(target - a);
        EXPECT_NEAR(glm::distance(ch.at(ch.mid), a + dir * 0.30f), 0.0f, 1e-4f);
        EXPECT_NEAR(glm::distance(ch.at(ch.end), a + dir * 0.58f), 0.0f, 1e-4f);
    }
}

TEST(TwoBoneIK, WorldSpaceTargetsUseTheSkeletonPlacement) {
    Chain ch;
    // The turn and the offset make skeleton space differ from world space, so skipping the
    // conversion of target or pole would miss.
    ch.sk.set_transform(Transform::from_yaw(1.0f, Vec3(10, 0, -4)));
    Vec3 target = ch.sk.global_transform().xform(Vec3(0.5f, 1.3f, 0.2f));
    Vec3 pole = ch.sk.global_transform().xform(Vec3(0.2f, 0.5f, -1.0f));
    EXPECT_TRUE(solve_two_bone_ik_world(ch.sk, ch.root, ch.mid, ch.end, target, pole));
    EXPECT_LT(glm::distance(ch.sk.bone_world_pose(ch.end).origin, target), 0.001f);
}

TEST(TwoBoneIK, DegenerateChainsStayFinite) {
    Skeleton sk;
    int a = sk.add_bone("a", -1, Transform(Vec3(0, 1, 0)));
    int b = sk.add_bone("b", a, Transform(Vec3(0)));  // an upper bone of no length
    int c = sk.add_bone("c", b, Transform(Vec3(0, 0.3f, 0)));
    // A bone of no length has no direction to normalize, so the solver must refuse it without
    // writing NaN into the pose.
    EXPECT_FALSE(solve_two_bone_ik(sk, a, b, c, Vec3(0.2f, 1.1f, 0.1f), Vec3(0, 0, 1)));
    for (int i : {a, b, c}) EXPECT_FALSE(glm::any(glm::isnan(sk.bone_global_pose(i).origin)));
    // A target on the shoulder itself, pole along the arm.
    Chain ch;
    // The result is not checked, since the point is that no position becomes NaN when the target
    // direction has zero length.
    solve_two_bone_ik(ch.sk, ch.root, ch.mid, ch.end, ch.at(ch.root), ch.at(ch.root) + Vec3(0, 1, 0));
    for (int i : {ch.root, ch.mid, ch.end}) EXPECT_FALSE(glm::any(glm::isnan(ch.at(i))));
    // The chain has four bones, so index 99 must be turned down.
    EXPECT_FALSE(solve_two_bone_ik(ch.sk, ch.root, ch.mid, 99, Vec3(0), Vec3(0)));
}
