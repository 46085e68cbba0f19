// The plants and loose stones of the map: desert acacias, dead trees, bushes and rocks; jungle
// trees, coconut palms, bananas, green bushes, ferns and liana curtains; the date palms of the
// oases and the base. Each model has its near level under a node named as the model, a simpler
// far level under "<name>_lod1" and, where it should stop a bullet or a jeep, a "COL_trunk" box
// whose first box gives the trunk's radius and height. Leaves are solid cards and clusters
// (no textures), bark and foliage through the "bark_" and "foliage_" materials.
#include <cmath>
#include <cstdint>

#include <glm/gtx/quaternion.hpp>

#include "kit.h"
#include "model_builder.h"

namespace {
using namespace ag;

constexpr float PI = 3.14159265358979323846f;
constexpr float DEG = PI / 180.0f;

// A small fixed generator so every run writes the same bytes.
struct Dice {
    uint32_t s;
    explicit Dice(uint32_t seed) : s(seed * 2654435761u + 12345u) {}
    float next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return float(s >> 8) * (1.0f / 16777216.0f);
    }
    float range(float a, float b) { return a + (b - a) * next(); }
};

// Leaf clusters, limbs and stones vary their shade in vertex colours up to this much above
// their material's colour.
constexpr float SHADE = 1.25f;

void materials(ModelBuilder& m) {
    m.material("bark_acacia", vec4(0.34f, 0.26f, 0.19f, 1.0f), 0.0f, 0.95f, vec3(0.0f), SHADE);
    m.material("bark_dead", vec4(0.56f, 0.52f, 0.46f, 1.0f), 0.0f, 0.95f, vec3(0.0f), SHADE);
    m.material("bark_jungle", vec4(0.33f, 0.28f, 0.21f, 1.0f), 0.0f, 0.95f, vec3(0.0f), SHADE);
    m.material("bark_palm", vec4(0.48f, 0.40f, 0.29f, 1.0f), 0.0f, 0.95f, vec3(0.0f), SHADE);
    m.material("bark_banana", vec4(0.40f, 0.46f, 0.24f, 1.0f), 0.0f, 0.9f, vec3(0.0f), SHADE);
    m.material("foliage_acacia", vec4(0.38f, 0.46f, 0.22f, 1.0f), 0.0f, 0.85f, vec3(0.0f), SHADE);
    m.material("foliage_scrub", vec4(0.47f, 0.48f, 0.30f, 1.0f), 0.0f, 0.9f, vec3(0.0f), SHADE);
    m.material("foliage_jungle", vec4(0.22f, 0.45f, 0.15f, 1.0f), 0.0f, 0.8f, vec3(0.0f), SHADE);
    m.material("foliage_jungle_dark", vec4(0.15f, 0.34f, 0.11f, 1.0f), 0.0f, 0.8f, vec3(0.0f), SHADE);
    m.material("foliage_palm", vec4(0.27f, 0.45f, 0.17f, 1.0f), 0.0f, 0.8f, vec3(0.0f), SHADE);
    m.material("foliage_banana", vec4(0.33f, 0.56f, 0.19f, 1.0f), 0.0f, 0.7f, vec3(0.0f), SHADE);
    m.material("foliage_fern", vec4(0.21f, 0.46f, 0.15f, 1.0f), 0.0f, 0.8f, vec3(0.0f), SHADE);
    m.material("foliage_liana", vec4(0.19f, 0.40f, 0.13f, 1.0f), 0.0f, 0.8f, vec3(0.0f), SHADE);
    m.material("foliage_coconut", vec4(0.36f, 0.33f, 0.14f, 1.0f), 0.0f, 0.7f, vec3(0.0f), SHADE);
    m.material("rock_sand", vec4(0.64f, 0.54f, 0.41f, 1.0f), 0.0f, 0.95f, vec3(0.0f), SHADE);
    m.material("rock_dark", vec4(0.46f, 0.41f, 0.35f, 1.0f), 0.0f, 0.95f, vec3(0.0f), SHADE);
}

// Shade variation between leaf clusters, carried in vertex colours.
vec4 shade(Dice& d, float spread = 0.18f) {
    float k = 1.0f - spread * 0.5f + spread * d.next();
    return vec4(k, k * d.range(0.95f, 1.05f), k, 1.0f);
}

