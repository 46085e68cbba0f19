// The whole war, headless on one core: the game as it is built (both airfields, vegetation,
// 100 bots a side) with the war scene (the bots in two lines on guard, 40 jeeps driving, every
// helicopter and the base plane flying, a rocket truck's whole rack every 30 s) for 120 s of
// game time. Prints the CPU of each 60 Hz tick (a physics tick and its frame: median, 99th
// percentile, worst, the ticks over 16.7 ms) and how the whole splits by part.
// Run: build/bench/war_bench [--seconds=S] [--bots=N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <map>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/paths.h"
#include "engine/render/particles.h"
#include "engine/ui/ui.h"
#include "game/app/main_scene.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/combat/aa_rounds.h"
#include "game/combat/artillery_rocket.h"
#include "game/combat/big_blast.h"
#include "game/combat/bullets.h"
#include "game/combat/burn_map.h"
#include "game/combat/debris.h"
#include "game/combat/flash_lamp.h"
#include "game/combat/grenade.h"
#include "game/combat/rocket.h"
#include "game/combat/smoke_screen.h"
#include "game/combat/tank_shell.h"
#include "game/combat/tracer.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/net/net_session.h"
#include "game/net/net_world.h"
#include "game/player/player.h"
#include "game/vehicles/vehicle_interface.h"
#include "game/world/vegetation.h"

namespace {

// PARTS is the number of parts and sizes the arrays below. NAMES follows the same order, so a new
// part needs its name at the same place.
enum Part { BRAIN, MANAGER, SOLDIERS, PHYSICS, BULLETS, EFFECTS, MARKS, NETWORK, VEHICLES, PLAYER, TASKS, OTHER, PARTS };
const char* const NAMES[PARTS] = {"brain",    "manager", "soldiers", "physics", "bullets", "effects",
                                  "marks",    "network", "vehicles", "player",  "tasks",   "other"};

// What a node's own type says, else nothing (its parents decide).
int own_part(const eng::Node* n) {
    // The tests run in order and the first match wins. The result -1 sends part_of on to the
    // parent, so a type with no test here is booked on whatever it hangs under.
    if (dynamic_cast<const game::Bullets*>(n) || dynamic_cast<const game::AARounds*>(n) ||
        dynamic_cast<const game::Rocket*>(n) || dynamic_cast<const game::ArtilleryRocket*>(n) ||
        dynamic_cast<const game::TankShell*>(n) || dynamic_cast<const game::Grenade*>(n))
        return BULLETS;
    if (dynamic_cast<const eng::Particles*>(n) || dynamic_cast<const game::FlashLamp*>(n) ||
        dynamic_cast<const game::Debris*>(n) || dynamic_cast<const game::Tracer*>(n) ||
        dynamic_cast<const game::SmokeScreen*>(n) || dynamic_cast<const game::BigBlast*>(n))
        return EFFECTS;
    if (dynamic_cast<const game::BurnMap*>(n)) return MARKS;
    if (dynamic_cast<const game::NetWorld*>(n) || dynamic_cast<const game::NetSession*>(n)) return NETWORK;
    if (dynamic_cast<const game::Bots*>(n)) return MANAGER;
    if (dynamic_cast<const game::Trooper*>(n)) return SOLDIERS;
    if (dynamic_cast<const game::VehicleInterface*>(n)) return VEHICLES;
    if (dynamic_cast<const game::Player*>(n)) return PLAYER;
    return -1;
}

// Receives the time the tree spends on each node or stage and books it on one part. The main loop
// clears tick before each step and adds it to total afterwards, once the brain's share has been
// moved.
struct Meter : eng::SceneTree::CostMeter {
    // The answer for a node is kept from its first sight, which spares the casts on later ticks. A
    // node moved under another parent afterwards keeps its old part.
    std::unordered_map<uint64_t, int> parts;  // by instance id
    double tick[PARTS] = {};                 // this tick's nanoseconds by part
    double total[PARTS] = {};

