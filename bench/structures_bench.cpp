// Destructible buildings under fire, in the built airfields (all their boxes and props in the
// one static body of each). Prints:
//  - the cost of a heavy rocket's strike on a building wall: the hole (shader slots, boxes
//    cut, glass near it, debris), its damage and the buildings' share of the blast (glass round
//    it), the collision rebuild the next tick pays, and apart from these the blast's effects;
//    every building of both airfields struck three times on walls that still stand;
//  - the frames around a collapse: the frame of the fall itself and the worst of the next
//    three seconds (debris settling, dust, fire, the squash).
// Run: build/bench/structures_bench
#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/physics/physics_world.h"
#include "engine/render/renderer.h"
#include "game/combat/structures.h"
#include "game/combat/weapons.h"
#include "game/app/main_scene.h"
#include "tests/support/world_build.h"

using namespace eng;
using game::Structures;

namespace {

double ms_since(uint64_t t0) { return double(Clock::ticks_usec() - t0) / 1000.0; }

void report(const char* what, std::vector<double> v, double target) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    std::printf("%-48s median %7.3f ms  worst %7.3f ms  (%zu)", what, v[v.size() / 2], v.back(), v.size());
    if (target > 0.0) std::printf("  target < %.0f ms: %s", target, v.back() < target ? "met" : "MISSED");
    std::printf("\n");
}

}  // namespace

int main() {
    Log::set_console(false);
    SceneTree tree;
    tree.set_service(std::make_unique<Renderer>());
    auto* main = testworld::build(tree, {"ground", "airfield", "jungle", "marks", "bullets", "structures"});
    Log::set_console(true);
    tree.step(2);
    Structures& s = main->world().get<Structures>();
    PhysicsWorld* phys = PhysicsWorld::of(&tree);
    std::printf("buildings %zu, boxes in the base airfield's body %d\n", s.list.size(),
                s.list.empty() ? 0 : s.list[0].statics->shape_count());

    // Strikes: at each building's front wall (+Z of its model), 1.6 m up, at three places.
    std::vector<double> building, effects, rebuild, total, tick;
    Log::set_console(false);
    // The loading warm-up has made the effects' pools and textures before play.
    game::Weapons::blast(main, Vec3(0, 1, 400), 11.0f, 0.0f);
    tree.step(1);
    const float along[] = {-0.3f, 0.0f, 0.3f};
    for (size_t i = 0; i < s.list.size(); ++i) {
        for (float f : along) {
            auto& r = s.list[i];
            if (r.dead) break;
            const Transform m = r.model->global_transform();
            const Vec3 out = glm::normalize(m.xform_dir(Vec3(0, 0, 1)));
            const Vec3 size = r.hi - r.lo;
            Vec3 from = r.center() + out * (std::max(size.x, size.z) + 5.0f) +
                        glm::normalize(m.xform_dir(Vec3(1, 0, 0))) * (f * std::min(size.x, size.z));
            from.y = r.lo.y + 1.6f;
            RayHit hit = phys->ray_cast(RayQuery(from, from - out * 40.0f, 1));
            int wall = hit ? s.from_hit(hit.collider, hit.shape) : -1;
            if (wall < 0) continue;
            uint64_t t0 = Clock::ticks_usec();
            s.hole(wall, hit.point, 2.6f, -out);
            s.damage(wall, 1.0f, hit.point);
            s.blast(hit.point + out * 0.3f, 1.2f * 11.0f, 1.0f);
            double a = ms_since(t0);
            uint64_t t1 = Clock::ticks_usec();
            game::Weapons::blast(main, hit.point + out * 0.3f, 11.0f, 0.0f);
            double e = ms_since(t1);
            // The next tick rebuilds the changed body and steps the new debris; the one
            // after only steps them.
            uint64_t t2 = Clock::ticks_usec();
            tree.physics_tick();
            double b = ms_since(t2);
            uint64_t t3 = Clock::ticks_usec();
            tree.physics_tick();
            double c = ms_since(t3);
            building.push_back(a);
            effects.push_back(e);
            rebuild.push_back(std::max(0.0, b - c));
            total.push_back(a + std::max(0.0, b - c));
            tick.push_back(b);
            tree.process_frame(1.0 / 60.0);
        }
    }
    Log::set_console(true);
    report("building: hole, damage, blast, glass, debris", building, 5.0);
    report("collision rebuild (the next tick's extra)", rebuild, -1.0);
    report("the blast on the building with its rebuild", total, 5.0);
    report("the whole next tick (rebuild, new debris)", tick, -1.0);
    report("the blast's effects, scorch and people", effects, -1.0);

    // Collapses: each standing building brought down, frames timed for 3 s after.
    std::vector<double> fall, after;
    Log::set_console(false);
    for (size_t i = 0; i < s.list.size(); ++i) {
        auto& r = s.list[i];
        if (r.dead || !r.live()) continue;
        uint64_t t0 = Clock::ticks_usec();
        s.damage(int(i), 1e9f, r.center());
        tree.step(1);
        fall.push_back(ms_since(t0));
        double worst = 0.0;
        for (int k = 0; k < 180; ++k) {
            uint64_t t = Clock::ticks_usec();
            tree.step(1);
            worst = std::max(worst, ms_since(t));
        }
        after.push_back(worst);
    }
    Log::set_console(true);
    report("frame of a collapse", fall, 50.0);
    report("worst frame of the 3 s after", after, 50.0);
    return 0;
}
