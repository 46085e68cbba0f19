/*
 * Watches a vehicle body's velocity from tick to tick, turns sharp changes into damage and takes
 * the vehicle from intact through smoking to a burning wreck and its removal. Knocks, crashes and
 * weapons go through hit, which either leaves the damage to the relay or passes it to set_hp; the
 * relay's answers enter by apply_remote and end in the same set_hp. At zero that calls die, after
 * which step just holds the wreck and counts its time until remove_wreck. setup has to come first,
 * since step does nothing without a body.
 */
#include "game/combat/damage.h"

#include <execinfo.h>

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/strfmt.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/particles.h"
#include "game/combat/fx.h"
#include "game/combat/wreck_controls.h"
#include "game/core/crash_log.h"
#include "game/core/damageables.h"
#include "game/core/model_kit.h"
#include "game/core/settings.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/core/net_link.h"

namespace game {

namespace {

std::string where(const eng::Vec3& p) {
    return eng::strfmt("(%d, %d, %d)", {int(std::lround(p.x)), int(std::lround(p.y)), int(std::lround(p.z))});
}

std::string call_stack() {
    void* frames[32];
    int n = backtrace(frames, 32);
    char** names = backtrace_symbols(frames, n);
    std::string out;
    // Frame 0 is this function itself, so it is left out. The names share one allocated block,
    // which is why a single free of the array is enough.
    for (int i = 1; i < n; ++i) out += std::string("\n  ") + (names ? names[i] : "?");
    free(names);
    return out;
}

}  // namespace

Damage::Damage() : eng::Node("Damage") {}

Damage* Damage::setup(eng::RigidBody* b, float hp_max, float k) {
    if (!b) return nullptr;
    auto* d = b->add<Damage>();
    d->body = b;
    // The floor keeps the hp / max_hp division in set_hp defined even for zero or negative hit
    // points.
    d->max_hp = std::max(hp_max, 1e-3f);
    d->hp = d->max_hp;
    d->k_impact = k;
    b->set_meta("damage", eng::NodeRef<Damage>(d));
    b->set_contact_monitor(true);
    b->set_max_contacts_reported(std::max(b->max_contacts_reported(), 4));
    return d;
}

Damage* Damage::of(const eng::Node* node) {
    if (!node) return nullptr;
    auto* ref = node->get_meta<eng::NodeRef<Damage>>("damage");
    return ref ? ref->get() : nullptr;
}

bool Damage::wrecked(const eng::Node* node) {
    Damage* d = of(node);
    return d && d->dead;
}

// The body is the parent: setup adds us under it before it fills `body`.
void Damage::_enter_tree() {
    if (World* w = World::of(this)) w->get<Damageables>().add_body(parent(), this);
}

void Damage::_exit_tree() {
    if (World* w = World::of(this))
        if (Damageables* d = w->find<Damageables>()) d->remove(this);
}

void Damage::_ready() { set_physics_process(true); }

void Damage::_physics_process(double delta) { step(delta); }

bool Damage::simple_mode() const {
    Settings* s = Settings::of(this);
    return s && s->simple();
}

void Damage::forget() {
    _skip = SKIP_FORGET;
    _history.clear();
}

void Damage::step(double dt) {
    eng::RigidBody* b = body.get();
    if (!b) return;
    if (dead) {
        if (auto* c = dynamic_cast<WreckControls*>(b)) c->hold_wrecked();
        _wreck_time += float(dt);
        if (_wreck_time >= GONE) remove_wreck();
        return;
    }
    // A frozen body, or one marked as a puppet, is not judged here. The skip count is renewed each
    // tick, so the checks stay off for three more ticks after the body is released.
    if (b->freeze() || b->has_meta("net_puppet")) {
        _skip = SKIP_FORGET;
        _prev_v = eng::Vec3(0.0f);
        _history.clear();
        return;
    }
    eng::Vec3 v = b->linear_velocity();
    bool simple = simple_mode();
    bool plane = kind == Kind::Plane, air = kind != Kind::Vehicle;
    if (_skip > 0) {
        --_skip;
        _history.clear();
    } else {
        float dv = glm::length(v - _prev_v);
        if (dv > IMPACT) {
            // A knock against another peer's body hurts by at most 0.6 of the relative speed.
            for (const auto& c : b->contacts())
                if (auto* other = dynamic_cast<eng::RigidBody*>(c.other); other && other->has_meta("net_puppet")) {
                    eng::Vec3 pv = other->get_meta_or<eng::Vec3>("net_vel", eng::Vec3(0.0f));
                    // With 20 m/s before the knock and the other body moving at 10 m/s the same
                    // way, the cap is 6 m/s however large the measured change was.
                    dv = std::min(dv, 0.6f * glm::length(_prev_v - pv));
                    break;
                }
        }
        // Only the part above IMPACT hurts: a change of 8 m/s with k_impact 2 costs 10 points.
        if (dv > IMPACT && !(plane && simple)) hit((dv - IMPACT) * k_impact, b->global_position(), "impact");
        _history.push_back(v);
        // The window holds 15 velocities including the current one, so its front is at most 14
        // ticks old. That catches a crash spread over several ticks, which the single-tick check
        // would see as small knocks.
        if (int(_history.size()) > CRASH_WIN) _history.erase(_history.begin());
        eng::Vec3 old = _history.front();
        float vert = simple ? VERT_CRASH_SIMPLE : VERT_CRASH;
        float crash = plane && simple ? CRASH_DV_SIMPLE_PLANE : CRASH_DV;
        // With the limit at 7, sinking at 8 m/s and then standing still counts as a crash (-8 is
        // below -7, and the gain of 8 is above 7); sinking at 6 m/s does not.
        if (!dead && air && old.y < -vert && v.y - old.y > vert) {
            CrashLog::mark(this, eng::strfmt("крушение (вниз %.0f м/с): %s", {double(-old.y), b->name()}));
            hit(2.0f * max_hp, b->global_position(), "impact");
            // Emptying the window stops the same loss of speed from being counted again next tick,
            // which matters when the hit was only reported and the vehicle is not dead yet.
            _history.clear();
        } else if (!dead && glm::length(old) > crash && glm::length(old - v) > crash) {
            CrashLog::mark(this, eng::strfmt("крушение: %s, %.0f → %.0f м/с",
                                             {b->name(), double(glm::length(old)), double(glm::length(v))}));
            hit(2.0f * max_hp, b->global_position(), "impact");
            _history.clear();
        }
    }
    // Overturned and nearly still for long enough: the vehicle is lost.
    float up_y = glm::normalize(b->global_transform().basis[1]).y;
    // An up axis below 0.3 means a tilt of more than about 72 degrees. A single tick upright or
    // moving faster restarts the count from zero.
    if (!dead && up_y < 0.3f && glm::length(v) < 1.5f) {
        _flip_time += float(dt);
        if (_flip_time >= FLIP_SEC) {
            CrashLog::mark(this, eng::strfmt("перевёрнута %d с: %s", {int(FLIP_SEC), b->name()}));
            hit(2.0f * max_hp, b->global_position(), "impact");
        }
    } else {
        _flip_time = 0.0f;
    }
    // Stored on skipped ticks too, so the first check after forget compares neighbouring ticks and
    // not the velocity from before a teleport.
    _prev_v = v;
}

void Damage::hit(float amount, const eng::Vec3& at, const std::string& why) {
    if (dead || !std::isfinite(amount) || !(amount > 0.0f)) return;
    last_why = why;
    World* w = World::of(this);
    if (w && w->switches().has("dmglog")) {
        std::string who = body ? body->name() : std::string("Damage");
        eng::Log::info(eng::strfmt("УРОН %s: −%.1f (%s) из %.1f в %s", {who, double(amount), why, double(hp), where(at)}) +
                       call_stack());
    }
    // Online, the relay owns the hit points: the hit is reported and its "hp" answer applied.
    NetLink* net = w ? w->net_link.get() : nullptr;
    if (net && net->report_hit(body.get(), amount, why)) return;
    set_hp(hp - amount);
}

void Damage::apply_remote(float hp_value, bool is_dead, int by, const std::string& why, bool found) {
    if (by > 0) {
        last_by = by;
        last_why = why;
    }
    // A wreck stays a wreck: later answers only name who and why.
    if (dead) return;
    // The flag is up only during the set_hp call, so that die, reached through it, can leave out
    // the explosion and the upward kick.
    _found = found;
    if (is_dead) set_hp(0.0f);
    else if (std::isfinite(hp_value)) set_hp(hp_value);
    _found = false;
}

void Damage::set_hp(float value) {
    if (dead) return;
    hp = std::max(value, 0.0f);
    float f = hp / max_hp;
    eng::RigidBody* b = body.get();
    const eng::Vec3 at(0.0f, 1.8f, 0.5f);
    // The stage only rises, so smoke stays even if the relay later raises the hit points. A drop
    // from 60% to 20% passes both steps in one call: the first emitter is made, then queued for
    // freeing and replaced.
    if (b && f < 0.5f && _smoke_stage < 1) {
        _smoke_stage = 1;
        _smoke = Fx::smoke(b, at, false);
    }
    if (b && f < 0.25f && _smoke_stage < 2) {
        _smoke_stage = 2;
        if (auto* s = _smoke.get()) s->queue_free();
        _smoke = Fx::smoke(b, at, true);
    }
    if (hp <= 0.0f) die();
}

void Damage::die() {
    if (dead) return;
    // Set before any signal goes out, so a handler that hits this vehicle again returns early and
    // cannot start a second death.
    dead = true;
    eng::RigidBody* b = body.get();
    if (!b) {
        destroyed.emit();
        return;
    }
    CrashLog::mark(this, "техника разбита: " + b->name() + " в " + where(b->global_position()));
    // The occupants die with the vehicle: the local player's vitals and the bots hear of it.
    if (World* w = World::of(this)) w->vehicle_destroyed.emit(b, last_by, last_why);
    float mass = b->mass();
    // The explosion hangs on the body's parent and the fire on the body, so the fire moves with
    // the wreck. At a mass of 12000 their scales are 2 and 1.5.
    if (auto* world = b->parent(); world && !_found)
        Fx::explosion(world, b->global_position() + eng::Vec3(0, 1.5f, 0), std::clamp(mass / 6000.0f, 1.0f, 3.0f));
    _fire = Fx::fire(b, eng::Vec3(0, 1.2f, 0), std::clamp(mass / 8000.0f, 1.0f, 3.0f));
    for (auto& m : ModelKit::own_materials(b)) m->set_param("burnt", 1.0f);
    if (auto* c = dynamic_cast<WreckControls*>(b)) c->on_destroyed();
    // Scaling the impulse by mass gives a light and a heavy body the same upward change of 4 m/s.
    if (!_found) b->apply_central_impulse(eng::Vec3(0.0f, 4.0f * mass, 0.0f));
    destroyed.emit();
}

void Damage::remove_wreck() {
    eng::RigidBody* b = body.get();
    if (!b || _removal_sent) return;
    World* w = World::of(this);
    if (NetLink* net = w ? w->net_link.get() : nullptr; net && net->online()) {
        // Online the owner or the host asks the relay; every peer removes it on its answer.
        if (net->owned(b) || net->is_host()) {
            _removal_sent = true;
            net->request_delete(b);
        }
        return;
    }
    _removal_sent = true;
    if (w) w->remove_vehicle(b);
    else b->queue_free();
}

}  // namespace game
