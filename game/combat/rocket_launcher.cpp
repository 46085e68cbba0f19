/*
 * Runs a vehicle's rocket launcher: an order takes it through jacking up, raising, turning,
 * firing, holding and stowing, and it reloads while stowed. setup has to come first, as it finds
 * the moving parts and stores their rest transforms. After that tick advances the state machine,
 * which changes only the numbers jack, yaw and el, and pose turns these into node transforms. On a
 * puppet the state machine doesn't run; the same numbers ease towards values received through
 * net_apply, so it launches nothing itself.
 */
#include "game/combat/rocket_launcher.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/audio/audio_player.h"
#include "engine/core/log.h"
#include "engine/core/strfmt.h"
#include "engine/io/translation.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/render_nodes.h"
#include "game/combat/artillery.h"
#include "game/combat/artillery_rocket.h"
#include "game/combat/damage.h"
#include "game/combat/projectiles.h"
#include "game/combat/sides.h"
#include "game/core/model_kit.h"
#include "game/core/net_link.h"
#include "game/core/world.h"

namespace game {

using eng::Vec3;

namespace {

constexpr float DEG = eng::PI / 180.0f;
// Clock comparisons: sixty ticks of 1/60 s add up to a hair under one second in floats.
constexpr float EPS = 1e-4f;

// Brings an angle into -pi up to, but not including, pi. fmod keeps the sign of its input, hence
// the correction for negatives: 190 degrees becomes 370, then 10, then -170.
float wrap(float a) {
    a = std::fmod(a + eng::PI, 2.0f * eng::PI);
    if (a < 0.0f) a += 2.0f * eng::PI;
    return a - eng::PI;
}

// Returns exactly `want` once it is within one step, so callers can compare the result with == and
// it doesn't swing around the goal.
float toward(float v, float want, float step) { return std::fabs(want - v) <= step ? want : v + (want > v ? step : -step); }

eng::Mat3 rot(const Vec3& axis, float a) { return eng::Mat3(glm::mat3_cast(glm::angleAxis(a, axis))); }

// Takes only an array of exactly three finite numbers; anything else gives no value, so a caller
// can tell a bad entry from a zero vector.
std::optional<Vec3> vec3_of(const eng::Variant& v) {
    if (!v.is_array() || v.size() != 3) return std::nullopt;
    Vec3 r;
    for (int i = 0; i < 3; ++i) {
        const eng::Variant& c = v.as_array()[size_t(i)];
        if (!c.is_number() || !std::isfinite(c.as_float())) return std::nullopt;
        r[i] = float(c.as_float());
    }
    return r;
}

// Zero counts as valid; a negative, non-finite or non-numeric entry falls back to `def`.
float positive(const eng::Variant& v, float def) {
    if (!v.is_number()) return def;
    const double d = v.as_float(def);
    return std::isfinite(d) && d >= 0.0 ? float(d) : def;
}

// A draw from the normal distribution (mean 0, deviation 1) out of the world's generator.
float normal(eng::Node* world) {
    // The draw can be 0 but not 1, so the subtraction moves it to above 0 and up to 1, where the
    // logarithm is finite. The floor of 1e-7 below also caps a result at about 5.7 deviations.
    const float u1 = 1.0f - Projectiles::random(world, 0.0f, 1.0f);
    const float u2 = Projectiles::random(world, 0.0f, 1.0f);
    return std::sqrt(-2.0f * std::log(std::max(u1, 1e-7f))) * std::cos(2.0f * eng::PI * u2);
}

}  // namespace

// ---- set-up

std::string RocketLauncher::muzzle_name(int i) {
    // The clamp keeps the number to two digits, so 3 gives "Muzzle_03" and the text fits the
    // buffer.
    char buf[24];
    std::snprintf(buf, sizeof buf, "Muzzle_%02d", std::clamp(i, 0, 99));
    return buf;
}

// Missing model parts are tolerated, and what depends on them is left out. The order matters: rest
// transforms are read before pose moves anything, and the rack needs both the launcher node and
// the muzzles. Parts are appended to their lists, so this is meant to run once per launcher.
void RocketLauncher::setup(eng::RigidBody* body, eng::Node3D* model, const eng::Variant& sheet) {
    _body = body;
    set_name("RocketLauncher");
    if (body) body->add_to_group("launchers");
    if (World* w = World::of(this)) w->get<Launchers>().add(RoleRef<Launcher>(this));

    if (eng::Node3D* t = model ? ModelKit::find(model, "Turret") : nullptr) _turret = {t, t->transform()};
    if (eng::Node3D* l = model ? ModelKit::find(model, launcher_node()) : nullptr) _launcher = {l, l->transform()};
    find_muzzles(model);
    _loaded.assign(_muzzles.size(), true);

    for (const char* n : {"Jack_FL", "Jack_FR", "Jack_ML", "Jack_MR", "Jack_RL", "Jack_RR"})
        if (eng::Node3D* j = model ? ModelKit::find(model, n) : nullptr) _jacks.push_back({j, j->transform()});
    jack_travel = positive(sheet.get("jack_travel"), jack_travel);
    // The last letter of the name gives the direction of travel: L slides towards +X, R towards
    // -X.
    for (const char* n : {"Outrigger_FL", "Outrigger_FR", "Outrigger_ML", "Outrigger_MR", "Outrigger_RL", "Outrigger_RR"})
        if (eng::Node3D* o = model ? ModelKit::find(model, n) : nullptr)
            _outriggers.push_back({o, o->transform(), std::string(n).back() == 'L' ? 1.0f : -1.0f});
    outrigger_travel = _outriggers.empty() ? 0.0f : positive(sheet.get("outrigger_travel"), 0.0f);
    // The limits are a pair in degrees, low then high, kept in radians. A malformed, non-finite or
    // reversed pair leaves the present limits in place.
    if (const eng::Variant& e = sheet.get("elevation_deg"); e.is_array() && e.size() == 2 && e.as_array()[0].is_number() &&
                                                           e.as_array()[1].is_number()) {
        const float lo = float(e.as_array()[0].as_float()), hi = float(e.as_array()[1].as_float());
        if (std::isfinite(lo) && std::isfinite(hi) && lo <= hi) el_limits = eng::Vec2(lo * DEG, hi * DEG);
    }

    make_rack();

    const eng::Variant& lift = sheet.get("lift");
    if (lift.is_dict() && model) {
        std::vector<std::string> names;
        // Rod names come from a "rods" list, else from a single "rod", else from the default name.
        if (const eng::Variant& rs = lift.get("rods"); rs.is_array()) {
            for (const auto& r : rs.as_array())
                if (r.is_string()) names.push_back(r.as_string());
        } else if (lift.get("rod").is_string()) {
            names.push_back(lift.get("rod").as_string());
        } else {
            names.push_back("Lift_Rod");
        }
        const auto hinge = vec3_of(lift.get("hinge_turret"));
        if (hinge) _hinge = *hinge;
        for (const auto& n : names) {
            eng::Node3D* node = ModelKit::find(model, n);
            // A value given under the rod's own name wins over the shared one. A rod is driven
            // only if its node, pivot, eye and the common hinge are all there, since pose needs
            // all four.
            auto pivot = vec3_of(lift.get("cyl_pivots_turret").get(n));
            if (!pivot) pivot = vec3_of(lift.get("cyl_pivot_turret"));
            auto eye = vec3_of(lift.get("rod_eyes_launcher").get(n));
            if (!eye) eye = vec3_of(lift.get("rod_eye_launcher"));
            if (node && pivot && eye && hinge) _rods.push_back({node, node->transform(), *pivot, *eye});
        }
    }

    if (body) {
        auto* m = body->add<eng::AudioPlayer3D>("LauncherMotor");
        m->set_position(Vec3(0, 1.6f, -1.5f));
        if (m->load(MOTOR_SND)) {
            m->set_loop(true);
            m->set_pitch(1.9f);
            m->set_volume_db(-14.0f);
            m->set_reference_distance(6.0f);
        } else {
            eng::Log::warn(std::string("нет звука ") + MOTOR_SND);
        }
        _motor = m;
    }
    pose();
    set_physics_process(true);
}

void RocketLauncher::find_muzzles(eng::Node3D* model) {
    // Numbering must start at 01 without gaps: with 01, 02 and 04 in the model, the search stops
    // at 03 and the launcher has two tubes.
    for (int i = 1; i <= 99 && model; ++i) {
        eng::Node3D* m = ModelKit::find(model, muzzle_name(i));
        if (!m) break;
        _muzzles.emplace_back(m);
    }
}

void RocketLauncher::make_rack() {
    eng::Node3D* l = _launcher.node.get();
    if (!l || _muzzles.empty()) return;
    auto mm = std::make_shared<eng::MultiMesh>();
    mm->mesh = eng::Mesh::cylinder(0.012f, 0.06f, 0.32f, 10,
                                   eng::Material::standard(eng::Color(0.3f, 0.31f, 0.24f, 1.0f), 0.6f));
    mm->setup(int(_muzzles.size()), false, false);
    auto* r = l->add<eng::MultiMeshInstance>("Rack", mm);
    _rack = r;
    update_rack();
}

void RocketLauncher::update_rack() {
    eng::MultiMeshInstance* r = _rack.get();
    eng::Node3D* l = _launcher.node.get();
    if (!r || !r->multimesh || !l) return;
    // The cone stands along +Y: its tip turned to +Z.
    const eng::Mat3 tip(Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, -1, 0));
    for (size_t i = 0; i < _muzzles.size(); ++i) {
        eng::Node3D* m = _muzzles[i].get();
        // The place is taken in the launcher's frame, 0.2 m behind the muzzle, so the rack turns
        // and rises with its parent and needs an update only when the load changes.
        const Vec3 at = m ? ModelKit::rel(l, m).origin - Vec3(0, 0, 0.2f) : Vec3(0.0f);
        // An empty tube keeps its instance but gets a zero basis, which shrinks the cone to
        // nothing; indices therefore stay equal to muzzle indices.
        r->multimesh->set_transform(int(i), eng::Transform(_loaded[i] ? tip : tip * 0.0f, at));
    }
}

