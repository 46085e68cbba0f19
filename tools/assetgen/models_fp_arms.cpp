// The first-person arms: two sleeved, gloved arms in the camera's frame (+X right, +Y up,
// +Z back; the view looks along -Z) with the shoulders below and beside the eye, the finger
// poses as one-key clips, and fp_arms.json: the arm chains, their elbow poles and shoulders,
// and the grips of the hands on the gear models (the same hand frame as the soldier's).
#include <string>
#include <vector>

#include "kit.h"
#include "model_builder.h"
#include "rig.h"
#include "soldier_rig.h"

namespace {
using namespace ag;
using namespace ag::soldier;

const vec3 SHOULDER_L(-0.19f, -0.3f, -0.1f), SHOULDER_R(0.19f, -0.3f, -0.02f);
const vec3 POLE_L(-0.55f, -0.75f, 0.2f), POLE_R(0.55f, -0.75f, 0.2f);
constexpr float UPPER = 0.34f, FORE = 0.33f;

quat basis(const vec3& x, const vec3& y, const vec3& z) { return glm::normalize(glm::quat_cast(glm::mat3(x, y, z))); }

void build_rig(Rig& rig) {
    for (const char* s : {"L", "R"}) {
        std::string side(s);
        float sx = side == "L" ? -1.0f : 1.0f;
        vec3 sh = side == "L" ? SHOULDER_L : SHOULDER_R;
        vec3 elbow = sh + UPPER * glm::normalize(vec3(-0.15f * sx, 0.1f, -1.0f));
        vec3 wrist = elbow + FORE * glm::normalize(vec3(0.25f * sx, 0.15f, -1.0f));
        rig.bone("upper_arm." + side, "", sh, elbow);
        rig.bone("forearm." + side, "upper_arm." + side, elbow, wrist);
        // Fingers forward, thumbs up, palms facing each other.
        quat hand = side == "L" ? basis(vec3(0, 1, 0), vec3(0, 0, -1), vec3(-1, 0, 0))
                                : basis(vec3(0, -1, 0), vec3(0, 0, -1), vec3(1, 0, 0));
        add_hand(rig, side, "forearm." + side, wrist, hand);
    }
}

}  // namespace

ASSETGEN_GENERATOR(models_fp_arms) {
    Rig rig;
    build_rig(rig);
    ModelBuilder m("fp_arms");
    m.material("canvas_soldier_uniform", vec4(0.47f, 0.43f, 0.32f, 1.0f), 0.0f, 0.9f);
    m.material("leather_soldier_glove", vec4(0.17f, 0.14f, 0.1f, 1.0f), 0.0f, 0.75f);
    int root = m.node("FpArms");
    int armature = m.node("Armature", root);
    rig.build(m, armature);
    MeshBuilder mb;
    for (const char* s : {"L", "R"}) {
        std::string side(s);
        mb.set_skin(skin_among(rig, {"upper_arm." + side, "forearm." + side}, 0.05f));
        limb(mb, rig, "upper_arm." + side, "canvas_soldier_uniform", 0.052f, 0.02f);
        mb.set_skin(skin_among(rig, {"upper_arm." + side, "forearm." + side, "hand." + side}, 0.04f));
        limb(mb, rig, "forearm." + side, "canvas_soldier_uniform", 0.044f, 0.0f);
        hand_mesh(mb, rig, side, "leather_soldier_glove");
    }
    mb.clear_skin();
    int mesh = m.node("Arms", armature);
    m.set_mesh(mesh, mb);
    m.skin(mesh, rig.joints());

    // Finger poses: one key each, finger bones of one side only.
    struct PoseDef {
        const char* name;
        const char* side;
        Curl curl;
    };
    const PoseDef poses[] = {
        {"trigger_R", "R", Curl{0.8f, 0.35f, 0.6f}},     {"trigger_pistol_R", "R", Curl{0.82f, 0.3f, 0.65f}},
        {"grip_R", "R", Curl{0.85f, -1.0f, 0.65f}},      {"fist_R", "R", Curl{0.95f, -1.0f, 0.8f}},
        {"grenade_R", "R", Curl{0.6f, -1.0f, 0.5f}},     {"support_L", "L", Curl{0.6f, -1.0f, 0.45f}},
        {"mag_L", "L", Curl{0.7f, -1.0f, 0.55f}},        {"pistol_L", "L", Curl{0.75f, -1.0f, 0.4f}},
        {"tube_top_L", "L", Curl{0.35f, -1.0f, 0.3f}},   {"tube_top_guided_L", "L", Curl{0.3f, -1.0f, 0.25f}},
        {"open_L", "L", Curl{0.15f, -1.0f, 0.15f}},
    };
    for (const PoseDef& p : poses) {
        auto& clip = m.clip(p.name);
        for (auto& [bone, q] : finger_pose(rig, p.side, p.curl))
            clip.rotation(rig.joints()[size_t(bone)], {0.0f}, {q}, "STEP");
    }
    auto glb = m.glb();
    if (glb.empty()) return fail("models_fp_arms", "the first-person arms did not build");

    auto chain = [](const char* side, const vec3& pole, const vec3& shoulder) {
        std::string s(side);
        return "{\"root_bone\": \"upper_arm." + s + "\", \"middle_bone\": \"forearm." + s + "\", \"end_bone\": \"hand." + s +
               "\", \"pole\": " + vec_text(pole) + ", \"shoulder\": " + vec_text(shoulder) + "}";
    };
    std::string sheet = "{\n";
    sheet += "  \"ik\": {\"L\": " + chain("L", POLE_L, SHOULDER_L) + ",\n         \"R\": " + chain("R", POLE_R, SHOULDER_R) + "},\n";
    sheet += "  \"hand_grip_R\": " + grip_text(gun_grip()) + ",\n";
    sheet += "  \"hand_grip_R_pistol\": " + grip_text(gun_grip()) + ",\n";
    sheet += "  \"hand_grip_R_knife\": " + grip_text(knife_grip()) + ",\n";
    sheet += "  \"hand_grip_R_grenade\": " + grip_text(grenade_grip()) + ",\n";
    sheet += "  \"hand_grip_L\": {\n";
    sheet += "    \"support_L\": " + grip_text(support_grip(), true, false) + ",\n";
    sheet += "    \"mag_L\": " + grip_text(mag_grip(), true, false) + ",\n";
    sheet += "    \"pistol_L\": " + grip_text(pistol_left(), true, true) + ",\n";
    // The launchers' tubes: the plain tube's top at 0.102 m, the guided one's at 0.184 m.
    sheet += "    \"tube_top_L\": " + grip_text(tube_top(0.102f, 0.1f)) + ",\n";
    sheet += "    \"tube_top_guided_L\": " + grip_text(tube_top(0.184f, 0.3f)) + "\n";
    sheet += "  }\n}\n";
    return out.write("models/fp_arms.glb", glb) && out.write("models/fp_arms.json", std::vector<uint8_t>(sheet.begin(), sheet.end()));
}
