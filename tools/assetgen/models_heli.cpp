// The three helicopters. The transport: an olive cabin with two sliding side doors, door-gun
// mounts, a long tail boom and a four-blade rotor. The attack helicopter: a narrow grey-green
// fuselage with a side-by-side cockpit under a glazed canopy hinged on its right edge, stub
// wings with rocket pods and a chin gun. The cargo helicopter: a wide sand hull with a rear
// ramp, floor hatches over the hook opening and a big five-blade rotor. The game reads the
// rotors and their discs, doors, canopy, ramp, hatches, gear and wheels, seats and eyes,
// ladder tops, door-gun eyes, muzzles, dials and the "COL_" boxes by name.
#include <cmath>
#include <string>

#include "kit.h"
#include "model_builder.h"

namespace {
using namespace ag;

// Half a turn in radians, used for the blade and barrel angles and for the half turns that point
// the fins aft.
constexpr float PI = 3.14159265358979323846f;

// Returns the shortest turn that takes +Y to dir, which is how cylinders and frustums, built along
// +Y, are laid along X or Z. The axis comes from a cross product and the angle from atan2 of its
// length and the dot product. For (1, 0, 0) the axis is (0, 0, -1) and the angle 90 degrees. The
// vector dir need not be unit length, but it must not be zero, because it is normalised first.
quat from_up(const vec3& dir) {
    const vec3 d = glm::normalize(dir), up(0, 1, 0);
    const vec3 axis = glm::cross(up, d);
    const float s = glm::length(axis);
    // When dir is parallel to +Y the cross product vanishes and axis / s below would divide by
    // zero. Straight up therefore gives the identity, and straight down a half turn about X.
    if (s < 1e-6f) return d.y > 0.0f ? quat(1, 0, 0, 0) : glm::angleAxis(PI, vec3(1, 0, 0));
    return glm::angleAxis(std::atan2(s, glm::dot(up, d)), axis / s);
}

// The two hull material names of one helicopter. Both must be registered by materials(), since the
// mesh calls refer to materials by name.
struct Look {
    const char* paint;
    const char* dark;
};

// A rotor head with blades of that length; "RotorDisc_" carries a thin disc the game hides.
void rotor(ModelBuilder& m, const std::string& which, const vec3& at, int blades, float len, float chord, bool tail) {
    // The rotor is a root node with its origin on the hub, so the blades can spin about it: about
    // X for a tail rotor, about Y for a main one.
    const int r = m.node("Rotor_" + which, -1, at);
    MeshBuilder mb;
    if (tail) {
        mb.cylinder("metal_heli_dark", 0.12f, 0.25f, 10, place(vec3(0), from_up(vec3(1, 0, 0))));
        for (int i = 0; i < blades; ++i) {
            const float a = 2.0f * PI * float(i) / float(blades);
            // The same turn is applied to the blade and to its offset, which keeps the inner end
            // on the hub. With four blades of 1.2, blade 1 is turned 90 degrees about X, so its
            // centre moves from (0, 0, 0.6) to (0, -0.6, 0).
            const quat q = glm::angleAxis(a, vec3(1, 0, 0));
            mb.box("paint_heli_blade", vec3(0.04f, chord, len), place(q * vec3(0, 0, len * 0.5f), q));
        }
    } else {
        mb.cylinder("metal_heli_dark", 0.28f, 0.45f, 12);
        // The mast reaches from 0.7 to 0.1 below the rotor's origin. On the transport, with the
        // rotor at 4.05, its foot is at 3.35, inside the engine fairing that tops out at 3.85.
        mb.cylinder("metal_heli_dark", 0.1f, 0.6f, 8, place(vec3(0, -0.4f, 0)));
        for (int i = 0; i < blades; ++i) {
            const float a = 2.0f * PI * float(i) / float(blades);
            const quat q = glm::angleAxis(a, vec3(0, 1, 0));
            // Main blades start 0.2 from the axis and end at len + 0.2, so a len of 7.6 reaches
            // 7.8.
            mb.box("paint_heli_blade", vec3(chord, 0.06f, len), place(q * vec3(0, 0.1f, len * 0.5f + 0.2f), q));
            // The tip is a little wider and thicker than the blade, so its faces lie outside the
            // blade's instead of coinciding with them. It also runs 0.025 past the end, which
            // makes the real reach len + 0.225.
            mb.box("paint_heli_tip", vec3(chord + 0.01f, 0.065f, 0.35f), place(q * vec3(0, 0.1f, len + 0.05f), q));
        }
    }
    m.set_mesh(r, mb);
    // The disc is a root node of its own at the same spot, not a child of the rotor, so showing or
    // hiding either one leaves the other alone.
    const int d = m.node("RotorDisc_" + which, -1, at);
    MeshBuilder disc;
    if (tail)
        disc.cylinder("glass_heli_disc", len, 0.01f, 24, place(vec3(0), from_up(vec3(1, 0, 0))));
    else
        disc.cylinder("glass_heli_disc", len, 0.01f, 32, place(vec3(0, 0.1f, 0)));
    m.set_mesh(d, disc);
}

// Legs with a wheel each: a sphere the game adds at the leg, the wheel turning about X.
void gear(ModelBuilder& m, const vec3& nose, const vec3& main_left, float r) {
    // Callers give only the left main leg; the right one is its mirror image in x. Left is +X, so
    // main_left.x has to be positive.
    const std::pair<const char*, vec3> legs[3] = {
        {"Nose", nose}, {"ML", main_left}, {"MR", vec3(-main_left.x, main_left.y, main_left.z)}};
    for (const auto& [tail, at] : legs) {
        const int g = m.node(std::string("Gear_") + tail, -1, at);
        MeshBuilder strut;
        // The node sits at the wheel's centre and the strut rises from there to 0.8 above it.
        strut.cylinder("metal_heli_dark", 0.06f, 0.8f, 8, place(vec3(0, 0.4f, 0)));
        m.set_mesh(g, strut);
        // The wheel is a child of the leg with no offset, so it follows the leg and can turn about
        // its own centre without turning the strut.
        const int w = m.node(std::string("GearWheel_") + tail, g);
        MeshBuilder wheel;
        wheel.cylinder("rubber_heli", r, 0.22f, 16, place(vec3(0), from_up(vec3(1, 0, 0))));
        // This bar is 0.24 wide against the tyre's 0.22, so it shows 0.01 on each side and makes
        // the wheel's turning visible.
        wheel.box("metal_heli_light", vec3(0.24f, r * 1.2f, 0.05f));
        m.set_mesh(w, wheel);
    }
}

// Six dials on a panel facing the pilot (its normal toward -Z), centred at (x, y, z).
void dials(ModelBuilder& m, int parent, float x, float y, float z) {
    const char* names[6] = {"G_Speed", "G_Alt", "G_VS", "G_Rpm", "G_Horizon", "G_Heading"};
    for (int i = 0; i < 6; ++i) {
        // Three columns and two rows, 0.14 apart. A pilot looking along +Z has +X on the left, so
        // x falls as i grows and the names read left to right: i = 0 is upper left at (x + 0.14, y
        // + 0.07), i = 5 lower right at (x - 0.14, y - 0.07).
        const vec3 at(x + 0.14f - 0.14f * float(i % 3), y + (i < 3 ? 0.07f : -0.07f), z);
        m.node(names[i], parent, at);
        // Each dial gets two marker nodes beside its centre: "_N" lies off the face along its
        // normal, and "_U" lies above the centre to fix which way is up.
        m.node(std::string(names[i]) + "_N", parent, at + vec3(0, 0, -0.05f));
        m.node(std::string(names[i]) + "_U", parent, at + vec3(0, 0.055f, 0));
    }
}

// Registers the paints of all three helicopters in whichever model is being built, so the shared
// helpers find their materials in each one. A name changed here has to change in the mesh calls
// too.
void materials(ModelBuilder& m) {
    m.material("paint_heli_olive", vec4(0.33f, 0.37f, 0.24f, 1.0f), 0.1f, 0.7f);
    m.material("paint_heli_olive_dark", vec4(0.22f, 0.25f, 0.17f, 1.0f), 0.1f, 0.75f);
    m.material("paint_heli_grey", vec4(0.36f, 0.4f, 0.38f, 1.0f), 0.15f, 0.6f);
    m.material("paint_heli_grey_dark", vec4(0.24f, 0.27f, 0.26f, 1.0f), 0.15f, 0.65f);
    m.material("paint_heli_sand", vec4(0.66f, 0.6f, 0.46f, 1.0f), 0.1f, 0.7f);
    m.material("paint_heli_sand_dark", vec4(0.5f, 0.45f, 0.34f, 1.0f), 0.1f, 0.75f);
    m.material("paint_heli_blade", vec4(0.1f, 0.1f, 0.1f, 1.0f), 0.1f, 0.6f);
    m.material("paint_heli_tip", vec4(0.9f, 0.8f, 0.15f, 1.0f), 0.1f, 0.6f);
    m.material("metal_heli_dark", vec4(0.18f, 0.18f, 0.19f, 1.0f), 0.6f, 0.6f);
    m.material("metal_heli_light", vec4(0.55f, 0.56f, 0.57f, 1.0f), 0.6f, 0.5f);
    m.material("rubber_heli", vec4(0.06f, 0.06f, 0.06f, 1.0f), 0.0f, 0.95f);
    m.material("glass_heli", vec4(0.25f, 0.38f, 0.45f, 1.0f), 0.0f, 0.05f);
    m.material("glass_heli_disc", vec4(0.2f, 0.2f, 0.2f, 1.0f), 0.0f, 0.5f);
    m.material("plastic_heli_black", vec4(0.05f, 0.05f, 0.05f, 1.0f), 0.0f, 0.5f);
    m.material("canvas_heli_seat", vec4(0.2f, 0.22f, 0.18f, 1.0f), 0.0f, 0.9f);
}

// Adds a seat facing +Z. The point is the centre of the cushion, not the floor below it; the
// cushion's top is 0.06 higher, and the back rises 0.7 from the cushion's centre height, behind
// it.
void seat(MeshBuilder& mb, const vec3& at) {
    mb.box("canvas_heli_seat", vec3(0.5f, 0.12f, 0.5f), place(at));
    mb.box("canvas_heli_seat", vec3(0.5f, 0.7f, 0.1f), place(at + vec3(0, 0.35f, -0.25f)));
}

// Writes the model and then its sheet under the same base name. The && chain stops at the first
// failure: an empty glb writes nothing, and a failed model write skips the sheet. If only the
// sheet fails, the model has already been written although the result is false.
bool write(Output& out, const std::string& name, ModelBuilder& m, const char* sheet) {
    auto glb = m.glb();
    const std::string s(sheet);
    return !glb.empty() && out.write("models/" + name + ".glb", glb) &&
           out.write("models/" + name + ".json", std::vector<uint8_t>(s.begin(), s.end()));
}

// Many of these numbers repeat the geometry in the transport generator and must change with it.
// The door origins are the "Door_" node positions, the openings match the door panels (z 1.1 +-
// 0.9 gives 0.2 to 2.0), and seats and eyes equal their nodes. The yaw ranges mirror each other
// because left is +X: 90 degrees points the left gun straight out and -90 the right one.
const char* const TRANSPORT_SHEET = R"({
  "mass": 9000,
  "center_of_mass": [0, 1.8, 0.6],
  "height": 4.5,
  "floor_y": 0.9,
  "cabin": {"width": 2.4},
  "doors": [
    {"name": "Door_L", "travel": -1.6, "origin": [1.32, 1.75, 1.1], "opening": {"y_from": 0.9, "y_to": 2.6, "z_from": 0.2, "z_to": 2.0}},
    {"name": "Door_R", "travel": -1.6, "origin": [-1.32, 1.75, 1.1], "opening": {"y_from": 0.9, "y_to": 2.6, "z_from": 0.2, "z_to": 2.0}}
  ],
  "gear": {"nose": {"radius": 0.4}, "main_left": {"radius": 0.4}, "main_right": {"radius": 0.4}},
  "miniguns": [
    {"name": "Minigun_L", "yaw_deg": [20, 160], "pitch_deg": [-60, 15]},
    {"name": "Minigun_R", "yaw_deg": [-160, -20], "pitch_deg": [-60, 15]}
  ],
  "seat_pilot": [0.6, 1.35, 3.9],
  "eye_pilot": [0.6, 2.05, 3.85],
  "seat_copilot": [-0.6, 1.35, 3.9],
  "eye_copilot": [-0.6, 2.05, 3.85]
}
)";

