// Model loading and animation costs: parse a model file, build an instance from the cache,
// one animated skinned arm per frame (cross-fade, pose, skin matrices), and a two-bone IK
// solve. Needs the generated assets (build the `assets` target first).
#include <benchmark/benchmark.h>

#include "engine/anim/animation_player.h"
#include "engine/anim/skeleton.h"
#include "engine/anim/two_bone_ik.h"
#include "engine/core/log.h"
#include "engine/io/paths.h"
#include "engine/scene/model_library.h"
#include "engine/scene/model_node.h"

using namespace eng;

static void BM_ParseArmFile(benchmark::State& state) {
    // The path is resolved before the loop, so an iteration holds only the load_file call.
    std::string path = Paths::resource("assets/models/test_arm.glb");
    for (auto _ : state) benchmark::DoNotOptimize(Models::load_file(path));
}
BENCHMARK(BM_ParseArmFile)->Unit(benchmark::kMicrosecond);

static void BM_InstanceVehicle(benchmark::State& state) {
    // The first fetch happens outside the timed loop, so no iteration pays for reading and parsing
    // the file.
    Models::get("assets/models/test_vehicle.glb");
    for (auto _ : state) benchmark::DoNotOptimize(Models::instance("assets/models/test_vehicle.glb"));
}
BENCHMARK(BM_InstanceVehicle)->Unit(benchmark::kMicrosecond);

static void BM_AnimatedArmFrame(benchmark::State& state) {
    auto root = Models::instance("assets/models/test_arm.glb");
    auto* player = root->find_child_of_type<AnimationPlayer>();
    auto* mesh = dynamic_cast<ModelNode*>(root->find_child("ArmMesh"));
    player->set_loop("bend", true);
    player->set_loop("raise", true);
    player->play("bend");
    int frame = 0;
    for (auto _ : state) {
        // The clip changes every half second of simulated time: frame 30 starts raise, frame 60
        // bend, and so on. With a 0.2 s fade about 12 of each 30 frames blend two clips, so the
        // mean covers both blended and plain frames.
        if (++frame % 30 == 0) player->play(frame % 60 ? "raise" : "bend", 0.2f);
        player->advance(1.0f / 60.0f);
        benchmark::DoNotOptimize(mesh->skin_matrices().data());
    }
}
BENCHMARK(BM_AnimatedArmFrame);

static void BM_TwoBoneIK(benchmark::State& state) {
    Skeleton sk;
    int a = sk.add_bone("upper_arm.R", -1, Transform(Vec3(0.2f, 1.4f, 0)));
    int b = sk.add_bone("forearm.R", a, Transform(Vec3(0, 0.30f, 0)));
    int c = sk.add_bone("hand.R", b, Transform(Vec3(0, 0.28f, 0)));
    float t = 0.0f;
    for (auto _ : state) {
        t += 0.01f;
        // Each solve starts from the rest pose, not from the previous answer. The bones reach 0.58
        // m, and the target swings between about 0.37 m and 0.47 m from the shoulder, so the arm
        // has to bend every time.
        sk.reset_pose();
        benchmark::DoNotOptimize(
            solve_two_bone_ik(sk, a, b, c, Vec3(0.4f + 0.1f * std::sin(t), 1.2f, 0.3f), Vec3(0.2f, 0.5f, -1.0f)));
    }
}
BENCHMARK(BM_TwoBoneIK);

int main(int argc, char** argv) {
    // A main of its own, so that the log is off before any benchmark loads a model.
    Log::set_console(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
}