// A tapered limb from a to b.
void limb(MeshBuilder& mb, const std::string& mat, const vec3& a, const vec3& b, float r0, float r1, int segs,
          bool caps = true) {
    vec3 d = b - a;
    float len = glm::length(d);
    if (len < 1e-4f) return;
    vec3 y = d / len;
    quat q = glm::rotation(vec3(0, 1, 0), y);
    mb.frustum(mat, r0, r1, len, segs, place((a + b) * 0.5f, q), caps);
}

// A far level's limb: seen from hundreds of metres it is a pixel wide or less, so its ends
// (in the ground, in the crown or a twig's tip) are never seen and it needs few sides.
void far_limb(MeshBuilder& mb, const std::string& mat, const vec3& a, const vec3& b, float r0, float r1, int segs) {
    limb(mb, mat, a, b, r0, r1, segs, false);
}

// A lumpy cluster of leaves: a low sphere squashed to radii.
void blob(MeshBuilder& mb, const std::string& mat, const vec3& c, const vec3& radii, int segs, float yaw = 0.0f) {
    mb.sphere(mat, 1.0f, segs, std::max(segs / 2, 3), place(c, euler(0, yaw), radii));
}

// Leaf cards scattered over a cluster's surface break up its smooth outline.
void leaf_cards(MeshBuilder& mb, const std::string& mat, const vec3& c, const vec3& radii, int count, float size,
                Dice& d);

// Both faces of a quad, so a card shows from either side.
void card(MeshBuilder& mb, const std::string& mat, const vec3& a, const vec3& b, const vec3& c, const vec3& d) {
    mb.quad(mat, a, b, c, d);
    mb.quad(mat, d, c, b, a);
}

void tri2(MeshBuilder& mb, const std::string& mat, const vec3& a, const vec3& b, const vec3& c) {
    mb.triangle(mat, a, b, c);
    mb.triangle(mat, c, b, a);
}

// A frond: a spine leaving base along yaw, rising at pitch and drooping, with leaflets on both
// sides cut as saw teeth. width is the leaflets' reach at the middle of the frond.
void frond(MeshBuilder& mb, const std::string& mat, const vec3& base, float yaw, float pitch, float length,
           float width, float droop, int segs, bool teeth) {
    vec3 fwd(std::sin(yaw), 0, std::cos(yaw));
    vec3 side(std::cos(yaw), 0, -std::sin(yaw));
    auto spine = [&](float t) {
        float s = length * t;
        return base + fwd * (s * std::cos(pitch)) + vec3(0, s * std::sin(pitch) - droop * t * t, 0);
    };
    for (int i = 0; i < segs; ++i) {
        float t0 = float(i) / float(segs), t1 = float(i + 1) / float(segs);
        vec3 p0 = spine(t0), p1 = spine(t1);
        float w0 = width * std::sin(PI * (0.15f + 0.85f * t0)), w1 = width * std::sin(PI * (0.15f + 0.85f * t1));
        // Leaflets hang a little below the spine: a shallow V.
        vec3 sag0(0, -0.25f * w0, 0), sag1(0, -0.25f * w1, 0);
        vec3 l0 = p0 + side * w0 + sag0, l1 = p1 + side * w1 + sag1;
        vec3 r0 = p0 - side * w0 + sag0, r1 = p1 - side * w1 + sag1;
        if (teeth) {
            // Each leaflet points outward and forward from the spine.
            vec3 tipl = p1 + side * (w1 * 1.1f) + fwd * (length / float(segs) * 0.4f) + sag1;
            vec3 tipr = p1 - side * (w1 * 1.1f) + fwd * (length / float(segs) * 0.4f) + sag1;
            tri2(mb, mat, p0, l0, tipl);
            tri2(mb, mat, p0, tipl, p1);
            tri2(mb, mat, p0, p1, tipr);
            tri2(mb, mat, p0, tipr, r0);
        } else {
            card(mb, mat, p0, l0, l1, p1);
            card(mb, mat, r0, p0, p1, r1);
        }
    }
}

