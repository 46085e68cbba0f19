// The carryable items library ("items"): one root node per item kind of data/items.json, standing
// on its origin with its front toward +Z, and one "COL_" box below it that the game takes as the
// item's collision box (and as the size that has to fit a cargo slot).
#include <cmath>
#include <string>
#include <vector>

#include "kit.h"
#include "model_builder.h"

namespace {
using namespace ag;

void materials(ModelBuilder& m) {
    m.material("paint_it_olive", vec4(0.30f, 0.36f, 0.20f, 1.0f), 0.1f, 0.6f);
    m.material("paint_it_olive_dark", vec4(0.2f, 0.24f, 0.14f, 1.0f), 0.1f, 0.65f);
    m.material("paint_it_yellow", vec4(0.92f, 0.75f, 0.12f, 1.0f), 0.0f, 0.6f);
    m.material("paint_it_red", vec4(0.72f, 0.12f, 0.08f, 1.0f), 0.2f, 0.5f);
    m.material("paint_it_white", vec4(0.9f, 0.9f, 0.88f, 1.0f), 0.0f, 0.6f);
    m.material("paint_it_blue", vec4(0.16f, 0.3f, 0.55f, 1.0f), 0.2f, 0.5f);
    m.material("metal_it", vec4(0.5f, 0.51f, 0.52f, 1.0f), 0.9f, 0.45f);
    m.material("metal_it_dark", vec4(0.18f, 0.19f, 0.2f, 1.0f), 0.8f, 0.5f);
    m.material("wood_it", vec4(0.58f, 0.43f, 0.25f, 1.0f), 0.0f, 0.8f);
    m.material("wood_it_dark", vec4(0.36f, 0.25f, 0.14f, 1.0f), 0.0f, 0.85f);
    m.material("canvas_it", vec4(0.55f, 0.5f, 0.35f, 1.0f), 0.0f, 0.9f);
}

std::vector<uint8_t> items_library() {
    ModelBuilder m("items");
    materials(m);
    float slot = 0.0f;
    auto item = [&](const std::string& name) { int n = m.node(name, -1, vec3(slot, 0, 0)); slot += 3.0f; return n; };

    {  // An olive steel ammunition box with a yellow band, latches and rope handles: fits the jeep's bed.
        int n = item("Ammo_Crate");
        MeshBuilder f;
        f.bevel_box("paint_it_olive", vec3(0.62f, 0.42f, 0.42f), 0.02f, place(vec3(0, 0.21f, 0)));
        f.bevel_box("paint_it_olive_dark", vec3(0.64f, 0.05f, 0.44f), 0.01f, place(vec3(0, 0.445f, 0)));  // the lid
        f.box("paint_it_yellow", vec3(0.5f, 0.05f, 0.005f), place(vec3(0, 0.25f, 0.212f)));
        f.box("paint_it_yellow", vec3(0.5f, 0.05f, 0.005f), place(vec3(0, 0.25f, -0.212f)));
        for (int s = -1; s <= 1; s += 2) {
            f.box("metal_it", vec3(0.05f, 0.07f, 0.02f), place(vec3(0.18f * s, 0.39f, 0.22f)));
            f.box("canvas_it", vec3(0.025f, 0.03f, 0.16f), place(vec3(0.325f * s, 0.34f, 0)));
        }
        m.set_mesh(n, f);
        m.collision_box("ammo_crate", n, vec3(0, 0.235f, 0), vec3(0.64f, 0.47f, 0.44f));
    }
    {  // A red steel 200-litre drum with rolling hoops, a bung and white hazard band.
        int n = item("Fuel_Drum");
        MeshBuilder f;
        f.cylinder("paint_it_red", 0.29f, 0.88f, 20, place(vec3(0, 0.44f, 0)));
        for (float y : {0.02f, 0.3f, 0.58f, 0.86f}) f.cylinder("metal_it_dark", 0.3f, 0.035f, 20, place(vec3(0, y, 0)));
        f.cylinder("paint_it_white", 0.292f, 0.09f, 20, place(vec3(0, 0.44f, 0)));
        f.cylinder("metal_it", 0.035f, 0.03f, 8, place(vec3(0.16f, 0.89f, 0)));
        m.set_mesh(n, f);
        m.collision_box("fuel_drum", n, vec3(0, 0.445f, 0), vec3(0.6f, 0.89f, 0.6f));
    }
    {  // A white medical chest with red crosses on its sides and lid.
        int n = item("Medical_Crate");
        MeshBuilder f;
        f.bevel_box("paint_it_white", vec3(0.5f, 0.3f, 0.36f), 0.02f, place(vec3(0, 0.15f, 0)));
        for (int s = -1; s <= 1; s += 2) {
            f.box("paint_it_red", vec3(0.16f, 0.05f, 0.005f), place(vec3(0, 0.15f, 0.181f * s)));
            f.box("paint_it_red", vec3(0.05f, 0.16f, 0.005f), place(vec3(0, 0.15f, 0.181f * s)));
        }
        f.box("paint_it_red", vec3(0.16f, 0.005f, 0.05f), place(vec3(0, 0.301f, 0)));
        f.box("paint_it_red", vec3(0.05f, 0.005f, 0.16f), place(vec3(0, 0.301f, 0)));
        f.box("metal_it_dark", vec3(0.14f, 0.03f, 0.03f), place(vec3(0, 0.32f, 0)));  // the handle
        m.set_mesh(n, f);
        m.collision_box("medical_crate", n, vec3(0, 0.16f, 0), vec3(0.5f, 0.32f, 0.36f));
    }
    {  // A long wooden supply crate on skids, too heavy for one man.
        int n = item("Supply_Crate");
        MeshBuilder f;
        f.box("wood_it", vec3(1.6f, 0.7f, 0.8f), place(vec3(0, 0.45f, 0)));
        for (int s = -1; s <= 1; s += 2) {
            f.box("wood_it_dark", vec3(1.6f, 0.1f, 0.12f), place(vec3(0, 0.05f, 0.3f * s)));
            f.box("wood_it_dark", vec3(0.08f, 0.72f, 0.82f), place(vec3(0.7f * s, 0.45f, 0)));
        }
        f.box("paint_it_blue", vec3(0.7f, 0.16f, 0.005f), place(vec3(0, 0.55f, 0.403f)));
        f.box("paint_it_blue", vec3(0.7f, 0.16f, 0.005f), place(vec3(0, 0.55f, -0.403f)));
        m.set_mesh(n, f);
        m.collision_box("supply_crate", n, vec3(0, 0.4f, 0), vec3(1.62f, 0.8f, 0.84f));
    }
    return m.glb();
}

}  // namespace

ASSETGEN_GENERATOR(models_items) {
    std::vector<uint8_t> glb = items_library();
    return !glb.empty() && out.write("models/items.glb", glb);
}