// Seats, eyes and ladder tops repeat node positions set in the attack generator, and "canopy"
// refers to its node by name, so edit both places together.
const char* const ATTACK_SHEET = R"({
  "mass": 7000,
  "center_of_mass": [0, 1.6, 0.8],
  "height": 4.2,
  "canopy": {"node": "Canopy", "open_deg": 70},
  "gear": {"nose": {"radius": 0.4}, "main_left": {"radius": 0.4}, "main_right": {"radius": 0.4}},
  "exit_left": [1.75, 0, 4.5],
  "ladder_top": {"pilot": [0.72, 1.85, 4.0], "gunner": [-0.72, 1.85, 4.0]},
  "seat_pilot": [0.35, 1.4, 3.6],
  "eye_pilot": [0.35, 2.2, 3.5],
  "seat_gunner": [-0.35, 1.4, 3.6],
  "eye_gunner": [-0.35, 2.2, 3.5],
  "weapons": {"gun_chin": {"yaw_deg": [-110, 110], "pitch_deg": [-60, 10]}}
}
)";

// The floor height is the top of the belly slab, 1.15 + 0.15 = 1.3. The floor opening must agree
// with the collision boxes laid round it and with the hatch hinges at x = +-0.45, and the hold's
// z_from of -3 is also the ramp's hinge line.
const char* const CARGO_SHEET = R"({
  "mass": 16000,
  "center_of_mass": [0, 2.2, 2.5],
  "height": 5.0,
  "floor_y": 1.3,
  "cockpit_floor_y": 1.3,
  "ramp": {"rotation_x_open_deg": -30},
  "hatch": [
    {"name": "Hatch_L", "rotation_z_open_deg": 90},
    {"name": "Hatch_R", "rotation_z_open_deg": -90}
  ],
  "cargo_hold": {"floor_width": 2.64, "z_from": -3, "z_to": 7},
  "cargo_bay": {"floor_opening": {"half_x": 0.45, "z_from": -0.7, "z_to": 0.7}},
  "gear": {"nose": {"radius": 0.4}, "main_left": {"radius": 0.4}, "main_right": {"radius": 0.4}},
  "seat_pilot": [0.6, 1.75, 9.4],
  "eye_pilot": [0.6, 2.5, 9.3],
  "seat_copilot": [-0.6, 1.75, 9.4],
  "eye_copilot": [-0.6, 2.5, 9.3]
}
)";

}  // namespace

