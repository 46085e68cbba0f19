// A whole game tick, headless, with both sides' bots fighting: the world as the game builds it
// (less the vegetation), every soldier of a side in rows 100 m from the other side's, all on
// guard. Each run measures 10 s of ticks after 2 s of warming: the brain, the manager, the
// bullets, the effects and the physics together. Prints the mean and the 95th percentile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unistd.h>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/paths.h"
#include "engine/ui/ui.h"
#include "game/app/main_scene.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/combat/artillery.h"
#include "game/core/settings.h"
#include "game/core/world.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_BotTick(benchmark::State& state) {
    eng::Log::set_console(false);
    const int per_side = int(state.range(0)) / 2;
    auto dir = std::filesystem::temp_directory_path() / ("kolbrant-bot-tick-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    eng::Paths::set_user_dir(dir.string());
    std::vector<double> ticks;
    int shots_down = 0;
    for (auto _ : state) {
        eng::SceneTree tree;
        eng::Ui::install(tree, {});
        game::Settings::install(tree, std::make_unique<game::Settings>(dir.string()))->volatile_ = true;
        auto* main = tree.root()->add<game::MainScene>(
            game::Switches::parse({"--mode=real", "--noveg", "--bots=" + std::to_string(per_side)}));
        for (int f = 0; f < 100000 && !main->ready(); ++f) tree.step(1);
        game::World& w = main->world();
        game::Bots* bots = w.bots.get();
        if (bots && bots->hive())
            for (const auto& r : bots->troopers) {
                game::Trooper* t = r.get();
                if (!t) continue;
                const float z = t->side == 0 ? -600.0f : -700.0f;
                const float x = 640.0f + float((t->number - 1) % 50) * 2.5f;
                const float row = float((t->number - 1) / 50) * 3.0f * (t->side == 0 ? 1.0f : -1.0f);
                eng::Vec3 at = game::artillery::ground_at(w, x, z + row) + eng::Vec3(0.0f, 0.3f, 0.0f);
                t->set_global_position(at);
                bots->hive()->set_order(t->id, native::ORDER_GUARD, {at}, 5.0f);
            }
        for (int i = 0; i < 120; ++i) tree.step(1);
        ticks.clear();
        for (int i = 0; i < 600; ++i) {
            auto t0 = Clock::now();
            tree.step(1);
            ticks.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        shots_down = 0;
        if (bots)
            for (const auto& r : bots->troopers)
                if (game::Trooper* t = r.get(); t && !t->alive()) ++shots_down;
        double sum = 0.0;
        for (double v : ticks) sum += v;
        state.SetIterationTime(sum / double(ticks.size()) / 1000.0);
    }
    std::sort(ticks.begin(), ticks.end());
    double sum = 0.0;
    for (double v : ticks) sum += v;
    state.counters["mean_ms"] = sum / double(ticks.size());
    state.counters["p95_ms"] = ticks[size_t(double(ticks.size() - 1) * 0.95)];
    state.counters["out_of_fight"] = shots_down;
    std::filesystem::remove_all(dir);
    eng::Log::set_console(true);
}
BENCHMARK(BM_BotTick)->Arg(0)->Arg(20)->Arg(50)->Arg(100)->Arg(200)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
