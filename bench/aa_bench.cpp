// Two anti-aircraft guns firing into the sky for 10 s (320 rounds, up to 144 in flight at
// once): the physics tick against the same world with the guns silent, so the figure is what
// the mounts, their rounds' rays and the tracer drawing add. The target: under 0.5 ms a tick,
// the tracers in one instanced mesh.
// Run: build/bench/aa_bench
#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/physics/collision_object.h"
#include "game/combat/aa_mount.h"
#include "game/combat/aa_rounds.h"
#include "game/combat/hit_routing.h"
#include "game/vehicles/aa_gun.h"
#include "tests/support/world_build.h"

using eng::Vec3;

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

double mean(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x;
    return v.empty() ? 0.0 : s / double(v.size());
}

}  // namespace

int main() {
    eng::Log::set_console(false);
    eng::SceneTree tree;
    game::MainScene* main = testworld::build(tree, {"bullets", "projectiles", "aa_rounds"});
    auto* ground = main->add<eng::StaticBody>("Ground");
    ground->add_shape(eng::Shape::plane());
    main->world().get<game::HitRouting>() = game::HitRouting();
    std::vector<game::AAGun*> guns;
    for (int i = 0; i < 2; ++i) {
        auto* g = main->add<game::AAGun>();
        g->build(true);
        g->set_global_position(Vec3(30.0f * float(i), 0.0f, 0.0f));
        guns.push_back(g);
    }
    tree.step(30);

    auto run = [&](bool fire, int ticks) {
        std::vector<double> ms;
        for (int t = 0; t < ticks; ++t) {
            for (size_t i = 0; i < guns.size(); ++i)
                guns[i]->set_trigger("gunner", fire, guns[i]->global_position() + Vec3(-300.0f + 200.0f * float(i), 900.0f, 500.0f));
            tree.step(1);
            ms.push_back(double(tree.last_physics_usec()) / 1000.0);
        }
        return ms;
    };
    const std::vector<double> idle = run(false, 600);
    game::AARounds* pool = main->world().aa_rounds.get();
    int most = 0, drawn = 0;
    std::vector<double> busy;
    for (int s = 0; s < 10; ++s) {
        std::vector<double> part = run(true, 60);
        busy.insert(busy.end(), part.begin(), part.end());
        most = std::max(most, pool->count());
        drawn = std::max(drawn, pool->tracers_drawn());
    }
    const int fired = guns[0]->mount->rounds + guns[1]->mount->rounds;
    std::printf("aa: 2 guns for 10 s, %d rounds fired, at most %d in flight, %d tracers in one mesh\n", fired, most, drawn);
    std::printf("  physics tick silent: mean %.3f ms, median %.3f ms\n", mean(idle), percentile(idle, 0.5));
    std::printf("  physics tick firing: mean %.3f ms, median %.3f ms, p95 %.3f ms, worst %.3f ms\n", mean(busy),
                percentile(busy, 0.5), percentile(busy, 0.95), percentile(busy, 1.0));
    std::printf("  added by the guns: mean %.3f ms a tick (target < 0.5 ms)\n", mean(busy) - mean(idle));
    return 0;
}
