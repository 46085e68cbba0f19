// The test set: a box vehicle (collision boxes, a door with its own node and clip) and a
// skinned two-bone arm with two clips. The arm's bones follow the soldier and hands rigs:
// "upper_arm.R" -> "forearm.R" -> "hand.R", each bone along its local +Y.

#include "kit.h"
#include "model_builder.h"
#include "rig.h"

namespace {
using namespace ag;

// Builds two small models in memory, a vehicle of rigid parts and a skinned arm, and writes each
// as a .glb. Both builders work the same way: register materials, create nodes parent first, fill
// a MeshBuilder with shapes that name those materials, attach it to a node, then add clips that
// turn nodes by index. The generator at the end runs both and writes only when both gave bytes.
constexpr float DEG = 3.14159265358979323846f / 180.0f;

void test_materials(ModelBuilder& m) {
    m.material("paint_olive", vec4(0.33f, 0.36f, 0.22f, 1.0f), 0.1f, 0.7f);
    m.material("metal_dark", vec4(0.22f, 0.22f, 0.24f, 1.0f), 0.8f, 0.4f);
    m.material("rubber_tyre", vec4(0.06f, 0.06f, 0.06f, 1.0f), 0.0f, 0.95f);
    m.material("glass_window", vec4(0.45f, 0.6f, 0.7f, 1.0f), 0.0f, 0.1f);
    m.material("emit_lamp", vec4(1.0f, 1.0f, 1.0f, 1.0f), 0.0f, 0.5f, vec3(1.0f, 0.9f, 0.7f));
}

std::vector<uint8_t> test_vehicle() {
    ModelBuilder m("test_vehicle");
    test_materials(m);
    // A number plate: a texture embedded in the model.
    m.material("plastic_plate", vec4(1.0f), 0.0f, 0.6f);
    Image plate(32, 8, vec4(0.95f, 0.95f, 0.9f, 1.0f));
    // Four dark blocks start at x = 3, 10, 17 and 24, so the last ends at 27 and stays inside the
    // 32-pixel width.
    for (int i = 0; i < 4; ++i) plate.fill_rect(3 + i * 7, 2, 4, 4, vec4(0.05f, 0.05f, 0.05f, 1.0f));
    m.texture("plastic_plate", plate);
    int root = m.node("TestVehicle");
    int body = m.node("Body", root);
    MeshBuilder hull;
    hull.bevel_box("paint_olive", vec3(2.0f, 0.8f, 4.2f), 0.08f, place(vec3(0, 0.9f, 0)));
    hull.box("paint_olive", vec3(1.9f, 0.7f, 1.8f), place(vec3(0, 1.65f, -0.6f)));
    hull.wedge("glass_window", vec3(1.8f, 0.6f, 0.5f), place(vec3(0, 1.6f, 0.55f)));
    hull.box("metal_dark", vec3(2.1f, 0.2f, 0.2f), place(vec3(0, 0.6f, 2.15f)));
    // Maps x from -0.25..0.25 to u 0..1. The negative y scale puts v = 0 at the plate's top edge,
    // where glTF images start.
    hull.set_uv_transform(vec2(1.0f / 0.5f, -1.0f / 0.12f), vec2(0.5f, 0.5f));  // the picture once across the face
    hull.box("plastic_plate", vec3(0.5f, 0.12f, 0.02f), place(vec3(0, 0.6f, 2.26f)));
    // The transform stays set on the builder, so it goes back to 1 before the next shapes.
    hull.set_uv_transform(vec2(1.0f));
    // Headlamps and a striped light bar show vertex colours.
    hull.cylinder("emit_lamp", 0.12f, 0.05f, 12, place(vec3(0.7f, 1.0f, 2.11f), euler(90 * DEG, 0)));
    hull.cylinder("emit_lamp", 0.12f, 0.05f, 12, place(vec3(-0.7f, 1.0f, 2.11f), euler(90 * DEG, 0)));
    for (int i = 0; i < 4; ++i) {
        // The base colour of emit_lamp is white, so the red and blue multiply into it unchanged.
        hull.set_color(i % 2 ? vec4(0.1f, 0.2f, 1.0f, 1.0f) : vec4(1.0f, 0.1f, 0.1f, 1.0f));
        // Centres run -0.45, -0.15, 0.15, 0.45 with 0.3 wide boxes, so the stripes touch without
        // overlapping.
        hull.box("emit_lamp", vec3(0.3f, 0.1f, 0.15f), place(vec3(-0.45f + 0.3f * float(i), 2.05f, -0.6f)));
    }
    hull.set_color(vec4(1.0f));
    m.set_mesh(body, hull);
    // Collision boxes repeat the centre and size of the drawn boxes by hand; change both together.
    m.collision_box("body", body, vec3(0, 0.9f, 0), vec3(2.0f, 0.8f, 4.2f));
    m.collision_box("cabin", body, vec3(0, 1.65f, -0.6f), vec3(1.9f, 0.7f, 1.8f));

    // The left door (+X is the vehicle's left) hinges at its front edge.
    int door = m.node("Door_L", body, vec3(1.0f, 1.0f, 0.4f));
    MeshBuilder leaf;
    // Offset by half its length, the leaf runs from z = 0 back to -1, which leaves the node's
    // origin on the hinge line.
    leaf.box("paint_olive", vec3(0.06f, 0.7f, 1.0f), place(vec3(0.03f, 0, -0.5f)));
    leaf.box("metal_dark", vec3(0.04f, 0.04f, 0.15f), place(vec3(0.08f, 0.1f, -0.85f)));
    m.set_mesh(door, leaf);
    m.collision_box("door", door, vec3(0.03f, 0, -0.5f), vec3(0.06f, 0.7f, 1.0f));

    const char* wheels[] = {"Wheel_FL", "Wheel_FR", "Wheel_RL", "Wheel_RR"};
    for (int i = 0; i < 4; ++i) {
        float x = i % 2 ? -1.0f : 1.0f, z = i < 2 ? 1.4f : -1.4f;
        // The height equals the tyre radius, so the wheels rest on y = 0.
        int w = m.node(wheels[i], root, vec3(x, 0.42f, z));
        MeshBuilder wm;
        wm.cylinder("rubber_tyre", 0.42f, 0.3f, 20, place(vec3(0), euler(0, 0, 90 * DEG)));
        // The hub is 0.02 wider than the tyre, so its faces stand 0.01 proud on each side.
        wm.cylinder("metal_dark", 0.22f, 0.32f, 12, place(vec3(0), euler(0, 0, 90 * DEG)));
        m.set_mesh(w, wm);
    }

    auto& open = m.clip("door_open");
    // Turning -70 degrees about +Y carries the rear edge from z = -1 to about x = 0.94, away from
    // the body.
    open.rotation(door, {0.0f, 1.0f}, {quat(1, 0, 0, 0), glm::angleAxis(-70 * DEG, vec3(0, 1, 0))});
    return m.glb();
}

std::vector<uint8_t> test_arm() {
    ModelBuilder m("test_arm");
    m.material("canvas_sleeve", vec4(0.35f, 0.38f, 0.25f, 1.0f), 0.0f, 0.9f);
    m.material("leather_glove", vec4(0.25f, 0.16f, 0.09f, 1.0f), 0.0f, 0.7f);
    m.material("metal_dark", vec4(0.22f, 0.22f, 0.24f, 1.0f), 0.8f, 0.4f);
    const float base_h = 0.1f, upper = 0.30f, fore = 0.28f;
    // Bones and skin share these heights: elbow 0.40, wrist 0.68.
    const float elbow = base_h + upper, wrist = elbow + fore;
    int root = m.node("Arm");
    Rig rig;
    rig.bone("upper_arm.R", "", vec3(0, base_h, 0), vec3(0, elbow, 0));
    rig.bone("forearm.R", "upper_arm.R", vec3(0, elbow, 0), vec3(0, wrist, 0));
    rig.bone("hand.R", "forearm.R", vec3(0, wrist, 0), vec3(0, wrist + 0.12f, 0));
    rig.build(m, root);
    int up = rig.node("upper_arm.R"), fa = rig.node("forearm.R"), hand = rig.node("hand.R");

    MeshBuilder base;
    base.cylinder("metal_dark", 0.12f, base_h, 16, place(vec3(0, base_h * 0.5f, 0)));
    m.set_mesh(m.node("Base", root), base);

    MeshBuilder skin;
    skin.set_skin(rig.weights(0.04f));
    skin.capsule("canvas_sleeve", 0.055f, upper + 0.06f, 16, place(vec3(0, base_h + upper * 0.5f, 0)));
    // Both capsules are longer than their bones, so they overlap around the elbow and leave no gap
    // when it bends.
    skin.capsule("canvas_sleeve", 0.045f, fore + 0.04f, 16, place(vec3(0, elbow + fore * 0.5f, 0)));
    skin.bevel_box("leather_glove", vec3(0.09f, 0.12f, 0.04f), 0.01f, place(vec3(0, wrist + 0.06f, 0)));
    int mesh = m.node("ArmMesh", root);
    m.set_mesh(mesh, skin);
    m.skin(mesh, rig.joints());

    // "bend": the elbow bends forward 90 degrees and back, looping.
    auto& bend = m.clip("bend");
    const vec3 x(1, 0, 0), z(0, 0, 1);
    // The first argument of turn is the bone's place in the order of the rig.bone calls: 0 upper
    // arm, 1 forearm, 2 hand. Equal first and last keys let the loop close without a jump.
    bend.rotation(fa, {0.0f, 1.0f, 2.0f}, {rig.turn(1, x, 0.0f), rig.turn(1, x, 90 * DEG), rig.turn(1, x, 0.0f)});
    // "raise": the shoulder swings out, the hand snaps (step keys).
    auto& raise = m.clip("raise");
    raise.rotation(up, {0.0f, 1.0f}, {rig.turn(0, z, 0.0f), rig.turn(0, z, -60 * DEG)});
    // STEP holds 0 degrees until 0.5 s, then jumps to 30 with no blend.
    raise.rotation(hand, {0.0f, 0.5f}, {rig.turn(2, x, 0.0f), rig.turn(2, x, 30 * DEG)}, "STEP");
    return m.glb();
}

}  // namespace

ASSETGEN_GENERATOR(test_models) {
    auto vehicle = test_vehicle();
    auto arm = test_arm();
    if (vehicle.empty() || arm.empty()) return false;
    // If the first write fails, the arm is not attempted.
    return out.write("models/test_vehicle.glb", vehicle) && out.write("models/test_arm.glb", arm);
}
