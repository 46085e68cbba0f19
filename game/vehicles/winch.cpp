/*
 * Runs a helicopter's cable and hook as a state machine of UP, DOWN, RAISE and SLUNG. The keys
 * change the state, and the physics tick then moves the cable length, lets the lowered hook grab,
 * and carries what hangs there. A person, an item and a towed body are handled differently: the
 * person is only reported over the network, the item is placed by hand each tick, and the body
 * hangs on a rope joint. On a puppet the tick does nothing and the length comes from net_apply(),
 * while drawing goes on from the same fields.
 */
#include "game/vehicles/winch.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/audio/audio_player.h"
#include "engine/core/variant.h"
#include "engine/core/scene_tree.h"
#include "engine/physics/joint.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/render_nodes.h"
#include "game/cargo/cargo_hold.h"
#include "game/combat/damage.h"
#include "game/core/model_kit.h"
#include "game/core/net_link.h"
#include "game/core/world.h"
#include "game/items/item.h"
#include "game/vehicles/helicopter.h"
#include "game/vehicles/vehicle_hud_state.h"

namespace game {

namespace {

constexpr float STOW_CLEAR = 1.2f;    // an item goes into the hold this close under the top
constexpr float LOAD_GAP = 0.2f;      // between the hook and a hanging item's top
constexpr float HOOK_BELOW = 0.35f;   // the hook's middle under the cable's end

// Keeps only the heading, so loads and the hook hang level while the helicopter pitches and rolls.
// The third basis column gives it: (1, 0, 0) yields atan2(1, 0), a quarter turn about Y.
eng::Mat3 yaw_of(const eng::Transform& t) {
    const eng::Vec3 f = t.basis[2];
    const float yaw = std::atan2(f.x, f.z);
    return eng::Mat3(glm::mat3_cast(glm::angleAxis(yaw, eng::Vec3(0, 1, 0))));
}

// A box of the hook, coloured, placed in the hook's frame and appended to one surface.
void add_box(eng::MeshArrays& out, const eng::Vec3& size, const eng::Transform& at, const eng::Color& c) {
    const auto box = eng::Mesh::box(size);
    const eng::MeshArrays& a = box->surface(0).arrays;
    // Indices of the new box count from its own first vertex, so they are shifted past those
    // already there: with 24 vertices present, index 3 becomes 27.
    const auto base = uint32_t(out.positions.size());
    for (size_t i = 0; i < a.positions.size(); ++i) {
        out.positions.push_back(at.xform(a.positions[i]));
        out.normals.push_back(glm::normalize(at.basis * a.normals[i]));
        out.uvs.push_back(i < a.uvs.size() ? a.uvs[i] : eng::Vec2(0.0f));
        out.colors.push_back(c);
    }
    for (uint32_t k : a.indices) out.indices.push_back(base + k);
}

eng::Transform about_z(float angle, const eng::Vec3& at) {
    return eng::Transform(eng::Mat3(glm::mat3_cast(glm::angleAxis(angle, eng::Vec3(0, 0, 1)))), at);
}

eng::MeshPtr hook_mesh() {
    const eng::Color paint(0.85f, 0.6f, 0.1f, 1.0f), steel(0.22f, 0.22f, 0.21f, 1.0f);
    eng::MeshArrays a;
    add_box(a, eng::Vec3(0.16f, 0.2f, 0.09f), eng::Transform(), paint);
    add_box(a, eng::Vec3(0.05f, 0.1f, 0.05f), eng::Transform(eng::Vec3(0.0f, 0.15f, 0.0f)), steel);
    add_box(a, eng::Vec3(0.05f, 0.16f, 0.05f), eng::Transform(eng::Vec3(0.0f, -0.17f, 0.0f)), steel);
    // The bow: a part circle from its left end round the bottom and up past the right.
    const eng::Vec3 c(0.06f, -0.3f, 0.0f);
    // The sweep is 207 degrees, from 180 to 387, cut into 9 straight pieces of 23 degrees each.
    const float r = 0.11f, from = eng::PI, sweep = 1.15f * eng::PI;
    constexpr int N = 9;
    for (int i = 0; i < N; ++i) {
        const float a0 = from + sweep * float(i) / N, a1 = from + sweep * float(i + 1) / N;
        const eng::Vec3 p0 = c + r * eng::Vec3(std::cos(a0), std::sin(a0), 0.0f);
        const eng::Vec3 p1 = c + r * eng::Vec3(std::cos(a1), std::sin(a1), 0.0f);
        const eng::Vec3 d = p1 - p0;
        // The pieces taper from 0.055 at the first to 0.035 at the last. Each is made 0.012 longer
        // than its chord so that neighbours overlap at the bends.
        const float thick = 0.055f + (0.035f - 0.055f) * float(i) / float(N - 1);
        add_box(a, eng::Vec3(glm::length(d) + 0.012f, thick, thick), about_z(std::atan2(d.y, d.x), 0.5f * (p0 + p1)), steel);
    }
    add_box(a, eng::Vec3(0.14f, 0.012f, 0.03f), about_z(-0.9f, eng::Vec3(0.1f, -0.21f, 0.0f)), paint);
    auto m = eng::Material::standard(eng::Color(1.0f), 0.45f);
    m->metallic = 0.6f;
    m->vertex_colors = true;
    auto mesh = std::make_shared<eng::Mesh>();
    mesh->add_surface(std::move(a), m);
    return mesh;
}

}  // namespace

Winch::Winch() : eng::Node3D("Winch") {}
Winch::~Winch() = default;

// Height of the tie point above the body's origin, along its own up axis; a helicopter 4 m high is
// held at 3.6 m.
float Winch::tow_height(const eng::RigidBody* body) {
    if (auto* h = dynamic_cast<const Helicopter*>(body)) return 0.9f * h->sp.height;
    if (body && body->get_meta_or<std::string>("net_sub", "") == "cargo_plane") return 4.2f;
    return 1.7f;
}

void Winch::setup(Helicopter* h) {
    if (!h) return;
    set_name("Winch");
    heli = h;
    h->winch = this;
    eng::Node3D* rest = h->model.valid() ? ModelKit::find(h->model.get(), "Hook_Rest") : nullptr;
    // A model without the rest node gets one on the helicopter itself, at the same point that
    // top() falls back to.
    if (!rest) {
        rest = h->add<eng::Node3D>("Hook_Rest");
        rest->set_position(eng::Vec3(0.0f, 2.98f, 0.0f));
    }
    _rest = rest;
    _rope = add<eng::Joint>("Rope", eng::Joint::Type::Rope);
    auto steel = eng::Material::standard(eng::Color(0.18f, 0.18f, 0.17f, 1.0f), 0.5f);
    steel->metallic = 0.7f;
    auto* cable = add<eng::MeshInstance>("Cable", eng::Mesh::cylinder(0.014f, 0.014f, 1.0f, 6, steel));
    cable->cast_shadow = eng::MeshInstance::Shadow::Off;
    _cable = cable;
    _hook = add<eng::MeshInstance>("Hook", hook_mesh());
    auto* snd = add<eng::AudioPlayer3D>("Snd_Winch");
    if (snd->load("assets/sounds/turboprop_turbine.wav")) {
        snd->set_loop(true);
        snd->set_pitch(0.35f);
        snd->set_reference_distance(6.0f);
        snd->set_volume_db(-10.0f);
    }
    _snd = snd;
    if (World* w = World::of(h)) {
        // The handler reaches the winch through a reference it checks at each call. Removing
        // either the helicopter or the towed vehicle lets the load go.
        eng::NodeRef<Winch> me(this);
        w->vehicle_removed.connect(
            [me](eng::Node3D* v) {
                Winch* wn = me.get();
                if (!wn || !v) return;
                if (wn->heli.get() == v) wn->release();
                else if (wn->tow.get() == v) wn->release();
            },
            this);
    }
    set_physics_process(true);
    set_process(true);
    draw();
}

// ---- keys

void Winch::hatches(bool open) {
    Helicopter* h = heli.get();
    if (!h) return;
    // Matches each mover whose name begins with "Hatch" and sets only its target.
    for (Helicopter::Mover& m : h->movers)
        if (m.name.rfind("Hatch", 0) == 0) m.target = open ? 1.0f : 0.0f;
    h->wake();
}

// The hatches open only when leaving UP, since in the other states the hook is already out. A
// slung item goes down again, while a slung tow goes to RAISE and returns to SLUNG once the cable
// is at its hanging length.
void Winch::toggle() {
    switch (state) {
        case UP:
            state = DOWN;
            hatches(true);
            break;
        case DOWN: state = RAISE; break;
        case RAISE: state = DOWN; break;
        case SLUNG: state = tow.valid() ? RAISE : DOWN; break;
    }
}

// Lets go of one thing, looked for in the order person, tow, item, and then raises the empty hook.
// With nothing on the hook the state stays as it is.
void Winch::release() {
    if (person) {
        hook_fx(person, false, false);
        person = 0;
        state = RAISE;
        return;
    }
    if (eng::RigidBody* t = tow.get()) {
        // The jerk of letting go is no crash.
        if (Damage* d = Damage::of(t)) d->forget();
        if (NetLink* net = NetLink::online_of(this)) net->request_attach(t, nullptr);
        drop_rope();
        state = RAISE;
        return;
    }
    if (Item* it = load.get()) {
        // Undoes what take_item() switched off. The item is unfrozen before it gets the
        // helicopter's velocity, so it falls on with that motion instead of dropping from a
        // standstill.
        it->set_collision_layer(Item::LAYER);
        it->set_collision_mask(Item::MASK);
        it->set_freeze(false);
        if (Helicopter* h = heli.get()) it->set_linear_velocity(h->linear_velocity());
        it->wake();
        load.reset();
        state = RAISE;
    }
}

void Winch::drop_rope() {
    // The three belong together: the joint lets go, the height sensor stops skipping the load, and
    // the tow is forgotten.
    if (eng::Joint* j = _rope.get()) j->disconnect();
    if (Helicopter* h = heli.get()) h->sense_skip = 0;
    tow.reset();
}

// ---- geometry

eng::Vec3 Winch::top() const {
    if (const eng::Node3D* r = _rest.get()) return r->global_position();
    const Helicopter* h = heli.get();
    return h ? h->global_transform().xform(eng::Vec3(0.0f, 2.98f, 0.0f)) : global_position();
}

// Straight down in the world, however the helicopter leans; the cable's swing is not part of it.
eng::Vec3 Winch::hook_pos() const { return top() - eng::Vec3(0.0f, length, 0.0f); }

eng::Vec3 Winch::inside_spot() const {
    const Helicopter* h = heli.get();
    if (!h) return global_position();
    return h->global_transform().orthonormalized().xform(eng::Vec3(0.95f, h->floor_y() + 0.1f, 1.6f));
}

void Winch::hook_fx(int slot, bool on, bool inside) {
    NetLink* net = NetLink::online_of(this);
    const Helicopter* h = heli.get();
    if (!net || !h) return;
    eng::Variant fx = eng::Variant::dict();
    fx.set("e", int64_t(net->eid_of(h)));
    fx.set("i", int64_t(slot));
    fx.set("on", on);
    // "in" goes only with letting go, and tells a person taken aboard from one released outside.
    if (!on) fx.set("in", inside);
    net->queue_fx("hook_p", std::move(fx));
}

float Winch::hang_length() const {
    const Helicopter* h = heli.get();
    if (!h) return HANG;
    // Measured from the level of the helicopter's origin, not from the winch: with the top 2.98 m
    // above the origin, the cable hangs at 2.98 + HANG.
    return h->global_transform().orthonormalized().xform_inv(top()).y + HANG;
}

void Winch::hud(VehicleHudState& h) const {
    // The number is the enum's own value, so the order of the states must agree with the meanings
    // listed at VehicleHudState::winch.
    h.winch = int(state);
    h.winch_len = length;
}

// ---- network

void Winch::set_puppet(bool on) {
    // Unlike release(), this sends no message and asks for no detachment, because the load is no
    // longer this peer's to decide.
    net_puppet = on;
    if (!on) return;
    // What hung here stays where it is; its own peer (or the next owner) decides its fate.
    drop_rope();
    load.reset();
    person = 0;
}

void Winch::net_apply(float len, bool /*has_load*/) {
    if (!net_puppet || !std::isfinite(len)) return;
    length = std::clamp(len, 0.0f, MAX_LEN);
}

// ---- the tick

void Winch::_physics_process(double delta) { tick(delta); }

void Winch::tick(double delta) {
    Helicopter* h = heli.get();
    if (!h || net_puppet) return;
    // A negative or non-finite step counts as 0, so it cannot spoil the length.
    const float dt = std::isfinite(delta) ? float(std::max(delta, 0.0)) : 0.0f;
    // An id without a live node means the body has gone; dropping the rope also clears the
    // sensor's skip.
    if (tow.id() && !tow.valid()) drop_rope();
    if (load.id() && !load.valid()) load.reset();
    switch (state) {
        case DOWN: {
            float floor = MAX_LEN;
            if (eng::PhysicsWorld* w = eng::PhysicsWorld::of(tree())) {
                const eng::Vec3 from = top();
                // The ray goes a metre past the full cable and skips the helicopter. With the top
                // at 20 m and ground at 8 m, the cable may run out to 12 - CLEAR.
                eng::RayQuery q(from, from - eng::Vec3(0.0f, MAX_LEN + 1.0f, 0.0f), RAY_MASK);
                q.skip = h->instance_id();
                if (eng::RayHit hit = w->ray_cast(q)) floor = from.y - hit.point.y - CLEAR;
            }
            // The ground limit applies at once, not at winch speed, so the cable shortens as the
            // helicopter sinks. Ground closer than CLEAR gives 0.
            length = std::max(0.0f, std::min(length + SPEED_DOWN * dt, floor));
            if (!load.valid() && !tow.valid() && !person) grab();
            break;
        }
        case RAISE:
            if (person) {
                length = std::max(0.0f, length - SPEED_UP * dt);
                // At this length the person counts as aboard: the others are told, and the rest of
                // the cable is taken in at once.
                if (length <= SET_DOWN) {
                    hook_fx(person, false, true);
                    person = 0;
                    length = 0.0f;
                    state = UP;
                    hatches(false);
                }
            } else if (tow.valid()) {
                const float hang = hang_length();
                // The cable never gets shorter than its hanging length, which keeps the towed body
                // below the helicopter. A cable that starts shorter is let out to it.
                length = std::max(hang, length - SPEED_UP * dt);
                if (length - hang <= 0.01f) state = SLUNG;
            } else {
                length = std::max(0.0f, length - SPEED_UP * dt);
                // An item 0.8 m high is tried for the hold once the cable is under 2.0 m. If it is
                // stowed, the empty hook goes on up; if not, it stays slung at this length.
                if (Item* it = load.get(); it && length < STOW_CLEAR + it->size.y) stow_or_hang();
                if (length <= 0.0f && !load.valid()) {
                    state = UP;
                    hatches(false);
                }
            }
            break;
        case UP:
        case SLUNG: break;
    }
    // These run after the state step, so the load and the rope use this tick's length.
    place_load();
    pull_tow();
    sound();
}

void Winch::grab() {
    Helicopter* h = heli.get();
    eng::PhysicsWorld* w = eng::PhysicsWorld::of(tree());
    if (!h || !w) return;
    // Online a person under the hook comes first.
    if (const NetLink* net = NetLink::online_of(this))
        if (std::optional<int> slot = net->person_near(hook_pos() - eng::Vec3(0.0f, PERSON_BELOW, 0.0f), GRAB)) {
            person = *slot;
            hook_fx(person, true, false);
            state = RAISE;
            return;
        }
    eng::ShapeQuery q(eng::Shape::sphere(GRAB), eng::Transform(hook_pos()), GRAB_MASK);
    q.exclude.push_back(h->instance_id());
    // Looks at no more than 8 bodies and takes the first that accepts. A refused item is passed
    // over and never tried as a tow, though it is a rigid body too.
    for (const eng::ShapeHit& hit : w->intersect_shape(q, 8)) {
        auto* body = dynamic_cast<eng::RigidBody*>(hit.collider);
        if (!body || body == h) continue;
        if (auto* it = dynamic_cast<Item*>(body)) {
            if (take_item(it)) return;
            continue;
        }
        if (take_tow(body)) return;
    }
}

bool Winch::take_item(Item* it) {
    if (it->mass() > MAX_ITEM || !NetLink::owned_here(it)) return false;
    // Frozen and without collisions, the item can be set in place each tick by place_load()
    // without pushing the helicopter. release() and stow_or_hang() must both restore these
    // settings.
    it->set_freeze_mode(eng::RigidBody::FreezeMode::Kinematic);
    it->set_freeze(true);
    it->set_collision_layer(0);
    it->set_collision_mask(0);
    load = it;
    state = RAISE;
    return true;
}

bool Winch::take_tow(eng::RigidBody* body) {
    const bool puppet = body->get_meta_or<bool>("net_puppet", false);
    // A stowed or frozen body is refused, except a network puppet: that one may be hooked now, and
    // pull_tow() ties the rope once it is no longer frozen.
    if (body->has_meta("stow_carrier") || (body->freeze() && !puppet)) return false;
    _tow_top = eng::Vec3(0.0f, tow_height(body), 0.0f);
    // The hook reaches the tie point: the cable is as long as the way to it, so the rope takes
    // up without a jerk.
    length = std::min(MAX_LEN, std::max(length, glm::length(top() - body->global_transform().orthonormalized().xform(_tow_top))));
    tow = body;
    // The load under it is not the ground to the helicopter's height sensor.
    if (Helicopter* h = heli.get()) {
        h->sense_skip = body->instance_id();
        // Online the tow becomes ours to move; until then its rope waits.
        if (NetLink* net = NetLink::online_of(this)) net->request_attach(body, h);
    }
    body->wake();
    state = RAISE;
    return true;
}

void Winch::stow_or_hang() {
    Item* it = load.get();
    Helicopter* h = heli.get();
    CargoHold* hold = h ? h->cargo() : nullptr;
    const std::vector<int> free = hold ? hold->free_slots_for(*it) : std::vector<int>();
    // No helicopter, no hold or no free slot all end here, with the item still on the hook.
    if (free.empty()) {
        state = SLUNG;
        return;
    }
    // Stowed as the player's hands would leave it: a plain item again, then out of the world.
    it->set_collision_layer(Item::LAYER);
    it->set_collision_mask(Item::MASK);
    it->set_freeze(false);
    // Cleared before the hold takes the item, so place_load() later in the same tick does not pull
    // it back under the hook.
    load.reset();
    hold->attach(it, free.front());
}

void Winch::place_load() {
    Item* it = load.get();
    const Helicopter* h = heli.get();
    if (!it || !h) return;
    // An item 0.8 m high has its origin set 1.0 m below the hook.
    const eng::Vec3 at = hook_pos() - eng::Vec3(0.0f, it->size.y + LOAD_GAP, 0.0f);
    it->set_global_transform(eng::Transform(yaw_of(h->global_transform().orthonormalized()), at));
}

void Winch::pull_tow() {
    eng::Joint* rope = _rope.get();
    eng::RigidBody* t = tow.get();
    Helicopter* h = heli.get();
    if (!rope) return;
    // A puppet or a stowed body is moved by others: no rope on it.
    if (!t || !h || t->freeze()) {
        if (rope->connected()) rope->disconnect();
        return;
    }
    // Set on each tick, also while connected: this is how a change of length lifts or lowers the
    // towed body.
    rope->set_rope_length(length);
    if (rope->connected()) return;
    // Both ends are put in place before the joint connects: this node at the winch, rope_end at
    // the tie point on the body.
    rope->set_global_position(top());
    rope->rope_end = t->global_transform().orthonormalized().xform(_tow_top);
    rope->connect_bodies(h, t);
}

void Winch::sound() {
    eng::AudioPlayer3D* s = _snd.get();
    if (!s || !s->stream()) return;
    // In DOWN the sound runs on even when the cable has reached its limit; in RAISE it stops at
    // length 0.
    const bool run = state == DOWN || (state == RAISE && length > 0.0f);
    if (run && !s->is_playing()) s->play();
    else if (!run && s->is_playing()) s->stop();
}

// ---- drawing

void Winch::_process(double /*delta*/) { draw(); }

void Winch::draw() {
    const Helicopter* h = heli.get();
    eng::MeshInstance* cable = _cable.get();
    eng::MeshInstance* hook = _hook.get();
    if (!h || !cable || !hook) return;
    const eng::Vec3 a = top();
    eng::Vec3 b = a - eng::Vec3(0.0f, std::max(length, 0.05f), 0.0f);
    // With a tow the cable ends at the body's tie point, so it slants as the body swings.
    if (const eng::RigidBody* t = tow.get()) b = t->global_transform().orthonormalized().xform(_tow_top);
    const bool show_cable = length > 0.05f, show_hook = length > 0.3f;
    if (cable->visible() != show_cable) cable->set_visible(show_cable);
    if (hook->visible() != show_hook) hook->set_visible(show_hook);
    if (!show_cable && !show_hook) return;
    const eng::Vec3 mid = 0.5f * (a + b);
    float far = 1.0f;
    // The cable is drawn thicker with distance so it stays visible: normal size up to about 7 m
    // from the camera, 7 times as thick at 50 m.
    if (World* w = World::of(this))
        if (const eng::Camera* cam = w->camera.get()) far = std::max(1.0f, 0.14f * glm::length(cam->global_position() - mid));
    const float span = glm::length(a - b);
    const eng::Vec3 up = span < 0.01f ? eng::Vec3(0, 1, 0) : (a - b) / span;
    // The helper axis changes when the cable lies nearly along Z, because a cross product of
    // near-parallel vectors has no usable direction to normalize.
    eng::Vec3 side = std::fabs(up.z) >= 0.9f ? glm::cross(up, eng::Vec3(1, 0, 0)) : glm::cross(up, eng::Vec3(0, 0, -1));
    side = glm::normalize(side);
    const eng::Vec3 fwd = glm::normalize(glm::cross(side, up));
    const eng::Mat3 basis(side, up, fwd);
    // The cylinder is 1 m long, so scaling its up axis by the span makes it reach from end to end.
    if (show_cable) cable->set_global_transform(eng::Transform(eng::Mat3(side * far, up * std::max(span, 0.05f), fwd * far), mid));
    if (show_hook) {
        // The hook grows at half the cable's rate, between 1 and 6 times: at 50 m the factor 7
        // gives 3.5.
        const float k = std::clamp(far * 0.5f, 1.0f, 6.0f);
        hook->set_global_transform(eng::Transform(basis * yaw_of(h->global_transform().orthonormalized()) * k, b + up * HOOK_BELOW));
    }
}

}  // namespace game
