/*
 * Poses first-person arms so that both hands hold the shown weapon. Setup loads the arm model,
 * copies its clips and resolves the bone chains; only then may the per-frame path place anything.
 * Each frame the feed resets the weapon state if the view model changed, then the update turns
 * weapon grips into world targets for the two hands, bends the left one through the reload phases,
 * sets finger poses and finally solves both arms. The solving comes last because it resets and
 * overwrites the arm bones that a finger pose may have touched.
 */
#include "game/player/fp_hands.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/animation_player.h"
#include "engine/anim/skeleton.h"
#include "engine/anim/two_bone_ik.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/render/render_nodes.h"
#include "engine/render/render_nodes.h"
#include "game/core/model_kit.h"
#include "game/core/world.h"
#include "game/items/gear.h"
#include "game/player/arms.h"
#include "game/player/player.h"
#include "game/player/rig_values.h"

namespace game {

const eng::Vec3 FpHands::POUCH(-0.16f, -0.62f, -0.12f);

namespace {

const char* SIDES[2] = {"L", "R"};

using rig::quat_of;
using rig::vec_of;

// Keeps what follows the last bar, so a clip named "a|b|mag_L" is stored as "mag_L", the form the
// pose names use.
std::string short_name(const std::string& n) {
    size_t bar = n.rfind('|');
    return bar == std::string::npos ? n : n.substr(bar + 1);
}

bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Turns along the sphere and moves along a straight line by the same weight, so w = 0 gives a and
// w = 1 gives b. The result is built from a rotation and an origin alone, so any scale in the
// inputs is dropped.
eng::Transform blend(const eng::Transform& a, const eng::Transform& b, float w) {
    eng::Quat q = glm::normalize(glm::slerp(a.rotation(), b.rotation(), w));
    return eng::Transform::from_quat(q, eng::lerp(a.origin, b.origin, w));
}

// The kinds whose reload moves the left hand and the magazine. For another kind the reload
// progress is ignored and the ordinary left grip stays.
bool reloads(const std::string& kind) {
    return kind == "rifle" || kind == "smg" || kind == "mg" || kind == "sniper" || kind == "pistol";
}

}  // namespace

FpHands::FpHands() : eng::Node3D("FpHands") {}

// The result maps weapon space into hand space. Callers therefore place a hand with weapon *
// grip.inverse(), which is the same as asking that hand * grip equal the weapon.
eng::Transform FpHands::grip_of(const eng::Variant& g) {
    return eng::Transform::from_quat(quat_of(g.get("quaternion")), vec_of(g.get("position"), eng::Vec3(0.0f)));
}

// Solves for the offset: a weapon point x goes to b * x + (palm - b * p), so x = p lands exactly
// on the palm point. Only the rotation comes from the sheet, which lets one grip serve weapons
// whose markers sit in different places.
eng::Transform FpHands::marker_grip(const eng::Variant& grip, const eng::Vec3& p) {
    eng::Mat3 b = glm::mat3_cast(quat_of(grip.get("quaternion")));
    return eng::Transform(b, vec_of(grip.get("point_in_hand"), eng::Vec3(0.0f)) - b * p);
}

float FpHands::smooth(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

// Turning about the palm point keeps the grip contact still while the wrist moves. With the hand's
// Y axis 50 degrees off the shoulder line the turn is 20 degrees. The angle is measured before the
// turn, and the wrist's shift then moves the line a little, so 30 degrees is met closely rather
// than exactly.
eng::Transform FpHands::relax(const eng::Transform& hand, const eng::Vec3& shoulder, const eng::Vec3& palm) {
    eng::Vec3 pivot = hand.xform(palm);
    eng::Vec3 d = hand.origin - shoulder;
    float dl = glm::length(d);
    eng::Vec3 hy = hand.basis[1];
    float hl = glm::length(hy);
    // A hand on the shoulder or a collapsed axis has no direction to measure, and dividing by the
    // length would give NaN.
    if (dl < 1e-6f || hl < 1e-6f) return hand;
    d /= dl;
    hy /= hl;
    float bend = std::acos(std::clamp(glm::dot(hy, d), -1.0f, 1.0f));
    eng::Vec3 axis = glm::cross(hy, d);
    // Besides hands already within the limit, this catches an axis pointing straight back at the
    // shoulder: the cross product vanishes there and no turning axis can be normalized.
    if (bend <= WRIST_LIMIT || glm::length(axis) < 1e-4f) return hand;
    eng::Mat3 r = glm::mat3_cast(glm::angleAxis(bend - WRIST_LIMIT, glm::normalize(axis)));
    return eng::Transform(r * hand.basis, pivot + r * (hand.origin - pivot));
}

// Call once, before the first update. Each early return leaves _ready false, and update then keeps
// the node hidden, so a missing model or an incomplete sheet costs the arms but does not stop the
// game.
void FpHands::build() {
    set_name("FpHands");
    sheet = ModelKit::sheet(MODEL);
    std::unique_ptr<eng::Node3D> m = ModelKit::exists(MODEL) ? ModelKit::load_model(MODEL) : nullptr;
    if (!m) return;
    model = add_child(std::move(m));
    std::vector<eng::Node*> stack{model.get()};
    while (!stack.empty()) {
        eng::Node* n = stack.back();
        stack.pop_back();
        if (auto* mi = dynamic_cast<eng::MeshInstance*>(n)) mi->cast_shadow = eng::MeshInstance::Shadow::Off;
        for (const auto& c : n->children()) stack.push_back(c.get());
    }
    skel = model->find_child_of_type<eng::Skeleton>();
    if (auto* a = model->find_child_of_type<eng::AnimationPlayer>()) {
        // Clips are copied by value because the player that owns them is freed just below. From
        // then on only their first keys are used, as static poses.
        for (const std::string& n : a->clip_names())
            if (const eng::AnimationClip* c = a->clip(n)) _anims[short_name(n)] = *c;
        a->set_active(false);
        a->queue_free();
    }
    eng::Skeleton* sk = skel.get();
    if (!sk) return;
    const eng::Variant& ik = sheet.get("ik");
    bool ok = ik.is_dict();
    for (int s = 0; s < 2; ++s) {
        const eng::Variant& c = ik.get(SIDES[s]);
        _chain[size_t(s)] = {sk->find_bone(c.get("root_bone").as_string()), sk->find_bone(c.get("middle_bone").as_string()),
                             sk->find_bone(c.get("end_bone").as_string())};
        // Every bone must be found on both sides; one missing bone on either arm keeps both
        // hidden.
        for (int b : _chain[size_t(s)]) ok = ok && b >= 0;
        ok = ok && c.get("pole").is_array();
        auto* t = add<eng::Node3D>(std::string("Target_") + SIDES[s]);
        _tgt[size_t(s)] = t;
        auto* p = add<eng::Node3D>(std::string("Pole_") + SIDES[s]);
        // The pole is a child of this node, so the elbow direction follows the camera. The
        // fallback mirrors x by side, half a metre out for each arm.
        p->set_position(vec_of(c.get("pole"), eng::Vec3(s == 0 ? -0.5f : 0.5f, -0.7f, 0.2f)));
        _poles[size_t(s)] = p;
    }
    ok = ok && sheet.get("hand_grip_R").is_dict() && sheet.get("hand_grip_L").is_dict();
    if (!ok) {
        // The arms cannot be placed without their chains and grips: they stay hidden.
        eng::Log::warn(std::string("в ") + MODEL + ".json нет цепочек рук или хватов: руки не показаны");
        return;
    }
    _ready = true;
}

// Must run when the weapon model changes. Otherwise the rest transform of the previous magazine
// would be applied to the new one, and the longer wait before showing would be skipped.
void FpHands::reset_weapon() {
    _shown = 0;
    _fresh = true;
    _mag.reset();
    _mag_rest_set = false;
    _carrying = false;
}

eng::Transform FpHands::target(int side) const {
    const eng::Node3D* t = _tgt[size_t(side)].get();
    return t ? t->global_transform() : eng::Transform();
}

const eng::Variant& FpHands::left(const std::string& name) const { return sheet.get("hand_grip_L").get(name); }

eng::Vec3 FpHands::shoulder_world(int side) const {
    eng::Vec3 sh = vec_of(sheet.get("ik").get(SIDES[side]).get("shoulder"), eng::Vec3(side == 0 ? -0.18f : 0.18f, -0.22f, 0.05f));
    return global_transform().xform(sh);
}

// Writes only rotations, from bones whose name ends in ".L" or ".R" for the side, so one hand's
// clip cannot disturb the other. Bones without a track keep what an earlier pose gave them. An
// unknown name changes nothing and is not remembered, so it is looked up again on the next call.
void FpHands::_set_pose(int side, const std::string& name) {
    if (_pose[size_t(side)] == name) return;
    auto it = _anims.find(name);
    eng::Skeleton* sk = skel.get();
    if (it == _anims.end() || !sk) return;
    _pose[size_t(side)] = name;
    std::string tail = std::string(".") + SIDES[side];
    for (const auto& t : it->second.tracks) {
        if (t.path != eng::TrackPath::Rotation || !t.valid()) continue;
        if (t.target.size() < tail.size() || t.target.compare(t.target.size() - tail.size(), tail.size(), tail) != 0) continue;
        if (int b = sk->find_bone(t.target); b >= 0) sk->set_bone_pose_rotation(b, eng::quat_from_xyzw(t.sample(0.0f)));
    }
}

// Picks the resting left hand by weapon kind, in order: aiming matters only to kinds that no
// earlier branch has taken. It changes no state, and update blends out of and back into this
// target during a reload.
FpHands::LeftChoice FpHands::left_choice(const eng::Transform& w, const eng::Transform& camera, const std::string& kind,
                                         const std::string& id, bool aiming) const {
    LeftChoice c;
    eng::Vec3 m = Gear::marker(id, "Mag", eng::Vec3(0.0f, 0.04f, 0.14f)).origin;
    eng::Vec3 g = Gear::marker(id, "Grip_L", eng::Vec3(0.0f, 0.04f, 0.3f)).origin;
    // Uses the sheet's whole grip, position included, where the marker branches below derive the
    // position from a point on the weapon.
    auto full = [&](const char* name) {
        c.target = w * grip_of(left(name)).affine_inverse();
        c.pose = name;
        c.palm = vec_of(left(name).get("point_in_hand"), eng::Vec3(0.0f));
    };
    if (kind == "pistol") {
        full("pistol_L");
        c.relax = true;
    } else if (kind == "launcher") {
        full("tube_top_L");
    } else if (kind == "guided") {
        full("tube_top_guided_L");
    } else if (kind == "melee" || kind == "grenade") {
        // The free hand is tied to the camera instead of the weapon, so a swing or a throw does
        // not drag it along. No palm point or wrist limit applies.
        eng::Quat q = glm::angleAxis(0.6f, eng::Vec3(0, 0, -1)) * glm::angleAxis(-0.5f, eng::Vec3(1, 0, 0));
        c.target = camera * eng::Transform::from_quat(q, eng::Vec3(-0.2f, -0.46f, -0.28f));
        c.pose = "open_L";
    } else if (aiming) {
        c.target = w * marker_grip(left("support_L"), g).affine_inverse();
        c.pose = "support_L";
        c.palm = vec_of(left("support_L").get("point_in_hand"), eng::Vec3(0.0f));
        // The limit needs the palm point set just above; with a zero palm the hand would turn
        // about its own origin and slide off the grip.
        c.relax = true;
    } else if (kind == "smg" && m.z < 0.05f) {
        full("pistol_L");
        c.relax = true;
    } else {
        c.target = w * marker_grip(left("mag_L"), m).affine_inverse();
        c.pose = "mag_L";
        c.palm = vec_of(left("mag_L").get("point_in_hand"), eng::Vec3(0.0f));
        c.relax = true;
    }
    return c;
}

void FpHands::update(const eng::Transform& camera, eng::Node3D* weapon, const std::string& id, bool aiming, float reload) {
    if (!_ready || !skel.valid() || !weapon || id.empty()) {
        hide();
        _shown = 0;
        return;
    }
    int64_t frame = tree() ? int64_t(tree()->frame_count()) : ++_frames;
    // A gap of two or more frames means update was not called in between, so the wait before
    // showing starts over. Outside a tree the own counter grows by one per call and no gap arises.
    if (frame - _last_frame > 1) _shown = 0;
    _last_frame = frame;
    ++_shown;
    // After a weapon change the arms appear on the 9th consecutive update, otherwise on the 5th.
    // The flag is cleared only once the count passes 8, so an interrupted wait for a new weapon
    // stays a long one.
    bool show = _fresh ? _shown > 8 : _shown > 4;
    if (_shown > 8) _fresh = false;
    set_visible(show);
    // Comes before the hands are placed: the poles and shoulders are read through this node's
    // transform and would lag a frame behind otherwise.
    set_global_transform(camera);

    const eng::Transform w = weapon->global_transform();
    const std::string kind = Gear::kind(id);
    // The right hand.
    const char* grip_key = "hand_grip_R";
    std::string rpose = "trigger_R";
    if (kind == "pistol") {
        grip_key = "hand_grip_R_pistol";
        rpose = _anims.count("trigger_pistol_R") ? "trigger_pistol_R" : "grip_R";
    } else if (kind == "melee") {
        grip_key = "hand_grip_R_knife";
        rpose = "fist_R";
    } else if (kind == "grenade") {
        grip_key = "hand_grip_R_grenade";
        rpose = "grenade_R";
    }
    // A kind without its own entry falls back to the general right grip, which build has required
    // to exist.
    const eng::Variant& rg = sheet.has(grip_key) ? sheet.get(grip_key) : sheet.get("hand_grip_R");
    eng::Transform right = w * grip_of(rg).affine_inverse();
    if (kind == "pistol") right = relax(right, shoulder_world(1), eng::Vec3(0.0f, 0.08f, 0.0f));
    _tgt[1]->set_global_transform(right);
    _set_pose(1, rpose);

    // The left hand.
    LeftChoice c = left_choice(w, camera, kind, id, aiming);
    eng::Transform lt = c.target;
    std::string lpose = c.pose;
    // The magazine part: looked up each time, its rest taken once per weapon.
    eng::Node3D* mag = nullptr;
    for (const auto& ch : weapon->children())
        if (starts_with(ch->name(), "Mag"))
            if ((mag = dynamic_cast<eng::Node3D*>(ch.get()))) break;
    if (mag && (!_mag_rest_set || _mag.get() != mag)) {
        // The rest is taken only while unset, because later the part may be in the hand. If the
        // lookup finds a different node under the same weapon, the first rest stays in force.
        if (!_mag_rest_set) _mag_rest = mag->transform();
        _mag_rest_set = true;
        _mag = mag;
    }
    _carrying = false;
    if (reload >= 0.0f && reloads(kind)) {
        eng::Vec3 m = Gear::marker(id, "Mag", eng::Vec3(0.0f, 0.04f, 0.14f)).origin;
        eng::Transform mag_grip = marker_grip(left("mag_L"), m);
        eng::Transform at_mag = w * mag_grip.affine_inverse();
        // Keeps the hand's turn from the magazine and takes only the place from the camera, so the
        // hand moves to the pouch without twisting on the way.
        eng::Transform pouch(at_mag.basis, camera.xform(POUCH));
        // Four phases meet at shared end points, so the hand does not jump between them. At reload
        // 0.225 the second phase is a quarter through, and smooth(0.25) = 0.156 puts the hand
        // about 16 percent of the way to the pouch.
        if (reload < 0.15f) {
            lt = blend(c.target, at_mag, smooth(reload / 0.15f));
        } else if (reload < 0.45f) {
            lt = blend(at_mag, pouch, smooth((reload - 0.15f) / 0.3f));
            _carrying = true;
        } else if (reload < 0.75f) {
            lt = blend(pouch, at_mag, smooth((reload - 0.45f) / 0.3f));
            _carrying = true;
        } else {
            lt = blend(at_mag, c.target, smooth((reload - 0.75f) / 0.25f));
        }
        lpose = "mag_L";
        // At the pick-up lt equals w * mag_grip.inverse(), so the product reduces to w *
        // _mag_rest, the magazine's own place, and it leaves the weapon without a jump. This
        // relies on the magazine being a direct child of the weapon.
        if (mag && _carrying) mag->set_global_transform(lt * mag_grip * _mag_rest);
    } else if (c.relax) {
        lt = relax(lt, shoulder_world(0), c.palm);
    }
    // Puts the part back whenever it is not carried, which also covers a reload cut short halfway.
    if (mag && !_carrying && _mag_rest_set) mag->set_transform(_mag_rest);
    _tgt[0]->set_global_transform(lt);
    _set_pose(0, lpose);

    solve(0, lt);
    solve(1, right);
}

void FpHands::solve(int side, const eng::Transform& target_world) {
    eng::Skeleton* sk = skel.get();
    const auto& ch = _chain[size_t(side)];
    if (!sk || ch[0] < 0 || ch[1] < 0 || ch[2] < 0) return;
    // From the rest pose every time, so nothing drifts from frame to frame.
    for (int b : ch) sk->set_bone_pose_rotation(b, sk->bone_rest_pose(b).rotation);
    eng::Transform to_skel = sk->global_transform().affine_inverse();
    eng::Transform t = to_skel * target_world;
    eng::Vec3 pole = to_skel.xform(_poles[size_t(side)]->global_position());
    eng::solve_two_bone_ik(*sk, ch[0], ch[1], ch[2], t.origin, pole);
    // The hand takes the target's turn; the forearm shares the roll.
    eng::Mat3 want = t.orthonormalized().basis;
    eng::Transform fa = sk->bone_global_pose(ch[1]);
    eng::Vec3 ax = glm::normalize(fa.basis[1]);
    eng::Vec3 fx = glm::normalize(fa.basis[0]);
    eng::Vec3 xh = want[0] - ax * glm::dot(want[0], ax);
    // If the wanted X axis runs along the forearm, its projection has no direction and the roll is
    // undefined; the forearm then keeps the solved turn.
    if (glm::length(xh) > 1e-4f) {
        xh = glm::normalize(xh);
        // Signed roll about the forearm from its X axis to the hand's. A roll of 90 degrees turns
        // the forearm by 54 and leaves the other 36 to the wrist.
        float ang = std::atan2(glm::dot(glm::cross(fx, xh), ax), glm::dot(fx, xh));
        eng::Mat3 r = glm::mat3_cast(glm::angleAxis(ang * TWIST, ax));
        sk->set_bone_global_pose(ch[1], eng::Transform(r * fa.basis, fa.origin));
    }
    // Read after the forearm's twist, so the hand keeps the position that the forearm gives it and
    // takes only its rotation from the target.
    eng::Transform hand = sk->bone_global_pose(ch[2]);
    sk->set_bone_global_pose(ch[2], eng::Transform(want, hand.origin));
}

// ---- fed from the hand weapon ----

FpHands* FpHands::attach(World& w) {
    Arms* arms = w.player.valid() ? Arms::of(w.player.get()) : nullptr;
    if (!arms) return nullptr;
    auto* h = arms->add<FpHands>();
    h->build();
    h->hide();
    h->set_process_priority(Arms::PRIORITY);
    h->set_process(true);
    return h;
}

void FpHands::_process(double) {
    // After the hand weapon has placed its model for the frame (its child, same priority).
    auto* arms = dynamic_cast<Arms*>(parent());
    eng::Node3D* view = arms ? arms->view_model() : nullptr;
    uint64_t vid = view ? view->instance_id() : 0;
    // Compared by id, and a missing view counts as 0, so putting a weapon away and taking it out
    // again also resets the state.
    if (vid != _fed_view) {
        _fed_view = vid;
        reset_weapon();
    }
    Player* p = arms ? arms->player.get() : nullptr;
    World* w = World::of(this);
    eng::Camera* cam = p && w ? w->camera.get() : nullptr;
    // Leaves the show count alone; the frame gap that update finds later restarts the wait.
    if (!view || !view->visible() || !p || p->third_person || !cam) {
        hide();
        return;
    }
    update(cam->global_transform(), view, arms->held_id(), arms->aiming, arms->reload_progress());
}

}  // namespace game