// ---- the role

eng::Node3D* RocketLauncher::body() const { return _body.get(); }

std::string RocketLauncher::title() const { return eng::trf(title_key, {int64_t(unit_number)}); }

void RocketLauncher::set_salvo_index(int i) { _salvo = std::clamp(i, 0, 3); }

bool RocketLauncher::wrecked() const { return Damage::wrecked(_body.get()); }

bool RocketLauncher::puppet() const {
    const eng::Node3D* b = _body.get();
    return b && b->get_meta_or<bool>("net_puppet", false);
}

// Jacks still off their rest position count as busy even in Stowed. A wreck isn't busy, whatever
// its pose.
bool RocketLauncher::busy() const {
    if (wrecked()) return false;
    return _state != State::Stowed || jack > 0.0f;
}

int RocketLauncher::rockets_left() const { return int(std::count(_loaded.begin(), _loaded.end(), true)); }

bool RocketLauncher::ready_to_fire() const { return _body.valid() && !wrecked() && rockets_left() > 0; }

float RocketLauncher::distance_to(const Vec3& p) const {
    const eng::Node3D* b = _body.get();
    const Vec3 o = b ? b->global_position() : global_position();
    return std::hypot(p.x - o.x, p.z - o.z);
}

// The elevation grows with the square root of the position within the range, inside both the
// sheet's limits and 25 to 50 degrees. With wide enough limits, a target a quarter of the way
// along gets 37.5 degrees.
float RocketLauncher::elevation_for(float d) const {
    const float k = std::clamp((d - range_min_m) / std::max(range_max_m - range_min_m, 1e-3f), 0.0f, 1.0f);
    const float lo = std::max(el_limits.x, 25.0f * DEG), hi = std::min(el_limits.y, 50.0f * DEG);
    return lo + (hi - lo) * std::sqrt(k);
}

