// The grass the player walks through: two low desert tufts and a tall jungle clump. Each is a
// fan of bent blades under a node named as the model, with a plainer level of one triangle a
// blade under "<model>_lod1", coloured through vertex colours (the "grass_" material draws with
// the grass shader, which multiplies by them).
#include <cmath>
#include <cstdint>
#include <string>

#include "kit.h"
#include "model_builder.h"

namespace {
using namespace ag;

constexpr float PI = 3.14159265358979323846f;

struct Dice {
    uint32_t s;
    explicit Dice(uint32_t seed) : s(seed * 2654435761u + 777u) {}
    float next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return float(s >> 8) * (1.0f / 16777216.0f);
    }
    float range(float a, float b) { return a + (b - a) * next(); }
};

struct Tuft {
    const char* name;
    uint32_t seed;
    int blades;
    float spread, h_min, h_max, width, bend;
    vec4 base, tip;
};

// One blade: a tapering strip of segs quads leaning outward and curving over; the plain level
// (plain set, for tufts farther off than a blade is wide on screen) is one triangle from its
// root to its tip.
void blade(MeshBuilder& mb, MeshBuilder& plain, const vec3& root, float yaw, float height, float width, float bend,
           const vec4& c0, const vec4& c1) {
    // Two segments: enough bend to read as a blade, few triangles for thousands of tufts.
    const int segs = 2;
    vec3 out(std::sin(yaw), 0, std::cos(yaw));
    vec3 side(std::cos(yaw), 0, -std::sin(yaw));
    auto at = [&](float t) { return root + out * (bend * t * t * height) + vec3(0, height * t, 0); };
    plain.set_color(c0 + (c1 - c0) * 0.5f);
    plain.triangle("grass_blade", root - side * width, root + side * width, at(1.0f));
    for (int i = 0; i < segs; ++i) {
        float t0 = float(i) / segs, t1 = float(i + 1) / segs;
        float w0 = width * (1.0f - t0), w1 = width * (1.0f - t1);
        vec3 p0 = at(t0), p1 = at(t1);
        vec4 k0 = c0 + (c1 - c0) * t0, k1 = c0 + (c1 - c0) * t1;
        if (i == segs - 1) {
            mb.set_color(k0);
            mb.triangle("grass_blade", p0 - side * w0, p0 + side * w0, p1);
        } else {
            mb.set_color(k0);
            mb.triangle("grass_blade", p0 - side * w0, p0 + side * w0, p1 + side * w1);
            mb.set_color(k1);
            mb.triangle("grass_blade", p0 - side * w0, p1 + side * w1, p1 - side * w1);
        }
    }
}

std::vector<uint8_t> tuft(const Tuft& t) {
    Dice d(t.seed);
    ModelBuilder m(t.name);
    m.material("grass_blade", vec4(1.0f), 0.0f, 0.9f);
    MeshBuilder mb, plain;
    for (int i = 0; i < t.blades; ++i) {
        float yaw = 2.0f * PI * float(i) / float(t.blades) + d.range(-0.4f, 0.4f);
        float r = t.spread * std::sqrt(d.next());
        vec3 root(std::sin(yaw) * r, 0.0f, std::cos(yaw) * r);
        float k = d.range(0.85f, 1.1f);
        blade(mb, plain, root, yaw + d.range(-0.5f, 0.5f), d.range(t.h_min, t.h_max), t.width * d.range(0.8f, 1.2f),
              t.bend * d.range(0.6f, 1.3f), t.base * vec4(k, k, k, 1), t.tip * vec4(k, k, k, 1));
    }
    m.set_mesh(m.node(t.name), mb);
    m.set_mesh(m.node(std::string(t.name) + "_lod1"), plain);
    return m.glb();
}

const Tuft TUFTS[] = {
    {"grass_tuft", 7, 10, 0.12f, 0.25f, 0.45f, 0.025f, 0.35f, vec4(0.42f, 0.40f, 0.22f, 1), vec4(0.74f, 0.68f, 0.42f, 1)},
    {"grass_tuft_b", 19, 7, 0.2f, 0.35f, 0.6f, 0.03f, 0.5f, vec4(0.38f, 0.36f, 0.2f, 1), vec4(0.66f, 0.6f, 0.36f, 1)},
    {"grass_tall", 29, 12, 0.18f, 0.7f, 1.2f, 0.035f, 0.4f, vec4(0.16f, 0.3f, 0.1f, 1), vec4(0.36f, 0.56f, 0.2f, 1)},
};

}  // namespace

ASSETGEN_GENERATOR(models_grass) {
    for (const Tuft& t : TUFTS) {
        std::vector<uint8_t> glb = tuft(t);
        if (glb.empty()) return ag::fail("models_grass", std::string("no model ") + t.name);
        if (!out.write(std::string("models/") + t.name + ".glb", glb)) return false;
    }
    return true;
}
