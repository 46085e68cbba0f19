#pragma once
// What the soldier body and the first-person arms share: the hand with its fingers (bones and
// glove, built in the hand bone's own frame), the grips of the gear models in that frame, and
// a small poser that writes clip keys from limb targets with two-bone solving.
//
// The hand's frame: +Y runs from the wrist along the hand, the palm faces -Z, the thumb lies
// on the hand's inner side (-X for the right hand, +X for the left). Gear models face +Z with
// the right hand's grip at their origin, so one grip serves every gun.
#include <string>
#include <vector>

#include "model_builder.h"
#include "rig.h"

namespace ag::soldier {

constexpr float PI = 3.14159265358979323846f;

struct Grip {
    quat rot{1, 0, 0, 0};
    vec3 pos{0.0f};
    vec3 palm{0.0f};  // the palm point the gear's marker is brought to (left grips)
};

// Right hand on a pistol grip (every gun and launcher), on a knife, on a grenade.
Grip gun_grip();
Grip knife_grip();
Grip grenade_grip();
// Left hand grips at a gear marker, in the hand's frame (the rotation and the palm point).
Grip support_grip();   // under the fore-end at "Grip_L"
Grip mag_grip();       // on the magazine at "Mag"
Grip pistol_left();    // wrapped round the right hand on a pistol grip
Grip tube_top(float tube_top_y, float z);  // palm down on a launcher's tube

// The gear's weapon model nodes and their kinds (gear.json's nodes).
struct GearNode {
    const char* node;
    const char* kind;
};
const std::vector<GearNode>& weapon_nodes();

// Adds the hand's bones below `forearm`: hand.<s> and the finger bones <finger>_1.<s>,
// <finger>_2.<s>. `wrist` is the model-space wrist, `rot` the hand's rest rotation in model
// space (its +Y along the hand).
void add_hand(Rig& rig, const std::string& side, const std::string& forearm, const vec3& wrist, const quat& rot);
// The glove with its fingers, each part bound to its bone.
void hand_mesh(MeshBuilder& mb, const Rig& rig, const std::string& side, const std::string& material);

// Finger curl as local rotations (0 open, 1 a closed fist); the index finger and thumb can
// differ (a trigger finger).
struct Curl {
    float fingers = 0.2f;
    float index = -1.0f;  // < 0: like the fingers
    float thumb = 0.3f;
};
// Local rotations of every finger bone of the side for a curl.
std::vector<std::pair<int, quat>> finger_pose(const Rig& rig, const std::string& side, const Curl& c);

// A skin function over a few bones only (nearest segment, blended near the joints).
MeshBuilder::SkinFn skin_among(const Rig& rig, const std::vector<std::string>& bones, float blend = 0.05f);
// A capsule along a bone from head to tail, `extra` metres longer.
void limb(MeshBuilder& mb, const Rig& rig, const std::string& bone, const std::string& material, float radius,
          float extra = 0.04f);

// Poses a rig: local rotations per bone and the root's position, with forward kinematics.
class Poser {
public:
    explicit Poser(const Rig& rig);
    void reset();
    void fk();
    const quat& global_rot(int b) const { return _g[size_t(b)]; }
    const vec3& head(int b) const { return _p[size_t(b)]; }
    vec3 point(int b, const vec3& local) const { return _p[size_t(b)] + _g[size_t(b)] * local; }

    void set_root(const vec3& p) { _root = p; }
    const vec3& root() const { return _root; }
    void set_local(int b, const quat& q) { _l[size_t(b)] = q; }
    const quat& local(int b) const { return _l[size_t(b)]; }
    // The bone's model-space rotation (its subtree follows).
    void set_global(int b, const quat& q);
    // Turns the bone and its subtree about a model-space axis through its head.
    void turn(int b, const vec3& axis, float angle);
    // Turns the bone the shortest way so that its +Y points along dir.
    void aim(int b, const vec3& dir);
    // Two-bone solve: the end bone's head to target (model space), the middle joint toward pole.
    void reach(int root, int mid, int end, const vec3& target, const vec3& pole);
    // The same by name, with the end bone's rotation set afterwards.
    void reach(const std::string& root, const std::string& mid, const std::string& end, const vec3& target,
               const vec3& pole, const quat* end_rot = nullptr);

    const Rig& rig() const { return _rig; }
    int bone(const std::string& name) const;

private:
    const Rig& _rig;
    std::vector<vec3> _off;
    std::vector<quat> _l, _g;
    std::vector<vec3> _p;
    vec3 _root{0.0f};
};

// Poses over time written as a clip: rotation keys of every bone, the root's translation.
struct KeyedPose {
    std::vector<quat> local;
    vec3 root{0.0f};
};
KeyedPose snapshot(const Poser& p);
void write_clip(ModelBuilder& m, const Rig& rig, const std::string& name, const std::vector<float>& times,
                const std::vector<KeyedPose>& keys, bool with_root = true);

std::string fmt(float v);
std::string vec_text(const vec3& v);
std::string quat_text(const quat& q);  // [x, y, z, w]
std::string grip_text(const Grip& g, bool palm = false, bool pos = true);

}  // namespace ag::soldier