// A refused order changes nothing. An accepted one replaces the current target and count, even in
// mid-salvo, and the count is cut to the rockets left: 40 asked with 12 loaded fires 12.
bool RocketLauncher::order(const Vec3& p, int count, float spread) {
    if (!ready_to_fire() || count <= 0 || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) ||
        !in_range(p))
        return false;
    _target = p;
    _spread = std::isfinite(spread) ? std::clamp(spread, 0.0f, spread_max) : 0.0f;
    _to_fire = std::min(count, rockets_left());
    _want_el = elevation_for(distance_to(p));
    _t = 0.0f;
    // A launcher still fully on its jacks, for example in Hold, goes straight to raising.
    _state = jack < 1.0f ? State::Deploy : State::Raise;
    return true;
}

std::string RocketLauncher::status_key() const {
    if (wrecked()) return "ART_WRECKED";
    switch (_state) {
        case State::Deploy: return "ART_DEPLOY";
        case State::Raise:
        case State::Turn: return "ART_AIM";
        case State::Fire: return "ART_FIRE";
        case State::Hold:
        case State::Stow: return "ART_STOW";
        case State::Stowed: break;
    }
    return rockets_left() == 0 ? "ART_EMPTY" : "ART_READY";
}

LauncherHud RocketLauncher::hud() const {
    LauncherHud h;
    h.status = status_key();
    h.left = rockets_left();
    h.total = total();
    h.salvo = _salvo;
    // Seconds until the rack is full again; -1 means no reload is running, because the rack is
    // full or the launcher isn't stowed.
    h.reload = h.left < h.total && _state == State::Stowed ? reload_s - _reload_t : -1.0f;
    return h;
}