// Builds the transport with the nose toward +Z and left toward +X. Body has no offset and most
// other nodes are roots, so mesh, node, collision and sheet numbers share one frame and can be
// compared directly.
ASSETGEN_GENERATOR(models_heli_transport) {
    ModelBuilder m("heli_transport");
    materials(m);
    const Look k{"paint_heli_olive", "paint_heli_olive_dark"};
    const int body = m.node("Body");
    {
        MeshBuilder mb;
        // Cabin: floor at 0.9, roof at 2.9, sides at x = +-1.3; open where the doors slide.
        mb.box(k.dark, vec3(2.6f, 0.2f, 7.8f), place(vec3(0, 0.8f, 1.0f)));          // belly
        mb.box(k.paint, vec3(2.6f, 0.3f, 7.8f), place(vec3(0, 3.05f, 1.0f)));        // roof
        for (float s : {1.0f, -1.0f}) {
            // This panel ends at z = 0.1 and the next one starts at 2.0; the gap between them is
            // the doorway, which the 1.8 long door fills from 0.2 to 2.0.
            mb.box(k.paint, vec3(0.06f, 2.0f, 3.1f), place(vec3(s * 1.27f, 1.9f, -1.45f)));  // behind the door
            mb.box(k.paint, vec3(0.06f, 2.0f, 0.8f), place(vec3(s * 1.27f, 1.9f, 2.4f)));    // ahead of it
            // Only a strip above the side window: it covers y 2.3 to 2.9, and the glass below it
            // ends at 2.3.
            mb.box(k.paint, vec3(0.06f, 0.6f, 1.2f), place(vec3(s * 1.27f, 2.6f, 3.4f)));    // cockpit side
            mb.box("glass_heli", vec3(0.04f, 0.9f, 1.1f), place(vec3(s * 1.25f, 1.85f, 3.45f)));
            // Door-gun mount arms.
            mb.box("metal_heli_dark", vec3(0.3f, 0.06f, 0.06f), place(vec3(s * 1.35f, 1.75f, 1.1f)));
        }
        mb.box(k.paint, vec3(2.6f, 2.0f, 0.06f), place(vec3(0, 1.9f, -2.95f)));  // rear bulkhead
        // Nose and windscreen, the engine fairing and exhausts over the roof.
        mb.wedge(k.paint, vec3(2.6f, 0.9f, 1.4f), place(vec3(0, 1.25f, 4.6f)));
        // The negative turn about X leans the top edge back. It moves about 0.22 toward -Z, while
        // the bottom edge moves as far forward.
        mb.box("glass_heli", vec3(2.4f, 1.0f, 0.05f), place(vec3(0, 2.35f, 4.35f), glm::angleAxis(-0.45f, vec3(1, 0, 0))));
        mb.bevel_box(k.dark, vec3(1.6f, 0.7f, 3.4f), 0.15f, place(vec3(0, 3.5f, 0.0f)));
        // The fairing ends at z = -1.7 and the pipes run from -1.6 to -2.1, so they start inside
        // it and leave no gap.
        for (float s : {1.0f, -1.0f}) mb.cylinder("metal_heli_dark", 0.18f, 0.5f, 10, place(vec3(s * 0.5f, 3.5f, -1.85f), from_up(vec3(0, 0, -1))));
        // Tail boom, fin and stabiliser.
        mb.frustum(k.paint, 0.7f, 0.3f, 6.8f, 14, place(vec3(0, 2.4f, -6.3f), from_up(vec3(0, 0, -1))));
        // The half turn about Y points the wedge the opposite way from the one used for the nose.
        mb.wedge(k.paint, vec3(0.12f, 1.6f, 1.2f), place(vec3(0, 3.1f, -9.4f), glm::angleAxis(PI, vec3(0, 1, 0))));
        mb.box(k.paint, vec3(2.2f, 0.08f, 0.7f), place(vec3(0, 2.4f, -8.6f)));
        seat(mb, vec3(0.6f, 1.3f, 3.9f));
        seat(mb, vec3(-0.6f, 1.3f, 3.9f));
        // A row across the cabin at x = 0.8, 0.25, -0.3 and -0.85. The step of 0.55 leaves 0.05
        // between seats that are 0.5 wide.
        for (int i = 0; i < 4; ++i) seat(mb, vec3(0.8f - 0.55f * float(i), 1.2f, -2.4f));
        mb.box("plastic_heli_black", vec3(2.2f, 0.45f, 0.1f), place(vec3(0, 1.85f, 4.55f)));  // panel
        m.set_mesh(body, mb);
    }
    // The panel's face is at z = 4.55 - 0.05 = 4.5, so 4.49 puts the dials just in front of it.
    // Move both together.
    dials(m, body, 0.3f, 1.9f, 4.49f);
    // Sliding doors, each with the box that follows it.
    for (float s : {1.0f, -1.0f}) {
        const std::string l = s > 0 ? "L" : "R";
        const int d = m.node("Door_" + l, -1, vec3(s * 1.32f, 1.75f, 1.1f));
        MeshBuilder mb;
        mb.box(k.paint, vec3(0.05f, 1.7f, 1.8f));
        // The pane is thicker than the door panel, so it stands 0.005 proud on both sides and is
        // seen without cutting a hole.
        mb.box("glass_heli", vec3(0.06f, 0.5f, 0.7f), place(vec3(0, 0.35f, 0)));
        mb.box("metal_heli_dark", vec3(0.08f, 0.05f, 0.2f), place(vec3(0, -0.1f, 0.75f)));
        m.set_mesh(d, mb);
        m.collision_box("door_" + l, d, vec3(0), vec3(0.08f, 1.7f, 1.8f));
        // The door gun on its arm, its muzzle and the gunner's standing eye.
        const int g = m.node("Minigun_" + l, -1, vec3(s * 1.5f, 1.8f, 1.1f));
        MeshBuilder gm;
        gm.box("metal_heli_dark", vec3(0.12f, 0.16f, 0.5f));
        for (int i = 0; i < 6; ++i) {
            // Six barrels on a circle of radius 0.04 have centres 0.04 apart, which leaves 0.01
            // between barrels of radius 0.015.
            const float a = 2.0f * PI * float(i) / 6.0f;
            gm.cylinder("metal_heli_dark", 0.015f, 0.7f, 6, place(vec3(std::cos(a) * 0.04f, std::sin(a) * 0.04f, 0.55f), from_up(vec3(0, 0, 1))));
        }
        m.set_mesh(g, gm);
        // The muzzle is a child of the gun, so it follows the aim, and it lies exactly at the
        // barrel ends, 0.55 + 0.35 = 0.9. The eye below is a root node and stays put when the gun
        // turns.
        m.node("Muzzle_Minigun_" + l, g, vec3(0, 0, 0.9f));
        m.node("Eye_Minigun_" + l, -1, vec3(s * 0.95f, 0.9f + 1.66f, 0.9f));
    }
    m.node("Gun_Fixed", -1, vec3(-1.0f, 0.9f, 3.2f));
    // The parent is looked up by name, so "Gun_Fixed" has to be added first.
    m.node("Muzzle_Fixed", m.find("Gun_Fixed"), vec3(0, 0, 1.6f));
    rotor(m, "Main", vec3(0, 4.05f, 0.3f), 4, 7.6f, 0.5f, false);
    rotor(m, "Tail", vec3(0.2f, 3.3f, -9.7f), 4, 1.2f, 0.15f, true);
    gear(m, vec3(0, 0.4f, 4.4f), vec3(1.3f, 0.4f, -0.6f), 0.38f);
    m.node("Eye_Pilot", -1, vec3(0.6f, 2.05f, 3.85f));
    m.node("Seat_Pilot", -1, vec3(0.6f, 1.35f, 3.9f));
    m.node("Eye_Copilot", -1, vec3(-0.6f, 2.05f, 3.85f));
    m.node("Seat_Copilot", -1, vec3(-0.6f, 1.35f, 3.9f));
    // Collision: the cabin's floor, roof, walls by the doors, nose and the tail.
    m.collision_box("floor", -1, vec3(0, 0.8f, 1.0f), vec3(2.6f, 0.2f, 7.8f));
    m.collision_box("roof", -1, vec3(0, 3.3f, 0.6f), vec3(2.6f, 0.8f, 7.0f));
    for (float s : {1.0f, -1.0f}) {
        const std::string l = s > 0 ? "L" : "R";
        m.collision_box("wall_aft_" + l, -1, vec3(s * 1.27f, 1.9f, -1.45f), vec3(0.1f, 2.0f, 3.1f));
        // One box from z = 2.0 to 4.2 covers the panel ahead of the door and the cockpit side with
        // its window. The doorway itself is left to the box on the door.
        m.collision_box("wall_fwd_" + l, -1, vec3(s * 1.27f, 1.9f, 3.1f), vec3(0.1f, 2.0f, 2.2f));
    }
    m.collision_box("bulkhead", -1, vec3(0, 1.9f, -2.95f), vec3(2.6f, 2.0f, 0.1f));
    m.collision_box("nose", -1, vec3(0, 1.4f, 4.7f), vec3(2.6f, 1.2f, 1.2f));
    m.collision_box("tail", -1, vec3(0, 2.5f, -6.5f), vec3(0.9f, 1.2f, 7.0f));
    return write(out, "heli_transport", m, TRANSPORT_SHEET);
}

