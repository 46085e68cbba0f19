#pragma once
// Maths shared by every module: glm vectors and a rigid transform (basis + origin).
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace eng {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat3 = glm::mat3;
using Mat4 = glm::mat4;
using Color = glm::vec4;

constexpr float PI = 3.14159265358979323846f;
constexpr float TAU = 2.0f * PI;

// Columns of the basis are the local X, Y and Z axes in parent space.
struct Transform {
    Mat3 basis{1.0f};
    Vec3 origin{0.0f};

    Transform() = default;
    Transform(const Mat3& b, const Vec3& o) : basis(b), origin(o) {}
    explicit Transform(const Vec3& o) : origin(o) {}

    static Transform from_quat(const Quat& q, const Vec3& o = Vec3(0.0f));
    static Transform from_mat4(const Mat4& m);
    // Yaw about +Y (radians), then the origin.
    static Transform from_yaw(float yaw, const Vec3& o = Vec3(0.0f));

    Vec3 xform(const Vec3& p) const { return basis * p + origin; }
    Vec3 xform_dir(const Vec3& d) const { return basis * d; }
    Vec3 xform_inv(const Vec3& p) const;  // inverse for orthonormal bases
    Transform operator*(const Transform& o) const { return {basis * o.basis, basis * o.origin + origin}; }
    bool operator==(const Transform& o) const { return basis == o.basis && origin == o.origin; }
    Transform inverse() const;             // general (handles scale)
    Transform affine_inverse() const { return inverse(); }
    Transform orthonormalized() const;
    Mat4 to_mat4() const;
    Quat rotation() const;                 // of the orthonormalised basis
    Vec3 scale() const;
    // A transform at origin looking along -Z toward target (camera convention).
    Transform looking_at(const Vec3& target, const Vec3& up = Vec3(0, 1, 0)) const;
    Transform translated(const Vec3& offset) const { return {basis, origin + offset}; }
    Transform rotated_local(const Vec3& axis, float angle) const;
    Transform interpolate_with(const Transform& to, float t) const;
};

inline float lerpf(float a, float b, float t) { return a + (b - a) * t; }
inline Vec3 lerp(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * t; }
inline Color lerp(const Color& a, const Color& b, float t) { return a + (b - a) * t; }
inline float clampf(float x, float a, float b) { return x < a ? a : (x > b ? b : x); }
// Falls from 1 to 0 when a > b.
float smoothstep(float a, float b, float x);
// Angle difference wrapped to (-pi, pi].
float wrap_angle(float a);

}  // namespace eng
