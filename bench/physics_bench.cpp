// Physics tick time for a busy world: 500 rigid bodies, 64 walking characters and 40 driving
// wheeled vehicles on the 30 km ground box. One iteration is one 60 Hz physics tick.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/physics/character_body.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/vehicle_body.h"

using namespace eng;

namespace {

// Walks in a circle without any input: the heading turns 0.5 rad/s at 2.6 m/s, so the radius is
// 2.6 / 0.5 = 5.2 m and a lap takes about 12.6 s.
class Walker : public CharacterBody {
public:
    float phase = 0;
    Walker() : CharacterBody("Walker") {
        add_shape(Shape::capsule(0.3f, 1.8f), Transform(Vec3(0, 0.9f, 0)));
        // Bit 8 is the layer the crates and barrels are put on.
        set_collision_mask(1 | 4 | 8);
        floor_max_angle = 0.84f;
        floor_snap_length = 0.45f;
        max_step_height = 0.36f;
        set_physics_process(true);
    }
    void _physics_process(double dt) override {
        phase += float(dt) * 0.5f;
        velocity.x = 2.6f * std::cos(phase);
        velocity.z = 2.6f * std::sin(phase);
        // x and z are rewritten on every tick, while y carries over and gains about 0.16 m/s per
        // 60 Hz tick in the air.
        if (!is_on_floor()) velocity.y -= 9.8f * float(dt);
        move_and_slide(dt);
    }
};

// The constructor fills the world and lets it run; a count of zero leaves that group out, which is
// how the single-part benchmarks are made.
struct BusyWorld {
    SceneTree tree;
    BusyWorld(bool sleepy, int items, int walkers, int cars) {
        auto* g = tree.root()->add<StaticBody>("GroundBody");
        // The box is 4 m thick and centred at -2, so its top lies at y = 0, the level the spawn
        // heights below are measured from.
        g->add_shape(Shape::box(Vec3(30000, 4, 30000)), Transform(Vec3(0, -2, 0)));
        // Crates and barrels in 50 piles spread over 8 km, with a building's worth of boxes.
        for (int i = 0; i < items; ++i) {
            auto* b = tree.root()->add<RigidBody>("Item");
            if (i % 2) b->add_shape(Shape::box(Vec3(0.8f, 0.8f, 0.8f)));
            else b->add_shape(Shape::cylinder(0.3f, 0.9f));
            b->set_mass(20);
            b->set_collision_layer(8);
            b->set_collision_mask(1 | 2 | 4 | 8);
            b->set_can_sleep(sleepy);
            // Ten items make a pile, three to a layer. Item 37 is k = 7 of pile 3: x = 2400 - 4000
            // + 0.9 = -1599.1, y = 0.45 + 2 * 0.85 = 2.15, z = -2000. The integer divisions must
            // happen before the casts to float.
            int pile = i / 10, k = i % 10;
            b->set_position(Vec3(float(pile % 10) * 800 - 4000 + float(k % 3) * 0.9f, 0.45f + float(k / 3) * 0.85f,
                                 float(pile / 10) * 800 - 2000));
        }
        for (int i = 0; i < walkers; ++i) {
            auto* w = tree.root()->add<Walker>();
            // Starting one radian apart keeps neighbours from walking in step.
            w->phase = float(i);
            w->set_position(Vec3(float(i % 8) * 3 - 12, 0.05f, float(i / 8) * 3 + 30));
        }
        for (int i = 0; i < cars; ++i) {
            auto* car = tree.root()->add<VehicleBody>("Jeep");
            car->add_shape(Shape::box(Vec3(1.8f, 1.0f, 4.0f)));
            car->set_mass(1700);
            car->set_center_of_mass(Vec3(0, -0.2f, 0));
            car->set_position(Vec3(float(i % 10) * 20 - 100, 0.8f, float(i / 10) * 20 - 200));
            // The +z pair steers and the -z pair drives.
            for (float z : {1.3f, -1.3f})
                for (float x : {0.8f, -0.8f}) {
                    auto* w = car->add<VehicleWheel>("Wheel");
                    w->set_position(Vec3(x, -0.4f, z));
                    w->radius = 0.38f;
                    w->stiffness = 49;
                    w->traction = z < 0;
                    w->steering_wheel = z > 0;
                }
            // Called after the loop, once all four wheels have been added and set up.
            car->collect_wheels();
            car->set_engine_force(1200);
            car->set_steering(0.25f);
        }
        // 120 steps, two seconds at 60 Hz, let the spawned bodies drop and settle before any
        // timing starts.
        tree.step(120);
    }
};

// Building and settling stay outside the timed loop. The world is not reset between iterations, so
// each tick continues from the last.
void run(benchmark::State& state, bool sleepy, int items, int walkers, int cars) {
    BusyWorld w(sleepy, items, walkers, cars);
    for (auto _ : state) w.tree.physics_tick();
    state.counters["objects"] = double(PhysicsWorld::of(&w.tree)->object_count());
}

// The whole load, with resting bodies allowed to sleep (the usual case) and kept awake.
void BM_PhysicsTick(benchmark::State& s) { run(s, true, 500, 64, 40); }
// The sleep flag reaches only the crates and barrels; walkers and cars are set up the same either
// way.
void BM_PhysicsTick_AllAwake(benchmark::State& s) { run(s, false, 500, 64, 40); }
// Each part alone, to see where the time goes.
void BM_Only500RigidAwake(benchmark::State& s) { run(s, false, 500, 0, 0); }
void BM_Only64Characters(benchmark::State& s) { run(s, true, 0, 64, 0); }
void BM_Only40Vehicles(benchmark::State& s) { run(s, true, 0, 0, 40); }

}  // namespace

// The fixed count makes each run cover the same 600 ticks, ten simulated seconds, whatever the
// machine's speed; otherwise the library would choose the count and average over a different
// stretch of motion.
BENCHMARK(BM_PhysicsTick)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_PhysicsTick_AllAwake)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_Only500RigidAwake)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_Only64Characters)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_Only40Vehicles)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK_MAIN();