ASSETGEN_GENERATOR(models_heli_attack) {
    ModelBuilder m("heli_attack");
    materials(m);
    const Look k{"paint_heli_grey", "paint_heli_grey_dark"};
    const int body = m.node("Body");
    {
        MeshBuilder mb;
        // A narrow fuselage with the cockpit tub ahead of the engines.
        mb.bevel_box(k.paint, vec3(1.4f, 1.0f, 6.0f), 0.2f, place(vec3(0, 1.3f, 1.5f)));
        mb.wedge(k.paint, vec3(1.4f, 0.9f, 1.3f), place(vec3(0, 1.25f, 5.1f)));
        mb.bevel_box(k.dark, vec3(1.5f, 0.9f, 3.0f), 0.2f, place(vec3(0, 2.4f, -0.2f)));  // engines
        for (float s : {1.0f, -1.0f}) {
            mb.cylinder("metal_heli_dark", 0.22f, 0.6f, 10, place(vec3(s * 0.7f, 2.4f, -1.7f), from_up(vec3(0, 0, -1))));
            // Stub wings with a rocket pod under each.
            mb.box(k.dark, vec3(1.6f, 0.12f, 0.9f), place(vec3(s * 1.45f, 1.9f, 0.4f)));
            mb.cylinder("metal_heli_dark", 0.22f, 1.6f, 12, place(vec3(s * 1.9f, 1.55f, 0.5f), from_up(vec3(0, 0, 1))));
            // The pod's front end is at z = 0.5 + 0.8 = 1.3, and this thin black face lies on it,
            // from 1.30 to 1.32. The medium muzzles sit just ahead, at 1.4.
            mb.cylinder("plastic_heli_black", 0.18f, 0.02f, 12, place(vec3(s * 1.9f, 1.55f, 1.31f), from_up(vec3(0, 0, 1))));
        }
        // Tail boom, fin and tailplane.
        mb.frustum(k.paint, 0.5f, 0.25f, 6.5f, 12, place(vec3(0, 1.9f, -4.7f), from_up(vec3(0, 0, -1))));
        mb.wedge(k.paint, vec3(0.1f, 1.5f, 1.1f), place(vec3(0, 2.6f, -7.8f), glm::angleAxis(PI, vec3(0, 1, 0))));
        mb.box(k.paint, vec3(1.8f, 0.06f, 0.6f), place(vec3(0, 1.9f, -7.3f)));
        seat(mb, vec3(0.35f, 1.35f, 3.6f));
        seat(mb, vec3(-0.35f, 1.35f, 3.6f));
        mb.box("plastic_heli_black", vec3(1.2f, 0.35f, 0.1f), place(vec3(0, 1.9f, 4.3f)));
        m.set_mesh(body, mb);
    }
    dials(m, body, 0.2f, 1.95f, 4.24f);
    // The canopy, hinged along its right edge so it swings up to the right.
    const int canopy = m.node("Canopy", -1, vec3(-0.7f, 1.85f, 3.7f));
    {
        MeshBuilder mb;
        // The node is on the hinge line, so the canopy is built from x = 0 out to 1.4 rather than
        // centred. A turn of +70 degrees about Z lifts the free edge, and the roof then peaks at
        // about y = 3.4, below the main blades at 3.87.
        mb.box("glass_heli", vec3(1.4f, 0.05f, 1.6f), place(vec3(0.7f, 0.7f, 0)));
        for (float s : {1.0f, -1.0f}) mb.box("glass_heli", vec3(0.05f, 0.7f, 1.6f), place(vec3(0.7f + s * 0.68f, 0.35f, 0)));
        mb.box("glass_heli", vec3(1.4f, 0.7f, 0.05f), place(vec3(0.7f, 0.35f, 0.8f), glm::angleAxis(-0.5f, vec3(1, 0, 0))));
        mb.box(k.dark, vec3(1.44f, 0.06f, 0.06f), place(vec3(0.7f, 0.72f, -0.8f)));
        m.set_mesh(canopy, mb);
    }
    // Parented to the canopy and given in its frame, so the box swings with the glass.
    m.collision_box("canopy", canopy, vec3(0.7f, 0.4f, 0), vec3(1.4f, 0.7f, 1.6f));
    m.node("Gun_Chin", -1, vec3(0, 0.75f, 4.8f));
    {
        MeshBuilder mb;
        mb.sphere("metal_heli_dark", 0.22f, 12, 6);
        mb.cylinder("metal_heli_dark", 0.04f, 1.2f, 8, place(vec3(0, 0, 0.6f), from_up(vec3(0, 0, 1))));
        m.set_mesh(m.find("Gun_Chin"), mb);
    }
    // The barrel ends 1.2 ahead of the gun's centre, so the muzzle lies 0.05 beyond it and turns
    // with the gun.
    m.node("Muzzle_Chin", m.find("Gun_Chin"), vec3(0, 0, 1.25f));
    m.node("Muzzle_Pod_Medium_L", -1, vec3(1.9f, 1.55f, 1.4f));
    m.node("Muzzle_Pod_Medium_R", -1, vec3(-1.9f, 1.55f, 1.4f));
    m.node("Muzzle_Pod_Heavy_L", -1, vec3(1.2f, 1.7f, 1.0f));
    m.node("Muzzle_Pod_Heavy_R", -1, vec3(-1.2f, 1.7f, 1.0f));
    rotor(m, "Main", vec3(0, 3.8f, 0.2f), 4, 6.8f, 0.45f, false);
    // Seen from above, the main blades reach back to z = 0.2 - 7.025 = -6.83 and this rotor
    // reaches forward to -7.1. That leaves under 0.3 to spare if either is lengthened or moved.
    rotor(m, "Tail", vec3(0.15f, 2.8f, -8.1f), 4, 1.0f, 0.13f, true);
    gear(m, vec3(0, 0.4f, 3.8f), vec3(1.0f, 0.4f, -0.4f), 0.36f);
    m.node("Eye_Pilot", -1, vec3(0.35f, 2.2f, 3.5f));
    m.node("Seat_Pilot", -1, vec3(0.35f, 1.4f, 3.6f));
    m.node("Eye_Gunner", -1, vec3(-0.35f, 2.2f, 3.5f));
    m.node("Seat_Gunner", -1, vec3(-0.35f, 1.4f, 3.6f));
    // The ladder tops lie just outside the fuselage's side at x = 0.7, at the height of the
    // canopy's hinge.
    m.node("LadderTop_Pilot", -1, vec3(0.72f, 1.85f, 4.0f));
    m.node("LadderTop_Gunner", -1, vec3(-0.72f, 1.85f, 4.0f));
    m.collision_box("hull", -1, vec3(0, 1.2f, 1.5f), vec3(1.4f, 1.1f, 6.0f));
    m.collision_box("engines", -1, vec3(0, 2.4f, -0.2f), vec3(1.5f, 0.9f, 3.0f));
    // A single box spans both stub wings and passes through the fuselage between them.
    m.collision_box("wings", -1, vec3(0, 1.8f, 0.45f), vec3(4.4f, 0.6f, 1.0f));
    m.collision_box("tail", -1, vec3(0, 2.0f, -4.8f), vec3(0.7f, 1.0f, 6.6f));
    return write(out, "heli_attack", m, ATTACK_SHEET);
}

