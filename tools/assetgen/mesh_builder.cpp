/*
 * Turns shapes into indexed triangles, kept as one MeshPart per material name. A shape method
 * works out points, normals and texture coordinates in its own frame; add_vertex then applies the
 * placement, uv mapping, current colour and skin binding, and add_tri settles the winding from the
 * stored normals. Colour, uv mapping and skin are state of the builder, so they must be set before
 * the shape they are meant for. Boxes and wedges go through convex_face, which takes corners in
 * any order, while round shapes build rings of shared vertices and extrusions cut their caps by
 * ear clipping.
 */
#include "mesh_builder.h"

#include <algorithm>
#include <cmath>

namespace ag {
namespace {
constexpr float PI = 3.14159265358979323846f;

vec3 xform(const mat4& m, const vec3& p) { return vec3(m * vec4(p, 1.0f)); }

vec3 xform_normal(const mat4& m, const vec3& n) {
    // The inverse transpose keeps a normal square to its surface under uneven scale: with scale
    // (2, 1, 1) the direction (1, 1, 0) becomes (0.5, 1, 0) before it is brought to unit length.
    vec3 r = glm::mat3(glm::transpose(glm::inverse(m))) * n;
    float l = glm::length(r);
    return l > 1e-12f ? r / l : vec3(0, 1, 0);
}

// Newell's normal of a polygon (any winding).
vec3 polygon_normal(const std::vector<vec3>& p) {
    // The sum runs over all edges, so a polygon that is slightly bent still gets an averaged
    // normal. Its sign follows the order of the points, which convex_face uses to detect a
    // reversed ring.
    vec3 n(0.0f);
    for (size_t i = 0; i < p.size(); ++i) {
        const vec3& a = p[i];
        const vec3& b = p[(i + 1) % p.size()];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    float l = glm::length(n);
    // A polygon without area has no direction of its own; up stands in so that callers still get a
    // unit vector.
    return l > 1e-12f ? n / l : vec3(0, 1, 0);
}

vec3 any_perpendicular(const vec3& n) {
    // The helper axis changes to X when n is nearly vertical, since a cross product of almost
    // parallel vectors loses its direction. For n = +Z the result is +X, and cross(n, u) in the
    // callers then gives +Y.
    vec3 a = std::fabs(n.y) < 0.9f ? vec3(0, 1, 0) : vec3(1, 0, 0);
    return glm::normalize(glm::cross(a, n));
}

float cross2(const vec2& a, const vec2& b) { return a.x * b.y - a.y * b.x; }

bool inside_triangle(const vec2& p, const vec2& a, const vec2& b, const vec2& c) {
    // Expects a, b, c counter-clockwise. Points on the border count as inside, so a vertex
    // touching a candidate ear blocks it.
    return cross2(b - a, p - a) >= 0.0f && cross2(c - b, p - b) >= 0.0f && cross2(a - c, p - c) >= 0.0f;
}

// Ear clipping of a simple polygon; returns index triples, counter-clockwise.
std::vector<uint32_t> triangulate(std::vector<vec2> pts) {
    std::vector<uint32_t> out;
    const size_t n = pts.size();
    if (n < 3) return out;
    float area = 0.0f;
    // Twice the signed area: positive for a counter-clockwise outline, negative for a clockwise
    // one.
    for (size_t i = 0; i < n; ++i) area += cross2(pts[i], pts[(i + 1) % n]);
    std::vector<uint32_t> idx(n);
    // A clockwise outline is walked backwards, so the tests below can assume counter-clockwise
    // order. The stored numbers still refer to the caller's points, which lets extrusion use the
    // result with its own vertices.
    for (size_t i = 0; i < n; ++i) idx[i] = uint32_t(area >= 0.0f ? i : n - 1 - i);
    size_t guard = 0;
    // Each round removes one corner, so a simple polygon of n points yields n - 2 triangles: 6
    // points give 4 triangles, or 12 indices. A round that finds no ear ends the loop.
    while (idx.size() > 3 && guard++ < n * n) {
        bool clipped = false;
        for (size_t i = 0; i < idx.size(); ++i) {
            uint32_t ia = idx[(i + idx.size() - 1) % idx.size()], ib = idx[i], ic = idx[(i + 1) % idx.size()];
            const vec2 &a = pts[ia], &b = pts[ib], &c = pts[ic];
            // A reflex or straight corner cannot be an ear. It stays in the list and is tested
            // again once its neighbours have changed.
            if (cross2(b - a, c - b) <= 0.0f) continue;
            bool ear = true;
            for (uint32_t j : idx)
                if (j != ia && j != ib && j != ic && inside_triangle(pts[j], a, b, c)) {
                    ear = false;
                    break;
                }
            if (!ear) continue;
            out.insert(out.end(), {ia, ib, ic});
            idx.erase(idx.begin() + long(i));
            clipped = true;
            break;
        }
        if (!clipped) break;
    }
    if (idx.size() == 3) out.insert(out.end(), {idx[0], idx[1], idx[2]});
    return out;
}
}  // namespace

mat4 place(const vec3& pos, const quat& rot, const vec3& scale) {
    mat4 m = glm::mat4_cast(rot);
    // Scaling the rotation's columns equals multiplying by a scale matrix on the right, so a point
    // is scaled first, then turned, then moved.
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = vec4(pos, 1.0f);
    return m;
}

quat euler(float pitch_x, float yaw_y, float roll_z) {
    // The rightmost turn acts first on a vector: roll, then pitch, then yaw.
    return glm::angleAxis(yaw_y, vec3(0, 1, 0)) * glm::angleAxis(pitch_x, vec3(1, 0, 0)) *
           glm::angleAxis(roll_z, vec3(0, 0, 1));
}

void MeshBuilder::set_joint(int joint) {
    // This flag belongs to the whole mesh, not to single vertices: once it is set,
    // ModelBuilder::glb writes joints and weights for each part of the mesh.
    _skinned = true;
    _skin = [joint](const vec3&, glm::u16vec4& j, vec4& w) {
        j = glm::u16vec4(uint16_t(joint), 0, 0, 0);
        w = vec4(1, 0, 0, 0);
    };
}

// Leaves _skinned as it is. Vertices added afterwards keep the Vertex defaults, joint 0 with full
// weight.
void MeshBuilder::clear_skin() { _skin = nullptr; }

MeshPart& MeshBuilder::part(const std::string& material) {
    // Shapes with the same material join one part. The returned reference holds only until a part
    // for another material is added, because the vector may then move its elements.
    for (auto& p : _parts)
        if (p.material == material) return p;
    _parts.push_back(MeshPart{material, {}, {}});
    return _parts.back();
}

uint32_t MeshBuilder::add_vertex(MeshPart& p, const vec3& pos, const vec3& normal, const vec2& uv, const mat4& at) {
    Vertex v;
    v.pos = xform(at, pos);
    // Normals are transformed along with positions, so a mirroring placement leaves them pointing
    // outward and add_tri can correct the winding from them.
    v.normal = xform_normal(at, normal);
    v.uv = uv * _uv_scale + _uv_offset;
    v.color = _color;
    // The skin function sees the position after placement, so its weights must be worked out in
    // the mesh's frame and not in the shape's.
    if (_skin) _skin(v.pos, v.joints, v.weights);
    p.vertices.push_back(v);
    // The index counts within this part only, so it must not be used with the vertices of another
    // part.
    return uint32_t(p.vertices.size() - 1);
}

namespace {
// Adds a triangle wound so its face agrees with its vertex normals; drops slivers.
void add_tri(MeshPart& p, uint32_t a, uint32_t b, uint32_t c) {
    const Vertex &va = p.vertices[a], &vb = p.vertices[b], &vc = p.vertices[c];
    vec3 n = glm::cross(vb.pos - va.pos, vc.pos - va.pos);
    // The cross product's length is twice the area, so triangles below about 5e-8 square units are
    // dropped. Their vertices stay in the part.
    if (glm::dot(n, n) < 1e-14f) return;
    // The three normals together vote on the front side. Callers may therefore pass corners in
    // either order as long as the normals are right.
    if (glm::dot(n, va.normal + vb.normal + vc.normal) < 0.0f) std::swap(b, c);
    p.indices.insert(p.indices.end(), {a, b, c});
}
}  // namespace

void MeshBuilder::triangle(const std::string& material, const vec3& a, const vec3& b, const vec3& c, const mat4& at) {
    MeshPart& p = part(material);
    vec3 n = glm::cross(b - a, c - a);
    // A triangle without area gets an upward normal here to avoid dividing by zero; add_tri then
    // drops it.
    n = glm::dot(n, n) > 0 ? glm::normalize(n) : vec3(0, 1, 0);
    vec3 u = any_perpendicular(n), v = glm::cross(n, u);
    // Texture coordinates are distances along u and v, measured before the placement, so scaling
    // the shape through `at` stretches its texture too.
    uint32_t i0 = add_vertex(p, a, n, {glm::dot(a, u), glm::dot(a, v)}, at);
    uint32_t i1 = add_vertex(p, b, n, {glm::dot(b, u), glm::dot(b, v)}, at);
    uint32_t i2 = add_vertex(p, c, n, {glm::dot(c, u), glm::dot(c, v)}, at);
    add_tri(p, i0, i1, i2);
}

void MeshBuilder::quad(const std::string& material, const vec3& a, const vec3& b, const vec3& c, const vec3& d,
                       const mat4& at) {
    MeshPart& p = part(material);
    // One normal serves all four corners, so a bent quad is still shaded flat. It is split along
    // the diagonal from a to c.
    vec3 n = polygon_normal({a, b, c, d});
    vec3 u = any_perpendicular(n), v = glm::cross(n, u);
    uint32_t i[4];
    const vec3* q[4] = {&a, &b, &c, &d};
    for (int k = 0; k < 4; ++k) i[k] = add_vertex(p, *q[k], n, {glm::dot(*q[k], u), glm::dot(*q[k], v)}, at);
    add_tri(p, i[0], i[1], i[2]);
    add_tri(p, i[0], i[2], i[3]);
}

namespace {
// A convex face of a solid centred near `inside`: points in any order.
void convex_face(MeshBuilder& mb, const std::string& mat, std::vector<vec3> pts, const vec3& inside, const mat4& at) {
    // The average of the corners gives the outward direction from `inside`, so `inside` must not
    // coincide with it.
    vec3 c(0.0f);
    for (auto& p : pts) c += p;
    c /= float(pts.size());
    // Sort around the outward hint (never in the face's plane for a convex solid), then
    // check the winding against the true face normal.
    vec3 hint = glm::normalize(c - inside);
    vec3 u = any_perpendicular(hint), v = glm::cross(hint, u);
    std::sort(pts.begin(), pts.end(), [&](const vec3& a, const vec3& b) {
        return std::atan2(glm::dot(a - c, v), glm::dot(a - c, u)) < std::atan2(glm::dot(b - c, v), glm::dot(b - c, u));
    });
    if (glm::dot(polygon_normal(pts), hint) < 0) std::reverse(pts.begin(), pts.end());
    // A fan from the first corner suffices because the face is convex: four corners give two
    // triangles. Each triangle gets its own vertices, which keeps the face flat-shaded.
    for (size_t i = 1; i + 1 < pts.size(); ++i) mb.triangle(mat, pts[0], pts[i], pts[i + 1], at);
}
}  // namespace

void MeshBuilder::box(const std::string& material, const vec3& size, const mat4& at) { bevel_box(material, size, 0.0f, at); }

void MeshBuilder::bevel_box(const std::string& material, const vec3& size, float bevel, const mat4& at) {
    vec3 h = size * 0.5f;
    // The bevel stays just under half the smallest side, so the inset faces keep some width: a
    // side of 1 limits it to 0.4995.
    float b = std::clamp(bevel, 0.0f, std::min({h.x, h.y, h.z}) * 0.999f);
    // Three points per corner, one on each face the corner touches.
    auto pt = [&](int axis, const vec3& s) {
        // Pulls the corner in by the bevel on all axes, then puts it back on the face across
        // `axis`. For half size (1, 0.5, 0.5), bevel 0.1 and signs +1, axis 0 gives (1, 0.4, 0.4)
        // and axis 1 gives (0.9, 0.5, 0.4).
        vec3 p = (h - vec3(b)) * s;
        p[axis] = h[axis] * s[axis];
        return p;
    };
    for (int axis = 0; axis < 3; ++axis)
        for (float sgn : {-1.0f, 1.0f}) {
            std::vector<vec3> f;
            for (float s1 : {-1.0f, 1.0f})
                for (float s2 : {-1.0f, 1.0f}) {
                    vec3 s;
                    s[axis] = sgn;
                    s[(axis + 1) % 3] = s1;
                    s[(axis + 2) % 3] = s2;
                    f.push_back(pt(axis, s));
                }
            convex_face(*this, material, f, vec3(0), at);
        }
    // Without a bevel the three points of a corner coincide, so the six faces already close the
    // box and the strips and corner triangles would have no area.
    if (b <= 0.0f) return;
    for (int axis = 0; axis < 3; ++axis) {  // edges along `axis`
        int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
        for (float s1 : {-1.0f, 1.0f})
            for (float s2 : {-1.0f, 1.0f}) {
                std::vector<vec3> f;
                for (float s0 : {-1.0f, 1.0f}) {
                    vec3 s;
                    s[axis] = s0;
                    s[a1] = s1;
                    s[a2] = s2;
                    // Each end of the edge gives one point on either face that meets there, and
                    // the four together form the slanted strip.
                    f.push_back(pt(a1, s));
                    f.push_back(pt(a2, s));
                }
                convex_face(*this, material, f, vec3(0), at);
            }
    }
    for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f})
            for (float sz : {-1.0f, 1.0f}) {
                vec3 s(sx, sy, sz);
                convex_face(*this, material, {pt(0, s), pt(1, s), pt(2, s)}, vec3(0), at);
            }
}

