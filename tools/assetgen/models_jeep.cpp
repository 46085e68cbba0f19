// The jeep: an open four-seat field car in olive paint, 4 m long, 1.8 m wide, on 0.38 m
// wheels 2.4 m apart. Bonnet with a slotted grille and round lamps, a fold-down windscreen in
// a frame, half doors, four seats, a roll bar, a spare wheel at the back. The game reads the
// wheel, light, eye, exit, steering and dial nodes and the "COL_" boxes by name.
#include <cmath>
#include <string>

#include "kit.h"
#include "model_builder.h"

namespace {
using namespace ag;

constexpr float PI = 3.14159265358979323846f;
constexpr float R = 0.38f;        // wheel radius
constexpr float TRACK = 0.73f;    // wheel centre off the middle
constexpr float AXLE = 1.2f;      // wheel centre off the middle, along
constexpr float TYRE_W = 0.24f;

// The turn that takes +Y to a direction.
quat from_up(const vec3& dir) {
    const vec3 d = glm::normalize(dir), up(0, 1, 0);
    const vec3 axis = glm::cross(up, d);
    const float s = glm::length(axis);
    if (s < 1e-6f) return d.y > 0.0f ? quat(1, 0, 0, 0) : glm::angleAxis(PI, vec3(1, 0, 0));
    return glm::angleAxis(std::atan2(s, glm::dot(up, d)), axis / s);
}

// A wheel in its own node's frame: tyre, rim and hub on an axle along X; tread blocks so that
// its turning shows.
MeshBuilder wheel_mesh(float side) {
    MeshBuilder mb;
    const quat across = from_up(vec3(1, 0, 0));
    mb.cylinder("rubber_jeep", R, TYRE_W, 24, place(vec3(0), across));
    for (int i = 0; i < 12; ++i) {
        float a = 2.0f * PI * float(i) / 12.0f;
        vec3 at(0.0f, std::cos(a) * (R + 0.005f), std::sin(a) * (R + 0.005f));
        mb.box("rubber_jeep", vec3(TYRE_W * 0.9f, 0.03f, 0.07f), place(at, glm::angleAxis(-a, vec3(1, 0, 0))));
    }
    mb.cylinder("metal_jeep_rim", 0.22f, TYRE_W + 0.01f, 16, place(vec3(0), across));
    mb.cylinder("metal_jeep_dark", 0.08f, TYRE_W + 0.06f, 10, place(vec3(side * 0.01f, 0, 0), across));
    // Five studs, one of them bright, on the outer face.
    for (int i = 0; i < 5; ++i) {
        float a = 2.0f * PI * float(i) / 5.0f;
        mb.box(i == 0 ? "paint_jeep_white" : "metal_jeep_dark", vec3(0.03f, 0.04f, 0.04f),
               place(vec3(side * (TYRE_W * 0.5f + 0.015f), std::cos(a) * 0.14f, std::sin(a) * 0.14f)));
    }
    return mb;
}

// A seat: cushion and back, at the cushion's front centre on the floor.
void seat(MeshBuilder& mb, const vec3& at) {
    mb.bevel_box("leather_jeep", vec3(0.5f, 0.12f, 0.48f), 0.03f, place(at + vec3(0, 0.06f, -0.24f)));
    mb.bevel_box("leather_jeep", vec3(0.5f, 0.55f, 0.1f), 0.03f,
                 place(at + vec3(0, 0.36f, -0.5f), glm::angleAxis(-0.18f, vec3(1, 0, 0))));
    mb.box("metal_jeep_dark", vec3(0.42f, 0.3f, 0.36f), place(at + vec3(0, -0.15f, -0.26f)));
}

void body_mesh(MeshBuilder& mb) {
    // The tub: floor at 0.55, sides up to 1.12; the bonnet over the engine in front.
    mb.bevel_box("paint_jeep", vec3(1.66f, 0.22f, 3.7f), 0.02f, place(vec3(0, 0.61f, -0.05f)));       // floor pan
    for (float s : {1.0f, -1.0f}) {
        // Flanks: behind the doors and before them.
        mb.bevel_box("paint_jeep", vec3(0.06f, 0.5f, 1.35f), 0.02f, place(vec3(s * 0.8f, 0.87f, -1.2f)));
        mb.bevel_box("paint_jeep", vec3(0.06f, 0.5f, 0.6f), 0.02f, place(vec3(s * 0.8f, 0.87f, 0.65f)));
        // Wheel arches: flat wings over each wheel, running boards between them.
        mb.bevel_box("paint_jeep", vec3(0.3f, 0.05f, 1.0f), 0.02f, place(vec3(s * 0.78f, 1.06f, AXLE + 0.15f)));
        mb.bevel_box("paint_jeep", vec3(0.26f, 0.05f, 0.95f), 0.02f, place(vec3(s * 0.8f, 1.0f, -AXLE)));
        mb.box("metal_jeep_dark", vec3(0.18f, 0.04f, 1.25f), place(vec3(s * 0.87f, 0.52f, 0.0f)));
    }
    mb.bevel_box("paint_jeep", vec3(1.66f, 0.5f, 0.06f), 0.02f, place(vec3(0, 0.87f, -1.87f)));  // tailgate
    // Bonnet and engine bay.
    mb.bevel_box("paint_jeep", vec3(1.36f, 0.52f, 1.3f), 0.04f, place(vec3(0, 0.9f, 1.3f)));
    mb.box("paint_jeep_white", vec3(0.5f, 0.01f, 0.5f), place(vec3(0, 1.165f, 1.3f)));  // the bonnet's star plate
    // Grille with nine slots and two round lamps, bumper below.
    mb.box("metal_jeep_dark", vec3(1.2f, 0.46f, 0.05f), place(vec3(0, 0.9f, 1.96f)));
    for (int i = -4; i <= 4; ++i)
        mb.box("paint_jeep", vec3(0.05f, 0.38f, 0.04f), place(vec3(float(i) * 0.09f, 0.9f, 1.98f)));
    const quat ahead = from_up(vec3(0, 0, 1));
    for (float s : {1.0f, -1.0f}) {
        mb.cylinder("metal_jeep_rim", 0.1f, 0.06f, 16, place(vec3(s * 0.6f, 0.95f, 1.96f), ahead));
        mb.cylinder("emit_jeep_lamp", 0.08f, 0.02f, 16, place(vec3(s * 0.6f, 0.95f, 2.0f), ahead));
        // Small red lamps at the back.
        mb.box("emit_jeep_tail", vec3(0.1f, 0.08f, 0.02f), place(vec3(s * 0.66f, 0.98f, -1.91f)));
    }
    mb.bevel_box("metal_jeep_dark", vec3(1.8f, 0.12f, 0.14f), 0.02f, place(vec3(0, 0.58f, 2.02f)));   // front bumper
    mb.bevel_box("metal_jeep_dark", vec3(1.7f, 0.1f, 0.12f), 0.02f, place(vec3(0, 0.58f, -1.93f)));   // rear bumper
    // Windscreen: a frame on the scuttle, glass inside it, leaning back a little.
    const quat lean = glm::angleAxis(-0.12f, vec3(1, 0, 0));
    const vec3 screen(0, 1.44f, 0.6f);
    mb.box("metal_jeep_dark", vec3(1.5f, 0.05f, 0.05f), place(screen + lean * vec3(0, -0.28f, 0), lean));
    mb.box("metal_jeep_dark", vec3(1.5f, 0.05f, 0.05f), place(screen + lean * vec3(0, 0.28f, 0), lean));
    for (float s : {1.0f, -1.0f})
        mb.box("metal_jeep_dark", vec3(0.05f, 0.6f, 0.05f), place(screen + lean * vec3(s * 0.73f, 0, 0), lean));
    mb.box("glass_jeep", vec3(1.42f, 0.52f, 0.012f), place(screen, lean));
    // Dashboard under the screen, facing the seats; the steering column.
    mb.bevel_box("paint_jeep", vec3(1.5f, 0.22f, 0.18f), 0.02f, place(vec3(0, 1.06f, 0.52f)));
    mb.box("plastic_jeep_black", vec3(0.6f, 0.16f, 0.01f), place(vec3(0.38f, 1.06f, 0.425f)));
    // Four seats, two in front, a bench pair behind.
    seat(mb, vec3(0.38f, 0.78f, 0.0f));
    seat(mb, vec3(-0.38f, 0.78f, 0.0f));
    seat(mb, vec3(0.38f, 0.8f, -0.86f));
    seat(mb, vec3(-0.38f, 0.8f, -0.86f));
    mb.box("metal_jeep_dark", vec3(0.1f, 0.25f, 0.4f), place(vec3(0, 0.78f, -0.2f)));  // gear tunnel
    mb.cylinder("metal_jeep_dark", 0.015f, 0.3f, 8, place(vec3(0.08f, 0.98f, -0.1f), glm::angleAxis(-0.3f, vec3(1, 0, 0))));
    // Roll bar behind the rear seats.
    for (float s : {1.0f, -1.0f})
        mb.cylinder("metal_jeep_dark", 0.035f, 0.75f, 10, place(vec3(s * 0.74f, 1.47f, -1.5f)));
    mb.cylinder("metal_jeep_dark", 0.035f, 1.52f, 10, place(vec3(0, 1.84f, -1.5f), from_up(vec3(1, 0, 0))));
    // Spare wheel on the tailgate, jerrycan beside it.
    mb.cylinder("rubber_jeep", 0.34f, 0.2f, 20, place(vec3(0.25f, 0.95f, -2.0f), ahead));
    mb.cylinder("metal_jeep_rim", 0.2f, 0.21f, 16, place(vec3(0.25f, 0.95f, -2.0f), ahead));
    mb.bevel_box("paint_jeep_dark", vec3(0.17f, 0.45f, 0.3f), 0.02f, place(vec3(-0.55f, 0.95f, -2.05f)));
}

// A half door: panel and a handle, hinged at its front edge.
MeshBuilder door_mesh(float s) {
    MeshBuilder mb;
    mb.bevel_box("paint_jeep", vec3(0.05f, 0.45f, 0.82f), 0.02f, place(vec3(0, 0, -0.41f)));
    mb.box("metal_jeep_dark", vec3(0.03f, 0.03f, 0.12f), place(vec3(s * 0.035f, 0.1f, -0.68f)));
    mb.box("paint_jeep_dark", vec3(0.052f, 0.07f, 0.78f), place(vec3(0, 0.2f, -0.41f)));  // top rail
    return mb;
}

MeshBuilder steering_mesh() {
    MeshBuilder mb;
    std::vector<vec2> ring;
    for (int i = 0; i <= 12; ++i) {
        float a = 2.0f * PI * float(i) / 12.0f;
        ring.emplace_back(0.19f + 0.018f * std::cos(a), 0.018f * std::sin(a));
    }
    mb.lathe("plastic_jeep_black", ring, 24);
    mb.cylinder("plastic_jeep_black", 0.035f, 0.05f, 12);
    for (int i = 0; i < 3; ++i) {
        float a = 2.0f * PI * float(i) / 3.0f + PI / 2.0f;
        mb.box("metal_jeep_dark", vec3(0.19f, 0.015f, 0.025f),
               place(vec3(std::cos(a) * 0.1f, 0, std::sin(a) * 0.1f), glm::angleAxis(-a, vec3(0, 1, 0))));
    }
    return mb;
}

const char* const JEEP_SHEET = R"({
  "mass": 1700,
  "wheel_radius": 0.38,
  "wheelbase": 2.4,
  "wheels": {"Wheel_FL": {}, "Wheel_FR": {}, "Wheel_RL": {}, "Wheel_RR": {}},
  "flag_spots": [[0.84, 0.88, -1.2, 1, 0.42, 0.28], [-0.84, 0.88, -1.2, -1, 0.42, 0.28]]
}
)";

}  // namespace

