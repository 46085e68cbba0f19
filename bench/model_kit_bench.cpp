// What a building or vehicle pays for its model: a dressed load from the cached file, its boxes
// taken out, its meshes copied for instancing.
#include <benchmark/benchmark.h>

#include "engine/core/log.h"
#include "game/core/model_kit.h"

static void BM_LoadAndDress(benchmark::State& state) {
    eng::Log::set_console(false);
    if (!game::ModelKit::exists("kit_sample")) {
        state.SkipWithError("no kit_sample model (build the assets)");
        return;
    }
    game::ModelKit::load_model("kit_sample");  // reads the file once
    for (auto _ : state) {
        auto m = game::ModelKit::load_model("kit_sample");
        benchmark::DoNotOptimize(m.get());
    }
}
BENCHMARK(BM_LoadAndDress)->Unit(benchmark::kMicrosecond);

static void BM_BoxesAndMeshCopies(benchmark::State& state) {
    eng::Log::set_console(false);
    if (!game::ModelKit::exists("kit_sample")) {
        state.SkipWithError("no kit_sample model (build the assets)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto m = game::ModelKit::load_model("kit_sample");
        state.ResumeTiming();
        auto boxes = game::ModelKit::take_boxes(m.get());
        auto parts = game::ModelKit::meshes_of(m.get());
        benchmark::DoNotOptimize(boxes.data());
        benchmark::DoNotOptimize(parts.data());
    }
}
BENCHMARK(BM_BoxesAndMeshCopies)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