void MeshBuilder::frustum(const std::string& material, float r0, float r1, float height, int segments, const mat4& at,
                          bool caps) {
    segments = std::max(segments, 3);
    MeshPart& p = part(material);
    float y0 = -height * 0.5f, y1 = height * 0.5f;
    // The upward part of the side normal. A cone with radius 1 and height 1 gives 1, so its normal
    // leans up by 45 degrees.
    float slope = height > 0 ? (r0 - r1) / height : 0.0f;
    float circ = 2.0f * PI * std::max(r0, r1);
    std::vector<uint32_t> bottom, top;
    // The first direction is visited twice, at i = 0 and i = segments, so that u can run on to the
    // full circumference instead of jumping back to 0 in the last strip.
    for (int i = 0; i <= segments; ++i) {
        float t = 2.0f * PI * float(i) / float(segments);
        vec3 dir(std::sin(t), 0.0f, std::cos(t));
        vec3 n = glm::normalize(vec3(dir.x, slope, dir.z));
        float u = circ * float(i) / float(segments);
        bottom.push_back(add_vertex(p, dir * r0 + vec3(0, y0, 0), n, {u, 0.0f}, at));
        top.push_back(add_vertex(p, dir * r1 + vec3(0, y1, 0), n, {u, height}, at));
    }
    for (int i = 0; i < segments; ++i) {
        add_tri(p, bottom[size_t(i)], bottom[size_t(i) + 1], top[size_t(i) + 1]);
        // Where the top radius is 0, both top corners lie on the apex and add_tri drops this half.
        add_tri(p, bottom[size_t(i)], top[size_t(i) + 1], top[size_t(i)]);
    }
    for (int cap = 0; cap < (caps ? 2 : 0); ++cap) {
        float r = cap ? r1 : r0, y = cap ? y1 : y0;
        if (r <= 0.0f) continue;
        vec3 n(0, cap ? 1.0f : -1.0f, 0);
        // Caps need vertices of their own, since their normals point along Y and those of the side
        // point outward.
        uint32_t c = add_vertex(p, vec3(0, y, 0), n, {0, 0}, at);
        std::vector<uint32_t> ring;
        for (int i = 0; i < segments; ++i) {
            float t = 2.0f * PI * float(i) / float(segments);
            vec3 q(std::sin(t) * r, y, std::cos(t) * r);
            ring.push_back(add_vertex(p, q, n, {q.x, q.z}, at));
        }
        for (int i = 0; i < segments; ++i) add_tri(p, c, ring[size_t(i)], ring[size_t((i + 1) % segments)]);
    }
}

