/*
 * Fires bullets or rockets at a point named on the command line. FireScenes::start looks at both
 * switches independently; each starter parses its values at once but waits for w.started before
 * launching a coroutine, which lets one tick pass and then asks muzzle for the origin. The
 * callbacks and coroutines keep raw World pointers, so the world must outlive them.
 */
#include "game/app/fire_scenes.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node_ref.h"
#include "engine/core/strfmt.h"
#include "engine/core/task.h"
#include "engine/render/render_nodes.h"
#include "game/combat/bullets.h"
#include "game/combat/rocket.h"
#include "game/combat/weapons.h"
#include "game/core/world.h"
#include "game/player/player.h"

namespace game {

namespace {

// Where the shots leave from: the player's eye, or where it would be under the camera.
bool muzzle(World& w, eng::Vec3& from, std::vector<uint64_t>& exclude) {
    exclude.clear();
    if (Player* p = w.player.get()) {
        from = p->global_position() + eng::Vec3(0, 1.6f, 0);
        exclude.push_back(p->instance_id());
        return true;
    }
    if (auto* cam = w.camera.get()) {
        // The camera is taken to be at eye height, so this gives the same 1.6 m above the feet as
        // for a player; no body is excluded.
        from = cam->global_position() + eng::Vec3(0, 1.6f - Player::EYE, 0);
        return true;
    }
    return false;
}

eng::Task bullet_scene(World* w, eng::Node* field, eng::Vec3 target, int n) {
    co_await eng::ticks(1);
    std::vector<uint64_t> exclude;
    eng::Vec3 from;
    if (!muzzle(*w, from, exclude)) co_return;
    uint32_t seed = uint32_t(eng::Clock::ticks_usec()) | 1u;
    auto rnd = [&seed] {
        // The upper 24 bits fit a float exactly; dividing by 2^24 gives 0 up to but not including
        // 1, stretched to -1 up to 1. An upper part of 8388608 gives 0.5 and so 0.
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f;
    };
    // The loop has no wait, so all shots are fired in one tick. Indexes 0, 3, 6 and so on get the
    // tracer flag: 10 of the default 30.
    for (int i = 0; i < n; ++i) {
        eng::Vec3 at = target + eng::Vec3(rnd() * 1.0f, rnd() * 0.7f, rnd() * 1.0f);
        Weapons::bullet(field, from, at - from, 6.0f, exclude, i % 3 == 0);
    }
    eng::Log::info(eng::strfmt("СЦЕНА bullets: %d выстрелов в (%.0f, %.0f, %.0f)",
                               {n, double(target.x), double(target.y), double(target.z)}));
}

eng::Task rocket_scene(World* w, eng::Vec3 target, int n, bool heavy) {
    co_await eng::ticks(1);
    for (int i = 0; i < n; ++i) {
        std::vector<uint64_t> exclude;
        eng::Vec3 from;
        // Asked again for each rocket, because the player may move or vanish during the second
        // between launches.
        if (!muzzle(*w, from, exclude)) co_return;
        Rocket::launch(&w->scene(), from, target - from, eng::Vec3(0.0f), heavy, exclude);
        eng::Log::info(eng::strfmt("СЦЕНА rocket: ракета %d из %d в (%.0f, %.0f, %.0f)",
                                   {i + 1, n, double(target.x), double(target.y), double(target.z)}));
        if (i + 1 < n) co_await eng::seconds(1.0);
    }
}

void start_bullets(World& w) {
    auto p = w.switches().positions("bullets");
    if (p.size() < 3 || !p[0] || !p[1] || !p[2]) {
        eng::Log::warn("SWITCHES: --bullets takes X,Y,Z[,N]");
        return;
    }
    Bullets* b = w.bullets.get();
    if (!b) return;
    eng::Vec3 target{float(*p[0]), float(*p[1]), float(*p[2])};
    // Clamped before the cast, so a huge value cannot overflow int: 5000 becomes 1000 and -4
    // becomes 0.
    int n = int(std::clamp(p.size() >= 4 && p[3] ? float(*p[3]) : 30.0f, 0.0f, 1000.0f));
    eng::NodeRef<Bullets> ref(b);
    World* wp = &w;
    w.started.connect_once([ref, wp, target, n] {
        // The Bullets node may be gone by the time the signal comes.
        if (auto* node = ref.get()) node->start(bullet_scene(wp, node, target, n));
    }, b);
}

void start_rockets(World& w) {
    auto p = w.switches().positions("rocket");
    if (p.size() < 3 || !p[0] || !p[1] || !p[2]) {
        eng::Log::warn("SWITCHES: --rocket takes X,Y,Z[,N[,h]]");
        return;
    }
    int n = p.size() >= 4 && p[3] ? int(std::clamp(*p[3], 0.0, 100.0)) : 1;
    std::string raw = w.switches().value("rocket");
    // Tested on the end of the raw text, so 0,0,5,h and 0,0,5,3,h both ask for heavy rockets.
    bool heavy = raw.size() >= 2 && raw.substr(raw.size() - 2) == ",h";
    eng::Vec3 target{float(*p[0]), float(*p[1]), float(*p[2])};
    World* wp = &w;
    w.started.connect_once([wp, target, n, heavy] { wp->scene().start(rocket_scene(wp, target, n, heavy)); },
                           &w.scene());
}

}  // namespace

void FireScenes::start(World& w) {
    if (w.switches().has("bullets")) start_bullets(w);
    if (w.switches().has("rocket")) start_rockets(w);
}

}  // namespace game