// ---- aiming

Vec3 RocketLauncher::ballistic(const Vec3& a, const Vec3& b, float el) {
    // Solves the drag-free parabola from a to b for the speed at a fixed elevation. On level
    // ground at 45 degrees the divisor equals r, so the speed is sqrt(G * r).
    const Vec3 d = b - a;
    const float r = std::hypot(d.x, d.z);
    const Vec3 h = Vec3(d.x, 0.0f, d.z) / std::max(r, 0.001f);
    el = std::max(el, 5.0f * DEG);
    const float c = std::cos(el);
    const float den = 2.0f * c * c * (r * std::tan(el) - d.y);
    // A divisor near zero or below means the target lies on or above the line of the tube, where
    // no speed reaches it; the fixed slow speed avoids a division by zero or a root of a negative.
    const float v = den > 0.01f ? std::sqrt(G * r * r / den) : SLOW_SPEED;
    return (h * c + Vec3(0, 1, 0) * std::sin(el)) * v;
}

float RocketLauncher::wanted_yaw() const {
    const eng::Node3D* b = _body.get();
    if (!_turret.node.valid() || !b) return 0.0f;
    // The bearing is measured in the body's frame, so the hull's heading and tilt are taken out.
    // Straight ahead (+Z) is 0 and +X is a quarter turn.
    const Vec3 l = b->global_transform().orthonormalized().affine_inverse().xform(_target);
    return std::atan2(l.x, l.z);
}

void RocketLauncher::launch_next() {
    auto it = std::find(_loaded.begin(), _loaded.end(), true);
    if (it == _loaded.end()) return;
    const size_t i = size_t(it - _loaded.begin());
    _loaded[i] = false;
    // Each shot restarts the reload clock, so time gathered before the salvo doesn't count.
    _reload_t = 0.0f;
    update_rack();

    eng::Node3D* b = _body.get();
    eng::Node3D* m = _muzzles[i].get();
    // Without a live muzzle node the rocket starts 3 m above the body, or above the origin if
    // there is no body, along an unrotated +Z.
    const eng::Transform mt = m ? m->global_transform().orthonormalized()
                                : eng::Transform(eng::Mat3(1.0f), (b ? b->global_position() : Vec3(0.0f)) + Vec3(0, 3, 0));
    const Vec3 from = mt.origin;
    const Vec3 axis = glm::normalize(mt.basis[2]);

    Vec3 aim = _target;
    if (_spread > 0.5f) {
        const float a = Projectiles::random(this, 0.0f, 2.0f * eng::PI);
        // The square root spreads the points evenly over the disc instead of crowding the centre:
        // a draw of 0.25 gives half the radius, which encloses a quarter of the area.
        const float r = _spread * std::sqrt(Projectiles::random(this, 0.0f, 1.0f));
        const float x = _target.x + std::cos(a) * r, z = _target.z + std::sin(a) * r;
        World* w = World::of(this);
        // The scattered point takes the ground height at its own place, since the speed is solved
        // for the height of the target too.
        aim = w ? artillery::ground_at(*w, x, z) : Vec3(x, 0.0f, z);
    }
    // The tube's true elevation, tilt included, fixes the climb; the heading is the bearing.
    Vec3 v = ballistic(from, aim, std::asin(std::clamp(axis.y, -1.0f, 1.0f)));
    if (yaw_noise > 0.0f) v = rot(Vec3(0, 1, 0), normal(this) * yaw_noise) * v;
    if (speed_noise > 0.0f) v *= 1.0f + normal(this) * speed_noise;

    std::vector<uint64_t> exclude;
    // The rocket starts close to its own vehicle, so that body is left out of its collisions.
    if (b) exclude.push_back(b->instance_id());
    NetLink* net = NetLink::online_of(this);
    ArtilleryRocket::launch(this, from, v, exclude, Sides::side_of(b), false, net && b ? net->eid_of(b) : 0);
}

