/*
 * Runs one heavy missile on top of the rocket launcher's order and launch steps. An accepted order
 * takes the world's MissileLock and sets _holding; launch_next clears it and sets _launched, after
 * which the missile itself keeps the alarm on. tick runs the base first and then alarm_tick, which
 * announces the lock, notices an order cut short and plays the siren. On other peers receive_lock
 * and receive_missile put the target, the lock and a copy of the missile in place, so the alarm
 * there works from the same fields.
 */
#include "game/combat/missile_launcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/audio/audio_player.h"
#include "engine/core/log.h"
#include "engine/core/strfmt.h"
#include "engine/io/translation.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/render_nodes.h"
#include "game/combat/big_missile.h"
#include "game/combat/damage.h"
#include "game/combat/missile_lock.h"
#include "game/combat/sides.h"
#include "game/combat/weapons.h"
#include "game/core/model_kit.h"
#include "game/core/net_link.h"
#include "game/core/world.h"

namespace game {

using eng::Vec3;

namespace {

constexpr float DEG = eng::PI / 180.0f;
constexpr float UPRIGHT = 90.0f * DEG;

eng::Mat3 rot(const Vec3& axis, float a) { return eng::Mat3(glm::mat3_cast(glm::angleAxis(a, axis))); }

std::string text_of(const eng::Variant& v, const std::string& def) { return v.is_string() ? v.as_string() : def; }

float number_of(const eng::Variant& v, float def) {
    return v.is_number() && std::isfinite(v.as_float()) ? float(v.as_float()) : def;
}

}  // namespace

std::optional<MslLockRecord> MslLockRecord::decode(const eng::Variant& fx) {
    if (!fx.is_dict()) return std::nullopt;
    const eng::Variant& e = fx.get("e");
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!e.is_number() || !(e.as_float(0.0) >= 1.0 && e.as_float(0.0) <= 65535.0)) return std::nullopt;
    MslLockRecord r;
    r.eid = int(e.as_float(0.0));
    const eng::Variant& off = fx.get("off");
    // Only a true "off" ends here without a target; with false or anything else the target is
    // required.
    if (off.is_bool() && off.as_bool()) {
        r.off = true;
        return r;
    }
    const eng::Variant& t = fx.get("t");
    if (!t.is_array() || t.size() != 3) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        const eng::Variant& c = t.as_array()[size_t(i)];
        if (!c.is_number() || !std::isfinite(c.as_float())) return std::nullopt;
        r.target[i] = float(c.as_float());
    }
    if (!Weapons::in_map(r.target)) return std::nullopt;
    return r;
}

MissileLauncher::MissileLauncher() {
    set_name("MissileLauncher");
    range_min_m = RANGE_MIN;
    range_max_m = RANGE_MAX;
    reload_s = RELOAD;
    // Radians per second: the full 90 degrees take 1.571 / 0.16, about 9.8 s.
    raise_speed = 0.16f;
    fire_gap = 2.5f;
    hold_time = 6.0f;
    jack_time = 3.6f;
    spread_max = 0.0f;
    el_limits = eng::Vec2(0.0f, UPRIGHT);
    title_key = "MSL_UNIT";
}

// ---- set-up

