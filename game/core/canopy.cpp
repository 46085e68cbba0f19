/*
 * Builds the parachute's geometry as flat-shaded coloured triangles and hands it out as a mesh and
 * a material cached in the world of the node passed in. arrays() computes a curved, two-skinned
 * wing and the ribbons of its lines; mesh() joins that with material() on the first request, and
 * later requests in the same world share the result. Without a world nothing is cached, so each
 * call makes a fresh copy.
 */
#include "game/core/canopy.h"

#include <array>
#include <cmath>

#include "game/core/world.h"

namespace game {

namespace {

// The canopy's mesh and material live with the world that shows them, so a new window (and a
// new GL context) never draws with buffers of the last one.
struct CanopyShared {
    eng::MeshPtr mesh;
    eng::MaterialPtr material;
};

eng::MaterialPtr make_material() {
    auto m = std::make_shared<eng::Material>();
    m->name = "canopy";
    m->albedo = eng::Color(1.0f);
    m->vertex_colors = true;
    m->roughness = 0.75f;
    // Each line is a single quad and the wing's edges are open, so back faces have to be drawn
    // too.
    m->set_double_sided(true);
    return m;
}

}  // namespace

eng::MeshArrays Canopy::arrays() {
    eng::MeshArrays a;
    constexpr float CHORD = 2.7f;
    std::array<eng::Vec3, 10> arc;
    for (int i = 0; i < 10; ++i) {
        float s = 2.0f * float(i) / 9.0f - 1.0f;
        float ang = 0.75f * s;
        // The angle runs from -0.75 to 0.75 rad: the tips land at x of about ±3.21, y 4.06, and
        // the middle rises to nearly 4.7.
        arc[size_t(i)] = eng::Vec3(std::sin(ang) * 7.6f * 0.62f, 4.7f - (1.0f - std::cos(ang)) * 2.4f, 0.0f);
    }
    const eng::Color cycle[4] = {eng::Color(0.36f, 0.38f, 0.24f, 1.0f), eng::Color(0.48f, 0.44f, 0.3f, 1.0f),
                                 eng::Color(0.3f, 0.32f, 0.2f, 1.0f), eng::Color(0.55f, 0.5f, 0.36f, 1.0f)};
    auto quad = [&a](const eng::Vec3 (&c)[4], const eng::Vec3& n, const eng::Color& col) {
        for (int k : {0, 1, 2, 0, 2, 3}) {
            a.positions.push_back(c[k]);
            a.normals.push_back(n);
            a.colors.push_back(col);
        }
    };
    // Gap between the skins along the chord: about 0.17 at f = 0, at most 0.38 near f = 0.41, and
    // closed at f = 1.
    auto thick = [](float f) { return 0.38f * std::sin(eng::PI * (0.85f * f + 0.15f)); };
    for (int i = 0; i < 9; ++i) {
        eng::Color col = i == 4 ? eng::Color(0.22f, 0.2f, 0.14f, 1.0f) : cycle[i % 4];
        eng::Color low(col.x * 0.75f, col.y * 0.75f, col.z * 0.75f, 1.0f);
        const eng::Vec3 pa = arc[size_t(i)], pb = arc[size_t(i + 1)];
        for (int j = 0; j < 6; ++j) {
            float f0 = float(j) / 6.0f, f1 = float(j + 1) / 6.0f;
            float z0 = (f0 - 0.5f) * CHORD, z1 = (f1 - 0.5f) * CHORD;
            eng::Vec3 up(0.0f, 1.0f, 0.0f);
            float t0 = thick(f0), t1 = thick(f1);
            const eng::Vec3 upper[4] = {eng::Vec3(pa.x, pa.y + t0, z0), eng::Vec3(pb.x, pb.y + t0, z0),
                                        eng::Vec3(pb.x, pb.y + t1, z1), eng::Vec3(pa.x, pa.y + t1, z1)};
            quad(upper, up, col);
            const eng::Vec3 lower[4] = {eng::Vec3(pa.x, pa.y, z0), eng::Vec3(pb.x, pb.y, z0), eng::Vec3(pb.x, pb.y, z1),
                                        eng::Vec3(pa.x, pa.y, z1)};
            quad(lower, -up, low);
        }
    }
    // Suspension lines from every second arc point.
    const eng::Color line(0.15f, 0.15f, 0.17f, 1.0f);
    const eng::Vec3 off(0.015f, 0.0f, 0.015f);
    for (int i : {0, 2, 4, 6, 8}) {
        const eng::Vec3 pt = arc[size_t(i)];
        // The lines of each half gather at one foot on their own side, x = -0.25 or 0.25.
        eng::Vec3 foot(0.25f * (pt.x > 0.0f ? 1.0f : pt.x < 0.0f ? -1.0f : 0.0f), 0.45f, 0.0f);
        for (float z : {-0.3f * CHORD, 0.3f * CHORD}) {
            eng::Vec3 top(pt.x, pt.y, z);
            const eng::Vec3 c[4] = {top - off, top + off, foot + off, foot - off};
            quad(c, eng::Vec3(0.0f, 1.0f, 0.0f), line);
        }
    }
    // The corner order above runs clockwise seen from each stated normal.
    a.flip_winding();
    return a;
}

eng::MeshPtr Canopy::mesh(const eng::Node* any) {
    World* w = any ? World::of(any) : nullptr;
    // Stands in for the world's record when there is none; the returned shared pointer keeps the
    // mesh alive after it goes.
    CanopyShared local;
    CanopyShared& s = w ? w->get<CanopyShared>() : local;
    if (!s.mesh) {
        s.mesh = std::make_shared<eng::Mesh>();
        s.mesh->name = "canopy";
        s.mesh->add_surface(arrays(), material(any));
    }
    return s.mesh;
}

eng::MaterialPtr Canopy::material(const eng::Node* any) {
    World* w = any ? World::of(any) : nullptr;
    if (!w) return make_material();
    CanopyShared& s = w->get<CanopyShared>();
    if (!s.material) s.material = make_material();
    return s.material;
}

}  // namespace game
