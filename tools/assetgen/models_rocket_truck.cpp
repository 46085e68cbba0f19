// The rocket truck: a 7.6 m six-wheeled army lorry in dark green, a flat-nosed cab with two
// windows, a tool box and spare wheel behind it, and on the bed a turntable carrying a rack of
// twenty tubes in five columns and four rows, hinged at its rear and lifted by a rod. Four
// outrigger beams slide out with a jack at each end, and two more jacks stand behind the front
// wheels. The game reads the wheel, turret, launcher, muzzle, jack, outrigger, rod, seat, exit
// and light nodes and the "COL_" boxes by name.
// The anti-aircraft truck is the same lorry with a plain bed: a gun deck with a ring, fold-down
// sides, ammunition boxes and a "Turret" marker where the twin gun is mounted.
#include <cmath>
#include <cstdio>
#include <string>

#include "kit.h"
#include "model_builder.h"

namespace {
using namespace ag;

constexpr float PI = 3.14159265358979323846f;
constexpr float R = 0.55f;       // wheel radius
constexpr float TX = 1.0f;       // wheel centre off the middle
constexpr float TYRE_W = 0.4f;
// The rack's hinge on the turntable, and the rod's two ends.
const vec3 HINGE(0.0f, 0.45f, -1.4f);
const vec3 PIVOT(0.0f, 0.15f, -0.6f);  // on the turntable
const vec3 EYE(0.0f, 0.0f, 1.6f);      // on the rack, from the hinge

quat from_up(const vec3& dir) {
    const vec3 d = glm::normalize(dir), up(0, 1, 0);
    const vec3 axis = glm::cross(up, d);
    const float s = glm::length(axis);
    if (s < 1e-6f) return d.y > 0.0f ? quat(1, 0, 0, 0) : glm::angleAxis(PI, vec3(1, 0, 0));
    return glm::angleAxis(std::atan2(s, glm::dot(up, d)), axis / s);
}

MeshBuilder wheel_mesh(float side) {
    MeshBuilder mb;
    const quat across = from_up(vec3(1, 0, 0));
    mb.cylinder("rubber_truck", R, TYRE_W, 24, place(vec3(0), across));
    for (int i = 0; i < 14; ++i) {
        const float a = 2.0f * PI * float(i) / 14.0f;
        mb.box("rubber_truck", vec3(TYRE_W * 0.9f, 0.04f, 0.09f),
               place(vec3(0.0f, std::cos(a) * (R + 0.01f), std::sin(a) * (R + 0.01f)), glm::angleAxis(-a, vec3(1, 0, 0))));
    }
    mb.cylinder("paint_truck_dark", 0.32f, TYRE_W + 0.02f, 16, place(vec3(0), across));
    mb.cylinder("metal_truck_dark", 0.1f, TYRE_W + 0.08f, 10, place(vec3(side * 0.01f, 0, 0), across));
    mb.box("paint_truck_light", vec3(0.03f, 0.36f, 0.06f), place(vec3(side * (TYRE_W * 0.5f + 0.02f), 0, 0)));
    return mb;
}

void body_mesh(MeshBuilder& mb) {
    // Chassis rails and the bed deck.
    for (float s : {1.0f, -1.0f}) mb.box("metal_truck_dark", vec3(0.18f, 0.3f, 7.2f), place(vec3(s * 0.5f, 0.85f, 0.0f)));
    mb.bevel_box("paint_truck", vec3(2.4f, 0.14f, 5.0f), 0.02f, place(vec3(0, 1.25f, -1.2f)));
    // The cab: a box with a sloped top front, windows, a grille and lamps.
    mb.bevel_box("paint_truck", vec3(2.4f, 1.7f, 1.8f), 0.06f, place(vec3(0, 2.05f, 2.8f)));
    mb.wedge("paint_truck", vec3(2.4f, 0.3f, 0.5f), place(vec3(0, 3.05f, 3.4f)));
    mb.box("glass_truck", vec3(2.1f, 0.6f, 0.04f), place(vec3(0, 2.45f, 3.71f)));
    for (float s : {1.0f, -1.0f}) mb.box("glass_truck", vec3(0.04f, 0.55f, 0.9f), place(vec3(s * 1.21f, 2.45f, 2.9f)));
    mb.box("metal_truck_dark", vec3(1.6f, 0.5f, 0.05f), place(vec3(0, 1.5f, 3.71f)));
    for (int i = -5; i <= 5; ++i) mb.box("paint_truck", vec3(0.05f, 0.42f, 0.04f), place(vec3(float(i) * 0.14f, 1.5f, 3.73f)));
    const quat ahead = from_up(vec3(0, 0, 1));
    for (float s : {1.0f, -1.0f}) {
        mb.cylinder("metal_truck_dark", 0.13f, 0.08f, 16, place(vec3(s * 0.9f, 1.45f, 3.72f), ahead));
        mb.cylinder("emit_truck_lamp", 0.1f, 0.02f, 16, place(vec3(s * 0.9f, 1.45f, 3.77f), ahead));
        mb.box("emit_truck_tail", vec3(0.12f, 0.08f, 0.02f), place(vec3(s * 1.05f, 1.05f, -3.72f)));
        // Mudguards over the front and the tandem rear wheels.
        mb.bevel_box("paint_truck_dark", vec3(0.5f, 0.05f, 1.3f), 0.02f, place(vec3(s * TX, 1.2f, 2.6f)));
        mb.bevel_box("paint_truck_dark", vec3(0.5f, 0.05f, 2.6f), 0.02f, place(vec3(s * TX, 1.2f, -1.5f)));
        // Mirrors on arms.
        mb.box("metal_truck_dark", vec3(0.3f, 0.04f, 0.04f), place(vec3(s * 1.35f, 2.5f, 3.6f)));
        mb.box("glass_truck", vec3(0.05f, 0.3f, 0.18f), place(vec3(s * 1.5f, 2.45f, 3.6f)));
    }
    mb.bevel_box("metal_truck_dark", vec3(2.5f, 0.2f, 0.2f), 0.03f, place(vec3(0, 0.95f, 3.8f)));  // front bumper
    // A tool box and the spare wheel behind the cab, a white stripe on the doors.
    mb.bevel_box("paint_truck_dark", vec3(2.2f, 0.6f, 0.4f), 0.03f, place(vec3(0, 1.62f, 1.65f)));
    mb.cylinder("rubber_truck", R, TYRE_W, 20, place(vec3(0, 2.05f, 1.3f), from_up(vec3(0, 0, 1))));
    for (float s : {1.0f, -1.0f}) mb.box("paint_truck_light", vec3(0.02f, 0.12f, 1.2f), place(vec3(s * 1.215f, 1.8f, 2.8f)));
}

void turret_mesh(MeshBuilder& mb) {
    mb.cylinder("metal_truck_dark", 0.95f, 0.2f, 24, place(vec3(0, 0.1f, -0.6f)));
    mb.bevel_box("paint_truck", vec3(1.5f, 0.35f, 1.8f), 0.04f, place(vec3(0, 0.3f, -0.9f)));
    // The hinge brackets and the rod's cylinder base.
    for (float s : {1.0f, -1.0f}) mb.box("metal_truck_dark", vec3(0.12f, 0.4f, 0.3f), place(HINGE + vec3(s * 0.85f, -0.1f, 0.0f)));
    mb.cylinder("metal_truck_dark", 0.14f, 0.3f, 12, place(PIVOT, from_up(vec3(1, 0, 0))));
}

void rack_mesh(MeshBuilder& mb) {
    // Twenty tubes from the hinge forward, bound by three frames, with a side rail.
    const quat ahead = from_up(vec3(0, 0, 1));
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 5; ++col) {
            const vec3 c(-0.6f + 0.3f * float(col), 0.25f + 0.2f * float(row), 1.55f);
            mb.cylinder("metal_truck_tube", 0.085f, 3.1f, 12, place(c, ahead));
        }
    for (float z : {0.2f, 1.55f, 2.9f}) mb.bevel_box("paint_truck", vec3(1.7f, 0.95f, 0.12f), 0.02f, place(vec3(0, 0.55f, z)));
    for (float s : {1.0f, -1.0f}) mb.box("paint_truck_dark", vec3(0.06f, 0.95f, 3.0f), place(vec3(s * 0.85f, 0.55f, 1.55f)));
    mb.box("paint_truck_dark", vec3(1.7f, 0.08f, 3.0f), place(vec3(0, 0.04f, 1.55f)));
}

