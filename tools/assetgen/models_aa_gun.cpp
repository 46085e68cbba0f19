// The anti-aircraft emplacement: a ring of sandbags open at the back around a steel pedestal,
// and on it a turning platform with the gunner's seat, a cradle with two long barrels, their
// drum magazines and flash hiders, and a ring sight before the gunner's eye. The game reads
// "AA_Yaw", "AA_Pitch", "AA_Sight", the two muzzles, "Eye_Gunner", "Exit_Gunner", "Sandbags" and
// the "COL_" boxes by name.
#include <cmath>
#include <string>

#include "kit.h"
#include "model_builder.h"

namespace {
using namespace ag;

constexpr float PI = 3.14159265358979323846f;

const char* const AA_SHEET = R"({
  "mass": 1800,
  "elevation_deg": [-5, 85],
  "sight": {"node": "AA_Sight"}
}
)";

quat from_up(const vec3& dir) {
    const vec3 d = glm::normalize(dir), up(0, 1, 0);
    const vec3 axis = glm::cross(up, d);
    const float s = glm::length(axis);
    if (s < 1e-6f) return d.y > 0.0f ? quat(1, 0, 0, 0) : glm::angleAxis(PI, vec3(1, 0, 0));
    return glm::angleAxis(std::atan2(s, glm::dot(up, d)), axis / s);
}

}  // namespace

