// Vegetation streaming figures, printed: the cost of each frame's streaming while flying over
// the whole map at 80 m/s (target: at most 2 ms of loading a frame, no frame over 50 ms), the
// grass fields' share of a frame, and the draw calls of the loaded levels with the whole map in
// view, no cell culled (target under 1,000 including shadows, two shadow cascades). Run by hand: build/bench/veg_stream_bench
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <set>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/scene_tree.h"
#include "engine/render/render_nodes.h"
#include "game/world/vegetation.h"

namespace {

struct Calls {
    int visible = 0, shadow = 0, nodes = 0;
    int joined = 0, joined_shadow = 0;  // after the renderer joins small equal instanced meshes
    int by_role[3] = {0, 0, 0};
};

// Each loaded node draws once per surface, and again per shadow cascade when it casts; the
// renderer joins nodes of one surface and material holding at most 2048 instances each.
Calls calls(const game::Vegetation& veg, int cascades) {
    Calls c;
    std::set<const void*> keys, shadow_keys;
    for (const auto& l : veg.layers)
        for (const auto& [cell, nodes] : l.nodes)
            for (const eng::MultiMeshInstance* n : nodes) {
                const int s = n->multimesh && n->multimesh->mesh ? int(n->multimesh->mesh->surface_count()) : 0;
                ++c.nodes;
                c.visible += s;
                c.by_role[std::clamp(l.role, 0, 2)] += s;
                const bool casts = n->cast_shadow != eng::MeshInstance::Shadow::Off;
                if (casts) c.shadow += s * cascades;
                for (int k = 0; k < s; ++k) {
                    const void* surf = &n->multimesh->mesh->surface(size_t(k));
                    if (n->multimesh->instance_count() > 2048) {
                        ++c.joined;
                        if (casts) c.joined_shadow += cascades;
                    } else {
                        keys.insert(surf);
                        if (casts) shadow_keys.insert(surf);
                    }
                }
            }
    c.joined += int(keys.size());
    c.joined_shadow += int(shadow_keys.size()) * cascades;
    for (const native::GrassField* g : veg.grass)
        if (g->visible() && g->instance_count() > 0) {
            c.visible += 1;
            c.joined += 1;
        }
    return c;
}

}  // namespace

int main() {
    eng::SceneTree tree;
    auto* veg = tree.root()->add<game::Vegetation>(game::Vegetation::asset_models());
    bool done = false;
    auto run = [](game::Vegetation* v, bool* d) -> eng::Task {
        co_await v->build({});
        *d = true;
    };
    const uint64_t t0 = eng::Clock::ticks_usec();
    veg->start(run(veg, &done));
    while (!done) tree.step(1);
    std::printf("vegetation built in %.0f ms headless (%zu layers, %zu grass fields)\n",
                double(eng::Clock::ticks_usec() - t0) / 1000.0, veg->layers.size(), veg->grass.size());
    veg->apply_ranges(game::GraphicsValues(false));  // the desktop defaults

    for (bool real_shadows : {false, true}) {
        veg->set_tree_shadows(real_shadows);
        // Flying across the whole map, 100 m up, at 80 m/s and 60 frames a second.
        const eng::Vec3 from(-2600, 100, -300), to(7500, 100, 300);
        const int frames = int(glm::length(to - from) / (80.0f / 60.0f));
        veg->stream_now(from);
        std::vector<double> stream_ms, frame_ms;
        for (int i = 0; i <= frames; ++i) {
            eng::Vec3 p = from + (to - from) * (float(i) / float(frames));
            uint64_t a = eng::Clock::ticks_usec();
            veg->update_focus(p);
            frame_ms.push_back(double(eng::Clock::ticks_usec() - a) / 1000.0);
            stream_ms.push_back(double(veg->last_stream_usec) / 1000.0);
        }
        auto report = [](const char* what, std::vector<double> v) {
            std::sort(v.begin(), v.end());
            double mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
            std::printf("  %-34s mean %.3f ms, p99 %.3f ms, max %.3f ms, frames over 2 ms: %zu, over 50 ms: %zu\n", what,
                        mean, v[v.size() * 99 / 100], v.back(), size_t(v.end() - std::upper_bound(v.begin(), v.end(), 2.0)),
                        size_t(v.end() - std::upper_bound(v.begin(), v.end(), 50.0)));
        };
        std::printf("flight over the map at 80 m/s, %d frames, tree shadows %s:\n", frames, real_shadows ? "real" : "baked");
        report("streaming (plan, unload, load)", stream_ms);
        report("whole update (with grass fields)", frame_ms);

        // The whole map in view: from above its middle, everything in range loaded.
        for (eng::Vec3 at : {eng::Vec3(500, 2, 0), eng::Vec3(2600, 2, 0), eng::Vec3(4800, 2, 0)}) {
            veg->stream_now(at);
            veg->update_focus(at);
            Calls c = calls(*veg, 2);
            std::printf("  everything loaded around (%.0f, %.0f) in view: %d nodes, %d surface draws (near %d, far %d, flat %d)"
                        " + %d shadow; joined by the renderer: %d calls + %d shadow = %d\n",
                        at.x, at.z, c.nodes, c.visible, c.by_role[0], c.by_role[1], c.by_role[2], c.shadow, c.joined,
                        c.joined_shadow, c.joined + c.joined_shadow);
        }
    }
    return 0;
}
