/*
 * Builds hand bones and glove from one finger table, computes how gear sits in the hand, and poses
 * a rig for animation clips. Finger bones are found again by name, so the names made in add_hand
 * tie the mesh and the curl poses to the skeleton. Poser works on copies of the rest pose: its
 * solvers change local rotations, fk() derives model-space ones, and snapshot() takes the locals
 * as a key. write_clip() then turns a list of keys into tracks, and needs Rig::build() to have run
 * because it looks up the joint nodes.
 */
#include "soldier_rig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ag::soldier {

namespace {

// The gear-to-hand rotation from the hand's y and z axes given in the gear's frame.
quat from_axes(vec3 y, vec3 z) {
    y = glm::normalize(y);
    // Removes the part of z that lies along y, so y is kept exactly and z only roughly as given;
    // the two must not be parallel.
    z = glm::normalize(z - y * glm::dot(y, z));
    vec3 x = glm::cross(y, z);
    glm::mat3 hand_in_gear(x, y, z);
    // The matrix columns take hand coordinates to gear coordinates; for a pure rotation the
    // transpose is the inverse, which gives gear to hand.
    return glm::normalize(glm::quat_cast(glm::transpose(hand_in_gear)));
}

// Fingers of the hand in its own frame (right hand; the left mirrors x): base, middle, tip.
struct FingerDef {
    const char* name;
    vec3 base, mid, tip;
};
const FingerDef FINGERS[] = {
    {"thumb", vec3(-0.034f, 0.02f, -0.012f), vec3(-0.05f, 0.05f, -0.022f), vec3(-0.056f, 0.078f, -0.026f)},
    {"index", vec3(-0.027f, 0.092f, 0.0f), vec3(-0.028f, 0.132f, 0.0f), vec3(-0.028f, 0.162f, 0.0f)},
    {"middle", vec3(-0.009f, 0.095f, 0.0f), vec3(-0.009f, 0.138f, 0.0f), vec3(-0.009f, 0.17f, 0.0f)},
    {"ring", vec3(0.01f, 0.093f, 0.0f), vec3(0.01f, 0.133f, 0.0f), vec3(0.01f, 0.162f, 0.0f)},
    {"pinky", vec3(0.027f, 0.087f, 0.0f), vec3(0.027f, 0.118f, 0.0f), vec3(0.027f, 0.142f, 0.0f)},
};

// Any side other than "L" counts as the right hand.
vec3 mirror(const vec3& v, const std::string& side) { return side == "L" ? vec3(-v.x, v.y, v.z) : v; }

}  // namespace

// A gear point p lands at rot * p + pos in the hand's frame. Subtracting the rotated grip point
// therefore brings that point to (0, 0.06, -0.035), inside the curled fingers on the palm side.
Grip gun_grip() {
    Grip g;
    g.rot = from_axes(vec3(0, 0, 1), vec3(-1, 0, 0));
    // The grip's axis (a little below and behind the gear's origin) runs through the fist.
    g.pos = vec3(0.0f, 0.06f, -0.035f) - g.rot * vec3(0.0f, -0.03f, -0.012f);
    return g;
}

Grip knife_grip() {
    Grip g;
    g.rot = from_axes(vec3(0, 1, 0), vec3(1, 0, 0));  // the blade out of the thumb side
    // No offset is subtracted here, so the knife's own origin sits in the fist.
    g.pos = vec3(0.0f, 0.06f, -0.035f);
    return g;
}

Grip grenade_grip() {
    Grip g;
    g.rot = from_axes(vec3(0, 0, 1), vec3(-1, 0, 0));
    g.pos = vec3(0.0f, 0.06f, -0.045f) - g.rot * vec3(0.0f, 0.038f, 0.0f);
    return g;
}

// Sets the rotation and palm point and leaves pos at zero, since the place on the gear comes from
// a marker.
Grip support_grip() {
    Grip g;
    g.rot = from_axes(vec3(-1.0f, 0.0f, 0.7f), vec3(0, -1, 0));  // palm up under the fore-end
    g.palm = vec3(0.0f, 0.065f, -0.045f);
    return g;
}