const char* const TRUCK_SHEET = R"({
  "mass": 9000,
  "wheel_radius": 0.55,
  "wheelbase": 4.2,
  "jack_travel": 0.45,
  "outrigger_travel": 0.6,
  "elevation_deg": [10, 55],
  "lift": {"rod": "Lift_Rod", "cyl_pivot_turret": [0, 0.15, -0.6], "rod_eye_launcher": [0, 0, 1.6],
           "hinge_turret": [0, 0.45, -1.4]}
}
)";

// What both trucks share: the paint, the cab and bed, the six wheels, the seats' eyes, the
// ways in and out, the lamps and the cab's and bed's boxes.
void truck_chassis(ModelBuilder& m) {
    m.material("paint_truck", vec4(0.27f, 0.33f, 0.2f, 1.0f), 0.1f, 0.75f);
    m.material("paint_truck_dark", vec4(0.18f, 0.22f, 0.14f, 1.0f), 0.1f, 0.8f);
    m.material("paint_truck_light", vec4(0.85f, 0.85f, 0.8f, 1.0f), 0.1f, 0.7f);
    m.material("metal_truck_dark", vec4(0.16f, 0.16f, 0.15f, 1.0f), 0.5f, 0.7f);
    m.material("metal_truck_tube", vec4(0.36f, 0.38f, 0.3f, 1.0f), 0.3f, 0.6f);
    m.material("rubber_truck", vec4(0.06f, 0.06f, 0.06f, 1.0f), 0.0f, 0.95f);
    m.material("glass_truck", vec4(0.25f, 0.35f, 0.4f, 1.0f), 0.0f, 0.05f);
    m.material("emit_truck_lamp", vec4(1.0f, 0.95f, 0.8f, 1.0f), 0.0f, 0.3f, vec3(1.0f, 0.9f, 0.7f));
    m.material("emit_truck_tail", vec4(0.8f, 0.1f, 0.05f, 1.0f), 0.0f, 0.4f, vec3(0.6f, 0.05f, 0.02f));

    const int body = m.node("Body");
    {
        MeshBuilder mb;
        body_mesh(mb);
        m.set_mesh(body, mb);
    }
    for (const auto& [name, z] : {std::pair{"F", 2.6f}, std::pair{"M", -0.9f}, std::pair{"R", -2.3f}})
        for (float s : {1.0f, -1.0f}) {
            const int w = m.node(std::string("Wheel_") + name + (s > 0 ? "L" : "R"), -1, vec3(s * TX, R, z));
            m.set_mesh(w, wheel_mesh(s));
        }

    // Seats' eyes, ways in and out, lamps.
    m.node("Eye_Driver", -1, vec3(0.55f, 2.35f, 2.6f));
    m.node("Eye_Passenger", -1, vec3(-0.55f, 2.35f, 2.6f));
    m.node("Exit_L", -1, vec3(2.1f, 0.05f, 2.6f));
    m.node("Exit_R", -1, vec3(-2.1f, 0.05f, 2.6f));
    m.node("Light_HL", -1, vec3(0.9f, 1.45f, 3.8f));
    m.node("Light_HR", -1, vec3(-0.9f, 1.45f, 3.8f));

    m.collision_box("cab", -1, vec3(0, 2.05f, 2.8f), vec3(2.4f, 1.7f, 1.8f));
    m.collision_box("bed", -1, vec3(0, 1.05f, -0.6f), vec3(2.4f, 0.6f, 6.4f));
}

