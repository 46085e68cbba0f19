// Vegetation figures: the whole map's placement and building on one core (target under 2 s of
// CPU), and the first trunk on a 200 m shot through the jungle (target under 20 us).
#include <benchmark/benchmark.h>

#include "engine/core/scene_tree.h"
#include "game/world/vegetation.h"
#include "native/vegetation/veg_random.h"

namespace {

// Models shaped like the generated ones: three near parts, two far parts, one trunk box.
game::VegModels bench_models() {
    game::VegModels m;
    m.exists = [](const std::string&) { return true; };
    m.load = [](const std::string& name) {
        game::TreeProto p;
        for (int i = 0; i < 3; ++i) {
            game::MeshPart part;
            part.xform.origin = eng::Vec3(0.1f * i, 1.5f * i, 0.0f);
            p.lod0.push_back(part);
        }
        p.lod1 = {p.lod0[0], p.lod0[2]};
        if (name.rfind("fern", 0) != 0) {
            game::BoxRecord b;
            b.xform.origin = eng::Vec3(0, 2.5f, 0);
            b.size = eng::Vec3(0.5f, 5.0f, 0.5f);
            p.boxes = {b};
        }
        return p;
    };
    return m;
}

// The generated models when the build made them, else stand-ins of the same shape.
game::VegModels models() {
    game::VegModels real = game::Vegetation::asset_models();
    return real.exists("jungle_tree_b") ? real : bench_models();
}

std::unique_ptr<eng::SceneTree> grown(game::Vegetation** out) {
    auto tree = std::make_unique<eng::SceneTree>();
    auto* veg = tree->root()->add<game::Vegetation>(models());
    bool done = false;
    game::VegSite base;
    base.exclusions.push_back({0, 0, 2400, 120, 15});
    for (int i = 0; i < 40; ++i) base.palms.push_back(eng::Vec2(-200 + 10 * i, 90));
    auto run = [](game::Vegetation* v, std::vector<game::VegSite> sites, bool* d) -> eng::Task {
        co_await v->build(std::move(sites));
        *d = true;
    };
    veg->start(run(veg, {base}, &done));
    while (!done) tree->step(1);
    *out = veg;
    return tree;
}

void BM_PlaceAndBuildWholeMap(benchmark::State& state) {
    size_t plants = 0;
    for (auto _ : state) {
        game::Vegetation* veg = nullptr;
        auto tree = grown(&veg);
        plants = 0;
        for (const auto& l : veg->layers)
            if (l.role == 0)
                for (const auto& [cell, bufs] : l.cells) plants += bufs.empty() ? 0 : bufs[0].size() / 12;
        benchmark::DoNotOptimize(veg->layers.data());
        // The build is what is timed, not taking the world down again.
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.counters["plants"] = double(plants);
}
BENCHMARK(BM_PlaceAndBuildWholeMap)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

void BM_TreeOnRayJungle200m(benchmark::State& state) {
    static game::Vegetation* veg = nullptr;
    static auto tree = grown(&veg);
    native::VegRandom rng(9);
    size_t hits = 0, n = 0;
    for (auto _ : state) {
        float x = rng.range(4300, 5300), z = rng.range(-500, 500), a = rng.angle();
        eng::Vec3 from(x, 1.5f, z);
        eng::Vec3 to = from + eng::Vec3(200.0f * std::sin(a), 0.3f, 200.0f * std::cos(a));
        auto hit = veg->tree_on_ray(from, to);
        hits += hit.has_value();
        ++n;
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit_share"] = double(hits) / double(n ? n : 1);
}
BENCHMARK(BM_TreeOnRayJungle200m)->Unit(benchmark::kMicrosecond);

// A segment that hits nothing still walks every cell: the worst case.
void BM_TreeOnRayJungle200mNoTrunkHigh(benchmark::State& state) {
    static game::Vegetation* veg = nullptr;
    static auto tree = grown(&veg);
    native::VegRandom rng(11);
    for (auto _ : state) {
        float x = rng.range(4300, 5300), z = rng.range(-500, 500), a = rng.angle();
        eng::Vec3 from(x, 40.0f, z);
        eng::Vec3 to = from + eng::Vec3(200.0f * std::sin(a), 0.0f, 200.0f * std::cos(a));
        benchmark::DoNotOptimize(veg->tree_on_ray(from, to));
    }
}
BENCHMARK(BM_TreeOnRayJungle200mNoTrunkHigh)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
