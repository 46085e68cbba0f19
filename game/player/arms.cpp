/*
 * Runs whatever the player holds: each tick ages the cooldown, recoil, reload and use timers,
 * settles aiming and lock, and turns the trigger into a bullet, projectile, stab or throw. The
 * held item is looked up by slot name in an inventory shared with the player, so a change signal
 * from there drops a slot that has emptied and rebuilds the view model. tick() moves the game
 * state on, while _process() eases zoom and places the model whose muzzle later shots start from.
 * setup() has to come first, since it binds player and inventory. Reload and use each have a timer
 * that is idle when negative, and select(), reload(), heal() and revive() refuse to start while
 * either runs.
 */
#include "game/player/arms.h"

#include <algorithm>
#include <cmath>

#include <SDL2/SDL_scancode.h>

#include "engine/audio/audio_player.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_event.h"
#include "engine/input/input_map.h"
#include "engine/io/paths.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/render_nodes.h"
#include "game/combat/bullets.h"
#include "game/combat/damage.h"
#include "game/combat/fx.h"
#include "game/combat/grenade.h"
#include "game/combat/guided_missile.h"
#include "game/combat/hit_routing.h"
#include "game/combat/rocket.h"
#include "game/combat/weapons.h"
#include "game/core/input_actions.h"
#include "game/core/model_kit.h"
#include "game/core/world.h"
#include "game/items/gear.h"
#include "game/items/inventory.h"
#include "game/core/net_link.h"
#include "game/player/player.h"
#include "game/player/vitals.h"