void deck_mesh(MeshBuilder& mb) {
    // The gun deck over the rear of the bed, its ring, and low sides folded up round the bed.
    mb.bevel_box("paint_truck_dark", vec3(2.3f, 0.08f, 3.2f), 0.02f, place(vec3(0, 1.36f, -2.05f)));
    mb.cylinder("metal_truck_dark", 1.0f, 0.1f, 24, place(vec3(0, 1.43f, -1.7f)));
    for (float s : {1.0f, -1.0f}) {
        mb.bevel_box("paint_truck", vec3(0.06f, 0.45f, 4.9f), 0.01f, place(vec3(s * 1.2f, 1.55f, -1.2f)));
        for (float z : {-3.4f, -2.2f, -1.0f, 0.2f})
            mb.box("metal_truck_dark", vec3(0.08f, 0.5f, 0.08f), place(vec3(s * 1.2f, 1.55f, z)));
        // Ammunition boxes along the sides of the deck, ahead of the gun.
        for (int i = 0; i < 2; ++i)
            mb.bevel_box("metal_truck_tube", vec3(0.45f, 0.3f, 0.6f), 0.02f,
                         place(vec3(s * 0.85f, 1.55f, 0.55f - 0.7f * float(i))));
    }
    mb.bevel_box("paint_truck", vec3(2.4f, 0.45f, 0.06f), 0.01f, place(vec3(0, 1.55f, -3.65f)));
}

