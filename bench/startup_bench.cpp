// The whole start-up headless: the world built behind the loading screen until the ready flag,
// with and without vegetation. Prints the build time the game itself logs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/paths.h"
#include "engine/ui/ui.h"
#include "game/app/main_scene.h"
#include "game/core/settings.h"

// Each run makes a fresh tree with its services and main scene, then steps it until the scene
// reports ready. The benchmark's own time also covers making and tearing down the tree, while
// build_ms is the scene's own figure. The process id in the directory name keeps runs side by side
// apart.
static void BM_Startup(benchmark::State& state) {
    eng::Log::set_console(false);
    auto dir = std::filesystem::temp_directory_path() / ("kolbrant-startup-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    eng::Paths::set_user_dir(dir.string());
    bool veg = state.range(0) != 0;
    double ms = 0;
    int frames = 0;
    for (auto _ : state) {
        eng::SceneTree tree;
        eng::Ui::install(tree, {});
        game::Settings::install(tree, std::make_unique<game::Settings>(dir.string()))->load_saved();
        std::vector<std::string> args{"--mode=real"};
        if (!veg) args.push_back("--noveg");
        auto* main = tree.root()->add<game::MainScene>(game::Switches::parse(args));
        frames = 0;
        // The cap ends a wait that would otherwise never finish; a frames counter of 100000 means
        // it was reached.
        while (!main->ready() && frames < 100000) {
            tree.step(1);
            ++frames;
        }
        ms = double(main->build_ms());
    }
    state.counters["build_ms"] = ms;
    state.counters["frames"] = frames;
    // The tree is already gone here, destroyed at the end of its iteration.
    std::filesystem::remove_all(dir);
    eng::Log::set_console(true);
}
BENCHMARK(BM_Startup)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
