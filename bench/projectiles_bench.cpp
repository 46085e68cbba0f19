// Projectiles in flight. Prints the time of one physics tick (the projectiles' own updates
// and the physics step that bounces the grenades) with 100 rockets and 200 grenades in the air
// over flat ground, kept at that count by launching again as they burst or go off, and the
// frame's update (their smoke trails) beside it. The target: under 1 ms a tick.
// Run: build/bench/projectiles_bench
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node_ref.h"
#include "engine/core/scene_tree.h"
#include "engine/physics/collision_object.h"
#include "game/combat/grenade.h"
#include "game/combat/hit_routing.h"
#include "game/combat/projectiles.h"
#include "game/combat/rocket.h"
#include "tests/support/world_build.h"

using eng::Vec3;
using game::Grenade;
using game::Rocket;

namespace {

constexpr int ROCKETS = 100, GRENADES = 200;
const char* GRENADE_ID = std::getenv("BENCH_GRENADE") ? std::getenv("BENCH_GRENADE") : "grenade_frag";

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main() {
    eng::Log::set_console(false);
    eng::SceneTree tree;
    game::MainScene* main = testworld::build(tree, {"bullets", "projectiles"});
    auto* ground = main->add<eng::StaticBody>("Ground");
    ground->add_shape(eng::Shape::plane());
    // Bursts draw and mark nothing here: the bench measures flight.
    main->world().get<game::HitRouting>() = game::HitRouting();
    tree.step(1);

    std::vector<eng::NodeRef<Rocket>> rockets(ROCKETS);
    std::vector<eng::NodeRef<Grenade>> grenades(GRENADES);
    auto top_up = [&](int tick) {
        for (int i = 0; i < ROCKETS; ++i)
            if (!rockets[size_t(i)].valid()) {
                // Level flight high over the field, spread so their rays never meet.
                Vec3 from(float(i % 10) * 40.0f - 200.0f, 300.0f + float(i / 10) * 10.0f, 0.0f);
                rockets[size_t(i)] = Rocket::launch(main, from, Vec3(0, 0, -1), Vec3(0), i % 2 == 0, {});
            }
        for (int i = 0; i < GRENADES; ++i)
            if (!grenades[size_t(i)].valid()) {
                Vec3 from(float(i % 20) * 3.0f - 30.0f, 1.5f, float(i / 20) * 3.0f + 20.0f);
                float s = float((i * 7 + tick) % 11) * 0.5f;
                grenades[size_t(i)] = Grenade::throw_(main, GRENADE_ID, from, Vec3(s - 2.5f, 4.0f, 3.0f - s), {});
            }
    };

    std::vector<double> tick_ms, frame_ms;
    const int TICKS = 1200;
    for (int t = 0; t < TICKS; ++t) {
        top_up(t);
        tree.step(1);
        if (t < 120) continue;  // the first fuses and lives end in this window
        tick_ms.push_back(double(tree.last_physics_usec()) / 1000.0);
        frame_ms.push_back(double(tree.last_process_usec()) / 1000.0);
    }
    double mean = 0.0;
    for (double v : tick_ms) mean += v;
    mean /= double(tick_ms.size());
    std::printf("projectiles: %d rockets + %d grenades in flight, %zu ticks\n", ROCKETS, GRENADES, tick_ms.size());
    std::printf("  physics tick: mean %.3f ms, median %.3f ms, p95 %.3f ms, worst %.3f ms (target < 1 ms)\n", mean,
                percentile(tick_ms, 0.5), percentile(tick_ms, 0.95), percentile(tick_ms, 1.0));
    std::printf("  frame update (trails): median %.3f ms, p95 %.3f ms\n", percentile(frame_ms, 0.5),
                percentile(frame_ms, 0.95));
    return 0;
}