Grip mag_grip() {
    Grip g;
    g.rot = from_axes(vec3(0.0f, -1.0f, 0.35f), vec3(1, 0, 0));  // fingers down the magazine's side
    g.palm = vec3(0.0f, 0.06f, -0.03f);
    return g;
}

Grip pistol_left() {
    Grip g;
    g.rot = from_axes(vec3(-0.35f, -1.0f, 0.25f), vec3(1.0f, 0.0f, 0.2f));
    g.palm = vec3(0.0f, 0.06f, -0.03f);
    const vec3 at(0.045f, -0.045f, -0.005f);  // the left side of the right fist
    // Solves rot * at + pos = palm for pos, so the chosen gear point meets the palm.
    g.pos = g.palm - g.rot * at;
    return g;
}

Grip tube_top(float tube_top_y, float z) {
    Grip g;
    g.rot = from_axes(vec3(-1.0f, 0.0f, 0.5f), vec3(0, 1, 0));  // palm down, fingers across
    g.palm = vec3(0.0f, 0.065f, -0.025f);
    // The caller gives the tube's height and the place along it; that point, centred in x, ends up
    // at the palm point.
    g.pos = g.palm - g.rot * vec3(0.0f, tube_top_y, z);
    return g;
}

// The table is built on the first call and lives until the program ends, so the returned reference
// can be kept.
const std::vector<GearNode>& weapon_nodes() {
    static const std::vector<GearNode> nodes = {
        {"Knife", "melee"},         {"Pistol", "pistol"},          {"Smg_Compact", "smg"},      {"Smg_Stock", "smg"},
        {"Rifle_Light", "rifle"},   {"Rifle_Heavy", "rifle"},      {"Rifle_Battle", "rifle"},   {"Rifle_Scoped", "rifle"},
        {"Mg_Light", "mg"},         {"Sniper_Dmr", "sniper"},      {"Sniper_Bolt", "sniper"},   {"Sniper_Heavy", "sniper"},
        {"Launcher", "launcher"},   {"Launcher_Guided", "guided"}, {"Grenade_Frag", "grenade"}, {"Grenade_Smoke", "grenade"},
        {"Grenade_Flash", "grenade"},
    };
    return nodes;
}

void add_hand(Rig& rig, const std::string& side, const std::string& forearm, const vec3& wrist, const quat& rot) {
    const std::string hand = "hand." + side;
    // The roll about the bone that gives the hand exactly this rotation.
    vec3 dir = glm::normalize(rot * vec3(0, 1, 0));
    // Both rotations take +Y to dir, so what is left between them is a pure twist about dir.
    quat delta = glm::normalize(rot * glm::inverse(rotation_between(vec3(0, 1, 0), dir)));
    // A twist by angle a has vector part dir * sin(a/2) and w = cos(a/2). For 90 degrees both are
    // 0.7071, atan2 gives 45 degrees, and doubling restores 90. Rig::rest_global applies this roll
    // in the same order and so returns rot.
    float roll = 2.0f * std::atan2(glm::dot(vec3(delta.x, delta.y, delta.z), dir), delta.w);
    rig.bone(hand, forearm, wrist, wrist + dir * 0.09f, roll);
    for (const FingerDef& f : FINGERS) {
        vec3 b = wrist + rot * mirror(f.base, side), m = wrist + rot * mirror(f.mid, side),
             t = wrist + rot * mirror(f.tip, side);
        // The first segment must be added before the second, which looks it up by name as its
        // parent.
        rig.bone(std::string(f.name) + "_1." + side, hand, b, m);
        rig.bone(std::string(f.name) + "_2." + side, std::string(f.name) + "_1." + side, m, t);
    }
}