void MissileLauncher::setup(eng::RigidBody* body, eng::Node3D* model, const eng::Variant& sheet) {
    RocketLauncher::setup(body, model, sheet);
    set_name("MissileLauncher");
    // It always carries its one missile, with or without a muzzle in the model.
    if (_loaded.empty()) _loaded.assign(1, true);
    const eng::Variant& ms = sheet.get("missile");
    if (model) _missile_node = ModelKit::find(model, text_of(ms.get("node"), "Missile"));
    const eng::Variant& cap = sheet.get("cap");
    if (eng::Node3D* c = model ? ModelKit::find(model, text_of(cap.get("node"), "Cap")) : nullptr) {
        const std::string axis = text_of(cap.get("axis"), "x");
        _cap.node = c;
        _cap.rest = c->transform();
        _cap.axis = axis == "x" ? Vec3(1, 0, 0) : axis == "y" ? Vec3(0, 1, 0) : Vec3(0, 0, 1);
        _cap.open = number_of(cap.get("open_deg"), 100.0f) * DEG * number_of(cap.get("sign"), -1.0f);
    }
    update_rack();
    if (body) {
        auto* s = body->add<eng::AudioPlayer3D>("Siren");
        s->set_position(Vec3(0, 4, 0));
        // The engine's fall-off is off because alarm_tick sets the volume from the camera's
        // distance.
        s->set_attenuation(eng::Attenuation::Disabled);
        s->set_volume_db(4.0f);
        s->set_loop(true);
        if (!s->load(SIREN_SND)) eng::Log::warn(std::string("нет звука ") + SIREN_SND);
        _siren = s;
    }
    pose();
}

void MissileLauncher::find_muzzles(eng::Node3D* model) {
    if (eng::Node3D* m = model ? ModelKit::find(model, "Muzzle_Missile") : nullptr) _muzzles.emplace_back(m);
}

void MissileLauncher::update_rack() {
    if (eng::Node3D* m = _missile_node.get()) m->set_visible(!_loaded.empty() && _loaded[0]);
}

// The distance is ignored: the missile leaves upright, or at the upper elevation limit if that is
// lower.
float MissileLauncher::elevation_for(float) const { return std::min(el_limits.y, UPRIGHT); }

void MissileLauncher::pose() {
    RocketLauncher::pose();
    if (eng::Node3D* c = _cap.node.get()) {
        // The cap moves only over the last 15 degrees: at an elevation of 80 degrees f is 1/3, so
        // a 100 degree cap stands 33 degrees open. Building on the rest transform each time keeps
        // errors from adding up.
        const float f = std::clamp((el - 75.0f * DEG) / (15.0f * DEG), 0.0f, 1.0f);
        c->set_transform(eng::Transform(_cap.rest.basis * rot(_cap.axis, _cap.open * f), _cap.rest.origin));
    }
}

// ---- orders and the lock

double MissileLauncher::lock_left() const {
    const MissileLock* l = MissileLock::of(this);
    return l ? l->left() : 0.0;
}

bool MissileLauncher::ready_to_fire() const { return RocketLauncher::ready_to_fire() && lock_left() <= 0.0; }

bool MissileLauncher::order(const Vec3& point, int count, float spread) {
    // A refused order must leave the flags and the lock as they are, since another launcher may be
    // holding it.
    if (!RocketLauncher::order(point, count, spread)) return false;
    _launched = false;
    _alarm_t = 0.0f;
    _progress = 0.0f;
    _holding = true;
    if (MissileLock* l = MissileLock::of(this)) l->hold();
    // Told at the next tick: an order replayed from another peer is then sent all the same.
    _announce = true;
    return true;
}

void MissileLauncher::send_lock(bool off) {
    NetLink* net = NetLink::online_of(this);
    eng::Node3D* b = _body.get();
    const int eid = net && b ? net->eid_of(b) : 0;
    if (!net || eid <= 0) return;
    eng::Variant::Dict d{{"e", eid}};
    if (off)
        d.emplace_back("off", true);
    else
        d.emplace_back("t", Weapons::v3a(_target));
    net->queue_fx("msl_lock", eng::Variant(std::move(d)));
}

LauncherHud MissileLauncher::hud() const {
    LauncherHud h = RocketLauncher::hud();
    h.missile = true;
    const double left = lock_left();
    // The lock text replaces the base status only on a truck at rest with a missile aboard; during
    // an order or with an empty rack the base status stays. Rounding up shows 13 for 12.3 s and
    // never 0 while locked.
    if (left > 0.0 && _state == State::Stowed && jack <= 0.0f && !wrecked() && rockets_left() > 0)
        h.status = std::isinf(left) ? eng::tr("MSL_LOCK_FLY") : eng::trf("MSL_LOCK", {int64_t(std::ceil(left))});
    return h;
}

