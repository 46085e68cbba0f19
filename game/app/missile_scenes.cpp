/*
 * Runs two scripted missile scenes as tasks on the world's scene, started by run() from the
 * command-line switches. Both wait a tick, find the first missile truck, resolve the target to a
 * ground point and give the order through artillery::order. The short scene stops there and logs
 * the outcome, while the show goes on to follow the missile by turning the player's own view tick
 * by tick. The show holds the truck and the missile through node references, since either can
 * disappear while it waits.
 */
#include "game/app/missile_scenes.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/log.h"
#include "engine/core/strfmt.h"
#include "engine/core/task.h"
#include "game/combat/artillery.h"
#include "game/combat/big_missile.h"
#include "game/combat/missile_launcher.h"
#include "game/combat/zizo_alarm.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/player/camera_rig.h"
#include "game/player/player.h"
#include "game/vehicles/missile_truck.h"

namespace game {

namespace {

using eng::Vec3;

// Distance from the truck to the show's target when "rutashow" gives no usable coordinates.
constexpr float SHOW_RANGE = 2500.0f;

// A missile truck without a launcher is passed over, and null means there is none, which both
// scenes check before going on.
MissileTruck* first_truck(World& w) {
    for (const auto& v : w.launchers)
        if (auto* t = dynamic_cast<MissileTruck*>(v.get()); t && t->missile_launcher()) return t;
    return nullptr;
}

// The player's eye at `from`, looking at `at`: lifted off the ground where the eye asks.
void look_from(World& w, const Vec3& from, const Vec3& at) {
    Player* p = w.player.get();
    if (!p) return;
    // The feet go an eye height below the wanted point but not under 0.1. An eye asked for at
    // height 0 therefore ends up higher than asked, which is why the direction below is measured
    // from the real eye and not from `from`.
    const Vec3 feet(from.x, std::max(from.y - Player::EYE, 0.0f) + 0.1f, from.z);
    const Vec3 d = at - (feet + Vec3(0, Player::EYE, 0));
    // Yaw 0 looks along -Z: a point straight ahead at d = (0, 0, -10) gives 0, and one at d =
    // (-10, 0, 0) gives a quarter turn to the left.
    p->place(feet, std::atan2(-d.x, -d.z));
    // The limit of 1.45 radians, about 83 degrees, keeps the view short of straight up or down.
    p->pitch = std::clamp(std::atan2(d.y, std::hypot(d.x, d.z)), -1.45f, 1.45f);
    if (auto* rig = w.rig.get()) rig->place_now(0.0);
}

// Turns the player's look toward a point, at most `rate` of the way a second.
void look_toward(World& w, const Vec3& at, float rate, float dt) {
    Player* p = w.player.get();
    if (!p) return;
    const Vec3 eye = p->global_position() + Vec3(0, Player::EYE, 0);
    const Vec3 d = at - eye;
    const float yaw = std::atan2(-d.x, -d.z);
    const float pitch = std::clamp(std::atan2(d.y, std::hypot(d.x, d.z)), -1.45f, 1.45f);
    // The share of the remaining angle covered in this step. With rate 3 and a sixtieth of a
    // second it is 0.05, so the view eases in; the clamp keeps a large step from overshooting.
    const float k = std::clamp(rate * dt, 0.0f, 1.0f);
    // The remainder takes the short way round. From yaw 3.0 to -3.0 the plain difference is -6.0,
    // but this turns by about +0.28.
    p->yaw += std::remainder(yaw - p->yaw, 2.0f * eng::PI) * k;
    p->pitch += (pitch - p->pitch) * k;
}

// The counts stand in the order fired, refused, other side's, passed on.
std::string text_of(const FireOrderResult& r) {
    return eng::strfmt("пущено %d, отказ %d, чужих %d, передано %d", {r.fired, r.out, r.other, r.sent});
}

std::string whole(const Vec3& v) {
    return eng::strfmt("(%d, %d, %d)", {int(std::lround(v.x)), int(std::lround(v.y)), int(std::lround(v.z))});
}

eng::Task msl_scene(World* w) {
    co_await eng::ticks(1);
    MissileTruck* t = first_truck(*w);
    const auto xz = w->switches().positions("msl");
    // Both coordinates must be readable numbers. run() has checked just the first, so "msl" with a
    // single number gets its warning here.
    if (!t || xz.size() < 2 || !xz[0] || !xz[1]) {
        eng::Log::warn(t ? "SWITCHES: --msl: X,Z expected" : "SWITCHES: --msl: no missile truck");
        co_return;
    }
    if (w->switches().value("msl").find("watch") != std::string::npos) {
        // Orthonormalizing strips any scale from the truck's axes, so the offsets of 45 and 10 are
        // true distances in the world.
        const eng::Transform a = t->global_transform().orthonormalized();
        look_from(*w, a.origin + glm::normalize(a.basis[0]) * 45.0f + glm::normalize(a.basis[2]) * 10.0f,
                  a.origin + Vec3(0, 8, 0));
    }
    const Vec3 ground = artillery::ground_at(*w, float(*xz[0]), float(*xz[1]));
    const FireOrderResult r = artillery::order(*w, {t}, ground, 0);
    eng::Log::info("VOZO: " + text_of(r));
}

eng::Task show_scene(World* w) {
    co_await eng::ticks(1);
    // A reference and not a plain pointer, because the truck may be destroyed during the waits
    // below; it is tested again after each of them.
    eng::NodeRef<MissileTruck> truck = first_truck(*w);
    if (!truck.valid()) {
        eng::Log::info("VOZO-показ: своей REZA нет");
        co_return;
    }
    Player* p = w->player.get();
    if (p) p->look_locked = true;
    const Vec3 a = truck->global_position();
    Vec3 away(a.x, 0.0f, a.z);
    // The direction points from the world's origin out through the truck. For a truck at x 300, z
    // 400 it is (0.6, 0, 0.8), which puts the default target at x 1800, z 2400. Within 1 of the
    // origin there is no usable direction and normalizing could divide by zero, so -Z stands in.
    away = glm::length(away) < 1.0f ? Vec3(0, 0, -1) : glm::normalize(away);
    Vec3 target = a + away * SHOW_RANGE;
    const auto xz = w->switches().positions("rutashow");
    if (xz.size() >= 2 && xz[0] && xz[1]) target = Vec3(float(*xz[0]), 0.0f, float(*xz[1]));
    target = artillery::ground_at(*w, target.x, target.z);

    const Vec3 side = glm::normalize(truck->global_transform().orthonormalized().basis[0]);
    look_from(*w, a + side * 80.0f - away * 20.0f, a + Vec3(0, 8, 0));
    co_await eng::seconds(10.0);
    if (!truck.valid()) co_return;
    const FireOrderResult r = artillery::order(*w, {truck.get()}, target, 0);
    eng::Log::info("VOZO-показ: приказ " + text_of(r) + " в " + whole(target));

    // The loops below advance their time by this much per tick, so their lengths in seconds assume
    // 60 ticks a second.
    const double dt = 1.0 / 60.0;
    // Waits for the launcher to show its missile. An order that neither fired nor was passed on
    // will bring none, so the wait is given up at once; a lost truck or launcher ends it too.
    while (truck.valid() && truck->missile_launcher() && !truck->missile_launcher()->missile()) {
        if (r.fired == 0 && r.sent == 0) break;
        co_await eng::ticks(1);
    }
    eng::NodeRef<BigMissile> m = truck.valid() && truck->missile_launcher() ? truck->missile_launcher()->missile() : nullptr;
    // Follows the launch for at most 7 seconds, about 420 ticks, and less if the missile goes
    // sooner.
    for (double t = 0.0; t < 7.0 && m.valid(); t += dt) {
        look_toward(*w, m->global_position(), 3.0f, float(dt));
        co_await eng::ticks(1);
    }
    Vec3 b = target - a;
    b.y = 0.0f;
    // The line from truck to target is worked out again because the switch may have moved the
    // target. A target right at the truck has no direction, and the outward one is used instead.
    b = glm::length(b) > 1e-3f ? glm::normalize(b) : away;
    look_from(*w, target + b * 380.0f + glm::cross(b, Vec3(0, 1, 0)) * 120.0f, m.valid() ? m->global_position() : target);
    // A missile queued for deletion still has a valid reference for a while, so both tests are
    // needed to stop at the burst. With no missile the loop is skipped and the view rests on the
    // target.
    while (m.valid() && !m->is_queued_for_deletion()) {
        look_toward(*w, m->global_position(), 5.0f, float(dt));
        co_await eng::ticks(1);
    }
    for (double t = 0.0; t < ZizoAlarm::BLAST_END + 5.0; t += dt) {
        // The point looked at climbs with the cloud from 40 above the target by 30 a second and
        // stops at 200, after about 5.3 seconds.
        look_toward(*w, target + Vec3(0, std::min(40.0f + 30.0f * float(t), 200.0f), 0), 2.0f, float(dt));
        co_await eng::ticks(1);
    }
    if (Player* q = w->player.get()) q->look_locked = false;
    eng::Log::info("VOZO-показ: конец");
}

}  // namespace

// The two switches are independent, so both scenes may be started. An "msl" value without a
// readable first number starts nothing. The tasks keep a plain pointer to the world, which
// therefore has to outlive them.
void MissileScenes::run(World& w) {
    if (w.switches().has("msl") && !w.switches().positions("msl").empty() && w.switches().positions("msl")[0])
        w.scene().start(msl_scene(&w));
    if (w.switches().has("rutashow")) w.scene().start(show_scene(&w));
}

}  // namespace game
