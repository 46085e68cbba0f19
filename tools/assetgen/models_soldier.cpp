// The soldier: one rigged body for every soldier of the game (the player seen from outside,
// bots, other players, the test figures), its clips and its sheet file soldier.json. The body
// faces +Z with its left at +X and its origin at the feet; the standing eye is 1.66 m up.
// Clips are posed from limb targets: the held gun sits where its grip in the right hand puts
// it, and the left hand is drawn to the gun's markers, so the figures hold their weapons.
#include <cmath>
#include <string>
#include <vector>

#include "kit.h"
#include "model_builder.h"
#include "rig.h"
#include "soldier_rig.h"

namespace {
using namespace ag;
using namespace ag::soldier;

// Unit axes of the body's space. The body faces Z with its left at X, so in the clips a positive
// turn about X tips the head forward and down, and a negative x lies on the right side.
const vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
// The eye in the head bone's frame.
const vec3 EYE_IN_HEAD(0.0f, 0.11f, 0.1f);
// Markers of a common rifle (the runtime draws the left hand to each gun's own).
const vec3 RIFLE_GRIP_L(0.0f, 0.045f, 0.36f);
// Like the fore-end marker above, this is a point in the gun's own frame. left_on and fit carry it
// into the body's space with the gun's position and rotation.
const vec3 RIFLE_MAG(0.0f, -0.07f, 0.14f);
// The point of the gun that Hold::RifleAim brings up to the soldier's eye.
const vec3 RIFLE_EYE(0.0f, 0.1f, -0.12f);

// body_mesh refers to these materials by string, so renaming one means changing both places.
void soldier_materials(ModelBuilder& m) {
    m.material("canvas_soldier_uniform", vec4(0.47f, 0.43f, 0.32f, 1.0f), 0.0f, 0.9f);
    m.material("canvas_soldier_vest", vec4(0.3f, 0.32f, 0.21f, 1.0f), 0.0f, 0.85f);
    m.material("canvas_soldier_pack", vec4(0.37f, 0.33f, 0.23f, 1.0f), 0.0f, 0.9f);
    m.material("paint_soldier_helmet", vec4(0.35f, 0.36f, 0.25f, 1.0f), 0.1f, 0.7f);
    m.material("leather_soldier_boots", vec4(0.25f, 0.18f, 0.11f, 1.0f), 0.0f, 0.7f);
    m.material("leather_soldier_glove", vec4(0.17f, 0.14f, 0.1f, 1.0f), 0.0f, 0.75f);
    m.material("rubber_soldier_sole", vec4(0.07f, 0.07f, 0.07f, 1.0f), 0.0f, 0.95f);
    m.material("plastic_soldier_goggles", vec4(0.08f, 0.09f, 0.1f, 1.0f), 0.2f, 0.3f);
    m.material("skin_soldier_face", vec4(0.76f, 0.58f, 0.45f, 1.0f), 0.0f, 0.7f);
}

// The three vectors are the columns of the rotation, the images of X, Y and Z. They must be unit
// length, at right angles and right-handed (x cross y gives z), because quat_cast cannot express a
// mirrored matrix.
quat basis(const vec3& x, const vec3& y, const vec3& z) { return glm::normalize(glm::quat_cast(glm::mat3(x, y, z))); }
// A rotation whose +Z is forward and +Y as near up as it can be.
quat look_rot(const vec3& fwd, const vec3& up = Y) {
    vec3 z = glm::normalize(fwd);
    // A forward direction parallel to `up` makes this cross product zero, and normalizing it gives
    // NaN. Callers that aim steeply up or down, such as the reload's pouch hand and the throw,
    // pass Z or -Z as up instead of the default.
    vec3 x = glm::normalize(glm::cross(up, z));
    // z and x are already unit length and perpendicular, so their cross product needs no
    // normalizing.
    return basis(x, glm::cross(z, x), z);
}

// --- the rig --------------------------------------------------------------------------------

void build_rig(Rig& rig) {
    // Each bone gets a name, a parent and two points in the standing body's space, and parents are
    // added before their children. The names are looked up as strings by body_mesh, Soldier and
    // the clips, and some are written to soldier.json.
    rig.bone("hips", "", vec3(0, 0.96f, 0), vec3(0, 1.06f, 0));
    rig.bone("spine", "hips", vec3(0, 1.06f, 0), vec3(0, 1.18f, 0.005f));
    rig.bone("spine.001", "spine", vec3(0, 1.18f, 0.005f), vec3(0, 1.3f, 0));
    rig.bone("chest", "spine.001", vec3(0, 1.3f, 0), vec3(0, 1.45f, -0.01f));
    rig.bone("neck", "chest", vec3(0, 1.45f, -0.01f), vec3(0, 1.55f, 0));
    rig.bone("head", "neck", vec3(0, 1.55f, 0), vec3(0, 1.78f, 0));
    for (const char* s : {"L", "R"}) {
        std::string side(s);
        float sx = side == "L" ? 1.0f : -1.0f;
        // sx mirrors the left side onto the right, so both arms share one set of numbers.
        rig.bone("upper_arm." + side, "chest", vec3(0.19f * sx, 1.42f, -0.01f), vec3(0.21f * sx, 1.11f, -0.02f));
        rig.bone("forearm." + side, "upper_arm." + side, vec3(0.21f * sx, 1.11f, -0.02f), vec3(0.22f * sx, 0.835f, 0.0f));
        // Hanging hands with the palms toward the thighs and the thumbs forward.
        quat hand = side == "L" ? basis(vec3(0, 0, 1), vec3(0, -1, 0), vec3(1, 0, 0))
                                : basis(vec3(0, 0, -1), vec3(0, -1, 0), vec3(-1, 0, 0));
        // The hand hangs off the forearm and starts exactly at the forearm's end. Its frame has Y
        // along the fingers and Z out of the back of the hand, which is what the hand rotations in
        // the clips rely on.
        add_hand(rig, side, "forearm." + side, vec3(0.22f * sx, 0.835f, 0.0f), hand);
    }
    for (const char* s : {"L", "R"}) {
        std::string side(s);
        float sx = side == "L" ? 1.0f : -1.0f;
        // Thigh and shin measure about 0.430 and 0.411 m, 0.841 together, while the hip sits 0.84
        // m above the ankle. The standing leg is therefore almost straight, and raising the hips
        // leaves hardly any slack.
        rig.bone("thigh." + side, "hips", vec3(0.1f * sx, 0.93f, 0), vec3(0.105f * sx, 0.5f, 0.012f));
        rig.bone("shin." + side, "thigh." + side, vec3(0.105f * sx, 0.5f, 0.012f), vec3(0.11f * sx, 0.09f, -0.01f));
        rig.bone("foot." + side, "shin." + side, vec3(0.11f * sx, 0.09f, -0.01f), vec3(0.11f * sx, 0.035f, 0.12f));
        rig.bone("toe." + side, "foot." + side, vec3(0.11f * sx, 0.035f, 0.12f), vec3(0.11f * sx, 0.025f, 0.19f));
    }
}

// Builds the whole body in the standing pose of build_rig. set_skin and set_joint change the
// builder's state for the pieces added after them, so moving a piece past one of these calls binds
// it to other bones. Pieces that must bend are blended among neighbouring bones, and stiff ones
// follow a single joint.
MeshBuilder body_mesh(const Rig& rig) {
    MeshBuilder mb;
    const std::string U = "canvas_soldier_uniform", V = "canvas_soldier_vest";
    // Trunk and trousers.
    mb.set_skin(skin_among(rig, {"hips", "spine", "thigh.L", "thigh.R"}, 0.06f));
    mb.bevel_box(U, vec3(0.34f, 0.2f, 0.22f), 0.04f, place(vec3(0, 0.95f, 0)));
    mb.set_skin(skin_among(rig, {"hips", "spine", "spine.001"}, 0.06f));
    mb.bevel_box(U, vec3(0.31f, 0.17f, 0.2f), 0.04f, place(vec3(0, 1.12f, 0)));
    mb.set_skin(skin_among(rig, {"spine.001", "chest"}, 0.06f));
    mb.bevel_box(U, vec3(0.36f, 0.2f, 0.22f), 0.05f, place(vec3(0, 1.33f, -0.005f)));
    // The shoulder block follows the chest alone, so it stays stiff while the trunk below it
    // bends.
    mb.set_joint(rig.find("chest"));
    mb.bevel_box(U, vec3(0.43f, 0.1f, 0.2f), 0.045f, place(vec3(0, 1.41f, -0.01f)));
    // The vest with its pouches, the pack on the back.
    mb.set_skin(skin_among(rig, {"spine", "spine.001", "chest"}, 0.08f));
    mb.bevel_box(V, vec3(0.39f, 0.34f, 0.265f), 0.04f, place(vec3(0, 1.27f, 0.0f)));
    // The pouches ride on one bone although the vest behind them is blended across three, so they
    // keep their shape when the body leans.
    mb.set_joint(rig.find("spine"));
    for (float x : {-0.11f, 0.0f, 0.11f}) mb.bevel_box(V, vec3(0.085f, 0.1f, 0.045f), 0.012f, place(vec3(x, 1.16f, 0.145f)));
    mb.set_joint(rig.find("chest"));
    mb.bevel_box("canvas_soldier_pack", vec3(0.3f, 0.36f, 0.14f), 0.03f, place(vec3(0, 1.3f, -0.2f)));
    mb.bevel_box("canvas_soldier_pack", vec3(0.26f, 0.08f, 0.12f), 0.02f, place(vec3(0, 1.11f, -0.19f)));
    // Neck, head, helmet, goggles.
    mb.set_skin(skin_among(rig, {"neck", "head"}, 0.04f));
    mb.cylinder("skin_soldier_face", 0.055f, 0.13f, 12, place(vec3(0, 1.51f, 0.0f)));
    mb.set_joint(rig.find("head"));
    mb.sphere("skin_soldier_face", 0.1f, 16, 10, place(vec3(0, 1.65f, 0.015f), quat(1, 0, 0, 0), vec3(0.92f, 1.1f, 1.0f)));
    mb.box("skin_soldier_face", vec3(0.025f, 0.04f, 0.03f), place(vec3(0, 1.645f, 0.115f)));
    // The squashed sphere reaches 0.128 * 0.78 = 0.1 m above its centre at 1.7, which makes the
    // soldier about 1.8 m tall with the helmet on.
    mb.sphere("paint_soldier_helmet", 0.128f, 16, 8, place(vec3(0, 1.7f, 0.0f), quat(1, 0, 0, 0), vec3(1.0f, 0.78f, 1.06f)));
    mb.frustum("paint_soldier_helmet", 0.138f, 0.128f, 0.03f, 16, place(vec3(0, 1.69f, 0.0f)));
    mb.box("plastic_soldier_goggles", vec3(0.19f, 0.035f, 0.04f), place(vec3(0, 1.735f, 0.1f)));
    // Arms and gloved hands.
    for (const char* s : {"L", "R"}) {
        std::string side(s);
        // The chest is in the list so that the sleeve's top blends into the trunk instead of
        // turning entirely with the arm.
        mb.set_skin(skin_among(rig, {"upper_arm." + side, "forearm." + side, "chest"}, 0.05f));
        limb(mb, rig, "upper_arm." + side, U, 0.058f, 0.06f);
        mb.set_skin(skin_among(rig, {"upper_arm." + side, "forearm." + side, "hand." + side}, 0.05f));
        limb(mb, rig, "forearm." + side, U, 0.047f, 0.03f);
        hand_mesh(mb, rig, side, "leather_soldier_glove");
    }
    // Legs and boots.
    for (const char* s : {"L", "R"}) {
        std::string side(s);
        float sx = side == "L" ? 1.0f : -1.0f;
        mb.set_skin(skin_among(rig, {"hips", "thigh." + side, "shin." + side}, 0.06f));
        limb(mb, rig, "thigh." + side, U, 0.082f, 0.04f);
        mb.set_skin(skin_among(rig, {"thigh." + side, "shin." + side, "foot." + side}, 0.05f));
        limb(mb, rig, "shin." + side, U, 0.063f, 0.0f);
        // The boot is split at the ball of the foot: this part follows the foot bone and the cap
        // further down follows the toe bone.
        mb.set_joint(rig.find("foot." + side));
        mb.bevel_box("leather_soldier_boots", vec3(0.105f, 0.13f, 0.2f), 0.02f, place(vec3(0.11f * sx, 0.08f, 0.03f)));
        // The sole is centred at half its thickness, 0.0125 of 0.025 m, so its underside lies on
        // the ground at y = 0. The toe's sole does the same with 0.011 of 0.022.
        mb.box("rubber_soldier_sole", vec3(0.11f, 0.025f, 0.21f), place(vec3(0.11f * sx, 0.0125f, 0.035f)));
        mb.set_joint(rig.find("toe." + side));
        mb.bevel_box("leather_soldier_boots", vec3(0.1f, 0.07f, 0.09f), 0.02f, place(vec3(0.11f * sx, 0.04f, 0.165f)));
        mb.box("rubber_soldier_sole", vec3(0.105f, 0.022f, 0.09f), place(vec3(0.11f * sx, 0.011f, 0.17f)));
    }
    // Drops the last toe binding so that it is not left set in the builder that is returned.
    mb.clear_skin();
    return mb;
}

// --- posing ---------------------------------------------------------------------------------

enum class Hold { None, RifleLow, RifleAim, PistolLow, PistolAim, Launcher, Guided, Crawl };

// The targets from which Soldier::body poses everything but the arms and fingers. Positions are
// metres in the body's space, the defaults give the standing pose, and in the two-element arrays
// index 0 is the left side and 1 the right.
struct Body {
    vec3 hips{0, 0.96f, 0};
    quat hips_rot{1, 0, 0, 0};
    // Ignored when spine_dirs is set, because the directions then fix the spine's bend. twist
    // still applies in both cases.
    float lean = 0.0f;   // forward bend of the spine (rad)
    float twist = 0.0f;  // turn of the upper body about the up axis, - brings the left shoulder forward
    // Directions are in the body's space and not relative to the parent bone. With all five given,
    // the neck keeps its own direction; with fewer, body() places the neck itself.
    std::vector<vec3> spine_dirs;  // when set: hips, spine, spine.001, chest, neck directions
    // Has no effect once head_set is true.
    float head_pitch = 0.0f;       // + looks down
    vec3 ankle[2] = {vec3(0.11f, 0.09f, -0.01f), vec3(-0.11f, 0.09f, -0.01f)};
    // Measured from the hip: body() puts the knee's guide point 0.6 m out along this direction, so
    // it must not run along the leg itself.
    vec3 knee_dir = Z;  // where the knees point
    int feet = 0;            // 0 flat, 1 toes into the ground (prone), 2 toes up (on the back)
    bool head_set = false;   // the head's rotation given, not looking ahead
    quat head_rot{1, 0, 0, 0};
    // Used with feet = 0 only; positive turns the toes down.
    float foot_pitch[2] = {0.0f, 0.0f};
};

// The one figure that all clips are posed on. For each key, body() must come first because it
// resets the pose, then the arms are placed from the resulting shoulders, chest and eye, then the
// fingers, and last a snapshot is taken.
struct Soldier {
    // Must stay declared before `pose`. Members are initialized in declaration order, and the
    // initializer of `pose` fills `rig` through build_rig before handing it over.
    Rig rig;
    Poser pose;
    Soldier() : pose((build_rig(rig), rig)) { pose.reset(); }

