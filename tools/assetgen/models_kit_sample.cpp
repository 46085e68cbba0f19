// A display stand that shows every look the model kit picks by material name: the thirteen
// worn kinds, glass, foliage and bark, grass, a kept and a hidden decal, and one material the
// kit leaves alone; with collision boxes on the body and on a door, a ladder box, and a
// magenta "COL_" mesh and a magenta hidden decal that must never be seen. Its sheet file
// beside it names what stands where.
#include <cmath>
#include <string>

#include "kit.h"
#include "model_builder.h"

namespace {
using namespace ag;

constexpr float DEG = 3.14159265358979323846f / 180.0f;

void sample_materials(ModelBuilder& m) {
    m.material("paint_kit", vec4(0.33f, 0.42f, 0.24f, 1.0f), 0.1f, 0.6f);
    m.material("paint_kit_white", vec4(0.95f, 0.95f, 0.95f, 1.0f), 0.0f, 0.6f);
    m.material("metal_kit", vec4(0.62f, 0.63f, 0.66f, 1.0f), 0.9f, 0.35f);
    m.material("rust_kit", vec4(0.45f, 0.25f, 0.13f, 1.0f), 0.3f, 0.9f);
    m.material("rubber_kit", vec4(0.07f, 0.07f, 0.07f, 1.0f), 0.0f, 0.95f);
    m.material("canvas_kit", vec4(0.48f, 0.45f, 0.32f, 1.0f), 0.0f, 0.9f);
    m.material("leather_kit", vec4(0.36f, 0.21f, 0.11f, 1.0f), 0.0f, 0.7f);
    m.material("plastic_kit", vec4(0.12f, 0.25f, 0.55f, 1.0f), 0.0f, 0.45f);
    m.material("concrete_kit", vec4(0.62f, 0.6f, 0.56f, 1.0f), 0.0f, 0.9f);
    m.material("corrugated_kit", vec4(0.55f, 0.57f, 0.58f, 1.0f), 0.7f, 0.5f);
    m.material("wood_kit", vec4(0.52f, 0.36f, 0.2f, 1.0f), 0.0f, 0.8f);
    m.material("plaster_kit", vec4(0.86f, 0.8f, 0.68f, 1.0f), 0.0f, 0.9f);
    m.material("rock_kit", vec4(0.5f, 0.44f, 0.37f, 1.0f), 0.0f, 0.95f);
    m.material("emit_kit", vec4(0.9f, 0.8f, 0.5f, 1.0f), 0.0f, 0.5f, vec3(1.0f, 0.75f, 0.3f));
    m.material("glass_kit", vec4(0.35f, 0.55f, 0.65f, 1.0f), 0.0f, 0.05f);
    m.material("foliage_kit", vec4(0.24f, 0.45f, 0.16f, 1.0f), 0.0f, 0.8f);
    m.material("bark_kit", vec4(0.36f, 0.27f, 0.18f, 1.0f), 0.0f, 0.95f);
    m.material("grass_kit", vec4(1.0f), 0.0f, 0.9f);
    m.material("decal_kit_dial", vec4(1.0f), 0.0f, 0.5f);
    m.material("decal_kit_flag", vec4(1.0f, 0.0f, 1.0f, 1.0f), 0.0f, 0.5f);
    m.material("chrome_kit", vec4(0.8f, 0.15f, 0.12f, 1.0f), 0.0f, 0.5f);  // no rule: left as it is
    m.material("col_kit", vec4(1.0f, 0.0f, 1.0f, 1.0f), 0.0f, 0.5f);
}

// A gauge face: a white disc with a scale and a needle; clear outside the disc.
Image dial_picture() {
    const int n = 64;
    Image img(n, n, vec4(0.0f));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float dx = (float(x) + 0.5f) / n - 0.5f, dy = (float(y) + 0.5f) / n - 0.5f;
            float r = std::sqrt(dx * dx + dy * dy);
            if (r > 0.48f) continue;
            vec4 c = r > 0.43f ? vec4(0.1f, 0.1f, 0.1f, 1.0f) : vec4(0.95f, 0.95f, 0.9f, 1.0f);
            float a = std::atan2(dy, dx);
            if (r > 0.34f && r < 0.42f && std::fmod(a + 7.0f, 0.35f) < 0.06f) c = vec4(0.1f, 0.1f, 0.1f, 1.0f);
            // The needle points up and to the right.
            float along = dx * 0.7071f - dy * 0.7071f, across = dx * 0.7071f + dy * 0.7071f;
            if (along > -0.03f && along < 0.36f && std::fabs(across) < 0.025f) c = vec4(0.8f, 0.1f, 0.05f, 1.0f);
            img.fill_rect(x, y, 1, 1, c);
        }
    return img;
}

