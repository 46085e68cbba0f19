// The bot brain on both airfields with their buildings: the navigation mesh over both and the
// ground between, one path query, the tiles of one building rebuilt, and one 60 Hz step of
// 200 bots (100 a side) on their orders, half of them in sight of enemies.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/physics/character_body.h"
#include "engine/physics/physics_world.h"
#include "game/bots/nav_obstacles.h"
#include "game/world/airfield.h"
#include "game/world/airfield_layout.h"
#include "game/world/terrain.h"
#include "native/bots/bot_hive.h"
#include "native/vegetation/veg_scatter.h"

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The world that all the benchmarks here share. The terrain, airfields and scanned boxes are made
// once; the hive is replaced by make_hive, so a hive pointer, bot id or cover set from before that
// call must not be used after it.
struct Bases {
    eng::SceneTree tree;
    native::BotHive* hive = nullptr;
    std::vector<game::NavObstacles::Box> boxes;
    eng::Vec3 base[2];
    double nav_ms = 0.0;

    Bases() {
        eng::Log::set_console(false);
        eng::PhysicsWorld::of(&tree);
        tree.root()->add<game::Terrain>()->build();
        const char* layouts[2] = {"data/airfield.json", "data/airfield_jungle.json"};
        const char* names[2] = {game::Airfield::BASE, game::Airfield::JUNGLE};
        for (int s = 0; s < 2; ++s) {
            auto* a = tree.root()->add<game::Airfield>(names[s]);
            a->build_from(game::AirfieldLayout::read(layouts[s]));
            base[s] = a->spawn("player").origin;
        }
        // The scan comes after both airfields are built and the tree has stepped once, and
        // make_hive needs its boxes.
        tree.step(1);
        boxes = game::NavObstacles::scan(tree.root());
        make_hive();
        eng::Log::set_console(true);
    }
    // Swaps in an empty hive and builds the mesh for both bases. The step after queue_free lets
    // the old hive go before the new one is added. The clock starts after that, so nav_ms covers
    // clearing, adding areas and boxes, and finishing, but not the node work or the scan.
    void make_hive() {
        if (hive) hive->queue_free();
        tree.step(1);
        hive = tree.root()->add<native::BotHive>();
        auto start = Clock::now();
        hive->nav_clear();
        for (int s = 0; s < 2; ++s) {
            auto area = game::NavObstacles::around(boxes, base[s]);
            // A base with no area is skipped, so area numbers follow the order of adding, not the
            // side.
            if (!area) continue;
            int h = hive->nav_add_area(area->rect, game::NavObstacles::CELL);
            for (const auto& b : area->boxes) hive->nav_add_box(h, b.xf, b.half);
        }
        hive->nav_finish();
        nav_ms = ms_since(start);
    }
};

Bases& bases() {
    // Built on first use and kept until exit. Each benchmark asks for it before its timed loop, so
    // the world's building is in no figure.
    static Bases b;
    return b;
}

