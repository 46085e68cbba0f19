/*
 * Builds a bolt once and then only fades it. strike checks the end points, adds the node under the
 * world, gives it the shared material and has build make the mesh: zigzag supplies the points,
 * strip turns them into bands, one for the main line and one for each branch. After that _process
 * drives the brightness through the instance data until LIFE has passed and the node frees itself.
 */
#include "game/combat/lightning.h"

#include <algorithm>
#include <cmath>

#include "game/core/world.h"

namespace game {

using eng::Vec3;

namespace {

// One material for every bolt of a world: each bolt's brightness is its own instance data.
struct BoltMaterial {
    eng::MaterialPtr mat;
};

eng::MaterialPtr bolt_material(eng::Node* world) {
    World* w = World::of(world);
    if (!w) return eng::Material::shader(Lightning::SHADER);
    auto& s = w->get<BoltMaterial>();
    if (!s.mat) s.mat = eng::Material::shader(Lightning::SHADER);
    return s.mat;
}

float uniform(std::mt19937& rng, float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

Lightning::Lightning(uint32_t seed) : eng::MeshInstance("Lightning"), _rng(seed) {
    cast_shadow = Shadow::Off;
    instance_custom = eng::Vec4(1.0f, 0.0f, 0.0f, 0.0f);
}

Lightning* Lightning::strike(eng::Node* world, const Vec3& from, const Vec3& to) {
    // The minimum length matters to build: zigzag returns just two points for a zero length, while
    // build reads the main line at index 3 to 10.
    if (!world || !finite(from) || !finite(to) || glm::length(to - from) < 1e-3f) return nullptr;
    auto* b = world->add<Lightning>(uint32_t(std::random_device{}()));
    b->material_override = bolt_material(world);
    b->build(from, to);
    return b;
}

std::vector<Vec3> Lightning::zigzag(const Vec3& a, const Vec3& b, int n, std::mt19937& rng) {
    n = std::max(n, 1);
    const Vec3 d = b - a;
    const float len = glm::length(d);
    std::vector<Vec3> pts{a};
    if (len < 1e-6f) {
        pts.push_back(b);
        return pts;
    }
    const Vec3 dir = d / len;
    // The offsets need two axes square to the line. The cross product with Y shrinks to nothing
    // for a near vertical bolt, so X takes over from 0.95 up.
    const Vec3 s = glm::normalize(glm::cross(d, std::fabs(dir.y) >= 0.95f ? Vec3(1, 0, 0) : Vec3(0, 1, 0)));
    const Vec3 s2 = glm::normalize(glm::cross(d, s));
    for (int i = 1; i < n; ++i) {
        const float r1 = uniform(rng, -1.0f, 1.0f), r2 = uniform(rng, -1.0f, 1.0f);
        // On a 100 m line an inner point moves up to 7 m along either axis; the ends stay exact.
        pts.push_back(a + d * (float(i) / float(n)) + (s * r1 + s2 * r2) * (len * JAG));
    }
    pts.push_back(b);
    return pts;
}

eng::MeshArrays Lightning::strip(const std::vector<Vec3>& pts, float w) {
    eng::MeshArrays a;
    const size_t m = pts.size();
    for (size_t i = 0; i < m; ++i) {
        Vec3 t = pts[std::min(i + 1, m - 1)] - pts[i > 0 ? i - 1 : 0];
        t = glm::dot(t, t) > 1e-12f ? glm::normalize(t) : Vec3(0, 1, 0);
        // With 13 points the main band goes from 2.2 at the start to about 0.98 at the last point.
        // Both vertices sit on the line itself and carry only their side and width.
        const float wi = w * (1.0f - 0.6f * float(i) / float(m));
        for (float side : {-1.0f, 1.0f}) {
            a.positions.push_back(pts[i]);
            a.normals.push_back(t);
            a.uvs.emplace_back(side, wi);
        }
        if (i + 1 < m) {
            const uint32_t k = uint32_t(2 * i);
            a.indices.insert(a.indices.end(), {k, k + 1, k + 2, k + 1, k + 3, k + 2});
        }
    }
    return a;
}

// Two flashes: the first falls from 1 to 0.15 by 0.05 s, then the value jumps to 0.9 and fades
// evenly, 0.45 at 0.13 s and 0 at 0.21 s.
float Lightning::brightness(float t) {
    if (t < 0.0f) return 1.0f;
    if (t < 0.05f) return 1.0f - 0.85f * t / 0.05f;
    if (t < LIFE) return 0.9f * (1.0f - (t - 0.05f) / 0.16f);
    return 0.0f;
}

void Lightning::build(const Vec3& from, const Vec3& to) {
    auto m = std::make_shared<eng::Mesh>();
    m->name = "Bolt";
    const std::vector<Vec3> main = zigzag(from, to, SEGMENTS, _rng);
    m->add_surface(strip(main, WIDTH));
    const Vec3 d = to - from;
    const int branches = uniform(_rng, 0.0f, 1.0f) < 0.5f ? 1 : 2;
    for (int k = 0; k < branches; ++k) {
        const int at = std::uniform_int_distribution<int>(3, 10)(_rng);
        Vec3 axis(uniform(_rng, -0.5f, 0.5f), uniform(_rng, -0.5f, 0.5f), uniform(_rng, -0.5f, 0.5f));
        axis = glm::length(axis) > 1e-4f ? glm::normalize(axis) : Vec3(0, 1, 0);
        const Vec3 dir = glm::angleAxis(uniform(_rng, 0.5f, 1.1f), axis) * glm::normalize(d);
        const Vec3 a = main[size_t(at)];
        m->add_surface(strip(zigzag(a, a + dir * (glm::length(d) * uniform(_rng, 0.3f, 0.5f)), BRANCH_SEGMENTS, _rng),
                             BRANCH_WIDTH));
    }
    mesh = m;
    // The bands are widened on the screen: their box grows so they are not culled early.
    eng::Aabb box = m->aabb();
    box.min -= Vec3(CULL_MARGIN);
    box.max += Vec3(CULL_MARGIN);
    custom_aabb = box;
}

void Lightning::_ready() { set_process(true); }

void Lightning::_process(double delta) {
    _t += float(delta);
    instance_custom.x = brightness(_t);
    if (_t >= LIFE) {
        set_process(false);
        queue_free();
    }
}

}  // namespace game
