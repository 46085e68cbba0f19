/*
 * Shows another player's body from sampled states. apply() checks a state, then paints, moves,
 * arms and poses the figure; sit() and unseat() switch the body between following states and
 * following a vehicle seat. On foot, place_body() keeps the last two positions and _process()
 * draws the figure between them. In a seat, _physics_process() carries the body with the vehicle
 * and _process() poses the avatar. Death and seats clear _had_state, so the next state on foot
 * takes the strike counter as it stands.
 */
#include "game/net/net_player.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/physics/shape.h"
#include "engine/render/render_nodes.h"
#include "game/combat/blood.h"
#include "game/combat/sides.h"
#include "game/core/vec_read.h"
#include "game/items/gear.h"
#include "game/net/nick_label.h"
#include "game/player/avatar.h"
#include "game/player/parachute.h"
#include "game/vehicles/vehicle_interface.h"

namespace game {

namespace {

constexpr float NICK_RANGE = 20.0f;
const eng::Color COL_NEUTRAL(1.0f, 0.96f, 0.85f, 1.0f);

// Kinds that play the reload act in apply(); with any other kind in hand the reload bit shows
// nothing.
bool long_gun(const std::string& id) {
    std::string k = Gear::kind(id);
    return k == "rifle" || k == "smg" || k == "sniper" || k == "mg" || k == "launcher" || k == "guided";
}

// Forward is -Z, so the identity gives atan2(0, 1) = 0 and a forward of -X gives a quarter turn.
float yaw_of(const eng::Mat3& b) {
    eng::Vec3 fwd = -b[2];
    return std::atan2(-fwd.x, -fwd.z);
}

}  // namespace

const eng::Color NetPlayer::COL_OWN(0.42f, 0.68f, 1.0f, 1.0f);
const eng::Color NetPlayer::COL_ENEMY(1.0f, 0.32f, 0.26f, 1.0f);

NetPlayer::NetPlayer(int s, std::string n) : eng::CharacterBody(eng::strfmt("NetPlayer_%d", {s})), slot(s), nick(std::move(n)) {
    set_collision_layer(LAYER);
    // With an empty mask the body looks for no contacts itself; others still find it through
    // LAYER.
    set_collision_mask(0);
    // Lifted by half of HEIGHT, 0.9, so that the body's origin lies at the feet. LABEL_Y and EYE
    // are measured from there too.
    add_shape(eng::Shape::capsule(RADIUS, HEIGHT), eng::Transform(eng::Mat3(1.0f), eng::Vec3(0.0f, HEIGHT * 0.5f, 0.0f)));
    set_meta("person", true);
    auto* look = add<eng::Node3D>("Look");
    _look = look;
    auto* av = look->add<Avatar>();
    av->build();
    av->set_first_person(false, false);  // seen from outside: full shadows
    av->stand();
    avatar = av;
    auto* label = look->add<NickLabel>(nick, NICK_RANGE);
    label->set_position(eng::Vec3(0.0f, LABEL_Y, 0.0f));
    label->set_color(COL_NEUTRAL);
    _label = label;
}

NetPlayer::~NetPlayer() = default;

NickLabel* NetPlayer::label() const { return _label.get(); }
eng::MeshInstance* NetPlayer::canopy() const { return _canopy.get(); }
bool NetPlayer::capsule_on() const { return _capsule; }

void NetPlayer::_ready() {
    // Both ends of the smoothing start at the spawn point, or the first frames would slide in from
    // the world origin.
    _prev = _cur = global_position();
    set_process(true);
    set_physics_process(true);
}

// Tests only the fields whose key is present and returns the first fault found, so an absent field
// is never a fault.
std::string NetPlayer::fault_of(const netp::State& s) {
    // The finite test is needed besides the limits: a NaN compares false with MAX_COORD and would
    // pass them.
    if (s.has_key(netp::State::POS) && (!finite(s.pos) || std::abs(s.pos.x) > MAX_COORD ||
                                        std::abs(s.pos.y) > MAX_COORD || std::abs(s.pos.z) > MAX_COORD))
        return "position";
    if (s.has_key(netp::State::VEL) && (!finite(s.vel) || glm::length(s.vel) > MAX_SPEED)) return "velocity";
    if ((s.has_key(netp::State::YAW) && !std::isfinite(s.yaw)) || (s.has_key(netp::State::PITCH) && !std::isfinite(s.pitch)))
        return "angle";
    if (s.has_key(netp::State::ANIM) && (s.anim < netp::A_IDLE || s.anim > netp::A_PRONE)) return "animation";
    if (s.has_key(netp::State::FLAGS)) {
        if (s.flags < 0 || s.flags > 255) return "flags";
        // The side travels plus one: a field of 0 gives -1, no side, and 1 gives side 0. No side
        // passes; only an index past the known sides is refused.
        int side = ((s.flags & netp::PF_SIDE_MASK) >> netp::PF_SIDE_SHIFT) - 1;
        if (side >= Sides::count()) return "side";
    }
    if (s.has_key(netp::State::GUN) && (s.gun < 0 || s.gun > 255)) return "gear";
    if (s.has_key(netp::State::ACT) && (s.act < 0 || s.act > 255)) return "acts";
    return {};
}

// Runs with each applied state but repaints only on a change. The label depends on both sides,
// since the same player turns from enemy to own when the local player changes side. The caches
// start at -100, which no decoded side equals, so the first call always paints.
void NetPlayer::paint(int s) {
    int local = Sides::player_side(this);
    if (s == _painted_side && local == _painted_local) return;
    Avatar* av = avatar.get();
    if (s != _painted_side && av) Sides::sleeves(av->model.get(), s);
    if (NickLabel* l = _label.get()) l->set_color(s < 0 ? COL_NEUTRAL : s == local ? COL_OWN : COL_ENEMY);
    if (s >= 0) set_meta("side", s);
    else remove_meta("side");
    _painted_side = s;
    _painted_local = local;
}

void NetPlayer::set_capsule(bool on) {
    _capsule = on;
    for (int i : shape_indices()) set_shape_enabled(i, on);
}

// Can be repeated with each state: the mesh is added on the first open call and afterwards only
// turned. Closing drops the reference along with queue_free(), so opening again builds a new
// canopy instead of reusing one that is about to go.
void NetPlayer::show_canopy(bool on, float y) {
    if (!on) {
        if (eng::MeshInstance* c = _canopy.get()) c->queue_free();
        _canopy.reset();
        return;
    }
    eng::MeshInstance* c = _canopy.get();
    if (!c) {
        c = _look->add<eng::MeshInstance>("Canopy", Parachute::mesh(this));
        c->cast_shadow = eng::MeshInstance::Shadow::On;
        _canopy = c;
    }
    // The glide heading faces where the player looks, as his own canopy does.
    c->set_transform(eng::Transform::from_yaw(y + eng::PI, eng::Vec3(0.0f, CANOPY_Y, 0.0f)));
}

// A step longer than JUMP is shown without smoothing by setting both ends to the new point. Moving
// from x = 10 to 10.5 leaves _prev at 10; moving from 10 to 20 sets _prev and _cur to 20. The
// distance must be measured before _cur is overwritten.
void NetPlayer::place_body(const eng::Vec3& at) {
    _jumped = glm::length(at - _cur) > JUMP;
    set_global_transform(eng::Transform(eng::Mat3(1.0f), at));
    _prev = _jumped ? at : _cur;
    _cur = at;
}

// A refused state changes nothing on the figure, as the check comes before any field is used. In
// an accepted one, a missing yaw or pitch keeps its last value, while missing flags, animation,
// velocity, gun and acts count as zero.
bool NetPlayer::apply(const netp::State& s) {
    if (s.empty()) return false;
    if (std::string why = fault_of(s); !why.empty()) {
        // One line per run of broken states, not thirty a second.
        if (!_warned)
            eng::Log::warn(eng::strfmt("сеть: состояние игрока %s (место %d) отброшено: %s", {nick, slot, why}));
        _warned = true;
        return false;
    }
    _warned = false;
    Avatar* av = avatar.get();
    int flags = s.has_key(netp::State::FLAGS) ? s.flags : 0;
    paint(((flags & netp::PF_SIDE_MASK) >> netp::PF_SIDE_SHIFT) - 1);
    side = _painted_side;
    if (s.has_key(netp::State::YAW)) yaw = s.yaw;
    if (s.has_key(netp::State::PITCH)) pitch = s.pitch;
    anim = s.has_key(netp::State::ANIM) ? s.anim : 0;
    speed = s.has_key(netp::State::VEL) ? glm::length(eng::Vec2(s.vel.x, s.vel.z)) : 0.0f;

    // The old value is needed to catch the moment of revival, when the blood of the last life is
    // cleared.
    bool was_dead = dead;
    dead = (flags & netp::PF_DEAD) != 0;
    if (was_dead && !dead && av) Blood::clear(av->model.get());
    if (av) av->lie(dead);

    // Done ahead of the early returns below, so that taking a seat or dropping the chute flag also
    // removes the canopy.
    show_canopy(anim == netp::A_CHUTE && (flags & netp::PF_CHUTE_OPEN) && !seated(), yaw);

    // The state's position is ignored in a seat, because _physics_process() takes it from the
    // vehicle.
    if (seated()) {
        if (av) av->hold("");
        _had_state = false;
        return true;
    }
    // Placed before the death check, so a dead body still moves to where its states put it.
    if (s.has_key(netp::State::POS)) place_body(s.pos);
    if (dead) {
        if (av) av->hold("");
        acts = 0;
        _had_state = false;
        return true;
    }
    if (!av) return true;
    int act = s.has_key(netp::State::ACT) ? s.act : 0;
    std::string gun = Gear::net_id(s.has_key(netp::State::GUN) ? s.gun : 0);
    av->hold(gun, (act & 1) != 0);
    av->aim_pitch = pitch;
    av->stance = anim == netp::A_CROUCH ? 1 : anim == netp::A_PRONE ? 2 : 0;

    // Acts on the edges of the bits. The strike and throw counter of a body first seen (or
    // back from death or a seat) is where it stands, not a strike of its own.
    int old = _had_state ? acts : (acts & 0x0F) | (act & 0xF0);
    // Suppose the first state has act 0x32 and acts is 0: old becomes 0x30, so the counter matches
    // and no strike plays, yet bit 2 is still a fresh edge and a long gun reloads.
    if ((act & 2) && !(old & 2) && long_gun(gun)) av->act("reload");
    if ((act & 4) && !(old & 4)) av->act("heal");
    if (!(act & 4) && (old & 4)) Blood::clear(av->model.get());
    // The high four bits are a counter compared only for change, so wrapping from 0xF0 to 0x00
    // still plays. Several strikes between two states show as one.
    if ((act & 0xF0) != (old & 0xF0)) av->act(Gear::kind(gun) == "melee" ? "knife" : "throw");
    acts = act;
    _had_state = true;

    eng::Vec3 at = global_position();
    if (anim == netp::A_AIR || anim == netp::A_CHUTE) av->walking(at, yaw, speed, false);
    else if (anim == netp::A_CLIMB) av->walking(at, yaw, 0.0f, true);
    else av->walking(at, yaw, speed, true);
    return true;
}

// If the seat is not found, seated() stays false, but a non-empty seat_id makes the next physics
// tick put the body back on foot.
void NetPlayer::sit(eng::Node3D* vehicle, const std::string& id) {
    VehicleInterface* vi = VehicleInterface::of(vehicle);
    seat_vehicle = vehicle;
    seat = vi ? vi->seat(id) : nullptr;
    seat_id = id;
    set_capsule(false);
    show_canopy(false, yaw);
    _had_state = false;
}

// Vacates the seat only while it still records this body, so a late call cannot turn out whoever
// sits there now.
void NetPlayer::unseat() {
    if (VehicleInterface* vi = VehicleInterface::of(seat_vehicle.get()); vi && seat && seat->who.get() == this)
        vi->vacate(seat_id);
    // Read before seat_id is cleared: a call for a body already on foot must not reset its pose.
    bool was = !seat_id.empty();
    seat_vehicle.reset();
    seat.reset();
    seat_id.clear();
    set_capsule(true);
    if (was)
        if (Avatar* av = avatar.get()) av->stand();
    _prev = _cur = global_position();
}

// Drops the layer and leaves the capsule alone, so the on/off state kept by sit() and unseat()
// survives a stale spell.
void NetPlayer::set_stale(bool on) {
    _stale = on;
    set_visible(!on);
    set_collision_layer(on ? 0 : LAYER);
}

void NetPlayer::_physics_process(double) {
    if (seat_id.empty()) return;
    eng::Node3D* v = seat_vehicle.get();
    VehicleInterface* vi = VehicleInterface::of(v);
    if (!v || !vi || !seat || !vi->seat(seat_id)) {
        // The vehicle went without telling: on foot again where the body was.
        seat_vehicle.reset();
        seat.reset();
        seat_id.clear();
        set_capsule(true);
        if (Avatar* av = avatar.get()) av->stand();
        return;
    }
    // Without an eye node the vehicle's origin serves. The feet go EYE below that point: an eye at
    // height 3.0 puts the body at 1.34.
    eng::Vec3 eye = seat->eye ? seat->eye->global_position() : v->global_position();
    // Only the heading is taken, so the capsule's body stays upright when the vehicle tilts.
    float heading = yaw_of(v->global_transform().orthonormalized().basis);
    set_global_transform(eng::Transform::from_yaw(heading, eye - eng::Vec3(0.0f, EYE, 0.0f)));
    _prev = _cur = global_position();
}

void NetPlayer::_process(double) {
    eng::Node3D* look = _look.get();
    if (!look) return;
    if (seated()) {
        look->set_transform(eng::Transform());
        Avatar* av = avatar.get();
        if (!av) return;
        std::string pose = seat->pose.empty() ? "sit_drive" : seat->pose;
        if (pose == "stand") {
            // stand() is called only when the idle pose or the origin is lost, not on every frame.
            if (av->current() != av->anim_name("idle") || av->transform().origin != eng::Vec3(0.0f)) av->stand();
        } else {
            eng::Node3D* eye = seat->eye.get();
            av->seated(eye ? eye->global_transform() : global_transform(), pose);
        }
        return;
    }
    // Between two ticks the soldier and his label are drawn where the body is by then.
    float f = tree() ? std::clamp(float(tree()->physics_fraction()), 0.0f, 1.0f) : 1.0f;
    // The body is already at _cur, so the figure is shifted back by the rest of the step. With
    // _prev 10, _cur 10.5 and f 0.2 the offset is 10.1 - 10.5 = -0.4, which draws it at 10.1.
    look->set_transform(eng::Transform(eng::Mat3(1.0f), eng::lerp(_prev, _cur, f) - _cur));
}

}  // namespace game