// Grass blades: green strips that thin toward their tips; clear between them.
Image grass_picture() {
    const int w = 64, h = 64;
    Image img(w, h, vec4(0.0f));
    for (int b = 0; b < 8; ++b) {
        int x0 = 4 + b * 7;
        int top = 6 + (b * 5) % 14;
        for (int y = top; y < h; ++y) {
            float t = float(y - top) / float(h - top);
            int half = 1 + int(2.5f * t);
            float g = 0.3f + 0.12f * (1.0f - t);
            img.fill_rect(x0 + int(3.0f * (1.0f - t)) - half, y, half * 2, 1, vec4(0.2f + 0.1f * t, g, 0.1f, 1.0f));
        }
    }
    return img;
}

std::vector<uint8_t> kit_sample() {
    ModelBuilder m("kit_sample");
    sample_materials(m);
    m.texture("decal_kit_dial", dial_picture());
    m.texture("grass_kit", grass_picture());

    // "Body" and the ladder sit at the top: a box's part is found below the model root.
    int body = m.node("Body");
    MeshBuilder stand;
    // The stand: a concrete slab, plastered and corrugated walls behind.
    stand.box("concrete_kit", vec3(8.0f, 0.3f, 4.0f), place(vec3(0, 0.15f, 0)));
    stand.box("plaster_kit", vec3(2.6f, 2.0f, 0.25f), place(vec3(-2.6f, 1.3f, -1.8f)));
    stand.box("corrugated_kit", vec3(2.6f, 2.0f, 0.1f), place(vec3(0.0f, 1.3f, -1.8f)));
    stand.box("wood_kit", vec3(2.6f, 2.0f, 0.15f), place(vec3(2.6f, 1.3f, -1.8f)));
    // The middle row.
    stand.bevel_box("paint_kit", vec3(0.9f, 0.9f, 0.9f), 0.06f, place(vec3(-3.3f, 0.75f, -0.4f)));
    stand.bevel_box("paint_kit_white", vec3(0.9f, 0.9f, 0.9f), 0.06f, place(vec3(-2.2f, 0.75f, -0.4f)));
    stand.cylinder("metal_kit", 0.42f, 0.9f, 24, place(vec3(-1.1f, 0.75f, -0.4f)));
    stand.box("rust_kit", vec3(0.9f, 0.9f, 0.9f), place(vec3(0.0f, 0.75f, -0.4f)));
    stand.cylinder("rubber_kit", 0.45f, 0.3f, 24, place(vec3(1.1f, 0.75f, -0.4f), euler(90 * DEG, 0)));
    stand.box("canvas_kit", vec3(0.9f, 0.7f, 0.9f), place(vec3(2.2f, 0.65f, -0.4f)));
    stand.box("leather_kit", vec3(0.8f, 0.5f, 0.6f), place(vec3(3.3f, 0.55f, -0.4f)));
    // The front row.
    stand.box("plastic_kit", vec3(0.7f, 0.5f, 0.5f), place(vec3(-3.3f, 0.55f, 1.0f)));
    stand.sphere("rock_kit", 0.45f, 10, 6, place(vec3(-2.2f, 0.65f, 1.0f), quat(1, 0, 0, 0), vec3(1.0f, 0.75f, 0.9f)));
    stand.box("glass_kit", vec3(0.9f, 0.9f, 0.05f), place(vec3(-1.1f, 0.75f, 1.0f)));
    stand.box("metal_kit", vec3(0.12f, 0.12f, 0.6f), place(vec3(0.0f, 0.36f, 1.0f)));
    stand.sphere("emit_kit", 0.22f, 16, 8, place(vec3(0.0f, 0.62f, 1.0f)));
    stand.box("chrome_kit", vec3(0.6f, 0.6f, 0.6f), place(vec3(1.1f, 0.6f, 1.0f)));
    // A dial on a painted plate, with the hidden flag right in front of it.
    stand.box("paint_kit", vec3(0.7f, 0.7f, 0.06f), place(vec3(2.2f, 0.75f, 1.0f)));
    stand.set_uv_transform(vec2(1.0f / 0.6f, -1.0f / 0.6f), vec2(0.5f, 0.5f));
    stand.quad("decal_kit_dial", vec3(-0.3f, -0.3f, 0), vec3(0.3f, -0.3f, 0), vec3(0.3f, 0.3f, 0), vec3(-0.3f, 0.3f, 0),
               place(vec3(2.2f, 0.75f, 1.035f)));
    stand.set_uv_transform(vec2(1.0f));
    stand.quad("decal_kit_flag", vec3(-0.3f, -0.2f, 0), vec3(0.3f, -0.2f, 0), vec3(0.3f, 0.2f, 0), vec3(-0.3f, 0.2f, 0),
               place(vec3(2.2f, 0.75f, 1.1f)));
    // A bush on a trunk, with grass at its foot.
    stand.frustum("bark_kit", 0.09f, 0.06f, 0.7f, 10, place(vec3(3.3f, 0.65f, 1.0f)));
    stand.sphere("foliage_kit", 0.4f, 12, 6, place(vec3(3.3f, 1.15f, 1.0f)));
    stand.set_uv_transform(vec2(1.0f / 0.8f, -1.0f / 0.45f), vec2(0.5f, 1.0f));
    for (int i = 0; i < 3; ++i) {
        float a = float(i) * 60.0f * DEG;
        mat4 at = place(vec3(-1.1f, 0.3f, 1.65f), euler(0, a));
        stand.quad("grass_kit", vec3(-0.4f, 0, 0), vec3(0.4f, 0, 0), vec3(0.4f, 0.45f, 0), vec3(-0.4f, 0.45f, 0), at);
        stand.quad("grass_kit", vec3(0.4f, 0, 0), vec3(-0.4f, 0, 0), vec3(-0.4f, 0.45f, 0), vec3(0.4f, 0.45f, 0), at);
    }
    stand.set_uv_transform(vec2(1.0f));
    m.set_mesh(body, stand);
    m.collision_box("slab", body, vec3(0, 0.15f, 0), vec3(8.0f, 0.3f, 4.0f));
    m.collision_box("walls", body, vec3(0, 1.3f, -1.8f), vec3(7.8f, 2.0f, 0.25f));

    // A box drawn like a mesh: it goes with the other boxes and is never seen.
    int col_mesh = m.node("COL_crate", body, vec3(0.0f, 1.6f, 0.6f), quat(1, 0, 0, 0), vec3(0.5f, 0.5f, 0.5f));
    MeshBuilder crate;
    crate.box("col_kit", vec3(2.0f));
    m.set_mesh(col_mesh, crate);

    // A door leaf at the stand's right end, hinged at its back edge, with its own box.
    int door = m.node("Door_L", body, vec3(4.05f, 0.3f, -1.6f));
    MeshBuilder leaf;
    leaf.box("paint_kit", vec3(0.06f, 1.9f, 0.9f), place(vec3(0, 0.95f, 0.45f)));
    leaf.box("metal_kit", vec3(0.05f, 0.05f, 0.14f), place(vec3(0.05f, 0.95f, 0.8f)));
    m.set_mesh(door, leaf);
    m.collision_box("leaf", door, vec3(0, 0.95f, 0.45f), vec3(0.06f, 1.9f, 0.9f));

    // A ladder up the plaster wall, and its climbing box.
    int ladder = m.node("Ladder", -1, vec3(-3.4f, 0.3f, -1.6f));
    MeshBuilder rungs;
    rungs.box("metal_kit", vec3(0.05f, 2.2f, 0.05f), place(vec3(-0.22f, 1.1f, 0)));
    rungs.box("metal_kit", vec3(0.05f, 2.2f, 0.05f), place(vec3(0.22f, 1.1f, 0)));
    for (int i = 0; i < 7; ++i) rungs.box("metal_kit", vec3(0.44f, 0.04f, 0.04f), place(vec3(0, 0.2f + 0.3f * i, 0)));
    m.set_mesh(ladder, rungs);
    m.node("LADDER_wall", ladder, vec3(0, 1.1f, 0.1f), quat(1, 0, 0, 0), vec3(0.3f, 1.1f, 0.15f));
    return m.glb();
}

const char* SAMPLE_SHEET = R"({"title": "model kit sample", "rows": 3})";

}  // namespace

ASSETGEN_GENERATOR(models_kit_sample) {
    auto glb = kit_sample();
    if (glb.empty()) return false;
    std::string sheet(SAMPLE_SHEET);
    return out.write("models/kit_sample.glb", glb) &&
           out.write("models/kit_sample.json", std::vector<uint8_t>(sheet.begin(), sheet.end()));
}
