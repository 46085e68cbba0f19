/*
 * Builds triangle geometry and the flat per-instance float buffer for drawing one mesh at many
 * places. A mesh is a list of surfaces, each with its own arrays, material, bounds and version.
 * The primitive builders fill arrays, derive tangents and pass them to add_surface, which adds
 * missing normals and grows the mesh bounds. Code that edits a surface's arrays in place must then
 * call surface_changed, because bounds and the merged copies of shape_surface depend on it.
 * MultiMesh needs setup first, as that fixes the count and layout, and its writes take a new stamp
 * that its cached bounds check.
 */
#include "engine/render/resources.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace eng {

// One process-wide counter hands out the stamps, so two buffers don't end up with the same one.
// Relaxed order is enough because only the uniqueness of the number matters, not the order of
// other memory writes around it.
uint64_t Mesh::next_stamp() {
    static std::atomic<uint64_t> n{1};
    return n.fetch_add(1, std::memory_order_relaxed);
}

void Aabb::expand(const Vec3& p) {
    // The first point replaces both corners, so whatever an empty box held in min and max has no
    // influence.
    if (!valid) {
        min = max = p;
        valid = true;
        return;
    }
    min = glm::min(min, p);
    max = glm::max(max, p);
}

void Aabb::merge(const Aabb& o) {
    // An empty box has no meaningful corners, and expanding by them would pull the result towards
    // a place where nothing is.
    if (!o.valid) return;
    expand(o.min);
    expand(o.max);
}

Aabb Aabb::transformed(const Transform& t) const {
    Aabb r;
    if (!valid) return r;
    // Centre and extents: exact for the box of a rotated box.
    Vec3 c = t.xform(center());
    // Half extents in local space; the matrix below is indexed column first, then row.
    Vec3 e = (max - min) * 0.5f;
    Mat3 a = t.basis;
    // Each world axis gathers the absolute share of all three local half extents, so negative
    // rotation terms can't shrink the box. With half extents of 1 turned 45 degrees about Y, x
    // becomes 0.707 + 0.707 = 1.414 while y stays 1.
    Vec3 ext(std::abs(a[0][0]) * e.x + std::abs(a[1][0]) * e.y + std::abs(a[2][0]) * e.z,
             std::abs(a[0][1]) * e.x + std::abs(a[1][1]) * e.y + std::abs(a[2][1]) * e.z,
             std::abs(a[0][2]) * e.x + std::abs(a[1][2]) * e.y + std::abs(a[2][2]) * e.z);
    r.min = c - ext;
    r.max = c + ext;
    r.valid = true;
    return r;
}

bool Aabb::intersects(const Aabb& o) const {
    // The comparisons are inclusive, so boxes that only touch count as intersecting; an empty box
    // intersects nothing.
    return valid && o.valid && min.x <= o.max.x && max.x >= o.min.x && min.y <= o.max.y && max.y >= o.min.y &&
           min.z <= o.max.z && max.z >= o.min.z;
}

// Replaces the normals by sums of face normals. Vertices shared through indices come out smooth,
// while unindexed triangles have their own corners and come out flat.
void MeshArrays::generate_normals() {
    normals.assign(positions.size(), Vec3(0.0f));
    auto tri = [&](uint32_t a, uint32_t b, uint32_t c) {
        if (a >= positions.size() || b >= positions.size() || c >= positions.size()) return;
        // The cross product is left unnormalized: its length is twice the triangle's area, so
        // large faces weigh more in the sum than slivers.
        Vec3 n = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
        normals[a] += n;
        normals[b] += n;
        normals[c] += n;
    };
    // Without indices, each three positions in a row form a triangle and an incomplete tail is
    // ignored: 7 positions give triangles at 0 and 3, and the last position is unused.
    if (indices.empty())
        for (uint32_t i = 0; i + 2 < positions.size(); i += 3) tri(i, i + 1, i + 2);
    else
        for (size_t i = 0; i + 2 < indices.size(); i += 3) tri(indices[i], indices[i + 1], indices[i + 2]);
    for (auto& n : normals) {
        float l = glm::length(n);
        // A vertex with no usable triangle, or whose faces cancel out, has a sum near zero; it
        // gets an up normal instead of a division by almost nothing.
        n = l > 1e-12f ? n / l : Vec3(0, 1, 0);
    }
}

