/*
 * Lifts the jeep with the player at the wheel, lets it fall from rest and follows it tick by tick.
 * The wait has two phases: first until the parachute opens, then until it is no longer open, with
 * the sink rate sampled on the way. The landing speed and attitude are then logged.
 */
#include "game/app/airdrop_scene.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/core/strfmt.h"
#include "engine/core/task.h"
#include "engine/physics/vehicle_body.h"
#include "game/app/jeep_scenes.h"
#include "game/combat/damage.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/player/player.h"
#include "game/vehicles/jeep.h"
#include "game/vehicles/vehicle_chute.h"

namespace game {

namespace {

// One touching wheel is enough, so a jeep landing tilted counts as down at first contact.
bool wheels_down(const Jeep& j) {
    for (const eng::VehicleWheel* w : j.wheels())
        if (w->in_contact()) return true;
    return false;
}

eng::Task airdrop(World* w, float height) {
    co_await eng::ticks(2);
    eng::NodeRef<Jeep> ref(dynamic_cast<Jeep*>(w->jeep.get()));
    Jeep* j = ref.get();
    VehicleChute* chute = j ? dynamic_cast<VehicleChute*>(j->find_child("Chute", false)) : nullptr;
    if (!chute) {
        eng::Log::warn("SWITCHES: --airdrop: no jeep with a parachute");
        co_return;
    }
    JeepScenes::take_wheel(*w, j);
    // Looking up a little from behind, so the canopy shows over the jeep.
    if (Player* p = w->player.get()) p->pitch = 0.9f;
    // The height is added to where the jeep stands, so it is not an altitude above zero: from y =
    // 12 a drop of 300 starts at 312.
    const eng::Vec3 at = j->global_position() + eng::Vec3(0.0f, height, 0.0f);
    j->set_global_position(at);
    j->set_linear_velocity(eng::Vec3(0.0f));
    j->set_angular_velocity(eng::Vec3(0.0f));
    if (Damage* d = Damage::of(j)) d->forget();
    eng::Log::info(eng::strfmt("СЦЕНА airdrop: джип с %.0f м в (%.0f, %.0f)", {double(height), double(at.x), double(at.z)}));
    bool opened = false;
    float sink = 0.0f;
    while (true) {
        co_await eng::ticks(1);
        // The jeep may vanish during any wait. This check also guards chute, a child found under
        // the jeep, so it must come before chute is used.
        if (!(j = ref.get())) co_return;
        if (!opened && chute->is_open()) {
            opened = true;
            eng::Log::info(eng::strfmt("ДЕСАНТ: купол раскрыт на %.0f м", {double(j->global_position().y)}));
        }
        if (!opened) continue;
        // Sampled only while no wheel touches, so it keeps the last airborne value instead of the
        // speed after the ground has braked the jeep. A vertical velocity of -6 is stored as 6.
        if (!wheels_down(*j)) sink = -j->linear_velocity().y;
        // Reached only once the canopy has been seen open, so the closed state before opening
        // cannot end the loop.
        if (!chute->is_open()) break;
    }
    // The vertical part of the jeep's up axis, which is the cosine of its tilt; above 0.9 means
    // within about 26 degrees of upright.
    const float up = j->global_transform().orthonormalized().basis[1].y;
    eng::Log::info(eng::strfmt("ДЕСАНТ: приземление %.1f м/с, %s", {double(sink), up > 0.9f ? "на колёса" : "на бок"}));
    co_await eng::seconds(VehicleChute::DRIFT_TIME + 0.5);
    eng::Log::info("ДЕСАНТ: купол сброшен");
}

}  // namespace

void AirdropScene::run(World& w) {
    const Switches& sw = w.switches();
    if (!sw.has("airdrop")) return;
    w.scene().start(airdrop(&w, float(sw.number("airdrop", HEIGHT))));
}

}  // namespace game
