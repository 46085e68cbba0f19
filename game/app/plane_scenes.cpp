/*
 * Starts a coroutine that seats the player in the first seat of the world's plane, first lifting
 * the plane into level flight when "air" was given. run() reads the switches and hands the work
 * over; the scene waits a tick before it looks up the plane and the player, and ends with a
 * warning if either or the seat is missing.
 */
#include "game/app/plane_scenes.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/task.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/vehicles/cargo_plane.h"

namespace game {

namespace {

eng::Task fly_scene(World* w, bool air) {
    co_await eng::ticks(1);
    auto* plane = dynamic_cast<CargoPlane*>(w->plane.get());
    Player* p = w->player.get();
    if (!plane || !p || plane->seat_list().empty()) {
        eng::Log::warn("SWITCHES: --fly: no plane");
        co_return;
    }
    if (air) {
        plane->set_global_transform(eng::Transform::from_yaw(eng::PI / 2.0f, eng::Vec3(-1500.0f, 400.0f, 0.0f)));
        plane->set_linear_velocity(eng::Vec3(PlaneScenes::AIR_SPEED, 0.0f, 0.0f));
        plane->set_angular_velocity(eng::Vec3(0.0f));
        plane->engine_on = true;
        plane->throttle = PlaneScenes::AIR_THROTTLE;
        // Revs go 70 % of the way from idle to full, matching the throttle set above.
        plane->set_rpm(native::AircraftBody::IDLE_RPM + (1.0f - native::AircraftBody::IDLE_RPM) * PlaneScenes::AIR_THROTTLE);
        plane->ramp_target = 0.0f;
        plane->wake();
    }
    const SeatPtr& pilot = plane->seat_list().front();
    if (pilot->enter.valid()) p->place(pilot->enter->global_position(), p->yaw);
    if (!PlayerSeats::seat_player(*w, plane, pilot)) {
        eng::Log::warn("SWITCHES: --fly: the pilot's seat is taken");
        co_return;
    }
    eng::Log::info(std::string("СЦЕНА fly: за штурвалом ") + plane->name() + (air ? " в воздухе" : ""));
    p->yaw = 0.0f;
    p->pitch = -0.08f;
    if (w->switches().has("look")) {
        auto v = w->switches().positions("look");
        if (!v.empty() && v[0]) p->yaw = glm::radians(float(*v[0]));
        // Pitch stops short of vertical: 90 degrees is 1.571 rad and becomes 1.45, while yaw is
        // taken as given.
        if (v.size() >= 2 && v[1]) p->pitch = std::clamp(glm::radians(float(*v[1])), -1.45f, 1.45f);
    }
}

}  // namespace

void PlaneScenes::run(World& w) {
    const Switches& sw = w.switches();
    const bool air = sw.has("air");
    // "air" is enough by itself, and with both switches one scene starts.
    if (air || sw.has("fly")) w.scene().start(fly_scene(&w, air));
}

}  // namespace game
