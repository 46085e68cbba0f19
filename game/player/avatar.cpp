/*
 * Drives the soldier's body: it loads the model, picks a looped clip from speed, stance and held
 * gear, and corrects the pose after the animation mixer has run. build comes first, since the
 * other methods rely on the animation player, skeleton and hand attachment it finds. For the local
 * player, player_walk passes gear, stance and pitch on to walking, which ends in _play; when the
 * mixer has applied its clips, _lean bends the spine and _left_hand reaches for the gun. _process
 * runs beside this, timing one-shot moves and tweens and keeping the body in a seat or under its
 * owner. The two sides meet in _current and _once: while _once names a one-shot clip, _play
 * refuses to start anything else.
 */
#include "game/player/avatar.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "engine/anim/animation_player.h"
#include "engine/anim/bone_attachment.h"
#include "engine/anim/skeleton.h"
#include "engine/anim/two_bone_ik.h"
#include "engine/render/render_nodes.h"
#include "engine/render/resources.h"
#include "game/combat/blood.h"
#include "game/combat/sides.h"
#include "game/core/settings.h"
#include "game/core/model_kit.h"
#include "game/core/world.h"
#include "game/items/gear.h"
#include "game/player/arms.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/player/rig_values.h"
#include "game/vehicles/seat_record.h"