void MeshBuilder::cylinder(const std::string& material, float radius, float height, int segments, const mat4& at) {
    frustum(material, radius, radius, height, segments, at);
}

void MeshBuilder::cone(const std::string& material, float radius, float height, int segments, const mat4& at) {
    frustum(material, radius, 0.0f, height, segments, at);
}

namespace {
// Rings of a sphere between polar angles phi0 and phi1 (0 = top), shifted by offset.
void sphere_band(MeshBuilder& mb, MeshPart& p, float radius, float phi0, float phi1, int rings, int segments,
                 const vec3& offset, const mat4& at,
                 const std::function<uint32_t(MeshPart&, const vec3&, const vec3&, const vec2&, const mat4&)>& vert) {
    (void)mb;
    // Holds rings + 1 rows of segments + 1 indices; the extra column closes the seam with u = 1.
    // Here uv are fractions of the whole sphere, so two bands that meet at the same phi also agree
    // in v.
    std::vector<std::vector<uint32_t>> grid;
    for (int r = 0; r <= rings; ++r) {
        float phi = phi0 + (phi1 - phi0) * float(r) / float(rings);
        std::vector<uint32_t> row;
        for (int s = 0; s <= segments; ++s) {
            float t = 2.0f * PI * float(s) / float(segments);
            vec3 n(std::sin(phi) * std::sin(t), std::cos(phi), std::sin(phi) * std::cos(t));
            row.push_back(vert(p, n * radius + offset, n, {float(s) / float(segments), phi / PI}, at));
        }
        grid.push_back(std::move(row));
    }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            uint32_t a = grid[size_t(r)][size_t(s)], b = grid[size_t(r) + 1][size_t(s)];
            uint32_t c = grid[size_t(r) + 1][size_t(s) + 1], d = grid[size_t(r)][size_t(s) + 1];
            // On a row at phi 0 all points coincide, so the triangle that uses two of them is
            // dropped by add_tri.
            add_tri(p, a, b, c);
            add_tri(p, a, c, d);
        }
}
}  // namespace