void leaf_cards(MeshBuilder& mb, const std::string& mat, const vec3& c, const vec3& radii, int count, float size,
                Dice& d) {
    for (int i = 0; i < count; ++i) {
        // A direction on the upper two thirds of the cluster.
        float yaw = d.range(0.0f, 2.0f * PI), up = d.range(-0.35f, 1.0f);
        float flat = std::sqrt(std::max(0.0f, 1.0f - up * up));
        vec3 dir(std::sin(yaw) * flat, up, std::cos(yaw) * flat);
        vec3 at = c + dir * radii * d.range(0.85f, 1.05f);
        vec3 t1 = glm::normalize(glm::cross(dir, std::fabs(dir.y) > 0.9f ? vec3(1, 0, 0) : vec3(0, 1, 0)));
        vec3 t2 = glm::cross(dir, t1);
        float s = size * d.range(0.7f, 1.2f);
        vec3 tilt = dir * (0.25f * s);
        mb.set_color(shade(d, 0.3f));
        card(mb, mat, at - t1 * s - t2 * (0.4f * s) - tilt, at + t1 * (0.2f * s) - t2 * s, at + t1 * s + t2 * (0.4f * s) + tilt,
             at - t1 * (0.2f * s) + t2 * s);
    }
}

struct Levels {
    MeshBuilder near_wood, near_leaf, far;
};

// Writes a model: near meshes under "<name>", the far mesh under "<name>_lod1", and the
// trunk box when size.y > 0.
std::vector<uint8_t> finish(const std::string& name, Levels& lv, const vec3& col_center, const vec3& col_size) {
    ModelBuilder m(name);
    materials(m);
    int near = m.node(name);
    if (!lv.near_wood.empty()) m.set_mesh(m.node(name + "_wood", near), lv.near_wood);
    if (!lv.near_leaf.empty()) m.set_mesh(m.node(name + "_leaves", near), lv.near_leaf);
    if (!lv.far.empty()) m.set_mesh(m.node(name + "_lod1"), lv.far);
    if (col_size.y > 0.0f) m.collision_box("trunk", -1, col_center, col_size);
    return m.glb();
}

// --- desert -------------------------------------------------------------------------------

std::vector<uint8_t> acacia(const std::string& name, uint32_t seed, float height, float crown_r, int forks) {
    Dice d(seed);
    Levels lv;
    const float fork_y = height * 0.38f;
    const vec3 fork(d.range(-0.2f, 0.2f), fork_y, d.range(-0.2f, 0.2f));
    limb(lv.near_wood, "bark_acacia", vec3(0), fork, 0.24f, 0.17f, 8);
    far_limb(lv.far, "bark_acacia", vec3(0), fork, 0.24f, 0.17f, 4);
    const float top = height - 0.9f;
    for (int i = 0; i < forks; ++i) {
        float a = 2.0f * PI * (float(i) + d.range(-0.2f, 0.2f)) / float(forks);
        float reach = crown_r * d.range(0.45f, 0.7f);
        vec3 tip = vec3(std::sin(a) * reach, top - d.range(0.0f, 0.6f), std::cos(a) * reach);
        limb(lv.near_wood, "bark_acacia", fork, tip, 0.14f, 0.06f, 6);
        far_limb(lv.far, "bark_acacia", fork, tip, 0.14f, 0.06f, 3);
        // Thin twigs spread under the canopy.
        vec3 twig = tip + vec3(std::sin(a + 0.8f) * 1.2f, 0.3f, std::cos(a + 0.8f) * 1.2f);
        limb(lv.near_wood, "bark_acacia", tip, twig, 0.05f, 0.02f, 4);
    }
    // The flat umbrella crown: overlapping discs of leaves, a little ragged at the rim.
    int pads = 6 + forks;
    for (int i = 0; i < pads; ++i) {
        float a = 2.0f * PI * float(i) / float(pads) + d.range(-0.3f, 0.3f);
        float rr = i == 0 ? 0.0f : crown_r * d.range(0.35f, 0.62f);
        vec3 c(std::sin(a) * rr, top + d.range(0.1f, 0.6f), std::cos(a) * rr);
        lv.near_leaf.set_color(shade(d));
        vec3 radii(crown_r * d.range(0.42f, 0.55f), d.range(0.45f, 0.7f), crown_r * d.range(0.42f, 0.55f));
        blob(lv.near_leaf, "foliage_acacia", c, radii, 10, a);
        leaf_cards(lv.near_leaf, "foliage_acacia", c, radii, 7, 0.45f, d);
    }
    lv.far.set_color(vec4(1.0f));
    blob(lv.far, "foliage_acacia", vec3(0, top + 0.35f, 0), vec3(crown_r * 0.95f, 0.8f, crown_r * 0.95f), 8);
    return finish(name, lv, vec3(0, fork_y * 0.5f + 0.6f, 0), vec3(0.46f, fork_y + 1.2f, 0.46f));
}

