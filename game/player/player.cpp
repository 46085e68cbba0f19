/*
 * Moves the player's capsule once per physics tick and turns input into look, stance and actions.
 * A tick goes to the first taker among death, the registered movement owners, a ladder and
 * walking; end_tick then closes it whichever one took it. While a carrier is set, the feet are
 * kept as a point in its frame: _ride_carrier restores that point before the move and
 * _carrier_done stores it afterwards, so the two must bracket the move. Drawing blends the
 * positions of the last two ticks, so a jump in position needs reset_interpolation.
 */
#include "game/player/player.h"

#include <SDL_scancode.h>

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_player.h"
#include "engine/audio/audio_server.h"
#include "engine/core/scene_tree.h"
#include "engine/core/task.h"
#include "engine/input/input_event.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/render_nodes.h"
#include "engine/render/resources.h"
#include "game/player/carry.h"
#include "game/core/movement_owners.h"
#include "game/core/world.h"
#include "game/items/item.h"
#include "game/player/arms.h"
#include "game/player/avatar.h"
#include "game/player/hook_ride.h"
#include "game/player/parachute.h"
#include "game/player/player_seats.h"
#include "game/player/vitals.h"
#include "game/player/camera_rig.h"
#include "game/vehicles/vehicle_interface.h"
#include "game/core/input_actions.h"
#include "game/world/door.h"
#include "game/world/ladders.h"