ASSETGEN_GENERATOR(models_jeep) {
    ModelBuilder m("jeep");
    m.material("paint_jeep", vec4(0.32f, 0.35f, 0.2f, 1.0f), 0.1f, 0.65f);
    m.material("paint_jeep_dark", vec4(0.2f, 0.22f, 0.13f, 1.0f), 0.1f, 0.7f);
    m.material("paint_jeep_white", vec4(0.9f, 0.9f, 0.86f, 1.0f), 0.0f, 0.6f);
    m.material("metal_jeep_dark", vec4(0.16f, 0.16f, 0.15f, 1.0f), 0.8f, 0.5f);
    m.material("metal_jeep_rim", vec4(0.42f, 0.43f, 0.38f, 1.0f), 0.8f, 0.45f);
    m.material("rubber_jeep", vec4(0.06f, 0.06f, 0.06f, 1.0f), 0.0f, 0.95f);
    m.material("leather_jeep", vec4(0.3f, 0.2f, 0.12f, 1.0f), 0.0f, 0.7f);
    m.material("plastic_jeep_black", vec4(0.05f, 0.05f, 0.05f, 1.0f), 0.0f, 0.5f);
    m.material("glass_jeep", vec4(0.45f, 0.6f, 0.65f, 1.0f), 0.0f, 0.05f);
    m.material("emit_jeep_lamp", vec4(1.0f, 0.95f, 0.8f, 1.0f), 0.0f, 0.3f, vec3(1.0f, 0.9f, 0.7f));
    m.material("emit_jeep_tail", vec4(0.7f, 0.05f, 0.03f, 1.0f), 0.0f, 0.4f, vec3(0.5f, 0.02f, 0.01f));

    const int body = m.node("Body");
    MeshBuilder mb;
    body_mesh(mb);
    m.set_mesh(body, mb);

    for (float s : {1.0f, -1.0f}) {
        int door = m.node(s > 0 ? "Door_L" : "Door_R", body, vec3(s * 0.8f, 0.88f, 0.34f));
        m.set_mesh(door, door_mesh(s));
    }

    // The wheels: each node's origin is the wheel centre; its mesh turns with it.
    for (const char* name : {"Wheel_FL", "Wheel_FR", "Wheel_RL", "Wheel_RR"}) {
        std::string n(name);
        float x = n.back() == 'L' ? TRACK : -TRACK;
        float z = n.find('F') != std::string::npos ? AXLE : -AXLE;
        int w = m.node(n, -1, vec3(x, R, z));
        m.set_mesh(w, wheel_mesh(x > 0 ? 1.0f : -1.0f));
    }

    // Steering: the wheel faces the driver on a column leaning back from the dashboard.
    const vec3 wheel_at(0.38f, 1.2f, 0.3f), axis_at(0.38f, 1.0f, 0.55f);
    int sw = m.node("SteeringWheel", -1, wheel_at, from_up(wheel_at - axis_at));
    m.set_mesh(sw, steering_mesh());
    int column = m.node("SteeringAxis", -1, axis_at);
    {
        MeshBuilder cm;
        vec3 d = wheel_at - axis_at;
        cm.cylinder("metal_jeep_dark", 0.022f, glm::length(d), 8, place(d * 0.5f, from_up(d)));
        m.set_mesh(column, cm);
    }

    // Headlights, seats' eyes, ways in and out.
    m.node("Light_HL", -1, vec3(0.6f, 0.95f, 1.95f));
    m.node("Light_HR", -1, vec3(-0.6f, 0.95f, 1.95f));
    m.node("Eye_Driver", -1, vec3(0.38f, 1.38f, -0.25f));
    m.node("Eye_Passenger", -1, vec3(-0.38f, 1.38f, -0.25f));
    m.node("Eye_Rear_L", -1, vec3(0.38f, 1.42f, -1.1f));
    m.node("Eye_Rear_R", -1, vec3(-0.38f, 1.42f, -1.1f));
    m.node("Exit_L", -1, vec3(1.6f, 0.05f, -0.2f));
    m.node("Exit_R", -1, vec3(-1.6f, 0.05f, -0.2f));
    m.node("EnterRear_L", -1, vec3(1.6f, 0.05f, -1.1f));
    m.node("EnterRear_R", -1, vec3(-1.6f, 0.05f, -1.1f));

    // Dials on the dashboard's face toward the driver: centre, normal and up markers.
    const float dial = 0.045f;
    const struct {
        const char* name;
        float x, y;
    } dials[] = {{"G_Speed", 0.52f, 1.08f}, {"G_Rpm", 0.25f, 1.08f}, {"G_Fuel", 0.12f, 1.06f},
                 {"G_Temp", 0.64f, 1.06f}, {"G_Oil", -0.02f, 1.06f}};
    for (const auto& d : dials) {
        const float r = std::string(d.name) == "G_Speed" || std::string(d.name) == "G_Rpm" ? dial : dial * 0.7f;
        vec3 at(d.x, d.y, 0.418f);
        m.node(d.name, body, at);
        m.node(std::string(d.name) + "_N", body, at + vec3(0, 0, -0.05f));
        m.node(std::string(d.name) + "_U", body, at + vec3(0, r, 0));
    }

    // Collision: the tub, the bonnet, the windscreen, the roll bar's top.
    m.collision_box("body", -1, vec3(0, 0.82f, -0.05f), vec3(1.75f, 0.62f, 3.9f));
    m.collision_box("bonnet", -1, vec3(0, 1.2f, 1.3f), vec3(1.4f, 0.14f, 1.3f));
    m.collision_box("screen", -1, vec3(0, 1.45f, 0.6f), vec3(1.5f, 0.6f, 0.08f));
    m.collision_box("rollbar", -1, vec3(0, 1.5f, -1.5f), vec3(1.55f, 0.75f, 0.1f));

    auto glb = m.glb();
    std::string sheet(JEEP_SHEET);
    return !glb.empty() && out.write("models/jeep.glb", glb) &&
           out.write("models/jeep.json", std::vector<uint8_t>(sheet.begin(), sheet.end()));
}