void hand_mesh(MeshBuilder& mb, const Rig& rig, const std::string& side, const std::string& material) {
    int hand = rig.find("hand." + side);
    if (hand < 0) return;
    quat r = rig.rest_global(hand);
    vec3 w = rig.head(hand);
    mb.set_joint(hand);
    mb.bevel_box(material, vec3(0.082f, 0.1f, 0.032f), 0.008f, place(w + r * vec3(0.0f, 0.05f, 0.0f), r));
    mb.box(material, vec3(0.07f, 0.05f, 0.05f), place(w + r * vec3(0.0f, -0.01f, 0.0f), r));  // the cuff
    for (const FingerDef& f : FINGERS) {
        float rad = std::string(f.name) == "thumb" ? 0.011f : 0.0095f;
        for (int seg = 1; seg <= 2; ++seg) {
            int b = rig.find(std::string(f.name) + "_" + std::to_string(seg) + "." + side);
            if (b < 0) continue;
            vec3 h = rig.head(b), t = rig.tail(b);
            // The joint is chosen before the capsule is made, so each finger segment follows its
            // own bone rigidly.
            mb.set_joint(b);
            mb.capsule(material, rad, glm::distance(h, t) + 2.0f * rad, 8,
                       place(0.5f * (h + t), rotation_between(vec3(0, 1, 0), t - h)));
        }
    }
    mb.clear_skin();
}

// Returns bone index and local rotation pairs for the finger bones that exist; without a hand bone
// the list is empty. Each rotation is worked out as if the parent were at rest, so the bends add
// up along a finger: at a curl of 1 the tip has turned 1.45 + 1.5 = 2.95 radians from rest.
std::vector<std::pair<int, quat>> finger_pose(const Rig& rig, const std::string& side, const Curl& c) {
    std::vector<std::pair<int, quat>> out;
    int hand = rig.find("hand." + side);
    if (hand < 0) return out;
    quat r = rig.rest_global(hand);
    // Finger bones carry no roll matched to the hand, so curls use the hand's axes in model space
    // instead of the bones' own.
    const vec3 x = r * vec3(1, 0, 0), z = r * vec3(0, 0, 1);
    // Mirroring x reverses a turn about Z but not one about X, so just the thumb's sideways swing
    // changes sign between hands.
    const float sgn = side == "L" ? 1.0f : -1.0f;
    for (const FingerDef& f : FINGERS) {
        std::string n(f.name);
        for (int seg = 1; seg <= 2; ++seg) {
            int b = rig.find(n + "_" + std::to_string(seg) + "." + side);
            if (b < 0) continue;
            quat q;
            if (n == "thumb") {
                // Across the palm, then the tip in toward it.
                quat turn = seg == 1 ? glm::angleAxis(sgn * 0.7f * c.thumb, z) : glm::angleAxis(-0.6f * c.thumb, x);
                quat g = rig.rest_global(b);
                // The same conjugation as Rig::turn, for a rotation that is already a quaternion.
                q = glm::normalize(rig.rest_local(b) * (glm::inverse(g) * turn * g));
            } else {
                // A negative index value follows the other fingers, while 0 keeps the index finger
                // straight as they close.
                float k = n == "index" && c.index >= 0.0f ? c.index : c.fingers;
                q = rig.turn(b, x, -(seg == 1 ? 1.45f : 1.5f) * k);  // the tips fold toward the palm (-Z)
            }
            out.emplace_back(b, q);
        }
    }
    return out;
}

// Names the rig lacks are skipped; if none match, the skin function puts full weight on joint 0.
MeshBuilder::SkinFn skin_among(const Rig& rig, const std::vector<std::string>& bones, float blend) {
    std::vector<Rig::Segment> segs;
    for (const auto& n : bones)
        if (int i = rig.find(n); i >= 0) segs.push_back({i, rig.head(i), rig.tail(i)});
    return Rig::nearest_segments(std::move(segs), blend);
}

