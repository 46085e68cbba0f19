/*
 * Generates the flat ground and the ring of hills around it, and hands the dirt strips to the
 * ground shader. build makes the meshes, the materials and the collision box, while pack_dirt
 * turns layouts into fixed-size arrays that apply_dirt copies to the material. The strips and the
 * edge width are also kept in members, so they may be set before build, which applies them, or
 * after it.
 */
#include "game/world/terrain.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/shape.h"
#include "engine/render/render_nodes.h"
#include "game/core/settings.h"
#include "game/core/world.h"

namespace game {

using eng::Vec2;
using eng::Vec3;
using eng::Vec4;

namespace {

// A small fixed generator so the hills come out the same on every machine.
struct SplitMix {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits, as many as a double holds exactly, scaled by 2^-53: the result is at least
    // 0 and below 1.
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
};

// Leaves the normals as unnormalised sums. hill_mesh needs them so, to add up its seam columns
// before it normalises.
void smooth_normals(Terrain::MeshData& m) {
    m.normals.assign(m.positions.size(), Vec3(0.0f));
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        uint32_t a = m.indices[t], b = m.indices[t + 1], c = m.indices[t + 2];
        // Area-weighted: the unnormalised cross product.
        Vec3 n = glm::cross(m.positions[b] - m.positions[a], m.positions[c] - m.positions[a]);
        m.normals[a] += n;
        m.normals[b] += n;
        m.normals[c] += n;
    }
}

}  // namespace

Terrain::DirtPack Terrain::pack_dirt(const std::vector<eng::Variant>& layouts) {
    DirtPack p;
    // Unused slots hold a strip of no size, far off the map and unrotated.
    p.a.fill(Vec4(1e9f, 1e9f, 0.0f, 0.0f));
    p.r.fill(Vec2(1.0f, 0.0f));
    for (const auto& layout : layouts) {
        const eng::Variant& strips = layout.get("strips");
        if (!strips.is_array()) continue;
        for (const auto& s : strips.as_array()) {
            if (p.n >= MAX_DIRT) return p;
            // Only strips of mode 3 are packed; one without a mode reads as -1 and is passed over.
            if (s.get("mode").as_float(-1.0) != 3.0) continue;
            const eng::Variant& c = s.get("center");
            if (!c.is_array() || c.size() < 2 || !c.as_array()[0].is_number() || !c.as_array()[1].is_number()) {
                eng::Log::warnf("Terrain: dirt strip \"%s\" has no centre, left out",
                                s.get("name").as_string().c_str());
                continue;
            }
            float r = glm::radians(float(s.get("rot").as_float(0.0)));
            // Centre x and z, then half the width and half the length: a strip 30 wide and 800
            // long stores 15 and 400. Its rotation goes in the other array as cosine and sine, so
            // 90 degrees is about (0, 1).
            p.a[p.n] = Vec4(float(c.as_array()[0].as_float()), float(c.as_array()[1].as_float()),
                            float(s.get("width").as_float(0.0)) * 0.5f,
                            float(s.get("length").as_float(0.0)) * 0.5f);
            p.r[p.n] = Vec2(std::cos(r), std::sin(r));
            ++p.n;
        }
    }
    return p;
}

