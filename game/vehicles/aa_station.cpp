/*
 * Passes a seat's trigger to the gun mount by one of two routes. Where the mount is not remote,
 * set_trigger calls it directly; on a copy set_trigger just notes the request, and the next frame,
 * through tell, sends it as an "hgun" effect. The carrier must call make first, because the calls
 * that drive the mount do nothing while its reference is empty. It must also keep calling frame,
 * or a copy's noted trigger is not sent.
 */
#include "game/vehicles/aa_station.h"

#include "engine/core/scene_tree.h"
#include "game/combat/aa_mount.h"
#include "game/combat/weapons.h"
#include "game/core/local_player.h"
#include "game/core/model_kit.h"
#include "game/core/net_link.h"
#include "game/core/world.h"

namespace game {

AAMount* AAStation::make(eng::Node3D* carrier, eng::Node3D* gun_model) {
    auto* m = carrier->add<AAMount>();
    m->setup(carrier, gun_model, ModelKit::sheet("aa_gun"));
    mount = m;
    return m;
}

bool AAStation::offers(VehicleOp op) {
    switch (op) {
        case VehicleOp::Armed:
        case VehicleOp::SetTrigger:
        case VehicleOp::RemoteTrigger:
        case VehicleOp::LookLimits:
        case VehicleOp::SeatView:
        case VehicleOp::SeatHud:
            return true;
        default:
            return false;
    }
}

void AAStation::set_trigger(eng::Node3D* carrier, const VehicleInterface& vi, const std::string& seat, bool on,
                            const eng::Vec3& aim) {
    AAMount* m = mount.get();
    if (!m || !vi.armed(seat)) return;
    if (!m->remote) {
        m->set_trigger(on, aim);
        return;
    }
    // A copy: only this peer's own player speaks for his seat, to the peer that runs the gun.
    World* w = World::of(carrier);
    const LocalPlayer* lp = w ? w->local_player.get() : nullptr;
    SeatPtr s = vi.seat(seat);
    // An empty seat casts to null and cannot match, since lp was checked first; a seat held by
    // someone else is dropped the same way.
    if (!lp || !s || dynamic_cast<const LocalPlayer*>(s->who.get()) != lp) return;
    // Returning here also keeps the aim of the held report, so a press and release within one
    // frame still reaches the other peer.
    if (_asked && _asked_on && !on) return;
    _asked = true;
    _asked_on = on;
    _asked_seat = seat;
    _asked_aim = aim;
}

void AAStation::tell(eng::Node3D* carrier) {
    // A frame without a request counts as released, so a gunner who leaves his seat ends the fire
    // with one last report.
    const bool on = _asked && _asked_on;
    const bool asked = _asked;
    _asked = false;
    NetLink* net = NetLink::online_of(carrier);
    const int eid = net ? net->eid_of(carrier) : 0;
    if (!eid || (!asked && !_told_on)) return;
    const double now = carrier->tree() ? carrier->tree()->time() : 0.0;
    // A change goes out at once, a held trigger at intervals: sent at 5.00 s, it is skipped at
    // 5.05 and sent again at 5.12.
    if (on == _told_on && (!on || now - _told_at < TELL_EVERY)) return;
    net->queue_fx("hgun", eng::Variant(eng::Variant::Dict{
                              {"e", int64_t(eid)}, {"s", _asked_seat}, {"on", on}, {"a", Weapons::v3a(_asked_aim)}}));
    _told_on = on;
    _told_at = now;
}

void AAStation::remote_trigger(const VehicleInterface& vi, const std::string& seat, bool on, const eng::Vec3& aim) {
    if (AAMount* m = mount.get(); m && vi.armed(seat)) m->hold_trigger(on, aim);
}

void AAStation::stop() {
    if (AAMount* m = mount.get()) {
        // Both ways in have to be cleared, the held word of a remote gunner and the local trigger;
        // the mount's own position merely fills the aim argument.
        m->hold_trigger(false, m->global_position());
        m->set_trigger(false, m->global_position());
    }
}

std::optional<LookLimits> AAStation::look_limits(const std::string& seat) {
    if (seat != "gunner") return std::nullopt;
    return LookLimits{eng::Vec2(-1000.0f, 1000.0f), eng::Vec2(PITCH_LOW, PITCH_HIGH)};
}

std::optional<SeatView> AAStation::seat_view(const VehicleInterface& vi, const std::string& seat) const {
    const AAMount* m = vi.armed(seat) ? mount.get() : nullptr;
    const std::optional<eng::Vec3> at = m ? m->sight_origin() : std::nullopt;
    if (!at) return std::nullopt;
    return SeatView{*at, AAMount::SIGHT_FOV};
}

SeatHudState AAStation::seat_hud(const VehicleInterface& vi, const std::string& seat) {
    SeatHudState s;
    if (!vi.armed(seat)) return s;
    s.weapon = AAMount::WEAPON;
    s.ammo = -1;
    return s;
}

void AAStation::fill(VehicleNetState& s) const {
    if (const AAMount* m = mount.get()) {
        s.axes[3] = m->firing ? 1.0f : 0.0f;
        const auto mv = m->net_movers();
        // This replaces the whole list, so movers written earlier by the carrier do not survive.
        s.movers = {mv[0], mv[1]};
    }
}

void AAStation::apply(const VehicleNetState& s) {
    if (AAMount* m = mount.get()) m->net_apply(s.movers, s.axes[3] > 0.5f);
}

void AAStation::set_puppet(bool on) {
    if (AAMount* m = mount.get()) m->set_remote(on);
    // Forgetting the last report keeps a later change of role from sending a release for a trigger
    // of the earlier one.
    _told_on = _asked = false;
}

void AAStation::frame(eng::Node3D* carrier, const VehicleInterface& vi) {
    AAMount* m = mount.get();
    if (!m) return;
    World* w = World::of(carrier);
    const LocalPlayer* lp = w ? w->local_player.get() : nullptr;
    eng::Node3D* eye = nullptr;
    for (const SeatPtr& s : vi.seat_list())
        if (s && lp && s->who.valid() && dynamic_cast<const LocalPlayer*>(s->who.get()) == lp && vi.armed(s->id)) {
            eye = s->eye.get();
            break;
        }
    m->sight_frame(eye, lp && lp->first_person());
    if (m->remote) tell(carrier);
}

}  // namespace game