    int b(const std::string& n) const { return rig.find(n); }
    // Depends on the current pose, so it is meaningful after body() has placed the head. Standing,
    // the head joint at 1.55 plus 0.11 gives the eye height of 1.66 m.
    vec3 eye() const { return pose.point(b("head"), EYE_IN_HEAD); }

    // Works outward from the root: hips, spine, neck, head, then legs. Each step reads or builds
    // on the global placement left by the earlier ones, so the order matters.
    void body(const Body& s) {
        pose.reset();
        pose.set_root(s.hips);
        // hips_rot is applied on top of the hips' rest orientation, so the identity leaves them as
        // they stand in the rig.
        pose.set_global(b("hips"), s.hips_rot * rig.rest_global(b("hips")));
        if (!s.spine_dirs.empty()) {
            const char* names[] = {"hips", "spine", "spine.001", "chest", "neck"};
            // Directions past the fifth are ignored.
            for (size_t i = 0; i < s.spine_dirs.size() && i < 5; ++i) pose.aim(b(names[i]), s.spine_dirs[i]);
        } else {
            const char* names[] = {"spine", "spine.001", "chest"};
            // The shares add up to 1, and each bone carries those above it, so the chest ends up
            // bent by the full lean. A lean of 0.38 becomes 0.152, 0.114 and 0.114 rad.
            const float share[] = {0.4f, 0.3f, 0.3f};
            // Taken from the hips' turn, so the bend stays a forward bend of the body when the
            // hips are tilted.
            vec3 side = s.hips_rot * X;
            for (int i = 0; i < 3; ++i) pose.turn(b(names[i]), side, s.lean * share[i]);
        }
        const char* twisters[] = {"spine", "spine.001", "chest"};
        // Also adds up to 1, with more of the turn high up: a twist of -0.75 splits into about
        // -0.19, -0.26 and -0.30 rad.
        const float tshare[] = {0.25f, 0.35f, 0.4f};
        // The hips' own axis and not the world's, so a lying body twists about its length.
        vec3 up = pose.global_rot(b("hips")) * Y;
        for (int i = 0; i < 3; ++i) pose.turn(b(twisters[i]), up, s.twist * tshare[i]);
        // The neck half way, the head level and looking ahead (every clip faces +Z).
        vec3 chest_up = pose.global_rot(b("chest")) * Y;
        // The sum of two unit vectors points midway between them. It would be zero if the chest
        // hung straight down; the lying poses give five directions and skip this line.
        if (s.spine_dirs.size() < 5) pose.aim(b("neck"), glm::normalize(chest_up + Y));
        // Set as a global rotation, so the head does not inherit the lean and twist of the chest.
        // That keeps it facing ahead in the aiming poses, where eye() then places the gun.
        pose.set_global(b("head"), s.head_set ? s.head_rot : glm::angleAxis(s.head_pitch, X));
        for (int i = 0; i < 2; ++i) {
            std::string side = i == 0 ? "L" : "R";
            vec3 hip = pose.head(b("thigh." + side));
            // The ankle is a fixed target in the body's space, so the feet stay planted while hips
            // bob or lean, and the knee bends to make up the difference.
            pose.reach(b("thigh." + side), b("shin." + side), b("foot." + side), s.ankle[i], hip + s.knee_dir * 0.6f);
            quat foot = rig.rest_global(b("foot." + side));
            // 0.45 * PI is 81 degrees, positive to drive the toes down when prone and negative to
            // point them up on the back. Either value of `feet` overrides foot_pitch.
            float pitch = s.feet == 1 ? PI * 0.45f : s.feet == 2 ? -PI * 0.45f : s.foot_pitch[i];
            // Global again, after the leg has been solved, so the sole keeps its angle whatever
            // the shin does.
            pose.set_global(b("foot." + side), glm::angleAxis(pitch, X) * foot);
        }
    }