void MeshArrays::generate_tangents() {
    // Tangents need one uv and one normal per position, so normals must exist before this call.
    // Otherwise the tangents are left as they were.
    if (uvs.size() != positions.size() || normals.size() != positions.size()) return;
    std::vector<Vec3> tan(positions.size(), Vec3(0.0f)), bit(positions.size(), Vec3(0.0f));
    auto tri = [&](uint32_t a, uint32_t b, uint32_t c) {
        if (a >= positions.size() || b >= positions.size() || c >= positions.size()) return;
        Vec3 e1 = positions[b] - positions[a], e2 = positions[c] - positions[a];
        Vec2 d1 = uvs[b] - uvs[a], d2 = uvs[c] - uvs[a];
        // Twice the signed area of the triangle in uv space. Near zero the uvs don't define a
        // direction, so the triangle adds nothing. For uv edges (1, 0) and (0, 1) it is 1, and the
        // tangent is e1 and the bitangent e2.
        float det = d1.x * d2.y - d2.x * d1.y;
        if (std::abs(det) < 1e-12f) return;
        float r = 1.0f / det;
        Vec3 t = (e1 * d2.y - e2 * d1.y) * r, bt = (e2 * d1.x - e1 * d2.x) * r;
        for (uint32_t v : {a, b, c}) {
            tan[v] += t;
            bit[v] += bt;
        }
    };
    if (indices.empty())
        for (uint32_t i = 0; i + 2 < positions.size(); i += 3) tri(i, i + 1, i + 2);
    else
        for (size_t i = 0; i + 2 < indices.size(); i += 3) tri(indices[i], indices[i + 1], indices[i + 2]);
    tangents.resize(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        Vec3 n = normals[i];
        // Removes the part along the normal, so the summed tangent lies in the plane of the
        // surface again.
        Vec3 t = tan[i] - n * glm::dot(n, tan[i]);
        float l = glm::length(t);
        // With no usable tangent, any direction perpendicular to the normal will do. The X axis is
        // the helper unless the normal is close to it, where the cross product would shrink to
        // zero; then Y takes over.
        t = l > 1e-12f ? t / l : (std::abs(n.x) < 0.9f ? glm::normalize(glm::cross(n, Vec3(1, 0, 0)))
                                                       : glm::normalize(glm::cross(n, Vec3(0, 1, 0))));
        // The sign records mirrored uvs, so the bitangent can be rebuilt as cross(n, t) * w
        // without storing it.
        float w = glm::dot(glm::cross(n, t), bit[i]) < 0.0f ? -1.0f : 1.0f;
        tangents[i] = Vec4(t, w);
    }
}

// Reverses the facing of each triangle by swapping its last two corners. The normals keep their
// directions, so a caller who wants them reversed as well must do that separately.
void MeshArrays::flip_winding() {
    if (indices.empty()) {
        for (size_t i = 0; i + 2 < positions.size(); i += 3) {
            std::swap(positions[i + 1], positions[i + 2]);
            // Without indices the corners are the vertices themselves, so their attributes have to
            // move with the positions. Arrays that lack an entry per position, such as empty ones,
            // are left alone.
            auto sw = [&](auto& v) {
                if (v.size() == positions.size()) std::swap(v[i + 1], v[i + 2]);
            };
            sw(normals);
            sw(uvs);
            sw(colors);
            sw(tangents);
            sw(joints);
            sw(weights);
        }
    } else {
        for (size_t i = 0; i + 2 < indices.size(); i += 3) std::swap(indices[i + 1], indices[i + 2]);
    }
}

// Takes over the arrays and returns the new surface's index. Surfaces are held by pointer, so a
// reference to one survives later growth of the list.
int Mesh::add_surface(MeshArrays arrays, MaterialPtr material) {
    auto s = std::make_unique<Surface>();
    s->arrays = std::move(arrays);
    if (s->arrays.normals.size() != s->arrays.positions.size()) s->arrays.generate_normals();
    s->material = std::move(material);
    for (auto& p : s->arrays.positions) s->aabb.expand(p);
    _aabb.merge(s->aabb);
    _surfaces.push_back(std::move(s));
    return int(_surfaces.size()) - 1;
}