void BM_NavBuild(benchmark::State& state) {
    Bases& b = bases();
    for (auto _ : state) {
        b.make_hive();
        // Manual time is given in seconds, while nav_ms is in milliseconds. It leaves out the tree
        // step and node swap that make_hive also does.
        state.SetIterationTime(b.nav_ms / 1000.0);
    }
    state.counters["tiles"] = double(b.hive->nav().tiles_x() * b.hive->nav().tiles_z());
    state.counters["built_tiles"] = double(b.hive->nav().built_tiles());
    state.counters["obstacles"] = double(b.boxes.size());
}
BENCHMARK(BM_NavBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Paths between random points around the base: the 99th percentile of one query.
void BM_PathQuery(benchmark::State& state) {
    Bases& b = bases();
    // The fixed seed gives the same number sequence on every run. Unsigned overflow wraps, and the
    // top 24 bits over 2^24 give a value from 0 up to but not including 1, so each point lies
    // within 350 m of the base on either axis.
    uint32_t s = 12345;
    auto rnd = [&] {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    };
    std::vector<eng::Vec3> path;
    std::vector<double> times;
    int found = 0;
    for (auto _ : state) {
        eng::Vec3 c = b.base[0];
        eng::Vec3 from = c + eng::Vec3(rnd() * 700 - 350, 0, rnd() * 700 - 350);
        eng::Vec3 to = c + eng::Vec3(rnd() * 700 - 350, 0, rnd() * 700 - 350);
        // Timed by hand as well, because a percentile needs every single query and the library
        // reports only the average.
        auto t = Clock::now();
        found += b.hive->nav().find_path(from, to, path);
        times.push_back(ms_since(t));
    }
    std::sort(times.begin(), times.end());
    // With 2000 samples the index is 1979, which leaves the 20 slowest queries above it.
    state.counters["p99_ms"] = times[size_t(double(times.size() - 1) * 0.99)];
    state.counters["found"] = double(found) / double(times.size());
}
BENCHMARK(BM_PathQuery)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// One building collapses: its boxes go, its tiles are built again.
void BM_TileRebuild(benchmark::State& state) {
    Bases& b = bases();
    const auto& area = b.hive->nav_areas()[0];
    // The box nearest the base and everything within 12 m of it: one building.
    eng::Vec3 c = area.boxes[0].xf.origin;
    native::NavRect region{c.x - 12, c.z - 12, c.x + 12, c.z + 12};
    // Copied out before the first replacement, so that the same boxes can be put back later. A box
    // belongs if its centre is inside the 24 m square, whatever its size.
    std::vector<native::NavBox> kept;
    for (const auto& box : area.boxes)
        if (box.xf.origin.x >= region.x0 && box.xf.origin.x <= region.x1 && box.xf.origin.z >= region.z0 &&
            box.xf.origin.z <= region.z1)
            kept.push_back(box);
    bool gone = false;
    for (auto _ : state) {
        // Iterations alternate: the first empties the region, the second restores it. The figure
        // is the mean of both kinds, and the even count of 20 ends with the boxes back in place.
        b.hive->nav_replace(0, region, gone ? kept : std::vector<native::NavBox>{});
        gone = !gone;
    }
    state.counters["boxes"] = double(kept.size());
}
BENCHMARK(BM_TileRebuild)->Iterations(20)->Unit(benchmark::kMillisecond);

// 200 bots: at each base 50 on guard round their base, and 50 a side facing each other 150 m
// apart in the open between the bases, among trees and bushes that they take cover by.
void BM_Step200(benchmark::State& state) {
    Bases& b = bases();
    // A fresh hive holds no bots, which the counting loop at the end relies on when it asks for
    // ids 0 to 199.
    b.make_hive();
    auto cover = std::make_shared<native::VegScatter>();
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            // A 6 m grid whose x is shifted by 0 to 4 m: i = 1, j = 0 gives 7 % 5 = 2, so x =
            // 2308. It spans both front lines.
            const float x = 2300.0f + float(i) * 6.0f + float((i * 7 + j * 3) % 5), z = -120.0f + float(j) * 6.0f;
            cover->cover().add({x, z, 0.0f, 1.0f}, (i + j) % 3 ? 0.8f : 0.3f, (i + j) % 3 == 0);
        }
    b.hive->set_cover(cover);
    std::vector<eng::CharacterBody*> bodies;
    for (int side = 0; side < 2; ++side)
        for (int n = 0; n < 100; ++n) {
            auto* body = b.tree.root()->add<eng::CharacterBody>("Bot");
            body->set_collision_layer(8);
            body->set_collision_mask(1 | 4);
            body->floor_snap_length = 0.4f;
            body->max_slides = 3;
            body->add_shape(eng::Shape::capsule(0.3f, 1.8f), eng::Transform(eng::Vec3(0, 0.9f, 0)));
            const bool front = n < 50;
            // The front bots stand in five rows of ten, 4 m apart. Side 0 goes from z = -75 back
            // to -87, side 1 from 75 to 87, so the 320 m weapon range covers the whole gap.
            eng::Vec3 at = front ? eng::Vec3(2400.0f + float(n % 10) * 4.0f, 0.05f,
                                             (side == 0 ? -75.0f : 75.0f) + float(n / 10) * (side == 0 ? -3.0f : 3.0f))
                                 : b.base[side] + eng::Vec3(float(n % 10) * 5.0f - 25.0f, 0.05f, float(n / 10) * 5.0f);
            body->set_global_position(at);
            bodies.push_back(body);
            int id = b.hive->add_bot(body, side);
            native::HiveWeapon w;
            w.range = 320.0f;
            b.hive->set_weapon(id, w);
            // One bot in four is a medic: 2, 6, 10 and so on, 25 a side.
            b.hive->set_role(id, n % 4 == 2 ? native::ROLE_MEDIC : native::ROLE_RIFLE);
            if (front)
                b.hive->set_order(id, native::ORDER_GUARD, {at}, 10.0f);
            else if (n % 2)
                b.hive->set_order(id, native::ORDER_GUARD, {b.base[side] + eng::Vec3(0, 0, 60)}, 40.0f);
            else
                b.hive->set_order(id, native::ORDER_PATROL,
                                  {b.base[side], b.base[side] + eng::Vec3(80, 0, 0), b.base[side] + eng::Vec3(80, 0, 80)},
                                  5.0f);
        }
    std::vector<native::HiveEvent> events;
    b.tree.step(1);
    for (int i = 0; i < 120; ++i) {  // settle: the walks are planned, the fights begun
        b.hive->step(1.0f / 60.0f);
        b.hive->take_events(events);
        b.tree.step(1);
    }
    // Takes the settling steps' statistics away, so the averages below cover the timed steps.
    b.hive->take_stats();
    std::vector<double> times;
    size_t fired = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        b.hive->step(1.0f / 60.0f);
        // Read before PauseTiming, so the library's pausing cost stays out of the percentile.
        times.push_back(ms_since(t));
        state.PauseTiming();
        b.hive->take_events(events);
        fired += events.size();
        b.tree.step(1);  // physics, not counted
        state.ResumeTiming();
    }
    native::HiveStats st = b.hive->take_stats();
    std::sort(times.begin(), times.end());
    // At least 1, so that no recorded steps cannot mean a division by zero. The sums are in
    // microseconds, hence the further 1000.
    const double steps = std::max(st.steps, 1);
    state.counters["mean_ms"] = (st.sight + st.decisions + st.walking) / steps / 1000.0;
    state.counters["p99_ms"] = times[size_t(double(times.size() - 1) * 0.99)];
    state.counters["sight_ms"] = st.sight / steps / 1000.0;
    state.counters["decide_ms"] = st.decisions / steps / 1000.0;
    state.counters["walk_ms"] = st.walking / steps / 1000.0;
    state.counters["events_per_tick"] = double(fired) / double(times.size());
    int fighting = 0;
    int covered = 0;
    for (int i = 0; i < 200; ++i) {
        fighting += b.hive->get_mode(i) == native::BotHive::MODE_FIGHT;
        covered += b.hive->bot(i)->cover_in;
    }
    state.counters["fighting"] = fighting;
    state.counters["in_cover"] = covered;
    // The tree outlives this benchmark, so the bodies must be taken out of it here.
    for (auto* body : bodies) body->queue_free();
}
// 600 steps of 1/60 s are ten seconds of fighting.
BENCHMARK(BM_Step200)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
