// Renders the renderer tests' fixed scene plus a 10,000-cube multimesh in a 1280x720 window and
// prints the frame time and the per-pass counters. Run under a display, e.g.
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x720x24" build/bench/render_bench [frames]
#include <cstdio>
#include <cstdlib>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/render/window.h"
#include "tests/engine/render/test_scene.h"

// Opens a window with vsync off, builds one scene and draws it under six combinations of render
// scale, upscaler, shadows, SSAO and glow. Each combination gets ten untimed frames, then the
// timed ones, and prints one line. The tree, the renderer and the window live through all six, so
// a run starts from whatever the run before left behind.
int main(int argc, char** argv) {
    using namespace eng;
    // An argument that is not a number reads as 0 and is raised to 1, so the divisions by frames
    // below hold.
    int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    Window window;
    Window::Options o;
    o.vsync = false;
    if (!window.open(o)) {
        std::printf("render_bench: no window (run under a display or xvfb-run)\n");
        return 1;
    }
    SceneTree tree;
    auto* r = tree.set_service(std::make_unique<Renderer>(&window));
    testscene::build(tree, *r);
    auto mm = std::make_shared<MultiMesh>();
    mm->mesh = Mesh::box(Vec3(0.3f), Material::standard(Color(0.7f, 0.5f, 0.3f, 1.0f)));
    mm->setup(10000, false, false);
    // A grid of 100 by 100 cubes, 0.8 apart: cube 250 is column 50 of row 2, at x = 0 and z =
    // -11.6.
    for (int i = 0; i < 10000; ++i)
        mm->set_transform(i, Transform(Vec3(float(i % 100) * 0.8f - 40.0f, 0.15f, -10.0f - float(i / 100) * 0.8f)));
    tree.root()->add<MultiMeshInstance>("Cubes", mm);

    struct Run {
        const char* name;
        float scale;
        Renderer::Upscaler up;
        bool shadows, ssao, glow;
    } runs[] = {{"full", 1.0f, Renderer::Upscaler::Bilinear, true, true, true},
                {"no shadows", 1.0f, Renderer::Upscaler::Bilinear, false, true, true},
                {"no ssao", 1.0f, Renderer::Upscaler::Bilinear, true, false, true},
                {"no glow", 1.0f, Renderer::Upscaler::Bilinear, true, true, false},
                {"scale 0.7 bilinear", 0.7f, Renderer::Upscaler::Bilinear, true, true, true},
                {"scale 0.7 edge-adaptive", 0.7f, Renderer::Upscaler::EdgeAdaptive, true, true, true}};
    auto* sun = tree.root()->find_child_of_type<DirectionalLight>();
    for (auto& run : runs) {
        // All five settings are written for every run; otherwise "no ssao" would still have the
        // shadows off from "no shadows".
        r->set_render_scale(run.scale);
        r->set_upscaler(run.up);
        sun->shadow.enabled = run.shadows;
        r->world().environment->ssao_enabled = run.ssao;
        r->world().environment->glow_enabled = run.glow;
        for (int i = 0; i < 10; ++i) {
            tree.step(1);
            r->draw_frame();
            window.present();
        }
        uint64_t t0 = Clock::ticks_usec();
        double cpu = 0.0;
        for (int i = 0; i < frames; ++i) {
            window.poll_events();
            tree.step(1);
            r->draw_frame();
            cpu += r->stats().render_ms;
            window.present();
        }
        // Wall time, with events, the tick and present in it, unlike render_ms: 60 frames in 1.2 s
        // give 20 ms, or 50 fps.
        double ms = double(Clock::ticks_usec() - t0) / 1000.0 / frames;
        // These counters are read once, after the last timed frame; they are not means over the
        // run.
        const RenderStats& st = r->stats();
        std::printf("render_bench %s, %dx%d: %.1f ms a frame (%.1f fps), render CPU %.2f ms, calls %d (+shadow %d), "
                    "triangles %lld (+shadow %lld)\n",
                    run.name, window.pixel_width(), window.pixel_height(), ms, 1000.0 / ms, cpu / frames,
                    st.draw_calls, st.shadow_draw_calls, (long long)st.primitives, (long long)st.shadow_primitives);
    }
    return 0;
}
