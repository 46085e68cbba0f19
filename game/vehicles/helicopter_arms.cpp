// The helicopter's weapon operations, forwarded to its HeliArms.
#include "game/core/model_kit.h"
#include "game/vehicles/helicopter.h"

namespace game {

namespace {

// Steps the weapons every physics tick, also while the network has switched a copy's own
// body step off: a gunner aboard another peer's helicopter fires from here.
class HeliArmsTick : public eng::Node {
public:
    static constexpr int PRIORITY = 5;  // after the seats have reported their triggers
    HeliArmsTick() : eng::Node("ArmsTick") {
        set_physics_process_priority(PRIORITY);
        set_physics_process(true);
    }

protected:
    void _physics_process(double delta) override {
        if (auto* h = dynamic_cast<Helicopter*>(parent())) h->arms.tick(delta);
    }
};

}  // namespace

void Helicopter::make_arms() {
    arms.setup(*this, HeliArmsSheet::parse(ModelKit::sheet(kind)));
    arms.make_sight();
    add<HeliArmsTick>();
}

bool Helicopter::arms_offer(VehicleOp op) const {
    switch (op) {
        case VehicleOp::Armed:
        case VehicleOp::SetTrigger:
        case VehicleOp::RemoteTrigger:
        case VehicleOp::SelectWeapon:
        case VehicleOp::LookLimits:
        case VehicleOp::SeatHud:
            return !arms.pilot_weapons.empty() || !arms.guns.empty();
        default:
            return false;
    }
}

bool Helicopter::armed(const std::string& seat) const { return arms.armed(seat); }

void Helicopter::set_trigger(const std::string& seat, bool on, const eng::Vec3& aim) { arms.set_trigger(seat, on, aim); }

void Helicopter::remote_trigger(const std::string& seat, bool on, const eng::Vec3& aim) { arms.remote_trigger(seat, on, aim); }

void Helicopter::select_weapon(int n) { arms.select(n); }

std::optional<LookLimits> Helicopter::look_limits(const std::string& seat) const { return arms.look_limits(seat); }

SeatHudState Helicopter::seat_hud(const std::string& seat) const { return arms.hud(seat); }

void Helicopter::merge_arms_hud(VehicleHudState& h) const {
    const SeatHudState s = arms.hud("pilot");
    if (s.empty()) return;
    h.weapon = s.weapon;
    h.ammo = s.ammo;
    h.list = s.list;
}

}  // namespace game
