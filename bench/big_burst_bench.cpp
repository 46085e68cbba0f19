// The heavy missile's burst at the player's base, in the whole world headless: the blast's own
// parts (effect, burn mark, people, bodies, buildings, trees), the tick it falls in and the
// worst tick of the 3 s after it; then a second burst in the same world (everything made once
// already). The goal: the burst's tick under 30 ms. The bots' mesh under each fallen building
// is redone one building a tick after the burst's: the worst frame after it.
// Run: build/bench/big_burst_bench (BENCH_LOG=1 shows the game's log, with those rebuilds)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/paths.h"
#include "engine/ui/ui.h"
#include "game/app/main_scene.h"
#include "game/combat/big_missile.h"
#include "game/combat/bullet_holes.h"
#include "game/combat/burn_map.h"
#include "game/combat/damage.h"
#include "game/combat/structures.h"
#include "game/core/settings.h"
#include "game/core/world.h"

using eng::Vec3;

namespace {

struct Near {
    int vehicles = 0, buildings = 0;
};

Near near_of(game::World& w, const Vec3& p) {
    Near n;
    for (const auto& v : w.spawn_list)
        if (v.valid() && glm::length(v->global_position() - p) <= game::BigMissile::HURT) ++n.vehicles;
    if (auto* st = game::Structures::of(&w.scene()))
        for (const auto& r : st->list)
            if (!r.dead && glm::length(p - glm::clamp(p, r.lo, r.hi)) <= game::BigMissile::HURT) ++n.buildings;
    return n;
}

void burst(eng::SceneTree& tree, game::World& w, const Vec3& at, const char* what) {
    const Near n = near_of(w, at);
    const int dead0 = game::Structures::of(&w.scene()) ? game::Structures::of(&w.scene())->dead_count() : 0;
    const uint64_t t0 = eng::Clock::ticks_usec();
    const game::BigMissile::BlastTimes t = game::BigMissile::big_blast(&w.scene(), at);
    const double call = double(eng::Clock::ticks_usec() - t0) / 1000.0;
    // The rest of the tick it happens in: wrecks and rubble swapped in, bodies thrown.
    const uint64_t t1 = eng::Clock::ticks_usec();
    tree.step(1);
    const double next = double(eng::Clock::ticks_usec() - t1) / 1000.0;
    double worst = 0.0;
    for (int i = 0; i < 180; ++i) {
        const uint64_t a = eng::Clock::ticks_usec();
        tree.step(1);
        worst = std::max(worst, double(eng::Clock::ticks_usec() - a) / 1000.0);
    }
    const int dead1 = game::Structures::of(&w.scene()) ? game::Structures::of(&w.scene())->dead_count() : 0;
    std::printf("%s at (%.0f, %.0f): %d vehicles and %d buildings within 150 m, %d collapsed\n", what, at.x, at.z,
                n.vehicles, n.buildings, dead1 - dead0);
    std::printf("  blast %.1f ms: effect %.1f, burn %.1f, people %.1f, bodies %.1f, buildings %.1f, trees %.1f\n", call,
                t.effect, t.burn, t.people, t.bodies, t.buildings, t.trees);
    std::printf("  burst tick (blast + the frame after) %.1f ms; worst frame of the 3 s after %.1f ms\n", call + next,
                worst);
}

}  // namespace

int main() {
    eng::Log::set_console(getenv("BENCH_LOG") != nullptr);
    const auto dir = std::filesystem::temp_directory_path() / ("kolbrant-burst-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    eng::Paths::set_user_dir(dir.string());
    {
        // What the start-up now makes ahead for the burst: the scorch picture, then the
        // brush in its four turns.
        eng::SceneTree tree;
        auto* map = tree.root()->add<game::BurnMap>();
        const uint64_t a = eng::Clock::ticks_usec();
        game::BulletHoles::scorch_image();
        const uint64_t b = eng::Clock::ticks_usec();
        map->brush(game::BurnMap::diameter(game::BigMissile::KILL));
        const uint64_t c = eng::Clock::ticks_usec();
        std::printf("made at start-up: scorch picture %.1f ms, the burst's brush in four turns %.1f ms\n",
                    double(b - a) / 1000.0, double(c - b) / 1000.0);
    }
    {
        eng::SceneTree tree;
        eng::Ui::install(tree, {});
        game::Settings::install(tree, std::make_unique<game::Settings>(dir.string()))->load_saved();
        auto* main = tree.root()->add<game::MainScene>(game::Switches::parse({"--mode=real"}));
        for (int i = 0; i < 100000 && !main->ready(); ++i) tree.step(1);
        tree.step(120);
        game::World& w = main->world();
        const Vec3 base = w.jeep.valid() ? w.jeep->global_position() : Vec3(0.0f);
        burst(tree, w, base, "first burst, the base's jeep park");
        const Vec3 second = base + Vec3(0, 0, -400);
        burst(tree, w, second, "second burst, 400 m on");
    }
    std::filesystem::remove_all(dir);
    return 0;
}
