/*
 * Computes transforms and two scalar helpers without keeping any state. Basis columns carry both
 * direction and scale, so rotation() goes through orthonormalized() first, and interpolate_with()
 * blends scale, rotation and origin separately before rebuilding the basis.
 */
#include "engine/core/math.h"

#include <cmath>

namespace eng {

Transform Transform::from_quat(const Quat& q, const Vec3& o) { return {glm::mat3_cast(q), o}; }

Transform Transform::from_mat4(const Mat4& m) { return {Mat3(m), Vec3(m[3])}; }

Transform Transform::from_yaw(float yaw, const Vec3& o) {
    float c = std::cos(yaw), s = std::sin(yaw);
    Mat3 b(1.0f);
    b[0] = Vec3(c, 0, -s);
    b[1] = Vec3(0, 1, 0);
    b[2] = Vec3(s, 0, c);
    return {b, o};
}

// The transpose equals the inverse only for an orthonormal basis; a uniform scale of 2 would
// return the local point 4 times too large, which is why inverse() exists beside it.
Vec3 Transform::xform_inv(const Vec3& p) const { return glm::transpose(basis) * (p - origin); }

Transform Transform::inverse() const {
    Mat3 inv = glm::inverse(basis);
    return {inv, -(inv * origin)};
}

Transform Transform::orthonormalized() const {
    Vec3 x = basis[0], y = basis[1];
    x = glm::normalize(x);
    y = glm::normalize(y - x * glm::dot(x, y));
    Vec3 z = glm::cross(x, y);
    // Keep the handedness of the original basis.
    if (glm::dot(z, basis[2]) < 0) z = -z;
    return {Mat3(x, y, z), origin};
}

Mat4 Transform::to_mat4() const {
    Mat4 m(basis);
    m[3] = Vec4(origin, 1.0f);
    return m;
}

Quat Transform::rotation() const { return glm::normalize(glm::quat_cast(orthonormalized().basis)); }

Vec3 Transform::scale() const { return {glm::length(basis[0]), glm::length(basis[1]), glm::length(basis[2])}; }

Transform Transform::looking_at(const Vec3& target, const Vec3& up) const {
    Vec3 z = origin - target;
    if (glm::dot(z, z) < 1e-12f) return *this;
    z = glm::normalize(z);
    Vec3 u = up;
    // An up vector within about 2.6 degrees of the view axis makes the cross product nearly zero,
    // so a world axis well away from z replaces it.
    if (std::fabs(glm::dot(glm::normalize(u), z)) > 0.999f) u = std::fabs(z.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(0, 0, 1);
    Vec3 x = glm::normalize(glm::cross(u, z));
    Vec3 y = glm::cross(z, x);
    return {Mat3(x, y, z), origin};
}

Transform Transform::rotated_local(const Vec3& axis, float angle) const {
    Mat3 r = glm::mat3_cast(glm::angleAxis(angle, glm::normalize(axis)));
    return {basis * r, origin};
}

Transform Transform::interpolate_with(const Transform& to, float t) const {
    Vec3 s = glm::mix(scale(), to.scale(), t);
    Quat q = glm::slerp(rotation(), to.rotation(), t);
    Mat3 b = glm::mat3_cast(q);
    b[0] *= s.x;
    b[1] *= s.y;
    b[2] *= s.z;
    return {b, glm::mix(origin, to.origin, t)};
}

// Reversed edges work because numerator and divisor both change sign: smoothstep(10, 0, 2.5) has s
// = 0.75 and returns 0.84375. Equal edges become a hard step instead of a division by zero.
float smoothstep(float a, float b, float x) {
    if (a == b) return x < a ? 0.0f : 1.0f;
    float s = clampf((x - a) / (b - a), 0.0f, 1.0f);
    return s * s * (3.0f - 2.0f * s);
}

float wrap_angle(float a) {
    a = std::fmod(a + PI, TAU);
    // fmod keeps the sign of its input; testing for 0 as well turns -PI into PI, which keeps the
    // range half open.
    if (a <= 0) a += TAU;
    return a - PI;
}

}  // namespace eng
