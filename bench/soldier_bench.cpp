// 64 soldier bodies animated as bots drive them: each frame every body chooses its clip from
// its movement (walking, running, aiming with a rifle), the players mix their cross-fades, the
// after-mix edits bend the spines and draw the left hands onto the guns, and the skin matrices
// are made. The figure to beat is 1.5 ms a frame on one core. Needs the generated assets.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/anim/animation_player.h"
#include "engine/anim/skeleton.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/scene/model_node.h"
#include "game/player/avatar.h"

using namespace eng;

static void BM_SixtyFourSoldiersFrame(benchmark::State& state) {
    SceneTree tree;
    std::vector<game::Avatar*> bodies;
    std::vector<ModelNode*> meshes;
    const char* gear[] = {"rifle_heavy", "rifle_light", "pistol", "mg_light"};
    for (int i = 0; i < 64; ++i) {
        auto* a = tree.root()->add<game::Avatar>();
        a->build();
        a->set_first_person(false);
        a->hold(gear[i % 4], i % 3 == 0);
        a->set_transform(Transform(Vec3(float(i % 8) * 2.0f, 0.0f, float(i / 8) * 2.0f)));
        bodies.push_back(a);
        if (auto* m = a->model->find_child_of_type<ModelNode>()) meshes.push_back(m);
    }
    if (meshes.size() != bodies.size()) {
        state.SkipWithError("the soldier model did not load (build the assets target)");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (size_t i = 0; i < bodies.size(); ++i) {
            game::Avatar* a = bodies[i];
            float phase = float(frame + int(i) * 7) * 0.01f;
            float hv = 2.5f + 2.5f * std::sin(phase);
            a->aim_pitch = 0.3f * std::sin(phase * 0.7f);
            a->walking(Vec3(0.0f), phase, hv, true);
            a->anim->advance(1.0f / 60.0f);
            a->advance(1.0 / 60.0);
        }
        for (ModelNode* m : meshes) benchmark::DoNotOptimize(m->skin_matrices().data());
    }
    state.counters["soldiers"] = double(bodies.size());
}
BENCHMARK(BM_SixtyFourSoldiersFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    Log::set_console(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
}