std::vector<uint8_t> dead_tree() {
    Dice d(31);
    Levels lv;
    const vec3 top(0.3f, 3.2f, -0.1f);
    limb(lv.near_wood, "bark_dead", vec3(0), top, 0.2f, 0.1f, 7);
    far_limb(lv.far, "bark_dead", vec3(0), top, 0.2f, 0.1f, 4);
    // Bare, crooked branches, some split again.
    for (int i = 0; i < 5; ++i) {
        float a = 2.0f * PI * float(i) / 5.0f + d.range(-0.3f, 0.3f);
        vec3 from = vec3(0.3f, 1.6f, -0.1f) * (0.6f + 0.1f * float(i)) + vec3(0, 0.4f * float(i), 0);
        vec3 to = from + vec3(std::sin(a) * d.range(1.2f, 2.0f), d.range(0.8f, 1.6f), std::cos(a) * d.range(1.2f, 2.0f));
        limb(lv.near_wood, "bark_dead", from, to, 0.08f, 0.03f, 5);
        far_limb(lv.far, "bark_dead", from, to, 0.08f, 0.03f, 3);
        vec3 split = to + vec3(std::sin(a + 0.9f) * 0.8f, d.range(0.2f, 0.7f), std::cos(a + 0.9f) * 0.8f);
        limb(lv.near_wood, "bark_dead", to, split, 0.03f, 0.012f, 4);
    }
    // A broken stub near the top and roots at the foot.
    limb(lv.near_wood, "bark_dead", top, top + vec3(-0.2f, 1.1f, 0.1f), 0.1f, 0.05f, 6);
    for (int i = 0; i < 4; ++i) {
        float a = PI * 0.5f * float(i) + 0.4f;
        limb(lv.near_wood, "bark_dead", vec3(0, 0.25f, 0), vec3(std::sin(a) * 0.7f, -0.05f, std::cos(a) * 0.7f), 0.09f, 0.03f, 4);
    }
    return finish("dead_tree", lv, vec3(0, 2.0f, 0), vec3(0.4f, 4.0f, 0.4f));
}

std::vector<uint8_t> bush(const std::string& name, uint32_t seed, float radius, float height, const std::string& leaf,
                          int clumps) {
    Dice d(seed);
    Levels lv;
    for (int i = 0; i < 4; ++i) {
        float a = PI * 0.5f * float(i) + d.range(-0.3f, 0.3f);
        limb(lv.near_wood, "bark_acacia", vec3(0), vec3(std::sin(a) * radius * 0.4f, height * 0.55f, std::cos(a) * radius * 0.4f), 0.035f, 0.015f, 4);
    }
    for (int i = 0; i < clumps; ++i) {
        float a = 2.0f * PI * float(i) / float(clumps) + d.range(-0.4f, 0.4f);
        float rr = i == 0 ? 0.0f : radius * d.range(0.35f, 0.6f);
        float r = radius * d.range(0.45f, 0.65f);
        vec3 c(std::sin(a) * rr, height * d.range(0.4f, 0.6f), std::cos(a) * rr);
        lv.near_leaf.set_color(shade(d, 0.25f));
        vec3 radii(r, height * d.range(0.4f, 0.55f), r);
        blob(lv.near_leaf, leaf, c, radii, 8, a);
        leaf_cards(lv.near_leaf, leaf, c, radii, 5, 0.18f * radius + 0.08f, d);
    }
    blob(lv.far, leaf, vec3(0, height * 0.5f, 0), vec3(radius * 0.9f, height * 0.55f, radius * 0.9f), 6);
    return finish(name, lv, vec3(0), vec3(0));
}