// ---- launch

void MissileLauncher::launch_next() {
    if (_loaded.empty() || !_loaded[0]) return;
    _loaded[0] = false;
    _reload_t = 0.0f;
    eng::Node3D* b = _body.get();
    eng::Node3D* m = _muzzles.empty() ? nullptr : _muzzles[0].get();
    // Without a muzzle the missile starts 20 m above the truck, with its Z axis, the third column,
    // pointing straight up.
    eng::Transform t = m ? m->global_transform().orthonormalized()
                         : eng::Transform(eng::Mat3(Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0, 1, 0)),
                                          (b ? b->global_position() : global_position()) + Vec3(0, NO_MUZZLE_HEIGHT, 0));
    // Starting from the model's own missile avoids a visible jump when update_rack hides it below.
    if (eng::Node3D* mn = _missile_node.get()) t.origin = mn->global_position();
    World* w = World::of(this);
    if (w && w->switches().has("msl")) {
        const Vec3 z = glm::normalize(t.basis[2]);
        eng::Log::info(eng::strfmt("VOZO пуск: из (%d, %d, %d) вверх (%d, %d, %d)",
                                   {int(std::lround(t.origin.x)), int(std::lround(t.origin.y)), int(std::lround(t.origin.z)),
                                    int(std::lround(z.x)), int(std::lround(z.y)), int(std::lround(z.z))}));
    }
    // With these two set, alarm_tick can no longer take the order for one cut short, so the lock
    // stays held after the launch.
    _launched = true;
    _holding = false;
    std::vector<uint64_t> exclude;
    if (b) exclude.push_back(b->instance_id());
    NetLink* net = NetLink::online_of(this);
    _missile = BigMissile::launch(this, _missile_node.get(), t, _target, exclude, Sides::side_of(b), false,
                                  net && b ? net->eid_of(b) : 0);
    update_rack();
}

BigMissile* MissileLauncher::missile() const {
    BigMissile* m = _missile.get();
    // A missile already queued for deletion counts as gone, so it no longer keeps the alarm on.
    return m && !m->is_queued_for_deletion() ? m : nullptr;
}

void MissileLauncher::set_missile(BigMissile* m) {
    _missile = m;
    // A copy's launch: the missile has left (on a puppet it never leaves here).
    if (m) {
        _launched = true;
        _holding = false;
    }
}

// ---- the alarm

void MissileLauncher::tick(double delta) {
    RocketLauncher::tick(delta);
    alarm_tick(float(delta));
}

// A wreck is silent even while its missile flies. Otherwise a flying missile is enough. Before the
// launch the order must be busy and not in Hold or Stow, so an order that reaches either without a
// launch counts as cut short in alarm_tick.
bool MissileLauncher::alarm_on() const {
    if (wrecked()) return false;
    if (missile()) return true;
    return busy() && !_launched && _state != State::Hold && _state != State::Stow;
}

void MissileLauncher::alarm_tick(float dt) {
    if (_announce) {
        _announce = false;
        // An order that ended before this tick has nothing left to announce.
        if (_holding) send_lock(false);
    }
    const bool on = alarm_on();
    // The rising edge starts the clock afresh also where no call of order has reset it.
    if (on && !_alarm_was) _alarm_t = _progress = 0.0f;
    if (on) _alarm_t += dt;
    // A puppet's jacks are up again: its next order starts afresh.
    if (puppet() && !busy() && !missile()) _launched = false;
    if (_holding && !_launched && !on) {
        // Cut short before the launch: the hold ends here and on every other peer.
        _holding = false;
        // Nothing burst, so the hold ends without a cool-down.
        if (MissileLock* l = MissileLock::of(this)) l->release(0.0);
        send_lock(true);
    }
    _alarm_was = on;
    eng::AudioPlayer3D* s = _siren.get();
    // The lock work stays above this return, so a launcher with no siren still announces and
    // releases its hold.
    if (!s || !s->stream() || !s->is_inside_tree()) return;
    if (on) {
        float d = 0.0f;
        if (World* w = World::of(this))
            if (eng::Camera* c = w->camera.get()) d = glm::length(c->global_position() - s->global_position());
        // 4 dB up to 150 m from the camera, 1 dB at 1575 m, -2 dB from 3000 m on; with no camera
        // the distance counts as 0.
        s->set_volume_db(4.0f - 6.0f * std::clamp((d - 150.0f) / 2850.0f, 0.0f, 1.0f));
        if (!s->is_playing()) s->play();
    } else if (s->is_playing()) {
        s->stop();
    }
}

