/*
 * Waits for the main scene to be ready, turns the view towards a point 80 m above the target, and
 * after a delay sets off the blast at ground level. BoomScene::start checks the switch and hands
 * the coroutine run to the scene; run calls look_from before the delay, so the view is already in
 * place when the blast goes off. World is held by reference across the waits and must outlive the
 * coroutine.
 */
#include "game/app/boom_scene.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/task.h"
#include "engine/render/render_nodes.h"
#include "game/combat/fx.h"
#include "game/app/main_scene.h"
#include "game/core/switches.h"
#include "game/core/world.h"
#include "game/player/camera_rig.h"
#include "game/player/player.h"

namespace game {

namespace {

// Stands the player (or, without one, the camera) on the ground at `from`, looking at `at`.
void look_from(World& w, const eng::Vec3& from, const eng::Vec3& at) {
    eng::Vec3 feet(from.x, 0.1f, from.z);
    eng::Vec3 d = at - (feet - eng::Vec3(0, 0.1f, 0) + eng::Vec3(0, Player::EYE, 0));
    // Yaw 0 faces -Z, hence both minus signs: a target due +Z, as in this scene, gives a yaw of
    // half a turn.
    float yaw = std::atan2(-d.x, -d.z);
    float pitch = std::clamp(std::atan2(d.y, std::hypot(d.x, d.z)), -1.45f, 1.45f);
    if (Player* p = w.player.get()) {
        p->place(feet, yaw);
        p->pitch = pitch;
        if (auto* rig = w.rig.get()) rig->place_now(0.0);
    } else if (auto* cam = w.camera.get()) {
        cam->set_global_position(feet + eng::Vec3(0, Player::EYE - 0.1f, 0));
        cam->look_at(at);
    }
}

eng::Task run(World& w, eng::Vec3 target) {
    MainScene* scene = MainScene::of(w);
    if (!scene) co_return;
    MainScene& main = *scene;
    while (!main.ready()) co_await eng::frames(1);
    // The start-up places the player at its post two ticks after it is ready.
    co_await eng::ticks(3);
    look_from(w, target - eng::Vec3(0, 0, BoomScene::DISTANCE), target + eng::Vec3(0, 80, 0));
    co_await eng::seconds(BoomScene::DELAY);
    eng::Log::info("VOZO разрыв в " + std::to_string(int(target.x)) + ", 0, " + std::to_string(int(target.z)));
    Fx::big_explosion(&main, target);
}

}  // namespace

void BoomScene::start(World& world) {
    const Switches& sw = world.switches();
    if (!sw.has("boom")) return;
    auto p = sw.positions("boom");
    // Each coordinate is tested as well as the count, since an entry may be empty and is
    // dereferenced below.
    if (p.size() < 2 || !p[0] || !p[1]) {
        eng::Log::warn("SWITCHES: --boom takes X,Z");
        return;
    }
    world.scene().start(run(world, eng::Vec3(float(*p[0]), 0.0f, float(*p[1]))));
}

}  // namespace game
