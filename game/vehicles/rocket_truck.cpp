/*
 * Adds a rocket launcher to the truck and ties it to driving, weapon choice, HUD and network
 * state. The build must come first: it makes the launcher on the loaded model. Afterwards the
 * launcher is reached through a node reference, and the methods that use it check that it is still
 * there. The driving tick turns a fresh press of the fire control into a request to pick a target.
 */
#include "game/vehicles/rocket_truck.h"

#include <algorithm>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "game/combat/damage.h"
#include "game/combat/rocket_launcher.h"
#include "game/combat/sides.h"
#include "game/combat/smoke_screen.h"
#include "game/core/input_actions.h"
#include "game/core/model_kit.h"
#include "game/core/world.h"

namespace game {

RocketTruck::RocketTruck(std::string name) : Truck(std::move(name)) {}

void RocketTruck::build() {
    Jeep::build();
    // Online it travels as a wheeled body of its own sub-kind, the name its depot spot asks for.
    set_meta("net_sub", std::string("rocket_truck"));
    RocketLauncher* l = _make_launcher();
    l->unit_number = number;
    l->title_key = title_key;
    l->setup(this, model.get(), ModelKit::sheet(model_name));
    _launcher = l;
}

// Called from the build, not the constructor, so an override in a derived truck takes effect.
RocketLauncher* RocketTruck::_make_launcher() { return add<RocketLauncher>(); }

RocketLauncher* RocketTruck::launcher() const { return _launcher.get(); }

bool RocketTruck::offers(VehicleOp op) const { return op == VehicleOp::SelectWeapon || Truck::offers(op); }

void RocketTruck::select_weapon(int n) {
    // Salvos run from 0 to 3 and other numbers go to the nearer end, so 7 selects 3.
    if (RocketLauncher* l = _launcher.get()) l->set_salvo_index(std::clamp(n, 0, 3));
}

void RocketTruck::control(double delta) {
    Jeep::control(delta);
    RocketLauncher* l = _launcher.get();
    const InputActions* a = InputActions::of(this);
    eng::InputMap* in = tree() ? eng::InputMap::of(tree()) : nullptr;
    const bool modal = a && a->modal;
    if (!modal && in && in->is_action_just_pressed_tick("smoke")) SmokeScreen::try_fire(this, SMOKE_HEIGHT);
    // Deployed, or its jacks not yet up: the truck stands.
    if (l && l->busy()) {
        // Set after the base step, so whatever that step left in these two fields is overridden.
        drive_input = 0.0f;
        handbrake = true;
    }
    const bool fire = a && !modal && a->fire_held();
    if (fire && !_fire_was && !wrecked && !Damage::wrecked(this)) attack();
    // Stored also when the shot was refused, so holding the control asks once and not on each
    // tick.
    _fire_was = fire;
}

void RocketTruck::attack() {
    RocketLauncher* l = _launcher.get();
    if (!l || !l->ready_to_fire() || !Sides::own(this)) return;
    World* w = World::of(this);
    TargetPicker* map = w ? w->get<TargetPickers>().map.get() : nullptr;
    if (map) map->open_target({this});
}

VehicleHudState RocketTruck::hud_state() const {
    VehicleHudState s = Truck::hud_state();
    if (const RocketLauncher* l = _launcher.get()) s.launcher = l->hud();
    return s;
}

VehicleNetState RocketTruck::net_state() const {
    VehicleNetState s = Truck::net_state();
    if (const RocketLauncher* l = _launcher.get()) {
        const auto m = l->net_movers();
        s.movers.assign(m.begin(), m.end());
    }
    return s;
}

void RocketTruck::net_apply(const VehicleNetState& s) {
    Truck::net_apply(s);
    if (RocketLauncher* l = _launcher.get()) l->net_apply(s.movers);
}

}  // namespace game