void MeshBuilder::sphere(const std::string& material, float radius, int segments, int rings, const mat4& at) {
    MeshPart& p = part(material);
    // add_vertex is private, so the free function sphere_band reaches it through this lambda.
    auto vert = [this](MeshPart& mp, const vec3& a, const vec3& n, const vec2& uv, const mat4& m) {
        return add_vertex(mp, a, n, uv, m);
    };
    sphere_band(*this, p, radius, 0.0f, PI, std::max(rings, 2), std::max(segments, 3), vec3(0), at, vert);
}

void MeshBuilder::capsule(const std::string& material, float radius, float height, int segments, const mat4& at) {
    // Half the length of the straight side. Radius 0.5 and height 2 give 0.5; a height of at most
    // twice the radius gives 0, and the two caps meet as a sphere.
    float half = std::max(0.0f, height * 0.5f - radius);
    auto vert = [this](MeshPart& mp, const vec3& a, const vec3& n, const vec2& uv, const mat4& m) {
        return add_vertex(mp, a, n, uv, m);
    };
    int rings = std::max(2, segments / 4);
    MeshPart& p = part(material);
    sphere_band(*this, p, radius, 0.0f, PI * 0.5f, rings, segments, vec3(0, half, 0), at, vert);
    sphere_band(*this, p, radius, PI * 0.5f, PI, rings, segments, vec3(0, -half, 0), at, vert);
    if (half > 0.0f) {
        // The side, without caps.
        MeshPart& q = part(material);
        // The side keeps v at 0.5, the value both caps have at their rims, so it repeats a single
        // row of the texture along its length.
        std::vector<uint32_t> bottom, top;
        for (int i = 0; i <= segments; ++i) {
            float t = 2.0f * PI * float(i) / float(segments);
            vec3 n(std::sin(t), 0, std::cos(t));
            bottom.push_back(add_vertex(q, n * radius + vec3(0, -half, 0), n, {float(i) / float(segments), 0.5f}, at));
            top.push_back(add_vertex(q, n * radius + vec3(0, half, 0), n, {float(i) / float(segments), 0.5f}, at));
        }
        for (int i = 0; i < segments; ++i) {
            add_tri(q, bottom[size_t(i)], bottom[size_t(i) + 1], top[size_t(i) + 1]);
            add_tri(q, bottom[size_t(i)], top[size_t(i) + 1], top[size_t(i)]);
        }
    }
}

