// 64 walking soldiers in an 8 x 8 block on sand under a shadowing sun, seen from near (every
// sleeve patch in range) and from far (past the patches' range): prints the draw calls of
// the visible and shadow passes and, in a window, the frame time. Without a display it counts
// only (the counters are the same headless). Needs the generated assets. Run e.g.
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x720x24" build/bench/soldiers_draw_bench [frames]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/anim/animation_player.h"
#include "engine/anim/bone_attachment.h"
#include "engine/anim/skeleton.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "engine/scene/model_node.h"
#include "game/combat/sides.h"
#include "game/player/avatar.h"

// Builds the block of soldiers once, then moves one camera between two places and measures at
// each. A single step function poses the bodies, ticks the tree and draws, for the warm-up and the
// timed frames alike. The window is optional: if it does not open, the renderer gets a null
// window, and polling, presenting and the frame time are left out.
int main(int argc, char** argv) {
    using namespace eng;
    Log::set_console(false);
    int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    // Declared before the tree, so it is destroyed after it: the renderer handed to the tree below
    // is given this window's address.
    Window window;
    Window::Options o;
    o.vsync = false;
    bool shown = window.open(o);
    SceneTree tree;
    auto* r = tree.set_service(std::make_unique<Renderer>(shown ? &window : nullptr));
    Node* root = tree.root();
    auto env = r->world().environment;
    env->background = Environment::Background::Color;
    env->background_color = Color(0.55f, 0.65f, 0.8f, 1.0f);
    auto* sun = root->add<DirectionalLight>("Sun");
    sun->set_rotation(Vec3(-0.9f, 0.6f, 0.0f));
    sun->shadow.range = 120.0f;
    root->add<MeshInstance>("Sand", Mesh::plane(Vec2(400.0f), 1, 1, Material::standard(Color(0.76f, 0.68f, 0.5f, 1.0f))));

    std::vector<game::Avatar*> bodies;
    const char* gear[] = {"rifle_heavy", "rifle_light", "pistol", "mg_light"};
    for (int i = 0; i < 64; ++i) {
        auto* a = root->add<game::Avatar>();
        a->build();
        a->set_first_person(false);
        // The gun repeats every 4 bodies and the flag every 3, so the same pair comes back after
        // 12.
        a->hold(gear[i % 4], i % 3 == 0);
        // Eight columns 2.5 apart, centred on x = 0 (-8.75 to 8.75), and rows running back from z
        // = 0 to -17.5. The cameras look at z = -9, close to the middle of the block.
        a->set_position(Vec3(float(i % 8) * 2.5f - 8.75f, 0.0f, -float(i / 8) * 2.5f));
        game::Sides::sleeves(a->model.get(), i % 2);
        bodies.push_back(a);
    }
    if (!bodies[0]->model->find_child_of_type<ModelNode>()) {
        std::printf("soldiers_draw_bench: no soldier model (build the assets target)\n");
        return 1;
    }
    auto* cam = root->add<Camera>("Cam");
    cam->make_current();

    struct View {
        const char* name;
        Vec3 at;
    } views[] = {{"near (patches in range)", Vec3(0, 7, 22)}, {"far (past the patches)", Vec3(0, 22, 95)}};
    int frame = 0;
    // The frame count runs on from one view to the next, so the walk does not start again. Each
    // body is 0.07 of phase ahead of the one before it, which keeps them out of step, and its
    // speed swings between 0 and 5.
    auto step = [&] {
        ++frame;
        for (size_t i = 0; i < bodies.size(); ++i) {
            float phase = float(frame + int(i) * 7) * 0.01f;
            bodies[i]->aim_pitch = 0.3f * std::sin(phase * 0.7f);
            bodies[i]->walking(Vec3(0.0f), phase, 2.5f + 2.5f * std::sin(phase), true);
        }
        if (shown) window.poll_events();
        tree.step(1);
        r->draw_frame();
        if (shown) window.present();
    };
    for (auto& v : views) {
        cam->set_position(v.at);
        cam->look_at(Vec3(0, 1, -9));
        // Ten frames after the camera has moved stay outside the clock, so what the move itself
        // sets off does not weigh on the means.
        for (int i = 0; i < 10; ++i) step();
        uint64_t t0 = Clock::ticks_usec();
        double cpu = 0.0;
        for (int i = 0; i < frames; ++i) {
            step();
            cpu += r->stats().render_ms;
        }
        double ms = double(Clock::ticks_usec() - t0) / 1000.0 / frames;
        // The counts are those of the last frame drawn, while the CPU time printed beside them is
        // a mean over all timed frames.
        const RenderStats& st = r->stats();
        std::printf("soldiers_draw_bench %s: %d soldiers seen as %d objects, calls %d (+shadow %d), triangles %lld "
                    "(+shadow %lld), render CPU %.2f ms",
                    v.name, int(bodies.size()), st.objects, st.draw_calls, st.shadow_draw_calls,
                    (long long)st.primitives, (long long)st.shadow_primitives, cpu / frames);
        // The line begun above is finished here in either case; headless, ms was still measured
        // but is not printed.
        if (shown)
            std::printf(", %dx%d: %.1f ms a frame (%.1f fps)\n", window.pixel_width(), window.pixel_height(), ms,
                        1000.0 / ms);
        else
            std::printf(" (headless: no frame time)\n");
    }
    return 0;
}
