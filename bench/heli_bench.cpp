// Helicopters: six of the three kinds flying and turning over flat ground, the whole tick and
// frame (their bodies, rotors, parts, ladders, sounds, dials and the physics world), and the
// helicopter body's own step alone. Run: build/bench/heli_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "game/core/input_actions.h"
#include "game/vehicles/helicopter.h"
#include "tests/support/fixture_car.h"

using namespace eng;

namespace {

struct Field {
    SceneTree tree;
    std::vector<game::Helicopter*> helis;
    explicit Field(int n) {
        InputMap::install(tree);
        game::InputActions::install(tree);
        auto* base = tree.root()->add<Node3D>("Base");
        testcar::add_ground(base, false);
        const char* kinds[3] = {"heli_transport", "heli_attack", "heli_cargo"};
        for (int i = 0; i < n; ++i) {
            auto* h = base->add<game::Helicopter>();
            h->build(kinds[i % 3]);
            h->set_position(Vec3(60.0f * float(i), 80.0f, 0.0f));
            h->engine_on = true;
            h->set_rpm(1.0f);
            helis.push_back(h);
        }
        for (auto* h : helis) h->occupy("pilot", base);
        tree.step(60);
    }
    // Forward stick with the rudder and side stick swinging, height held.
    void tick(uint64_t k) {
        for (size_t i = 0; i < helis.size(); ++i) {
            helis[i]->pitch_in = 0.7f;
            helis[i]->yaw_in = std::sin(0.01f * float(k) + float(i));
            helis[i]->side_in = 0.5f * std::sin(0.013f * float(k) + float(i));
        }
        tree.step(1);
    }
};

void BM_SixHelisTick(benchmark::State& state) {
    Field f(6);
    uint64_t k = 0;
    for (auto _ : state) f.tick(k++);
    state.counters["helis"] = 6;
}
BENCHMARK(BM_SixHelisTick)->Unit(benchmark::kMicrosecond);

void BM_OneHeliTick(benchmark::State& state) {
    Field f(1);
    uint64_t k = 0;
    for (auto _ : state) f.tick(k++);
}
BENCHMARK(BM_OneHeliTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