// Merges the surfaces picked by the mask bits into one indexed surface, cached per mask. Only
// positions, normals and skin data are carried over, and only the first 64 surfaces can be picked.
// A later call with the same mask may refill the surface it returned.
const Mesh::Surface& Mesh::shape_surface(uint64_t mask) const {
    // Folds the versions of the picked surfaces into one number, in order. A single surface at
    // version 3 gives 1000003 + 3 = 1000006. Starting at 1 makes even an empty pick differ from
    // the 0 of a new cache entry, so that entry gets built.
    uint64_t versions = 1;
    for (size_t i = 0; i < _surfaces.size() && i < 64; ++i)
        if ((mask >> i) & 1u) versions = versions * 1000003u + _surfaces[i]->version;
    Shape* shape = nullptr;
    for (auto& sh : _shapes)
        if (sh.mask == mask) shape = &sh;
    if (!shape) {
        _shapes.push_back({mask, 0, std::make_unique<Surface>()});
        shape = &_shapes.back();
    }
    if (shape->versions == versions) return *shape->surface;
    MeshArrays a;
    // Attributes are all or nothing: if one picked surface lacks them, the merged array would no
    // longer line up with the positions, so it is dropped for all.
    bool normals = true, skin = true;
    for (size_t i = 0; i < _surfaces.size() && i < 64; ++i) {
        if (!((mask >> i) & 1u)) continue;
        const MeshArrays& s = _surfaces[i]->arrays;
        normals = normals && s.normals.size() == s.positions.size();
        skin = skin && s.joints.size() == s.positions.size() && s.weights.size() == s.positions.size();
    }
    for (size_t i = 0; i < _surfaces.size() && i < 64; ++i) {
        if (!((mask >> i) & 1u)) continue;
        const MeshArrays& s = _surfaces[i]->arrays;
        // Indices shift by the vertices already merged: after a surface of 4 vertices, index 0 of
        // the next one becomes 4.
        const auto base = uint32_t(a.positions.size());
        a.positions.insert(a.positions.end(), s.positions.begin(), s.positions.end());
        if (normals) a.normals.insert(a.normals.end(), s.normals.begin(), s.normals.end());
        if (skin) {
            a.joints.insert(a.joints.end(), s.joints.begin(), s.joints.end());
            a.weights.insert(a.weights.end(), s.weights.begin(), s.weights.end());
        }
        // Surfaces without indices get running ones, since the merged arrays can't mix indexed and
        // unindexed parts.
        if (s.indices.empty())
            for (uint32_t k = 0; k < uint32_t(s.positions.size()); ++k) a.indices.push_back(base + k);
        else
            for (uint32_t k : s.indices) a.indices.push_back(base + k);
    }
    Surface& out = *shape->surface;
    out.arrays = std::move(a);
    out.aabb = Aabb();
    for (const Vec3& p : out.arrays.positions) out.aabb.expand(p);
    // The same Surface object is refilled, so its version is what tells a holder that the contents
    // changed.
    ++out.version;
    shape->versions = versions;
    return out;
}

// Call after editing a surface's positions or other arrays. The new version makes shape_surface
// rebuild the merges that include it.
void Mesh::surface_changed(size_t i) {
    if (i >= _surfaces.size()) return;
    auto& s = *_surfaces[i];
    s.aabb = Aabb();
    for (auto& p : s.arrays.positions) s.aabb.expand(p);
    ++s.version;
    // Merging can only grow a box, so the mesh bounds start again from empty; otherwise a surface
    // that shrank would leave them too large.
    _aabb = Aabb();
    for (auto& o : _surfaces) _aabb.merge(o->aabb);
}

void Mesh::set_surface_material(size_t i, MaterialPtr m) {
    // The version stays as it is, because the merged geometry doesn't depend on materials.
    if (i < _surfaces.size()) _surfaces[i]->material = std::move(m);
}

size_t Mesh::triangle_count() const {
    size_t n = 0;
    for (auto& s : _surfaces) n += s->arrays.triangle_count();
    return n;
}

bool Mesh::skinned() const {
    for (auto& s : _surfaces)
        if (!s->arrays.joints.empty()) return true;
    return false;
}