// A boulder: squashed, turned low-poly lumps, partly sunk into the sand.
std::vector<uint8_t> rock(const std::string& name, uint32_t seed, float size, int lumps, const std::string& mat,
                          bool solid) {
    Dice d(seed);
    Levels lv;
    float top = 0.0f;
    for (int i = 0; i < lumps; ++i) {
        float a = 2.0f * PI * float(i) / float(std::max(lumps, 1)) + d.range(-0.5f, 0.5f);
        float off = i == 0 ? 0.0f : size * d.range(0.35f, 0.6f);
        float s = size * (i == 0 ? 0.5f : d.range(0.22f, 0.38f));
        vec3 radii(s * d.range(0.9f, 1.2f), s * d.range(0.55f, 0.8f), s * d.range(0.8f, 1.1f));
        vec3 c(std::sin(a) * off, radii.y * 0.55f, std::cos(a) * off);
        top = std::max(top, c.y + radii.y);
        lv.near_wood.set_color(shade(d, 0.2f));
        lv.near_wood.sphere(mat, 1.0f, 7, 4, place(c, euler(d.range(-0.2f, 0.2f), d.range(0.0f, PI), d.range(-0.2f, 0.2f)), radii));
    }
    lv.far.sphere(mat, 1.0f, 5, 3, place(vec3(0, size * 0.15f, 0), quat(1, 0, 0, 0), vec3(size * 0.55f, size * 0.35f, size * 0.5f)));
    // The box covers the main lump, the part a wheel would climb.
    float h = top * 0.9f;
    return finish(name, lv, vec3(0, h * 0.5f, 0), solid ? vec3(size * 0.8f, h, size * 0.7f) : vec3(0));
}

// --- jungle -------------------------------------------------------------------------------

std::vector<uint8_t> jungle_tree(const std::string& name, uint32_t seed, float height, float crown_r, float trunk_r,
                                 bool buttress, const std::string& leaf) {
    Dice d(seed);
    Levels lv;
    const float crown_base = height - crown_r * 0.9f;
    const vec3 top(d.range(-0.3f, 0.3f), crown_base, d.range(-0.3f, 0.3f));
    limb(lv.near_wood, "bark_jungle", vec3(0), top, trunk_r, trunk_r * 0.6f, 10);
    far_limb(lv.far, "bark_jungle", vec3(0), top, trunk_r, trunk_r * 0.6f, 5);
    if (buttress) {
        // Plank roots flaring from the foot.
        for (int i = 0; i < 5; ++i) {
            float a = 2.0f * PI * float(i) / 5.0f + d.range(-0.2f, 0.2f);
            vec3 out(std::sin(a), 0, std::cos(a));
            vec3 side(std::cos(a), 0, -std::sin(a));
            vec3 foot = out * (trunk_r * 3.2f), up = out * (trunk_r * 0.6f) + vec3(0, trunk_r * 4.0f, 0);
            vec3 in = out * (trunk_r * 0.5f);
            float t = 0.08f;
            card(lv.near_wood, "bark_jungle", in + side * t, foot + side * t, foot + side * t + vec3(0, 0.3f, 0), up + side * t);
            card(lv.near_wood, "bark_jungle", in - side * t, in + side * t, up + side * t, up - side * t);
            card(lv.near_wood, "bark_jungle", up - side * t, foot - side * t + vec3(0, 0.3f, 0), foot - side * t, in - side * t);
        }
    }
    // Boughs carry the crown's clusters; lower clusters are smaller and darker.
    const int boughs = 4 + int(crown_r / 3.0f);
    for (int i = 0; i < boughs; ++i) {
        float a = 2.0f * PI * float(i) / float(boughs) + d.range(-0.3f, 0.3f);
        float reach = crown_r * d.range(0.45f, 0.7f);
        float y = crown_base + crown_r * d.range(-0.1f, 0.45f);
        vec3 tip(std::sin(a) * reach, y, std::cos(a) * reach);
        vec3 from = top * d.range(0.85f, 1.0f);
        limb(lv.near_wood, "bark_jungle", from, tip, trunk_r * 0.4f, trunk_r * 0.15f, 5);
        lv.near_leaf.set_color(shade(d, 0.22f));
        float r = crown_r * d.range(0.42f, 0.55f);
        vec3 radii(r, r * d.range(0.6f, 0.8f), r);
        blob(lv.near_leaf, leaf, tip + vec3(0, r * 0.3f, 0), radii, 9, a);
        leaf_cards(lv.near_leaf, leaf, tip + vec3(0, r * 0.3f, 0), radii, 10, 0.12f * crown_r + 0.25f, d);
    }
    lv.near_leaf.set_color(shade(d, 0.1f));
    blob(lv.near_leaf, leaf, top + vec3(0, crown_r * 0.55f, 0), vec3(crown_r * 0.6f, crown_r * 0.5f, crown_r * 0.6f), 10);
    blob(lv.far, leaf, top + vec3(0, crown_r * 0.4f, 0), vec3(crown_r * 0.95f, crown_r * 0.65f, crown_r * 0.95f), 7);
    const float col_h = crown_base;
    return finish(name, lv, vec3(0, col_h * 0.5f, 0), vec3(trunk_r * 2.0f, col_h, trunk_r * 2.0f));
}

