// The missile truck: a 22 m eight-axled carrier in dark green with a wide cab at the front and,
// along its back, an erector hinged at the rear that carries the white heavy missile lying
// forward; a cap covers the missile's nose and swings away as the erector stands up. Four
// jacks stand at the corners. The game reads the wheel, erector, missile, cap, muzzle, jack,
// seat, exit and light nodes and the "COL_" boxes by name.
#include <cmath>
#include <string>

#include "kit.h"
#include "model_builder.h"

namespace {
using namespace ag;

constexpr float PI = 3.14159265358979323846f;
constexpr float R = 0.75f;   // wheel radius
constexpr float TX = 1.3f;   // wheel centre off the middle
constexpr float TYRE_W = 0.5f;
constexpr float AXLES[8] = {8.0f, 6.2f, 2.4f, 0.6f, -1.2f, -3.0f, -4.8f, -6.6f};
const vec3 HINGE(0.0f, 2.7f, -9.6f);
constexpr float MISSILE_LEN = 16.0f;

quat from_up(const vec3& dir) {
    const vec3 d = glm::normalize(dir), up(0, 1, 0);
    const vec3 axis = glm::cross(up, d);
    const float s = glm::length(axis);
    if (s < 1e-6f) return d.y > 0.0f ? quat(1, 0, 0, 0) : glm::angleAxis(PI, vec3(1, 0, 0));
    return glm::angleAxis(std::atan2(s, glm::dot(up, d)), axis / s);
}

MeshBuilder wheel_mesh() {
    MeshBuilder mb;
    const quat across = from_up(vec3(1, 0, 0));
    mb.cylinder("rubber_msl", R, TYRE_W, 24, place(vec3(0), across));
    mb.cylinder("paint_msl_dark", 0.42f, TYRE_W + 0.02f, 16, place(vec3(0), across));
    mb.cylinder("metal_msl", 0.12f, TYRE_W + 0.08f, 10, place(vec3(0), across));
    return mb;
}

void body_mesh(MeshBuilder& mb) {
    for (float s : {1.0f, -1.0f}) mb.box("metal_msl", vec3(0.22f, 0.4f, 20.5f), place(vec3(s * 0.6f, 1.1f, -0.4f)));
    mb.bevel_box("paint_msl", vec3(3.2f, 0.3f, 17.5f), 0.03f, place(vec3(0, 1.55f, -1.6f)));
    // The wide cab with its windows, lamps and a grille.
    mb.bevel_box("paint_msl", vec3(3.3f, 2.2f, 3.0f), 0.08f, place(vec3(0, 2.5f, 9.4f)));
    mb.box("glass_msl", vec3(2.9f, 0.8f, 0.04f), place(vec3(0, 3.0f, 10.91f)));
    for (float s : {1.0f, -1.0f}) {
        mb.box("glass_msl", vec3(0.04f, 0.7f, 1.4f), place(vec3(s * 1.66f, 3.0f, 9.6f)));
        mb.cylinder("emit_msl_lamp", 0.14f, 0.03f, 16, place(vec3(s * 1.2f, 1.8f, 10.93f), from_up(vec3(0, 0, 1))));
        mb.box("emit_msl_tail", vec3(0.16f, 0.1f, 0.02f), place(vec3(s * 1.4f, 1.3f, -10.62f)));
        mb.bevel_box("paint_msl_dark", vec3(0.6f, 0.06f, 21.0f), 0.02f, place(vec3(s * TX, 1.62f, -0.4f)));
    }
    mb.box("metal_msl", vec3(2.0f, 0.6f, 0.05f), place(vec3(0, 1.9f, 10.92f)));
    mb.bevel_box("metal_msl", vec3(3.3f, 0.25f, 0.25f), 0.03f, place(vec3(0, 1.1f, 11.0f)));
    // The hinge blocks at the rear and a rest for the erector behind the cab.
    for (float s : {1.0f, -1.0f}) mb.box("metal_msl", vec3(0.3f, 1.0f, 0.6f), place(HINGE + vec3(s * 1.1f, -0.6f, 0)));
    mb.box("metal_msl", vec3(2.2f, 0.9f, 0.4f), place(vec3(0, 2.1f, 7.4f)));
}

void erector_mesh(MeshBuilder& mb) {
    // A cradle under the missile from the hinge forward, with side beams.
    mb.bevel_box("paint_msl_dark", vec3(2.0f, 0.3f, MISSILE_LEN + 0.4f), 0.03f, place(vec3(0, -0.35f, MISSILE_LEN * 0.5f)));
    for (float s : {1.0f, -1.0f})
        mb.box("paint_msl", vec3(0.15f, 0.9f, MISSILE_LEN), place(vec3(s * 1.0f, 0.2f, MISSILE_LEN * 0.5f)));
    for (float z : {2.0f, 8.0f, 14.0f}) mb.box("metal_msl", vec3(2.1f, 0.15f, 0.3f), place(vec3(0, 1.5f, z)));
}

void missile_mesh(MeshBuilder& mb) {
    const quat ahead = from_up(vec3(0, 0, 1));
    mb.cylinder("paint_msl_white", 0.8f, MISSILE_LEN - 2.5f, 20, place(vec3(0, 0, (MISSILE_LEN - 2.5f) * 0.5f), ahead));
    mb.cone("paint_msl_white", 0.8f, 2.5f, 20, place(vec3(0, 0, MISSILE_LEN - 1.25f), ahead));
    for (float z : {3.0f, 10.0f}) mb.cylinder("paint_msl_dark", 0.82f, 0.3f, 20, place(vec3(0, 0, z), ahead));
    for (int i = 0; i < 4; ++i) {
        const quat q = glm::angleAxis(float(i) * PI * 0.5f, vec3(0, 0, 1));
        mb.box("paint_msl_dark", vec3(0.06f, 1.0f, 1.4f), place(q * vec3(0, 1.1f, 0) + vec3(0, 0, 0.8f), q));
    }
}

const char* const MSL_SHEET = R"({
  "mass": 9000,
  "wheel_radius": 0.75,
  "wheelbase": 14.6,
  "jack_travel": 0.65,
  "missile": {"node": "Missile"},
  "cap": {"node": "Cap", "axis": "x", "open_deg": 100, "sign": -1}
}
)";

}  // namespace

