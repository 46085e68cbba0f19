/*
 * Builds plain shape descriptions and judges whether they are usable. The factories store their
 * input as given, adjusting only capsule heights and plane normals, so bad sizes and indices come
 * to light in valid(), not at creation. Point, mesh and height data is moved into a block that
 * becomes const once stored, which lets copies share it.
 */
#include "engine/physics/shape.h"

#include <cmath>

namespace eng {

Shape Shape::box(const Vec3& size) {
    Shape s;
    s.kind = Kind::Box;
    s.params = Vec4(size, 0.0f);
    return s;
}

Shape Shape::sphere(float radius) {
    Shape s;
    s.kind = Kind::Sphere;
    s.params = Vec4(radius, 0, 0, 0);
    return s;
}

Shape Shape::capsule(float radius, float height) {
    Shape s;
    s.kind = Kind::Capsule;
    // The height includes both caps, so it cannot be under two radii: radius 0.5 with height 0.6
    // is stored as 1.0, a sphere.
    s.params = Vec4(radius, height < 2.0f * radius ? 2.0f * radius : height, 0, 0);
    return s;
}

Shape Shape::cylinder(float radius, float height) {
    Shape s;
    s.kind = Kind::Cylinder;
    s.params = Vec4(radius, height, 0, 0);
    return s;
}

Shape Shape::convex_hull(std::vector<Vec3> points) {
    Shape s;
    s.kind = Kind::ConvexHull;
    auto d = std::make_shared<MeshData>();
    d->points = std::move(points);
    s.data = std::move(d);
    return s;
}

Shape Shape::triangle_mesh(std::vector<Vec3> vertices, std::vector<uint32_t> indices) {
    Shape s;
    s.kind = Kind::TriangleMesh;
    auto d = std::make_shared<MeshData>();
    d->points = std::move(vertices);
    d->indices = std::move(indices);
    s.data = std::move(d);
    return s;
}

Shape Shape::height_field(int width, int depth, std::vector<float> heights, float cell) {
    Shape s;
    s.kind = Kind::HeightField;
    auto d = std::make_shared<MeshData>();
    d->width = width;
    d->depth = depth;
    d->heights = std::move(heights);
    d->cell = cell;
    s.data = std::move(d);
    return s;
}

Shape Shape::plane(const Vec3& normal, float offset) {
    Shape s;
    s.kind = Kind::Plane;
    float len = glm::length(normal);
    // A near-zero or NaN length falls back to up instead of being divided by.
    Vec3 n = len > 1e-6f ? normal / len : Vec3(0, 1, 0);
    s.params = Vec4(n, offset);
    return s;
}

bool Shape::is_convex() const {
    // Kinds are excluded by name, so a new one counts as convex unless it is added here.
    return kind != Kind::TriangleMesh && kind != Kind::HeightField && kind != Kind::Plane;
}

static bool finite(const Vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

bool Shape::valid() const {
    // The size tests below would let infinity through, and Plane has no other test.
    if (!finite(params)) return false;
    switch (kind) {
        case Kind::Box: return params.x > 0 && params.y > 0 && params.z > 0;
        case Kind::Sphere: return params.x > 0;
        case Kind::Capsule:
        case Kind::Cylinder: return params.x > 0 && params.y > 0;
        case Kind::ConvexHull: return data && data->points.size() >= 1;
        case Kind::TriangleMesh:
            if (!data || data->indices.empty() || data->indices.size() % 3) return false;
            for (uint32_t i : data->indices)
                if (i >= data->points.size()) return false;
            return true;
        case Kind::HeightField:
            // Both sides are known to be at least 2 before the casts, and size_t keeps 100000 x
            // 100000 from overflowing int. A 3 by 4 field needs exactly 12 heights.
            return data && data->width >= 2 && data->depth >= 2 && data->cell > 0 &&
                   data->heights.size() == size_t(data->width) * size_t(data->depth);
        case Kind::Plane: return true;
    }
    return false;
}

}  // namespace eng
