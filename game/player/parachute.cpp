/*
 * Runs a player's long fall as a child node with three phases: free fall, opening and canopy.
 * Attaching registers a movement owner that passes while no parachute runs and otherwise steps it,
 * and a long-fall signal starts one. Each step computes a velocity, moves the player, places the
 * canopy and checks for the floor. On contact it stores the touchdown speed, emits the landing and
 * only then marks itself done, since the listeners read that speed from the node. A drop scene
 * drives the same path from a height and logs it.
 */
#include "game/player/parachute.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/core/task.h"
#include "engine/input/input_map.h"
#include "engine/render/render_nodes.h"
#include "game/core/canopy.h"
#include "game/core/input_actions.h"
#include "game/core/movement_owners.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/player/avatar.h"
#include "game/player/player.h"
#include "game/player/vitals.h"

namespace game {

namespace {

// Changes the velocity by at most max_step and lands exactly on the goal when it is nearer than
// that. The small-length test also keeps the division away from zero.
eng::Vec3 move_toward(const eng::Vec3& v, const eng::Vec3& to, float max_step) {
    eng::Vec3 d = to - v;
    float l = glm::length(d);
    if (l <= max_step || l < 1e-6f) return to;
    return v + d / l * max_step;
}

eng::Vec3 glide_dir(float heading) { return eng::Vec3(std::sin(heading), 0.0f, std::cos(heading)); }

// Holds the player by reference and fetches him again after each wait, since he may be freed while
// the coroutine sleeps.
eng::Task watch_drop(eng::NodeRef<Player> ref, float height) {
    // After the start-up's own placements (two ticks after ready).
    co_await eng::ticks(4);
    Player* p = ref.get();
    if (!p) co_return;
    eng::Vec3 at = p->global_position() + eng::Vec3(0.0f, height, 0.0f);
    p->place(at, p->yaw);
    eng::Log::info(eng::strfmt("ПАРАШЮТ: прыжок с %.0f м в (%.0f, %.0f)", {double(height), double(at.x), double(at.z)}));
    bool seen = false, open = false;
    float touchdown = 0.0f;
    bool hurt = false;
    // A bound of 36000 ticks, ten minutes at 60 ticks a second, so the watch ends even if the
    // player never lands.
    for (int i = 0; i < 60 * 600; ++i) {
        co_await eng::ticks(1);
        p = ref.get();
        if (!p) co_return;
        Parachute* c = Parachute::of(p);
        if (c && !seen) {
            seen = true;
            eng::Log::info(eng::strfmt("ПАРАШЮТ: свободное падение на высоте %.0f м", {double(p->global_position().y)}));
            // The values are taken in the handler because the loop notices the landing only after
            // the parachute has stopped being listed, when it can no longer be asked.
            c->landed.connect([&touchdown, &hurt, c](bool h) {
                touchdown = c->touchdown_speed;
                hurt = h;
            }, p);
        }
        if (c && !open && c->is_open()) {
            open = true;
            eng::Log::info(eng::strfmt("ПАРАШЮТ: купол раскрывается на высоте %.0f м", {double(p->global_position().y)}));
        }
        if (seen && !c) break;
        // A drop too short to start a parachute ends here, and the log then says there was no
        // canopy.
        if (!seen && p->is_on_floor()) break;
    }
    co_await eng::ticks(2);
    p = ref.get();
    if (!p) co_return;
    Vitals* v = Vitals::current(p);
    eng::Vec3 f = p->global_position();
    std::string how = seen ? eng::strfmt("под куполом, скорость %.1f м/с%s", {double(touchdown), hurt ? " (жёстко)" : ""})
                           : std::string("без купола");
    eng::Log::info(eng::strfmt("ПАРАШЮТ: приземление %s, жизнь %.0f, в (%.0f, %.1f, %.0f)",
                               {how, v ? double(v->hp) : -1.0, double(f.x), double(f.y), double(f.z)}));
}

}  // namespace

void Parachute::drop_scene(World& w) {
    if (!w.switches().has("drop")) return;
    double h = w.switches().number("drop");
    // NaN fails both comparisons, so it needs the finite test. Zero passes and selects the default
    // of 300 m below.
    if (!std::isfinite(h) || h < 0.0 || h > 5000.0) {
        eng::Log::warn("SWITCHES: --drop takes a height of 0 to 5000 m");
        return;
    }
    Player* p = w.player.get();
    if (!p) return;
    eng::NodeRef<Player> ref(p);
    float height = h > 0.0 ? float(h) : 300.0f;
    w.started.connect([ref, height] {
        if (Player* pl = ref.get()) pl->start(watch_drop(ref, height));
    }, p);
}

Parachute::Parachute() : eng::Node3D("Parachute") {}
Parachute::~Parachute() = default;

// Skips a parachute that is finished but not yet freed. Otherwise it would still own the player's
// tick, and a new fall in the same frame could not start another.
Parachute* Parachute::of(const Player* player) {
    if (!player) return nullptr;
    for (const auto& c : player->children())
        if (auto* p = dynamic_cast<Parachute*>(c.get()); p && !p->_done && !p->is_queued_for_deletion()) return p;
    return nullptr;
}

void Parachute::release(Player* player) {
    if (Parachute* p = of(player)) p->finish();
}

namespace {

// A free fall or a canopy takes the player's tick while it runs; a seat or a hook ends it.
class SkyOwner : public MovementOwner {
public:
    Rank movement_rank() const override { return Rank::Sky; }
    // Reports a fall even on the tick that lands, because the step has already moved the player;
    // the next tick finds no parachute and passes.
    Take take_tick(Player& p, double dt, eng::Vec2 move) override {
        Parachute* c = Parachute::of(&p);
        if (!c) return Take::Pass;
        c->step(dt, move);
        return Take::Fall;
    }
    void passed_over(Player& p) override { Parachute::release(&p); }
};

}  // namespace

void Parachute::attach(Player* player) {
    World* w = player ? World::of(player) : nullptr;
    if (!w) return;
    w->get<MovementOwners>().add(*player, std::make_shared<SkyOwner>());
    eng::NodeRef<Player> ref(player);
    player->long_fall.connect([ref](eng::Vec3 velocity) {
        Player* pl = ref.get();
        // A second long-fall signal during a running fall is ignored, so a player has one
        // parachute at a time.
        if (!pl || of(pl)) return;
        Parachute* p = start(pl, velocity);
        // A soft landing is judged by the canopy's own touchdown speed, not by the fall before it.
        eng::NodeRef<Parachute> pr(p);
        p->landed.connect([pr, ref](bool) {
            Vitals* v = ref.valid() ? ref->vitals.get() : nullptr;
            if (v && pr.valid()) v->landed(pr->touchdown_speed);
        }, pl);
    }, player);
}

Parachute* Parachute::start(Player* player, const eng::Vec3& velocity, const eng::Vec3& wind, bool opened) {
    if (!player) return nullptr;
    auto* p = player->add<Parachute>();
    p->player = player;
    p->wind = wind;
    p->state = FREEFALL;
    // Preloading the timer makes the first step reach the opening time, so an opened start uses
    // the same path as an ordinary one.
    p->t = opened ? OPEN_AFTER : 0.0f;
    eng::Vec2 h(velocity.x, velocity.z);
    // The second component of h is the velocity's z, so moving along +X gives atan2(9, 0), a
    // quarter turn, and glide_dir returns +X again. At 1 m/s or less the direction means little,
    // and the player's yaw plus a half turn is used instead.
    p->heading = glm::length(h) > 1.0f ? std::atan2(h.x, h.y) : player->yaw + eng::PI;
    p->canopy = p->add<eng::MeshInstance>("Canopy", mesh(player));
    p->canopy->cast_shadow = eng::MeshInstance::Shadow::On;
    p->canopy->hide();
    p->touchdown_velocity = velocity;
    return p;
}

void Parachute::deploy() {
    if (state != FREEFALL) return;
    state = OPENING;
    // The timer counts time within a phase, so it restarts for the opening. The scale of 0.2
    // matches the opening curve at its start.
    t = 0.0f;
    if (canopy) {
        canopy->show();
        canopy->set_scale(eng::Vec3(0.2f));
    }
}

// In free fall the whole speed counts. Once the canopy is out only 35 percent of the horizontal
// part does: a plain glide of 9 with a sink of 4.5 gives about 5.5, and full forward about 7.1,
// both under LAND_SAFE in still air.
float Parachute::touchdown(State s, const eng::Vec3& v) {
    if (s == FREEFALL) return glm::length(v);
    float h = glm::length(eng::Vec2(v.x, v.z));
    return std::sqrt(v.y * v.y + (0.35f * h) * (0.35f * h));
}

bool Parachute::step(double dt_in, eng::Vec2 steer) {
    Player* p = player.get();
    if (_done || !p) return false;
    float dt = float(dt_in);
    eng::Vec3 v = p->velocity;
    t += dt;
    if (state == FREEFALL) {
        // Interact pulls the cord at once.
        auto* in = p->tree() ? eng::InputMap::of(p->tree()) : nullptr;
        InputActions* actions = InputActions::of(p);
        if (in && !(actions && actions->modal) && in->is_action_just_pressed_tick("interact")) deploy();
    }
    // Tested again because the cord may just have been pulled. In that case this same tick already
    // runs the opening branch, with t at 0.
    if (state == FREEFALL) {
        v.y = std::max(v.y - 9.8f * dt, -TERMINAL);
        eng::Vec2 h(v.x, v.z);
        float hl = glm::length(h);
        // Drag takes 2.5 m/s off the horizontal speed each second and stops at zero instead of
        // reversing it.
        if (hl > 0.0f) h *= std::max(0.0f, hl - 2.5f * dt) / hl;
        v.x = h.x;
        v.z = h.y;
        // A tick's length summed 90 times falls a hair short of 1.5 s.
        if (t >= OPEN_AFTER - 1e-4f) deploy();
    } else if (state == OPENING) {
        float k = std::clamp(t / OPEN_TIME, 0.0f, 1.0f);
        float s = k * k * (3.0f - 2.0f * k);
        if (canopy) canopy->set_scale(eng::Vec3(0.2f + 0.8f * s));
        eng::Vec3 want = glide_dir(heading) * (GLIDE * k) + eng::Vec3(0.0f, -SINK, 0.0f) + wind;
        // Sheds at most 30 m/s per second. From a 50 m/s fall the 1.2 s of opening can remove no
        // more than 36, so the rest comes off under the open canopy at its gentler rate of 6.
        v = move_toward(v, want, 30.0f * dt);
        if (k >= 1.0f - 1e-4f) {
            state = CANOPY;
            if (canopy) canopy->set_scale(eng::Vec3(1.0f));
        }
    } else {
        heading -= steer.x * TURN * dt;
        float glide = GLIDE, sink = SINK;
        // Expects steer.y within -1 to 1, as larger values would extrapolate. Half braking, -0.5,
        // gives a glide of 6.75 and a sink of 3.9.
        if (steer.y > 0.0f) {
            glide = GLIDE + (GLIDE_FAST - GLIDE) * steer.y;
            sink = SINK + (SINK_FAST - SINK) * steer.y;
        } else if (steer.y < 0.0f) {
            glide = GLIDE + (GLIDE_SLOW - GLIDE) * -steer.y;
            sink = SINK + (SINK_SLOW - SINK) * -steer.y;
        }
        eng::Vec3 want = glide_dir(heading) * glide + eng::Vec3(0.0f, -sink, 0.0f) + wind;
        v = move_toward(v, want, 6.0f * dt);
    }
    p->velocity = v;
    touchdown_velocity = v;
    p->move_and_slide(dt);
    place_canopy(steer);
    // The body hangs facing the glide, airborne, at rest in its own frame.
    if (Avatar* a = p->avatar.get()) a->player_walk(p->global_position(), heading, 0.0f, false, p->stance, p->pitch);
    if (p->is_on_floor()) {
        // Uses the velocity set before the slide, so whatever contact does to the player's own
        // velocity does not shrink the counted impact.
        touchdown_speed = touchdown(state, v);
        bool hurt = touchdown_speed > LAND_SAFE;
        p->velocity = eng::Vec3(0.0f);
        landed.emit(hurt);
        finish();
        return false;
    }
    return true;
}

// Rebuilds the whole transform from heading and bank, so the scale set by the opening is read
// first and put back on the axes. Without that the canopy would jump to full size.
void Parachute::place_canopy(eng::Vec2 steer) {
    if (!canopy || !canopy->visible()) return;
    eng::Vec3 sc = canopy->scale();
    // The player's node does not turn (its yaw is a field), so this frame is the world's.
    eng::Mat3 yaw = glm::mat3_cast(glm::angleAxis(heading, eng::Vec3(0, 1, 0)));
    eng::Mat3 bank = glm::mat3_cast(glm::angleAxis(-0.25f * steer.x, eng::Vec3(0, 0, 1)));
    eng::Mat3 b = yaw * bank;
    b[0] *= sc.x;
    b[1] *= sc.y;
    b[2] *= sc.z;
    canopy->set_transform(eng::Transform(b, eng::Vec3(0.0f, 0.9f, 0.0f)));
}

// Freeing is deferred, so the flag ends the parachute at once for step and the lookup, and makes a
// second call harmless.
void Parachute::finish() {
    if (_done) return;
    _done = true;
    queue_free();
}

// ---- the canopy ----

eng::MeshArrays Parachute::canopy_arrays() { return Canopy::arrays(); }

eng::MeshPtr Parachute::mesh(const eng::Node* any) { return Canopy::mesh(any); }

eng::MaterialPtr Parachute::material(const eng::Node* any) { return Canopy::material(any); }

}  // namespace game