ASSETGEN_GENERATOR(models_missile_truck) {
    ModelBuilder m("missile_truck");
    m.material("paint_msl", vec4(0.25f, 0.31f, 0.2f, 1.0f), 0.1f, 0.75f);
    m.material("paint_msl_dark", vec4(0.16f, 0.2f, 0.13f, 1.0f), 0.1f, 0.8f);
    m.material("paint_msl_white", vec4(0.86f, 0.87f, 0.84f, 1.0f), 0.1f, 0.6f);
    m.material("metal_msl", vec4(0.16f, 0.16f, 0.15f, 1.0f), 0.5f, 0.7f);
    m.material("rubber_msl", vec4(0.06f, 0.06f, 0.06f, 1.0f), 0.0f, 0.95f);
    m.material("glass_msl", vec4(0.25f, 0.35f, 0.4f, 1.0f), 0.0f, 0.05f);
    m.material("emit_msl_lamp", vec4(1.0f, 0.95f, 0.8f, 1.0f), 0.0f, 0.3f, vec3(1.0f, 0.9f, 0.7f));
    m.material("emit_msl_tail", vec4(0.8f, 0.1f, 0.05f, 1.0f), 0.0f, 0.4f, vec3(0.6f, 0.05f, 0.02f));

    const int body = m.node("Body");
    {
        MeshBuilder mb;
        body_mesh(mb);
        m.set_mesh(body, mb);
    }
    for (int a = 0; a < 8; ++a)
        for (float s : {1.0f, -1.0f}) {
            const std::string name = a < 2 ? "Wheel_F" + std::to_string(a + 1) : "Wheel_M" + std::to_string(a + 1);
            const int w = m.node(name + (s > 0 ? "L" : "R"), -1, vec3(s * TX, R, AXLES[a]));
            m.set_mesh(w, wheel_mesh());
        }

    // The erector lies forward at rest; raised by 90 degrees about its hinge it stands upright.
    const int erector = m.node("Erector", -1, HINGE);
    {
        MeshBuilder mb;
        erector_mesh(mb);
        m.set_mesh(erector, mb);
    }
    const int missile = m.node("Missile", erector, vec3(0, 0.5f, 0.2f));
    {
        MeshBuilder mb;
        missile_mesh(mb);
        m.set_mesh(missile, mb);
    }
    m.node("Muzzle_Missile", erector, vec3(0, 0.5f, 0.2f));
    // The cap over the nose, hinged at its forward edge.
    const int cap = m.node("Cap", erector, vec3(0, 1.0f, MISSILE_LEN + 0.3f));
    {
        MeshBuilder mb;
        mb.bevel_box("paint_msl", vec3(2.1f, 1.6f, 2.8f), 0.05f, place(vec3(0, 0.0f, -1.4f)));
        m.set_mesh(cap, mb);
    }
    auto jack_mesh = [] {
        MeshBuilder mb;
        mb.box("metal_msl", vec3(0.2f, 1.0f, 0.2f), place(vec3(0)));
        mb.bevel_box("paint_msl_white", vec3(0.5f, 0.08f, 0.5f), 0.01f, place(vec3(0, -0.5f, 0)));
        return mb;
    };
    for (const auto& [name, z] : {std::pair{"F", 4.3f}, std::pair{"R", -8.4f}})
        for (float s : {1.0f, -1.0f}) {
            const int j = m.node("Jack_" + std::string(name) + (s > 0 ? "L" : "R"), -1, vec3(s * 1.75f, 1.2f, z));
            m.set_mesh(j, jack_mesh());
        }

    m.node("Eye_Driver", -1, vec3(0.7f, 3.1f, 9.6f));
    m.node("Eye_Passenger", -1, vec3(-0.7f, 3.1f, 9.6f));
    m.node("Exit_L", -1, vec3(2.6f, 0.05f, 9.4f));
    m.node("Exit_R", -1, vec3(-2.6f, 0.05f, 9.4f));
    m.node("Light_HL", -1, vec3(1.2f, 1.8f, 11.0f));
    m.node("Light_HR", -1, vec3(-1.2f, 1.8f, 11.0f));

    m.collision_box("cab", -1, vec3(0, 2.5f, 9.4f), vec3(3.3f, 2.2f, 3.0f));
    m.collision_box("bed", -1, vec3(0, 1.3f, -1.0f), vec3(3.2f, 0.8f, 19.0f));
    m.collision_box("erector", -1, HINGE + vec3(0, 0.4f, MISSILE_LEN * 0.5f), vec3(2.1f, 1.8f, MISSILE_LEN));

    auto glb = m.glb();
    std::string sheet(MSL_SHEET);
    return !glb.empty() && out.write("models/missile_truck.glb", glb) &&
           out.write("models/missile_truck.json", std::vector<uint8_t>(sheet.begin(), sheet.end()));
}