ASSETGEN_GENERATOR(models_aa_gun) {
    ModelBuilder m("aa_gun");
    m.material("paint_aa", vec4(0.34f, 0.37f, 0.24f, 1.0f), 0.2f, 0.65f);
    m.material("paint_aa_dark", vec4(0.22f, 0.24f, 0.16f, 1.0f), 0.2f, 0.7f);
    m.material("metal_aa_barrel", vec4(0.12f, 0.12f, 0.12f, 1.0f), 0.7f, 0.45f);
    m.material("metal_aa_bright", vec4(0.55f, 0.53f, 0.48f, 1.0f), 0.8f, 0.35f);
    m.material("canvas_aa_bags", vec4(0.66f, 0.58f, 0.42f, 1.0f), 0.0f, 0.95f);
    m.material("leather_aa_seat", vec4(0.18f, 0.12f, 0.08f, 1.0f), 0.0f, 0.8f);

    // Sandbags: twelve wall pieces round a 2.4 m circle, the two at the back left out for the way in.
    const int bags = m.node("Sandbags");
    {
        MeshBuilder mb;
        for (int i = 0; i < 12; ++i) {
            if (i == 5 || i == 6) continue;
            const float a = 2.0f * PI * (float(i) + 0.5f) / 12.0f;  // 0 ahead (+Z), toward +X
            const vec3 c(std::sin(a) * 2.4f, 0.0f, std::cos(a) * 2.4f);
            const quat turn = glm::angleAxis(a, vec3(0, 1, 0));
            for (int row = 0; row < 3; ++row) {
                const float y = 0.15f + 0.3f * float(row);
                const float shift = row % 2 ? 0.2f : -0.2f;
                for (int k = -1; k <= 1; ++k)
                    mb.bevel_box("canvas_aa_bags", vec3(0.42f, 0.28f, 0.55f), 0.08f,
                                 place(c + turn * vec3(float(k) * 0.44f + shift * 0.5f, y, 0.0f), turn));
            }
            m.collision_box("bags_" + std::to_string(i), bags, c + vec3(0, 0.45f, 0), vec3(1.3f, 0.9f, 0.6f), turn);
        }
        m.set_mesh(bags, mb);
    }

    // The pedestal and its foot plate.
    const int base = m.node("Base");
    {
        MeshBuilder mb;
        mb.cylinder("paint_aa_dark", 1.0f, 0.08f, 20, place(vec3(0, 0.04f, 0)));
        mb.frustum("paint_aa", 0.8f, 0.5f, 0.92f, 20, place(vec3(0, 0.54f, 0)));
        for (int i = 0; i < 4; ++i) {
            const float a = PI * 0.5f * float(i) + PI * 0.25f;
            mb.box("paint_aa_dark", vec3(0.12f, 0.5f, 0.6f), place(vec3(std::sin(a) * 0.75f, 0.3f, std::cos(a) * 0.75f),
                                                                 glm::angleAxis(a, vec3(0, 1, 0))));
        }
        m.set_mesh(base, mb);
    }
    m.collision_box("base", -1, vec3(0, 0.6f, 0), vec3(1.5f, 1.2f, 1.5f));

    // The turning platform: ring, seat on the right, shield plates beside the cradle.
    const int yaw = m.node("AA_Yaw", -1, vec3(0, 1.0f, 0));
    {
        MeshBuilder mb;
        mb.cylinder("paint_aa", 0.75f, 0.1f, 20, place(vec3(0, 0.05f, 0)));
        mb.box("paint_aa_dark", vec3(0.5f, 0.5f, 0.5f), place(vec3(0, 0.3f, 0)));
        mb.box("leather_aa_seat", vec3(0.42f, 0.08f, 0.42f), place(vec3(0.55f, 0.2f, -0.35f)));
        mb.box("leather_aa_seat", vec3(0.42f, 0.45f, 0.08f), place(vec3(0.55f, 0.45f, -0.58f)));
        mb.box("paint_aa_dark", vec3(0.06f, 0.2f, 0.06f), place(vec3(0.55f, 0.1f, -0.35f)));
        for (float x : {0.32f, -0.32f}) mb.box("paint_aa", vec3(0.05f, 0.3f, 0.6f), place(vec3(x, 0.25f, 0.1f)));
        m.set_mesh(yaw, mb);
    }
    m.node("Eye_Gunner", yaw, vec3(0.55f, 0.6f, -0.3f));

    // The cradle turns up about the trunnions; barrels along +Z, muzzles 2.7 m ahead.
    const int pitch = m.node("AA_Pitch", yaw, vec3(0, 0.45f, 0));
    {
        MeshBuilder mb;
        const quat ahead = from_up(vec3(0, 0, 1));
        mb.box("paint_aa_dark", vec3(0.44f, 0.22f, 0.9f), place(vec3(0, -0.02f, 0.1f)));
        mb.cylinder("metal_aa_bright", 0.07f, 0.7f, 10, place(vec3(0, 0, 0), from_up(vec3(1, 0, 0))));
        for (float x : {0.18f, -0.18f}) {
            mb.box("metal_aa_barrel", vec3(0.16f, 0.2f, 0.7f), place(vec3(x, 0.02f, 0.35f)));
            mb.cylinder("metal_aa_barrel", 0.045f, 2.1f, 10, place(vec3(x, 0, 1.65f), ahead));
            mb.cylinder("metal_aa_barrel", 0.07f, 0.3f, 10, place(vec3(x, 0, 2.55f), ahead));  // flash hider
            mb.cylinder("metal_aa_bright", 0.055f, 0.6f, 10, place(vec3(x, 0, 0.95f), ahead)); // recoil sleeve
            mb.cylinder("paint_aa", 0.14f, 0.1f, 16, place(vec3(x, 0.17f, 0.3f)));           // pan magazine
        }
        m.set_mesh(pitch, mb);
    }
    m.node("Muzzle_AA_L", pitch, vec3(0.18f, 0, 2.72f));
    m.node("Muzzle_AA_R", pitch, vec3(-0.18f, 0, 2.72f));
    // A ring sight before the gunner's eye: its pivot is the eye, so that it swings up with the
    // barrels and stays on his line of sight.
    const int sight = m.node("AA_Sight", yaw, vec3(0.55f, 0.6f, -0.3f));
    {
        MeshBuilder mb;
        const float z = 0.65f;
        for (int i = 0; i < 12; ++i) {
            const float a = 2.0f * PI * float(i) / 12.0f;
            mb.box("metal_aa_barrel", vec3(0.05f, 0.012f, 0.012f),
                   place(vec3(std::cos(a) * 0.09f, std::sin(a) * 0.09f, z), glm::angleAxis(a + PI * 0.5f, vec3(0, 0, 1))));
        }
        mb.box("metal_aa_barrel", vec3(0.18f, 0.006f, 0.006f), place(vec3(0, 0, z)));
        mb.box("metal_aa_barrel", vec3(0.006f, 0.18f, 0.006f), place(vec3(0, 0, z)));
        mb.box("metal_aa_barrel", vec3(0.012f, 0.2f, 0.012f), place(vec3(0, -0.19f, z)));  // the post
        m.set_mesh(sight, mb);
    }
    m.node("Exit_Gunner", -1, vec3(0.6f, 0.05f, -3.2f));

    auto glb = m.glb();
    std::string sheet(AA_SHEET);
    return !glb.empty() && out.write("models/aa_gun.glb", glb) &&
           out.write("models/aa_gun.json", std::vector<uint8_t>(sheet.begin(), sheet.end()));
}