namespace {
// One quad from four corners listed counter-clockwise seen from the front.
void add_quad(MeshArrays& a, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, Vec3 n, Vec2 uv0 = {0, 1}, Vec2 uv1 = {1, 1},
              Vec2 uv2 = {1, 0}, Vec2 uv3 = {0, 0}) {
    // Indices are relative to the vertices already there, so quads can be appended one after
    // another. The two triangles share the diagonal from p0 to p2.
    uint32_t b = uint32_t(a.positions.size());
    a.positions.insert(a.positions.end(), {p0, p1, p2, p3});
    a.normals.insert(a.normals.end(), {n, n, n, n});
    a.uvs.insert(a.uvs.end(), {uv0, uv1, uv2, uv3});
    a.indices.insert(a.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
}
}  // namespace

// Each face has its own four corners, 24 vertices in all, because a corner shared between faces
// could hold only one normal and the edges would shade round.
std::shared_ptr<Mesh> Mesh::box(const Vec3& size, MaterialPtr m) {
    Vec3 h = size * 0.5f;
    MeshArrays a;
    // +X, -X, +Y, -Y, +Z, -Z
    add_quad(a, {h.x, -h.y, h.z}, {h.x, -h.y, -h.z}, {h.x, h.y, -h.z}, {h.x, h.y, h.z}, {1, 0, 0});
    add_quad(a, {-h.x, -h.y, -h.z}, {-h.x, -h.y, h.z}, {-h.x, h.y, h.z}, {-h.x, h.y, -h.z}, {-1, 0, 0});
    add_quad(a, {-h.x, h.y, h.z}, {h.x, h.y, h.z}, {h.x, h.y, -h.z}, {-h.x, h.y, -h.z}, {0, 1, 0});
    add_quad(a, {-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, -h.y, h.z}, {-h.x, -h.y, h.z}, {0, -1, 0});
    add_quad(a, {-h.x, -h.y, h.z}, {h.x, -h.y, h.z}, {h.x, h.y, h.z}, {-h.x, h.y, h.z}, {0, 0, 1});
    add_quad(a, {h.x, -h.y, -h.z}, {-h.x, -h.y, -h.z}, {-h.x, h.y, -h.z}, {h.x, h.y, -h.z}, {0, 0, -1});
    a.generate_tangents();
    auto mesh = std::make_shared<Mesh>();
    mesh->add_surface(std::move(a), std::move(m));
    return mesh;
}

std::shared_ptr<Mesh> Mesh::plane(const Vec2& size, int cx, int cz, MaterialPtr m) {
    // At least one cell each way keeps the divisions by cx and cz below valid.
    cx = std::max(cx, 1);
    cz = std::max(cz, 1);
    MeshArrays a;
    for (int j = 0; j <= cz; ++j)
        for (int i = 0; i <= cx; ++i) {
            float u = float(i) / float(cx), v = float(j) / float(cz);
            a.positions.emplace_back((u - 0.5f) * size.x, 0.0f, (v - 0.5f) * size.y);
            a.normals.emplace_back(0, 1, 0);
            a.uvs.emplace_back(u, v);
        }
    for (int j = 0; j < cz; ++j)
        for (int i = 0; i < cx; ++i) {
            // A row has cx + 1 vertices, so q lies one row below p. With cx = 2, cell i = 1, j = 0
            // has p = 1 and q = 4, giving triangles 1, 4, 2 and 2, 4, 5.
            uint32_t p = uint32_t(j * (cx + 1) + i), q = p + uint32_t(cx + 1);
            // Counter-clockwise from above: (x, z), (x, z+1), (x+1, z).
            a.indices.insert(a.indices.end(), {p, q, p + 1, p + 1, q, q + 1});
        }
    a.generate_tangents();
    auto mesh = std::make_shared<Mesh>();
    mesh->add_surface(std::move(a), std::move(m));
    return mesh;
}

// Stands upright in the XY plane, centred on the origin and facing +Z.
std::shared_ptr<Mesh> Mesh::quad(const Vec2& size, MaterialPtr m) {
    Vec2 h = size * 0.5f;
    MeshArrays a;
    add_quad(a, {-h.x, -h.y, 0}, {h.x, -h.y, 0}, {h.x, h.y, 0}, {-h.x, h.y, 0}, {0, 0, 1});
    a.generate_tangents();
    auto mesh = std::make_shared<Mesh>();
    mesh->add_surface(std::move(a), std::move(m));
    return mesh;
}

std::shared_ptr<Mesh> Mesh::sphere(float radius, int rings, int segments, MaterialPtr m) {
    rings = std::max(rings, 2);
    segments = std::max(segments, 3);
    MeshArrays a;
    // Both loops include their end value. The last column repeats the first in space but with u =
    // 1, so the texture doesn't run backwards across the seam. At the poles a whole row falls on
    // one point, each vertex with its own u.
    for (int r = 0; r <= rings; ++r) {
        float v = float(r) / float(rings), phi = v * PI;
        for (int s = 0; s <= segments; ++s) {
            float u = float(s) / float(segments), th = u * TAU;
            Vec3 n(std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th));
            a.positions.push_back(n * radius);
            a.normals.push_back(n);
            a.uvs.emplace_back(u, v);
        }
    }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            uint32_t p = uint32_t(r * (segments + 1) + s), q = p + uint32_t(segments + 1);
            // Seen from outside, the angle grows to the left, so p, p + 1, q runs
            // counter-clockwise.
            a.indices.insert(a.indices.end(), {p, p + 1, q, p + 1, q + 1, q});
        }
    a.generate_tangents();
    auto mesh = std::make_shared<Mesh>();
    mesh->add_surface(std::move(a), std::move(m));
    return mesh;
}