void limb(MeshBuilder& mb, const Rig& rig, const std::string& bone, const std::string& material, float radius,
          float extra) {
    int b = rig.find(bone);
    if (b < 0) return;
    vec3 h = rig.head(b), t = rig.tail(b);
    // The radius is added once in total, not once per end: a 0.3 bone with radius 0.05 and extra
    // 0.04 asks for 0.39.
    mb.capsule(material, radius, glm::distance(h, t) + extra + 2.0f * radius * 0.5f, 12,
               place(0.5f * (h + t), rotation_between(vec3(0, 1, 0), t - h)));
}

// --- poser ------------------------------------------------------------------------------

Poser::Poser(const Rig& rig) : _rig(rig) { reset(); }

// Sizes the arrays to the rig's current bones, so bones added later need another reset(). The rig
// is held by reference and must outlive the poser. _off holds a head's place in its parent's rest
// frame and stays fixed while posing, which keeps bone lengths constant.
void Poser::reset() {
    size_t n = _rig.size();
    _off.assign(n, vec3(0.0f));
    _l.assign(n, quat(1, 0, 0, 0));
    _g.assign(n, quat(1, 0, 0, 0));
    _p.assign(n, vec3(0.0f));
    for (size_t i = 0; i < n; ++i) {
        int b = int(i), par = _rig.parent(b);
        _l[i] = _rig.rest_local(b);
        _off[i] = par >= 0 ? glm::inverse(_rig.rest_global(par)) * (_rig.head(b) - _rig.head(par)) : _rig.head(b);
    }
    _root = n ? _rig.head(0) : vec3(0.0f);
    fk();
}

// One forward pass is enough because parents have lower indices than their children. set_local()
// and set_root() merely store values, so the model-space results are stale until this runs.
void Poser::fk() {
    for (size_t i = 0; i < _l.size(); ++i) {
        int par = _rig.parent(int(i));
        if (par < 0) {
            _g[i] = _l[i];
            // Bone 0 follows the movable root; further parentless bones stay at their rest heads.
            _p[i] = i == 0 ? _root : _off[i];
        } else {
            _g[i] = _g[size_t(par)] * _l[i];
            _p[i] = _p[size_t(par)] + _g[size_t(par)] * _off[i];
        }
    }
}

int Poser::bone(const std::string& name) const { return _rig.find(name); }

void Poser::set_global(int b, const quat& q) {
    // The parent's global rotation must be current before q is expressed in its frame; the second
    // pass then carries the subtree along.
    fk();
    int par = _rig.parent(b);
    _l[size_t(b)] = glm::normalize(par >= 0 ? glm::inverse(_g[size_t(par)]) * q : q);
    fk();
}

void Poser::turn(int b, const vec3& axis, float angle) {
    // Needed although set_global() runs fk() too, because _g is read for the argument before that
    // call begins.
    fk();
    set_global(b, glm::angleAxis(angle, glm::normalize(axis)) * _g[size_t(b)]);
}

void Poser::aim(int b, const vec3& dir) {
    fk();
    vec3 y = _g[size_t(b)] * vec3(0, 1, 0);
    set_global(b, rotation_between(y, dir) * _g[size_t(b)]);
}

