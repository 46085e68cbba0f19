// Bot pilots: six helicopters and the plane flown by the brain over flat ground toward points
// 3 km off, the sticks put on the bodies each tick. Prints what the autopilots cost a tick (the
// brain's flying time alone) and times the whole brain step. Run: build/bench/bot_pilots_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/physics/character_body.h"
#include "engine/physics/physics_world.h"
#include "game/bots/bot_seats.h"
#include "game/vehicles/cargo_plane.h"
#include "game/vehicles/helicopter.h"
#include "native/bots/bot_hive.h"
#include "tests/support/fixture_car.h"

using namespace eng;

namespace {

// Seven aircraft are built with their pilots already seated, then flown through a closed loop that
// the benchmark times. Each tick first steps the scene tree, then lets the hive think, and last
// copies every bot's drive onto its craft, so what the brain decides in one tick moves the bodies
// in the next. The link between the two sides is the index: a craft's place in the vector is used
// as its bot id. The benchmark warms the scene up, clears the hive's statistics and reads them
// again after the timed loop.
struct Sky {
    SceneTree tree;
    native::BotHive* hive = nullptr;
    std::vector<Node3D*> craft;
    Sky() {
        Log::set_console(false);
        PhysicsWorld::of(&tree);
        auto* base = tree.root()->add<Node3D>("Base");
        testcar::add_ground(base, false);
        hive = base->add<native::BotHive>();
        const char* kinds[3] = {"heli_transport", "heli_attack", "heli_cargo"};
        // Indices 0 to 5 are helicopters and 6 is the plane. The kind repeats every three, so 1
        // and 4 are the attack machines, which the i % 3 == 1 test for the air type below must
        // keep matching.
        for (int i = 0; i < 7; ++i) {
            Node3D* v = nullptr;
            if (i < 6) {
                auto* h = base->add<game::Helicopter>();
                h->build(kinds[i % 3]);
                h->set_position(Vec3(60.0f * float(i), 0.5f, 0.0f));
                h->occupy("pilot", base);
                v = h;
            } else {
                auto* p = base->add<game::CargoPlane>();
                p->build();
                p->set_position(Vec3(-200.0f, 3.0f, -800.0f));
                p->occupy("pilot", base);
                v = p;
            }
            auto* body = base->add<CharacterBody>("Pilot");
            body->set_collision_layer(0);
            body->set_collision_mask(0);
            const int id = hive->add_bot(body, 0);
            hive->set_vehicle(id, v, true, false);
            hive->set_air(id, i == 6 ? native::AIR_PLANE : i % 3 == 1 ? native::AIR_ATTACK : native::AIR_HELI,
                          Vec3(-200.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 1.0f), 2000.0f);
            // Targets fan out by 500 m in z: craft 0 heads for z = 2000 and craft 6 for z = -1000.
            hive->set_order(id, native::ORDER_MOVE, {Vec3(3000.0f, 0.0f, 2000.0f - 500.0f * float(i))}, 30.0f);
            craft.push_back(v);
        }
        tree.step(60);
        Log::set_console(true);
    }
    void tick() {
        tree.step(1);
        hive->step(1.0f / 60.0f);
        // Craft were pushed in the same order as their bots were added, so this holds as long as
        // the hive numbers its bots 0, 1, 2 and on.
        for (int id = 0; id < int(craft.size()); ++id) game::BotSeats::fly(craft[size_t(id)], hive->get_drive(id));
    }
};

void BM_SevenPilotsStep(benchmark::State& state) {
    Sky sky;
    for (int i = 0; i < 60 * 20; ++i) sky.tick();  // all of them under way
    sky.hive->take_stats();
    for (auto _ : state) sky.tick();
    const native::HiveStats st = sky.hive->take_stats();
    const double per = st.steps > 0 ? st.driving / st.steps : 0.0;
    state.counters["autopilots_us"] = per;
    std::printf("ПИЛОТЫ: 6 вертолётов и самолёт, автопилоты %.1f мкс за такт (шагов %d)\n", per, st.steps);
}
BENCHMARK(BM_SevenPilotsStep)->Iterations(1200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