std::shared_ptr<Mesh> Mesh::cylinder(float rt, float rb, float height, int segments, MaterialPtr m) {
    segments = std::max(segments, 3);
    MeshArrays a;
    float hh = height * 0.5f;
    // Tilts the side normals to match the taper. With rt = 0, rb = 1 and height 1 the slope is 1,
    // and the normal at +X is (0.707, 0.707, 0). The lower limit avoids dividing by a zero height.
    float slope = (rb - rt) / std::max(height, 1e-6f);
    for (int s = 0; s <= segments; ++s) {
        float u = float(s) / float(segments), th = u * TAU;
        Vec3 d(std::cos(th), 0, std::sin(th));
        Vec3 n = glm::normalize(Vec3(d.x, slope, d.z));
        a.positions.push_back(d * rb + Vec3(0, -hh, 0));
        a.positions.push_back(d * rt + Vec3(0, hh, 0));
        a.normals.insert(a.normals.end(), {n, n});
        a.uvs.insert(a.uvs.end(), {Vec2(u, 1), Vec2(u, 0)});
    }
    for (int s = 0; s < segments; ++s) {
        // Each step around added a bottom vertex and then a top one, so even indices are at the
        // bottom.
        uint32_t b = uint32_t(s * 2);
        a.indices.insert(a.indices.end(), {b, b + 1, b + 2, b + 2, b + 1, b + 3});
    }
    for (int cap = 0; cap < 2; ++cap) {
        float y = cap ? hh : -hh, r = cap ? rt : rb;
        // A cone's pointed end needs no cap.
        if (r <= 0.0f) continue;
        Vec3 n(0, cap ? 1.0f : -1.0f, 0);
        // Caps don't reuse the rim vertices of the side, as their normals point straight up or
        // down.
        uint32_t c = uint32_t(a.positions.size());
        a.positions.emplace_back(0, y, 0);
        a.normals.push_back(n);
        a.uvs.emplace_back(0.5f, 0.5f);
        for (int s = 0; s <= segments; ++s) {
            float th = float(s) / float(segments) * TAU;
            a.positions.emplace_back(std::cos(th) * r, y, std::sin(th) * r);
            a.normals.push_back(n);
            a.uvs.emplace_back(0.5f + 0.5f * std::cos(th), 0.5f + 0.5f * std::sin(th));
        }
        for (int s = 0; s < segments; ++s) {
            uint32_t p = c + 1 + uint32_t(s);
            // The fan runs the opposite way on the top cap, so both caps face outwards.
            if (cap)
                a.indices.insert(a.indices.end(), {c, p + 1, p});
            else
                a.indices.insert(a.indices.end(), {c, p, p + 1});
        }
    }
    a.generate_tangents();
    auto mesh = std::make_shared<Mesh>();
    mesh->add_surface(std::move(a), std::move(m));
    return mesh;
}

// Discards earlier contents. An instance takes 12 floats of transform, then 4 of colour and 4 of
// custom data if enabled; it starts as identity, white and zero.
void MultiMesh::setup(int n, bool use_colors, bool use_custom) {
    _count = std::max(n, 0);
    _colors = use_colors;
    _custom = use_custom;
    _data.assign(size_t(_count) * stride(), 0.0f);
    for (int i = 0; i < _count; ++i) {
        float* p = &_data[size_t(i) * stride()];
        p[0] = p[5] = p[10] = 1.0f;
        if (_colors) p[12] = p[13] = p[14] = p[15] = 1.0f;
    }
    _version = Mesh::next_stamp();
}

