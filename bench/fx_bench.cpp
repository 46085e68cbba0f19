// The effects kit under load. Prints:
//  - the CPU time of one frame's update with 200 live effects of mixed kinds (kept live by
//    re-firing each as it ends), and the draw calls they cost against the number of pools;
//  - with a display, frame times around a big explosion after the warm-up.
// Run: build/bench/fx_bench, or under
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x720x24" build/bench/fx_bench
#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/render/particles.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "game/combat/fx.h"
#include "game/combat/fx_state.h"
#include "game/core/noise_textures.h"
#include "game/world/atmosphere.h"
#include "tests/support/world_build.h"

using namespace eng;
using game::Fx;

namespace {

// One effect of the mix, fired again once its time is up.
struct Live {
    // Selects the case in fire() and is also the index into the counts table in cpu_update, so the
    // two must keep the same order.
    int kind;
    Vec3 at;
    // In tree time, the same clock that cpu_update compares it with. Zero makes every effect due
    // on the first frame.
    double until = 0.0;
};

// Starts the effect and sets when it is due again, so the caller only has to compare times. The
// endless kinds, 5 and 6, go under wrecks, the others under world.
void fire(Node3D* world, Node3D* wrecks, Live& e, double now) {
    switch (e.kind) {
    case 0: Fx::explosion(world, e.at, 1.0f + float(int(e.at.x) % 3)); e.until = now + 3.6; break;
    case 1: Fx::impact(world, e.at, Vec3(0, 1, 0), true); e.until = now + 0.4; break;
    case 2: Fx::impact(world, e.at, Vec3(0, 1, 0), false); e.until = now + 1.0; break;
    case 3: Fx::blood(world, e.at, Vec3(1, 0, 0)); e.until = now + 0.6; break;
    case 4: Fx::tracer(world, e.at, e.at + Vec3(0, 2, -100)); e.until = now + 0.06; break;
    // A time that is never reached: fires and smokes are started once and keep burning through the
    // whole run.
    case 5: Fx::fire(wrecks, e.at, 2.0f); e.until = 1e30; break;
    case 6: Fx::smoke(wrecks, e.at, true); e.until = 1e30; break;
    }
}

void cpu_update() {
    SceneTree tree;
    auto* r = tree.set_service(std::make_unique<Renderer>());
    Node3D* world = testworld::build(tree, {});
    auto* wrecks = world->add<Node3D>("Wrecks");
    auto* cam = world->add<Camera>("Cam");
    cam->set_position(Vec3(0, 20, 120));
    cam->make_current();
    // Puts the effects on the tree's simulated time, so their ages agree with the until values
    // however long a frame really takes. The lambda refers to the local tree, so it must not be
    // called after this function ends.
    game::FxState::of(world)->clock = [&tree] { return tree.time(); };
    // 200 effects: 40 explosions, 50 + 40 impacts, 25 blood, 25 tracers, 10 fires, 10 smokes.
    std::vector<Live> live;
    int counts[] = {40, 50, 40, 25, 25, 10, 10};
    // Each kind is laid out in rows of ten, 8 m apart, and shifted 10 m back per kind: item 23 of
    // kind 1 stands at x = -16, z = -26.
    for (int k = 0; k < 7; ++k)
        for (int i = 0; i < counts[k]; ++i)
            live.push_back({k, Vec3(float(i % 10) * 8 - 40, 0.5f, -float(i / 10) * 8 - float(k) * 10)});
    std::vector<double> ms;
    int worst_excess = -1000, max_draws = 0;
    for (int f = 0; f < 600; ++f) {
        double now = tree.time();
        for (auto& e : live)
            if (e.until <= now) fire(world, wrecks, e, now);
        // The clock starts after the re-firing, so the figure covers the update of running effects
        // and not the cost of starting them.
        uint64_t t0 = Clock::ticks_usec();
        tree.process_frame(1.0 / 60.0);
        // The first 120 frames, 2 s of simulation, are left out while the mix builds up, which
        // leaves 480 samples.
        if (f >= 120) ms.push_back(double(Clock::ticks_usec() - t0) / 1000.0);
        // Drawing is sampled on every tenth frame and lies outside the timed stretch.
        if (f % 10 == 0) {
            r->draw_frame();
            // Draws against what could need one: each pool with live particles, the fire and
            // smoke batches, the tracers and the sky.
            int live = 0;
            // A pool counts once however many of its emitters are busy, hence the break. An
            // emitter may be gone while its entry remains, so validity is tested first.
            for (auto& [k, v] : game::FxState::of(world)->pools)
                for (auto& e : v)
                    if (e.emitter.valid() && e.emitter->alive_count() > 0) {
                        ++live;
                        break;
                    }
            // The four are the fire, smoke and tracer batches and the sky. With 12 live pools, 17
            // draw calls would give an excess of 1.
            worst_excess = std::max(worst_excess, r->stats().draw_calls - (live + 4));
            max_draws = std::max(max_draws, r->stats().draw_calls);
        }
    }
    r->draw_frame();
    std::sort(ms.begin(), ms.end());
    int pools = 0;
    for (auto& [k, v] : game::FxState::of(world)->pools) pools += v.empty() ? 0 : 1;
    std::printf("fx_bench: 200 live effects, update per frame: median %.3f ms, 99th %.3f ms, max %.3f ms\n",
                ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
    std::printf("fx_bench: %d pools; at most %d draw calls in a frame (sky, fire, smoke and tracer batches "
                "included); draws beyond one per live pool and those four: %d\n",
                pools, max_draws, std::max(worst_excess, 0));
}

void big_blast_frames() {
    // Declared before the tree so that it outlives the renderer, which the tree owns and which
    // holds a pointer to the window.
    Window window;
    Window::Options o;
    // With vsync on, frame times would be rounded up to the display's interval and hide the cost.
    o.vsync = false;
    if (!window.open(o)) {
        std::printf("fx_bench: no window, big explosion frames not measured (run under xvfb-run)\n");
        return;
    }
    SceneTree tree;
    auto* r = tree.set_service(std::make_unique<Renderer>(&window));
    game::NoiseTextures::install(*r);
    auto step = [&] {
        window.poll_events();
        tree.step(1);
        r->draw_frame();
        window.present();
    };
    game::MainScene* world = testworld::build(tree, {"sky", "ground"}, {"--mode=real"}, step);
    if (auto* atmo = world->world().atmosphere.get()) atmo->set_hour(12);
    auto* cam = world->add<Camera>("Cam");
    cam->set_perspective(70.0f, 0.1f, 16000.0f);
    cam->set_position(Vec3(0, 2, 350));
    cam->look_at(Vec3(0, 80, 0));
    cam->make_current();
    double update_ms = 0.0, render_cpu_ms = 0.0;
    // Returns the whole frame's time and leaves its two parts in update_ms and render_cpu_ms. The
    // next call overwrites them, so they must be read straight after.
    auto frame = [&] {
        uint64_t t0 = Clock::ticks_usec();
        window.poll_events();
        tree.step(1);
        update_ms = double(Clock::ticks_usec() - t0) / 1000.0;
        r->draw_frame();
        render_cpu_ms = r->stats().render_ms;
        window.present();
        return double(Clock::ticks_usec() - t0) / 1000.0;
    };
    // The warm-up as the start-up runs it: the blast's pieces and two impacts, 20 frames.
    auto* holder = world->add<Node3D>("Warm");
    // Ten metres in front of the camera, so that the warm-up pieces are in view and really get
    // drawn.
    holder->set_position(Vec3(0, 0, 340));
    Fx::warm_big(holder);
    Fx::impact(world, Vec3(0, 0.2f, 340), Vec3(0, 1, 0), true);
    Fx::impact(world, Vec3(0, 0.2f, 340), Vec3(0, 1, 0), false);
    for (int i = 0; i < 20; ++i) frame();
    // The warm-up pieces are let go before the 30 baseline frames, so that these show the scene
    // without them.
    holder->queue_free();
    std::vector<double> before;
    for (int i = 0; i < 30; ++i) before.push_back(frame());
    std::sort(before.begin(), before.end());
    Fx::big_explosion(world, Vec3(0, 0, 0));
    double worst = 0.0, first = 0.0, first_update = 0.0, first_render = 0.0;
    std::vector<double> during;
    for (int i = 0; i < 240; ++i) {
        double f = frame();
        // Only the first frame is split into its parts: it is the one in which the newly created
        // blast is first stepped and drawn.
        if (i == 0) {
            first = f;
            first_update = update_ms;
            first_render = render_cpu_ms;
        }
        worst = std::max(worst, f);
        during.push_back(f);
    }
    std::sort(during.begin(), during.end());
    std::printf("fx_bench: big explosion after warm-up: frames before median %.1f ms; blast frame %.1f ms, "
                "median %.1f ms, worst %.1f ms over 4 s; worst minus median before %.1f ms; GL errors %d\n",
                before[before.size() / 2], first, during[during.size() / 2], worst, worst - before[before.size() / 2],
                r->gl_errors());
    std::printf("fx_bench: the blast's own frame: scene update %.2f ms, renderer CPU %.2f ms (the rest is the GL "
                "driver drawing)\n",
                first_update, first_render);
}

}  // namespace

int main() {
    Log::set_console(false);
    cpu_update();
    big_blast_frames();
    return 0;
}