    // A point and a rotation given in the standing body's space, carried by the chest.
    vec3 chest_point(const vec3& p) const {
        // The offset from the chest joint is taken out of the chest's rest frame and put into its
        // posed one. For p = (-0.1, 1.1, 0.24) and the joint at (0, 1.3, 0) the offset is (-0.1,
        // -0.2, 0.24); with the chest at rest the result is p again.
        int c = b("chest");
        return pose.head(c) + pose.global_rot(c) * (glm::inverse(rig.rest_global(c)) * (p - rig.head(c)));
    }
    // The rotation counterpart of chest_point. Both need body() to have run for the current key.
    quat chest_rot(const quat& r) const {
        int c = b("chest");
        return pose.global_rot(c) * glm::inverse(rig.rest_global(c)) * r;
    }

    // `wrist` and `hand` are in the body's space. pole_off is added to the shoulder to steer the
    // elbow and is not turned with the chest, so its signs keep their meaning in twisted poses.
    void arm(const std::string& side, const vec3& wrist, const quat& hand, const vec3& pole_off) {
        vec3 shoulder = pose.head(b("upper_arm." + side));
        pose.reach("upper_arm." + side, "forearm." + side, "hand." + side, wrist, shoulder + pole_off, &hand);
    }
    // The right hand where a gear pose puts it through a grip.
    void right_on(const vec3& gun_pos, const quat& gun_rot, const Grip& g) {
        // A Grip holds the gear's place in the hand's frame, so gun_rot = hand * g.rot and gun_pos
        // = wrist + hand * g.pos. This line and the next solve those for the hand and the wrist.
        quat hand = gun_rot * glm::inverse(g.rot);
        arm("R", gun_pos - hand * g.pos, hand, vec3(-0.35f, -0.45f, -0.25f));
    }
    // The left hand with its palm point on a marker of the gear.
    void left_on(const vec3& gun_pos, const quat& gun_rot, const vec3& marker, const Grip& g) {
        quat hand = gun_rot * glm::inverse(g.rot);
        // The wrist is set back from the marker by the palm's offset, so that the palm point, not
        // the wrist, touches the gear.
        vec3 wrist = gun_pos + gun_rot * marker - hand * g.palm;
        arm("L", wrist, hand, vec3(0.3f, -0.5f, -0.1f));
    }
    // The mirror of right_on, for a left hand whose grip is described by g.pos instead of by a
    // palm point on a marker.
    void left_grip(const vec3& gun_pos, const quat& gun_rot, const Grip& g) {
        quat hand = gun_rot * glm::inverse(g.rot);
        arm("L", gun_pos - hand * g.pos, hand, vec3(0.3f, -0.5f, -0.1f));
    }
    void fingers(const std::string& side, const Curl& c) {
        for (auto& [bone, q] : finger_pose(rig, side, c)) pose.set_local(bone, q);
        // set_local changes a bone's rotation relative to its parent; the global placements are
        // brought up to date once, after all fingers are set.
        pose.fk();
    }
    // Hands hanging, swinging by `swing` (forward for the left arm at +1).
    void arms_down(float swing, float spread = 0.0f) {
        for (int i = 0; i < 2; ++i) {
            std::string side = i == 0 ? "L" : "R";
            float sx = i == 0 ? 1.0f : -1.0f;
            // The arms swing against each other: what carries the left one forward carries the
            // right one back.
            float s = i == 0 ? swing : -swing;
            // Standing, with swing 0.6 and no spread, the left wrist goes to z = 0.04 + 0.132 =
            // 0.172 and the right to -0.092, both lifted to y = 0.928. The lift follows the arc of
            // a swinging arm.
            vec3 w = chest_point(vec3(sx * (0.24f + spread), 0.88f + 0.08f * std::abs(s) + spread * 0.5f, 0.04f + 0.22f * s));
            vec3 shoulder = pose.head(b("upper_arm." + side));
            quat hand = chest_rot(rig.rest_global(b("hand." + side)));
            // Turns the hand so that its fingers continue the line from shoulder to wrist;
            // otherwise it would keep hanging straight down from a swung arm.
            hand = rotation_between(hand * Y, w - shoulder) * hand;
            // The guide point lies behind and below the shoulder and is turned with the chest, so
            // the elbows bend backward relative to the trunk.
            pose.reach("upper_arm." + side, "forearm." + side, "hand." + side, w,
                       shoulder + chest_rot(quat(1, 0, 0, 0)) * vec3(sx * 0.1f, -0.3f, -0.5f), &hand);
        }
        fingers("L", Curl{0.3f, -1.0f, 0.3f});
        fingers("R", Curl{0.3f, -1.0f, 0.3f});
    }

