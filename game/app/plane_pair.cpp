#include "game/app/plane_pair.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/vehicle_body.h"
#include "game/app/net_bot.h"
#include "game/combat/damage.h"
#include "game/core/world.h"
#include "game/net/net_player.h"
#include "game/net/net_world.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/vehicles/cargo_plane.h"

namespace game {

CargoPlane* PlanePair::plane() const {
    World* w = _bot.world();
    return w ? dynamic_cast<CargoPlane*>(w->plane.get()) : nullptr;
}

eng::Node3D* PlanePair::jeep(int i) const {
    World* w = _bot.world();
    return w && size_t(i) < w->jeeps.size() ? w->jeeps[size_t(i)].get() : nullptr;
}

void PlanePair::tick(double online, double in_room) {
    CargoPlane* p = plane();
    if (!p) return;
    if (_pilot) pilot_tick(p, online, in_room);
    else rider_tick(p, online);
}

void PlanePair::pilot_tick(CargoPlane* plane, double online, double in_room) {
    World& w = *_bot.world();
    NetWorld* net = _bot.net();
    Player* me = w.player.get();
    if (!me || !net) return;
    if (!_bot.seated_in()) {
        // Entering the room stands the player up at his spawn first: he goes a second later.
        if (_asked || !net->eid_of(plane) || in_room < 1.0) return;
        SeatPtr s = plane->seat("pilot");
        if (!s) return;
        _asked = true;
        if (s->enter.valid()) me->place(s->enter->global_position(), me->yaw);
        net->request_seat(plane, "pilot", true);
        return;
    }
    if (!_bot.seated_in(plane)) return;
    if (!_airborne && online > AIRBORNE_AT) {
        _airborne = true;
        const eng::Transform t = eng::Transform::from_yaw(eng::PI / 2.0f, eng::Vec3(-1500.0f, ALT, 0.0f));
        const eng::Vec3 v(SPEED, 0.0f, 0.0f);
        plane->set_global_transform(t);
        plane->set_linear_velocity(v);
        plane->set_angular_velocity(eng::Vec3(0.0f));
        plane->set_rpm(native::AircraftBody::IDLE_RPM + (1.0f - native::AircraftBody::IDLE_RPM) * THROTTLE);
        plane->wake();
        if (Damage* d = Damage::of(plane)) d->forget();
        const auto at = jeeps_at();
        for (int i = 0; i < 2; ++i) {
            auto* j = dynamic_cast<eng::RigidBody*>(jeep(i));
            if (!j) continue;
            j->set_global_transform(t * eng::Transform(at[size_t(i)]));
            j->set_linear_velocity(v);
            j->set_angular_velocity(eng::Vec3(0.0f));
            if (Damage* d = Damage::of(j)) d->forget();
        }
        _bot.say("самолёт в воздухе, два джипа в трюме");
    }
    if (_airborne) {
        plane->engine_on = true;
        plane->throttle = THROTTLE;
        plane->elevator = plane->aileron = plane->rudder = 0.0f;
    }
    measure(plane, online);
}

void PlanePair::rider_tick(CargoPlane* plane, double online) {
    World& w = *_bot.world();
    NetWorld* net = _bot.net();
    Player* me = w.player.get();
    if (!me || !net || !net->is_puppet(plane) || plane->global_position().y < LOW) {
        _high_t = online;
        return;
    }
    // The copy's jump into the air is still being smoothed for a moment: he steps in once it
    // flies steadily, and again should he have missed the cabin before the measuring.
    if (online - _high_t < SETTLE) return;
    if (!me->carrier.valid() && (!_placed || online < MEASURE_FROM)) {
        const eng::Transform t = plane->global_transform().orthonormalized();
        // Facing the plane's nose, in the cabin, moving with it.
        me->place(t.xform(rider_at()), std::atan2(t.basis[2].x, t.basis[2].z));
        me->velocity = NetWorld::velocity_of(plane);
        _placed = _just_placed = true;
        _bot.say("в кабине самолёта");
        return;
    }
    // Asked again while the copy's ramp stays shut: the relay passes the request only once it
    // believes he is in the plane, a few seconds after he stepped in. The copy shows the ramp
    // going only once it is half open, so the next request waits longer than that.
    if (online > RAMP_AT && online >= _ramp_next && plane->ramp_target < 0.5f && me->carrier.get() == plane) {
        _ramp_next = online + RAMP_AGAIN;
        // As the ramp key does: the plane's owner is asked to open it.
        PlayerSeats* s = me->seats.get();
        const bool asked = s && s->ramp_near();
        _bot.say(std::string("R — рампа") + (asked ? "" : " (не вышло)"));
    }
    measure(plane, online);
}

bool PlanePair::measuring(double online) const {
    const CargoPlane* p = plane();
    NetWorld* net = _bot.net();
    return p && net && p->global_position().y >= LOW && online >= MEASURE_FROM &&
           online <= _bot.seconds - MEASURE_STOP && !net->remote_players().empty();
}

void PlanePair::measure(CargoPlane* plane, double online) {
    if (!measuring(online)) return;
    // Where the plane is simulated, what rides it (stowed jeeps, the rider's copy) is placed at
    // its pose a tick ahead: measured in that frame, or its growing speed reads as a drift.
    eng::Transform t = plane->global_transform().orthonormalized();
    if (Player* me = _bot.world()->player.get(); me && !_bot.net()->is_puppet(plane)) t = me->predict(plane);
    if (!_recorded) {
        _recorded = true;
        for (int i = 0; i < 2; ++i)
            if (eng::Node3D* j = jeep(i)) _jeep0[size_t(i)] = t.xform_inv(j->global_position());
        return;
    }
    for (int i = 0; i < 2; ++i)
        if (eng::Node3D* j = jeep(i))
            _drift = std::max(_drift, double(glm::length(t.xform_inv(j->global_position()) - _jeep0[size_t(i)])));
    const eng::Node3D* who = nullptr;
    if (_pilot) {
        auto others = _bot.net()->remote_players();
        if (!others.empty()) who = others.front();
    } else {
        who = _bot.world()->player.get();
    }
    if (!who) return;
    // Only aboard, and once his copy has glided in: the way into the cabin is no step of his ride.
    if (!plane->cabin_contains(who->global_position())) {
        _has_prev = false;
        _aboard = 0;
        return;
    }
    if (++_aboard < ABOARD_TICKS) return;
    const eng::Vec3 local = t.xform_inv(who->global_position());
    if (_has_prev && !_just_placed) _steps.push_back(glm::length(local - _prev));
    _prev = local;
    _has_prev = true;
    _just_placed = false;
}

void PlanePair::frame(double online) {
    if (!_recorded || !measuring(online)) return;
    auto* j = dynamic_cast<eng::VehicleBody*>(jeep(0));
    if (!j || j->wheels().empty()) return;
    const eng::Node3D* mesh = nullptr;
    for (const auto& c : j->wheels().front()->children())
        if ((mesh = dynamic_cast<const eng::Node3D*>(c.get()))) break;
    if (!mesh) return;
    const eng::Mat3 rel = glm::transpose(j->global_transform().orthonormalized().basis) *
                          mesh->global_transform().orthonormalized().basis;
    const eng::Quat q = glm::normalize(glm::quat_cast(rel));
    if (_has_wheel) {
        const float d = std::min(1.0f, std::abs(glm::dot(q, _wheel_prev)));
        _wheel += glm::degrees(2.0 * std::acos(double(d)));
    }
    _wheel_prev = q;
    _has_wheel = true;
}

bot::PlaneCheck PlanePair::check() const {
    bot::PlaneCheck c;
    c.nick = _bot.nick;
    c.role = _bot.role;
    const CargoPlane* p = plane();
    World* w = _bot.world();
    Player* me = w ? w->player.get() : nullptr;
    c.alt = p ? double(p->global_position().y) : -1.0;
    c.ramp = p ? double(p->ramp_open) : 0.0;
    c.ramp_target = p ? double(p->ramp_target) : 0.0;
    c.jeep_drift = _drift;
    c.wheel_turn = _wheel;
    c.steps = _steps;
    c.in_cabin = _pilot || (p && me && me->carrier.get() == p);
    c.players = _bot.players();
    return c;
}

}  // namespace game
