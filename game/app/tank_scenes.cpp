/*
 * Runs one command-line scene around the first vehicle in the world's armor list. run() checks the
 * mode word before anything starts, then passes it with the two extra flags to a coroutine that
 * waits a tick. "look" places the player outside and ends there; the other modes take a seat, so
 * the smoke flag matters to the first path and the sight flag to the second.
 */
#include "game/app/tank_scenes.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/task.h"
#include "game/combat/smoke_screen.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/player/camera_rig.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/vehicles/tank.h"
#include "game/vehicles/track_marks.h"

namespace game {

namespace {

// Stands the player on the ground at `from`, looking at `at`.
void look_from(World& w, const eng::Vec3& from, const eng::Vec3& at) {
    Player* p = w.player.get();
    if (!p) return;
    const eng::Vec3 feet(from.x, std::max(from.y, 0.0f) + 0.1f, from.z);
    // Aimed from the eyes rather than the feet, or the pitch would be off by the eye height.
    const eng::Vec3 d = at - (feet + eng::Vec3(0, Player::EYE, 0));
    // Yaw 0 looks along -z, hence both signs: a target straight along -x gives atan2(1, 0), a
    // quarter turn.
    p->place(feet, std::atan2(-d.x, -d.z));
    p->pitch = std::clamp(std::atan2(d.y, std::hypot(d.x, d.z)), -1.45f, 1.45f);
    if (auto* rig = w.rig.get()) rig->place_now(0.0);
}

// The mode is taken by value because the coroutine goes on after run()'s own string is gone.
eng::Task tank_scene(World* w, std::string how, bool smoke, bool sight) {
    co_await eng::ticks(1);
    Tank* t = w->armor.empty() ? nullptr : dynamic_cast<Tank*>(w->armor.front().get());
    Player* p = w->player.get();
    if (!t || !p) {
        eng::Log::warn("SWITCHES: --tank: no tank");
        co_return;
    }
    const eng::Transform tt = t->global_transform().orthonormalized();
    if (how == "look") {
        if (smoke) {
            look_from(*w, tt.xform(eng::Vec3(6.0f, 0.0f, -25.0f)), tt.xform(eng::Vec3(0.0f, 4.0f, 20.0f)));
            SmokeScreen::try_fire(t, Tank::SMOKE_HEIGHT);
            eng::Log::info("СЦЕНА tanksmoke: " + t->name() + " ставит дымовую завесу");
        } else {
            look_from(*w, tt.xform(eng::Vec3(9.0f, 0.0f, 6.0f)), tt.origin + eng::Vec3(0, 1.4f, 0));
            eng::Log::info("СЦЕНА tank: вид на " + t->name() + " с 9 м");
        }
        co_return;
    }
    // "look" has returned above and run() let three words through, so what is not "gunner" here is
    // "driver".
    const std::string id = how == "gunner" ? "gunner" : "driver";
    SeatPtr s = t->seat(id);
    if (!s) co_return;
    if (s->enter.valid()) p->place(s->enter->global_position(), p->yaw);
    if (!PlayerSeats::seat_player(*w, t, s)) {
        eng::Log::warn("SWITCHES: --tank: the seat is taken");
        co_return;
    }
    p->yaw = 0.0f;
    p->pitch = -0.05f;
    if (sight) t->sight_toggle = true;
    eng::Log::info("СЦЕНА tank: " + t->name() + ", место " + id + (sight ? ", прицел" : ""));
}

}  // namespace

void TankScenes::run(World& w) {
    const Switches& sw = w.switches();
    if (!sw.has("tank")) return;
    std::string how = sw.value("tank");
    if (how != "look" && how != "gunner" && how != "driver") {
        eng::Log::warn("SWITCHES: --tank takes look, gunner or driver");
        return;
    }
    w.scene().start(tank_scene(&w, how, sw.has("tanksmoke"), sw.has("tanksight")));
}

}  // namespace game
