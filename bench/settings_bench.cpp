// Start-up and per-tick costs of the run's services: the two noise pictures made once per
// windowed start, and the input queries that many nodes call every tick.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "game/core/noise_textures.h"
#include "engine/input/input_map.h"
#include "game/core/input_actions.h"

static void BM_NoiseTex(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(game::NoiseTextures::noise_tex());
}
BENCHMARK(BM_NoiseTex)->Unit(benchmark::kMillisecond);

static void BM_CellsTex(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(game::NoiseTextures::cells_tex());
}
BENCHMARK(BM_CellsTex)->Unit(benchmark::kMillisecond);

static void BM_HeldQuery(benchmark::State& state) {
    eng::Log::set_console(false);
    auto dir = std::filesystem::temp_directory_path() / "kolbrant-settings-bench";
    std::filesystem::create_directories(dir);
    eng::SceneTree tree;
    eng::InputMap::install(tree);
    auto* actions = game::InputActions::install(tree);
    for (auto _ : state) {
        benchmark::DoNotOptimize(actions->held("sprint"));
        benchmark::DoNotOptimize(actions->axis("move_back", "move_forward"));
    }
}
BENCHMARK(BM_HeldQuery);

BENCHMARK_MAIN();
