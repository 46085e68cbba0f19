#pragma once
// Collision shape descriptions. Plain data: bodies turn them into the physics library's shapes,
// so this header pulls in nothing from it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace eng {

struct Shape {
    enum class Kind { Box, Sphere, Capsule, Cylinder, ConvexHull, TriangleMesh, HeightField, Plane };

    Kind kind = Kind::Box;
    // Box: full size. Sphere: x = radius. Capsule and cylinder (along Y): x = radius,
    // y = total height (a capsule's caps included). Plane: normal, with w = offset along it.
    Vec4 params{1.0f, 1.0f, 1.0f, 0.0f};

    // Point and mesh data, shared between copies of the description.
    struct MeshData {
        std::vector<Vec3> points;         // hull points or mesh vertices
        std::vector<uint32_t> indices;    // mesh triangles
        std::vector<float> heights;       // height field, row-major: heights[z * width + x]
        int width = 0;                    // height field samples along X
        int depth = 0;                    // height field samples along Z
        float cell = 1.0f;                // height field spacing in metres
    };
    std::shared_ptr<const MeshData> data;
    std::string name;  // optional, for the caller (a model's box name)

    static Shape box(const Vec3& size);
    static Shape sphere(float radius);
    static Shape capsule(float radius, float height);
    static Shape cylinder(float radius, float height);
    static Shape convex_hull(std::vector<Vec3> points);
    // Static bodies only. Triangles as index triples into vertices.
    static Shape triangle_mesh(std::vector<Vec3> vertices, std::vector<uint32_t> indices);
    // Static bodies only. Centred on the body's origin in X and Z; heights are absolute Y.
    static Shape height_field(int width, int depth, std::vector<float> heights, float cell);
    // An infinite plane: the points p with dot(normal, p) = offset. Static bodies only.
    static Shape plane(const Vec3& normal = Vec3(0, 1, 0), float offset = 0.0f);

    bool is_convex() const;
    // False for degenerate input (non-positive sizes, empty meshes, a height field whose size
    // does not match its samples); such shapes are skipped with a warning.
    bool valid() const;
};

}  // namespace eng
