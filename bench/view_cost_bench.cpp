// The game's reference views (the base from the spawn, the jungle at 5300,0, open desert at
// 1500,-1800; or the view the switches give) built headless as the game builds them: prints what
// the visible pass and the shadows draw, by owner (a vegetation level, an airfield's model, ...),
// with calls, instances and triangles, and the instances of each level outside its distance
// band. What a software renderer pays per instance and per small triangle shows here. Run e.g.
//   build/bench/view_cost_bench [--view=base|jungle|desert] [--top=N] [game switches]
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/paths.h"
#include "engine/render/render_nodes.h"
#include "engine/render/render_plan.h"
#include "engine/render/renderer.h"
#include "game/app/app.h"
#include "game/app/main_scene.h"
#include "bench/draw_owner.h"

namespace {

// One owner's totals. instances, triangles and outside are 64-bit because add sums them over every
// draw of the pass. lod_max stays 0 for an owner whose draws set no distance band, and print uses
// that to leave the band out.
struct Row {
    int calls = 0;
    long long instances = 0, triangles = 0, outside = 0;
    float lod_min = 0, lod_max = 0;
};

// Prints the totals over every row, then the costliest rows. The pairs hold triangles first, so
// sorting through reverse iterators puts the largest count on top, and equal counts fall back to
// the name. A top of 0 or less prints the totals alone.
void print(const char* what, const std::map<std::string, Row>& m, int top) {
    std::vector<std::pair<long long, std::string>> v;
    Row all;
    for (const auto& [k, r] : m) {
        v.emplace_back(r.triangles, k);
        all.calls += r.calls;
        all.instances += r.instances;
        all.triangles += r.triangles;
    }
    std::sort(v.rbegin(), v.rend());
    std::printf("  %s: %d calls, %lld instances, %lld triangles\n", what, all.calls, all.instances, all.triangles);
    for (size_t i = 0; i < v.size() && int(i) < top; ++i) {
        const Row& r = m.at(v[i].second);
        std::printf("    %-34s calls %4d  instances %7lld  triangles %8lld", v[i].second.c_str(), r.calls, r.instances,
                    r.triangles);
        if (r.lod_max > 0) std::printf("  band %.0f-%.0f m, outside %lld", r.lod_min, r.lod_max, r.outside);
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace eng;
    std::string view = "base";
    int top = 25;
    std::vector<std::string> extra;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--view=", 7) == 0) view = argv[i] + 7;
        else if (std::strncmp(argv[i], "--top=", 6) == 0) top = std::atoi(argv[i] + 6);
        else extra.push_back(argv[i]);
    }
    // The view's position goes in ahead of the caller's own switches. A view name other than
    // jungle or desert adds no position, so it builds the same view as base but is printed under
    // the name given.
    std::vector<std::string> args{"--headless"};
    if (view == "jungle") args.push_back("--at=5300,0");
    else if (view == "desert") args.push_back("--at=1500,-1800");
    args.insert(args.end(), extra.begin(), extra.end());
    Log::set_console(false);
    // The process id in the name gives runs at the same time separate user directories. It has to
    // be set before the App is built, and the inner block ends the App before the directory is
    // removed.
    auto dir = std::filesystem::temp_directory_path() / ("kolbrant-view-cost-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Paths::set_user_dir(dir.string());
    int status = 0;
    {
        game::App app(game::Switches::parse(args));
        SceneTree& tree = app.tree();
        Renderer* r = app.renderer();
        game::MainScene* main = tree.root()->find_child_of_type<game::MainScene>();
        r->set_frame_step(SceneTree::TICK);
        auto frame = [&] {
            tree.iteration(SceneTree::TICK);
            r->draw_frame();
        };
        // The world is built over many frames, so frames run until the scene reports ready. The
        // cap keeps a build that does not finish from hanging the run, and a missing scene ends
        // the loop at once.
        for (int i = 0; i < 100000 && main && !main->ready(); ++i) frame();
        if (!main || !main->ready()) {
            std::printf("view_cost_bench: the world was not built\n");
            status = 1;
        } else {
            // Another 120 frames run before the measured one, so the figures are not taken from
            // the first frame after the build.
            for (int i = 0; i < 120; ++i) frame();
            std::map<std::string, Row> vis, shadow;
            // Runs inside draw_frame with the plan of the frame, so it must be set before the
            // frame to be measured. Plans not marked main are passed over, and clearing both maps
            // keeps only the last main plan when several arrive.
            r->plan_observer = [&](const ViewPlan& p) {
                if (!p.main) return;
                vis.clear();
                shadow.clear();
                // A draw item carries a surface but not its node, so this map leads from the
                // surface back to an owner. Where nodes share a surface, the last one entered
                // gives the name, and multimeshes are entered after meshes.
                std::map<const Mesh::Surface*, std::string> owner;
                auto owner_of = [](const Node* n) { return benchkit::draw_owner(n, true); };
                for (auto* mi : r->world().meshes)
                    if (mi->mesh)
                        for (size_t s = 0; s < mi->mesh->surface_count(); ++s) owner[&mi->mesh->surface(s)] = owner_of(mi);
                for (auto* mm : r->world().multimeshes)
                    if (mm->multimesh && mm->multimesh->mesh)
                        for (size_t s = 0; s < mm->multimesh->mesh->surface_count(); ++s)
                            owner[&mm->multimesh->mesh->surface(s)] =
                                "mm:" + (mm->parent() && mm->parent()->name() == "Levels" ? owner_of(mm) : mm->name());
                auto by = [&](const DrawItem& d) {
                    auto it = owner.find(d.surface);
                    return it == owner.end() ? std::string("?") : it->second;
                };
                // Books one draw on its owner's row. Triangles are widened before the
                // multiplication: a surface of 1,000 triangles drawn 500 times adds 500,000. The
                // rest of the lambda counts instances outside the band and is left early by draws
                // without one.
                auto add = [&](std::map<std::string, Row>& m, const DrawItem& d) {
                    Row& row = m[by(d)];
                    ++row.calls;
                    row.instances += d.instances;
                    row.triangles += (long long)d.surface->arrays.triangle_count() * d.instances;
                    // Instances past their level's distance band (the vertex stage folds them).
                    auto num = [&](const char* k) {
                        const ShaderValue* v = d.material ? d.material->param(k) : nullptr;
                        // A missing material, a missing parameter and one that is not a float all
                        // read as 0, which means no band.
                        return v && std::holds_alternative<float>(*v) ? std::get<float>(*v) : 0.0f;
                    };
                    const float lo = num("lod_min"), hi = num("lod_max");
                    if (!(hi > 0.0f)) return;
                    row.lod_min = lo;
                    row.lod_max = hi;
                    // Distances are measured from the g_view_pos global when it holds a Vec3, else
                    // from the plan's camera.
                    const ShaderValue* f = r->global("g_view_pos");
                    const Vec3 focus = f && std::holds_alternative<Vec3>(*f) ? std::get<Vec3>(*f) : p.cam_pos;
                    const std::vector<float>* data = nullptr;
                    int stride = 12;
                    // Instance transforms lie either in a batch the plan built or in the
                    // multimesh's own buffer. A draw with neither still counts its calls and
                    // triangles, but nothing for outside.
                    if (d.batch >= 0) {
                        data = &p.batches[size_t(d.batch)].data;
                        stride = p.batches[size_t(d.batch)].stride;
                    } else if (d.multimesh) {
                        data = &d.multimesh->buffer();
                        stride = d.multimesh->stride();
                    }
                    if (!data) return;
                    const float band_in = num("lod_band_in"), band = num("lod_band");
                    // Each instance takes stride floats and begins with a 3x4 matrix stored by
                    // rows, so the translation is at 3, 7 and 11. The size test stops before an
                    // instance whose translation would lie past the end of the buffer.
                    for (int k = 0; k < d.instances && size_t(k * stride + 11) < data->size(); ++k) {
                        Vec4 o = d.model * Vec4((*data)[size_t(k * stride + 3)], (*data)[size_t(k * stride + 7)],
                                                (*data)[size_t(k * stride + 11)], 1.0f);
                        // Height is left out: only the distance along the ground is compared with
                        // the band.
                        float dist = std::hypot(o.x - focus.x, o.z - focus.z);
                        // Half of each fade width is allowed beyond the edges. With a band of 50
                        // to 100 m, lod_band_in 10 and lod_band 20, an instance counts as outside
                        // below 45 m or above 110 m.
                        if (dist < lo - 0.5f * band_in || dist > hi + 0.5f * band) ++row.outside;
                    }
                };
                for (const auto* l : {&p.opaque, &p.transparent})
                    for (const auto& d : *l) add(vis, d);
                // Cascades are added together, so a caster drawn into two of them counts twice, as
                // it is drawn twice.
                for (int c = 0; c < p.cascade_count; ++c)
                    for (const auto& d : p.cascades[c].casters) add(shadow, d);
            };
            frame();
            // The observer holds references to vis, shadow and other locals of this block, so it
            // must be gone before they are.
            r->plan_observer = nullptr;
            const RenderStats& st = r->stats();
            std::printf("view_cost_bench %s: calls %d + shadow %d, triangles %lld + shadow %lld\n", view.c_str(),
                        st.draw_calls, st.shadow_draw_calls, (long long)st.primitives, (long long)st.shadow_primitives);
            print("visible", vis, top);
            print("shadow", shadow, top);
        }
    }
    std::filesystem::remove_all(dir);
    return status;
}