    // Walks from the node up to the root and takes the nearest type that own_part knows. A plain
    // node under a Trooper counts as soldiers, while Particles under the same Trooper count as
    // effects, since the node itself is asked first.
    int part_of(const eng::Node* n) {
        auto it = parts.find(n->instance_id());
        if (it != parts.end()) return it->second;
        int p = OTHER;
        for (const eng::Node* a = n; a; a = a->parent())
            if (int own = own_part(a); own >= 0) {
                p = own;
                break;
            }
        parts.emplace(n->instance_id(), p);
        return p;
    }
    // Time without a node belongs to a stage of the tree: the physics step and the tasks have
    // their own parts, and the remainder goes to OTHER.
    void spent(const eng::Node* node, eng::SceneTree::Part part, uint64_t nsec) override {
        int p = OTHER;
        if (node)
            p = part_of(node);
        else if (part == eng::SceneTree::Part::PhysicsStep)
            p = PHYSICS;
        else if (part == eng::SceneTree::Part::Tasks)
            p = TASKS;
        tick[p] += double(nsec);
    }
};

// CPU time of the whole process, summed over its threads. Time spent waiting or displaced by other
// programs does not count, unlike on a wall clock.
double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The one-minute load average, or -1 when the system gives none. It is printed so that figures
// taken on a busy machine can be told apart.
double load_average() {
    double l[1] = {0.0};
    return getloadavg(l, 1) == 1 ? l[0] : -1.0;
}

// The record of one tick: its CPU time, its index from the start of measuring, and the part that
// cost most in it.
struct Tick {
    double ms;
    int n;
    int top;
    int bursts;  // artillery rockets that burst in it
};

// The ids of the rockets now flying, sorted because set_difference in the main loop needs sorted
// ranges. Without a rocket state the list is empty.
std::vector<uint64_t> rockets_in_flight(eng::Node* world) {
    std::vector<uint64_t> out;
    if (auto* st = game::ArtilleryRocket::state(world))
        for (const auto& r : st->flying)
            if (r.valid()) out.push_back(r->instance_id());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 120.0;
    int bots = 100;
    for (int i = 1; i < argc; ++i) {
        // Text that is not a number reads as 0, which gives one second here and no bots below.
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::max(1.0, std::atof(argv[i] + 10));
        if (std::strncmp(argv[i], "--bots=", 7) == 0) bots = std::clamp(std::atoi(argv[i] + 7), 0, 100);
    }
    // One core, whatever threads the game starts.
    cpu_set_t one;
    CPU_ZERO(&one);
    // Pinning comes before the tree is made because on Linux new threads inherit the mask of the
    // thread that starts them. A failed sched_getcpu gives -1, which becomes core 0.
    CPU_SET(std::max(0, sched_getcpu()), &one);
    sched_setaffinity(0, sizeof(one), &one);

    eng::Log::set_console(false);
    auto dir = std::filesystem::temp_directory_path() / ("kolbrant-war-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    eng::Paths::set_user_dir(dir.string());
    const double load0 = load_average();
    int result = 0;
    {
        eng::SceneTree tree;
        eng::Ui::install(tree, {});
        game::Settings::install(tree, std::make_unique<game::Settings>(dir.string()))->volatile_ = true;
        const double build0 = cpu_ms();
        auto* main = tree.root()->add<game::MainScene>(game::Switches::parse(
            {"--headless", "--mode=real", "--bots=" + std::to_string(bots), "--war"}));
        for (int f = 0; f < 100000 && !main->ready(); ++f) tree.step(1);
        // CPU time of adding the scene and stepping it until ready. The settling ticks below are
        // not part of it.
        const double build_ms = cpu_ms() - build0;
        game::World& w = main->world();
        // The war sets up a tick after the start; two seconds to settle.
        tree.step(120);

        Meter meter;
        // Attached only after the build and the settling, so the split covers the measured ticks
        // alone.
        tree.cost_meter = &meter;
        game::Bots* b = w.bots.get();
        // brain_usec is a running total, so each tick's share is the difference from the reading
        // before. This first reading leaves out what the brain spent while building and settling.
        double brain0 = b ? b->brain_usec() : 0.0;
        // Sixty ticks make a second of game time, so the default 120 s gives 7,200 ticks.
        const int ticks = int(seconds * 60.0);
        std::vector<Tick> all;
        all.reserve(size_t(ticks));
        double worst_split[PARTS] = {};
        double worst = -1.0;
        int launched = 0, burst = 0;
        // Rockets already in the air form the starting set, so they are not counted as launched,
        // though their bursts are.
        std::vector<uint64_t> flying = rockets_in_flight(&w.scene());
        for (int i = 0; i < ticks; ++i) {
            std::fill(std::begin(meter.tick), std::end(meter.tick), 0.0);
            const double c0 = cpu_ms();
            tree.step(1);
            const double ms = cpu_ms() - c0;
            // Bursts and launches are found by comparing the flying sets around the step. From {3,
            // 5} to {5, 8}, rocket 3 has burst and 8 was launched. This lies after the second
            // clock reading, so its cost stays out of ms.
            const std::vector<uint64_t> now = rockets_in_flight(&w.scene());
            std::vector<uint64_t> gone, fresh;
            std::set_difference(flying.begin(), flying.end(), now.begin(), now.end(), std::back_inserter(gone));
            std::set_difference(now.begin(), now.end(), flying.begin(), flying.end(), std::back_inserter(fresh));
            flying = now;
            launched += int(fresh.size());
            burst += int(gone.size());
            // The brain runs inside the manager's tick: its share moves over.
            const double brain1 = b ? b->brain_usec() : 0.0;
            // Microseconds to nanoseconds. If the manager was booked 3,000,000 ns and the brain
            // took 2,000 us of that, the brain gets 2,000,000 and the manager keeps 1,000,000. The
            // two clocks may differ slightly, so neither share may fall below 0.
            const double brain_ns = std::max(0.0, brain1 - brain0) * 1000.0;
            brain0 = brain1;
            meter.tick[BRAIN] += brain_ns;
            meter.tick[MANAGER] = std::max(0.0, meter.tick[MANAGER] - brain_ns);
            int top = 0;
            for (int p = 0; p < PARTS; ++p) {
                meter.total[p] += meter.tick[p];
                if (meter.tick[p] > meter.tick[top]) top = p;
            }
            // worst starts below zero, so the first tick is taken and worst_split is filled from
            // the start.
            if (ms > worst) {
                worst = ms;
                std::copy(std::begin(meter.tick), std::end(meter.tick), std::begin(worst_split));
            }
            all.push_back({ms, i, top, int(gone.size())});
        }
        // The meter is declared after the tree and so is destroyed first. Detaching it keeps the
        // tree from calling it during its own teardown.
        tree.cost_meter = nullptr;

        // A copy is sorted, because the list of slow ticks at the end needs all in time order.
        std::vector<Tick> sorted = all;
        std::sort(sorted.begin(), sorted.end(), [](const Tick& a, const Tick& x) { return a.ms < x.ms; });
        // The value at fraction q of the sorted ticks, with the index rounded down and nothing
        // interpolated. For 7,200 ticks the median is index 3599 and p99 is index 7127.
        auto at = [&](double q) { return sorted[size_t(double(sorted.size() - 1) * q)].ms; };
        double sum = 0.0;
        for (const Tick& t : all) sum += t.ms;
        int alive = 0, soldiers = 0;
        if (b)
            for (const auto& r : b->troopers)
                if (const game::Trooper* t = r.get()) {
                    ++soldiers;
                    alive += t->alive();
                }
        std::printf("war_bench: %d soldiers (%d standing at the end), %.0f s of game time, one core, load %.1f\n",
                    soldiers, alive, seconds, load0);
        std::printf("world build %.0f ms CPU\n", build_ms);
        std::printf("CPU per tick: median %.2f ms, p99 %.2f ms, worst %.2f ms, mean %.2f ms (goals 6 / 12 / 16.7)\n",
                    at(0.5), at(0.99), sorted.back().ms, sum / double(all.size()));
        double all_ns = 0.0;
        for (double v : meter.total) all_ns += v;
        std::printf("split of the whole (per tick, share):");
        for (int p = 0; p < PARTS; ++p)
            std::printf("%s %s %.3f ms %.0f%%", p ? "," : "", NAMES[p], meter.total[p] / 1e6 / double(all.size()),
                        all_ns > 0 ? 100.0 * meter.total[p] / all_ns : 0.0);
        std::printf("\nworst tick's split:");
        // Parts of 0.1 ms or less are left out.
        for (int p = 0; p < PARTS; ++p)
            if (worst_split[p] > 1e5) std::printf(" %s %.1f ms", NAMES[p], worst_split[p] / 1e6);
        int over = 0, over_burst = 0;
        // The comparison adds 0 or 1 to one of two counters, so slow ticks in which a rocket burst
        // are kept apart from the others.
        for (const Tick& t : all) (t.bursts ? over_burst : over) += t.ms > 16.7;
        std::printf("\nrockets: %d launched, %d burst\n", launched, burst);
        std::printf("ticks over 16.7 ms: %d outside burst ticks, %d in them%s", over, over_burst,
                    over + over_burst ? ":" : "");
        // shown rises only on slow ticks, because the time is tested first. The first 12 in time
        // order are printed, although the counts above cover them all.
        int shown = 0;
        for (const Tick& t : all)
            if (t.ms > 16.7 && shown++ < 12)
                std::printf("%s %.1f s: %.1f ms (%s%s)", shown == 1 ? "" : ",", double(t.n) / 60.0, t.ms, NAMES[t.top],
                            t.bursts ? ", burst" : "");
        std::printf("\nload at the end %.1f\n", load_average());
        result = 0;
    }
    // Comes after the inner block, when the tree and the settings that use this directory are
    // gone.
    std::filesystem::remove_all(dir);
    return result;
}
