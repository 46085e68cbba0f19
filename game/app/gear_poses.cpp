/*
 * Sets up a line of posed figures for looking at held gear, driven by the gear_poses switch. The
 * build stage only hooks into the world's started signal. When that fires, a task waits a few
 * ticks, works out the cache point and has make spawn, pose and place the figures from the row
 * table. The player is then put in front of them, so make must run after the world has its player.
 */
#include "game/app/gear_poses.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/task.h"
#include "game/combat/blood.h"
#include "game/combat/sides.h"
#include "game/app/main_scene.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/player/avatar.h"
#include "game/player/player.h"
#include "game/world/airfield.h"

namespace game {

namespace {

// The action is taken by value because the coroutine outlives the caller's string across the wait.
eng::Task scene(World* w, std::string act) {
    // After the gear scene has put the gear in hand and the player at the cache.
    co_await eng::ticks(3);
    auto figures = GearPoses::make(*w, GearPoses::cache_point(*w), act);
    eng::Log::info("СЦЕНА gear_poses: " + std::to_string(figures.size()) + " фигур");
}

// A fixed little generator, so the blood marks land the same on every run.
float unit(uint32_t& s) {
    // The multiply and add wrap modulo 2^32. Dropping the low 8 bits leaves 24, which a float
    // holds exactly, so the result lies in [0, 1) and never reaches 1.
    s = s * 1664525u + 1013904223u;
    return float(s >> 8) / float(1u << 24);
}

}  // namespace

const std::vector<GearPoses::Figure>& GearPoses::row() {
    static const std::vector<Figure> figures = {
        {"rifle_heavy", false, 0.0f}, {"rifle_heavy", true, 0.0f},  {"rifle_heavy", true, 0.5f}, {"rifle_heavy", true, -0.4f},
        {"pistol", true, 0.0f},       {"sniper_dmr", true, 0.2f},   {"launcher", true, 0.0f},    {"rifle_heavy", false, 0.0f},
    };
    return figures;
}

// Without an airfield the player's own position serves, and without a player the world origin.
eng::Vec3 GearPoses::cache_point(World& w) {
    if (Airfield* af = w.airfield.get()) {
        eng::Transform t = af->spawn("jeep");
        return t.origin - t.basis[2] * 9.0f;
    }
    Player* p = w.player.get();
    return p ? p->global_position() : eng::Vec3(0.0f);
}

std::vector<Avatar*> GearPoses::make(World& w, const eng::Vec3& cache, const std::string& act) {
    std::vector<Avatar*> out;
    auto* holder = w.scene().add<eng::Node3D>("GearPoses");
    const Settings* st = w.settings();
    // Without settings the side is -1, which is raised to 0 before it picks the sleeves.
    int side = st ? st->side : -1;
    uint32_t seed = 0x5EEDu;
    const auto& figures = row();
    for (size_t i = 0; i < figures.size(); ++i) {
        const Figure& f = figures[i];
        auto* av = holder->add<Avatar>();
        av->build();
        av->set_first_person(false, false);
        Sides::sleeves(av->model.get(), std::max(side, 0));
        av->hold(f.gear, f.aimed);
        av->aim_pitch = f.pitch;
        av->walking(eng::Vec3(0.0f), 0.0f, 0.0f, true);
        // Standing still in world space, a quarter turn about the vertical.
        eng::Vec3 at = cache + eng::Vec3(-7.0f + 2.0f * float(i), 0.05f, -2.0f);
        av->set_global_transform(eng::Transform::from_yaw(eng::PI * 0.5f, at));
        bool last = i + 1 == figures.size();
        // With "blood" each figure acts, so the last one gets no separate action. Otherwise the
        // last figure alone acts, and an empty value or "true" means no action.
        if (act == "blood") {
            av->act("blood");
            for (int k = 0; k < 5; ++k) {
                eng::Vec3 p = at + eng::Vec3((unit(seed) - 0.5f) * 0.3f, 0.6f + 0.9f * unit(seed), 0.15f);
                Blood::add(av->model.get(), p, eng::Vec3(0.0f, 0.0f, -1.0f));
            }
        } else if (last && !act.empty() && act != "true") {
            av->act(act);
        }
        out.push_back(av);
    }
    if (Player* p = w.player.get()) {
        eng::Vec3 eye = cache + eng::Vec3(0.0f, 1.2f, 8.0f), target = cache + eng::Vec3(0.0f, 1.0f, -2.0f);
        // The eye height is taken off so that the eyes, not the feet, end up 1.2 m above the cache
        // point.
        p->place(eye - eng::Vec3(0.0f, p->eye_h, 0.0f), 0.0f);
        eng::Vec3 d = target - eye;
        // Yaw 0 looks along -z. Here d is (0, -0.2, -10), which gives yaw 0 and a pitch of about
        // -0.02 rad, slightly down.
        p->yaw = std::atan2(-d.x, -d.z);
        p->pitch = std::atan2(d.y, glm::length(eng::Vec2(d.x, d.z)));
    }
    return out;
}

void GearPoses::build(World& w) {
    const Switches& sw = w.switches();
    if (!sw.has("gear_poses")) return;
    std::string act = sw.value("gear_poses");
    World* world = &w;
    eng::Node3D* main = &w.scene();
    w.started.connect_once([world, main, act] { main->start(scene(world, act)); }, main);
}

}  // namespace game