// A palm: a ringed, gently bent trunk with a crown of drooping fronds. Coconut palms lean more
// and carry nuts; date palms keep a skirt of old fronds.
std::vector<uint8_t> palm(const std::string& name, uint32_t seed, float height, float crown, float lean, int fronds,
                          bool coconut) {
    Dice d(seed);
    Levels lv;
    const float lean_yaw = d.range(0.0f, 2.0f * PI);
    const vec3 lean_dir(std::sin(lean_yaw), 0, std::cos(lean_yaw));
    const int segs = 7;
    auto at = [&](float t) { return lean_dir * (lean * t * t) + vec3(0, height * t, 0); };
    for (int i = 0; i < segs; ++i) {
        float t0 = float(i) / segs, t1 = float(i + 1) / segs;
        float r0 = 0.26f - 0.1f * t0, r1 = 0.26f - 0.1f * t1;
        limb(lv.near_wood, "bark_palm", at(t0), at(t1), r0, r1 * 0.92f, 8);
        // A ring at each joint.
        lv.near_wood.cylinder("bark_palm", r1 + 0.02f, 0.06f, 8, place(at(t1) - vec3(0, 0.05f, 0)));
    }
    far_limb(lv.far, "bark_palm", at(0), at(0.5f), 0.26f, 0.21f, 5);
    far_limb(lv.far, "bark_palm", at(0.5f), at(1.0f), 0.21f, 0.16f, 5);
    const vec3 head = at(1.0f);
    for (int i = 0; i < fronds; ++i) {
        float yaw = 2.0f * PI * float(i) / float(fronds) + d.range(-0.15f, 0.15f);
        // Young fronds stand up, old ones arch out level; all droop at the tips.
        float pitch = i % 3 == 0 ? d.range(0.75f, 1.0f) : d.range(0.3f, 0.6f);
        float len = crown * d.range(0.95f, 1.1f);
        lv.near_leaf.set_color(shade(d, 0.2f));
        frond(lv.near_leaf, "foliage_palm", head, yaw, pitch, len, len * 0.14f, len * 0.5f, 6, true);
        if (i % 2 == 0) frond(lv.far, "foliage_palm", head, yaw, pitch, len, len * 0.14f, len * 0.5f, 2, false);
    }
    if (coconut) {
        for (int i = 0; i < 6; ++i) {
            float a = PI / 3.0f * float(i);
            lv.near_leaf.set_color(vec4(1.0f));
            lv.near_leaf.sphere("foliage_coconut", 0.13f, 6, 4, place(head + vec3(std::sin(a) * 0.28f, -0.3f, std::cos(a) * 0.28f)));
        }
    } else {
        // Old fronds hanging down around the head.
        for (int i = 0; i < 6; ++i) {
            float yaw = PI / 3.0f * float(i) + 0.3f;
            lv.near_wood.set_color(vec4(0.85f, 0.8f, 0.7f, 1.0f));
            frond(lv.near_wood, "bark_palm", head - vec3(0, 0.2f, 0), yaw, -1.2f, 1.6f, 0.15f, 0.1f, 2, false);
        }
        lv.near_wood.set_color(vec4(1.0f));
    }
    return finish(name, lv, vec3(0, height * 0.35f, 0), vec3(0.56f, height * 0.7f, 0.56f));
}