void MeshBuilder::wedge(const std::string& material, const vec3& size, const mat4& at) {
    vec3 h = size * 0.5f;
    vec3 bl(-h.x, -h.y, -h.z), br(h.x, -h.y, -h.z), fl(-h.x, -h.y, h.z), fr(h.x, -h.y, h.z);
    vec3 tl(-h.x, h.y, -h.z), tr(h.x, h.y, -h.z);
    // The centroid of the prism. The origin would not do: it is the middle of the slope, so
    // convex_face would get a zero outward direction for that face.
    vec3 inside(0.0f, -h.y / 3.0f, -h.z / 3.0f);
    convex_face(*this, material, {bl, br, fr, fl}, inside, at);  // bottom
    convex_face(*this, material, {bl, br, tr, tl}, inside, at);  // back
    convex_face(*this, material, {tl, tr, fr, fl}, inside, at);  // slope
    convex_face(*this, material, {bl, tl, fl}, inside, at);
    convex_face(*this, material, {br, tr, fr}, inside, at);
}

void MeshBuilder::extrusion(const std::string& material, const std::vector<vec2>& outline, float depth, const mat4& at) {
    if (outline.size() < 3) return;
    MeshPart& p = part(material);
    float z0 = -depth * 0.5f, z1 = depth * 0.5f;
    float area = 0.0f;
    for (size_t i = 0; i < outline.size(); ++i) area += cross2(outline[i], outline[(i + 1) % outline.size()]);
    std::vector<uint32_t> tris = triangulate(outline);
    for (int cap = 0; cap < 2; ++cap) {
        vec3 n(0, 0, cap ? 1.0f : -1.0f);
        uint32_t base = uint32_t(p.vertices.size());
        // Both caps add the outline in its own order, so the triangle indices only need shifting
        // by `base`. The back cap uses the same triples, and add_tri turns them round by its
        // normal.
        for (auto& q : outline) add_vertex(p, vec3(q, cap ? z1 : z0), n, q, at);
        for (size_t t = 0; t + 2 < tris.size(); t += 3) add_tri(p, base + tris[t], base + tris[t + 1], base + tris[t + 2]);
    }
    float run = 0.0f;
    for (size_t i = 0; i < outline.size(); ++i) {
        vec2 a = outline[i], b = outline[(i + 1) % outline.size()];
        vec2 d = b - a;
        float len = glm::length(d);
        if (len < 1e-9f) continue;
        // Outward is to the right of the edge when the outline runs counter-clockwise and to the
        // left otherwise. The bottom edge of a counter-clockwise square, d = (1, 0), gives (0,
        // -1).
        vec2 out2 = area >= 0.0f ? vec2(d.y, -d.x) / len : vec2(-d.y, d.x) / len;
        vec3 n(out2, 0.0f);
        uint32_t i0 = add_vertex(p, vec3(a, z0), n, {run, 0}, at);
        uint32_t i1 = add_vertex(p, vec3(b, z0), n, {run + len, 0}, at);
        uint32_t i2 = add_vertex(p, vec3(b, z1), n, {run + len, depth}, at);
        uint32_t i3 = add_vertex(p, vec3(a, z1), n, {run, depth}, at);
        add_tri(p, i0, i1, i2);
        add_tri(p, i0, i2, i3);
        // Carries the texture on around the outline, so each side starts at the u where the one
        // before it ended.
        run += len;
    }
}