    // Pulls a gear back along its own axis until the left hand reaches its marker.
    void fit(vec3& gp, const quat& gr, const vec3& marker, const Grip& g) {
        int up = b("upper_arm.L"), fa = b("forearm.L"), hd = b("hand.L");
        // 97 percent of the arm's length, upper arm plus forearm, or about 0.57 m. The margin
        // keeps the elbow from locking straight.
        float reach = 0.97f * (glm::distance(rig.head(up), rig.head(fa)) + glm::distance(rig.head(fa), rig.head(hd)));
        vec3 shoulder = pose.head(up);
        // The gun moves without turning, so the hand's rotation is the same at each step and is
        // worked out once.
        quat hand = gr * glm::inverse(g.rot);
        // At most 20 steps of 1.5 cm, so the gun comes back by no more than 0.3 m. If the marker
        // is still too far after that, the gun stays at the last step.
        for (int i = 0; i < 20; ++i) {
            vec3 wrist = gp + gr * marker - hand * g.palm;
            if (glm::distance(wrist, shoulder) <= reach) break;
            gp -= gr * vec3(0.0f, 0.0f, 0.015f);
        }
    }

    // The upper body for a hold; phase swings the free arm while walking.
    void hold(Hold h, float swing = 0.0f) {
        // Expects body() to have been called for this key. Low holds and shouldered tubes are
        // placed through the chest and move with it, while the two aiming holds are placed from
        // the eye and point along +Z however the trunk is twisted.
        Grip g = gun_grip();
        switch (h) {
        case Hold::None:
            arms_down(swing);
            // Returns early because arms_down curls the fingers itself, and the gun fingers below
            // would overwrite that.
            return;
        case Hold::RifleLow: {
            vec3 gp = chest_point(vec3(-0.1f, 1.1f, 0.24f));
            quat gr = chest_rot(look_rot(vec3(0.45f, -0.55f, 1.0f)));
            // Must precede both hands: it changes gp, and the right hand placed from the old
            // position would no longer agree with the left.
            fit(gp, gr, RIFLE_GRIP_L, support_grip());
            right_on(gp, gr, g);
            left_on(gp, gr, RIFLE_GRIP_L, support_grip());
            break;
        }
        case Hold::RifleAim: {
            // The sight's eye point a little ahead of the eye.
            quat gr = look_rot(Z);
            // Subtracting the sight point puts that point, not the gun's origin, at the offset
            // from the eye. Here gr is the identity, so the origin lands at eye + (-0.04, -0.12,
            // 0.2) before fit may draw it back.
            vec3 gp = eye() + vec3(-0.04f, -0.02f, 0.08f) - gr * RIFLE_EYE;
            fit(gp, gr, RIFLE_GRIP_L, support_grip());
            right_on(gp, gr, g);
            left_on(gp, gr, RIFLE_GRIP_L, support_grip());
            break;
        }
        case Hold::PistolLow: {
            vec3 gp = chest_point(vec3(-0.03f, 1.2f, 0.33f));
            quat gr = chest_rot(look_rot(vec3(0.1f, -0.6f, 1.0f)));
            right_on(gp, gr, g);
            left_grip(gp, gr, pistol_left());
            break;
        }
        case Hold::PistolAim: {
            quat gr = look_rot(Z);
            // No sight marker is used here: the pistol's origin goes 0.47 m ahead of the eye and
            // 7.5 cm below it.
            vec3 gp = eye() + vec3(-0.01f, -0.075f, 0.47f);
            right_on(gp, gr, g);
            left_grip(gp, gr, pistol_left());
            break;
        }
        case Hold::Launcher: {
            // The tube on the right shoulder, the left hand on the front grip.
            vec3 gp = chest_point(vec3(-0.16f, 1.43f, 0.26f));
            quat gr = chest_rot(look_rot(Z));
            right_on(gp, gr, g);
            left_on(gp, gr, vec3(0.0f, 0.0f, 0.16f), support_grip());
            break;
        }
        case Hold::Guided: {
            vec3 gp = chest_point(vec3(-0.17f, 1.42f, 0.2f));
            quat gr = chest_rot(look_rot(Z));
            right_on(gp, gr, g);
            left_on(gp, gr, vec3(0.0f, 0.02f, 0.25f), support_grip());
            break;
        }
        case Hold::Crawl:
            break;
        }
        // Runs for each hold except None, after the arms, and closes both hands around the gear.
        fingers("R", Curl{0.75f, 0.35f, 0.6f});
        fingers("L", Curl{0.65f, -1.0f, 0.5f});
    }
};

// --- clips ----------------------------------------------------------------------------------

Body standing() { return Body{}; }

// A walking or running gait at phase t (0..1): stride half-length a, foot lift h, hips bob.
Body gait(float t, float a, float h, float hips_y, float lean, float bob) {
    Body s;
    float w = 2.0f * PI * t;
    // The hips move at twice the leg frequency, one rise and fall for each step of either foot.
    s.hips = vec3(0.0f, hips_y + bob * std::cos(2.0f * w), 0.0f);
    s.lean = lean;
    for (int i = 0; i < 2; ++i) {
        // The right leg runs half a cycle behind the left.
        float ph = w + (i == 0 ? 0.0f : PI);
        float sx = i == 0 ? 1.0f : -1.0f;
        // Non-zero in the second half of a leg's cycle, when the cosine below carries the foot
        // forward. In the first half the foot slides back at ground height, as it must for a body
        // moving over it.
        float lift = h * std::max(0.0f, -std::sin(ph));
        // With a = 0.35 and h = 0.08, the foot is at z = 0.34 at phase 0, at -0.36 half a cycle
        // later, and passes z = -0.01 on the way forward with its ankle raised from 0.09 to 0.17.
        s.ankle[i] = vec3(0.11f * sx, 0.09f + lift, -0.01f + a * std::cos(ph));
        s.foot_pitch[i] = -0.35f * std::sin(ph) * (a > 0.3f ? 1.0f : 0.6f);
    }
    return s;
}

// With the defaults this is a still crouch; a positive half-stride `a` makes it a walk at phase t.
// The feet then cycle around their staggered places and not around a common centre.
Body crouching(float t = 0.0f, float a = 0.0f) {
    Body s;
    s.hips = vec3(0.0f, 0.47f, -0.1f);
    s.lean = 0.38f;
    float w = 2.0f * PI * t;
    for (int i = 0; i < 2; ++i) {
        float ph = w + (i == 0 ? 0.0f : PI);
        float sx = i == 0 ? 1.0f : -1.0f;
        float base = i == 0 ? 0.12f : -0.12f;  // the left foot forward
        // Without a stride both feet stay flat, whatever t is.
        float lift = a > 0.0f ? 0.08f * std::max(0.0f, -std::sin(ph)) : 0.0f;
        s.ankle[i] = vec3(0.14f * sx, 0.09f + lift, base + a * std::cos(ph));
    }
    return s;
}

Body lying_prone(float t = 0.0f, float a = 0.0f, bool aim = false) {
    Body s;
    s.hips = vec3(0.0f, 0.13f, -0.42f);
    // A quarter turn that lays the body's up axis along +Z: face down, head forward.
    s.hips_rot = glm::angleAxis(PI * 0.5f, X);
    float lift = aim ? 1.0f : 0.8f;
    // The slopes grow from hips to neck, so the back arches up off the ground and the head is
    // raised. Without aiming, the middle three are cut to 80 percent, 0.13 becoming 0.104.
    s.spine_dirs = {Z, glm::normalize(vec3(0, 0.13f * lift, 1)), glm::normalize(vec3(0, 0.28f * lift, 1)),
                    glm::normalize(vec3(0, 0.48f * lift, 1)), glm::normalize(vec3(0, 0.85f, 1))};
    s.head_pitch = 0.25f;
    float w = 2.0f * PI * t;
    for (int i = 0; i < 2; ++i) {
        float ph = w + (i == 0 ? 0.0f : PI);
        float sx = i == 0 ? 1.0f : -1.0f;
        s.ankle[i] = vec3(0.17f * sx, 0.1f, -1.27f + a * std::cos(ph));
        // When crawling, the leg that is drawn forward also moves outward, by up to 12 cm.
        if (a > 0.0f) s.ankle[i].x += sx * 0.12f * std::max(0.0f, std::cos(ph));
    }
    // The knees point at the ground, since the body lies on its front.
    s.knee_dir = vec3(0, -1, 0);
    s.feet = 1;
    return s;
}

// The hips are at seat height and the feet 0.48 m ahead of them, with the origin still at floor
// level. A negative lean reclines the back.
Body sitting(float lean) {
    Body s;
    s.hips = vec3(0.0f, 0.5f, -0.02f);
    s.lean = lean;
    s.ankle[0] = vec3(0.14f, 0.1f, 0.46f);
    s.ankle[1] = vec3(-0.14f, 0.1f, 0.46f);
    // Up and forward, so the knees rise above the line from hip to ankle.
    s.knee_dir = glm::normalize(vec3(0, 1, 1));
    return s;
}

Body lying_dead() {
    Body s;
    s.hips = vec3(0.0f, 0.12f, 0.4f);
    // A quarter turn the other way from prone: face up, with the head toward -Z.
    s.hips_rot = glm::angleAxis(-PI * 0.5f, X);
    s.spine_dirs = {-Z, -Z, -Z, glm::normalize(vec3(0, 0.05f, -1)), glm::normalize(vec3(0.1f, 0.1f, -1))};
    // Without this, body() would hold the head level and looking ahead along +Z, at odds with a
    // body on its back.
    s.head_set = true;
    // The right-hand turn applies first: the head rolls 0.3 rad to one side about its own up axis
    // and is then laid back with the body.
    s.head_rot = glm::angleAxis(-PI * 0.5f, X) * glm::angleAxis(0.3f, Y);
    s.feet = 2;
    s.ankle[0] = vec3(0.2f, 0.1f, 1.24f);
    s.ankle[1] = vec3(-0.16f, 0.1f, 1.26f);
    s.knee_dir = Y;
    return s;
}

// `times` are in seconds and pair one to one with `keys`, so both must have the same length.
struct ClipOut {
    std::string name;
    std::vector<float> times;
    std::vector<KeyedPose> keys;
};

// A cycle of n keys over `length` seconds, the last equal to the first.
template <class F>
ClipOut cycle(const std::string& name, float length, int n, F pose_at) {
    ClipOut c{name, {}, {}};
    // n intervals need n + 1 keys. A walk of 1 s with n = 8 gets a key each 0.125 s.
    for (int k = 0; k <= n; ++k) {
        float t = float(k) / float(n);
        c.times.push_back(t * length);
        // The last key is posed from phase 0 and not from 1, so it matches the first without
        // rounding differences and the loop closes without a jump. pose_at must therefore depend
        // on its phase alone and not on earlier calls.
        c.keys.push_back(pose_at(k == n ? 0.0f : t));
    }
    return c;
}

}  // namespace

