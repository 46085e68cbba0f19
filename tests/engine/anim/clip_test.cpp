/*
 * Checks keyframe sampling on tracks built by hand, so each expected number can be worked out on
 * paper. The helper assembles a track from its parts, and the tests sample it between, on and
 * outside its keys. Rotation blending is checked both through a track and through blend_pose,
 * which must agree.
 */
#include <gtest/gtest.h>

#include "engine/anim/animation_clip.h"

using namespace eng;

namespace {
AnimationTrack track(Interpolation i, TrackPath p, std::vector<float> t, std::vector<Vec4> v) {
    AnimationTrack tr;
    tr.interpolation = i;
    tr.path = p;
    tr.times = std::move(t);
    tr.values = std::move(v);
    return tr;
}
}  // namespace

TEST(AnimationTrack, SamplesByInterpolation) {
    const auto lin = track(Interpolation::Linear, TrackPath::Translation, {1, 3}, {Vec4(0), Vec4(4, 0, 0, 0)});
    const auto step = track(Interpolation::Step, TrackPath::Translation, {1, 3}, {Vec4(0), Vec4(4, 0, 0, 0)});
    // Cubic with zero tangents: smoothstep between the values.
    const auto cub = track(Interpolation::CubicSpline, TrackPath::Translation, {1, 3},
                           {Vec4(0), Vec4(0), Vec4(0), Vec4(0), Vec4(4, 0, 0, 0), Vec4(0)});
    // Halfway between keys 1 and 3 is t = 2, so Linear gives 4 * 0.75 = 3 at 2.5. Cubic at 1.5 has
    // u = 0.25 and gives 0.625. Times outside the keys hold the nearest end value.
    struct Case {
        const AnimationTrack* tr;
        float t, x;
    } cases[] = {
        {&lin, 0.0f, 0.0f},  {&lin, 2.0f, 2.0f},  {&lin, 2.5f, 3.0f}, {&lin, 9.0f, 4.0f},
        {&step, 2.9f, 0.0f}, {&step, 3.0f, 4.0f}, {&cub, 1.5f, 4.0f * (3 * 0.0625f - 2 * 0.015625f)},
        {&cub, 2.0f, 2.0f},  {&cub, 5.0f, 4.0f},
    };
    for (auto& c : cases) EXPECT_NEAR(c.tr->sample(c.t).x, c.x, 1e-5f) << c.t;

    // A track whose values do not match its keys gives nothing rather than reading past.
    auto broken = track(Interpolation::CubicSpline, TrackPath::Translation, {0, 1}, {Vec4(1), Vec4(1)});
    // CubicSpline takes three values per key, so two keys need six and this track has two.
    EXPECT_FALSE(broken.valid());
    EXPECT_EQ(broken.sample(0.5f), Vec4(0));
}

TEST(AnimationTrack, RotationsTakeTheShortWayAndStayUnit) {
    Quat a = glm::angleAxis(glm::radians(10.0f), Vec3(0, 1, 0));
    Quat b = -glm::angleAxis(glm::radians(30.0f), Vec3(0, 1, 0));  // same rotation, far hemisphere
    auto tr = track(Interpolation::Linear, TrackPath::Rotation, {0, 1}, {xyzw_from_quat(a), xyzw_from_quat(b)});
    Quat mid = quat_from_xyzw(tr.sample(0.5f));
    EXPECT_NEAR(glm::length(mid), 1.0f, 1e-5f);
    // A negative w would read as 340 degrees here, so the result must also stay in a's hemisphere.
    EXPECT_NEAR(glm::degrees(glm::angle(mid)), 20.0f, 1e-2f);

    BonePose p, q;
    p.rotation = a;
    q.rotation = b;
    EXPECT_NEAR(glm::degrees(glm::angle(blend_pose(p, q, 0.5f).rotation)), 20.0f, 1e-2f);
}