float MissileLauncher::siren_time() const {
    const eng::AudioPlayer3D* s = _siren.get();
    return s && s->is_playing() ? float(s->playback_position()) : 0.0f;
}

float MissileLauncher::alarm_progress() {
    float left;
    if (BigMissile* m = missile()) {
        left = m->eta();
    } else {
        const eng::Node3D* b = _body.get();
        // Before the launch the rest is jacks, rise, firing gap and flight: from jack 0 and
        // elevation 0 that is 3.6 + 9.8 + 2.5 = 15.9 s plus the flight guess.
        left = (1.0f - jack) * jack_time + std::max(0.0f, UPRIGHT - el) / raise_speed + fire_gap +
               BigMissile::flight_guess(b ? b->global_position() : global_position(), _target);
    }
    // The elapsed share of the whole: 10 s gone with 30 left gives 0.25. If the estimate then
    // grows to 40 left, max holds 0.25. A negative estimate changes nothing, and the 0.01 floor
    // avoids 0 / 0.
    if (left >= 0.0f) _progress = std::max(_progress, _alarm_t / std::max(_alarm_t + left, 0.01f));
    return _progress;
}

MissileLauncher* MissileLauncher::sounding(World& w) {
    auto* reg = w.find<Launchers>();
    if (!reg) return nullptr;
    for (const auto& ref : reg->all)
        if (auto* m = dynamic_cast<MissileLauncher*>(ref.get()); m && m->alarm_on()) return m;
    return nullptr;
}

// ---- what other peers send

namespace {

MissileLauncher* launcher_on(World& w, eng::Node3D* truck) {
    auto* reg = w.find<Launchers>();
    if (!reg || !truck) return nullptr;
    for (const auto& ref : reg->all)
        if (auto* m = dynamic_cast<MissileLauncher*>(ref.get()); m && m->body() == truck) return m;
    return nullptr;
}

}  // namespace

bool MissileLauncher::receive_lock(World& w, const MslLockRecord& rec, eng::Node3D* truck) {
    MissileLauncher* l = launcher_on(w, truck);
    MissileLock* lock = MissileLock::of(&w.scene());
    if (!l || !lock) return false;
    if (rec.off) {
        // Only a hold of the order that was cut short: never one of a missile in flight here.
        if (!BigMissile::flying(&w.scene()).empty()) return false;
        lock->release(0.0);
        return true;
    }
    l->_target = rec.target;
    lock->hold();
    return true;
}

bool MissileLauncher::receive_missile(World& w, const MslRecord& rec, eng::Node3D* truck) {
    MissileLauncher* l = launcher_on(w, truck);
    if (!l) return false;
    std::vector<uint64_t> exclude{truck->instance_id()};
    const eng::Transform from(eng::Mat3(Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0, 1, 0)), rec.from);
    BigMissile* m = BigMissile::launch(&w.scene(), l->missile_node(), from, rec.target, exclude, rec.side, true);
    // The target and flags change only once the copy exists; a failed launch leaves the launcher
    // as it was.
    if (!m) return false;
    l->_target = rec.target;
    l->set_missile(m);
    return true;
}

}  // namespace game
