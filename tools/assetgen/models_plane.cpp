// The cargo plane: a high-winged twin-turboprop transport in grey-green paint, 23.8 m long with
// a 29 m wing, a round fuselage over a flat cabin floor at 1.45 m, an upswept tail with a rear
// ramp that drops to the ground, two hinged side doors forward, gear that folds into the
// fuselage and its sponsons, and a cockpit with two seats, yokes, throttles and six dials. The
// game reads the parts, seats, gear, dial markers and the "COL_" boxes by name.
#include <cmath>
#include <string>

#include "kit.h"
#include "model_builder.h"

namespace {
using namespace ag;

constexpr float PI = 3.14159265358979323846f;
constexpr float FLOOR = 1.45f;
constexpr float FUS_Y = 2.9f;      // the fuselage's axis
constexpr float FUS_R = 1.6f;
constexpr float WING_Y = 4.6f;
constexpr float ENGINE_X = 4.6f;
constexpr float RAMP_Z = -5.6f;    // the ramp's hinge at the floor's rear edge
constexpr float RAMP_LEN = 5.4f;
constexpr float RAMP_UP = 10.0f * PI / 180.0f;  // closed, the ramp slopes up with the tail
constexpr float DOOR_Z = 6.8f;     // the side doors' front hinges; they are 0.8 m wide

quat from_up(const vec3& dir) {
    const vec3 d = glm::normalize(dir), up(0, 1, 0);
    const vec3 axis = glm::cross(up, d);
    const float s = glm::length(axis);
    if (s < 1e-6f) return d.y > 0.0f ? quat(1, 0, 0, 0) : glm::angleAxis(PI, vec3(1, 0, 0));
    return glm::angleAxis(std::atan2(s, glm::dot(up, d)), axis / s);
}

void fuselage_mesh(MeshBuilder& mb) {
    const quat ahead = from_up(vec3(0, 0, 1));
    // The barrel from the ramp to the cockpit, open at the back so the hold shows over the
    // lowered ramp, with its lining facing in.
    mb.frustum("paint_plane", FUS_R, FUS_R, 13.0f, 24, place(vec3(0, FUS_Y, 1.1f), ahead), false);
    mb.frustum("paint_plane_inside", FUS_R - 0.05f, FUS_R - 0.05f, 13.0f, 24,
               place(vec3(0, FUS_Y, 1.1f), from_up(vec3(0, 0, -1)), vec3(-1, 1, 1)), false);
    // The cockpit: low sides and nose under a glazed canopy, so the pilots look out ahead.
    for (float s : {1.0f, -1.0f}) {
        mb.box("paint_plane", vec3(0.12f, 2.0f, 2.6f), place(vec3(s * 1.44f, 2.3f, 8.9f)));
        mb.box("glass_plane", vec3(0.05f, 0.9f, 2.2f), place(vec3(s * 1.4f, 3.75f, 8.9f)));
        mb.box("paint_plane", vec3(0.14f, 0.12f, 2.6f), place(vec3(s * 1.42f, 4.25f, 8.9f)));
    }
    mb.box("paint_plane_dark", vec3(0.05f, 0.05f, 1.5f), place(vec3(0, 3.82f, 9.55f), glm::angleAxis(0.74f, vec3(1, 0, 0))));
    mb.box("paint_plane", vec3(2.9f, 0.12f, 1.4f), place(vec3(0, 4.3f, 8.3f)));
    mb.box("glass_plane", vec3(2.8f, 0.05f, 1.5f), place(vec3(0, 3.8f, 9.55f), glm::angleAxis(0.74f, vec3(1, 0, 0))));
    mb.bevel_box("paint_plane", vec3(2.9f, 2.0f, 0.9f), 0.15f, place(vec3(0, 2.3f, 10.5f)));
    mb.frustum("paint_plane", 1.0f, 0.35f, 1.2f, 20, place(vec3(0, 2.2f, 11.5f), ahead));
    // The tail boom sweeps up from over the ramp to the fin.
    const vec3 a(0, FUS_Y + 0.5f, -5.4f), b(0, 4.6f, -11.6f);
    mb.frustum("paint_plane", FUS_R * 0.85f, 0.45f, glm::length(b - a), 20, place((a + b) * 0.5f, from_up(b - a)), false);
    // The floor and the flat belly, the sponsons the main gear folds into.
    mb.box("metal_plane_floor", vec3(2.7f, 0.06f, 15.4f), place(vec3(0, FLOOR - 0.03f, 2.15f)));
    mb.box("paint_plane_dark", vec3(2.8f, 0.1f, 0.06f), place(vec3(0, 1.3f, 7.6f)));
    mb.bevel_box("paint_plane_dark", vec3(2.6f, 0.3f, 15.0f), 0.08f, place(vec3(0, 1.3f, 2.1f)));
    for (float s : {1.0f, -1.0f}) mb.bevel_box("paint_plane_dark", vec3(0.8f, 1.3f, 4.2f), 0.2f, place(vec3(s * 1.75f, 1.75f, -0.6f)));
    // Cabin windows, a row a side, and a stripe under them.
    for (float s : {1.0f, -1.0f}) {
        for (int i = 0; i < 6; ++i) mb.box("glass_plane", vec3(0.04f, 0.3f, 0.3f), place(vec3(s * FUS_R, 3.3f, 4.6f - 1.6f * float(i))));
        mb.box("paint_plane_stripe", vec3(0.03f, 0.15f, 12.4f), place(vec3(s * (FUS_R + 0.005f), 2.6f, 1.1f)));
    }
    // The wing and its engine nacelles.
    mb.bevel_box("paint_plane", vec3(29.0f, 0.3f, 3.0f), 0.1f, place(vec3(0, WING_Y, 0.5f)));
    for (float s : {1.0f, -1.0f}) {
        mb.cylinder("paint_plane_dark", 0.6f, 5.0f, 16, place(vec3(s * ENGINE_X, WING_Y - 0.65f, 1.3f), ahead));
        mb.frustum("metal_plane", 0.6f, 0.25f, 0.8f, 16, place(vec3(s * ENGINE_X, WING_Y - 0.65f, 4.2f), ahead));
        mb.cylinder("metal_plane_dark", 0.25f, 0.4f, 10, place(vec3(s * ENGINE_X, WING_Y - 0.85f, -1.3f), ahead));
    }
    // Tailplane and fin.
    mb.bevel_box("paint_plane", vec3(9.0f, 0.2f, 2.0f), 0.05f, place(vec3(0, 5.5f, -10.0f)));
    mb.bevel_box("paint_plane", vec3(0.25f, 4.0f, 2.5f), 0.05f, place(vec3(0, 6.5f, -10.5f)));
    // Inside: a bulkhead behind the cockpit with a doorway, benches along the walls.
    for (float s : {1.0f, -1.0f}) {
        mb.box("paint_plane_inside", vec3(0.9f, 2.6f, 0.06f), place(vec3(s * 0.9f, 2.75f, 7.4f)));
        mb.box("canvas_plane", vec3(0.45f, 0.08f, 9.0f), place(vec3(s * 1.1f, 1.95f, 0.0f)));
    }
    // The instrument panel before the seats.
    mb.box("plastic_plane_black", vec3(2.2f, 0.5f, 0.06f), place(vec3(0, 3.2f, 9.6f)));
    for (float s : {1.0f, -1.0f}) mb.bevel_box("canvas_plane", vec3(0.5f, 0.12f, 0.5f), 0.03f, place(vec3(s * 0.55f, 2.55f, 8.6f)));
}

const char* const PLANE_SHEET = R"({
  "mass": 21000,
  "wing_area": 75,
  "ramp_open_deg": 26,
  "floor_y": 1.45,
  "center_of_mass": [0, 2.2, 0],
  "span": 29,
  "length": 23.8,
  "doors": [
    {"name": "Door_L", "open_deg": 100, "hinge": [1.45, 1.45, 6.8]},
    {"name": "Door_R", "open_deg": -100, "hinge": [-1.45, 1.45, 6.8]}
  ],
  "gear": {"nose": {"radius": 0.45}, "main_left": {"radius": 0.6}, "main_right": {"radius": 0.6}},
  "gear_retract": {
    "time_s": 7, "doors_time_s": 1.5,
    "nose": {"node": "Strut_Nose", "retract_deg": 90,
             "doors": [{"node": "GearDoor_Nose_L", "axis": "z", "open_deg": 90},
                       {"node": "GearDoor_Nose_R", "axis": "z", "open_deg": -90}]},
    "main_left": {"node": "Strut_ML", "retract_deg": 90,
                  "doors": [{"node": "GearDoor_ML", "axis": "z", "open_deg": 90}]},
    "main_right": {"node": "Strut_MR", "retract_deg": 90,
                   "doors": [{"node": "GearDoor_MR", "axis": "z", "open_deg": -90}]}
  },
  "cargo_hold": {"floor_width": 2.37, "z_from": -6, "z_to": 5}
}
)";

}  // namespace