// ---- the tick

void RocketLauncher::_physics_process(double delta) { tick(delta); }

void RocketLauncher::tick(double delta) {
    const float dt = float(delta);
    if (puppet()) {
        follow_movers(dt);
        return;
    }
    // A wreck drops its order and goes silent, but pose isn't called, so the parts stay as they
    // stood.
    if (wrecked()) {
        _state = State::Stowed;
        set_motor(false);
        return;
    }
    _t += dt;
    step_state(dt);
    pose();
    set_motor(_state == State::Deploy || _state == State::Raise || _state == State::Turn || _state == State::Stow);
}

void RocketLauncher::step_state(float dt) {
    switch (_state) {
        case State::Stowed:
            // The rack fills all at once after reload_s, not tube by tube, and a partly used rack
            // reloads too. The clock runs only while stowed.
            if (rockets_left() < total()) {
                _reload_t += dt;
                if (_reload_t >= reload_s - EPS) {
                    _loaded.assign(_loaded.size(), true);
                    _reload_t = 0.0f;
                    update_rack();
                }
            }
            break;
        case State::Deploy:
            jack = std::min(1.0f, jack + dt / jack_time);
            if (jack >= 1.0f - EPS) {
                jack = 1.0f;
                _state = State::Raise;
            }
            break;
        case State::Raise:
            el = toward(el, _want_el, raise_speed * dt);
            // Exact equality works here because toward returns the wanted value itself on its last
            // step.
            if (el == _want_el) _state = State::Turn;
            break;
        case State::Turn: {
            // Wrapping the difference picks the shorter way round: from 170 to -170 degrees it
            // turns +20, not -340.
            const float d = wrap(wanted_yaw() - yaw);
            if (std::fabs(d) < 0.002f) {
                yaw = wanted_yaw();
                _t = first_shot_t();  // the rack's first rocket leaves on the next tick
                _state = State::Fire;
            } else {
                yaw = wrap(yaw + std::clamp(d, -YAW_SPEED * dt, YAW_SPEED * dt));
            }
            break;
        }
        case State::Fire:
            // One more gap passes after the last rocket before Hold begins, and _t is zeroed then,
            // so the hold time counts from the end of that gap.
            if (_t >= fire_gap - EPS) {
                _t = 0.0f;
                if (_to_fire > 0 && rockets_left() > 0) {
                    launch_next();
                    --_to_fire;
                } else {
                    _state = State::Hold;
                }
            }
            break;
        case State::Hold:
            if (_t >= hold_time - EPS) _state = State::Stow;
            break;
        case State::Stow:
            // Stowing takes one movement at a time: the turret centres, then the launcher comes
            // down, and only then do the jacks retract, so the vehicle stays supported while the
            // parts move.
            if (std::fabs(yaw) > 0.001f) {
                yaw = toward(yaw, 0.0f, YAW_SPEED * dt);
            } else if (el > 0.0f) {
                el = toward(el, 0.0f, raise_speed * dt);
            } else {
                jack = std::max(0.0f, jack - dt / jack_time);
                if (jack <= EPS) {
                    jack = 0.0f;
                    _state = State::Stowed;
                }
            }
            break;
    }
}

// ---- network

std::array<float, 4> RocketLauncher::net_movers() const {
    // All four values are packed into 0..1: a yaw of 0 is sent as 0.5, an elevation of 45 degrees
    // as 0.5, and the load as a fraction of the tubes. follow_movers undoes this in the same
    // order.
    return {std::clamp(jack, 0.0f, 1.0f), (wrap(yaw) + eng::PI) / (2.0f * eng::PI), std::clamp(el / (eng::PI / 2.0f), 0.0f, 1.0f),
            float(rockets_left()) / float(std::max(total(), 1))};
}

// A short or non-finite list is dropped whole and the last good values stay in use; entries after
// the fourth are ignored.
void RocketLauncher::net_apply(const std::vector<float>& movers) {
    if (movers.size() < 4) return;
    for (size_t i = 0; i < 4; ++i)
        if (!std::isfinite(movers[i])) return;
    _movers.assign(movers.begin(), movers.begin() + 4);
}

