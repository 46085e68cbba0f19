// Start-up and per-tick costs of the settings service: the two noise pictures made once per
// windowed start, and the input queries that many nodes call every tick.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "game/core/noise_textures.h"
#include "game/core/settings.h"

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
    tree.root()->add<eng::Node>("Main");
    tree.root()->add_child(std::make_unique<game::Settings>(game::Settings::Platform{}, dir.string()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(game::Settings::held("sprint"));
        benchmark::DoNotOptimize(game::Settings::axis("move_back", "move_forward"));
    }
}
BENCHMARK(BM_HeldQuery);

BENCHMARK_MAIN();