ASSETGEN_GENERATOR(models_plane) {
    ModelBuilder m("cargo_plane");
    m.material("paint_plane", vec4(0.46f, 0.5f, 0.42f, 1.0f), 0.15f, 0.6f);
    m.material("paint_plane_dark", vec4(0.33f, 0.36f, 0.3f, 1.0f), 0.15f, 0.7f);
    m.material("paint_plane_stripe", vec4(0.85f, 0.82f, 0.7f, 1.0f), 0.1f, 0.6f);
    m.material("paint_plane_inside", vec4(0.6f, 0.62f, 0.58f, 1.0f), 0.05f, 0.8f);
    m.material("metal_plane", vec4(0.62f, 0.63f, 0.62f, 1.0f), 0.7f, 0.4f);
    m.material("metal_plane_dark", vec4(0.18f, 0.18f, 0.18f, 1.0f), 0.6f, 0.6f);
    m.material("metal_plane_floor", vec4(0.4f, 0.4f, 0.38f, 1.0f), 0.6f, 0.7f);
    m.material("rubber_plane", vec4(0.06f, 0.06f, 0.06f, 1.0f), 0.0f, 0.95f);
    m.material("canvas_plane", vec4(0.42f, 0.4f, 0.3f, 1.0f), 0.0f, 0.9f);
    m.material("glass_plane", vec4(0.25f, 0.35f, 0.42f, 1.0f), 0.0f, 0.05f);
    m.material("plastic_plane_black", vec4(0.05f, 0.05f, 0.05f, 1.0f), 0.0f, 0.5f);
    m.material("paint_plane_blade", vec4(0.12f, 0.12f, 0.12f, 1.0f), 0.2f, 0.6f);
    m.material("paint_plane_tip", vec4(0.9f, 0.75f, 0.1f, 1.0f), 0.1f, 0.5f);

    const quat ahead = from_up(vec3(0, 0, 1));
    const int body = m.node("Body");
    {
        MeshBuilder mb;
        fuselage_mesh(mb);
        m.set_mesh(body, mb);
    }

    // The ramp: hinged about X at the floor's rear edge, sloping up with the tail when shut.
    const int ramp = m.node("Ramp", -1, vec3(0, FLOOR, RAMP_Z), glm::angleAxis(RAMP_UP, vec3(1, 0, 0)));
    {
        MeshBuilder mb;
        mb.box("metal_plane_floor", vec3(2.6f, 0.12f, RAMP_LEN), place(vec3(0, -0.06f, -RAMP_LEN / 2.0f)));
        mb.box("paint_plane_dark", vec3(2.9f, 0.5f, RAMP_LEN), place(vec3(0, -0.35f, -RAMP_LEN / 2.0f)));
        for (int i = 1; i < 9; ++i) mb.box("metal_plane_dark", vec3(2.4f, 0.03f, 0.06f), place(vec3(0, 0.01f, -0.6f * float(i))));
        m.set_mesh(ramp, mb);
    }
    m.collision_box("ramp", ramp, vec3(0, -0.1f, -RAMP_LEN / 2.0f), vec3(2.7f, 0.2f, RAMP_LEN));

    // Side doors: hinged about Y at their front edge, 0.8 m wide, opening outward.
    for (float s : {1.0f, -1.0f}) {
        const std::string n = s > 0.0f ? "Door_L" : "Door_R";
        const int d = m.node(n, -1, vec3(s * 1.45f, FLOOR, DOOR_Z));
        MeshBuilder mb;
        mb.box("paint_plane", vec3(0.08f, 1.85f, 0.8f), place(vec3(s * 0.06f, 0.925f, -0.4f)));
        mb.box("glass_plane", vec3(0.1f, 0.3f, 0.3f), place(vec3(s * 0.06f, 1.5f, -0.4f)));
        mb.box("metal_plane_dark", vec3(0.12f, 0.05f, 0.15f), place(vec3(s * 0.1f, 1.0f, -0.65f)));
        m.set_mesh(d, mb);
        m.collision_box("door_" + std::string(s > 0.0f ? "l" : "r"), d, vec3(s * 0.06f, 0.925f, -0.4f), vec3(0.1f, 1.85f, 0.8f));
    }

    // Gear: struts hinged at their tops fold backward; the leg nodes are the wheel centres.
    struct LegDef {
        const char* strut;
        const char* leg;
        const char* wheel;
        vec3 top;
        float radius, width;
    };
    const LegDef legs[3] = {{"Strut_Nose", "Gear_Nose", "GearWheel_Nose", vec3(0, 1.3f, 7.2f), 0.45f, 0.3f},
                            {"Strut_ML", "Gear_ML", "GearWheel_ML", vec3(1.6f, 1.4f, -0.6f), 0.6f, 0.4f},
                            {"Strut_MR", "Gear_MR", "GearWheel_MR", vec3(-1.6f, 1.4f, -0.6f), 0.6f, 0.4f}};
    for (const LegDef& l : legs) {
        const int strut = m.node(l.strut, -1, l.top);
        const float drop = l.top.y - l.radius;
        {
            MeshBuilder mb;
            mb.cylinder("metal_plane", 0.09f, drop, 10, place(vec3(0, -drop / 2.0f, 0)));
            m.set_mesh(strut, mb);
        }
        const int leg = m.node(l.leg, strut, vec3(0, -drop, 0));
        const int wheel = m.node(l.wheel, leg);
        MeshBuilder mb;
        const quat across = from_up(vec3(1, 0, 0));
        mb.cylinder("rubber_plane", l.radius, l.width, 20, place(vec3(0), across));
        mb.cylinder("metal_plane", l.radius * 0.55f, l.width + 0.02f, 14, place(vec3(0), across));
        mb.box("metal_plane_dark", vec3(l.width + 0.04f, l.radius * 1.2f, 0.06f));
        m.set_mesh(wheel, mb);
    }
    // Gear doors: panels under the wells, hinged about Z at their outer edges.
    auto gear_door = [&](const char* name, const vec3& at, float w, float s) {
        const int d = m.node(name, -1, at);
        MeshBuilder mb;
        mb.box("paint_plane_dark", vec3(w, 0.04f, 1.6f), place(vec3(-s * w / 2.0f, 0, 0)));
        m.set_mesh(d, mb);
    };
    gear_door("GearDoor_Nose_L", vec3(0.35f, 1.12f, 6.6f), 0.35f, 1.0f);
    gear_door("GearDoor_Nose_R", vec3(-0.35f, 1.12f, 6.6f), 0.35f, -1.0f);
    gear_door("GearDoor_ML", vec3(2.15f, 1.1f, -1.3f), 0.8f, 1.0f);
    gear_door("GearDoor_MR", vec3(-2.15f, 1.1f, -1.3f), 0.8f, -1.0f);

    // Propellers: four blades spinning about their own Z, at the nacelles' noses.
    for (float s : {1.0f, -1.0f}) {
        const int p = m.node(s > 0.0f ? "Prop_L" : "Prop_R", -1, vec3(s * ENGINE_X, WING_Y - 0.65f, 4.7f));
        MeshBuilder mb;
        mb.cone("metal_plane", 0.28f, 0.6f, 14, place(vec3(0, 0, 0.1f), ahead));
        for (int i = 0; i < 4; ++i) {
            const quat q = glm::angleAxis(PI / 2.0f * float(i) + 0.3f * s, vec3(0, 0, 1));
            mb.box("paint_plane_blade", vec3(0.22f, 1.75f, 0.05f), place(q * vec3(0, 1.0f, 0), q * glm::angleAxis(0.3f, vec3(0, 1, 0))));
            mb.box("paint_plane_tip", vec3(0.23f, 0.2f, 0.06f), place(q * vec3(0, 1.8f, 0), q));
        }
        m.set_mesh(p, mb);
    }
    // Control surfaces, hinged at their leading edges.
    auto surface = [&](const char* name, const vec3& at, const vec3& size, bool vertical = false) {
        const int n = m.node(name, -1, at);
        MeshBuilder mb;
        mb.box("paint_plane_dark", size, place(vertical ? vec3(0, 0, -size.z / 2.0f) : vec3(0, 0, -size.z / 2.0f)));
        m.set_mesh(n, mb);
    };
    for (float s : {1.0f, -1.0f}) {
        surface(s > 0.0f ? "Aileron_L" : "Aileron_R", vec3(s * 11.0f, WING_Y, -1.0f), vec3(5.0f, 0.12f, 0.6f));
        surface(s > 0.0f ? "Flap_L" : "Flap_R", vec3(s * 5.5f, WING_Y, -1.0f), vec3(6.0f, 0.12f, 0.6f));
    }
    surface("Elevator", vec3(0, 5.5f, -11.0f), vec3(8.6f, 0.12f, 0.7f));
    surface("Rudder", vec3(0, 6.6f, -11.75f), vec3(0.15f, 3.6f, 0.8f), true);

    // Cockpit: eyes and seats, yokes and throttle levers, the dials on the panel.
    for (float s : {1.0f, -1.0f}) {
        const bool left = s > 0.0f;
        m.node(left ? "Eye_Pilot" : "Eye_Copilot", -1, vec3(s * 0.55f, 3.5f, 8.6f));
        m.node(left ? "Seat_Pilot" : "Seat_Copilot", -1, vec3(s * 0.55f, 2.75f, 8.6f));
        const int yoke = m.node(left ? "Yoke_L" : "Yoke_R", -1, vec3(s * 0.55f, 2.9f, 9.25f));
        MeshBuilder yb;
        yb.cylinder("metal_plane_dark", 0.03f, 0.35f, 8, place(vec3(0, 0, -0.1f), glm::angleAxis(0.4f, vec3(1, 0, 0))));
        yb.box("plastic_plane_black", vec3(0.36f, 0.05f, 0.05f), place(vec3(0, 0.15f, -0.18f)));
        m.set_mesh(yoke, yb);
        const int thr = m.node(left ? "Throttle_L" : "Throttle_R", -1, vec3(s * 0.1f, 2.95f, 9.3f));
        MeshBuilder tb;
        tb.box("metal_plane", vec3(0.03f, 0.22f, 0.03f), place(vec3(0, 0.11f, 0)));
        tb.box("plastic_plane_black", vec3(0.06f, 0.05f, 0.05f), place(vec3(0, 0.23f, 0)));
        m.set_mesh(thr, tb);
    }
    const struct {
        const char* name;
        float x, y;
    } dials[] = {{"G_Speed", 0.85f, 3.32f}, {"G_Alt", 0.55f, 3.32f}, {"G_VS", 0.25f, 3.32f},
                 {"G_Rpm", 0.85f, 3.1f},    {"G_Horizon", 0.55f, 3.1f}, {"G_Heading", 0.25f, 3.1f}};
    for (const auto& d : dials) {
        const vec3 at(d.x, d.y, 9.565f);
        m.node(d.name, body, at);
        m.node(std::string(d.name) + "_N", body, at + vec3(0, 0, -0.05f));
        m.node(std::string(d.name) + "_U", body, at + vec3(0, 0.08f, 0));
    }
    m.node("Flag_L", -1, vec3(1.62f, 3.2f, -3.0f));
    m.node("Flag_R", -1, vec3(-1.62f, 3.2f, -3.0f));

    // Collision: the cabin's floor, walls with the door openings, roof, nose, the tail over
    // the ramp, the wing and the fin.
    const float mid = (RAMP_Z + 9.9f) / 2.0f, len = 9.9f - RAMP_Z;
    m.collision_box("floor", -1, vec3(0, 1.3f, mid), vec3(3.0f, 0.3f, len));
    m.collision_box("roof", -1, vec3(0, 4.45f, mid), vec3(3.0f, 0.3f, len));
    m.collision_box("nose", -1, vec3(0, 2.9f, 10.6f), vec3(2.6f, 3.0f, 1.4f));
    for (float s : {1.0f, -1.0f}) {
        const std::string k = s > 0.0f ? "l" : "r";
        const float aft = DOOR_Z - 0.8f;
        m.collision_box("wall_" + k + "_aft", -1, vec3(s * 1.55f, 2.9f, (RAMP_Z + aft) / 2.0f), vec3(0.2f, 3.0f, aft - RAMP_Z));
        m.collision_box("wall_" + k + "_fwd", -1, vec3(s * 1.55f, 2.9f, (DOOR_Z + 9.9f) / 2.0f), vec3(0.2f, 3.0f, 9.9f - DOOR_Z));
        m.collision_box("lintel_" + k, -1, vec3(s * 1.55f, 3.85f, DOOR_Z - 0.4f), vec3(0.2f, 1.1f, 0.8f));
    }
    m.collision_box("tail", -1, vec3(0, 4.3f, -8.6f), vec3(2.6f, 1.0f, 6.0f));
    m.collision_box("wing", -1, vec3(0, WING_Y, 0.5f), vec3(29.0f, 0.3f, 3.0f));
    m.collision_box("fin", -1, vec3(0, 6.5f, -10.5f), vec3(0.25f, 4.0f, 2.5f));

    auto glb = m.glb();
    std::string sheet(PLANE_SHEET);
    return !glb.empty() && out.write("models/cargo_plane.glb", glb) &&
           out.write("models/cargo_plane.json", std::vector<uint8_t>(sheet.begin(), sheet.end()));
}