// Finds the middle joint with the law of cosines, then aims the two bones in turn. Aiming moves a
// bone's +Y, so the end reaches the target when the middle head lies on the root bone's +Y axis
// and the end head on the middle bone's.
void Poser::reach(int root, int mid, int end, const vec3& target, const vec3& pole) {
    fk();
    vec3 s = _p[size_t(root)];
    float l1 = glm::length(_off[size_t(mid)]), l2 = glm::length(_off[size_t(end)]);
    vec3 d = target - s;
    float len = std::max(glm::length(d), 1e-5f);
    vec3 dir = d / len;
    // Keeps the triangle solvable: with lengths 0.3 and 0.25, a target 0.7 away is treated as
    // 0.5499 away, and the limb points at it almost straight.
    float dist = std::clamp(len, std::abs(l1 - l2) + 1e-3f, l1 + l2 - 1e-4f);
    // Cosine of the angle at the root. With both lengths and dist at 0.3 it is 0.5, so the middle
    // joint sits 0.15 along dir and about 0.26 toward the pole.
    float ca = std::clamp((l1 * l1 + dist * dist - l2 * l2) / (2.0f * l1 * dist), -1.0f, 1.0f);
    vec3 pd = pole - s;
    pd -= dir * glm::dot(pd, dir);
    // A pole on the line to the target gives no side to bend to, so model up is used, or +Z when
    // the limb is nearly vertical.
    if (glm::length(pd) < 1e-5f) pd = glm::abs(dir.y) < 0.9f ? vec3(0, 1, 0) - dir * dir.y : vec3(0, 0, 1);
    pd = glm::normalize(pd);
    vec3 elbow = s + dir * (l1 * ca) + pd * (l1 * std::sqrt(std::max(0.0f, 1.0f - ca * ca)));
    aim(root, elbow - s);
    // The first aim has already moved the middle head, so its position is read again here. The
    // goal uses the clamped dist, not the raw target.
    aim(mid, s + dir * dist - _p[size_t(mid)]);
}

void Poser::reach(const std::string& root, const std::string& mid, const std::string& end, const vec3& target,
                  const vec3& pole, const quat* end_rot) {
    int a = bone(root), b = bone(mid), c = bone(end);
    // If a name is not found, the pose is left untouched.
    if (a < 0 || b < 0 || c < 0) return;
    reach(a, b, c, target, pole);
    // Set last, since the solve turns the end bone along with its parents.
    if (end_rot) set_global(c, *end_rot);
}

KeyedPose snapshot(const Poser& p) {
    KeyedPose k;
    for (size_t i = 0; i < p.rig().size(); ++i) k.local.push_back(p.local(int(i)));
    k.root = p.root();
    return k;
}

// Expects one time per key and one local rotation per rig bone in each key, in bone order;
// with_root also needs a first bone to carry the track.
void write_clip(ModelBuilder& m, const Rig& rig, const std::string& name, const std::vector<float>& times,
                const std::vector<KeyedPose>& keys, bool with_root) {
    auto& clip = m.clip(name);
    for (size_t b = 0; b < rig.size(); ++b) {
        std::vector<quat> qs;
        for (size_t k = 0; k < keys.size(); ++k) {
            quat q = keys[k].local[b];
            // Neighbouring keys on one side of the sphere, so every step turns the short way.
            if (!qs.empty() && glm::dot(qs.back(), q) < 0.0f) q = -q;
            qs.push_back(q);
        }
        clip.rotation(rig.joints()[b], times, qs);
    }
    if (with_root) {
        std::vector<vec3> ps;
        for (const auto& k : keys) ps.push_back(k.root);
        clip.translation(rig.joints()[0], times, ps);
    }
}

std::string fmt(float v) {
    char buf[32];
    // Values that would round to zero are made exactly zero, so -0.000004 prints as 0.00000
    // without a minus sign.
    std::snprintf(buf, sizeof buf, "%.5f", double(std::abs(v) < 5e-6f ? 0.0f : v));
    return buf;
}

std::string vec_text(const vec3& v) { return "[" + fmt(v.x) + ", " + fmt(v.y) + ", " + fmt(v.z) + "]"; }

std::string quat_text(const quat& q) {
    quat n = glm::normalize(q);
    // q and -q are the same rotation; keeping w from being negative gives both the same text.
    if (n.w < 0.0f) n = -n;
    return "[" + fmt(n.x) + ", " + fmt(n.y) + ", " + fmt(n.z) + ", " + fmt(n.w) + "]";
}

std::string grip_text(const Grip& g, bool palm, bool pos) {
    std::string s = "{\"quaternion\": " + quat_text(g.rot);
    if (pos) s += ", \"position\": " + vec_text(g.pos);
    if (palm) s += ", \"point_in_hand\": " + vec_text(g.palm);
    return s + "}";
}

}  // namespace ag::soldier
