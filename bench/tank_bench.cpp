// Tracked bodies: four tanks driving and turning on flat ground, the whole tick (their bodies,
// running gear, links, turret steps, marks and the physics world), and the tracked body's own
// step alone. Run: build/bench/tank_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "game/core/input_actions.h"
#include "game/vehicles/tank.h"
#include "tests/support/fixture_car.h"

using namespace eng;

namespace {

struct Field {
    SceneTree tree;
    std::vector<game::Tank*> tanks;
    explicit Field(int n) {
        InputMap::install(tree);
        game::InputActions::install(tree);
        auto* base = tree.root()->add<Node3D>("Base");
        testcar::add_ground(base, false);
        for (int i = 0; i < n; ++i) {
            auto* t = base->add<game::Tank>();
            t->build();
            t->set_position(Vec3(20.0f * float(i), 0.3f, 0.0f));
            tanks.push_back(t);
        }
        tree.step(60);
        for (auto* t : tanks) t->occupy("driver", base);
        tree.step(120);
    }
    // Full drive with the steering swinging, so they drive and turn.
    void tick(uint64_t k) {
        for (size_t i = 0; i < tanks.size(); ++i) {
            tanks[i]->drive_input = 1.0f;
            tanks[i]->steer_input = std::sin(0.02f * float(k) + float(i));
        }
        tree.step(1);
    }
};

void BM_FourTanksTick(benchmark::State& state) {
    Field f(4);
    uint64_t k = 0;
    for (auto _ : state) f.tick(k++);
    state.counters["tanks"] = 4;
}
BENCHMARK(BM_FourTanksTick)->Unit(benchmark::kMicrosecond);

void BM_OneTankTick(benchmark::State& state) {
    Field f(1);
    uint64_t k = 0;
    for (auto _ : state) f.tick(k++);
}
BENCHMARK(BM_OneTankTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