void MeshBuilder::lathe(const std::string& material, const std::vector<vec2>& profile, int segments, const mat4& at) {
    if (profile.size() < 2) return;
    segments = std::max(segments, 3);
    MeshPart& p = part(material);
    // Smooth around the axis, sharp along the profile.
    for (size_t k = 0; k + 1 < profile.size(); ++k) {
        vec2 a = profile[k], b = profile[k + 1];
        vec2 d = b - a;
        float len = glm::length(d);
        if (len < 1e-9f) continue;
        // The profile's direction picks the side: climbing (0, 1) gives (1, 0), away from the
        // axis, and descending gives the inner wall of a hollow shape. A step towards the axis
        // faces up, a step away from it faces down.
        vec2 n2 = vec2(d.y, -d.x) / len;  // outward when the profile climbs
        std::vector<uint32_t> ra, rb;
        for (int i = 0; i <= segments; ++i) {
            float t = 2.0f * PI * float(i) / float(segments);
            vec3 dir(std::sin(t), 0, std::cos(t));
            vec3 n = glm::normalize(dir * n2.x + vec3(0, n2.y, 0));
            float u = float(i) / float(segments);
            // Each stretch of the profile adds both of its rings anew, so neighbouring stretches
            // share no normals and the edge between them stays sharp.
            ra.push_back(add_vertex(p, dir * a.x + vec3(0, a.y, 0), n, {u, a.y}, at));
            rb.push_back(add_vertex(p, dir * b.x + vec3(0, b.y, 0), n, {u, b.y}, at));
        }
        for (int i = 0; i < segments; ++i) {
            add_tri(p, ra[size_t(i)], ra[size_t(i) + 1], rb[size_t(i) + 1]);
            add_tri(p, ra[size_t(i)], rb[size_t(i) + 1], rb[size_t(i)]);
        }
    }
}

void MeshBuilder::bounds(vec3& lo, vec3& hi) const {
    bool first = true;
    for (auto& p : _parts)
        for (auto& v : p.vertices) {
            // The first vertex sets both corners, so the caller need not initialise them.
            // Positions are already placed, and a mesh without vertices yields zeros.
            lo = first ? v.pos : glm::min(lo, v.pos);
            hi = first ? v.pos : glm::max(hi, v.pos);
            first = false;
        }
    if (first) lo = hi = vec3(0.0f);
}

}  // namespace ag