namespace game {

// Camera-space nudge right, down and forward, added in view_pose() to the sheet's launcher pose
// while not aiming.
const eng::Vec3 Arms::LAUNCHER_FP_SHIFT(0.06f, -0.1f, -0.08f);

namespace {

const eng::Vec3 UP(0.0f, 1.0f, 0.0f);

// step() refuses aiming to these kinds, and view_pose() hangs them from a hand grip instead of a
// gun pose.
bool melee_or_grenade(const std::string& kind) { return kind == "melee" || kind == "grenade"; }
// Both kinds count as optics in is_optic() whatever their zoom, and _fire() reloads them by itself
// after the last round.
bool launcher_kind(const std::string& kind) { return kind == "launcher" || kind == "guided"; }

// A sound name names a file in one folder: lower-case letters, digits and underscores only.
bool plain_name(const std::string& s) {
    // Callers paste the name into a path, so an id with a dot or slash has to fail here, as does
    // an empty or overlong one.
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

eng::Quat axis_angle(const eng::Vec3& axis, float a) { return glm::angleAxis(a, axis); }

float smoothstep01(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

// Rotation and position fall back separately, to identity and to zero, so an entry with a
// malformed quaternion still keeps its position.
eng::Transform grip_of(const char* key) {
    eng::Variant sheet = ModelKit::sheet("fp_arms");
    const eng::Variant& g = sheet.get(key);
    eng::Quat q(1.0f, 0.0f, 0.0f, 0.0f);
    eng::Vec3 p(0.0f);
    const eng::Variant& qv = g.get("quaternion");
    if (qv.is_array() && qv.size() == 4) {
        const auto& a = qv.as_array();
        // The array is ordered x, y, z, w while the constructor takes w first, hence element 3 in
        // front: [0, 0, 0, 1] is identity.
        q = eng::Quat(float(a[3].as_float(1.0)), float(a[0].as_float(0.0)), float(a[1].as_float(0.0)),
                      float(a[2].as_float(0.0)));
        // Normalising a near-zero quaternion would divide by zero and spread NaN through the pose.
        if (glm::length(q) < 1e-6f) q = eng::Quat(1.0f, 0.0f, 0.0f, 0.0f);
        q = glm::normalize(q);
    }
    const eng::Variant& pv = g.get("position");
    if (pv.is_array() && pv.size() == 3) {
        const auto& a = pv.as_array();
        p = eng::Vec3(float(a[0].as_float(0.0)), float(a[1].as_float(0.0)), float(a[2].as_float(0.0)));
    }
    return eng::Transform::from_quat(q, p);
}

// The shouldered launcher's place in the eye from soldier.json; identity without one.
eng::Transform launcher_eye(const std::string& kind) {
    eng::Variant sheet = ModelKit::sheet("soldier");
    const eng::Variant& e = sheet.get("view_in_eye").get(kind);
    eng::Transform t;
    auto v3 = [&](const char* k, eng::Vec3 def) {
        const eng::Variant& v = e.get(k);
        if (!v.is_array() || v.size() != 3) return def;
        const auto& a = v.as_array();
        return eng::Vec3(float(a[0].as_float(def.x)), float(a[1].as_float(def.y)), float(a[2].as_float(def.z)));
    };
    // Each vector falls back by itself to its own unit axis. Nothing is normalised, so any scale
    // in the sheet carries into the transform.
    t.basis[0] = v3("basis_x", eng::Vec3(1, 0, 0));
    t.basis[1] = v3("basis_y", eng::Vec3(0, 1, 0));
    t.basis[2] = v3("basis_z", eng::Vec3(0, 0, 1));
    t.origin = v3("origin", eng::Vec3(0.0f));
    return t;
}

// Walks the whole subtree, since a visual may carry its meshes at any depth.
void no_shadows(eng::Node* n) {
    if (auto* m = dynamic_cast<eng::MeshInstance*>(n)) m->cast_shadow = eng::MeshInstance::Shadow::Off;
    for (const auto& c : n->children()) no_shadows(c.get());
}

}  // namespace

Arms::Arms() : eng::Node3D("Arms") {}
Arms::~Arms() = default;

// Null when any link is absent: no world, no player, or a player without arms.
Arms* Arms::of(const eng::Node* any) {
    World* w = World::of(any);
    Player* p = w ? w->player.get() : nullptr;
    return p ? p->arms.get() : nullptr;
}

void Arms::setup(Player* p) {
    player = p;
    set_name("Arms");
    set_process_priority(PRIORITY);
    set_process(true);
    // The inventory is made here if the player has none; player and arms then refer to one object,
    // so a change through either is seen by both.
    if (p && !p->inventory) p->inventory = std::make_shared<Inventory>();
    inv = p ? p->inventory : nullptr;
    // Without this, an item removed by other code would leave its name in slot and its model in
    // view.
    if (inv) inv->changed.connect([this] { _inventory_changed(); }, this);
}

// ---- what is in hand ----

GearEntryPtr Arms::held() const { return inv && !slot.empty() ? inv->slot(slot) : nullptr; }

std::string Arms::held_id() const {
    GearEntryPtr e = held();
    return e ? e->id : std::string();
}

const GearDef& Arms::held_def() const { return Gear::def(held_id()); }

// Works as a toggle: asking for the slot already in hand, or for one with nothing in it, leaves
// the hands empty.
void Arms::select(const std::string& s) {
    if (reload_t >= 0.0f || use_t >= 0.0f) return;
    bool same = !s.empty() && s == slot;
    GearEntryPtr e = inv && !s.empty() ? inv->slot(s) : nullptr;
    slot = (same || !e) ? std::string() : s;
    aiming = aim_toggle = binoculars = false;
    // A change of item costs 0.3 s before the first shot, and this replaces whatever cooldown the
    // last weapon had left.
    _cool = 0.3;
    _refresh_model();
    changed.emit();
}

// Unlike select(), repeating the call for an item already in hand changes nothing instead of
// putting it away.
void Arms::take(const std::string& s) {
    if (!s.empty() && s == slot && held()) return;
    select(s);
}

// Both timers are reset first because select() returns early while either runs. It is called even
// with empty hands if a timer was cut short, so listeners still hear of the change.
void Arms::holster_dead() {
    bool busy = reload_t >= 0.0f || use_t >= 0.0f;
    reload_t = -1.0f;
    _reload_of.reset();
    use_t = -1.0f;
    _use_what.reset();
    _use_target.reset();
    if (!slot.empty() || busy) select("");
}

// The same slot may now hold a different record, so the model is refreshed even when the slot
// stays in use.
void Arms::_inventory_changed() {
    if (!slot.empty() && !held()) {
        slot.clear();
        aiming = aim_toggle = false;
    }
    _refresh_model();
    changed.emit();
}

// ---- the weapon step ----

float Arms::action_cooldown(const GearDef& def, const std::string& kind) {
    // Grenades go at one a second whatever their sheet says. Other kinds read rate as actions per
    // second, so 10 gives 0.1 s, and rate has to be above zero.
    if (kind == "grenade") return 1.0f;
    return 1.0f / def.rate;
}

void Arms::tick(double dt) {
    // A step without time is dropped whole: no timer moves and the trigger is not sampled.
    if (dt <= 0.0) return;
    // 1. Cooldown; the spread build-up falls only while ready. Below 0 it keeps what is left
    // of the tick for a round fired now, and is cleared when none is.
    _cool -= dt;
    // _fire() needs the tick length to limit how much lateness a round may carry over.
    _tick_dt = dt;
    _fired = false;
    step(dt);
    if (!_fired && _cool < 0.0) _cool = 0.0;
}

void Arms::step(double dt) {
    Player* p = player.get();
    // Build-up falls by 4 a second, so a burst of 3 is forgotten after 0.75 s. The tiny tolerance
    // absorbs rounding left by repeated subtraction of dt.
    if (_cool <= 1e-9) _burst = std::max(0.0f, _burst - 4.0f * float(dt));

    // 2. The reload belongs to the very record it started on.
    if (reload_t >= 0.0f && held() != _reload_of) {
        // Rounds change hands only in _finish_reload(), so a reload cut short here costs no
        // ammunition.
        reload_t = -1.0f;
        _reload_of.reset();
        changed.emit();
    }
    // A med item that left the inventory mid-use heals nobody.
    if (use_t >= 0.0f && _use_what && inv && !inv->in_bag(_use_what) && inv->slot_of(_use_what).empty()) {
        // Bag and belt both count as carried, so moving the item between them does not stop the
        // use.
        use_t = -1.0f;
        _use_what.reset();
        changed.emit();
    }

    // 3. Kick.
    _kick_to = std::max(0.0f, _kick_to - 4.0f * float(dt));
    // The shown kick chases a target that itself decays. The 1 - exp(-k * dt) form keeps the
    // easing nearly the same at any tick length; at 1/60 s it closes about 26 % of the gap.
    _kick += (_kick_to - _kick) * (1.0f - std::exp(-18.0f * float(dt)));

    // 4. Recoil: a fast throw, 60 % of which drifts back slowly.
    eng::Vec2 step = _rec_in * (1.0f - std::exp(-22.0f * float(dt)));
    // What leaves _rec_in reaches the view now, and 60 % of it is banked to flow back later. A
    // kick of 1 degree therefore ends 0.4 degrees off, which the player has to correct himself.
    _rec_in -= step;
    _rec_back += 0.6f * step;
    eng::Vec2 back = _rec_back * (1.0f - std::exp(-4.0f * float(dt)));
    _rec_back -= back;
    if (p) {
        eng::Vec2 d = step - back;
        // x is pitch and y is yaw. The limit of 1.45 rad, about 83 degrees, stops the view short
        // of straight up or down; yaw may run on freely.
        p->pitch = std::clamp(p->pitch + d.x, -1.45f, 1.45f);
        p->yaw += d.y;
    }

    // 5, 6. Timers.
    if (reload_t >= 0.0f) {
        // Zero still counts as running, so a reload time of 0 finishes on the next tick instead of
        // being taken for idle.
        reload_t -= float(dt);
        if (reload_t < 0.0f) _finish_reload();
    }
    if (use_t >= 0.0f) {
        use_t -= float(dt);
        if (use_t < 0.0f) _finish_use();
        // While an item is in use the step ends here, so aim, lock and trigger are left as they
        // were.
        if (use_t >= 0.0f) return;
    }

    GearEntryPtr e = held();
    std::string kind = e ? Gear::kind(e->id) : std::string();
    // 7, 8. Aiming.
    if (!e || melee_or_grenade(kind)) aim_toggle = false;
    InputActions* in = InputActions::of(this);
    eng::InputMap* map = in ? in->map() : nullptr;
    // The right button counts only with a captured mouse or in touch mode, so clicking with a free
    // cursor does not raise the weapon.
    bool rmb = map && ((map->mouse_mode() == eng::InputMap::MouseMode::Captured || in->touch) &&
                       map->is_mouse_button_pressed(3));
    // Worked out afresh each tick from the inputs, so anything that sets aiming elsewhere holds
    // only until the next step.
    aiming = (rmb || (in && in->touch_aim) || aim_toggle) && e && !melee_or_grenade(kind) && reload_t < 0.0f &&
             !binoculars;
    // 9. The trigger.
    bool trig = in && in->fire_held();
    // 10. The guided launcher's lock.
    if (e && kind == "guided") _track_lock(dt, Gear::def(e->id).lock);
    // 11. Binoculars take no shots.
    if (binoculars) {
        // Recorded all the same, so a trigger held while the binoculars are lowered is not taken
        // for a fresh press.
        _trig_was = trig;
        return;
    }
    // 12. One action, automatic or on a fresh press.
    if (trig && e && _cool <= 1e-9 && reload_t < 0.0f) {
        // Weapons that are not automatic need the trigger released for a tick between actions. One
        // action per tick is the ceiling, so a rate above the tick rate is capped there.
        if (Gear::def(e->id).automatic || !_trig_was) _fire(e);
    }
    _trig_was = trig;
}

void Arms::_fire(const GearEntryPtr& e) {
    const GearDef& def = Gear::def(e->id);
    std::string kind = Gear::kind(e->id);
    // The cooldown carries what is left of the tick into the next round, so a rate holds
    // exactly at any tick length.
    _fired = true;
    // At 10 rounds a second and 0.03 s ticks the cooldown runs 0.07, 0.04, 0.01, -0.02. The shot
    // then carries -0.02, making the next wait 0.08 s, and the average stays at 0.1 s. The clamp
    // limits the credit to one tick.
    double carry = std::clamp(_cool, -_tick_dt, 0.0);
    if (kind == "melee") {
        _cool = carry + action_cooldown(def, kind);
        ++_acts;
        act.emit("knife");
        _melee(def);
        return;
    }
    if (kind == "grenade") {
        _cool = carry + 1.0;
        _throw(e);
        return;
    }
    if (e->n <= 0) {
        // A dry pull does not count as a shot. The 0.25 s wait keeps a held automatic trigger from
        // clicking every tick, and spare rounds start a reload at once.
        _fired = false;
        _cool = 0.25;
        own_sound("gun_dry", 1.0f);
        if (inv && inv->count(def.ammo) > 0) reload();
        return;
    }
    e->n -= 1;
    _cool = carry + action_cooldown(def, kind);
    if (launcher_kind(kind)) {
        // The projectile leaves the muzzle but heads for the point under the camera's centre.
        // Flying parallel to the view instead would miss that point by the distance between eye
        // and muzzle.
        eng::Vec3 to = _aim_point();
        eng::Vec3 from = _muzzle_world();
        if (kind == "launcher") {
            launch_rocket(world_node(), from, to, player.get());
        } else {
            float need = def.lock;
            // Short of a full lock the missile leaves without a target. The lock time is cleared
            // after launch, so the next one has to earn its lock again.
            eng::Node3D* target = _lock_t >= need ? lock_target.get() : nullptr;
            launch_missile(world_node(), from, to, target, player.get());
            _lock_t = 0.0f;
        }
        _kick_to = 1.0f;
    } else {
        _bullet(e, def, kind);
    }
    changed.emit();
    // An emptied launcher reloads itself, whereas other guns wait for a dry pull or the R key.
    if (launcher_kind(kind) && e->n <= 0 && inv && inv->count(def.ammo) > 0) reload();
}

// Gives the half-angle of the shot cone in radians; def.spread is the full angle in degrees. A
// burst of 0 gives no spread and 3 gives all of it. With spread 4 and stance 0, a full burst is 1
// degree when aiming, and 6 degrees for a rifle fired unaimed on the move (2 * 2 * 1.5).
float Arms::spread_angle(const GearDef& def, const std::string& kind, float burst, bool aiming_, bool moving_,
                         int stance) {
    float a = glm::radians(def.spread * 0.5f) * std::min(burst / 3.0f, 1.0f);
    a *= aiming_ ? 0.5f : (kind == "pistol" ? 1.5f : 2.0f);
    if (moving_) a *= 1.5f;
    // Higher stance numbers narrow the cone; the clamp keeps an unexpected value inside the table.
    static constexpr float STANCE[3] = {1.0f, 0.6f, 0.35f};
    a *= STANCE[std::clamp(stance, 0, 2)];
    return a;
}

// Picks a direction inside a cone of half-angle a around d. d should be of unit length, and u and
// v lie between 0 and 1.
eng::Vec3 Arms::spread_dir(const eng::Vec3& d, float a, float u, float v) {
    eng::Vec3 x = glm::cross(d, UP);
    // Looking straight up or down makes the cross product vanish, so a fixed side axis takes over
    // before normalising.
    if (glm::dot(x, x) < 1e-6f) x = eng::Vec3(1.0f, 0.0f, 0.0f);
    x = glm::normalize(x);
    eng::Vec3 y = glm::cross(x, d);
    // The square root spreads hits evenly over the disc; plain u would crowd them at the centre.
    // For instance u = 0.25 lands at half the cone angle.
    float r = std::sqrt(u) * a;
    float t = eng::TAU * v;
    return glm::normalize(d + x * std::tan(r) * std::cos(t) + y * std::tan(r) * std::sin(t));
}

// Only horizontal speed counts, so a jump or fall straight down does not widen the spread.
bool Arms::moving() const {
    const Player* p = player.get();
    return p && glm::length(eng::Vec2(p->velocity.x, p->velocity.z)) > 3.0f;
}

void Arms::_bullet(const GearEntryPtr& e, const GearDef& def, const std::string& kind) {
    Player* p = player.get();
    eng::Vec3 to = _aim_point();
    eng::Vec3 from = _muzzle_world();
    float a = spread_angle(def, kind, _burst, aiming, moving(), p ? p->stance : 0);
    // Raised after the angle was taken, so each round flies with the build-up of those before it
    // and the first of a fresh burst goes straight.
    _burst += 1.0f;
    eng::Vec3 d = to - from;
    // If muzzle and aim point coincide there is no direction to normalise, so the level look
    // direction is used.
    d = glm::length(d) > 1e-5f ? glm::normalize(d) : look_dir();
    if (a > 0.0f) {
        // Two declarations fix the order of the draws; as function arguments, their order of
        // evaluation would be unspecified.
        float u = rnd(), v = rnd();
        d = spread_dir(d, a, u, v);
    }
    ++_shots;
    shot_t = tree() ? tree()->time() : 0.0;
    // Machine guns show every round. For other guns it is each round whose running number divides
    // by four, and that count goes on across weapon changes.
    bool tracer = kind == "mg" || _shots % 4 == 0;
    eng::Node* world = world_node();
    Bullets::shoot(world, from, d * def.speed, BulletDamage{def.dmg, def.vehicle_dmg}, p, tracer, e->id);
    shot_sound(world, from, e->id);
    Fx::flash(world, from + d * 0.2f, 1.2f, 4.0f, 0.05f);
    // Recoil.
    float r = glm::radians(def.recoil * 0.25f);
    if (aiming) r *= 0.6f;
    static constexpr float STANCE[3] = {1.0f, 0.7f, 0.45f};
    r *= STANCE[std::clamp(p ? p->stance : 0, 0, 2)];
    // Only stored here; step() feeds it to the view over the following ticks. With r at 1 degree
    // the climb is 0.7 to 1 degree and the sideways part up to 0.35 degrees either way.
    _rec_in.x += r * (0.7f + 0.3f * rnd());
    _rec_in.y += r * (-0.35f + 0.7f * rnd());
    _kick_to = std::min(1.0f, _kick_to + 0.35f);
}

// The stab is one instant ray from the eye along the view. The sound plays before any test, so a
// swing at the air is heard too.
void Arms::_melee(const GearDef& def) {
    Player* p = player.get();
    if (p) own_sound("knife", 1.4f);
    eng::Camera* cam = camera();
    if (!cam || !tree()) return;
    auto* phys = eng::PhysicsWorld::of(tree());
    if (!phys) return;
    eng::Transform c = cam->global_transform();
    eng::Vec3 fwd = glm::normalize(c.basis * eng::Vec3(0, 0, -1));
    eng::RayQuery q(c.origin, c.origin + fwd * def.reach, KNIFE_MASK);
    // The ray begins at the eye, so the player's own body could otherwise be the first thing
    // struck.
    if (p) q.exclude.push_back(p->instance_id());
    eng::RayHit h = phys->ray_cast(q);
    if (!h) return;
    eng::Node* body = eng::Node::from_instance_id(h.collider_id);
    bool rigid = dynamic_cast<eng::RigidBody*>(body) != nullptr;
    // A wall between the blade and a man stops the blade: only the first body counts.
    if (body && HitRouting::person_kind(body) == HitRouting::Person::Person)
        Vitals::shot(body, def.dmg, c.origin, h.point);
    Fx::impact(world_node(), h.point, h.normal, rigid);
}

void Arms::_throw(const GearEntryPtr& e) {
    Player* p = player.get();
    if (!p) return;
    eng::Camera* cam = camera();
    eng::Vec3 dir = cam ? glm::normalize(cam->global_transform().basis * eng::Vec3(0, 0, -1)) : look_dir();
    // Starts just below eye height and 0.4 ahead, so the grenade does not appear inside the
    // camera.
    eng::Vec3 from = p->global_position() + UP * (p->eye_h - 0.1f) + dir * 0.4f;
    act.emit("throw");
    ++_acts;
    // Adding the player's velocity makes a grenade thrown on the run go further. Standing and
    // looking level, it leaves at about 17.3, some 10 degrees above the view.
    eng::Vec3 vel = dir * 17.0f + eng::Vec3(0, 3, 0) + p->velocity;
    throw_grenade(world_node(), e->id, from, vel, p);
    e->n -= 1;
    if (e->n <= 0 && inv) {
        inv->remove(e);
        // The next stack of the bag comes to the belt.
        GearEntryPtr next;
        for (const GearEntryPtr& b : inv->bag())
            if (b && Gear::kind(b->id) == "grenade") {
                // Matched by kind and not by id, so a different sort of grenade may follow the one
                // used up.
                next = b;
                break;
            }
        if (next) inv->move_to_slot(next, "grenade");
    }
    changed.emit();
}

// ---- aim and muzzle ----

eng::Camera* Arms::camera() const {
    World* w = World::of(this);
    return w ? w->camera.get() : nullptr;
}

// Built from yaw alone, so it stays level however far the view is tilted; it serves as a fallback
// when there is no camera or no usable direction.
eng::Vec3 Arms::look_dir() const {
    const Player* p = player.get();
    return p ? Player::forward_of(p->yaw) : eng::Vec3(0, 0, -1);
}

// Parent for effects, sounds and projectiles. Arms itself stands in when there is no world, and
// const is cast away because callers add children to the result.
eng::Node* Arms::world_node() const {
    World* w = World::of(this);
    return w ? static_cast<eng::Node*>(&w->scene()) : const_cast<Arms*>(this);
}

// Finds the point under the centre of the view: the first hit along the camera ray, or the ray's
// far end if nothing is struck. Without a camera it is a point 100 ahead of the player, on the
// level.
eng::Vec3 Arms::_aim_point() const {
    const Player* p = player.get();
    eng::Camera* cam = camera();
    if (!cam || !tree()) {
        eng::Vec3 o = p ? p->global_position() : eng::Vec3(0.0f);
        return o + look_dir() * 100.0f;
    }
    eng::Transform c = cam->global_transform();
    eng::Vec3 fwd = glm::normalize(c.basis * eng::Vec3(0, 0, -1));
    eng::Vec3 end = c.origin + fwd * 1500.0f;
    auto* phys = eng::PhysicsWorld::of(tree());
    if (!phys) return end;
    eng::RayQuery q(c.origin, end, AIM_MASK);
    // In third person the camera looks past the player, so the ray could otherwise stop on his own
    // body.
    if (p) q.exclude.push_back(p->instance_id());
    eng::RayHit h = phys->ray_cast(q);
    return h ? h.point : end;
}

// Tries the placed model's muzzle marker, then a point just ahead of and below the camera when
// scoped, then the player's upper body. _model_placed stays false from _refresh_model() until
// _place_model() has run, so a gun just drawn does not fire from a spot it was not yet moved to.
eng::Vec3 Arms::_muzzle_world() const {
    const Player* p = player.get();
    eng::Node3D* view = _view.get();
    // Scoped, the hidden model may stand where it was frames ago: the round leaves the eye.
    if (view && _model_placed && !scoped()) {
        // The marker is in the model's own space; the view's global transform carries it into the
        // world.
        eng::Transform m = Gear::marker(_view_id, "Muzzle", eng::Vec3(0.0f, 0.05f, 0.5f));
        return view->global_transform().xform(m.origin);
    }
    if (eng::Camera* cam = camera(); cam && scoped()) {
        eng::Transform c = cam->global_transform();
        return c.origin + glm::normalize(c.basis * eng::Vec3(0, 0, -1)) * 0.3f + c.basis * eng::Vec3(0, -0.06f, 0);
    }
    return (p ? p->global_position() + UP * (p->eye_h - 0.15f) : eng::Vec3(0.0f));
}

// ---- reload, use, binoculars ----

void Arms::reload() {
    GearEntryPtr e = held();
    if (!e || reload_t >= 0.0f || use_t >= 0.0f) return;
    const GearDef& def = Gear::def(e->id);
    if (!def.has_mag()) return;
    if (e->n >= def.mag) return;
    if (!inv || inv->count(def.ammo) <= 0) return;
    reload_t = def.reload;
    _reload_of = e;
    if (stance_long(e->id)) act.emit("reload");
    // aim_toggle is left alone, so an aim switched on by key comes back by itself when the reload
    // ends.
    aiming = false;
    own_sound("gun_reload", 1.3f);
    changed.emit();
}

void Arms::_finish_reload() {
    reload_t = -1.0f;
    // step() has already confirmed in this tick that the held record is the one the reload began
    // on, so it can be read afresh.
    GearEntryPtr e = held();
    _reload_of.reset();
    if (e && inv) {
        const GearDef& def = Gear::def(e->id);
        int want = def.mag - e->n;
        // With a magazine of 30 and 12 left, 18 are asked for; if take() returns only 7, the gun
        // ends at 19.
        if (want > 0) e->n += inv->take(def.ammo, want);
    }
    changed.emit();
}

void Arms::heal(const GearEntryPtr& entry) {
    Player* p = player.get();
    Vitals* v = Vitals::current(this);
    // The dead and the unhurt are turned away here, before an item is picked, so no time is spent
    // on a use without effect.
    if (use_t >= 0.0f || reload_t >= 0.0f || !v || v->dead || v->hp >= Vitals::MAX_HP) return;
    GearEntryPtr item = entry;
    // Called without an entry, it lets the inventory choose by the number of hit points missing.
    // The item itself is not touched until _finish_use().
    if (!item && inv) item = inv->best_heal(Vitals::MAX_HP - v->hp);
    if (!item || Gear::kind(item->id) != "med") return;
    use_t = Gear::def(item->id).use;
    _use_what = item;
    // A body left over from an earlier revive must not stay attached to a medical item.
    _use_target.reset();
    act.emit("heal");
    aiming = aim_toggle = false;
    binoculars = false;
    if (p) own_sound("bandage", 1.0f);
    changed.emit();
}

void Arms::revive(eng::Node3D* body) {
    // The defib is not used up: _finish_use() takes only med items off the inventory.
    GearEntryPtr d = inv ? inv->first("defib") : nullptr;
    if (!d || !body || use_t >= 0.0f || reload_t >= 0.0f) return;
    use_t = Gear::def(d->id).use;
    _use_what = d;
    _use_target = body;
    act.emit("heal");
    play_sound(world_node(), body->global_position(), "defib", 1.0f, 8.0f);
    changed.emit();
}

void Arms::_finish_use() {
    use_t = -1.0f;
    // The pending item and target are copied out and cleared before any effect, since the
    // inventory signal raised below calls back into this class.
    GearEntryPtr item = _use_what;
    _use_what.reset();
    eng::Node3D* target = _use_target.get();
    _use_target.reset();
    if (!item) return;
    std::string kind = Gear::kind(item->id);
    if (kind == "med") {
        Vitals* v = Vitals::current(this);
        // The item is spent only if heal() returns true, so an attempt that did nothing leaves it
        // in the inventory.
        if (v && v->heal(Gear::def(item->id).heal) && inv) {
            if (item->n > 1) {
                item->n -= 1;
                // Lowering the count by hand tells nobody, so the signal is raised here for
                // everyone showing the stack.
                inv->changed.emit();
            } else {
                inv->remove(item);
            }
        }
    } else if (kind == "defib" && target) {
        // Another peer's soldier is told to get up; a body here is revived here.
        World* w = World::of(this);
        NetLink* net = w ? w->net_link.get() : nullptr;
        std::optional<int> slot_of = net ? net->remote_slot(target) : std::nullopt;
        if (slot_of) {
            eng::Variant e = eng::Variant::dict();
            e.set("k", "revive");
            e.set("i", int64_t(*slot_of));
            net->send_event(std::move(e));
        } else if (Vitals* v = dynamic_cast<Player*>(target) ? static_cast<Player*>(target)->vitals.get() : nullptr) {
            v->revive();
        }
    }
    changed.emit();
}

void Arms::toggle_binoculars() {
    if (!inv || !inv->binoculars()) return;
    binoculars = !binoculars;
    aiming = false;
    // Shown and wanted magnification restart together, so the view does not drift in from the last
    // setting.
    bino_mag = bino_to = 4.0f;
    changed.emit();
}

bool Arms::zoom_by(float k) {
    // The zoom is eased through logarithms, so a zero, negative or non-finite factor would ruin it
    // for good.
    if (!std::isfinite(k) || k <= 0.0f) return false;
    if (binoculars) {
        GearEntryPtr b = inv ? inv->binoculars() : nullptr;
        float top = b ? Gear::def(b->id).zoom : 4.0f;
        // std::clamp needs an upper bound no lower than the lower one; the inner max ensures that
        // for an item with zoom below 2.
        bino_to = std::clamp(bino_to * k, 2.0f, std::max(2.0f, top));
        return true;
    }
    std::string id = held_id();
    if (!aiming || !is_optic(id)) return false;
    float zoom = Gear::def(id).zoom;
    float lo = std::max(1.5f, zoom / 3.0f);
    // Zero means no magnification chosen yet; the first use of a scope begins at half its full
    // zoom.
    if (scope_to <= 0.0f) scope_to = scope_mag = zoom * 0.5f;
    // A zoom of 6 starts at 3 and ranges from 2 to 6. For a zoom below 1.5 the inner min lowers
    // the floor to the zoom itself, which pins the value there.
    scope_to = std::clamp(scope_to * k, std::min(lo, zoom), zoom);
    return true;
}

float Arms::view_zoom() const {
    if (binoculars) return bino_mag;
    if (aiming) {
        std::string id = held_id();
        // scope_mag is still 0 between raising the scope and the next _ease_zoom(); until then the
        // sheet's zoom is reported.
        if (is_optic(id) && scope_mag > 0.0f) return scope_mag;
        return Gear::def(id).zoom;
    }
    return 1.0f;
}

bool Arms::scoped() const { return binoculars || (aiming && is_optic(held_id())); }

float Arms::lock_progress() const {
    if (!lock_target.valid()) return 0.0f;
    float need = held_def().lock;
    // A weapon without a lock time counts as fully locked as soon as it has a target.
    return need > 0.0f ? std::clamp(_lock_t / need, 0.0f, 1.0f) : 1.0f;
}

// Returns -1 when idle and otherwise 0 to 1. view_pose() depends on the negative value to leave
// out the reload dip.
float Arms::reload_progress() const {
    if (reload_t < 0.0f) return -1.0f;
    float total = held_def().reload;
    return total > 0.0f ? std::clamp(1.0f - reload_t / total, 0.0f, 1.0f) : 1.0f;
}

float Arms::use_progress() const {
    if (use_t < 0.0f || !_use_what) return -1.0f;
    float total = Gear::def(_use_what->id).use;
    return total > 0.0f ? std::clamp(1.0f - use_t / total, 0.0f, 1.0f) : 1.0f;
}

int Arms::net_act() const {
    // Bits 0 to 2 flag aiming, reload and use, and bits 4 to 7 hold the act counter modulo 16.
    // Aiming after 18 acts gives 1 + (2 << 4) = 33. A repeated stab changes the value even when
    // the flags do not.
    return (aiming ? 1 : 0) | (reload_t >= 0.0f ? 2 : 0) | (use_t >= 0.0f ? 4 : 0) | ((_acts & 15) << 4);
}

Arms::Readout Arms::readout() const {
    Readout r;
    // Raised binoculars hide the weapon's data altogether, so its rounds are not reported
    // meanwhile.
    if (binoculars) {
        r.binoculars = true;
        GearEntryPtr b = inv ? inv->binoculars() : nullptr;
        r.bino_title = b ? Gear::title(b->id) : std::string();
        return r;
    }
    GearEntryPtr e = held();
    if (!e) return r;
    const GearDef& def = Gear::def(e->id);
    r.id = e->id;
    r.title = Gear::title(e->id);
    if (def.has_mag()) {
        r.magazine = true;
        r.rounds = e->n;
        r.spare = inv ? inv->count(def.ammo) : 0;
    } else if (Gear::kind(e->id) == "grenade") {
        r.grenade = true;
        r.count = e->n;
    }
    return r;
}

// ---- the guided launcher's lock ----

eng::Vec3 Arms::center_of(eng::Node3D* body) { return GuidedMissile::center_of(body); }

float Arms::_lock_radius(eng::Node3D* body) {
    // The size is worked out once per body and kept in its metadata, so shapes changed later do
    // not alter it.
    if (const float* known = body->get_meta<float>("lock_r")) return *known;
    float r = 2.0f;
    if (auto* obj = dynamic_cast<eng::CollisionObject*>(body))
        for (int i : obj->shape_indices()) {
            const eng::Shape* s = obj->shape(i);
            if (!s) continue;
            eng::Vec3 half(1.0f);
            switch (s->kind) {
                case eng::Shape::Kind::Box: half = eng::Vec3(s->params) * 0.5f; break;
                case eng::Shape::Kind::Sphere: half = eng::Vec3(s->params.x); break;
                case eng::Shape::Kind::Capsule:
                case eng::Shape::Kind::Cylinder: half = eng::Vec3(s->params.x, s->params.y * 0.5f, s->params.x); break;
                default: break;
            }
            // Offset plus half-diagonal is a loose outer bound that holds however the shape is
            // turned. A 2 x 2 x 4 box at the origin gives about 2.45; the result does not go below
            // 2.
            r = std::max(r, glm::length(obj->shape_transform(i).origin) + glm::length(half));
        }
    body->set_meta("lock_r", r);
    return r;
}

// Picks the vehicle nearest the centre of view in proportion to its apparent size, so a large or
// close one may sit further off axis. It must be whole, in range, in sight, and not the one the
// player rides in.
eng::Node3D* Arms::_lock_candidate() const {
    const Player* p = player.get();
    eng::Camera* cam = camera();
    if (!p || !cam || !tree()) return nullptr;
    auto* phys = eng::PhysicsWorld::of(tree());
    eng::Transform c = cam->global_transform();
    eng::Vec3 fwd = glm::normalize(c.basis * eng::Vec3(0, 0, -1));
    eng::Node3D* sat_in = p->seat_vehicle();
    eng::Node3D* best = nullptr;
    float best_score = 1e30f;
    for (const auto& ref : p->vehicles) {
        auto* v = dynamic_cast<eng::RigidBody*>(ref.get());
        if (!v || v->is_queued_for_deletion() || !v->has_meta("damage") || v == sat_in) continue;
        if (Damage::wrecked(v)) continue;
        eng::Vec3 at = center_of(v);
        eng::Vec3 to = at - c.origin;
        float dist = glm::length(to);
        // The lower limit also keeps the division by dist below away from zero.
        if (dist < 5.0f || dist > LOCK_RANGE) continue;
        // Rounding can push the dot product of two unit vectors just past 1, where acos returns
        // NaN.
        float ang = std::acos(std::clamp(glm::dot(fwd, to / dist), -1.0f, 1.0f));
        // The angle off axis over the angle that twice the radius fills; above 1 is out. At radius
        // 3 and distance 100 the limit is about 3.4 degrees, so 2 degrees off scores 0.58.
        float score = ang / std::atan2(2.0f * _lock_radius(v), dist);
        // Tested before the sight ray, so no cast is spent on a vehicle that cannot win.
        if (score > 1.0f || score >= best_score) continue;
        if (phys) {
            eng::RayQuery q(c.origin, at, LOCK_SIGHT_MASK);
            q.exclude.push_back(p->instance_id());
            eng::RayHit h = phys->ray_cast(q);
            if (h) {
                eng::Node* hit = eng::Node::from_instance_id(h.collider_id);
                // The ray may strike a child body of the vehicle, so its parents are searched too.
                // No hit at all counts as clear sight.
                bool own = false;
                for (eng::Node* n = hit; n; n = n->parent())
                    if (n == v) own = true;
                if (!own) continue;
            }
        }
        best = v;
        best_score = score;
    }
    return best;
}

void Arms::_track_lock(double dt, float need) {
    // Lowering the aim yields no candidate, so the lock then runs out through the same grace
    // period as a lost view.
    eng::Node3D* cand = aiming ? _lock_candidate() : nullptr;
    eng::Node3D* cur = lock_target.get();
    // During the grace period the lock time is frozen, neither growing nor lost, so a target
    // passing briefly behind cover is kept.
    if (!cand && cur && _lock_lost < LOCK_GRACE) {
        _lock_lost += float(dt);
    } else if (cand && cand == cur) {
        _lock_t = std::min(need, _lock_t + float(dt));
        _lock_lost = 0.0f;
    } else {
        // Reached when the grace is spent or another vehicle becomes the candidate; a switch gets
        // no grace and starts from nothing. Clearing _beep_t makes a new target sound at once.
        lock_target = cand;
        _lock_t = _lock_lost = _beep_t = 0.0f;
    }
    cur = lock_target.get();
    _lock_share -= float(dt);
    NetLink* net = NetLink::online_of(this);
    if (net && _lock_share <= 0.0f && cur) {
        // Limits notices to about four a second. The state sent is 2 for a complete lock and 1
        // while it is still building.
        _lock_share = 0.25f;
        // Whoever sits in the target is warned on his own screen.
        if (int eid = net->eid_of(cur); eid > 0)
            net->queue_fx("lock", eng::Variant(eng::Variant::Dict{{"e", int64_t(eid)},
                                                                  {"s", int64_t(_lock_t >= need ? 2 : 1)}}));
    }
    if (cur) {
        _beep_t -= float(dt);
        if (_beep_t <= 0.0f) {
            bool done = _lock_t >= need;
            own_sound(done ? "lock_ok" : "lock_seek", 1.5f);
            // Beeps close up from 0.5 s towards 0.22 s as the lock builds, then jump to 0.16 s.
            // With a need of 2 s, one second in gives 0.36 s.
            _beep_t = done ? 0.16f : 0.5f + (0.22f - 0.5f) * std::clamp(need > 0 ? _lock_t / need : 1.0f, 0.0f, 1.0f);
        }
    }
}

// ---- the weapon model ----

bool Arms::stance_long(const std::string& id) {
    // reload() announces the act only for these kinds, so a pistol reloads without it.
    static const char* LONG[] = {"rifle", "smg", "sniper", "mg", "launcher", "guided"};
    std::string k = Gear::kind(id);
    for (const char* l : LONG)
        if (k == l) return true;
    return false;
}

bool Arms::is_optic(const std::string& id) {
    if (id.empty()) return false;
    std::string k = Gear::kind(id);
    // An optic hides the weapon model when aimed and can be zoomed; below 3.5 the gun stays in
    // view and its zoom is fixed.
    return launcher_kind(k) || Gear::def(id).zoom >= 3.5f;
}

// Returns the model's place in camera space, where -Z is forward. p is reload progress, negative
// for none, and k is the kick from 0 to 1.
eng::Transform Arms::view_pose(const std::string& id, bool aim, float p, float k) {
    std::string kind = Gear::kind(id);
    // Gear models point along +Z and the camera looks along -Z, so guns need a half-turn.
    const eng::Quat flip = axis_angle(UP, eng::PI);
    const eng::Vec3 right(1, 0, 0);
    float e = 0.0f;
    // The dip eases in over the first 15 % of the reload, holds, and eases out over the last 15 %:
    // p = 0.075 gives 0.5 and p = 0.5 gives 1.
    if (p >= 0.0f) e = smoothstep01(std::clamp(std::min(p / 0.15f, (1.0f - p) / 0.15f), 0.0f, 1.0f));
    eng::Vec3 kick(0.0f, 0.004f * k, 0.035f * k);
    if (melee_or_grenade(kind)) {
        eng::Vec3 y = glm::normalize(eng::Vec3(-0.15f, 0.1f, -1.0f));
        // Taking out the part of UP that lies along y leaves z at right angles to it, so the three
        // axes form a proper rotation.
        eng::Vec3 z = glm::normalize(UP - y * glm::dot(UP, y));
        eng::Vec3 x = glm::cross(y, z);
        eng::Transform hand;
        hand.basis = eng::Mat3(x, y, z);
        hand.origin = eng::Vec3(0.17f, -0.27f, -0.36f) + kick;
        return hand * grip_of(kind == "melee" ? "hand_grip_R_knife" : "hand_grip_R_grenade");
    }
    if (launcher_kind(kind) && !aim) {
        eng::Transform eye = launcher_eye(kind);
        eye.origin += LAUNCHER_FP_SHIFT;
        eng::Transform dip = eng::Transform::from_quat(axis_angle(right, -0.25f * e),
                                                       eng::Vec3(0.0f, -0.12f, 0.05f) * e + kick);
        return dip * eye;
    }
    eng::Vec3 off(0.15f, -0.25f, -0.36f);
    if (kind == "pistol") off = eng::Vec3(0.07f, -0.19f, -0.42f);
    if (launcher_kind(kind)) off = eng::Vec3(0.38f, -0.2f, -0.35f);
    eng::Quat rot(1.0f, 0.0f, 0.0f, 0.0f);
    if (aim) {
        Gear::AimPose ap = Gear::aim_pose(id);
        // Cancels the sight's eye point after both rotations, which puts it on the camera axis
        // 0.06 ahead. Applying the rotations here in another order than in q below would shift the
        // sight off centre.
        off = -(flip * (ap.rot * ap.eye)) + eng::Vec3(0.0f, 0.0f, -0.06f);
        rot = ap.rot;
    }
    float drop = kind == "pistol" ? 0.4f : 1.0f;
    off += eng::Vec3(0.0f, -0.12f, 0.05f) * e * drop + kick;
    eng::Quat q = axis_angle(right, -0.25f * e * drop) * flip * rot;
    // An unaimed long gun sits to the right, so it is turned about 3 degrees inward towards the
    // centre of view.
    if (!aim && kind != "pistol") q = axis_angle(UP, 0.05f) * q;
    return eng::Transform::from_quat(glm::normalize(q), off);
}

void Arms::_refresh_model() {
    std::string id = held_id();
    // Every inventory change leads here, so an unchanged model is kept; the id alone is not
    // enough, as the node may have gone.
    if (id == _view_id && (_view.valid() || id.empty())) return;
    if (auto* old = _view.get()) old->queue_free();
    _view.reset();
    _view_id = id;
    // Cleared so the new model starts in its own pose instead of swinging over from where the last
    // one hung.
    _sway_b.reset();
    _off_s.reset();
    _model_placed = false;
    if (id.empty()) return;
    std::unique_ptr<eng::Node3D> m = Gear::make_visual(id);
    if (!m) return;
    no_shadows(m.get());
    m->set_name("View");
    // Stays hidden until _place_model() has given it a position, or it could show for a frame at
    // the origin.
    m->hide();
    _view = add_child(std::move(m));
}

void Arms::_ease_zoom(double dt) {
    eng::InputMap* map = nullptr;
    // While a modal screen is open the map stays null, so the zoom keys do nothing.
    if (InputActions* in = InputActions::of(this); in && !in->modal) map = in->map();
    float dir = 0.0f;
    if (map) {
        if (map->is_key_pressed(SDL_SCANCODE_EQUALS) || map->is_key_pressed(SDL_SCANCODE_KP_PLUS)) dir += 1.0f;
        if (map->is_key_pressed(SDL_SCANCODE_MINUS) || map->is_key_pressed(SDL_SCANCODE_KP_MINUS)) dir -= 1.0f;
    }
    float ease = 1.0f - std::exp(-6.0f * float(dt));
    if (binoculars) {
        // The exponential makes the change depend on time held and not on frame count: one second
        // multiplies the zoom by about 3.3.
        if (dir != 0.0f) zoom_by(std::exp(1.2f * float(dt) * dir));
        // Easing the logarithm makes equal ratios look like equal steps: halfway from 2 to 8 is 4,
        // not 5.
        bino_mag = std::exp(std::log(bino_mag) + (std::log(bino_to) - std::log(bino_mag)) * ease);
        return;
    }
    std::string id = held_id();
    if (aiming && is_optic(id)) {
        if (scope_to <= 0.0f) scope_to = scope_mag = Gear::def(id).zoom * 0.5f;
        if (dir != 0.0f) zoom_by(std::exp(1.2f * float(dt) * dir));
        scope_mag = std::exp(std::log(scope_mag) + (std::log(scope_to) - std::log(scope_mag)) * ease);
    } else {
        // Zero marks the scope as unset, so the next aim starts again at half zoom.
        scope_mag = scope_to = 0.0f;
    }
}

void Arms::_process(double dt) {
    _ease_zoom(dt);
    _place_model(dt);
}

void Arms::_place_model(double dt) {
    // Arms stands at the world origin, so its children's transforms are world transforms.
    set_global_transform(eng::Transform());
    eng::Node3D* view = _view.get();
    if (!view) return;
    Player* p = player.get();
    Vitals* v = Vitals::current(this);
    bool seated = p && p->seated();
    bool show = p && !(v && v->dead) && !seated && !scoped() && use_t < 0.0f;
    eng::Camera* cam = camera();
    if (!show || !p) {
        view->hide();
        return;
    }
    if (p->third_person || !cam) {
        // The soldier body shows its own held gear; this placement only serves the muzzle.
        eng::Vec3 hand = p->render_position() + UP * 1.25f +
                         eng::Quat(axis_angle(UP, p->yaw)) * eng::Vec3(0.25f, 0.0f, -0.3f);
        // The added half-turn points the model forward, and because of it an upward pitch is a
        // negative turn about X.
        eng::Quat q = axis_angle(UP, p->yaw + eng::PI) * axis_angle(eng::Vec3(1, 0, 0), -p->pitch);
        view->set_global_transform(eng::Transform::from_quat(q, hand));
        view->hide();
        // Hidden but placed: _muzzle_world() may still take the muzzle from it.
        _model_placed = true;
        return;
    }
    eng::Transform c = cam->global_transform();
    eng::Transform pose = view_pose(_view_id, aiming, reload_progress(), _kick);
    eng::Quat want = glm::normalize(c.rotation() * pose.rotation());
    // A new model has no past pose to lag behind, so it takes the wanted one at once.
    if (!_sway_b) _sway_b = want;
    if (!_off_s) _off_s = pose.origin;
    // Rotation is smoothed in world space, so the gun trails behind a turning view. At 60 frames a
    // second it closes half the gap per frame when aiming and 30 % otherwise; the cap at 1 stops a
    // long frame from overshooting.
    float kr = std::min(float(dt) * (aiming ? 30.0f : 18.0f), 1.0f);
    _sway_b = glm::normalize(glm::slerp(*_sway_b, want, kr));
    *_off_s += (pose.origin - *_off_s) * std::min(float(dt) * 12.0f, 1.0f);
    // The offset is smoothed in camera space and only then carried into the world, so walking does
    // not leave the gun behind.
    view->set_global_transform(eng::Transform::from_quat(*_sway_b, c.xform(*_off_s)));
    view->show();
    _model_placed = true;
}

// ---- sounds ----

std::string Arms::shot_sound_name(const std::string& gear_id, float* ref) {
    std::string kind = Gear::has(gear_id) ? Gear::kind(gear_id) : std::string();
    // The longer-barrelled kinds get a larger reference distance, so they carry further.
    if (ref) *ref = (kind == "sniper" || kind == "mg" || kind == "rifle") ? 45.0f : 30.0f;
    // A weapon's own recording wins if the file exists; otherwise the kind decides, and unknown
    // ids and kinds without a sound of their own end at the rifle.
    if (Gear::has(gear_id) && plain_name(gear_id)) {
        std::string own = "gun_" + gear_id;
        if (!eng::Paths::resource("assets/sounds/" + own + ".wav").empty()) return own;
    }
    if (kind == "pistol") return "gun_pistol";
    if (kind == "smg") return "gun_smg";
    if (kind == "sniper") return "gun_sniper";
    return "gun_rifle";
}

void Arms::shot_sound(eng::Node* world, const eng::Vec3& at, const std::string& gear_id) {
    float ref = 30.0f;
    std::string name = shot_sound_name(gear_id, &ref);
    play_sound(world, at, name, 1.0f, ref);
}

void Arms::play_sound(eng::Node* world, const eng::Vec3& at, const std::string& name, float pitch, float ref) {
    if (!world || !plain_name(name)) return;
    auto* s = world->add<eng::AudioPlayer3D>("Snd_" + name);
    if (!s->load("assets/sounds/" + name + ".wav")) {
        // A player that failed to load does not play, so finishing would not free it; it is
        // removed here.
        s->queue_free();
        return;
    }
    s->set_global_position(at);
    // A small spread in pitch, so a burst is not one sound repeated.
    uint32_t h = uint32_t(world->tree() ? world->tree()->tick_count() : 0) * 2654435761u + uint32_t(s->instance_id());
    // Sixteen bits of the hash become a factor from 0.96 to 1.04. The node id goes into the hash
    // so that sounds begun in the same tick can differ.
    float f = 0.96f + 0.08f * float((h >> 8) & 0xFFFF) / 65535.0f;
    s->set_pitch(pitch * f);
    s->set_reference_distance(ref);
    s->set_max_db(6.0f);
    s->set_free_when_done(true);
    s->play();
}

void Arms::own_sound(const char* name, float up) {
    Player* p = player.get();
    if (!p) return;
    play_sound(world_node(), p->global_position() + UP * up, name, 1.0f, 8.0f);
}

float Arms::rnd() {
    // Unsigned overflow wraps, which this generator depends on. The upper 24 bits are kept because
    // the low ones repeat in short cycles; they fit a float exactly, so the result stays below 1.
    _rng = _rng * 1664525u + 1013904223u;
    return float(_rng >> 8) / float(1u << 24);
}

// ---- keys ----

bool Arms::key(const eng::InputEvent& e) {
    // Key repeats are ignored, or holding a number key would draw and put away the item over and
    // over. The return value says whether the key was used up here.
    if (e.type != eng::InputEvent::Type::Key || !e.pressed || e.echo) return false;
    Vitals* v = Vitals::current(this);
    if (v && v->dead) return false;
    switch (e.scancode) {
        case SDL_SCANCODE_1: select("primary1"); return true;
        case SDL_SCANCODE_2: select("primary2"); return true;
        case SDL_SCANCODE_3: select("secondary"); return true;
        case SDL_SCANCODE_4: select("melee"); return true;
        case SDL_SCANCODE_5: select("grenade"); return true;
        case SDL_SCANCODE_R:
            // R reloads a magazine weapon; otherwise it stays the ramp key.
            if (!held_def().has_mag()) return false;
            reload();
            return true;
        case SDL_SCANCODE_B: toggle_binoculars(); return true;
        case SDL_SCANCODE_H: heal(); return true;
        // Only flips the wish; the next step() decides, and clears it again for empty hands, a
        // blade or a grenade.
        case SDL_SCANCODE_Z: aim_toggle = !aim_toggle; return true;
        default: return false;
    }
}

// ---- the projectile launches ----

bool Arms::launch_rocket(eng::Node* world, const eng::Vec3& from, const eng::Vec3& to, eng::Node* shooter) {
    std::vector<uint64_t> exclude;
    // The shooter is excluded so that a projectile starting right beside him does not strike him
    // first.
    if (shooter) exclude.push_back(shooter->instance_id());
    return Rocket::launch(world, from, to - from, eng::Vec3(0.0f), false, exclude) != nullptr;
}

bool Arms::launch_missile(eng::Node* world, const eng::Vec3& from, const eng::Vec3& to, eng::Node3D* target,
                          eng::Node* shooter) {
    std::vector<uint64_t> exclude;
    if (shooter) exclude.push_back(shooter->instance_id());
    return GuidedMissile::launch(world, from, to - from, target, exclude) != nullptr;
}

bool Arms::throw_grenade(eng::Node* world, const std::string& id, const eng::Vec3& from, const eng::Vec3& vel,
                         eng::Node* shooter) {
    std::vector<uint64_t> exclude;
    if (shooter) exclude.push_back(shooter->instance_id());
    return Grenade::throw_(world, id, from, vel, exclude) != nullptr;
}

}  // namespace game
