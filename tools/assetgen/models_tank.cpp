// The battle tank: a 7.2 m hull in sand paint with a sloped glacis, side skirts and engine
// deck, six road wheels a side on tracks 0.62 m wide, a rear sprocket and front idler, three
// return rollers; a wide, flat turret with a long 5.2 m gun, a bore evacuator and a muzzle
// brake, a coaxial gun, a commander's cupola and smoke dischargers. The game reads the turret,
// gun, barrel, breech, muzzle and sight nodes, the running gear, "TrackLink", the seat, exit,
// light and dial markers and the "COL_" boxes by name.
#include <cmath>
#include <string>

#include "kit.h"
#include "model_builder.h"

namespace {
using namespace ag;

constexpr float PI = 3.14159265358979323846f;
constexpr float TX = 1.42f;        // track centre off the middle
constexpr float WHEEL_R = 0.34f;
constexpr float WHEEL_Y = 0.41f;   // road wheel centres: 0.07 m of track under them
constexpr float TRACK_W = 0.62f;

quat from_up(const vec3& dir) {
    const vec3 d = glm::normalize(dir), up(0, 1, 0);
    const vec3 axis = glm::cross(up, d);
    const float s = glm::length(axis);
    if (s < 1e-6f) return d.y > 0.0f ? quat(1, 0, 0, 0) : glm::angleAxis(PI, vec3(1, 0, 0));
    return glm::angleAxis(std::atan2(s, glm::dot(up, d)), axis / s);
}

// A road wheel, sprocket, idler or roller on an axle along X, with a bright spoke so that its
// turning shows.
MeshBuilder wheel_mesh(float r, float w, float side, bool teeth) {
    MeshBuilder mb;
    const quat across = from_up(vec3(1, 0, 0));
    mb.cylinder(teeth ? "metal_tank_dark" : "rubber_tank", r, w, 20, place(vec3(0), across));
    mb.cylinder("paint_tank", r * 0.72f, w + 0.02f, 16, place(vec3(0), across));
    mb.cylinder("metal_tank_dark", r * 0.22f, w + 0.06f, 10, place(vec3(side * 0.01f, 0, 0), across));
    mb.box("paint_tank_light", vec3(w + 0.04f, r * 1.3f, 0.05f));
    if (teeth)
        for (int i = 0; i < 10; ++i) {
            const float a = 2.0f * PI * float(i) / 10.0f;
            mb.box("metal_tank_dark", vec3(w * 0.5f, 0.07f, 0.08f),
                   place(vec3(0, std::cos(a) * (r + 0.03f), std::sin(a) * (r + 0.03f)), glm::angleAxis(-a, vec3(1, 0, 0))));
        }
    return mb;
}

void hull_mesh(MeshBuilder& mb) {
    // The lower hull between the tracks, the upper hull over them.
    mb.bevel_box("paint_tank", vec3(2.1f, 0.75f, 6.6f), 0.05f, place(vec3(0, 0.95f, 0)));
    mb.bevel_box("paint_tank", vec3(3.5f, 0.45f, 6.2f), 0.04f, place(vec3(0, 1.5f, -0.35f)));
    // Glacis: the sloped front plate and the lower nose.
    mb.wedge("paint_tank", vec3(3.5f, 0.45f, 1.1f), place(vec3(0, 1.5f, 3.3f)));
    mb.bevel_box("paint_tank", vec3(2.1f, 0.5f, 0.5f), 0.05f, place(vec3(0, 0.95f, 3.35f), glm::angleAxis(0.5f, vec3(1, 0, 0))));
    // Side skirts over the upper run of the tracks, the wheels showing below them.
    for (float s : {1.0f, -1.0f}) {
        mb.bevel_box("paint_tank_dark", vec3(0.06f, 0.45f, 6.6f), 0.02f, place(vec3(s * 1.77f, 1.12f, 0.1f)));
        mb.box("metal_tank_dark", vec3(0.7f, 0.04f, 7.0f), place(vec3(s * TX, 1.27f, 0.0f)));  // track guard
        // A tool box and a tow cable on the fenders.
        mb.bevel_box("paint_tank_dark", vec3(0.45f, 0.3f, 0.9f), 0.02f, place(vec3(s * 1.45f, 1.45f, -2.5f)));
    }
    // Engine deck: grilles at the back, two exhaust boxes.
    for (int i = 0; i < 6; ++i)
        mb.box("metal_tank_dark", vec3(2.6f, 0.03f, 0.1f), place(vec3(0, 1.74f, -1.9f - 0.22f * float(i))));
    for (float s : {1.0f, -1.0f}) mb.bevel_box("metal_tank_dark", vec3(0.5f, 0.25f, 0.15f), 0.02f, place(vec3(s * 0.9f, 1.35f, -3.4f)));
    // The driver's hatch and periscopes forward of the turret.
    mb.cylinder("paint_tank_dark", 0.32f, 0.08f, 16, place(vec3(0.45f, 1.76f, 2.45f)));
    for (int i = -1; i <= 1; ++i) mb.box("glass_tank", vec3(0.14f, 0.06f, 0.05f), place(vec3(0.45f + 0.16f * float(i), 1.8f, 2.78f)));
    // Headlamps on the glacis.
    for (float s : {1.0f, -1.0f}) {
        mb.cylinder("metal_tank_dark", 0.11f, 0.1f, 12, place(vec3(s * 1.2f, 1.2f, 3.62f), from_up(vec3(0, 0, 1))));
        mb.cylinder("emit_tank_lamp", 0.08f, 0.02f, 12, place(vec3(s * 1.2f, 1.2f, 3.68f), from_up(vec3(0, 0, 1))));
    }
    // The driver's dials inside, under the hatch.
    mb.box("plastic_tank_black", vec3(0.6f, 0.22f, 0.02f), place(vec3(0.45f, 1.3f, 2.95f)));
}

void turret_mesh(MeshBuilder& mb) {
    // A wide, low, faceted shell with a bustle at the back.
    mb.bevel_box("paint_tank", vec3(2.7f, 0.62f, 2.6f), 0.12f, place(vec3(0, 0.31f, 0.1f)));
    mb.wedge("paint_tank", vec3(2.7f, 0.62f, 0.8f), place(vec3(0, 0.31f, 1.8f)));
    mb.bevel_box("paint_tank", vec3(2.3f, 0.5f, 1.2f), 0.08f, place(vec3(0, 0.3f, -1.7f)));
    // The mantlet round the gun.
    mb.bevel_box("paint_tank_dark", vec3(0.9f, 0.5f, 0.3f), 0.05f, place(vec3(0, 0.35f, 1.35f)));
    // Commander's cupola and the gunner's sight head.
    mb.cylinder("paint_tank_dark", 0.36f, 0.22f, 16, place(vec3(-0.6f, 0.73f, -0.3f)));
    mb.cylinder("paint_tank", 0.3f, 0.06f, 16, place(vec3(-0.6f, 0.87f, -0.3f)));
    mb.bevel_box("paint_tank_dark", vec3(0.35f, 0.3f, 0.45f), 0.03f, place(vec3(0.6f, 0.75f, 0.45f)));
    mb.box("glass_tank", vec3(0.26f, 0.16f, 0.02f), place(vec3(0.6f, 0.77f, 0.68f)));
    // Smoke dischargers, four a side, and a stowage rack on the bustle.
    for (float s : {1.0f, -1.0f}) {
        for (int i = 0; i < 4; ++i)
            mb.cylinder("metal_tank_dark", 0.05f, 0.3f, 8,
                        place(vec3(s * (1.2f + 0.04f * float(i)), 0.6f, 0.9f - 0.12f * float(i)),
                              from_up(vec3(s * 0.6f, 0.5f, 0.6f))));
    }
    mb.box("metal_tank_dark", vec3(2.3f, 0.05f, 0.05f), place(vec3(0, 0.6f, -2.3f)));
    // A whip antenna.
    mb.cylinder("metal_tank_dark", 0.012f, 2.2f, 6, place(vec3(-0.9f, 1.6f, -1.9f)));
}

const char* const TANK_SHEET = R"({
  "mass": 42000,
  "body_size": [3.6, 2.3, 7.4],
  "elevation_deg": [-8, 18],
  "wheel_radius": 0.34,
  "track": {"width": 0.62, "pitch": 0.17, "thickness": 0.07, "x_left": 1.42, "x_right": -1.42},
  "sprocket": {"radius": 0.32},
  "idler": {"radius": 0.3},
  "rollers": {"radius": 0.1}
}
)";

}  // namespace

