// The armory: an open-fronted shed on a concrete floor, facing +Z, with a long rack bench and
// a shelf along the back wall. Every solid part has its "COL_" box; "Slot_0".."Slot_15" mark
// where the racks show one piece each (eight on the bench, eight on the shelf above it).
#include <string>

#include "kit.h"
#include "model_builder.h"

namespace {
using namespace ag;

constexpr float W = 10.0f, D = 6.0f, H = 3.2f, T = 0.2f;

}  // namespace

ASSETGEN_GENERATOR(models_armory) {
    ModelBuilder m("armory");
    m.material("concrete_arm", vec4(0.52f, 0.5f, 0.46f, 1.0f), 0.0f, 0.9f);
    m.material("plank_arm", vec4(0.46f, 0.34f, 0.2f, 1.0f), 0.0f, 0.85f);
    m.material("sheet_arm", vec4(0.3f, 0.36f, 0.25f, 1.0f), 0.2f, 0.6f);
    m.material("roof_arm", vec4(0.24f, 0.27f, 0.22f, 1.0f), 0.2f, 0.65f);
    m.material("stripe_arm", vec4(0.85f, 0.66f, 0.12f, 1.0f), 0.0f, 0.6f);
    int body = m.node("Body");
    MeshBuilder mesh;
    int boxes = 0;
    auto solid = [&](const std::string& mat, const vec3& size, const vec3& c) {
        mesh.box(mat, size, place(c));
        m.collision_box("armory" + std::to_string(boxes++), body, c, size);
    };
    solid("concrete_arm", vec3(W + 0.6f, 0.2f, D + 0.6f), vec3(0.0f, 0.1f, 0.0f));
    solid("sheet_arm", vec3(W, H, T), vec3(0.0f, 0.2f + H * 0.5f, -D * 0.5f + T * 0.5f));
    for (float x : {-W * 0.5f + T * 0.5f, W * 0.5f - T * 0.5f})
        solid("sheet_arm", vec3(T, H, D), vec3(x, 0.2f + H * 0.5f, 0.0f));
    solid("roof_arm", vec3(W + 0.6f, 0.15f, D + 0.8f), vec3(0.0f, 0.2f + H + 0.075f, 0.2f));
    // The bench and the shelf above it, along the back wall.
    solid("plank_arm", vec3(W - 1.2f, 0.08f, 0.9f), vec3(0.0f, 1.0f, -D * 0.5f + 0.75f));
    for (float x : {-4.0f, 0.0f, 4.0f}) solid("plank_arm", vec3(0.1f, 0.76f, 0.8f), vec3(x, 0.58f, -D * 0.5f + 0.75f));
    solid("plank_arm", vec3(W - 1.2f, 0.06f, 0.45f), vec3(0.0f, 1.75f, -D * 0.5f + 0.45f));
    // A yellow band over the open front tells the building apart from a plain hangar.
    mesh.box("stripe_arm", vec3(W + 0.62f, 0.35f, 0.05f), place(vec3(0.0f, 0.2f + H - 0.2f, D * 0.5f + 0.62f)));
    m.set_mesh(body, mesh);
    for (int i = 0; i < 16; ++i) {
        bool bench = i < 8;
        float x = -3.5f + float(i % 8);
        vec3 at = bench ? vec3(x, 1.04f, -D * 0.5f + 0.85f) : vec3(x, 1.78f, -D * 0.5f + 0.45f);
        m.node("Slot_" + std::to_string(i), -1, at);
    }
    auto glb = m.glb();
    return !glb.empty() && out.write("models/armory.glb", glb);
}
