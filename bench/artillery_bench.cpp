// Four rocket trucks firing a full ripple each over flat ground. Prints the physics tick with
// the trucks standing (the base), while the rockets fly (80 at once at the peak) and while
// they burst, and the frame's update over the bursts. The target: the flight adds under 1 ms a
// tick to the base.
// Run: build/bench/artillery_bench
#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/physics/collision_object.h"
#include "game/combat/artillery.h"
#include "game/combat/artillery_rocket.h"
#include "game/combat/rocket_launcher.h"
#include "game/combat/sides.h"
#include "game/vehicles/rocket_truck.h"
#include "tests/support/world_build.h"

using eng::Vec3;

namespace {

double mean(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x;
    return v.empty() ? 0.0 : s / double(v.size());
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main() {
    eng::Log::set_console(false);
    eng::SceneTree tree;
    game::MainScene* main = testworld::build(tree, {"bullets", "projectiles", "structures"});
    auto* ground = main->add<eng::StaticBody>("Ground");
    ground->add_shape(eng::Shape::plane());
    std::vector<eng::Node3D*> trucks;
    for (int i = 0; i < 4; ++i) {
        auto* t = main->add<game::RocketTruck>();
        t->number = i + 1;
        t->build();
        t->set_meta("side", game::Sides::player_side(main));
        t->set_global_position(Vec3(8.0f * float(i), 0.3f, 0.0f));
        trucks.push_back(t);
    }
    tree.step(180);

    std::vector<double> base, flight, bursts, burst_frames;
    for (int t = 0; t < 300; ++t) {
        tree.step(1);
        base.push_back(double(tree.last_physics_usec()) / 1000.0);
    }
    const game::FireOrderResult r = game::artillery::order(main->world(), trucks, Vec3(12, 0, -1800), 3);
    size_t most = 0;
    int impacts_before = 0;
    for (int t = 0; t < 60 * 60; ++t) {
        const size_t impacts = game::ArtilleryRocket::state(main)->impacts.size();
        tree.step(1);
        const size_t flying = game::ArtilleryRocket::flying(main).size();
        most = std::max(most, flying);
        const double ms = double(tree.last_physics_usec()) / 1000.0;
        if (game::ArtilleryRocket::state(main)->impacts.size() > impacts) {
            bursts.push_back(ms);
            burst_frames.push_back(double(tree.last_process_usec()) / 1000.0);
        } else if (flying >= 60) {
            flight.push_back(ms);
        }
        impacts_before = int(impacts);
    }
    (void)impacts_before;
    std::printf("artillery: 4 trucks, order fired %d, at most %zu rockets in flight, %zu impacts\n", r.fired, most,
                game::ArtilleryRocket::state(main)->impacts.size());
    std::printf("  tick standing:   mean %.3f ms, p95 %.3f ms\n", mean(base), percentile(base, 0.95));
    std::printf("  tick in flight:  mean %.3f ms, p95 %.3f ms (60+ rockets, %zu ticks); added %.3f ms (target < 1 ms)\n",
                mean(flight), percentile(flight, 0.95), flight.size(), mean(flight) - mean(base));
    // The first burst makes the blast's shared pieces (the game's warm-up does that before play).
    const double first = bursts.empty() ? 0.0 : bursts.front();
    if (!bursts.empty()) bursts.erase(bursts.begin());
    std::printf("  tick of a burst: first %.3f ms; the rest mean %.3f ms, median %.3f ms, worst %.3f ms\n", first,
                mean(bursts), percentile(bursts, 0.5), percentile(bursts, 1.0));
    std::printf("  frame update over the bursts: mean %.3f ms, worst %.3f ms\n", mean(burst_frames),
                percentile(burst_frames, 1.0));
    return 0;
}
