// Tracked bodies: four tanks driving and turning on flat ground and on the world's terrain, the
// whole tick (their bodies, running gear, links, turret steps, marks and the physics world), and
// one tank alone. Run: build/bench/tank_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/physics/physics_world.h"
#include "game/core/input_actions.h"
#include "game/vehicles/tank.h"
#include "game/world/spawns.h"
#include "tests/support/fixture_car.h"
#include "tests/support/world_build.h"

using namespace eng;

namespace {

struct Field {
    SceneTree tree;
    std::vector<game::Tank*> tanks;
    // On a flat box, or on the real terrain's rolling desert south-east of the base.
    explicit Field(int n, bool terrain = false) {
        InputMap::install(tree);
        game::InputActions::install(tree);
        Node3D* base = nullptr;
        if (terrain) {
            base = &testworld::build(tree, {"ground"})->world().scene();
        } else {
            base = tree.root()->add<Node3D>("Base");
            testcar::add_ground(base, false);
        }
        auto* phys = PhysicsWorld::of(&tree);
        for (int i = 0; i < n; ++i) {
            auto* t = base->add<game::Tank>();
            t->build();
            Vec3 at(terrain ? 1200.0f + 20.0f * float(i) : 20.0f * float(i), 0.0f, terrain ? 900.0f : 0.0f);
            at = terrain ? game::Spawns::ground_at(phys, at + Vec3(0, 300, 0)) : at;
            t->set_position(at + Vec3(0, 0.3f, 0));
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

void BM_FourTanksOnTheTerrain(benchmark::State& state) {
    Field f(4, true);
    uint64_t k = 0;
    for (auto _ : state) f.tick(k++);
    state.counters["tanks"] = 4;
}
BENCHMARK(BM_FourTanksOnTheTerrain)->Unit(benchmark::kMicrosecond);

void BM_OneTankTick(benchmark::State& state) {
    Field f(1);
    uint64_t k = 0;
    for (auto _ : state) f.tick(k++);
}
BENCHMARK(BM_OneTankTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
