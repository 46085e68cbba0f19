/*
 * Puts the player in the front seat of a base helicopter picked by the heli switch and, with
 * helifire, keeps its rockets firing at a building. The run stage checks the switch value and
 * starts a task on the scene. One tick later the task finds the helicopter, seats the player and
 * sets his look. It then waits inside the firing loop for as long as the helicopter exists.
 */
#include "game/app/heli_scenes.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/core/log.h"
#include "engine/core/strfmt.h"
#include "engine/core/task.h"
#include "game/combat/structures.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/vehicles/helicopter.h"

namespace game {

namespace {

// The nearest standing building to a point: a point 3 m up its middle, none without one.
std::optional<eng::Vec3> nearest_building(World& w, const eng::Vec3& from) {
    // Records that are no longer live are skipped, and on equal distances the earlier record
    // stays.
    const Structures* st = Structures::of(&w.scene());
    if (!st) return std::nullopt;
    std::optional<eng::Vec3> best;
    for (const Structures::Record& r : st->list) {
        if (!r.live()) continue;
        const eng::Vec3 at = r.model->global_position() + eng::Vec3(0.0f, 3.0f, 0.0f);
        if (!best || glm::length(at - from) < glm::length(*best - from)) best = at;
    }
    return best;
}

// The helicopter turns on its spot to face the nearest building and its pilot fires the
// rockets at it, pod after pod, for as long as the scene runs (the pods refill on the ground).
eng::Task heli_fire(World* w, Helicopter* heli) {
    // The loop asks this reference again after every wait, so it ends once the helicopter is gone
    // instead of using a stale pointer.
    eng::NodeRef<Helicopter> ref(heli);
    // The target is chosen once, before the loop, and stays the same point even if that building
    // falls.
    const std::optional<eng::Vec3> target = nearest_building(*w, heli->global_position());
    if (!target) {
        eng::Log::warn("SWITCHES: --helifire: no building to fire at");
        co_return;
    }
    const eng::Vec3 o = heli->global_position();
    // This yaw turns the +z axis toward the target: a building due +x gives atan2(positive, 0), a
    // quarter turn. The new basis holds yaw alone, so any tilt the helicopter had is dropped.
    const float yaw = std::atan2(target->x - o.x, target->z - o.z);
    heli->set_global_transform(eng::Transform(eng::Mat3(glm::mat3_cast(glm::angleAxis(yaw, eng::Vec3(0, 1, 0)))), o));
    heli->select_weapon(1);
    eng::Log::info(eng::strfmt("СЦЕНА helifire: ракеты по постройке в %.0f м", {double(glm::length(*target - o))}));
    while (Helicopter* h = ref.get()) {
        h->set_trigger("pilot", true, *target);
        co_await eng::ticks(1);
    }
}

eng::Task heli_scene(World* w, std::string kind) {
    co_await eng::ticks(1);
    Helicopter* h = nullptr;
    // There is no break, so with several helicopters of the kind the last in the list is taken.
    for (const auto& v : w->helis)
        if (auto* c = dynamic_cast<Helicopter*>(v.get()); c && c->kind == kind) h = c;
    Player* p = w->player.get();
    if (!h || !p || h->seat_list().empty()) {
        eng::Log::warn("SWITCHES: --heli: no base helicopter " + kind);
        co_return;
    }
    if (!PlayerSeats::seat_player(*w, h, h->seat_list().front())) {
        eng::Log::warn("SWITCHES: --heli: the pilot's seat is taken");
        co_return;
    }
    eng::Log::info("СЦЕНА heli: за штурвалом " + h->name());
    p->yaw = 0.0f;
    p->pitch = -0.08f;
    // The switch is in degrees, yaw first, and a value left out keeps the default set above. For
    // 90,-20 the yaw becomes about 1.57 and the pitch about -0.35 rad. The clamp stops the pitch
    // short of straight up or down.
    if (w->switches().has("look")) {
        auto v = w->switches().positions("look");
        if (!v.empty() && v[0]) p->yaw = float(*v[0]) * eng::PI / 180.0f;
        if (v.size() >= 2 && v[1]) p->pitch = std::clamp(float(*v[1]) * eng::PI / 180.0f, -1.45f, 1.45f);
    }
    if (w->switches().has("helifire")) co_await heli_fire(w, h);
}

}  // namespace

void HeliScenes::run(World& w) {
    const Switches& sw = w.switches();
    if (!sw.has("heli")) return;
    std::string v = sw.value("heli");
    // A bare switch may read as empty or as "true". The value is then prefixed, so "attack" looks
    // for the kind "heli_attack".
    if (v.empty() || v == "true") v = "transport";
    if (v != "transport" && v != "attack" && v != "cargo") {
        eng::Log::warn("SWITCHES: --heli takes transport, attack or cargo");
        return;
    }
    w.scene().start(heli_scene(&w, "heli_" + v));
}

}  // namespace game
