/*
 * Runs a helicopter's guns and rockets. setup() builds the pilot's list and the door guns from the
 * model's nodes, and seats then report trigger and aim through set_trigger() or, for other peers,
 * remote_trigger(). Each tick() rearms a parked machine, turns the guns, fires what the local
 * reports allow, tells the peers and clears those reports, so a held trigger has to be reported
 * again every tick. in_use() is the one place that maps a seat to its weapon. The reflector sight
 * is separate: made once, then shown or hidden by update_sight().
 */
#include "game/vehicles/heli_arms.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_player.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/render/render_nodes.h"
#include "game/combat/rocket.h"
#include "game/combat/weapons.h"
#include "game/core/local_player.h"
#include "game/core/net_link.h"
#include "game/core/model_kit.h"
#include "game/core/vec_read.h"
#include "game/core/world.h"
#include "game/vehicles/heli_reticle.h"
#include "game/vehicles/helicopter.h"

namespace game {

namespace {

eng::Mat3 turn(const eng::Vec3& axis, float a) { return eng::Mat3(glm::mat3_cast(glm::angleAxis(a, axis))); }

// A missing node becomes an empty reference, which fire() meets as no muzzle and refuses to shoot
// from.
eng::NodeRef<eng::Node3D> node_ref(eng::Node3D* n) { return n ? eng::NodeRef<eng::Node3D>(n) : eng::NodeRef<eng::Node3D>(); }

}  // namespace

// Turns the wanted direction toward the nose until it lies within the cone, by spherical
// interpolation; nose has to be of unit length. With 0.4 rad between them and a cone of 0.1, t is
// 0.25, the weights are about 0.76 for the nose and 0.26 for the wish, and the result lies 0.1 rad
// off the nose.
eng::Vec3 HeliArms::clamp_to_cone(const eng::Vec3& nose, const eng::Vec3& want, float cone) {
    const float l = glm::length(want);
    // Written as a negated comparison so that a NaN length also falls back to the nose.
    if (!(l > 1e-6f) || !finite(want)) return nose;
    const eng::Vec3 w = want / l;
    // Rounding can push the dot product just past 1, where acos would return NaN.
    const float angle = std::acos(std::clamp(glm::dot(nose, w), -1.0f, 1.0f));
    if (angle <= cone) return w;
    const float s = std::sin(angle);
    // Straight back: no plane to turn in.
    if (s < 1e-4f) return nose;
    const float t = cone / angle;
    const eng::Vec3 d = (std::sin((1.0f - t) * angle) * nose + std::sin(t * angle) * w) / s;
    return glm::normalize(d);
}

// Can run again on the same helicopter: weapons, selection and sound references are rebuilt, and
// existing sound players are found by name.
void HeliArms::setup(Helicopter& heli, const HeliArmsSheet& sheet) {
    _heli = &heli;
    pilot_weapons.clear();
    guns.clear();
    weapon_i = 0;
    // Seeding from the instance id gives each helicopter its own sequence of bullet spread.
    _rng.seed(uint32_t(heli.instance_id() * 2246822519u + 7u));
    eng::Node3D* model = heli.model.get();
    auto find = [model](const std::string& n) { return model ? ModelKit::find(model, n) : nullptr; };
    auto gun = [&](const char* name, const char* node, const char* muzzle, float rate, float dmg) -> std::optional<HeliWeapon> {
        eng::Node3D* g = find(node);
        // A gun whose node the model lacks is left out of the lists entirely; a gun with a missing
        // muzzle stays but cannot fire.
        if (!g) return std::nullopt;
        HeliWeapon w;
        w.name = name;
        w.node = g;
        w.rest = g->transform();
        w.muzzles.push_back(node_ref(ModelKit::find(g, muzzle)));
        w.rate = rate;
        w.dmg = dmg;
        return w;
    };
    if (heli.kind == "heli_transport") {
        if (auto w = gun("WPN_MG", "Gun_Fixed", "Muzzle_Fixed", 13.0f, 10.0f)) {
            // A fixed node makes fire() shoot along that node's +Z and disregard the seat's aim.
            w->fixed = w->node;
            pilot_weapons.push_back(std::move(*w));
        }
        for (const HeliArmsSheet::DoorGun& d : sheet.door_guns) {
            eng::Node3D* g = find(d.name);
            if (!g) continue;
            HeliWeapon w;
            w.name = "WPN_MINIGUN";
            w.node = g;
            w.rest = g->transform();
            w.muzzles.push_back(node_ref(ModelKit::find(g, d.muzzle)));
            w.rate = 50.0f;
            w.dmg = 6.0f;
            w.limited = true;
            w.yaw = d.yaw;
            w.el = d.el;
            // Keyed by seat id, the same string that triggers, look limits and the HUD use to find
            // the gun.
            guns[HeliArmsSheet::seat_id(d.name)] = std::move(w);
        }
    } else if (heli.kind == "heli_attack") {
        // The turret has to be the first entry: gunner_works(), in_use() and look_limits() all
        // read it at index 0. Without the chin gun the rockets take that place, and the name test
        // in gunner_works() then turns the gunner's seat off.
        if (auto w = gun("WPN_TURRET", "Gun_Chin", "Muzzle_Chin", 13.0f, 14.0f)) {
            w->limited = true;
            w->yaw = sheet.chin_yaw;
            w->el = sheet.chin_pitch;
            pilot_weapons.push_back(std::move(*w));
        }
        HeliWeapon r;
        r.name = "WPN_ROCKETS";
        r.rockets = true;
        r.rate = 6.0f;
        // fire() alternates between the two pods, so left and right empty evenly; the load is
        // twice one pod's.
        r.muzzles = {node_ref(find("Muzzle_Pod_Medium_L")), node_ref(find("Muzzle_Pod_Medium_R"))};
        r.ammo = r.max = 2 * sheet.pod_medium;
        pilot_weapons.push_back(std::move(r));
        HeliWeapon h;
        h.name = "WPN_HEAVY";
        h.rockets = true;
        h.heavy = true;
        h.rate = 1.0f;
        for (const HeliArmsSheet::HeavyBody& b : sheet.heavy_bodies)
            if (eng::Node3D* n = find(b.node)) h.bodies.push_back(n);
        // Without visible rocket bodies on the model the heavy rockets leave from pod muzzles,
        // with the sheet's count for two pods.
        if (h.bodies.empty()) {
            h.muzzles = {node_ref(find("Muzzle_Pod_Heavy_L")), node_ref(find("Muzzle_Pod_Heavy_R"))};
            h.ammo = h.max = 2 * sheet.pod_heavy;
        } else {
            // Each body found is one round, which lets fire() derive the body from the rounds
            // already spent.
            h.ammo = h.max = int(h.bodies.size());
        }
        pilot_weapons.push_back(std::move(h));
    }
    // The loop sounds: a door gun's at the gun, the pilot's under the nose.
    auto loop = [&heli](const std::string& seat, const char* file, const eng::Vec3& at) {
        const std::string name = "Snd_gun_" + seat;
        eng::AudioPlayer3D* p = nullptr;
        // An earlier setup may have left this player on the helicopter; taking it again avoids a
        // second one of the same name.
        for (const auto& c : heli.children())
            if (c->name() == name) p = dynamic_cast<eng::AudioPlayer3D*>(c.get());
        if (!p) p = heli.add<eng::AudioPlayer3D>(name);
        p->set_position(at);
        if (p->load(std::string("assets/sounds/") + file + ".wav")) {
            p->set_loop(true);
            p->set_reference_distance(25.0f);
            p->set_max_db(8.0f);
        }
        return p;
    };
    _snd.clear();
    for (auto& [id, w] : guns) {
        const eng::Node3D* n = w.node.get();
        // The sound's place is the gun's position in the helicopter's frame, because the player is
        // a child of the helicopter.
        _snd[id] = loop(id, "minigun_loop", n ? ModelKit::rel(&heli, n).origin : eng::Vec3(0.0f));
    }
    if (!pilot_weapons.empty()) _snd["pilot"] = loop("pilot", "mg_loop", eng::Vec3(0.0f, 1.0f, PILOT_SOUND_Z));
}

// ---- seats and selection

bool HeliArms::gunner_works() const {
    // True when an attack helicopter has its chin turret and someone sits in the gunner's seat;
    // the turret then belongs to him and not to the pilot.
    if (!_heli || _heli->kind != "heli_attack" || pilot_weapons.empty() || pilot_weapons[0].name != "WPN_TURRET") return false;
    SeatPtr g = _heli->seat("gunner");
    return g && !g->free();
}

bool HeliArms::armed(const std::string& seat) const {
    if (seat == "gunner") return gunner_works();
    if (seat == "pilot") return !pilot_weapons.empty();
    return guns.count(seat) > 0;
}

void HeliArms::select(int n) {
    // An index outside the list is ignored and the current weapon stays selected.
    if (n >= 0 && n < int(pilot_weapons.size())) weapon_i = n;
}

const HeliWeapon* HeliArms::in_use(const std::string& seat) const {
    if (seat == "pilot") {
        if (pilot_weapons.empty()) return nullptr;
        size_t i = size_t(std::clamp(weapon_i, 0, int(pilot_weapons.size()) - 1));
        // The gunner has the turret: the pilot's turret key gives him the rockets.
        if (gunner_works() && i == 0 && pilot_weapons.size() > 1) i = 1;
        return &pilot_weapons[i];
    }
    // The gunner's weapon is the turret in the pilot's own list, so its state is the same object
    // whichever of the two uses it.
    if (seat == "gunner") return gunner_works() ? &pilot_weapons[0] : nullptr;
    auto it = guns.find(seat);
    return it == guns.end() ? nullptr : &it->second;
}

HeliWeapon* HeliArms::in_use(const std::string& seat) {
    // Reuses the const lookup so both overloads choose alike; dropping const is legal because this
    // object is not const here.
    return const_cast<HeliWeapon*>(static_cast<const HeliArms*>(this)->in_use(seat));
}

void HeliArms::set_trigger(const std::string& seat, bool on, const eng::Vec3& aim) {
    if (!finite(aim)) return;
    // Two reports of one seat in a tick: a held one wins over a released one.
    if (auto it = _trig.find(seat); it != _trig.end() && it->second.on && !on) return;
    // On a wrecked helicopter the report is still stored, but as released, so tick() silences the
    // gun through its usual path.
    _trig[seat] = Trigger{on && _heli && !_heli->wrecked(), aim, _clock};
}

void HeliArms::remote_trigger(const std::string& seat, bool on, const eng::Vec3& aim) {
    if (!finite(aim) || !armed(seat)) return;
    // The newest report replaces the last and is stamped with the local clock, from which tick()
    // judges its age.
    _remote[seat] = Trigger{on, aim, _clock};
}

std::optional<LookLimits> HeliArms::look_limits(const std::string& seat) const {
    if (auto it = guns.find(seat); it != guns.end()) return LookLimits{it->second.yaw, it->second.el};
    // The gunner may look up to 0.6 rad whatever the turret's upper limit is; aim() still stops
    // the gun itself at its own range.
    if (seat == "gunner" && gunner_works()) return LookLimits{pilot_weapons[0].yaw, eng::Vec2(pilot_weapons[0].el.x, 0.6f)};
    return std::nullopt;
}

SeatHudState HeliArms::hud(const std::string& seat) const {
    SeatHudState s;
    if (guns.count(seat)) {
        s.weapon = "WPN_MINIGUN";
        // Miniguns and the turret report -1 in place of a round count.
        s.ammo = -1;
    } else if (seat == "gunner") {
        if (gunner_works()) {
            s.weapon = "WPN_TURRET";
            s.ammo = -1;
        }
    } else if (seat == "pilot") {
        if (const HeliWeapon* w = in_use("pilot")) {
            s.weapon = w->name;
            s.ammo = w->ammo;
            // The length of the weapon list is filled in for the pilot, the one seat that can
            // select.
            s.list = int(pilot_weapons.size());
        }
    }
    return s;
}

bool HeliArms::sounding(const std::string& seat) const {
    auto it = _loud.find(seat);
    return it != _loud.end() && it->second;
}

// ---- the tick

void HeliArms::rearm() {
    for (HeliWeapon& w : pilot_weapons) {
        // Also brings back the rocket bodies that fire() hid, so the model agrees with the
        // refilled count.
        w.ammo = w.max;
        for (auto& b : w.bodies)
            if (eng::Node3D* n = b.get()) n->set_visible(true);
    }
}

void HeliArms::sound(const std::string& seat, bool on) {
    // A seat other than the pilot's sounds its own gun; the gunner's turret is the pilot's loop.
    const std::string key = seat == "gunner" ? "pilot" : seat;
    // A new key starts as false, so silencing a seat that never sounded ends at the next line.
    // Acting on changes alone keeps play() from being called afresh each tick.
    bool& loud = _loud[key];
    if (loud == on) return;
    // Recorded before the player is looked up, so sounding() reports the gun's state even when
    // there is no sound to play.
    loud = on;
    auto it = _snd.find(key);
    eng::AudioPlayer3D* p = it == _snd.end() ? nullptr : it->second.get();
    if (!p) return;
    if (on && p->stream())
        p->play();
    else if (!on)
        p->stop();
}

void HeliArms::tick(double delta) {
    if (!_heli) return;
    // A negative or non-finite step counts as zero; a NaN would otherwise stay in the clock and in
    // the cooldowns.
    const float dt = std::isfinite(delta) ? float(std::max(delta, 0.0)) : 0.0f;
    _clock += dt;
    // 1. Rearm after standing still on the ground long enough.
    parked_t = _heli->parked() ? parked_t + dt : 0.0f;
    // The timer keeps running while parked, so past the limit the weapons are refilled every tick
    // until the helicopter stops being parked.
    if (parked_t > REARM_AFTER) rearm();
    // 2. Another peer's gunner: aim and sound only; his own peer fires.
    for (auto it = _remote.begin(); it != _remote.end();) {
        const std::string seat = it->first;
        const Trigger& t = it->second;
        // Reports from a peer are kept between ticks and expire by age, so a lost release cannot
        // leave a gun sounding forever.
        const bool live = _clock - t.at < REMOTE_LIVE;
        HeliWeapon* w = in_use(seat);
        if (!w || !live) {
            sound(seat, false);
            // A stale report is dropped; a fresh one whose seat has no weapon at the moment stays
            // and is tried again next tick.
            it = live ? std::next(it) : _remote.erase(it);
            continue;
        }
        if (w->node.valid() && w->limited) aim(*w, t.aim);
        // Rockets have no loop, so selecting them leaves the gun silent even with the trigger
        // held.
        sound(seat, t.on && !w->rockets);
        ++it;
    }
    // 3. The triggers stored since the last tick.
    for (const auto& [seat, t] : _trig) {
        HeliWeapon* w = in_use(seat);
        if (!w) continue;
        if (w->node.valid() && w->limited) aim(*w, t.aim);
        bool may = t.on && w->has_rounds();
        // The loop follows the permission to fire and not the single shots, so it runs on through
        // the pauses between rounds.
        sound(seat, may && !w->rockets);
        // The cooldown keeps its overshoot while the gun fires, so a rate above half the
        // tick rate is kept; a fresh pull starts from zero.
        float& cool = _cool[seat];
        cool -= dt;
        // While the gun may not fire, waiting time cannot build up below zero, which would
        // otherwise be paid out as a burst on the next pull.
        if (!may) cool = std::max(0.0f, cool);
        // More than one round may leave in a tick. At 50 rounds a second and a tick of 1/30 s, the
        // cooldown goes from 0 to -0.033, then by 0.02 a shot to -0.013 and 0.007: two rounds,
        // with the rest carried over.
        while (may && cool <= 0.0f) {
            cool += 1.0f / std::max(w->rate, 0.01f);
            // A failed shot ends the loop but its waiting time is already added, so the next try
            // comes after a normal interval.
            if (!fire(*w, t.aim)) break;
            // Checked after each round, so a magazine that runs dry in mid-tick stops at its last
            // round.
            may = w->has_rounds();
        }
    }
    // A seat that stopped reporting (its occupant left) falls silent.
    for (auto& [seat, loud] : _loud)
        if (loud && seat != "pilot" && !_trig.count(seat) && !_remote.count(seat)) sound(seat, false);
    // Pilot and gunner share this loop, so it stops here once neither of them has a local or a
    // remote report.
    if (sounding("pilot") && !_trig.count("pilot") && !_trig.count("gunner") && !_remote.count("pilot") && !_remote.count("gunner"))
        sound("pilot", false);
    // Has to come before the triggers are cleared, since it compares them with what the peers were
    // last told.
    tell_peers();
    // 4. Levels are reported afresh every tick.
    _trig.clear();
}

void HeliArms::tell_peers() {
    NetLink* net = NetLink::online_of(_heli);
    const int eid = net ? net->eid_of(_heli) : 0;
    // Without a network link, or with an id of 0 for this helicopter, there is nobody to tell.
    if (!eid) return;
    World* w = World::of(_heli);
    const LocalPlayer* lp = w ? w->local_player.get() : nullptr;
    // The names are copied out first because the loop below adds entries to _told.
    std::vector<std::string> seats;
    for (const auto& [seat, t] : _trig) seats.push_back(seat);
    // Seats told about earlier but silent this tick are included, so that their release is sent
    // too.
    for (const auto& [seat, t] : _told)
        if (!_trig.count(seat)) seats.push_back(seat);
    for (const std::string& seat : seats) {
        auto t = _trig.find(seat);
        const bool on = t != _trig.end() && t->second.on;
        Trigger& told = _told[seat];
        // A change goes out at once and a held trigger is repeated every TELL_EVERY, which
        // refreshes its age at the other end; a release is sent a single time.
        if (on == told.on && (!on || _clock - told.at < TELL_EVERY)) continue;
        // Only this peer's own player speaks for his seat; the others' peers speak for theirs.
        SeatPtr s = _heli->seat(seat);
        // Just the on reports need this test: a release gets this far only if an on was sent from
        // here before, and it must still go out after the player has left the seat.
        if (on && (!s || !lp || dynamic_cast<const LocalPlayer*>(s->who.get()) != lp)) continue;
        // With no report this tick, the release repeats the last aim sent.
        const eng::Vec3 aim = t != _trig.end() ? t->second.aim : told.aim;
        net->queue_fx("hgun", eng::Variant(eng::Variant::Dict{
                                  {"e", int64_t(eid)}, {"s", seat}, {"on", on}, {"a", Weapons::v3a(aim)}}));
        told = Trigger{on, aim, _clock};
    }
}

// Points a gun at a world position by yaw and elevation from its rest pose, each held within the
// gun's own limits.
void HeliArms::aim(HeliWeapon& w, const eng::Vec3& at) {
    eng::Node3D* n = w.node.get();
    const auto* parent = n ? dynamic_cast<const eng::Node3D*>(n->parent()) : nullptr;
    if (!n || !parent) return;
    // The pivot is the rest position in the parent's frame, whatever the parent's pose.
    const eng::Vec3 rel = parent->global_transform().orthonormalized().xform_inv(at) - w.rest.origin;
    // Yaw is measured from +Z toward +X: a target at (1, 0, 1) from the pivot gives 0.785 rad
    // before clamping.
    const float yaw = std::clamp(std::atan2(rel.x, rel.z), w.yaw.x, w.yaw.y);
    const float el = std::clamp(std::atan2(rel.y, std::sqrt(rel.x * rel.x + rel.z * rel.z)), w.el.x, w.el.y);
    // A positive turn about X tips +Z downward, hence the minus sign for elevation. Starting from
    // the rest basis each time keeps errors from adding up over the ticks.
    n->set_transform(eng::Transform(turn(eng::Vec3(0, 1, 0), yaw) * turn(eng::Vec3(1, 0, 0), -el) * w.rest.basis, w.rest.origin));
}

// Shoots one round and returns whether it left; on false no ammunition has been spent.
bool HeliArms::fire(HeliWeapon& w, const eng::Vec3& at) {
    eng::Node* world = _heli->parent();
    if (!world) return false;
    eng::Node3D* from = nullptr;
    if (!w.bodies.empty()) {
        // Rounds already spent pick the body: with four bodies, 4 rounds left gives index 0 and 3
        // left gives index 1. The clamp keeps the index valid if the counts ever disagree.
        const int i = std::clamp(w.max - w.ammo, 0, int(w.bodies.size()) - 1);
        from = w.bodies[size_t(i)].get();
    } else if (!w.muzzles.empty()) {
        // The counter is shared by the weapons and moves on even if this muzzle turns out missing,
        // so the next try takes the following one.
        from = w.muzzles[size_t(muzzle_n % int(w.muzzles.size()))].get();
        ++muzzle_n;
    }
    if (!from) return false;
    const eng::Transform body = _heli->global_transform().orthonormalized();
    const eng::Transform ft = from->global_transform().orthonormalized();
    // The helicopter's own id goes along with each projectile as the one to skip.
    const std::vector<uint64_t> skip{_heli->instance_id()};
    if (w.rockets) {
        const eng::Vec3 nose = glm::normalize(body.basis[2]);
        const eng::Vec3 dir = clamp_to_cone(nose, at - ft.origin, ROCKET_CONE);
        if (!w.bodies.empty()) {
            Rocket::launch(world, ft.origin, dir, _heli->linear_velocity(), true, skip, false, from);
            // The body's pose was read and the rocket launched before hiding it; rearm() shows it
            // again.
            from->set_visible(false);
        } else {
            // Starts 1.2 ahead of the muzzle along the corrected direction, not along the pod.
            Rocket::launch(world, ft.origin + dir * 1.2f, dir, _heli->linear_velocity(), w.heavy, skip);
        }
        if (w.ammo > 0) --w.ammo;
        return true;
    }
    eng::Vec3 dir;
    // Fixed and limited guns shoot along the barrel's real +Z, so a gun held at its stop fires
    // where it points and not at the target beyond its reach. Other guns shoot straight from
    // muzzle to aim point.
    if (const eng::Node3D* f = w.fixed.get())
        dir = f->global_transform().orthonormalized().basis[2];
    else if (const eng::Node3D* n = w.node.get(); n && w.limited)
        dir = n->global_transform().orthonormalized().basis[2];
    else
        dir = at - ft.origin;
    // An aim point at the muzzle gives no direction, so the nose is used; a NaN length fails this
    // test too.
    if (!(glm::length(dir) > 1e-6f)) dir = body.basis[2];
    dir = glm::normalize(dir);
    std::uniform_real_distribution<float> u(-SPREAD, SPREAD);
    // The offsets are drawn per axis and change the length, so the direction is normalised again.
    dir = glm::normalize(dir + eng::Vec3(u(_rng), u(_rng), u(_rng)));
    ++shots;
    Weapons::bullet(world, ft.origin, dir, w.dmg, skip, shots % 3 == 0);
    if (w.ammo > 0) --w.ammo;
    return true;
}

// ---- the reflector sight

void HeliArms::make_sight() {
    // Needs setup() to have run and a pilot seat with an eye node; otherwise no sight is made and
    // update_sight() does nothing.
    if (!_heli || pilot_weapons.empty()) return;
    SeatPtr p = _heli->seat("pilot");
    const eng::Node3D* eye = p ? p->eye.get() : nullptr;
    if (!eye) return;
    const eng::Vec3 at = ModelKit::rel(_heli, eye).origin + eng::Vec3(0.0f, 0.0f, SIGHT_D);
    // The rocket cone's radius at the glass's distance from the eye, plus 8 percent, so the cone's
    // edge falls inside the glass.
    const float r = std::tan(ROCKET_CONE) * SIGHT_D * 1.08f;
    auto glass = std::make_shared<eng::Material>();
    glass->unshaded = true;
    glass->transparency = eng::Material::Transparency::Alpha;
    glass->set_double_sided(true);
    glass->render_priority = 10;
    glass->receive_shadows = false;
    glass->fog = false;
    glass->albedo = eng::Color(1.0f);
    if (eng::SceneTree* tree = _heli->tree()) glass->albedo_texture = HeliReticle::texture(*tree);
    auto* g = _heli->add<eng::MeshInstance>("ReflectorSight", eng::Mesh::quad(eng::Vec2(2.0f * r), glass));
    g->cast_shadow = eng::MeshInstance::Shadow::Off;
    // The quad faces +Z; the pilot looks along +Z at its back.
    g->set_transform(eng::Transform(turn(eng::Vec3(0, 1, 0), eng::PI), at));
    // Glass and bar start hidden; update_sight() decides when they appear.
    g->set_visible(false);
    _glass = g;
    auto dark = eng::Material::standard(eng::Color(0.05f, 0.05f, 0.045f, 1.0f), 0.6f);
    auto* b = _heli->add<eng::MeshInstance>("ReflectorSightBar", eng::Mesh::box(eng::Vec3(1.3f * r, 0.018f, 0.05f), dark));
    // Half the glass (r), a gap of 0.012 and half the bar's height of 0.018 put the bar's top just
    // under the glass.
    b->set_position(at - eng::Vec3(0.0f, r + 0.012f + 0.009f, 0.0f));
    b->set_visible(false);
    _bar = b;
}

void HeliArms::update_sight() {
    eng::Node3D* g = _glass.get();
    if (!g || !_heli) return;
    bool on = false;
    World* w = World::of(_heli);
    const LocalPlayer* lp = w ? w->local_player.get() : nullptr;
    SeatPtr p = _heli->seat("pilot");
    // Shown to the local player alone, while he sits in the pilot's seat in first person and the
    // helicopter is not wrecked; any other view or occupant hides it.
    if (lp && p && p->who.valid() && !_heli->wrecked())
        on = dynamic_cast<const LocalPlayer*>(p->who.get()) == lp && lp->first_person();
    if (g->visible() != on) g->set_visible(on);
    if (eng::Node3D* b = _bar.get(); b && b->visible() != on) b->set_visible(on);
}

}  // namespace game