void RocketLauncher::follow_movers(float dt) {
    if (_movers.size() < 4) return;
    const float want_jack = std::clamp(_movers[0], 0.0f, 1.0f);
    const float want_yaw = std::clamp(_movers[1], 0.0f, 1.0f) * 2.0f * eng::PI - eng::PI;
    const float want_el = std::clamp(_movers[2], 0.0f, 1.0f) * eng::PI / 2.0f;
    const float j0 = jack, y0 = yaw, e0 = el;
    // Movement runs at 1.5 times the normal rates, so a puppet can catch up with its owner between
    // updates without jumping.
    jack = toward(jack, want_jack, 1.5f * dt / jack_time);
    yaw = wrap(yaw + std::clamp(wrap(want_yaw - yaw), -1.5f * YAW_SPEED * dt, 1.5f * YAW_SPEED * dt));
    el = toward(el, want_el, 1.5f * raise_speed * dt);
    // Rounding recovers the whole count from a coarse fraction: 0.58 of 12 tubes is 6.96, so 7.
    const int n = int(std::lround(std::clamp(_movers[3], 0.0f, 1.0f) * float(total())));
    if (n != rockets_left()) {
        // The owner fires from the first tube on: the last n are the loaded ones.
        for (size_t i = 0; i < _loaded.size(); ++i) _loaded[i] = int(i) >= total() - n;
        update_rack();
    }
    _state = jack > 0.0f ? State::Fire : State::Stowed;
    pose();
    set_motor(jack != j0 || yaw != y0 || el != e0);
}

// ---- the model

eng::MultiMeshInstance* RocketLauncher::rack() const { return _rack.get(); }

// Every transform is rebuilt from the stored rest pose and the current jack, yaw and el, so
// repeated calls don't accumulate error.
void RocketLauncher::pose() {
    if (eng::Node3D* t = _turret.node.get())
        t->set_transform(eng::Transform(rot(Vec3(0, 1, 0), yaw) * _turret.rest.basis, _turret.rest.origin));
    // The angle is negated because a positive turn about +X would tip the tubes' +Z downwards.
    if (eng::Node3D* l = _launcher.node.get())
        l->set_transform(eng::Transform(_launcher.rest.basis * rot(Vec3(1, 0, 0), -el), _launcher.rest.origin));
    for (const Rod& r : _rods) {
        eng::Node3D* n = r.node.get();
        if (!n) continue;
        // Gives the direction from the cylinder's pivot to the rod's eye at elevation e, with the
        // eye carried round the hinge. Subtracting its value at 0 leaves the rod in its rest pose
        // when el is 0.
        auto alpha = [&](float e) {
            const Vec3 v = _hinge + rot(Vec3(1, 0, 0), -e) * r.eye - r.pivot;
            return std::atan2(v.y, -v.z);
        };
        n->set_transform(eng::Transform(r.rest.basis * rot(Vec3(1, 0, 0), el + alpha(el) - alpha(0.0f)), r.rest.origin));
    }
    const bool rigs = !_outriggers.empty();
    // With outriggers, the first half of jack slides them out and the second half lowers the
    // jacks: 0.25 gives them half out, 0.75 gives the jacks half down. Without them the jacks use
    // the whole range.
    const float out = rigs ? std::clamp(2.0f * jack, 0.0f, 1.0f) : 0.0f;
    const float down = rigs ? std::clamp(2.0f * jack - 1.0f, 0.0f, 1.0f) : jack;
    for (const Part& o : _outriggers)
        if (eng::Node3D* n = o.node.get())
            n->set_transform(eng::Transform(o.rest.basis, o.rest.origin + Vec3(o.side * outrigger_travel * out, 0, 0)));
    for (const Part& j : _jacks)
        if (eng::Node3D* n = j.node.get())
            n->set_transform(eng::Transform(j.rest.basis, j.rest.origin - Vec3(0, jack_travel * down, 0)));
}

// The wish is stored even when there is no sound to play. As tick calls this repeatedly, playback
// starts or stops only on a change, or the loop would restart each time.
void RocketLauncher::set_motor(bool on) {
    _motor_on = on;
    eng::AudioPlayer3D* m = _motor.get();
    if (!m || !m->stream() || !m->is_inside_tree()) return;
    if (on && !m->is_playing()) m->play();
    if (!on && m->is_playing()) m->stop();
}

}  // namespace game