// A negative visible_instance_count means all instances; larger values are capped at the count.
int MultiMesh::drawn_count() const {
    return visible_instance_count < 0 ? _count : std::min(visible_instance_count, _count);
}

void MultiMesh::set_transform(int i, const Transform& t) {
    if (i < 0 || i >= _count) return;
    float* p = &_data[size_t(i) * stride()];
    // Stored as three rows of four, the basis row followed by the origin component. An origin of
    // (5, 6, 7) lands in p[3], p[7] and p[11].
    for (int r = 0; r < 3; ++r) {
        p[r * 4 + 0] = t.basis[0][r];
        p[r * 4 + 1] = t.basis[1][r];
        p[r * 4 + 2] = t.basis[2][r];
        p[r * 4 + 3] = t.origin[r];
    }
    _version = Mesh::next_stamp();
}

Transform MultiMesh::get_transform(int i) const {
    Transform t;
    if (i < 0 || i >= _count) return t;
    const float* p = &_data[size_t(i) * stride()];
    for (int r = 0; r < 3; ++r) {
        t.basis[0][r] = p[r * 4 + 0];
        t.basis[1][r] = p[r * 4 + 1];
        t.basis[2][r] = p[r * 4 + 2];
        t.origin[r] = p[r * 4 + 3];
    }
    return t;
}

void MultiMesh::set_color(int i, const Color& c) {
    if (!_colors || i < 0 || i >= _count) return;
    float* p = &_data[size_t(i) * stride() + 12];
    p[0] = c.x, p[1] = c.y, p[2] = c.z, p[3] = c.w;
    _version = Mesh::next_stamp();
}

Color MultiMesh::get_color(int i) const {
    if (!_colors || i < 0 || i >= _count) return Color(1);
    const float* p = &_data[size_t(i) * stride() + 12];
    return Color(p[0], p[1], p[2], p[3]);
}

void MultiMesh::set_custom(int i, const Vec4& d) {
    if (!_custom || i < 0 || i >= _count) return;
    // Custom data follows the colour if there is one, so it starts at float 16 with colours and 12
    // without.
    float* p = &_data[size_t(i) * stride() + 12 + (_colors ? 4 : 0)];
    p[0] = d.x, p[1] = d.y, p[2] = d.z, p[3] = d.w;
    _version = Mesh::next_stamp();
}

Vec4 MultiMesh::get_custom(int i) const {
    if (!_custom || i < 0 || i >= _count) return Vec4(0);
    const float* p = &_data[size_t(i) * stride() + 12 + (_colors ? 4 : 0)];
    return Vec4(p[0], p[1], p[2], p[3]);
}

void MultiMesh::set_buffer(std::vector<float> data) {
    // The size must match count times stride, as the accessors index without checking it. Missing
    // floats become zero, which gives whole missing instances a zero basis, and aabb() leaves
    // those out.
    data.resize(size_t(_count) * stride(), 0.0f);
    _data = std::move(data);
    _version = Mesh::next_stamp();
}

void MultiMesh::write_buffer(const float* data, size_t n) {
    if (!data) return;
    // Copies no more than the buffer holds; a shorter input leaves the remaining instances
    // unchanged.
    n = std::min(n, _data.size());
    std::copy(data, data + n, _data.begin());
    _version = Mesh::next_stamp();
}

const Aabb& MultiMesh::aabb() const {
    if (_fixed.valid) return _fixed;
    // visible_instance_count can change without a new stamp, so the drawn count is part of the
    // key, as is the number of surfaces.
    uint64_t key = _version * 1000003ull + uint64_t(drawn_count()) + (mesh ? uint64_t(mesh->surface_count()) << 40 : 0);
    if (_aabb_version == key) return _aabb;
    _aabb = Aabb();
    if (mesh && mesh->aabb().valid) {
        int n = drawn_count();
        const Aabb& m = mesh->aabb();
        for (int i = 0; i < n; ++i) {
            Transform t = get_transform(i);
            // A zeroed basis hides an instance: leave it out of the bounds.
            if (t.basis[0] == Vec3(0) && t.basis[1] == Vec3(0) && t.basis[2] == Vec3(0)) continue;
            _aabb.merge(m.transformed(t));
        }
    }
    _aabb_version = key;
    return _aabb;
}

}  // namespace eng