Terrain::MeshData Terrain::ground_mesh() {
    MeshData m;
    constexpr int N = GROUND_CELLS;
    const float half = SIZE * 0.5f;
    for (int j = 0; j <= N; ++j)
        for (int i = 0; i <= N; ++i) {
            Vec3 p(-half + SIZE * float(i) / N, 0.0f, -half + SIZE * float(j) / N);
            m.positions.push_back(p);
            m.normals.push_back(Vec3(0, 1, 0));
            m.uvs.push_back(Vec2(p.x, p.z));
        }
    // Matches the order in which the points were pushed: rows of N + 1 along x, one row after
    // another along z.
    auto at = [](int i, int j) { return uint32_t(j * (N + 1) + i); };
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) {
            // Counter-clockwise seen from above, so the face and its normal point up.
            m.indices.insert(m.indices.end(), {at(i, j), at(i, j + 1), at(i + 1, j)});
            m.indices.insert(m.indices.end(), {at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
        }
    return m;
}

Terrain::MeshData Terrain::hill_mesh() {
    // The seed and the order of the draws fix the skyline; changing either reshapes the hills.
    SplitMix rng{5};
    double ph[8];
    for (double& v : ph) v = rng.uniform() * 2.0 * M_PI;

    MeshData m;
    constexpr int K = HILL_RINGS;
    m.positions.reserve(size_t(HILL_STEPS + 1) * K);
    for (int i = 0; i <= HILL_STEPS; ++i) {
        // The last column is the first again, bit for bit, so the ring closes without a crack.
        double a = 2.0 * M_PI * double(i % HILL_STEPS) / HILL_STEPS;
        // Whole-number multiples of the angle make each wave meet itself after a full turn. The
        // sum is at most 453, so the next step yields heights from 10 to about 639.
        double h = std::max(0.0, std::sin(3 * a + ph[0])) * 300.0 + (0.5 * std::sin(7 * a + ph[1]) + 0.5) * 90.0 +
                   (0.5 * std::sin(17 * a + ph[2]) + 0.5) * 45.0 + (0.5 * std::sin(41 * a + ph[3]) + 0.5) * 18.0;
        h = std::max(h - 60.0, 0.0) * 1.6 + 10.0;
        for (int k = 0; k < K; ++k) {
            double t = double(k) / (K - 1);
            double radius = 10000.0 + (13500.0 - 10000.0) * t;
            // The sine is 0 at the inner and outer rims, which puts both at y = -2, just below the
            // ground, so that neither edge shows. The second factor varies the ridge between 0.4
            // and 1.
            double profile = std::sin(t * M_PI) * (0.7 + 0.3 * std::sin(23 * a + 4 * t + ph[4]));
            Vec3 p(float(std::cos(a) * radius), float(h * profile - 2.0), float(std::sin(a) * radius));
            m.positions.push_back(p);
            m.uvs.push_back(Vec2(p.x, p.z));
        }
    }
    auto at = [](int i, int k) { return uint32_t(i * K + k); };
    for (int i = 0; i < HILL_STEPS; ++i)
        for (int k = 0; k + 1 < K; ++k) {
            // The cells are listed clockwise seen from above; emitted reversed so they face up.
            m.indices.insert(m.indices.end(), {at(i, k), at(i + 1, k), at(i, k + 1)});
            m.indices.insert(m.indices.end(), {at(i + 1, k), at(i + 1, k + 1), at(i, k + 1)});
        }
    smooth_normals(m);
    // Sum the two seam columns so the lighting has no line where the ring closes.
    for (int k = 0; k < K; ++k) {
        // The seam columns share positions but not vertices, so each has gathered only the faces
        // on its own side. This has to come before the normals are normalised, or the two sides
        // would lose their area weights.
        Vec3 n = m.normals[at(0, k)] + m.normals[at(HILL_STEPS, k)];
        m.normals[at(0, k)] = m.normals[at(HILL_STEPS, k)] = n;
    }
    for (auto& n : m.normals) n = glm::normalize(n);
    return m;
}

// Takes the data by value and moves it out, so passing a fresh mesh copies no vertices.
eng::MeshArrays Terrain::to_arrays(MeshData m) {
    eng::MeshArrays a;
    a.positions = std::move(m.positions);
    a.normals = std::move(m.normals);
    a.uvs = std::move(m.uvs);
    a.indices = std::move(m.indices);
    return a;
}

void Terrain::build() {
    ground_mat = eng::Material::shader("ground");
    auto plane = std::make_shared<eng::Mesh>();
    plane->name = "Ground";
    plane->add_surface(to_arrays(ground_mesh()), ground_mat);
    auto* ground = add<eng::MeshInstance>("Ground", plane);
    ground->cast_shadow = eng::MeshInstance::Shadow::Off;
    apply_dirt();

    // One box whose top face is the ground at height 0 everywhere on the map, also under the
    // hills, which have no collision of their own.
    auto* body = add<eng::StaticBody>("GroundBody");
    body->add_shape(eng::Shape::box(eng::Vec3(SIZE, 4.0f, SIZE)));
    // Half of the 4 m thickness down, which brings the top face to 0.
    body->set_position(Vec3(0.0f, -2.0f, 0.0f));
    // The ground rays in Spawns look for this layer, so moving the body off it would leave them
    // without a floor.
    body->set_collision_layer(1);

    // A second material of the same shader: the dirt strips are set on ground_mat alone and do not
    // reach the hills.
    hills_mat = eng::Material::shader("ground");
    auto hills_mesh = std::make_shared<eng::Mesh>();
    hills_mesh->name = "Hills";
    hills_mesh->add_surface(to_arrays(hill_mesh()), hills_mat);
    auto* hills = add<eng::MeshInstance>("Hills", hills_mesh);
    hills->cast_shadow = eng::MeshInstance::Shadow::Off;
}

// Replaces the earlier strips as a whole; nothing is added to them.
void Terrain::set_dirt(const std::vector<eng::Variant>& layouts) {
    _dirt = pack_dirt(layouts);
    apply_dirt();
}

Terrain::PavedMaterials* Terrain::PavedMaterials::of(const eng::Node* node) {
    World* w = World::of(node);
    return w ? &w->get<PavedMaterials>() : nullptr;
}

// Keeps the width for a later build and passes it on at once to the ground and to the paved
// materials of this world, so that their edges agree. Outside a world only the ground gets it.
void Terrain::set_dirt_edge(float width) {
    _dirt_edge = width;
    if (ground_mat) ground_mat->set_param("dirt_edge", width);
    if (auto* paved = PavedMaterials::of(this))
        for (auto& m : paved->list)
            if (m) m->set_param("edge_w", width);
}

void Terrain::apply_dirt() {
    if (!ground_mat) return;
    // The arrays go over at full length, and dirt_n tells how many entries are real.
    ground_mat->set_param("dirt_a", std::vector<Vec4>(_dirt.a.begin(), _dirt.a.end()));
    ground_mat->set_param("dirt_r", std::vector<Vec2>(_dirt.r.begin(), _dirt.r.end()));
    ground_mat->set_param("dirt_n", _dirt.n);
    ground_mat->set_param("dirt_edge", _dirt_edge);
}

// The callback holds a plain pointer to this node, so it must not run after the terrain is gone.
// Without settings nothing is followed and the edge width stays as it was.
void Terrain::follow_settings() {
    if (Settings* s = Settings::of(this))
        s->follow_graphics(this, [this](const GraphicsValues& g) { set_dirt_edge(float(g.get(gfx::dirt_edge))); });
}

}  // namespace game