// Builds the skinned body, poses the clips one key at a time on the shared figure `s`, writes them
// into the model and then composes the sheet. A failed build or write makes the generator return
// false.
ASSETGEN_GENERATOR(models_soldier) {
    Soldier s;
    Rig& rig = s.rig;
    ModelBuilder m("soldier");
    soldier_materials(m);
    int root = m.node("Soldier");
    int armature = m.node("Armature", root);
    // The bones' nodes must exist before the mesh can be bound to rig.joints() below.
    rig.build(m, armature);
    int mesh = m.node("Body", armature);
    m.set_mesh(mesh, body_mesh(rig));
    m.skin(mesh, rig.joints());

    std::vector<ClipOut> clips;
    // cycle runs the inner function before it returns, so capturing the arguments by reference is
    // enough here and in the helpers that follow.
    auto still = [&](const std::string& name, const Body& body, Hold h, float length = 2.0f) {
        clips.push_back(cycle(name, length, 2, [&](float t) {
            Body b = body;
            b.lean += 0.015f * std::sin(2.0f * PI * t);  // breathing
            s.body(b);
            s.hold(h);
            return snapshot(s.pose);
        }));
    };
    // Eight intervals put a key at each eighth of the stride.
    auto walker = [&](const std::string& name, float length, Hold h, float a, float lift, float hips_y, float lean,
                      float bob, float swing) {
        clips.push_back(cycle(name, length, 8, [&](float t) {
            s.body(gait(t, a, lift, hips_y, lean, bob));
            s.hold(h, swing * std::cos(2.0f * PI * t));
            return snapshot(s.pose);
        }));
    };
    // Standing, walking at 1.4 m/s (a cycle of 1 s: half-stride 0.35 m), running at 5 m/s.
    still("idle", standing(), Hold::None, 3.0f);
    // A planted foot travels 2a in half a cycle, so the speed is 4a over the length: 4 * 0.35 /
    // 1.0 = 1.4 m/s. Changing the stride or the length means changing walk_speed in the sheet as
    // well, or the feet will slide.
    walker("walk", 1.0f, Hold::None, 0.35f, 0.08f, 0.95f, 0.04f, 0.012f, 0.6f);
    walker("run", 0.66f, Hold::None, 0.55f, 0.24f, 0.92f, 0.22f, 0.03f, 1.0f);
    still("rifle_idle", standing(), Hold::RifleLow);
    {
        Body aim = standing();
        // Turns the left shoulder toward the target. The feet below are staggered the same way,
        // left ahead of right by 0.30 m.
        aim.twist = -0.75f;
        aim.ankle[0] = vec3(0.16f, 0.09f, 0.16f);
        aim.ankle[1] = vec3(-0.12f, 0.09f, -0.14f);
        still("rifle_aim", aim, Hold::RifleAim);
    }
    walker("rifle_walk", 1.0f, Hold::RifleLow, 0.35f, 0.08f, 0.95f, 0.06f, 0.012f, 0.0f);
    walker("rifle_run", 0.66f, Hold::RifleLow, 0.55f, 0.22f, 0.92f, 0.22f, 0.03f, 0.0f);
    still("pistol_idle", standing(), Hold::PistolLow);
    {
        Body aim = standing();
        aim.twist = -0.1f;
        still("pistol_aim", aim, Hold::PistolAim);
    }
    walker("pistol_walk", 1.0f, Hold::PistolLow, 0.35f, 0.08f, 0.95f, 0.05f, 0.012f, 0.0f);
    for (auto [kind, hold] : {std::pair{"launcher", Hold::Launcher}, std::pair{"guided", Hold::Guided}}) {
        Body b = standing();
        b.twist = -0.3f;
        still(std::string(kind) + "_idle", b, hold);
        // `hold = hold` makes a real copy, because C++17 does not let a lambda capture a
        // structured binding by plain name or by [&].
        clips.push_back(cycle(std::string(kind) + "_walk", 1.0f, 8, [&, hold = hold](float t) {
            Body g = gait(t, 0.35f, 0.08f, 0.95f, 0.05f, 0.012f);
            // walker has no twist, so these clips pose the gait themselves. The value matches the
            // idle clip above, which keeps the tube steady between standing and walking.
            g.twist = -0.3f;
            s.body(g);
            s.hold(hold);
            return snapshot(s.pose);
        }));
    }
    // Crouching: moving clips authored for 1.3 m/s (a cycle of 1 s: half-stride 0.325 m).
    still("crouch_idle", crouching(), Hold::None);
    auto crouch_walk = [&](const std::string& name, Hold h) {
        clips.push_back(cycle(name, 1.0f, 8, [&, h](float t) {
            // 4 * 0.325 m in 1 s gives the 1.3 m/s that the sheet states for the crouching clips.
            s.body(crouching(t, 0.325f));
            s.hold(h, 0.3f * std::cos(2.0f * PI * t));
            return snapshot(s.pose);
        }));
    };
    crouch_walk("crouch_walk", Hold::None);
    still("rifle_crouch_idle", crouching(), Hold::RifleLow);
    {
        Body aim = crouching();
        // Straighter than the 0.38 of the plain crouch, for an upright trunk behind the gun.
        aim.lean = 0.15f;
        aim.twist = -0.65f;
        still("rifle_crouch_aim", aim, Hold::RifleAim);
        // The rifle clip has already been posed, so changing `aim` here affects the pistol clip
        // alone.
        aim.twist = -0.1f;
        still("pistol_crouch_aim", aim, Hold::PistolAim);
    }
    crouch_walk("rifle_crouch_walk", Hold::RifleLow);
    // Prone: crawling at 0.5 m/s (a cycle of 1.6 s: half-stride 0.2 m).
    auto prone_arms = [&](float t, bool rifle) {
        float w = 2.0f * PI * t;
        for (int i = 0; i < 2; ++i) {
            std::string side = i == 0 ? "L" : "R";
            float sx = i == 0 ? 1.0f : -1.0f;
            // Opposite to the legs in lying_prone, where the left one starts at phase 0: the left
            // arm reaches forward together with the right leg.
            float ph = w + (i == 0 ? PI : 0.0f);
            // Given directly in the body's space and not through chest_point, because the hands
            // belong to the ground and not to the raised chest.
            vec3 wrist(sx * 0.2f, 0.06f + 0.05f * std::max(0.0f, std::sin(ph)), 0.12f + 0.15f * std::cos(ph));
            // Read from right to left: fingers forward with the palm up, a quarter roll that turns
            // the palm inward with the thumb up, then the aim, here slanted toward the middle. The
            // seat and heal poses build their hands the same way.
            quat hand = look_rot(vec3(-sx * 0.6f, 0.0f, 1.0f), Y) * glm::angleAxis(sx * PI * 0.5f, Z) *
                        basis(vec3(1, 0, 0), vec3(0, 0, 1), vec3(0, -1, 0));
            vec3 shoulder = s.pose.head(s.b("upper_arm." + side));
            s.pose.reach("upper_arm." + side, "forearm." + side, "hand." + side, wrist,
                         shoulder + vec3(sx * 0.5f, -0.2f, -0.1f), &hand);
        }
        s.fingers("L", Curl{0.35f, -1.0f, 0.3f});
        s.fingers("R", rifle ? Curl{0.75f, 0.35f, 0.6f} : Curl{0.35f, -1.0f, 0.3f});
    };
    clips.push_back(cycle("prone_idle", 2.0f, 2, [&](float) {
        s.body(lying_prone());
        // At a phase of 0.25 both cosines are zero, so the wrists rest at the same distance ahead,
        // z = 0.12.
        prone_arms(0.25f, false);
        return snapshot(s.pose);
    }));
    clips.push_back(cycle("prone_crawl", 1.6f, 8, [&](float t) {
        s.body(lying_prone(t, 0.2f));
        prone_arms(t, false);
        return snapshot(s.pose);
    }));
    clips.push_back(cycle("rifle_prone_aim", 2.0f, 2, [&](float) {
        s.body(lying_prone(0.0f, 0.0f, true));
        // The aiming hold takes the eye from the prone pose, so the rifle follows the head down to
        // the ground.
        s.hold(Hold::RifleAim);
        return snapshot(s.pose);
    }));
    clips.push_back(cycle("rifle_prone_crawl", 1.6f, 8, [&](float t) {
        s.body(lying_prone(t, 0.2f));
        prone_arms(t, true);
        return snapshot(s.pose);
    }));
    // In the air: knees up, arms out.
    clips.push_back(cycle("jump", 1.0f, 2, [&](float) {
        Body b = standing();
        b.hips = vec3(0, 0.98f, 0);
        b.ankle[0] = vec3(0.12f, 0.4f, 0.02f);
        b.ankle[1] = vec3(-0.12f, 0.3f, -0.1f);
        s.body(b);
        s.arms_down(0.3f, 0.12f);
        return snapshot(s.pose);
    }));
    // Seats: the wheel before the driver, the stick and the throttle for the pilot.
    vec3 eye_sit(0.0f);
    clips.push_back(cycle("sit_drive", 2.0f, 2, [&](float) {
        s.body(sitting(-0.08f));
        // Read once the body is seated. Each key yields the same value, and it is kept outside the
        // function because the sheet needs it long after the clip is made.
        eye_sit = s.eye();
        for (int i = 0; i < 2; ++i) {
            std::string side = i == 0 ? "L" : "R";
            float sx = i == 0 ? 1.0f : -1.0f;
            quat hand = look_rot(vec3(0, 0.8f, 1.0f)) * glm::angleAxis(sx * PI * 0.5f, Z) *
                        basis(vec3(1, 0, 0), vec3(0, 0, 1), vec3(0, -1, 0));
            // The wrist targets are fixed in the body's space, 0.38 m apart, so they keep to the
            // wheel if the sitting lean is altered.
            s.arm(side, vec3(sx * 0.19f, 0.93f, 0.38f), hand, vec3(sx * 0.4f, -0.4f, -0.2f));
        }
        s.fingers("L", Curl{0.8f, -1.0f, 0.7f});
        s.fingers("R", Curl{0.8f, -1.0f, 0.7f});
        return snapshot(s.pose);
    }));
    clips.push_back(cycle("sit_pilot", 2.0f, 2, [&](float) {
        s.body(sitting(-0.08f));
        quat stick = look_rot(vec3(0, 1.0f, 0.5f)) * glm::angleAxis(-PI * 0.5f, Z) *
                     basis(vec3(1, 0, 0), vec3(0, 0, 1), vec3(0, -1, 0));
        s.arm("R", vec3(-0.05f, 0.72f, 0.33f), stick, vec3(-0.4f, -0.4f, -0.2f));
        quat throttle = look_rot(vec3(0, 0.3f, 1.0f)) * glm::angleAxis(PI * 0.5f, Z) *
                        basis(vec3(1, 0, 0), vec3(0, 0, 1), vec3(0, -1, 0));
        s.arm("L", vec3(0.27f, 0.78f, 0.14f), throttle, vec3(0.4f, -0.4f, -0.2f));
        s.fingers("L", Curl{0.8f, -1.0f, 0.6f});
        s.fingers("R", Curl{0.8f, 0.5f, 0.7f});
        return snapshot(s.pose);
    }));
    // Down and dead: on the back, head toward the former rear.
    auto dead_pose = [&]() {
        // Shared by the "dead" loop and the last key of "death", so the fall ends exactly in the
        // pose the loop holds.
        s.body(lying_dead());
        for (int i = 0; i < 2; ++i) {
            std::string side = i == 0 ? "L" : "R";
            float sx = i == 0 ? 1.0f : -1.0f;
            quat hand = look_rot(vec3(sx, 0, 0), Z) * basis(vec3(1, 0, 0), vec3(0, 0, 1), vec3(0, -1, 0));
            s.arm(side, vec3(sx * 0.62f, 0.08f, 0.0f), hand, vec3(sx * 0.2f, 0.4f, 0.3f));
        }
        s.fingers("L", Curl{0.4f, -1.0f, 0.3f});
        s.fingers("R", Curl{0.4f, -1.0f, 0.3f});
        return snapshot(s.pose);
    };
    clips.push_back(cycle("dead", 2.0f, 2, [&](float) { return dead_pose(); }));
    {
        ClipOut death{"death", {0.0f, 0.35f, 0.7f, 1.0f}, {}};
        s.body(standing());
        s.arms_down(0.0f);
        death.keys.push_back(snapshot(s.pose));
        // Starts from the crouch for its bent, staggered legs, then raises the hips and tips them
        // back.
        Body buckle = crouching();
        buckle.hips = vec3(0.0f, 0.6f, 0.05f);
        buckle.hips_rot = glm::angleAxis(-0.45f, X);
        buckle.lean = -0.2f;
        s.body(buckle);
        s.arms_down(0.4f, 0.15f);
        death.keys.push_back(snapshot(s.pose));
        // Almost the final pose, but with the hips still 0.18 m higher and turned back 69 degrees
        // instead of 90.
        Body fall = lying_dead();
        fall.hips = vec3(0.0f, 0.3f, 0.3f);
        fall.hips_rot = glm::angleAxis(-1.2f, X);
        s.body(fall);
        s.arms_down(0.5f, 0.3f);
        death.keys.push_back(snapshot(s.pose));
        death.keys.push_back(dead_pose());
        clips.push_back(death);
    }
    // One-shots.
    {
        // Reload (2 s): the left hand from the fore-end to the magazine, down to the vest's
        // pouch, back to the magazine and onto the fore-end.
        ClipOut rl{"rifle_reload", {0.0f, 0.3f, 0.7f, 1.15f, 1.5f, 2.0f}, {}};
        const vec3 pouch(0.11f, 1.12f, 0.2f);
        for (int k = 0; k < 6; ++k) {
            // The legs and trunk stay still in this clip; the gun's tilt and the left arm make the
            // movement.
            s.body(standing());
            vec3 gp = s.chest_point(vec3(-0.08f, 1.15f, 0.26f));
            // The first and last keys are upright, the ones between roll the gun by 0.5 rad. The
            // roll is multiplied on the left of look_rot, so it turns the aimed gun about the
            // body's Z.
            float tilt = k == 0 || k == 5 ? 0.0f : 0.5f;
            quat gr = s.chest_rot(glm::angleAxis(tilt, Z) * look_rot(vec3(0.35f, -0.35f, 1.0f)));
            s.right_on(gp, gr, gun_grip());
            // Keys 0 and 5 hold the fore-end, 1 and 4 the magazine, and 2 and 3 stay at the pouch
            // from 0.7 to 1.15 s.
            if (k == 0 || k == 5) {
                s.left_on(gp, gr, RIFLE_GRIP_L, support_grip());
            } else if (k == 1 || k == 4) {
                s.left_on(gp, gr, RIFLE_MAG, mag_grip());
            } else {
                // The fingers point steeply down, hence Z as the up direction.
                quat hand = s.chest_rot(look_rot(vec3(-0.3f, -1.0f, 0.3f), Z) *
                                        basis(vec3(1, 0, 0), vec3(0, 0, 1), vec3(0, -1, 0)));
                s.arm("L", s.chest_point(pouch), hand, vec3(0.4f, -0.4f, -0.1f));
            }
            s.fingers("R", Curl{0.75f, 0.35f, 0.6f});
            s.fingers("L", Curl{k == 2 || k == 3 ? 0.5f : 0.65f, -1.0f, 0.5f});
            rl.keys.push_back(snapshot(s.pose));
        }
        clips.push_back(rl);
    }
    {
        // Throw (0.8 s): the right arm back over the shoulder, then over and forward.
        ClipOut th{"throw", {0.0f, 0.3f, 0.48f, 0.8f}, {}};
        // Negative winds the right shoulder back, positive swings it past the left. The first and
        // last entries here and in `hands` are equal, so the arm returns to where it began.
        const float twists[] = {0.0f, -0.5f, 0.45f, 0.0f};
        const vec3 hands[] = {vec3(-0.25f, 1.2f, 0.2f), vec3(-0.3f, 1.62f, -0.3f), vec3(-0.12f, 1.55f, 0.5f),
                              vec3(-0.25f, 1.2f, 0.2f)};
        for (int k = 0; k < 4; ++k) {
            Body b = standing();
            b.twist = twists[k];
            b.ankle[0] = vec3(0.14f, 0.09f, 0.18f);
            b.ankle[1] = vec3(-0.12f, 0.09f, -0.15f);
            b.lean = k == 2 ? 0.25f : 0.05f;
            s.body(b);
            // Gives both arms and all fingers a base pose before the arms are moved. The left
            // fingers keep theirs, since they are not set again.
            s.arms_down(0.0f);
            vec3 w = s.chest_point(hands[k]);
            quat hand = s.chest_rot(look_rot(vec3(0, 1, 0.3f), -Z) * basis(vec3(1, 0, 0), vec3(0, 0, 1), vec3(0, -1, 0)));
            s.arm("R", w, hand, vec3(-0.5f, -0.2f, -0.3f));
            // The left arm stretches to 0.5 m ahead during the wind-up and draws in again for the
            // other keys.
            s.arm("L", s.chest_point(vec3(0.22f, 1.38f, k == 1 ? 0.5f : 0.25f)),
                  s.chest_rot(look_rot(vec3(0, 0.2f, 1))), vec3(0.4f, -0.4f, -0.2f));
            s.fingers("R", Curl{0.7f, -1.0f, 0.6f});
            th.keys.push_back(snapshot(s.pose));
        }
        clips.push_back(th);
    }
    {
        // Knife (0.5 s): a stab forward at chest height.
        ClipOut kn{"knife", {0.0f, 0.15f, 0.28f, 0.5f}, {}};
        const vec3 hands[] = {vec3(-0.22f, 1.05f, 0.22f), vec3(-0.25f, 1.22f, 0.0f), vec3(-0.06f, 1.3f, 0.55f),
                              vec3(-0.22f, 1.05f, 0.22f)};
        const float twists[] = {0.0f, -0.3f, 0.35f, 0.0f};
        for (int k = 0; k < 4; ++k) {
            Body b = standing();
            b.twist = twists[k];
            b.ankle[0] = vec3(0.14f, 0.09f, 0.16f);
            b.ankle[1] = vec3(-0.12f, 0.09f, -0.14f);
            s.body(b);
            // The left arm keeps this hanging pose; the right one is replaced by the stab just
            // below.
            s.arms_down(0.0f);
            quat hand = s.chest_rot(look_rot(vec3(0, 0.3f, 1.0f), Y) * basis(vec3(1, 0, 0), vec3(0, 0, 1), vec3(0, -1, 0)));
            s.arm("R", s.chest_point(hands[k]), hand, vec3(-0.4f, -0.4f, -0.3f));
            s.fingers("R", Curl{0.9f, -1.0f, 0.8f});
            kn.keys.push_back(snapshot(s.pose));
        }
        clips.push_back(kn);
    }
    {
        // Heal (3 s): bent over, both hands working at the waist.
        ClipOut he{"heal", {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f}, {}};
        for (int k = 0; k < 7; ++k) {
            Body b = standing();
            // The first and last keys are the plain standing pose with arms down, so the clip
            // starts and ends at rest.
            bool end = k == 0 || k == 6;
            b.lean = end ? 0.0f : 0.3f;
            b.head_pitch = end ? 0.0f : 0.5f;
            s.body(b);
            s.arms_down(0.0f);
            if (!end) {
                // Odd keys give +4 cm and even ones -4 cm. Both hands shift sideways together, but
                // sx flips the vertical part, so one rises while the other sinks.
                float wob = (k % 2 ? 1.0f : -1.0f) * 0.04f;
                for (int i = 0; i < 2; ++i) {
                    std::string side = i == 0 ? "L" : "R";
                    float sx = i == 0 ? 1.0f : -1.0f;
                    quat hand = s.chest_rot(look_rot(vec3(-sx, 0, 0.6f), Y) * glm::angleAxis(sx * PI * 0.5f, Z) *
                                            basis(vec3(1, 0, 0), vec3(0, 0, 1), vec3(0, -1, 0)));
                    s.arm(side, s.chest_point(vec3(sx * 0.08f + wob, 1.08f + wob * sx, 0.3f)), hand,
                          vec3(sx * 0.4f, -0.4f, -0.1f));
                }
            }
            he.keys.push_back(snapshot(s.pose));
        }
        clips.push_back(he);
    }
    {
        // Blood (0.4 s): a flinch back from a hit, the gun kept low in both hands.
        ClipOut bl{"blood", {0.0f, 0.12f, 0.4f}, {}};
        for (int k = 0; k < 3; ++k) {
            Body b = standing();
            // Just the middle key, at 0.12 s, departs from the rifle's low stance: the quick jerk
            // back is followed by a slower return up to 0.4 s.
            b.lean = k == 1 ? -0.25f : 0.0f;
            b.twist = k == 1 ? 0.2f : 0.0f;
            s.body(b);
            s.hold(Hold::RifleLow);
            bl.keys.push_back(snapshot(s.pose));
        }
        clips.push_back(bl);
    }
    // Written in one pass after all clips are posed, since each holds its own snapshots and no
    // longer needs the figure.
    for (auto& c : clips) write_clip(m, rig, c.name, c.times, c.keys);

    // The right hand's finger grips of each held gear (finger tracks only).
    for (const GearNode& g : weapon_nodes()) {
        std::string kind = g.kind;
        // Kinds not named here fall through to the last curl, which is the one for ordinary guns.
        Curl c = kind == "melee" ? Curl{0.95f, -1.0f, 0.8f}
                 : kind == "grenade" ? Curl{0.6f, -1.0f, 0.5f}
                 : kind == "launcher" || kind == "guided" ? Curl{0.8f, 0.4f, 0.6f}
                                                          : Curl{0.78f, 0.35f, 0.6f};
        auto& clip = m.clip(std::string("grip_R_") + g.node);
        // One key at time 0 held by "STEP", so the clip is a fixed finger pose. The bone's index
        // in the rig selects its node among the joints.
        for (auto& [bone, q] : finger_pose(rig, "R", c)) clip.rotation(rig.joints()[size_t(bone)], {0.0f}, {q}, "STEP");
    }

    auto glb = m.glb();
    // Checked before anything is written, so a failed build leaves no sheet without its model.
    if (glb.empty()) return fail("models_soldier", "the soldier did not build");

    // soldier.json: speeds the clips were made for, loop flags, the seat eye, aim bones and grips.
    std::string sheet = "{\n  \"walk_speed\": 1.4,\n  \"run_speed\": 5.0,\n";
    sheet += "  \"eye_sit\": " + vec_text(eye_sit) + ",\n";
    sheet += "  \"hand_bone\": \"hand.R\",\n";
    // The shares add up to 1, so the three bones together make the full aiming turn.
    sheet += "  \"aim_bones\": {\"spine\": 0.3, \"spine.001\": 0.3, \"chest\": 0.4},\n";
    sheet += "  \"prone_pitch_limit\": {\"up\": 0.14, \"down\": 0.035},\n";
    sheet += "  \"animations\": {\n";
    // The names must match those given to the clips above, as nothing here checks them.
    const char* loops[] = {"jump", "rifle_idle", "rifle_aim", "rifle_walk", "rifle_run", "pistol_idle", "pistol_aim",
                           "pistol_walk", "launcher_idle", "launcher_walk", "guided_idle", "guided_walk", "dead"};
    // A trailing comma is right for each entry here and in the crouch list, because the prone
    // entries follow in the same object.
    for (const char* n : loops) sheet += std::string("    \"") + n + "\": {\"loop\": true},\n";
    const char* crouch[] = {"crouch_idle", "crouch_walk", "rifle_crouch_idle", "rifle_crouch_aim", "rifle_crouch_walk",
                            "pistol_crouch_aim"};
    for (const char* n : crouch) sheet += std::string("    \"") + n + "\": {\"loop\": true, \"speed\": 1.3},\n";
    const char* prone[] = {"prone_idle", "prone_crawl", "rifle_prone_aim", "rifle_prone_crawl"};
    // The last entry must go without a comma to keep the JSON valid. The literal 4 has to follow
    // the size of `prone`.
    for (size_t i = 0; i < 4; ++i)
        sheet += std::string("    \"") + prone[i] + "\": {\"loop\": true, \"speed\": 0.5}" + (i < 3 ? ",\n" : "\n");
    sheet += "  },\n";
    sheet += "  \"weapon_grip\": " + grip_text(gun_grip()) + ",\n";
    sheet += "  \"pistol_grip\": " + grip_text(gun_grip()) + ",\n";
    sheet += "  \"knife_grip\": " + grip_text(knife_grip()) + ",\n";
    sheet += "  \"grenade_grip\": " + grip_text(grenade_grip()) + ",\n";
    // The left hand on the held gear's "Grip_L" marker (palm point and turn in the hand).
    sheet += "  \"support_grip\": " + grip_text(support_grip(), true, false) + ",\n";
    sheet += "  \"item_grips\": {\n";
    const auto& nodes = weapon_nodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
        std::string kind = nodes[i].kind;
        // Launchers and guided weapons take the ordinary gun grip, as does each kind that is
        // neither melee nor grenade.
        Grip g = kind == "melee" ? knife_grip() : kind == "grenade" ? grenade_grip() : gun_grip();
        sheet += std::string("    \"") + nodes[i].node + "\": " + grip_text(g) + (i + 1 < nodes.size() ? ",\n" : "\n");
    }
    sheet += "  },\n";
    // The shouldered launchers in first person, relative to the eye (flipped: gear models face +Z).
    auto eye_pose = [](const vec3& origin) {
        // Negating x and z together is a half turn about the up axis and not a mirroring, so the
        // gear keeps its left and right sides.
        return "{\"basis_x\": [-1, 0, 0], \"basis_y\": [0, 1, 0], \"basis_z\": [0, 0, -1], \"origin\": " + vec_text(origin) + "}";
    };
    sheet += "  \"view_in_eye\": {\"launcher\": " + eye_pose(vec3(0.14f, -0.17f, -0.22f)) +
            ", \"guided\": " + eye_pose(vec3(0.16f, -0.2f, -0.18f)) + "}\n";
    sheet += "}\n";
    // && stops at the first failure: if the model cannot be written, the sheet is not attempted.
    return out.write("models/soldier.glb", glb) && out.write("models/soldier.json", std::vector<uint8_t>(sheet.begin(), sheet.end()));
}