ASSETGEN_GENERATOR(models_heli_cargo) {
    ModelBuilder m("heli_cargo");
    materials(m);
    const Look k{"paint_heli_sand", "paint_heli_sand_dark"};
    const int body = m.node("Body");
    {
        MeshBuilder mb;
        // The hold: floor at 1.3 over a belly at 1.0, walls at x = +-1.5, roof at 4.4.
        mb.box(k.dark, vec3(3.0f, 0.3f, 9.6f), place(vec3(0, 1.15f, 1.8f)));
        // Roof and walls run aft to z = -5.8, but the belly stops at -3.0. The stretch in between
        // gets its floor from the ramp.
        mb.box(k.paint, vec3(3.0f, 0.3f, 16.2f), place(vec3(0, 4.45f, 2.3f)));
        for (float s : {1.0f, -1.0f}) {
            mb.box(k.paint, vec3(0.08f, 3.1f, 16.2f), place(vec3(s * 1.46f, 2.85f, 2.3f)));
            for (int i = 0; i < 4; ++i) mb.box("glass_heli", vec3(0.09f, 0.4f, 0.4f), place(vec3(s * 1.46f, 3.2f, 5.5f - 2.0f * float(i))));
        }
        // Starts at z = 6.6, exactly where the belly slab ends, so the two make one level floor.
        mb.box(k.dark, vec3(3.0f, 0.3f, 4.0f), place(vec3(0, 1.15f, 8.6f)));  // under the cockpit
        // The nose and its glazing, the engine pods and the tail.
        mb.wedge(k.paint, vec3(3.0f, 1.6f, 1.6f), place(vec3(0, 1.8f, 11.2f)));
        mb.box("glass_heli", vec3(2.8f, 1.3f, 0.05f), place(vec3(0, 3.3f, 10.6f), glm::angleAxis(-0.4f, vec3(1, 0, 0))));
        for (float s : {1.0f, -1.0f}) mb.cylinder(k.dark, 0.5f, 3.0f, 14, place(vec3(s * 1.0f, 4.9f, 2.0f), from_up(vec3(0, 0, 1))));
        // The frustum's +Y end is turned aft, so the narrow radius of 0.4 is at the tail, z =
        // -11.6, and the wide one is by the hold.
        mb.frustum(k.paint, 1.0f, 0.4f, 8.0f, 14, place(vec3(0, 3.9f, -7.6f), from_up(vec3(0, 0, -1))));
        mb.wedge(k.paint, vec3(0.16f, 2.4f, 1.6f), place(vec3(0, 4.8f, -11.2f), glm::angleAxis(PI, vec3(0, 1, 0))));
        seat(mb, vec3(0.6f, 1.65f, 9.4f));
        seat(mb, vec3(-0.6f, 1.65f, 9.4f));
        mb.box("plastic_heli_black", vec3(2.4f, 0.5f, 0.1f), place(vec3(0, 2.4f, 10.15f)));
        m.set_mesh(body, mb);
    }
    dials(m, body, 0.35f, 2.45f, 10.09f);
    // The ramp: floor level aft of the hold with the rear door standing on its end; it drops
    // about its hinge until its lip meets the ground.
    const int ramp = m.node("Ramp", -1, vec3(0, 1.3f, -3.0f));
    {
        MeshBuilder mb;
        // The slab hangs 0.06 below the hinge so that its top is flush with the floor at 1.3.
        // Turned -30 degrees about X, the far end, 2.7 away, drops by 2.7 * 0.5 = 1.35 to about y
        // = -0.05. A change to the length, hinge height or angle needs the others adjusted.
        mb.box(k.dark, vec3(2.9f, 0.12f, 2.7f), place(vec3(0, -0.06f, -1.35f)));
        mb.box(k.paint, vec3(2.9f, 3.0f, 0.1f), place(vec3(0, 1.5f, -2.7f)));
        for (int i = 0; i < 5; ++i) mb.box("metal_heli_dark", vec3(2.6f, 0.03f, 0.05f), place(vec3(0, 0.01f, -0.4f - 0.5f * float(i))));
        m.set_mesh(ramp, mb);
    }
    m.collision_box("ramp", ramp, vec3(0, -0.06f, -1.35f), vec3(2.9f, 0.12f, 2.7f));
    // Both ramp boxes belong to the ramp's node, so floor and door drop together with it.
    m.collision_box("ramp_door", ramp, vec3(0, 1.5f, -2.7f), vec3(2.9f, 3.0f, 0.1f));
    // Floor hatches under the grate, hinged on their outer edges.
    for (float s : {1.0f, -1.0f}) {
        const std::string l = s > 0 ? "L" : "R";
        const int h = m.node("Hatch_" + l, -1, vec3(s * 0.45f, 1.0f, 0.0f));
        MeshBuilder mb;
        // The panel reaches inward from its hinge, and the two meet at x = 0. The sheet's +90
        // degrees for the left and -90 for the right both swing the free edge down: the left one
        // goes from (-0.45, 0) to (0, -0.45) about its hinge.
        mb.box(k.dark, vec3(0.45f, 0.05f, 1.4f), place(vec3(-s * 0.225f, 0, 0)));
        m.set_mesh(h, mb);
    }
    // Centred over the floor opening, 0.4 below the underside of the roof at 4.3.
    m.node("Hook_Rest", -1, vec3(0, 3.9f, 0.0f));
    rotor(m, "Main", vec3(0, 4.5f, 2.0f), 5, 9.5f, 0.7f, false);
    rotor(m, "Tail", vec3(0.3f, 5.0f, -11.4f), 4, 1.6f, 0.2f, true);
    gear(m, vec3(0, 0.4f, 8.8f), vec3(1.6f, 0.4f, -1.5f), 0.42f);
    m.node("Eye_Pilot", -1, vec3(0.6f, 2.5f, 9.3f));
    m.node("Seat_Pilot", -1, vec3(0.6f, 1.75f, 9.4f));
    m.node("Eye_Copilot", -1, vec3(-0.6f, 2.5f, 9.3f));
    m.node("Seat_Copilot", -1, vec3(-0.6f, 1.75f, 9.4f));
    // Collision: the floor in two parts round the opening, walls, roof, nose and tail.
    m.collision_box("floor_aft", -1, vec3(0, 1.15f, -1.85f), vec3(3.0f, 0.3f, 2.3f));
    // The aft piece ends at z = -0.7 and this one starts at 0.7, which leaves a gap as long as the
    // hatches.
    m.collision_box("floor_fwd", -1, vec3(0, 1.15f, 5.3f), vec3(3.0f, 0.3f, 9.2f));
    // These close the gap at the sides, from x = 0.45 to 1.5, so only the 0.9 by 1.4 opening has
    // no collision floor. The hatches get no boxes here.
    for (float s : {1.0f, -1.0f}) m.collision_box(std::string("floor_side_") + (s > 0 ? "L" : "R"), -1, vec3(s * 0.975f, 1.15f, 0.0f), vec3(1.05f, 0.3f, 1.4f));
    for (float s : {1.0f, -1.0f})
        m.collision_box(std::string("wall_") + (s > 0 ? "L" : "R"), -1, vec3(s * 1.46f, 2.85f, 2.3f), vec3(0.1f, 3.1f, 16.2f));
    m.collision_box("roof", -1, vec3(0, 4.55f, 2.3f), vec3(3.0f, 0.5f, 16.2f));
    m.collision_box("nose", -1, vec3(0, 2.0f, 11.2f), vec3(3.0f, 2.0f, 1.4f));
    m.collision_box("tail", -1, vec3(0, 4.0f, -8.0f), vec3(1.6f, 1.6f, 8.0f));
    return write(out, "heli_cargo", m, CARGO_SHEET);
}