namespace game {

namespace {

constexpr eng::Vec3 UP{0.0f, 1.0f, 0.0f};

// Moves v toward target by at most step and stops exactly on it: from 1 to 0 by 0.3 gives 0.7, and
// from 0.2 it gives 0, not -0.1.
float approach(float v, float target, float step) {
    if (v < target) return std::min(v + step, target);
    return std::max(v - step, target);
}

bool modal_now(const eng::Node* n) {
    InputActions* a = InputActions::of(n);
    return a && a->modal;
}

eng::InputMap* input_of(const eng::Node* n) { return n->tree() ? eng::InputMap::of(n->tree()) : nullptr; }

}  // namespace

Player::Player() : eng::CharacterBody("Player") {}

Player::~Player() = default;

// Returns a number in [0, 1). The state must start non-zero, because xorshift maps 0 to 0.
float Player::rand01() {
    // xorshift: footstep variety needs no shared seed.
    _rng ^= _rng << 13;
    _rng ^= _rng >> 17;
    _rng ^= _rng << 5;
    // The low 24 bits fit a float exactly, so the largest result is 16777215/16777216 and never
    // rounds up to 1.
    return float(_rng & 0xFFFFFF) / float(0x1000000);
}

// Needs the player in a tree that has an audio server: without one no footstep is loaded, and
// footsteps and feet_sound then return without playing.
void Player::build() {
    set_name("Player");
    set_collision_layer(LAYER);
    set_collision_mask(MASK);
    floor_max_angle = glm::radians(48.0f);
    floor_snap_length = 0.45f;
    floor_constant_speed = true;
    safe_margin = 0.02f;
    max_step_height = 0.0f;  // the tick's own step-up below
    platform_on_leave = PlatformOnLeave::DoNothing;
    // Set directly, because set_stance returns early for a stance already held and would build no
    // capsule.
    set_capsule(STANCE_H[0]);
    stance = 0;
    eye_h = EYE;

    // In each pair the hard-floor sound comes first and the soft one second; hard_floor picks the
    // side and rand01 the variant.
    for (int i = 1; i <= 4; ++i) {
        std::string n = std::to_string(i);
        auto* audio = tree() ? eng::AudioServer::of(tree()) : nullptr;
        if (!audio) break;
        _steps.emplace_back(audio->load("assets/sounds/footstep_concrete_" + n + ".ogg"),
                            audio->load("assets/sounds/footstep_grass_" + n + ".ogg"));
    }
    _jump_sfx = add<eng::AudioPlayer3D>("JumpSfx");
    _jump_sfx->set_position(eng::Vec3(0.0f, 0.2f, 0.0f));
    _jump_sfx->set_reference_distance(3.0f);
    _steps_sfx = add<eng::AudioPlayer3D>("Steps");
    _steps_sfx->set_position(eng::Vec3(0.0f, 0.1f, 0.0f));
    _steps_sfx->set_reference_distance(3.0f);
    set_physics_process(true);
    set_process(true);
    reset_interpolation();
}

void Player::_enter_tree() {
    eng::CharacterBody::_enter_tree();
    if (auto* in = input_of(this); in && !_input_handler)
        _input_handler = in->add_handler(this, [this](const eng::InputEvent& e) { return input(e); },
                                         eng::InputMap::Stage::Unhandled);
    // Ctrl is watched before any screen can take it, so a quick tap between two ticks counts.
    if (auto* in = input_of(this); in && !_ctrl_handler)
        _ctrl_handler = in->add_handler(this, [this](const eng::InputEvent& e) {
            if (e.type == eng::InputEvent::Type::Key && !e.echo &&
                (e.scancode == SDL_SCANCODE_LCTRL || e.scancode == SDL_SCANCODE_RCTRL))
                (e.pressed ? _ctrl_pressed : _ctrl_released) = true;
            // False lets the event go on to the other handlers: this one just takes note of the
            // key.
            return false;
        }, eng::InputMap::Stage::Input, eng::InputMap::SYSTEM_PRIORITY + 1);
    reset_interpolation();
}

// The handlers are removed while the input map can still be reached through the tree. Zeroed ids
// let a later _enter_tree register them again.
void Player::_exit_tree() {
    if (auto* in = input_of(this)) {
        if (_input_handler) in->remove_handler(_input_handler);
        if (_ctrl_handler) in->remove_handler(_ctrl_handler);
    }
    _input_handler = _ctrl_handler = 0;
    eng::CharacterBody::_exit_tree();
}

void Player::set_collider(bool on) {
    if (_capsule >= 0) set_shape_enabled(_capsule, on);
}

void Player::set_capsule(float height) {
    if (_capsule >= 0) remove_shape(_capsule);
    _capsule_h = height;
    _capsule = add_shape(eng::Shape::capsule(RADIUS, height), eng::Transform(eng::Vec3(0.0f, height * 0.5f, 0.0f)));
    build_stand_in(height);
}

void Player::build_stand_in(float height) {
    eng::Node3D* body = stand_in.get();
    if (!body) {
        if (!_stand_in_made) {
            _stand_in_made = true;
            body = add<eng::Node3D>("StandIn");
            stand_in = body;
        } else {
            return;  // the soldier body took its place
        }
    }
    for (const auto& c : body->children()) c->queue_free();
    static const eng::Color OLIVE(0.33f, 0.36f, 0.22f, 1.0f);
    auto cloth = eng::Material::standard(OLIVE, 0.9f);
    auto visor = eng::Material::standard(eng::Color(0.08f, 0.09f, 0.1f, 1.0f), 0.4f);
    // The cylinder spans the gap between the two cap centres. At a height of exactly two radii
    // that gap is 0, so a sliver of 0.01 is kept.
    float mid = std::max(height - 2.0f * RADIUS, 0.01f);
    auto add_part = [&](std::shared_ptr<eng::Mesh> mesh, const eng::Vec3& at) {
        auto* mi = body->add<eng::MeshInstance>("Part", std::move(mesh));
        mi->set_position(at);
    };
    add_part(eng::Mesh::cylinder(RADIUS, RADIUS, mid, 16, cloth), eng::Vec3(0.0f, height * 0.5f, 0.0f));
    add_part(eng::Mesh::sphere(RADIUS, 8, 16, cloth), eng::Vec3(0.0f, RADIUS, 0.0f));
    add_part(eng::Mesh::sphere(RADIUS, 8, 16, cloth), eng::Vec3(0.0f, height - RADIUS, 0.0f));
    // A visor shows which way the body looks.
    add_part(eng::Mesh::box(eng::Vec3(0.36f, 0.1f, 0.1f), visor), eng::Vec3(0.0f, height - RADIUS, -RADIUS + 0.02f));
    // The parts are new, so the shadow mode of the current view has to be applied to them again.
    set_first_person(!third_person, false);
}

void Player::set_first_person(bool first_person, bool seated) {
    if (Avatar* a = avatar.get()) a->set_first_person(first_person, seated);
    eng::Node3D* body = stand_in.get();
    if (!body) return;
    body->set_visible(!seated);
    // Seen from inside, the body only casts its shadow.
    for (const auto& c : body->children())
        if (auto* mi = dynamic_cast<eng::MeshInstance*>(c.get()))
            mi->cast_shadow = first_person ? eng::MeshInstance::Shadow::Only : eng::MeshInstance::Shadow::On;
}

// Returns false and changes nothing when s is outside 0 to 2 or there is no headroom; a stance
// already held counts as success. `force` skips the headroom test.
bool Player::set_stance(int s, bool force) {
    if (s < 0 || s > 2) return false;
    if (s == stance) return true;
    // A capsule cannot be shorter than its two round caps, so a lower height is raised to twice
    // the radius.
    float h = std::max(STANCE_H[size_t(s)], 2.0f * RADIUS);
    // Only growing taller needs headroom. The ray starts just under the present top and ends just
    // over the new one: going from 1.2 to 1.8, it runs from 1.1 to 1.85 above the feet.
    if (h > _capsule_h && !force && world()) {
        eng::Vec3 feet = global_position();
        eng::RayQuery q(feet + UP * (_capsule_h - 0.1f), feet + UP * (h + 0.05f), collision_mask());
        q.layer = collision_layer();
        q.exclude = {instance_id()};
        if (world()->ray_cast(q)) return false;
    }
    stance = s;
    set_capsule(h);
    return true;
}

// ---- queries ----

eng::Vec2 Player::move_input() const {
    InputActions* a = InputActions::of(this);
    if (!a) return eng::Vec2(0.0f);
    eng::Vec2 m(a->axis("move_left", "move_right"), a->axis("move_back", "move_forward"));
    float l = glm::length(m);
    // Holding two directions gives (1, 1) with length 1.41, cut to (0.71, 0.71) so that a diagonal
    // is no faster. Shorter input keeps its length, so a half-pushed stick walks slowly.
    if (l > 1.0f) m /= l;
    return m;
}

float Player::speed_for(int st, bool sprint, std::optional<float> carried_mass) {
    st = std::clamp(st, 0, 2);
    bool running = sprint && st == 0;
    // Sprint means running only when standing; in the lower stances it speeds up the stance's own
    // pace by 1.8.
    float speed = st == 0 ? (running ? RUN : WALK) : STANCE_SPEED[size_t(st)] * (sprint ? 1.8f : 1.0f);
    if (carried_mass) {
        // A load of CARRY_MAX leaves 0.9 - 0.3 = 0.6 of the speed, and the floor of 0.35 is
        // reached at about 1.83 times CARRY_MAX. Running with a load is cut again, so at CARRY_MAX
        // it is 0.6 * 0.65 = 0.39 of RUN.
        speed *= std::clamp(0.9f - 0.3f * *carried_mass / CARRY_MAX, 0.35f, 0.9f);
        if (running) speed *= 0.65f;
    }
    return speed;
}

// A body marked "net_puppet" is answered from its "net_vel" meta before its type is looked at, so
// its physics velocity is not used. Null, or a body of no listed type, gives zero.
eng::Vec3 Player::velocity_of(const eng::Node* body) {
    if (!body) return eng::Vec3(0.0f);
    if (body->has_meta("net_puppet")) return body->get_meta_or<eng::Vec3>("net_vel", eng::Vec3(0.0f));
    if (auto* r = dynamic_cast<const eng::RigidBody*>(body)) return r->linear_velocity();
    if (auto* a = dynamic_cast<const eng::AnimatableBody*>(body)) return a->linear_velocity();
    if (auto* c = dynamic_cast<const eng::CharacterBody*>(body)) return c->real_velocity();
    return eng::Vec3(0.0f);
}

eng::Mat3 Player::look_basis(float y, float p) {
    // Pitch turns about the x axis as yaw has already turned it, so looking up or down does not
    // roll the horizon.
    return eng::Transform::from_yaw(y).rotated_local(eng::Vec3(1, 0, 0), p).basis;
}

eng::Vec3 Player::render_position() const {
    // The fraction tells how far the frame is between two ticks: from x = 2 to x = 3 at 0.25 it
    // draws 2.25. Outside a tree the latest position is used.
    float f = tree() ? std::clamp(float(tree()->physics_fraction()), 0.0f, 1.0f) : 1.0f;
    return eng::lerp(_interp_prev, _interp_cur, f);
}

// Makes both ends of the blend equal. Without this after a teleport, the drawn body would sweep
// across the gap for a tick.
void Player::reset_interpolation() {
    _interp_prev = _interp_cur = global_position();
}

void Player::place(const eng::Vec3& feet, float yaw_rad) {
    // A placed player leaves any cabin he rode and any ladder, with nothing of their motion.
    set_carrier(nullptr);
    _on_carrier = false;
    _placed = true;  // the floor under the old place carries him no more
    climbing = false;
    set_global_position(feet);
    velocity = eng::Vec3(0.0f);
    yaw = yaw_rad;
    // A fall from before the move must not count as a hard landing at the new place.
    _air_vy = 0.0f;
    reset_interpolation();
}

eng::Transform Player::eye_transform() const {
    float k = stance == 0 ? 1.0f : 0.5f;
    // One cycle of `_bob` sways the eye once to each side and lifts it twice, once per step. The
    // offset is turned by yaw alone, so looking up or down does not tilt it, and it is halved in
    // the lower stances.
    eng::Vec3 bob(std::cos(_bob) * 0.025f * k, std::fabs(std::sin(_bob)) * 0.045f * k, 0.0f);
    eng::Vec3 origin = render_position() + UP * eye_h + eng::Transform::from_yaw(yaw).basis * bob;
    return eng::Transform(look_basis(yaw, pitch), origin);
}

// ---- his parts ----

bool Player::dead() const {
    const Vitals* v = vitals.get();
    return v && v->dead;
}

// Asks for the current Vitals instead of the `vitals` link that dead() reads; with none found he
// counts as alive.
bool Player::alive() const {
    const Vitals* v = Vitals::current(this);
    return !(v && v->dead);
}

bool Player::seated() const {
    const PlayerSeats* s = seats.get();
    return s && s->seated();
}

eng::Node3D* Player::seat_vehicle() const {
    const PlayerSeats* s = seats.get();
    return s ? s->seat_vehicle() : nullptr;
}

bool Player::in_sky() const { return Parachute::of(this) != nullptr; }

// The ride is made at the first real winch and registered as a movement owner, which is how
// owners_tick comes to ask it. It is kept afterwards, so a null winch is passed on to it, and does
// nothing if there was never a ride.
void Player::set_hook(Winch* w, bool inside) {
    HookRide* r = hook_ride.get();
    if (!r && w) {
        World* world = World::of(this);
        if (!world) return;
        r = add<HookRide>();
        hook_ride = r;
        world->get<MovementOwners>().add_node(*this, *r);
    }
    if (r) r->set(*this, w, inside);
}

bool Player::on_hook() const {
    const HookRide* r = hook_ride.get();
    return r && r->on_hook();
}

std::optional<float> Player::carried_mass() const {
    const Carry* c = carry.get();
    const Item* it = c ? c->held.get() : nullptr;
    return it ? std::optional<float>(it->mass()) : std::nullopt;
}

float Player::view_zoom() const {
    // A set `zoom_seam` answers in place of the arms. The result divides the mouse speed in
    // input(), where 1 means no magnification.
    if (zoom_seam) return zoom_seam();
    const Arms* a = arms.get();
    return a ? a->view_zoom() : 1.0f;
}

// True means an owner has taken this tick and the caller must not move him again. Owners are asked
// in the registry's order, and the first that does not pass wins.
bool Player::owners_tick(double dt, eng::Vec2 move) {
    World* w = World::of(this);
    MovementOwners* reg = w ? w->find<MovementOwners>() : nullptr;
    if (!reg) return false;
    const auto owners = reg->of(*this);
    for (size_t i = 0; i < owners.size(); ++i) {
        const MovementOwner::Take took = owners[i]->take_tick(*this, dt, move);
        if (took == MovementOwner::Take::Pass) continue;
        // The owners after the taker are not asked this tick, and this call tells them so. Those
        // before it have already had take_tick and passed.
        for (size_t j = i + 1; j < owners.size(); ++j) owners[j]->passed_over(*this);
        switch (took) {
        case MovementOwner::Take::Hold:
            _hint = seats.valid() ? seats->hint_text() : std::string();
            break;
        case MovementOwner::Take::Carry:
            // Another owner places him now; a carrier left set would pull the feet back to its
            // stored point on the next ride.
            set_carrier(nullptr);
            // On the hook the hand weapon still works.
            if (Arms* a = arms.get(); a && !modal_now(this)) a->tick(dt);
            _hint = eng::tr("HINT_ON_HOOK");
            break;
        case MovementOwner::Take::Fall:
            if (Arms* a = arms.get(); a && !modal_now(this)) a->tick(dt);
            _hint.clear();
            break;
        case MovementOwner::Take::Pass:
            break;
        }
        return true;
    }
    return false;
}

// ---- the physics tick ----

void Player::_physics_process(double delta) { tick(delta); }

void Player::_process(double) {
    InputActions* s = InputActions::of(this);
    // Touch look is collected here once a frame. input() ignores mouse motion while touch is on,
    // so a drag cannot turn the view twice.
    if (s && s->touch) {
        eng::Vec2 look = s->take_look();
        yaw -= look.x;
        pitch = std::clamp(pitch - look.y, -1.45f, 1.45f);
    }
    // The drawn body follows the smoothed feet, not the tick's.
    if (eng::Node3D* body = stand_in.get()) body->set_global_transform(eng::Transform::from_yaw(yaw, render_position()));
}

// Takes no input: sideways speed fades by 20 per second, so 5 is gone in a quarter of a second.
// Gravity still acts, so a player killed in the air falls to the ground.
void Player::dead_tick(double dt) {
    float step = 20.0f * float(dt);
    velocity.x = approach(velocity.x, 0.0f, step);
    velocity.z = approach(velocity.z, 0.0f, step);
    velocity.y = is_on_floor() ? 0.0f : velocity.y - GRAVITY * float(dt);
    move_and_slide(dt);
    _hint.clear();
}

void Player::tick(double dt) {
    if (dt <= 0.0) return;
    // The ignore window after leaving a carrier runs on the clock, whatever the player does.
    if (_left_t > 0.0 || _left.id()) {
        _left_t -= dt;
        // The window also ends early when the vehicle is freed; the cast then yields null and
        // there is no exception left to remove.
        if (_left_t <= 0.0 || !_left.valid()) {
            if (auto* o = dynamic_cast<eng::CollisionObject*>(_left.get())) remove_collision_exception(o);
            _left.reset();
            _left_t = 0.0;
        }
    }
    // The lambda makes each early return leave the movement alone, so that end_tick still runs
    // after death, an owner or a ladder.
    [&] {
        if (dead()) {
            dead_tick(dt);
            return;
        }
        eng::Vec2 move = move_input();
        if (owners_tick(dt, move)) return;
        const bool modal = modal_now(this);
        // Must come before any movement of his own: it puts the feet where the carrier is now, and
        // _carrier_done later measures the walk from there.
        _ride_carrier(dt);
        if (!modal)
            stance_key(dt);
        else
            _ctrl_pressed = _ctrl_released = false;

        InputActions* actions = InputActions::of(this);
        bool sprint = !modal && actions && actions->held("sprint") > 0.5f;
        std::optional<float> carried = carried_mass();
        float speed = speed_for(stance, sprint, carried);

        if (ladder_step(dt, move, speed)) {
            // This path returns before the walking code, so it has to close the carrier's half of
            // the tick itself.
            _carrier_done();
            _hint = eng::tr("HINT_LADDER");
            return;
        }

        eng::Vec3 wanted = (forward_of(yaw) * move.y + right_of(yaw) * move.x) * speed;
        bool floor = is_on_floor();
        // The step grows with the target speed, so full speed from rest takes 1/12 s on the floor
        // at any pace. In the air it takes 0.4 s, which leaves little steering.
        float rate = (floor ? 12.0f : 2.5f) * speed * float(dt);
        velocity.x = approach(velocity.x, wanted.x, rate);
        velocity.z = approach(velocity.z, wanted.z, rate);

        if (Arms* a = arms.get(); a && !modal) a->tick(dt);

        auto* in = input_of(this);
        bool jump = !modal && in && in->is_action_just_pressed_tick("jump");
        if (floor) {
            if (jump) {
                // From a lower stance the jump key just stands him up, headroom allowing; it takes
                // another press to jump.
                if (stance != 0)
                    set_stance(0);
                else {
                    velocity.y = JUMP;
                    feet_sound(1, -7.0f, 0.8f);
                }
            }
        } else {
            velocity.y -= GRAVITY * float(dt);
        }

        // Taken after the carrier has moved him and before the slide, so step_up measures his own
        // progress only.
        eng::Vec3 start = global_position();
        // The fastest fall is noted before the slide, because touching the floor can take the
        // vertical speed away before landing() reads it.
        if (!floor) _air_vy = std::min(_air_vy, velocity.y);
        _still_floor();
        move_and_slide(dt);
        float wanted_speed = glm::length(eng::Vec3(wanted.x, 0.0f, wanted.z));
        // With no wanted speed the direction is zero instead of 0/0, and step_up returns at its
        // 0.1 limit.
        step_up(wanted_speed, wanted_speed > 1e-4f ? wanted / wanted_speed : eng::Vec3(0.0f), start, dt);
        push_items(dt);
        // landing() compares with the floor state of the previous tick, and free_fall_check()
        // overwrites that state, so landing() has to run first.
        landing();
        _carrier_done();
        free_fall_check();

        float hv = glm::length(eng::Vec2(velocity.x, velocity.z));
        if (Avatar* a = avatar.get()) a->player_walk(global_position(), yaw + eng::PI, hv, is_on_floor(), stance, pitch);
        footsteps(dt, hv);
        if (is_on_floor() && hv > 0.3f) {
            _bob += hv * float(dt) * 1.9f;
        } else {
            // Standing still, the bob eases to the nearest multiple of pi, where its lift is 0.
            // From 4.0 the goal is 3.14, and a tenth of the gap per tick gives 3.91 first.
            float rest = std::round(_bob / eng::PI) * eng::PI;
            _bob += (rest - _bob) * 0.1f;
        }
        _bob = std::fmod(_bob, 2.0f * eng::TAU);  // the bob repeats every 2 pi; keep the phase small
        _hint = seats.valid() ? seats->hint_text() : std::string();
    }();
    end_tick(dt);
}

void Player::end_tick(double dt) {
    eng::Vec3 p = global_position();
    // Having dropped out of the world, he is put back at height 1 over the same x and z, at rest
    // and without a drawn sweep upward.
    if (p.y < FALL_OUT_Y) {
        p.y = 1.0f;
        set_global_position(p);
        velocity = eng::Vec3(0.0f);
        reset_interpolation();
    }
    // The eye height eases here, whatever the view shows, so every reader sees the same value.
    eye_h += (STANCE_EYE[size_t(stance)] - eye_h) * (1.0f - std::exp(-9.0f * float(dt)));
    // Runs after all movement of the tick, so render_position blends between two finished
    // positions.
    _interp_prev = _interp_cur;
    _interp_cur = global_position();
}

// A tap steps through the stances on release; holding for 0.35 s stands him up. `_ctrl_t` is the
// time held so far, or -1 while the key is up.
void Player::stance_key(double dt) {
    auto* in = input_of(this);
    bool down = in && (in->is_key_pressed(SDL_SCANCODE_LCTRL) || in->is_key_pressed(SDL_SCANCODE_RCTRL));
    // The flags catch a tap that began and ended between ticks, and the polled key catches a
    // change for which no event was noted.
    bool pressed = _ctrl_pressed || (down && _ctrl_t < 0.0f);
    bool released = _ctrl_released || (!down && _ctrl_t >= 0.0f);
    _ctrl_pressed = _ctrl_released = false;
    if (pressed && _ctrl_t < 0.0f) {
        _ctrl_t = 0.0f;
        _ctrl_long = false;
    } else if (_ctrl_t >= 0.0f && !released) {
        _ctrl_t += float(dt);
    }
    // The small slack absorbs rounding in the summed time, so that 21 ticks of 1/60 s count as
    // 0.35 s.
    if (_ctrl_t >= 0.35f - 1e-4f && !_ctrl_long && !released) {
        _ctrl_long = true;
        set_stance(0);
    }
    // With press and release in one tick, the press has just set the time to 0, so the tap is
    // completed here at once.
    if (released && _ctrl_t >= 0.0f) {
        // Goes 0, 1, 2 and back to 0. After a long hold the release changes nothing, and under a
        // low ceiling set_stance refuses to rise.
        if (!_ctrl_long) set_stance((stance + 1) % 3);
        _ctrl_t = -1.0f;
        _ctrl_long = false;
    }
}

// True means the ladder has moved him this tick. On false the caller walks on, in some cases with
// a velocity set here.
bool Player::ladder_step(double dt, eng::Vec2 move, float) {
    bool carrying = carried_mass().has_value();
    eng::Vec3 feet = global_position();
    const Ladders* ladders = carrying ? nullptr : Ladders::of(this);
    const LadderBox* lb = ladders ? ladders->at(feet + UP * 0.9f) : nullptr;
    if (!lb) {
        // The probe point has left the ladder while he still climbs: a push forward and up carries
        // him over the edge.
        if (climbing && move.y > 0.1f) velocity = forward_of(yaw) * LADDER_SPEED + UP * 2.4f;
        climbing = false;
        return false;
    }
    // Getting on takes a push forward or back. Once on, he stays without any input and hangs
    // still.
    if (!climbing && std::fabs(move.y) < 0.1f) return false;
    // At the foot of the ladder, on the floor and within 0.3 of its lower end, stepping back is
    // plain walking and must not grab it.
    if (!climbing && move.y < 0.0f && is_on_floor() && feet.y < lb->xform.origin.y - lb->half.y + 0.3f) return false;
    auto* in = input_of(this);
    if (!modal_now(this) && in && in->is_action_just_pressed_tick("jump")) {
        climbing = false;
        // This points opposite to where he faces, so he drops off backwards; returning false lets
        // the normal tick move him with it.
        velocity = eng::Vec3(std::sin(yaw), 0.0f, std::cos(yaw)) * 1.5f;
        return false;
    }
    climbing = true;
    // Forward input climbs and back input descends. No gravity is added, so zero input holds him
    // in place.
    velocity = UP * (LADDER_SPEED * move.y) + right_of(yaw) * (move.x * 0.8f);
    move_and_slide(dt);
    if (is_on_floor() && move.y < 0.0f) climbing = false;
    return true;
}

void Player::step_up(float wanted_speed, const eng::Vec3& dir, const eng::Vec3& start, double dt) {
    if (!is_on_wall() || wanted_speed < 0.1f || !is_on_floor()) return;
    eng::Vec3 moved = global_position() - start;
    // Less than half the wanted way counts as blocked: at speed 4 and 1/60 s the way is 0.067, so
    // under 0.033 tries the step.
    if (glm::length(eng::Vec2(moved.x, moved.z)) > 0.5f * wanted_speed * float(dt)) return;
    // At least 0.12 forward, so that a slow walker also gets over the step and not just against
    // its edge.
    float d = std::max(wanted_speed * float(dt), 0.12f);
    eng::Transform t = global_transform();
    // The body is tried up, forward and down. The first two must hit nothing and the last must hit
    // something, or he stays where he is.
    if (test_move(t, UP * STEP)) return;
    t.origin += UP * STEP;
    if (test_move(t, dir * d)) return;
    t.origin += dir * d;
    auto down = test_move(t, -UP * (STEP + 0.05f));
    if (!down) return;
    // `travel` is the part of the downward move made before contact, so he ends standing on the
    // step.
    set_global_position(t.origin + down->travel);
}

void Player::push_items(double dt) {
    for (const auto& c : last_slide_collisions()) {
        auto* item = dynamic_cast<Item*>(Node::from_instance_id(c.collider_id));
        // A normal pointing mostly up means he stands on the item, which is no push.
        if (!item || c.normal.y > 0.5f) continue;
        eng::Vec3 dir(-c.normal.x, 0.0f, -c.normal.z);
        float l = glm::length(dir);
        // A contact from nearly straight above has little sideways part and gives no clear
        // direction to push in.
        if (l < 0.5f) continue;
        // Force times dt, so the push does not depend on the tick length. An item of mass 40 gets
        // the minimum of 520, and one of mass 100 gets 900.
        item->apply_central_impulse(dir / l * (std::max(520.0f, item->mass() * 9.0f) * float(dt)));
        item->wake();
    }
}

void Player::landing() {
    if (!is_on_floor()) {
        _air_vy = std::min(_air_vy, velocity.y);
        return;
    }
    // Needs a tick in the air before it and a fall faster than 2, so small bumps stay silent.
    if (!_was_on_floor && _air_vy < -2.0f) {
        float v = -_air_vy;
        // Louder and deeper with speed: 3.5 gives about -7 dB at pitch 0.96, while 7 or more gives
        // -1 dB. The pitch stops falling at 0.8, reached at speed 10.
        feet_sound(2, 20.0f * std::log10(std::clamp(v / 7.0f, 0.3f, 1.0f)) - 1.0f, std::clamp(1.05f - v / 40.0f, 0.8f, 1.0f));
        landed.emit(v);
    }
    _air_vy = 0.0f;
}

void Player::free_fall_check() {
    bool floor = is_on_floor();
    // Stored before the early returns, because the next landing() needs it whatever is decided
    // below.
    _was_on_floor = floor;
    if (in_sky() || carrier.valid() || floor || velocity.y > -8.0f || !world()) return;
    eng::Vec3 feet = global_position();
    eng::RayQuery q(feet, feet - UP * 40.0f, 1 | 4);
    q.exclude = {instance_id()};
    // Ground within 40 below means an ordinary fall.
    if (world()->ray_cast(q)) return;
    // With no listener nobody takes over the fall, so the recorded speed is kept and the landing
    // counts as usual.
    if (!long_fall.connection_count()) return;
    long_fall.emit(velocity);
    // The canopy judges its own touchdown: the fall before it is no landing.
    _air_vy = 0.0f;
}

// ---- sounds ----

bool Player::hard_floor(bool jump_rule) const {
    const eng::CollisionObject* f = floor_collider();
    if (!f) return false;
    if (f->is_in_group("paved") || f->kind() == Kind::Rigid) return true;
    if (f->name() == "Statics") return true;
    // Jumps and landings also count a static body with a 3D parent as hard, "GroundBody" excepted.
    // Footsteps pass false and skip this test.
    if (jump_rule && f->kind() == Kind::Static && f->parent_3d() && f->name() != "GroundBody") return true;
    return false;
}

void Player::footsteps(double dt, float hv) {
    if (!is_on_floor() || hv < 0.5f) {
        // Starting again from 0 means the first step sounds after a full stride.
        _step_phase = 0.0f;
        return;
    }
    float stride = hv < 4.0f ? 0.75f : 1.25f;
    // The phase counts strides: speed 3 over 0.75 and speed 5 over 1.25 both give 4 steps a
    // second, the faster one with longer strides.
    _step_phase += float(dt) * hv / stride;
    if (_step_phase < 1.0f) return;
    _step_phase = 0.0f;
    if (_steps.empty() || !_steps_sfx) return;
    const auto& pair = _steps[size_t(rand01() * float(_steps.size())) % _steps.size()];
    _steps_sfx->set_stream(hard_floor(false) ? pair.first : pair.second);
    _steps_sfx->set_pitch(0.9f + 0.2f * rand01());
    _steps_sfx->set_volume_db(hv > 4.0f ? -4.0f : -9.0f);
    _steps_sfx->play();
}

// Plays `steps` foot sounds, the first at once and the rest after a short random delay and 2 dB
// quieter. A jump asks for 1 and a landing for 2.
void Player::feet_sound(int steps, float db, float pitch_base) {
    if (_steps.empty() || !_jump_sfx || !_steps_sfx) return;
    // The floor is judged once, now; by the time a delayed sound plays he may stand on another.
    bool hard = hard_floor(true);
    auto pick = [this, hard] {
        const auto& pair = _steps[size_t(rand01() * float(_steps.size())) % _steps.size()];
        return hard ? pair.first : pair.second;
    };
    _jump_sfx->set_stream(pick());
    _jump_sfx->set_volume_db(db);
    _jump_sfx->set_pitch(pitch_base * (0.94f + 0.12f * rand01()));
    _jump_sfx->play();
    if (!is_inside_tree()) return;
    for (int i = 1; i < steps; ++i) {
        auto stream = pick();
        float delay = 0.075f + 0.04f * rand01();
        float p = pitch_base * (0.94f + 0.12f * rand01());
        // Everything goes in as parameters, which the coroutine keeps for itself. Captures would
        // live in the temporary lambda, which is gone before the wait ends.
        start([](Player* self, std::shared_ptr<const eng::AudioBuffer> s, float wait, float pitch_v, float level) -> eng::Task {
            co_await eng::seconds(wait);
            self->_steps_sfx->set_stream(s);
            self->_steps_sfx->set_volume_db(level);
            self->_steps_sfx->set_pitch(pitch_v);
            self->_steps_sfx->play();
        }(this, stream, delay, p, db - 2.0f));
    }
}

// ---- input ----

bool Player::input(const eng::InputEvent& e) {
    using T = eng::InputEvent::Type;
    auto* in = input_of(this);
    InputActions* s = InputActions::of(this);
    if (s && s->modal) return false;
    bool captured = in && in->mouse_mode() == eng::InputMap::MouseMode::Captured;
    bool seated = this->seated();
    CameraRig* cam = rig.get();

    // Stands before the test for death, so the inspection view can be toggled while dead.
    if (e.type == T::Key && e.scancode == SDL_SCANCODE_F3 && e.pressed && !e.echo && !seated) {
        if (cam) cam->toggle_inspect();
        return true;
    }
    bool dead = this->dead();
    auto is = [&](const char* action) {
        return in && e.pressed && !e.echo && in->event_is_action(e, action);
    };
    // Dead, he can still look around, click to capture the mouse, and use pause and map; the rest
    // is left to other handlers.
    if (dead && e.type != T::MouseMotion && e.type != T::MouseButton && !is("pause") && !is("map")) return false;
    if (look_locked && e.is_mouse()) return false;

    if (e.type == T::MouseMotion) {
        if (!captured || (s && s->touch) || e.emulated) return false;
        double sens = s ? s->mouse_sens : 0.0022;
        if (cam && cam->inspect) {
            cam->orbit(float(e.relative.x * sens), float(e.relative.y * sens));
            return true;
        }
        if (auto sight = seated ? seat_sight() : std::nullopt) {
            // The angle is measured against 72 degrees: a sight of 18 turns the view at a quarter
            // of the speed.
            sens *= double(*sight) / 72.0;  // an optical sight turns slower as it magnifies
        } else if (!seated) {
            // The floor keeps the division below from running away at a zoom of 0; a zoom of 4
            // turns at a quarter of the speed.
            float zoom = std::max(1e-3f, view_zoom());
            sens /= zoom;
        }
        yaw -= float(e.relative.x * sens);
        pitch = std::clamp(pitch - float(e.relative.y * sens), -1.45f, 1.45f);
        return true;
    }
    // The click that captures the mouse is used up here and does not reach the arms as a shot.
    if (e.type == T::MouseButton && e.pressed && !captured && !(s && s->touch)) {
        if (in) in->set_mouse_mode(eng::InputMap::MouseMode::Captured);
        return true;
    }
    // One taker per notch, in order: the inspection view, a hand-held optic on foot, a vehicle's
    // sight, and last the camera distance.
    if (e.type == T::Wheel && captured && e.wheel.y != 0.0f) {
        bool up = e.wheel.y > 0.0f;
        VehicleInterface* vi = seated && cam ? VehicleInterface::of(cam->vehicle.get()) : nullptr;
        if (cam && cam->inspect)
            cam->inspect_zoom(up ? 0.88f : 1.14f);
        else if (Arms* a = arms.get(); !seated && a && a->zoom_by(up ? 1.25f : 0.8f))
            ;  // binoculars or a scope took it
        else if (vi && vi->offers(VehicleOp::ZoomBy) && seat_sight())
            vi->zoom_by(up ? 1.25f : 0.8f);  // a vehicle's sight, while it is on
        else if (cam)
            cam->zoom(up ? -1.0f : 1.0f);
        return true;
    }
    if (Arms* a = arms.get(); !seated && a && a->key(e)) return true;
    if (is("view")) {
        if (cam && cam->inspect) cam->toggle_inspect();
        // The camera's own value is flipped and copied back, so the two agree afterwards even if
        // they differed before.
        third_person = cam ? !cam->third_person : !third_person;
        if (cam) cam->third_person = third_person;
        return true;
    }
    if (is("pause")) {
        if (in) in->set_mouse_mode(eng::InputMap::MouseMode::Visible);
        // The mouse is freed but the event is passed on, so that another handler can still act on
        // pause.
        return false;
    }
    if (PlayerSeats* ps = seats.get(); !dead && ps && ps->input(e)) return true;
    if (is("door") && !seated && !in_sky()) {
        // A vehicle's door is tried first, and one keypress never works both that and a door of
        // the world.
        if (!(seats.valid() && seats->toggle_vehicle_door())) toggle_door();
        return true;
    }
    return false;
}

std::optional<float> Player::seat_sight() const {
    CameraRig* cam = rig.get();
    const VehicleInterface* vi = cam && cam->seat ? VehicleInterface::of(cam->vehicle.get()) : nullptr;
    if (!vi || !vi->offers(VehicleOp::SeatView)) return std::nullopt;
    auto view = vi->seat_view(cam->seat->id);
    return view ? std::optional<float>(view->fov) : std::nullopt;
}

Door* Player::near_door() const {
    if (!tree()) return nullptr;
    eng::Vec3 p = global_position() + UP * 1.0f;
    eng::Vec3 fwd = forward_of(yaw);
    Door* best = nullptr;
    // Starts as the reach and shrinks to the nearest door found, so one comparison tests both
    // range and order.
    float best_d = 2.2f;
    for (const auto& ref : tree()->nodes_in_group<Door>("doors")) {
        Door* d = ref.get();
        if (!d || d->is_queued_for_deletion()) continue;
        eng::Vec3 h = d->reach_point(p);
        float dist = glm::length(h - p);
        if (dist > best_d) continue;
        // Accepts doors up to about 101 degrees off the facing direction, a little behind the
        // shoulder. A point right at him has no direction and is accepted.
        if (dist > 1e-4f && glm::dot((h - p) / dist, fwd) <= -0.2f) continue;
        best = d;
        best_d = dist;
    }
    return best;
}

void Player::toggle_door() {
    if (Door* d = near_door()) d->toggle(global_position());
}

// ---- riding moving cabins ----

const VehicleInterface* Player::cabin_of(eng::Node3D* v) {
    const VehicleInterface* vi = VehicleInterface::of(v);
    return vi && vi->offers(VehicleOp::CabinContains) ? vi : nullptr;
}

void Player::ignore_vehicle(eng::Node3D* v, double seconds) {
    // There is room for one ignored vehicle. The exception of the previous one has to go first,
    // since tick() would no longer know of it.
    if (auto* old = dynamic_cast<eng::CollisionObject*>(_left.get())) remove_collision_exception(old);
    _left = v;
    _left_t = seconds;
    if (auto* o = dynamic_cast<eng::CollisionObject*>(v)) add_collision_exception(o);
}

// Cuts both ties to this vehicle, the ride and the ignore window. Null or an unrelated vehicle
// changes nothing.
void Player::forget_carrier(const eng::Node3D* v) {
    if (!v) return;
    if (carrier.get() == v) set_carrier(nullptr);
    if (_left.get() == v) {
        if (auto* o = dynamic_cast<eng::CollisionObject*>(_left.get())) remove_collision_exception(o);
        _left.reset();
        _left_t = 0.0;
    }
}

void Player::set_carrier(eng::Node3D* v) {
    carrier = v;
    // A carrier moves him through its frame, so no floor layer may carry him as a platform as
    // well, or he would move twice.
    platform_floor_layers = v ? 0u : 0xFFFFFFFFu;
    // Held in a simulated carrier's frame, the body would push the carrier along with it.
    set_contact_response(!dynamic_cast<eng::RigidBody*>(v));
}

// Gives the pose one tick ahead from the current velocities. A "net_puppet" is taken to stay where
// it is.
eng::Transform Player::predict(const eng::Node3D* v) const {
    eng::Transform t = v->global_transform().orthonormalized();
    if (v->has_meta("net_puppet")) return t;
    eng::Vec3 w(0.0f);
    if (auto* r = dynamic_cast<const eng::RigidBody*>(v)) w = r->angular_velocity();
    else if (auto* a = dynamic_cast<const eng::AnimatableBody*>(v)) w = a->angular_velocity();
    const float dt = float(eng::SceneTree::TICK);
    float w2 = glm::dot(w, w);
    if (w2 > 1e-8f) {
        float ws = std::sqrt(w2);
        // Angular velocity is in world axes, so the turn multiplies from the left. The threshold
        // above keeps a body at rest from dividing by zero.
        t.basis = glm::mat3_cast(glm::angleAxis(ws * dt, w / ws)) * t.basis;
    }
    t.origin += velocity_of(v) * dt;
    return t;
}

void Player::_ride_carrier(double) {
    // Riding, the feet are where the carrier holds them now; a prediction that missed (a
    // carrier moved by hand) must not throw the rider out of the cabin.
    if (eng::Node3D* c = carrier.get()) set_global_position(c->global_transform().orthonormalized().xform(_carrier_l));
    eng::Vec3 feet = global_position();
    eng::Node3D* cand = nullptr;
    for (const auto& ref : vehicles) {
        eng::Node3D* v = ref.get();
        // The vehicle he has just left is passed over, so its cabin cannot catch him again during
        // the ignore window.
        if (!v || v == _left.get() || v->is_queued_for_deletion()) continue;
        const VehicleInterface* c = cabin_of(v);
        if (c && c->cabin_contains(feet)) {
            cand = v;
            break;
        }
    }
    eng::Node3D* cur = carrier.get();
    // Outside the cabin's volume he keeps riding while the last tick found him standing on the
    // carrier and he is within 1 of his stored point.
    if (!cand && cur && _on_carrier) {
        eng::Vec3 fixed = cur->global_transform().orthonormalized().xform(_carrier_l);
        if (glm::length(feet - fixed) <= 1.0f) cand = cur;
    }
    if (carrier.id() && !cur) set_carrier(nullptr);  // freed: the ride ends with no velocity
    if (cand != cur) {
        if (cur && !cand) {
            eng::Vec3 v = velocity_of(cur);
            // Stepping out, he keeps the vehicle's motion. Above a speed of 8 it also stops
            // colliding with him for a second, so that it does not strike him.
            velocity += v;
            if (glm::length(v) > 8.0f) ignore_vehicle(cur, 1.0);
        }
        set_carrier(cand);
        if (cand) {
            eng::Transform ct = cand->global_transform().orthonormalized();
            // From here on he is tied to this point, and the yaw is noted so that only later
            // turning of the carrier turns him.
            _carrier_l = ct.xform_inv(feet);
            _carrier_yaw = CameraRig::yaw_of(ct.basis);
        }
    }
    if (eng::Node3D* c = carrier.get()) {
        set_global_position(c->global_transform().orthonormalized().xform(_carrier_l));
        float py = CameraRig::yaw_of(predict(c).basis);
        // Wrapping takes the short way round: from 3.1 to -3.1 is a turn of about 0.08, not -6.2.
        yaw += eng::wrap_angle(py - _carrier_yaw);
        _carrier_yaw = py;
    }
}

void Player::_carrier_done() {
    _on_carrier = false;
    eng::Node3D* c = carrier.get();
    if (!c) return;
    eng::Transform ct = c->global_transform().orthonormalized();
    eng::Vec3 start = ct.xform(_carrier_l);
    eng::Vec3 feet = global_position();
    const VehicleInterface* cab = cabin_of(c);
    // Below 0.978 the carrier leans more than about 12 degrees.
    bool tilted = ct.basis[1].y < 0.978f;
    bool walked_out = cab && cab->cabin_contains(start) && tilted && !cab->cabin_contains(feet);
    // More than 0.5 in one tick is no walk but a shove. That, or slipping out of a leaning cabin,
    // puts him back at his stored point, at rest.
    if (glm::length(feet - start) > 0.5f || walked_out) {
        feet = start;
        set_global_position(feet);
        velocity = eng::Vec3(0.0f);
    }
    // Stored against the present pose, before he is moved to the predicted one, so it holds his
    // own walk and none of the carrier's motion.
    _carrier_l = ct.xform_inv(feet);
    if (world()) {
        eng::RayQuery q(feet + UP * 0.2f, feet - UP * 0.6f, collision_mask());
        q.layer = collision_layer();
        q.exclude = {instance_id()};
        eng::RayHit h = world()->ray_cast(q);
        eng::Node* hit = h ? Node::from_instance_id(h.collider_id) : nullptr;
        // Counts the carrier itself or a part below it in the tree, with a surface no steeper than
        // 60 degrees.
        if (hit && (hit == c || c->is_ancestor_of(hit)) && h.normal.y > 0.5f) _on_carrier = true;
    }
    // He is put where the carrier will be after one more tick, so that he does not trail behind
    // it.
    set_global_position(predict(c).xform(_carrier_l));
}

void Player::_still_floor() {
    if (carrier.valid()) return;
    // One tick without any carrying layer: the floor contact on record is still that of the old
    // place.
    if (_placed) {
        _placed = false;
        platform_floor_layers = 0;
        return;
    }
    uint32_t layers = 0xFFFFFFFFu;
    if (is_on_floor())
        for (const auto& c : last_slide_collisions()) {
            auto* r = dynamic_cast<eng::RigidBody*>(Node::from_instance_id(c.collider_id));
            if (r && glm::length(r->linear_velocity()) < 0.3f && glm::length(r->angular_velocity()) < 0.1f) {
                // Clears bit 2 alone, so a nearly still rigid body does not carry him while floors
                // on the other layers still can.
                layers = ~4u;
                break;
            }
        }
    platform_floor_layers = layers;
}

std::optional<eng::Vec3> Player::door_jump_spot() const {
    eng::Node3D* c = carrier.get();
    const VehicleInterface* cab = c ? cabin_of(c) : nullptr;
    if (!cab || !cab->offers(VehicleOp::DoorExit)) return std::nullopt;
    // Above this value the cabin stands too level: the jump is for one that leans far enough.
    if (c->global_transform().orthonormalized().basis[1].y > DOOR_JUMP_TILT) return std::nullopt;
    eng::Vec3 spot = cab->door_exit(global_position());
    // No door open enough comes back as infinities.
    if (!std::isfinite(spot.x) || !std::isfinite(spot.y) || !std::isfinite(spot.z)) return std::nullopt;
    return spot;
}

bool Player::door_jump() {
    auto spot = door_jump_spot();
    if (!spot) return false;
    eng::Node3D* c = carrier.get();
    // Read before the carrier is let go. It replaces his velocity, so he leaves with the vehicle's
    // motion and nothing added.
    eng::Vec3 v = velocity_of(c);
    set_carrier(nullptr);
    set_global_position(*spot);
    velocity = v;
    // He comes out right beside the vehicle, so for a second it neither collides with him nor
    // takes him aboard again.
    ignore_vehicle(c, 1.0);
    reset_interpolation();
    return true;
}

}  // namespace game
