// The player's tick: one walker with its camera and ladder checks among a few boxes, and 64
// characters walking at once in one physics world (each a full tick: slide move, step-up,
// ladder look-up, carrier pass).
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/physics/physics_world.h"
#include "game/core/input_actions.h"
#include "game/app/main_scene.h"
#include "game/player/camera_rig.h"
#include "game/player/player.h"
#include "game/world/ladders.h"

using namespace eng;

namespace {

struct Field {
    SceneTree tree;
    std::vector<game::Player*> walkers;
    game::CameraRig* rig = nullptr;
    explicit Field(int n) {
        // Everybody holds "forward": the movement reads fall back to the input map.
        auto* in = InputMap::install(tree);
        game::InputActions::install(tree);
        in->feed_action("move_forward", true);
        auto* ground = tree.root()->add<StaticBody>("Ground");
        ground->add_shape(Shape::box(Vec3(600, 1, 600)), Transform(Vec3(0, -0.5f, 0)));
        for (int i = 0; i < 40; ++i) {  // kerbs and walls to walk into
            auto* b = tree.root()->add<StaticBody>("Box");
            b->add_shape(Shape::box(Vec3(3, i % 3 == 0 ? 2.0f : 0.3f, 3)));
            b->set_global_position(Vec3(float(i % 8) * 12.0f - 48.0f, 0.15f, float(i / 8) * 12.0f - 30.0f));
        }
        // A world without stages, whose ladders the walkers look up.
        game::MainScene::Hooks h;
        h.stages = [](std::vector<game::WorldStage>& t) { t.clear(); };
        h.quit = [](int) {};
        auto* main = tree.root()->add<game::MainScene>(game::Switches::parse({"--mode=real"}), h);
        while (!main->ready()) tree.step(1);
        auto& ladders = main->world().get<game::Ladders>();
        for (int i = 0; i < 20; ++i) ladders.add(Transform(Vec3(float(i) * 7.0f, 2, 40)), Vec3(0.6f, 4, 0.4f));
        for (int i = 0; i < n; ++i) {
            auto* p = main->add<game::Player>();
            p->build();
            p->place(Vec3(float(i % 8) * 4.0f - 16.0f, 0.0f, float(i / 8) * 4.0f - 16.0f), float(i) * 0.7f);
            walkers.push_back(p);
        }
        rig = tree.root()->add<game::CameraRig>();
        rig->setup(walkers.front());
        tree.step(3);
    }
};

void BM_PlayerTick(benchmark::State& state) {
    Field f(1);
    game::Player* p = f.walkers.front();
    int k = 0;
    for (auto _ : state) {
        p->yaw += 0.01f;
        p->tick(SceneTree::TICK);
        f.rig->place_now(SceneTree::TICK);
        if (++k % 600 == 0) p->place(Vec3(0, 0, 0), p->yaw);
    }
    state.SetLabel("one walker's tick and camera placement (target < 0.05 ms)");
}
BENCHMARK(BM_PlayerTick)->Unit(benchmark::kMicrosecond);

void BM_SixtyFourWalkers(benchmark::State& state) {
    Field f(64);
    for (auto _ : state) {
        for (auto* p : f.walkers) p->yaw += 0.004f;
        f.tree.physics_tick();  // every walker's tick, then the physics world's step
    }
    state.SetLabel("64 characters' ticks and the world step, per physics tick");
}
BENCHMARK(BM_SixtyFourWalkers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