const char* const AA_TRUCK_SHEET = R"({
  "mass": 8200,
  "wheel_radius": 0.55,
  "wheelbase": 4.2
}
)";

}  // namespace

ASSETGEN_GENERATOR(models_rocket_truck) {
    ModelBuilder m("rocket_truck");
    truck_chassis(m);

    // The turntable and the rack: the rack points ahead over the cab at rest.
    const int turret = m.node("Turret", -1, vec3(0, 1.32f, -1.2f));
    {
        MeshBuilder mb;
        turret_mesh(mb);
        m.set_mesh(turret, mb);
    }
    const int launcher = m.node("Launcher", turret, HINGE);
    {
        MeshBuilder mb;
        rack_mesh(mb);
        m.set_mesh(launcher, mb);
    }
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 5; ++col) {
            char name[16];
            std::snprintf(name, sizeof name, "Muzzle_%02d", row * 5 + col + 1);
            m.node(name, launcher, vec3(-0.6f + 0.3f * float(col), 0.25f + 0.2f * float(row), 3.1f));
        }
    // The rod from its eye on the rack down to its pivot on the turntable.
    const int rod = m.node("Lift_Rod", launcher, EYE);
    {
        const vec3 to_pivot = PIVOT - (HINGE + EYE);
        const vec3 d = glm::normalize(to_pivot);
        MeshBuilder mb;
        mb.cylinder("metal_truck_tube", 0.05f, 1.5f, 10, place(d * 0.75f, from_up(d)));
        mb.cylinder("metal_truck_dark", 0.09f, 0.15f, 10, place(vec3(0), from_up(vec3(1, 0, 0))));
        m.set_mesh(rod, mb);
    }

    // Outrigger beams with a jack at their ends, and a jack each side behind the front wheels.
    auto jack_mesh = [] {
        MeshBuilder mb;
        mb.box("metal_truck_dark", vec3(0.16f, 0.8f, 0.16f), place(vec3(0, 0.0f, 0)));
        mb.bevel_box("paint_truck_light", vec3(0.4f, 0.06f, 0.4f), 0.01f, place(vec3(0, -0.4f, 0)));
        return mb;
    };
    for (const auto& [name, z] : {std::pair{"F", 1.5f}, std::pair{"R", -3.4f}})
        for (float s : {1.0f, -1.0f}) {
            const std::string side = s > 0 ? "L" : "R";
            const int o = m.node("Outrigger_" + std::string(name) + side, -1, vec3(s * 0.6f, 0.95f, z));
            MeshBuilder beam;
            beam.box("paint_truck_dark", vec3(1.3f, 0.16f, 0.2f), place(vec3(s * 0.35f, 0, 0)));
            m.set_mesh(o, beam);
            const int j = m.node("Jack_" + std::string(name) + side, o, vec3(s * 0.9f, -0.05f, 0));
            m.set_mesh(j, jack_mesh());
        }
    for (float s : {1.0f, -1.0f}) {
        const int j = m.node(std::string("Jack_M") + (s > 0 ? "L" : "R"), -1, vec3(s * 1.15f, 0.9f, 0.6f));
        m.set_mesh(j, jack_mesh());
    }

    m.collision_box("rack", -1, vec3(0, 2.1f, -1.1f), vec3(1.8f, 1.1f, 3.2f));

    auto glb = m.glb();
    std::string sheet(TRUCK_SHEET);
    return !glb.empty() && out.write("models/rocket_truck.glb", glb) &&
           out.write("models/rocket_truck.json", std::vector<uint8_t>(sheet.begin(), sheet.end()));
}

ASSETGEN_GENERATOR(models_aa_truck) {
    ModelBuilder m("aa_truck");
    truck_chassis(m);
    const int deck = m.node("Deck");
    {
        MeshBuilder mb;
        deck_mesh(mb);
        m.set_mesh(deck, mb);
    }
    // The twin gun stands on the ring, its base on the deck.
    m.node("Turret", -1, vec3(0, 1.48f, -1.7f));
    m.collision_box("deck", -1, vec3(0, 1.45f, -1.2f), vec3(2.4f, 0.3f, 4.9f));

    auto glb = m.glb();
    std::string sheet(AA_TRUCK_SHEET);
    return !glb.empty() && out.write("models/aa_truck.glb", glb) &&
           out.write("models/aa_truck.json", std::vector<uint8_t>(sheet.begin(), sheet.end()));
}