ASSETGEN_GENERATOR(models_tank) {
    ModelBuilder m("tank");
    m.material("paint_tank", vec4(0.62f, 0.55f, 0.4f, 1.0f), 0.15f, 0.7f);
    m.material("paint_tank_dark", vec4(0.47f, 0.42f, 0.3f, 1.0f), 0.15f, 0.75f);
    m.material("paint_tank_light", vec4(0.85f, 0.8f, 0.65f, 1.0f), 0.1f, 0.7f);
    m.material("metal_tank_dark", vec4(0.2f, 0.19f, 0.17f, 1.0f), 0.5f, 0.8f);
    m.material("metal_tank_bore", vec4(0.08f, 0.08f, 0.08f, 1.0f), 0.6f, 0.6f);
    m.material("rubber_tank", vec4(0.07f, 0.07f, 0.07f, 1.0f), 0.0f, 0.95f);
    m.material("plastic_tank_black", vec4(0.05f, 0.05f, 0.05f, 1.0f), 0.0f, 0.5f);
    m.material("glass_tank", vec4(0.3f, 0.45f, 0.5f, 1.0f), 0.0f, 0.05f);
    m.material("emit_tank_lamp", vec4(1.0f, 0.95f, 0.8f, 1.0f), 0.0f, 0.3f, vec3(1.0f, 0.9f, 0.7f));

    const int body = m.node("Body");
    {
        MeshBuilder mb;
        hull_mesh(mb);
        m.set_mesh(body, mb);
    }

    // Turret, gun pivot at the trunnions, barrel along +Z with the muzzle 5.2 m ahead.
    const int turret = m.node("Turret", -1, vec3(0, 1.72f, -0.3f));
    {
        MeshBuilder mb;
        turret_mesh(mb);
        m.set_mesh(turret, mb);
    }
    const int gun = m.node("Gun", turret, vec3(0, 0.35f, 1.4f));
    const int barrel = m.node("Barrel", gun);
    {
        MeshBuilder mb;
        const quat ahead = from_up(vec3(0, 0, 1));
        mb.frustum("metal_tank_dark", 0.12f, 0.09f, 5.0f, 14, place(vec3(0, 0, 2.5f), ahead));
        mb.cylinder("paint_tank_dark", 0.17f, 0.7f, 14, place(vec3(0, 0, 2.9f), ahead));  // bore evacuator
        mb.cylinder("metal_tank_dark", 0.14f, 0.3f, 14, place(vec3(0, 0, 5.05f), ahead));  // muzzle brake
        mb.cylinder("metal_tank_bore", 0.06f, 0.02f, 10, place(vec3(0, 0, 5.21f), ahead));
        m.set_mesh(barrel, mb);
    }
    const int breech = m.node("Breech", gun, vec3(0, 0, -0.6f));
    {
        MeshBuilder mb;
        mb.box("metal_tank_dark", vec3(0.45f, 0.4f, 0.8f));
        m.set_mesh(breech, mb);
    }
    m.node("Muzzle_Main", gun, vec3(0, 0, 5.25f));
    const int coax = m.node("Muzzle_Coax", gun, vec3(-0.45f, 0.0f, 0.9f));
    {
        MeshBuilder mb;
        mb.cylinder("metal_tank_dark", 0.03f, 0.5f, 8, place(vec3(0, 0, -0.25f), from_up(vec3(0, 0, 1))));
        m.set_mesh(coax, mb);
    }
    m.node("Sight_Gunner", gun, vec3(0.6f, 0.45f, 0.2f));

    // Running gear, each part's origin at its axle.
    for (int s = 0; s < 2; ++s) {
        const float x = s == 0 ? TX : -TX, side = s == 0 ? 1.0f : -1.0f;
        const std::string l = s == 0 ? "L" : "R";
        for (int i = 0; i < 6; ++i) {
            int w = m.node("Wheel_" + l + std::to_string(i + 1), -1, vec3(x, WHEEL_Y, 2.15f - 0.86f * float(i)));
            m.set_mesh(w, wheel_mesh(WHEEL_R, 0.5f, side, false));
        }
        int sp = m.node("Sprocket_" + l, -1, vec3(x, 0.62f, -3.05f));
        m.set_mesh(sp, wheel_mesh(0.32f, 0.4f, side, true));
        int id = m.node("Idler_" + l, -1, vec3(x, 0.62f, 3.05f));
        m.set_mesh(id, wheel_mesh(0.3f, 0.4f, side, false));
        for (int i = 0; i < 3; ++i) {
            int r = m.node("Roller_" + l + std::to_string(i + 1), -1, vec3(x, 1.0f, 1.5f - 1.5f * float(i)));
            m.set_mesh(r, wheel_mesh(0.1f, 0.25f, side, false));
        }
    }
    // One track link: a plate with a grouser bar and two guide horns, across the track.
    const int link = m.node("TrackLink", -1, vec3(0, -2.0f, 0));
    {
        MeshBuilder mb;
        mb.box("metal_tank_dark", vec3(TRACK_W, 0.05f, 0.156f));
        mb.box("metal_tank_dark", vec3(TRACK_W, 0.03f, 0.04f), place(vec3(0, 0.035f, 0.0f)));
        for (float s : {0.09f, -0.09f}) mb.box("metal_tank_dark", vec3(0.04f, 0.06f, 0.1f), place(vec3(s, -0.05f, 0)));
        m.set_mesh(link, mb);
    }

    // Seats' eyes (gunner and commander turn with the turret), ways in and out, lamps.
    m.node("Eye_Driver", -1, vec3(0.45f, 1.35f, 2.6f));
    m.node("Eye_Gunner", turret, vec3(0.55f, 0.5f, 0.2f));
    m.node("Eye_Commander", turret, vec3(-0.6f, 0.8f, -0.3f));
    m.node("Exit_L", -1, vec3(2.5f, 0.05f, 1.0f));
    m.node("Exit_R", -1, vec3(-2.5f, 0.05f, 1.0f));
    m.node("Enter_Gunner", -1, vec3(2.5f, 0.05f, -0.6f));
    m.node("Light_HL", -1, vec3(1.2f, 1.2f, 3.7f));
    m.node("Light_HR", -1, vec3(-1.2f, 1.2f, 3.7f));
    for (const auto& f : {std::pair{"Flag_L", vec3(1.81f, 1.2f, -1.4f)}, std::pair{"Flag_R", vec3(-1.81f, 1.2f, -1.4f)}})
        m.node(f.first, -1, f.second);

    // The driver's dials on the panel facing him.
    const struct {
        const char* name;
        float x, y;
    } dials[] = {{"G_Speed", 0.3f, 1.33f}, {"G_Rpm", 0.6f, 1.33f}, {"G_Fuel", 0.38f, 1.24f}, {"G_Temp", 0.52f, 1.24f}};
    for (const auto& d : dials) {
        const float r = std::string(d.name) == "G_Speed" || std::string(d.name) == "G_Rpm" ? 0.05f : 0.035f;
        const vec3 at(d.x, d.y, 2.938f);
        m.node(d.name, body, at);
        m.node(std::string(d.name) + "_N", body, at + vec3(0, 0, -0.05f));
        m.node(std::string(d.name) + "_U", body, at + vec3(0, r, 0));
    }

    // Collision: hull and a turret box that is nearly square, since it does not turn.
    m.collision_box("hull", -1, vec3(0, 1.15f, 0), vec3(3.4f, 1.1f, 7.2f));
    m.collision_box("turret", -1, vec3(0, 2.0f, -0.3f), vec3(2.6f, 0.6f, 2.8f));

    auto glb = m.glb();
    std::string sheet(TANK_SHEET);
    return !glb.empty() && out.write("models/tank.glb", glb) &&
           out.write("models/tank.json", std::vector<uint8_t>(sheet.begin(), sheet.end()));
}