std::vector<uint8_t> palm_cluster() {
    Dice d(77);
    Levels lv;
    // Four stems from one clump, leaning out, each with its own crown.
    const float heights[4] = {7.5f, 6.0f, 4.8f, 3.4f};
    for (int s = 0; s < 4; ++s) {
        float a = 2.0f * PI * float(s) / 4.0f + 0.4f;
        vec3 out(std::sin(a), 0, std::cos(a));
        float h = heights[s];
        vec3 base = out * 0.35f;
        vec3 head = base + out * (h * 0.25f) + vec3(0, h, 0);
        limb(lv.near_wood, "bark_palm", base, (base + head) * 0.5f + vec3(0, 0.2f, 0), 0.2f, 0.16f, 7);
        limb(lv.near_wood, "bark_palm", (base + head) * 0.5f + vec3(0, 0.2f, 0), head, 0.16f, 0.12f, 7);
        far_limb(lv.far, "bark_palm", base, head, 0.2f, 0.12f, 4);
        for (int i = 0; i < 9; ++i) {
            float yaw = 2.0f * PI * float(i) / 9.0f + d.range(-0.2f, 0.2f);
            float len = d.range(2.4f, 3.2f);
            lv.near_leaf.set_color(shade(d, 0.2f));
            frond(lv.near_leaf, "foliage_palm", head, yaw, d.range(0.3f, 0.8f), len, len * 0.14f, len * 0.5f, 5, true);
            if (i % 3 == 0) frond(lv.far, "foliage_palm", head, yaw, 0.5f, len, len * 0.14f, len * 0.5f, 2, false);
        }
    }
    return finish("palm_cluster", lv, vec3(0, 2.0f, 0), vec3(1.0f, 4.0f, 1.0f));
}

std::vector<uint8_t> banana() {
    Dice d(116);
    Levels lv;
    limb(lv.near_wood, "bark_banana", vec3(0), vec3(0, 2.2f, 0), 0.14f, 0.1f, 8);
    far_limb(lv.far, "bark_banana", vec3(0), vec3(0, 2.2f, 0), 0.14f, 0.1f, 4);
    // Long paddle leaves arching out from the top.
    for (int i = 0; i < 8; ++i) {
        float yaw = 2.0f * PI * float(i) / 8.0f + d.range(-0.2f, 0.2f);
        float len = d.range(1.8f, 2.3f);
        lv.near_leaf.set_color(shade(d, 0.2f));
        frond(lv.near_leaf, "foliage_banana", vec3(0, 2.15f, 0), yaw, d.range(0.55f, 0.95f), len, 0.36f, len * 0.45f, 5, false);
        if (i % 2 == 0) frond(lv.far, "foliage_banana", vec3(0, 2.15f, 0), yaw, 0.75f, len, 0.36f, len * 0.45f, 2, false);
    }
    // A hanging bunch.
    lv.near_leaf.set_color(vec4(1.0f));
    lv.near_leaf.sphere("foliage_coconut", 0.16f, 6, 4, place(vec3(0.25f, 1.85f, 0), quat(1, 0, 0, 0), vec3(1, 1.6f, 1)));
    return finish("banana", lv, vec3(0), vec3(0));
}

std::vector<uint8_t> fern() {
    Dice d(119);
    Levels lv;
    for (int i = 0; i < 11; ++i) {
        float yaw = 2.0f * PI * float(i) / 11.0f + d.range(-0.15f, 0.15f);
        float len = d.range(1.1f, 1.4f);
        lv.near_leaf.set_color(shade(d, 0.25f));
        frond(lv.near_leaf, "foliage_fern", vec3(0, 0.05f, 0), yaw, d.range(1.1f, 1.3f), len, 0.13f, len * 0.55f, 5, true);
        if (i % 3 == 0) frond(lv.far, "foliage_fern", vec3(0, 0.05f, 0), yaw, 1.2f, len, 0.13f, len * 0.55f, 2, false);
    }
    return finish("fern", lv, vec3(0), vec3(0));
}