namespace game {

namespace {

// Indexes into _bones; the order must match the bone name list in build.
enum BoneSlot { UPPER_L, FORE_L, HAND_L, CHEST, HAND_R };

using rig::quat_of;
using rig::vec_of;

eng::Transform grip_of(const eng::Variant& g) {
    return eng::Transform::from_quat(quat_of(g.get("quaternion")), vec_of(g.get("position"), eng::Vec3(0.0f)));
}

bool ends_with(const std::string& s, const std::string& tail) {
    // The length test comes first, because the subtraction would wrap round for a tail longer than
    // the string.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lower(std::string s) {
    // The cast matters: std::tolower is undefined for negative char values, which bytes outside
    // ASCII can be.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Clips in which both hands hold a long gun, so the left hand belongs on its fore-grip.
bool two_handed(const std::string& clip) {
    // Matched as lower-case suffixes, so a prefixed clip name still counts. Clips left out, such
    // as rifle_prone_crawl and rifle_reload, keep the left hand where the animation puts it.
    static const char* names[] = {"rifle_idle",        "rifle_aim",         "rifle_walk",       "rifle_run",
                                  "rifle_crouch_idle", "rifle_crouch_aim",  "rifle_crouch_walk", "rifle_prone_aim",
                                  "launcher_idle",     "launcher_walk",     "guided_idle",       "guided_walk"};
    for (const char* n : names)
        if (ends_with(lower(clip), n)) return true;
    return false;
}

eng::Quat slerp(const eng::Quat& a, const eng::Quat& b, float t) { return glm::normalize(glm::slerp(a, b, t)); }

}  // namespace

Avatar::Avatar() : eng::Node3D("Avatar") {}
Avatar::~Avatar() = default;

eng::Skeleton* Avatar::skeleton() const { return _skel.get(); }

void Avatar::build() {
    set_name("Avatar");
    _sheet = ModelKit::sheet(MODEL);
    // Each value falls back to the member's present one, so a sheet without the key leaves the
    // default standing.
    _walk_speed = float(_sheet.get("walk_speed").as_float(_walk_speed));
    _run_speed = float(_sheet.get("run_speed").as_float(_run_speed));
    if (_sheet.get("eye_sit").is_array()) _eye_sit = vec_of(_sheet.get("eye_sit"), _eye_sit);
    const eng::Variant& lim = _sheet.get("prone_pitch_limit");
    // Radians: without a sheet entry a prone body may bend about 8 degrees up and 2 degrees down.
    _prone_up = float(lim.get("up").as_float(0.14));
    _prone_down = float(lim.get("down").as_float(0.035));

    std::unique_ptr<eng::Node3D> m = ModelKit::exists(MODEL) ? ModelKit::load_model(MODEL) : nullptr;
    if (!m) {
        // A capsule stands in: 0.28 m round, 1.8 m tall, standing on the origin.
        m = std::make_unique<eng::Node3D>("Placeholder");
        auto cloth = eng::Material::standard(eng::Color(0.33f, 0.36f, 0.22f, 1.0f), 0.9f);
        // The cylinder is 1.24 m high and centred at 0.9, so it spans 0.28 to 1.52; the two
        // spheres sit on those ends and bring the whole to 0 to 1.8 m.
        auto* body = m->add<eng::MeshInstance>("Body", eng::Mesh::cylinder(0.28f, 0.28f, 1.8f - 0.56f, 16, cloth));
        body->set_position(eng::Vec3(0.0f, 0.9f, 0.0f));
        for (float y : {0.28f, 1.52f}) m->add<eng::MeshInstance>("Cap", eng::Mesh::sphere(0.28f, 8, 16, cloth))->set_position(eng::Vec3(0.0f, y, 0.0f));
    }
    model = add_child(std::move(m));
    anim = model->find_child_of_type<eng::AnimationPlayer>();
    // Collects the body's meshes before any gear hangs on the hand; hold adds and removes the
    // gear's own meshes later. Children are pushed in reverse so that they are visited in tree
    // order.
    std::vector<eng::Node*> stack{model.get()};
    while (!stack.empty()) {
        eng::Node* n = stack.back();
        stack.pop_back();
        if (auto* mi = dynamic_cast<eng::MeshInstance*>(n)) _meshes.emplace_back(mi);
        for (auto it = n->children().rbegin(); it != n->children().rend(); ++it) stack.push_back(it->get());
    }
    if (auto* a = anim.get()) {
        for (const char* n : {"idle", "walk", "run", "sit_drive", "sit_pilot"})
            if (std::string c = anim_name(n); !c.empty()) a->set_loop(c, true);
        if (_sheet.get("animations").is_dict())
            for (const auto& [name, cfg] : _sheet.get("animations").as_dict())
                if (cfg.get("loop").as_bool(false))
                    if (std::string c = anim_name(name); !c.empty()) a->set_loop(c, true);
        eng::NodeRef<Avatar> self(this);
        // The corrections have to follow the mixer, which would otherwise overwrite the bone
        // rotations they set.
        a->mixer_applied.connect([self] {
            if (self.valid()) self->_lean();
        }, this);
        // Decided once here; lie uses it to choose between the death clip and tipping the whole
        // model over.
        _has_death = !anim_name("death").empty();
    }
    Blood::mark(model.get());
    if (auto* sk = model->find_child_of_type<eng::Skeleton>()) {
        _skel = sk;
        // Pairs of bone and share of the aim pitch. Names the skeleton lacks are dropped, so _lean
        // needs no check of its own.
        if (_sheet.get("aim_bones").is_dict())
            for (const auto& [name, w] : _sheet.get("aim_bones").as_dict())
                if (int b = sk->find_bone(name); b >= 0) _aim_b.emplace_back(b, float(w.as_float(0.0)));
        std::string hand = _sheet.get("hand_bone").as_string("hand.R");
        _hand = sk->add<eng::BoneAttachment>("HandR", hand);
        _hand->follow(*sk);
        const char* names[] = {"upper_arm.L", "forearm.L", "hand.L", "chest", "hand.R"};
        for (int i = 0; i < 5; ++i) _bones[i] = sk->find_bone(names[i]);
        // The sheet may name another hand bone. This slot must be the bone the attachment follows,
        // because _left_hand works out the gun's place from it.
        _bones[HAND_R] = sk->find_bone(hand);
        const eng::Variant& sg = _sheet.get("support_grip");
        _support_rot = quat_of(sg.get("quaternion"));
        _support_palm = vec_of(sg.get("point_in_hand"), eng::Vec3(0.0f));
    }
    set_process(true);
    set_first_person(true, false);
}

std::string Avatar::anim_name(const std::string& name) const {
    const eng::AnimationPlayer* a = anim.get();
    if (!a || name.empty()) return {};
    // An exact name has to win over a suffix: "rifle_walk" also ends with "walk". The suffix test
    // lowers only the clip's name, so callers pass lower-case names. An empty result means there
    // is no such clip.
    if (a->has_clip(name)) return name;
    for (const std::string& c : a->clip_names())
        if (ends_with(lower(c), name)) return c;
    return {};
}

// Starts or retunes a looped clip. It returns false when a one-shot is running or the clip is
// missing. A call for the clip already current still goes through to the player, which is how the
// rate follows the walking speed from call to call.
bool Avatar::_play(const std::string& name, float speed, float blend) {
    eng::AnimationPlayer* a = anim.get();
    if (!a || !_once.empty()) return false;
    std::string c = anim_name(name);
    if (c.empty()) return false;
    if (c != _current) {
        // A clip left current after a one-shot restarts with a fade, even the same one.
        if (a->current() == c) a->stop();
        a->play(c, blend, speed);
        _current = c;
    } else {
        a->play(c, blend, speed);
    }
    _speed = speed;
    return true;
}

// Names the clip family for the held gear. Knives and grenades share the empty-handed clips;
// whatever is neither those nor a pistol counts as "rifle", launchers included.
std::string Avatar::held_stance() const {
    if (_gun_id.empty() || !_skel.valid()) return "";
    std::string k = Gear::kind(_gun_id);
    if (k == "pistol") return "pistol";
    if (k == "melee" || k == "grenade") return "";
    return "rifle";
}

float Avatar::anim_speed(const std::string& requested, float def) const {
    const eng::Variant& cfg = _sheet.get("animations").get(requested);
    // The ground speed the clip was made for, used as a divisor in _low; zero, negative, tiny or
    // non-finite sheet values therefore give way to the default.
    double v = cfg.get("speed").as_float(def);
    return std::isfinite(v) && v > 1e-3 ? float(v) : def;
}

// Crouched (stance 1) or prone clips. False means the model lacks the clip, and walking then goes
// on to the upright ones.
bool Avatar::_low(float hv) {
    bool moving = hv > 0.2f;
    std::string hs = held_stance();
    std::string clip;
    float def;
    if (stance == 1) {
        def = 1.3f;
        if (hs == "rifle") clip = moving ? "rifle_crouch_walk" : _aiming ? "rifle_crouch_aim" : "rifle_crouch_idle";
        else if (hs == "pistol" && _aiming && !moving) clip = "pistol_crouch_aim";
        else clip = moving ? "crouch_walk" : "crouch_idle";
    } else {
        def = 0.5f;
        if (hs == "rifle") clip = moving ? "rifle_prone_crawl" : "rifle_prone_aim";
        else clip = moving ? "prone_crawl" : "prone_idle";
    }
    if (anim_name(clip).empty()) return false;
    // Matches the steps to the ground: crouching at 0.65 m/s with a clip made for 1.3 plays at
    // half rate.
    float speed = moving ? hv / anim_speed(clip, def) : 1.0f;
    _play(clip, speed, 0.25f);
    return true;
}

void Avatar::walking(const eng::Vec3&, float yaw, float hv, bool on_floor) {
    _seated = false;
    // Under the owner again, turned a quarter of the shortest way toward the heading.
    eng::Vec3 fwd = transform().basis[2];
    float now = std::atan2(fwd.x, fwd.z);
    float want = yaw + eng::PI;
    // The wrap keeps the turn short across the half-circle seam: from 3.0 to -3.0 the raw
    // difference is -6.0, wrapped about 0.28, so this call turns 0.07. The share is taken per
    // call, so a body 90 degrees off turns 22.5, then about 16.9.
    float turned = now + eng::wrap_angle(want - now) * 0.25f;
    set_transform(eng::Transform::from_yaw(turned));
    // Cleared before the speed reaches the comparisons and the playback rates below.
    if (!std::isfinite(hv)) hv = 0.0f;

    std::string hs = held_stance();
    // Low stances need the floor; in the air the jump clip is used whatever the stance.
    if (stance > 0 && on_floor && _low(hv)) return;
    bool tube = (_tube == "launcher" || _tube == "guided") && hs == "rifle";
    if (!on_floor) {
        _play("jump", 1.0f, 0.15f);
    } else if (tube) {
        if (hv < 0.3f) _play(_tube + "_idle");
        else _play(_tube + "_walk", hv / _walk_speed * (hv >= 3.6f ? 0.6f : 1.0f));
    } else if (hv < 0.3f) {
        _play(hs == "rifle" ? (_aiming ? "rifle_aim" : "rifle_idle") : hs == "pistol" ? (_aiming ? "pistol_aim" : "pistol_idle") : "idle");
    } else if (hv < 3.6f) {
        _play(hs == "rifle" ? "rifle_walk" : hs == "pistol" ? "pistol_walk" : "walk", hv / _walk_speed);
    } else {
        // A pistol has no run clip of its own and shares the empty-handed one.
        _play(hs == "rifle" ? "rifle_run" : "run", hv / _run_speed);
    }
}

// Starts a one-shot move, replacing one that is still running. A body lying down or a model
// without the clip ignores the request.
void Avatar::act(const std::string& action) {
    eng::AnimationPlayer* a = anim.get();
    if (!a || lying) return;
    std::string c = anim_name(action == "reload" ? "rifle_reload" : action);
    if (c.empty()) return;
    a->set_loop(c, false);
    // Stopped first so that the same move asked for twice starts again from its beginning.
    if (a->current() == c) a->stop();
    a->play(c, 0.12f, 1.0f);
    _current = c;
    // From here _play is locked out until advance has counted the clip's length down, or lie
    // clears it.
    _once = c;
    _speed = 1.0f;
    const eng::AnimationClip* clip = a->clip(c);
    _once_t = clip ? clip->length : 0.0f;
}

void Avatar::advance(double delta) {
    if (!_once.empty()) {
        // Time is counted in clip seconds, so a clip at double rate ends in half the time. The
        // floor of 0.01 keeps a stopped clip from holding the lock for good.
        float sp = std::max(0.01f, anim.valid() ? std::abs(_speed) : 1.0f);
        _once_t -= float(delta) * sp;
        if (_once_t <= 0.0f) {
            _once.clear();
            _once_t = 0.0f;
            // With nothing current, the next _play sees a change and fades into its clip even if
            // it is the one just played.
            _current.clear();
        }
    }
    if (_tw_len > 0.0 && model.valid()) {
        _tw_t = std::min(_tw_t + delta, _tw_len);
        float x = float(_tw_t / _tw_len);
        // Ease-in starts slowly, as a fall does: halfway through the time it has covered 0.25 of
        // the way. Ease-out has covered 0.75 by then.
        float e = _tw_in ? x * x : 1.0f - (1.0f - x) * (1.0f - x);
        model->set_transform(_tw_from.interpolate_with(_tw_to, e));
        // A zero length marks the tween as finished and leaves the model at its end pose.
        if (_tw_t >= _tw_len) _tw_len = 0.0;
    }
}

void Avatar::_process(double delta) {
    advance(delta);
    if (_sleeve_side != NO_SLEEVES) dress_sleeves();
    if (_player_body) follow_player();
}

void Avatar::follow_player() {
    auto* p = dynamic_cast<Player*>(parent());
    if (!p) return;
    SeatPtr seat;
    if (p->seated()) seat = p->seats->seat();
    // Runs each frame while seated; hold returns early once the hands are empty, so repeating it
    // costs little.
    if (seat) {
        // In a seat: empty hands, level, the body placed by the seat's eye each frame.
        hold("", false);
        aim_pitch = 0.0f;
        eng::Node3D* eye = seat->eye.get();
        // A standing place, or a seat with no eye, has nothing to align to: the body is stood up
        // once on entry and then left to its owner's movement.
        if (seat->pose == "stand" || !eye) {
            if (!_in_seat) stand();
        } else {
            seated(eye->global_transform(), seat->pose);
        }
        _in_seat = true;
        return;
    }
    // First frame out of the seat: stand drops the seat's transform and clears _seated, which lets
    // the position below be set again.
    if (_in_seat) {
        _in_seat = false;
        stand();
    }
    // On foot the body is drawn between the last two ticks, like the eye.
    if (!_seated) set_position(p->render_position() - p->global_position());
}

void Avatar::dress_sleeves() {
    const Settings* st = Settings::of(this);
    int side = st ? st->side : -1;
    // The model is repainted only when the side differs from the one it wears. Without settings
    // the side counts as -1.
    if (side == _sleeve_side) return;
    _sleeve_side = side;
    Sides::sleeves(model.get(), side);
}

void Avatar::seated(const eng::Transform& eye, const std::string& pose) {
    _seated = true;
    // Any scale on the eye node is stripped here, or it would resize the body.
    eng::Transform e = eye.orthonormalized();
    // Shifts the body so that its own seated eye point lands on the seat's eye: with the eye at
    // height 3.0, a level pose and an eye point 1.2 above the origin, the origin goes to 1.8.
    eng::Transform world(e.basis, e.origin - e.basis * _eye_sit);
    // Out of the owner's frame: the world pose is what counts, whatever the owner does.
    eng::Node3D* owner = parent_3d();
    // Stored relative to the owner, so it holds only for the owner's present transform and has to
    // be set again as the owner moves.
    set_transform(owner ? owner->global_transform().affine_inverse() * world : world);
    _play(pose, 1.0f, 0.3f);
}

void Avatar::stand() {
    _seated = false;
    set_transform(eng::Transform());
    _play("idle", 1.0f, 0.25f);
}

// Starts from wherever the model is now, so rising in the middle of a fall does not jump. The
// duration must be above zero: advance skips a tween of zero length and the model would stay put.
void Avatar::tween_model(const eng::Transform& to, double seconds, bool ease_in) {
    if (!model.valid()) return;
    _tw_from = model->transform();
    _tw_to = to;
    _tw_t = 0.0;
    _tw_len = seconds;
    _tw_in = ease_in;
}

void Avatar::lie(bool on) {
    if (on == lying || !model.valid()) return;
    lying = on;
    // A move cut short by the fall must release its lock, or _play would refuse the idle clip on
    // getting up.
    _once.clear();
    _once_t = 0.0f;
    eng::AnimationPlayer* a = anim.get();
    if (_has_death && a) {
        if (on) {
            a->set_loop(anim_name("death"), false);
            a->play(anim_name("death"), 0.1f, 1.0f);
            // The looping "dead" clip waits behind the fall. Without it _current becomes empty,
            // and the body stays with the death clip, which does not loop.
            std::string dead = anim_name("dead");
            if (!dead.empty()) {
                a->set_loop(dead, true);
                a->queue(dead);
            }
            _current = dead;
        } else {
            // Forgetting the current clip makes the idle below a change, so it gets its fade.
            _current.clear();
            _play("idle", 1.0f, 0.4f);
        }
        return;
    }
    if (on) {
        // A quarter turn back about X takes the head (+Y) to -Z and the front (+Z) to +Y, so the
        // body ends on its back; the 0.22 m lift raises it off the ground.
        eng::Transform t = eng::Transform::from_quat(glm::angleAxis(-eng::PI * 0.5f, eng::Vec3(1, 0, 0)), eng::Vec3(0.0f, 0.22f, -0.2f));
        tween_model(t, 0.55, true);
        if (a) {
            std::string idle = anim_name("idle");
            if (!idle.empty()) {
                // Rate zero freezes the idle pose during the fall. The next accepted _play of the
                // same clip gives it a real rate again.
                a->play(idle, 0.25f, 0.0f);
                _current = idle;
                _speed = 0.0f;
            }
        }
    } else {
        tween_model(eng::Transform(), 0.35, false);
    }
}

void Avatar::apply_first_person() {
    // In first person the body is not drawn but still throws its shadow, so the player sees the
    // shadow without looking into his own model.
    for (auto& r : _meshes)
        if (auto* mi = r.get()) mi->cast_shadow = _fp ? eng::MeshInstance::Shadow::Only : eng::MeshInstance::Shadow::On;
}

void Avatar::set_first_person(bool first_person, bool) {
    _fp = first_person;
    apply_first_person();
}

// Looks from the particular to the general: a grip for this gear's node, then one for its kind,
// then the common weapon grip, then no offset at all.
eng::Transform Avatar::grip_for(const std::string& id) const {
    const std::string& node = Gear::def(id).node;
    const eng::Variant& items = _sheet.get("item_grips");
    if (!node.empty() && items.has(node)) return grip_of(items.get(node));
    std::string k = Gear::kind(id);
    const char* key = k == "pistol" ? "pistol_grip" : k == "melee" ? "knife_grip" : k == "grenade" ? "grenade_grip" : "weapon_grip";
    if (_sheet.has(key)) return grip_of(_sheet.get(key));
    if (_sheet.has("weapon_grip")) return grip_of(_sheet.get("weapon_grip"));
    return eng::Transform();
}

// Reads the right hand's finger rotations from the first moment of a grip clip, without playing
// it. Only bones ending in _1.R or _2.R are taken; a missing clip gives an empty list and the
// fingers follow the animation.
std::vector<std::pair<int, eng::Quat>> Avatar::_finger_pose(const std::string& clip) const {
    std::vector<std::pair<int, eng::Quat>> out;
    const eng::AnimationPlayer* a = anim.get();
    const eng::Skeleton* sk = _skel.get();
    const eng::AnimationClip* c = a && sk ? a->clip(clip) : nullptr;
    if (!c) return out;
    for (const auto& t : c->tracks) {
        if (t.path != eng::TrackPath::Rotation || !t.valid()) continue;
        if (!ends_with(t.target, "_1.R") && !ends_with(t.target, "_2.R")) continue;
        int b = sk->find_bone(t.target);
        if (b >= 0) out.emplace_back(b, eng::quat_from_xyzw(t.sample(0.0f)));
    }
    return out;
}

void Avatar::hold(const std::string& id, bool aiming) {
    // Noted before the early return, since aiming changes while the same gear stays in hand.
    _aiming = aiming;
    if (id == _gun_id || !_hand.valid()) return;
    _gun_id = id;
    if (eng::Node3D* old = _gun.get()) {
        // The old gear's meshes leave the list before the node is queued for deletion, so later
        // shadow changes pass them by.
        std::erase_if(_meshes, [old](const eng::NodeRef<eng::MeshInstance>& m) { return !m.valid() || old->is_ancestor_of(m.get()); });
        old->queue_free();
    }
    _gun = nullptr;
    _tube.clear();
    if (id.empty() || !Gear::is_weapon(id)) {
        _fingers.clear();
        return;
    }
    const std::string& node = Gear::def(id).node;
    // Kept as well as applied to the visual: _left_hand needs the same offset to know where the
    // gun is.
    _gun_in_hand = grip_for(id);
    _fingers = _finger_pose("grip_R_" + node);
    std::string k = Gear::kind(id);
    if (k == "launcher" || k == "guided") _tube = k;
    _grip_l = Gear::marker(id, "Grip_L", eng::Vec3(0.0f, 0.04f, 0.3f)).origin;
    std::unique_ptr<eng::Node3D> vis = Gear::make_visual(id);
    // Gear without a visual still sets the stance and the fingers; _gun stays null, and that keeps
    // _left_hand from reaching for it.
    if (!vis) return;
    vis->set_transform(_gun_in_hand);
    eng::Node3D* g = _hand->add_child(std::move(vis));
    _gun = g;
    std::vector<eng::Node*> stack{g};
    while (!stack.empty()) {
        eng::Node* n = stack.back();
        stack.pop_back();
        if (auto* mi = dynamic_cast<eng::MeshInstance*>(n)) _meshes.emplace_back(mi);
        for (const auto& c : n->children()) stack.push_back(c.get());
    }
    // The new meshes come with their own shadow setting and must take on that of the present view.
    apply_first_person();
}

// The order counts: attachments copy the bones, so they are updated after the animation has posed
// them.
void Avatar::refresh_pose() {
    if (eng::AnimationPlayer* a = anim.get()) a->apply();
    if (eng::Skeleton* sk = _skel.get()) sk->update_attachments();
}

void Avatar::_lean() {
    eng::Skeleton* sk = _skel.get();
    if (!sk || lying) return;
    // Written over the mixed pose, so the fingers stay closed round the gear whichever clip plays.
    for (const auto& [b, q] : _fingers) sk->set_bone_pose_rotation(b, q);
    if (!_aim_b.empty()) {
        float p = std::clamp(aim_pitch, -1.2f, 1.2f);
        // The clamp already tames infinities, but NaN passes through it and is caught here.
        if (!std::isfinite(p)) p = 0.0f;
        if (stance == 2) p = std::clamp(p, -_prone_down, _prone_up);
        // A positive turn about +X would tip the front (+Z) downward, so looking up needs the
        // opposite sign.
        float bend = -p;
        eng::Vec3 axis = global_transform().basis[0];
        // The body's side axis taken from world into skeleton space; the loop then takes it into
        // the space of each bone's parent, where pose rotations are expressed.
        axis = glm::inverse(sk->global_transform().basis) * axis;
        if (glm::length(axis) > 1e-6f) {
            axis = glm::normalize(axis);
            for (const auto& [b, w] : _aim_b) {
                int par = sk->bone_parent(b);
                eng::Vec3 ax = axis;
                if (par >= 0) ax = glm::normalize(glm::inverse(sk->bone_global_pose(par).orthonormalized().basis) * axis);
                // Each bone takes its share: with weights 0.5 and 0.5, a pitch of 0.6 rad bends
                // two chained bones by 0.3 each, 0.6 at the upper one.
                eng::Quat turn = glm::angleAxis(bend * w, ax);
                sk->set_bone_pose_rotation(b, glm::normalize(turn * sk->bone_pose(b).rotation));
            }
        }
    }
    // Last, because bending the spine has just moved the right hand and the gun with it.
    _left_hand();
}

void Avatar::_left_hand() {
    // Long guns and launchers: the left hand onto the held gear's fore-grip, in the clips that
    // hold the gear in both hands (faded in and out with them).
    eng::Skeleton* sk = _skel.get();
    eng::AnimationPlayer* a = anim.get();
    // One-shot moves such as a reload keep their own left-hand motion, and in first person the
    // body is not drawn.
    if (!sk || !a || !_gun.valid() || _fp || !_once.empty() || held_stance() != "rifle") return;
    for (int i = 0; i < 5; ++i)
        if (_bones[i] < 0) return;
    float w = 0.0f;
    // Adds up the share of two-handed clips in the mix. Halfway through a fade from "run" to
    // "rifle_idle" it is 0.5, and the hand goes half the way to the grip.
    for (const auto& [clip, weight] : a->mix_weights())
        if (two_handed(clip)) w += weight;
    if (w <= 0.001f) return;
    w = std::min(w, 1.0f);
    // The gun's place in skeleton space, from the hand bone just posed; the attachment's own
    // transform may still be that of an earlier pose.
    eng::Transform gun = sk->bone_global_pose(_bones[HAND_R]) * _gun_in_hand;
    eng::Quat gun_rot = gun.rotation();
    eng::Quat hand_rot = gun_rot * glm::inverse(_support_rot);
    // Steps back from the grip by the palm's offset in the hand, so that the palm and not the
    // wrist ends up on the grip.
    eng::Vec3 wrist = gun.xform(_grip_l) - hand_rot * _support_palm;
    const eng::Transform now = sk->bone_global_pose(_bones[HAND_L]);
    eng::Vec3 target = eng::lerp(now.origin, wrist, w);
    eng::Quat rot = slerp(now.rotation(), hand_rot, w);
    // The elbow bends down and out, in the chest's frame.
    eng::Transform chest = sk->bone_global_pose(_bones[CHEST]).orthonormalized();
    eng::Vec3 shoulder = sk->bone_global_pose(_bones[UPPER_L]).origin;
    eng::Vec3 pole = shoulder + chest.basis * eng::Vec3(0.35f, -0.5f, -0.1f);
    // Solved before the hand is turned: moving the arm carries the hand along, so a rotation set
    // earlier would be lost.
    eng::solve_two_bone_ik(*sk, _bones[UPPER_L], _bones[FORE_L], _bones[HAND_L], target, pole);
    eng::Transform hand = sk->bone_global_pose(_bones[HAND_L]);
    // Takes the blended rotation but keeps the solved position. The length of one basis axis
    // restores the bone's scale, which is taken to be uniform.
    sk->set_bone_global_pose(_bones[HAND_L], eng::Transform(glm::mat3_cast(rot) * glm::mat3(glm::length(hand.basis[0])), hand.origin));
}

// ---- the local player's body ----

Avatar* Avatar::build_for_player(World& w) {
    Player* p = w.player.get();
    if (!p) return nullptr;
    auto* av = p->add<Avatar>();
    av->build();
    w.avatar = av;
    // The soldier takes the stand-in capsule's place.
    if (eng::Node3D* s = p->stand_in.get()) s->queue_free();
    p->avatar = av;
    av->_player_body = true;
    av->set_first_person(!p->third_person, false);
    av->stand();
    // The hand weapon says what the hands hold and which one-shot moves to play.
    eng::NodeRef<Avatar> ref(av);
    // The player's arms must be set by now. Without them holding stays empty, and the body gets
    // neither gear nor one-shot moves from the weapon.
    if (Arms* arms = p->arms.get()) {
        eng::NodeRef<Arms> aref(arms);
        av->holding = [aref]() -> std::pair<std::string, bool> {
            const Arms* a = aref.get();
            return a ? std::pair{a->held_id(), a->aiming} : std::pair{std::string(), false};
        };
        arms->act.connect([ref](std::string what) {
            if (Avatar* a = ref.get()) a->act(what);
        }, av);
    }
    // The sleeves wear the player's side, and change when the side does.
    av->_sleeve_side = -2;
    // The -2 set above differs from the -1 that stands for missing settings, so this first call
    // dresses the sleeves even then.
    av->dress_sleeves();
    return av;
}

void Avatar::player_walk(const eng::Vec3& origin, float heading, float hv, bool floor, int st, float pitch) {
    if (holding) {
        auto [id, aiming] = holding();
        // Before walking, because the held gear and the aiming flag decide which clips it picks.
        hold(id, aiming);
    }
    // Stance 1 is crouched and 2 prone; walking reads it at once, while the pitch waits for _lean
    // after the mixer.
    stance = st;
    aim_pitch = pitch;
    // The body's heading comes in; the avatar turns toward its argument + pi.
    walking(origin, heading - eng::PI, hv, floor);
}

void Avatar::player_lie(bool on) {
    // The dead drop what they hold: the hands of the body are empty while it lies.
    if (on) hold("", false);
    lie(on);
    // Up again (revived or respawned): the blood of the last life goes.
    if (!on) {
        // Cleared on the model and on the player node above it, since each is cleared by its own
        // call.
        Blood::clear(model.get());
        if (auto* pl = dynamic_cast<Player*>(parent())) Blood::clear(pl);
    }
}

}  // namespace game
