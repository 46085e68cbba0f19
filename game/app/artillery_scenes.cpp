/*
 * Stages a rocket salvo for a spectator. The coroutine places the player beside the battery, gives
 * the fire order after a pause, polls the launchers until they have all come to rest, and then
 * moves the player near the target to see the result. The target is a point ahead of the first
 * truck unless the "salvo" switch gives coordinates.
 */
#include "game/app/artillery_scenes.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/strfmt.h"
#include "engine/core/task.h"
#include "game/combat/artillery.h"
#include "game/combat/rocket_launcher.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/player/camera_rig.h"
#include "game/player/player.h"
#include "game/vehicles/rocket_truck.h"

namespace game {

namespace {

// Metres from the middle of the battery to the default target.
constexpr float AHEAD = 1100.0f;

// Stands the player on the ground at `from`, looking at `at`.
void look_from(World& w, const eng::Vec3& from, const eng::Vec3& at) {
    Player* p = w.player.get();
    if (!p) return;
    // Heights below zero are raised to it, plus a 0.1 m margin: from.y = -4 puts the feet at 0.1.
    const eng::Vec3 feet(from.x, std::max(from.y, 0.0f) + 0.1f, from.z);
    const eng::Vec3 d = at - (feet + eng::Vec3(0, Player::EYE, 0));
    // Yaw 0 looks along -Z, hence both signs; a target straight along +X gives -pi/2.
    p->place(feet, std::atan2(-d.x, -d.z));
    // Pitch stops at about 83 degrees either way, short of straight up or down.
    p->pitch = std::clamp(std::atan2(d.y, std::hypot(d.x, d.z)), -1.45f, 1.45f);
    if (auto* rig = w.rig.get()) rig->place_now(0.0);
}

// Leaves out trucks without a launcher and those whose launcher is a missile one.
std::vector<RocketTruck*> trucks_of(World& w) {
    std::vector<RocketTruck*> out;
    for (const auto& v : w.launchers)
        if (auto* t = dynamic_cast<RocketTruck*>(v.get()); t && t->launcher() && !t->launcher()->is_missile())
            out.push_back(t);
    return out;
}

// The states in which the watch scene goes on waiting; any other state counts as finished.
bool moving(const RocketLauncher& l) {
    const auto s = l.state();
    return s == Launcher::State::Deploy || s == Launcher::State::Raise || s == Launcher::State::Turn ||
           s == Launcher::State::Fire;
}

std::string text_of(const FireOrderResult& r) {
    return eng::strfmt("пущено %d, отказ %d, чужих %d, передано %d", {r.fired, r.out, r.other, r.sent});
}

eng::Task watch_scene(World* w) {
    co_await eng::ticks(1);
    std::vector<RocketTruck*> trucks = trucks_of(*w);
    if (trucks.empty()) {
        eng::Log::warn("SWITCHES: --watch: no rocket truck");
        co_return;
    }
    const eng::Transform a = trucks.front()->global_transform().orthonormalized();
    const eng::Transform b = trucks.back()->global_transform().orthonormalized();
    // Midpoint of the first and last truck in the list; with a single truck it is that truck's own
    // position.
    const eng::Vec3 m = (a.origin + b.origin) * 0.5f;
    const eng::Vec3 f = glm::normalize(a.basis[2]), s = glm::normalize(a.basis[0]);
    eng::Vec3 target = m + f * AHEAD;
    if (w->switches().has("salvo")) {
        const auto xz = w->switches().positions("salvo");
        // Both coordinates must be present, otherwise the default target stands. The zero height
        // is a placeholder, as ground_at() is asked for the point before firing.
        if (xz.size() >= 2 && xz[0] && xz[1]) target = eng::Vec3(float(*xz[0]), 0.0f, float(*xz[1]));
    }
    // 30 m to the side and 22 m behind, so about 37 m from the battery's middle.
    look_from(*w, m - s * 30.0f - f * 22.0f, m + eng::Vec3(0, 2.5f, 0));
    co_await eng::seconds(4.0);

    std::vector<eng::NodeRef<RocketTruck>> refs;
    std::vector<eng::Node3D*> bodies;
    // Collected again because trucks may have gone during the four-second wait. The raw pointers
    // in bodies serve only the order below, while refs stay usable across later waits.
    for (RocketTruck* t : trucks_of(*w)) {
        refs.emplace_back(t);
        bodies.push_back(t);
    }
    const eng::Vec3 ground = artillery::ground_at(*w, target.x, target.z);
    const FireOrderResult r = artillery::order(*w, bodies, ground, 3);
    eng::Log::info("залп: " + text_of(r) + eng::strfmt(" в (%d, %d)", {int(std::lround(ground.x)), int(std::lround(ground.z))}));

    for (;;) {
        bool any = false;
        // A destroyed truck no longer counts as moving, so it cannot hold up the scene.
        for (const auto& t : refs)
            if (t.valid() && t->launcher() && moving(*t->launcher())) any = true;
        if (!any) break;
        co_await eng::ticks(1);
    }
    co_await eng::seconds(5.0);
    eng::Vec3 line = ground - m;
    line.y = 0.0f;
    // A level direction at right angles to the line of fire: firing along +Z gives -X. If the
    // target lies on the battery itself there is no line to normalize, and the truck's side axis
    // is used.
    const eng::Vec3 across =
        glm::length(line) > 1e-3f ? glm::normalize(glm::cross(glm::normalize(line), eng::Vec3(0, 1, 0))) : s;
    look_from(*w, ground + across * 200.0f, ground + eng::Vec3(0, 12.0f, 0));
    eng::Log::info("СЦЕНА watch: залп окончен");
}

}  // namespace

void ArtilleryScenes::run(World& w) {
    if (!w.switches().has("watch")) return;
    w.scene().start(watch_scene(&w));
}

}  // namespace game