std::vector<uint8_t> liana_curtain() {
    Dice d(120);
    Levels lv;
    // A bough 4 m up with strands hanging from it, leaves along each strand.
    limb(lv.near_wood, "bark_jungle", vec3(-2.6f, 3.9f, 0), vec3(2.6f, 4.1f, 0.2f), 0.08f, 0.06f, 6);
    far_limb(lv.far, "bark_jungle", vec3(-2.6f, 3.9f, 0), vec3(2.6f, 4.1f, 0.2f), 0.08f, 0.06f, 4);
    for (int i = 0; i < 14; ++i) {
        float x = -2.4f + 4.8f * float(i) / 13.0f + d.range(-0.1f, 0.1f);
        float len = d.range(2.2f, 3.9f);
        float z = d.range(-0.15f, 0.25f);
        vec3 top(x, 3.95f + 0.04f * x, z);
        limb(lv.near_wood, "foliage_liana", top, top - vec3(d.range(-0.1f, 0.1f), len, 0), 0.015f, 0.01f, 3);
        lv.near_leaf.set_color(shade(d, 0.25f));
        for (int k = 0; k < 7; ++k) {
            float y = top.y - len * (0.08f + 0.13f * float(k));
            float side = (k % 2 ? 1.0f : -1.0f) * 0.16f;
            vec3 c(x + side, y, z + 0.02f);
            card(lv.near_leaf, "foliage_liana", c + vec3(-0.12f, 0.1f, 0), c + vec3(0.12f, 0.1f, 0.03f),
                 c + vec3(0.1f, -0.12f, 0.05f), c + vec3(-0.1f, -0.14f, 0.0f));
        }
    }
    // The far level: the curtain as a few tapering strips.
    for (int i = 0; i < 6; ++i) {
        float x = -2.3f + 0.92f * float(i);
        float len = 2.4f + 1.2f * float((i * 7) % 3) / 2.0f;
        card(lv.far, "foliage_liana", vec3(x - 0.25f, 3.95f, 0.05f), vec3(x + 0.25f, 3.95f, 0.05f),
             vec3(x + 0.08f, 3.95f - len, 0.05f), vec3(x - 0.08f, 3.95f - len, 0.05f));
    }
    return finish("liana_curtain", lv, vec3(0), vec3(0));
}

struct Plant {
    const char* name;
    std::vector<uint8_t> (*make)();
};

const Plant PLANTS[] = {
    {"acacia_a", [] { return acacia("acacia_a", 101, 6.5f, 5.0f, 4); }},
    {"acacia_b", [] { return acacia("acacia_b", 102, 7.0f, 4.5f, 3); }},
    {"dead_tree", dead_tree},
    {"bush_a", [] { return bush("bush_a", 104, 0.9f, 1.0f, "foliage_scrub", 5); }},
    {"bush_b", [] { return bush("bush_b", 105, 1.3f, 0.8f, "foliage_scrub", 6); }},
    {"bush_c", [] { return bush("bush_c", 106, 0.8f, 0.9f, "foliage_acacia", 4); }},
    {"rock_a", [] { return rock("rock_a", 107, 0.7f, 2, "rock_sand", false); }},
    {"rock_b", [] { return rock("rock_b", 108, 1.6f, 3, "rock_sand", true); }},
    {"rock_c", [] { return rock("rock_c", 109, 3.6f, 5, "rock_dark", true); }},
    {"jungle_tree_a", [] { return jungle_tree("jungle_tree_a", 110, 19.0f, 10.0f, 0.85f, true, "foliage_jungle"); }},
    {"jungle_tree_b", [] { return jungle_tree("jungle_tree_b", 111, 10.0f, 5.5f, 0.33f, false, "foliage_jungle"); }},
    {"jungle_tree_c", [] { return jungle_tree("jungle_tree_c", 112, 7.5f, 3.6f, 0.24f, false, "foliage_jungle_dark"); }},
    {"jungle_tree_d", [] { return jungle_tree("jungle_tree_d", 113, 5.0f, 2.3f, 0.15f, false, "foliage_jungle"); }},
    {"palm_coco_a", [] { return palm("palm_coco_a", 114, 12.0f, 5.0f, 2.2f, 11, true); }},
    {"palm_coco_b", [] { return palm("palm_coco_b", 115, 11.0f, 5.0f, 1.4f, 10, true); }},
    {"banana", banana},
    {"bush_green_a", [] { return bush("bush_green_a", 117, 1.6f, 1.6f, "foliage_jungle", 6); }},
    {"bush_green_b", [] { return bush("bush_green_b", 118, 2.0f, 1.8f, "foliage_jungle_dark", 7); }},
    {"fern", fern},
    {"liana_curtain", liana_curtain},
    {"palm_a", [] { return palm("palm_a", 201, 9.0f, 4.0f, 0.5f, 13, false); }},
    {"palm_b", [] { return palm("palm_b", 202, 11.0f, 4.0f, 0.7f, 14, false); }},
    {"palm_cluster", palm_cluster},
};

}  // namespace

ASSETGEN_GENERATOR(models_vegetation) {
    for (const Plant& p : PLANTS) {
        std::vector<uint8_t> glb = p.make();
        if (glb.empty()) return ag::fail("models_vegetation", std::string("no model ") + p.name);
        if (!out.write(std::string("models/") + p.name + ".glb", glb)) return false;
    }
    return true;
}
