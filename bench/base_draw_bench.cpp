// The base as the game builds it, seen from the player's spawn, with 64 soldiers (walking, each
// holding a gun, both sides' sleeves) and 40 jeeps (both sides' flags) placed on the apron in
// view: prints the visible and shadow draw calls and triangles of the world alone and with the
// crowd, and with --list what takes the most calls (by material and by owning node). Headless by
// default (the counters are the same with a window); `--shot=FILE` opens a window and writes the
// crowd's picture (FILE_base.png first: the base alone); other arguments go to the game as its
// switches (a later --at or --look wins). Needs the generated assets. Run e.g.
//   build/bench/base_draw_bench [--list]
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x720x24" build/bench/base_draw_bench --shot=/tmp/base
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/paths.h"
#include "engine/render/render_nodes.h"
#include "engine/render/render_plan.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "game/combat/sides.h"
#include "game/app/app.h"
#include "game/app/main_scene.h"
#include "bench/draw_owner.h"
#include "game/player/avatar.h"
#include "game/vehicles/fleet.h"
#include "game/vehicles/jeep.h"

namespace {

struct Tally {
    std::map<std::string, int> visible, shadow, visible_by, shadow_by, cascade_by;
};

// Most calls first, or in the keys' order (cascade by cascade).
void print_top(const char* what, const std::map<std::string, int>& m, bool by_key = false) {
    std::vector<std::pair<int, std::string>> v;
    for (const auto& [k, n] : m) v.emplace_back(n, k);
    if (!by_key) std::sort(v.rbegin(), v.rend());
    std::printf("  %s:", what);
    for (size_t i = 0; i < v.size() && i < 200; ++i) std::printf(" %s %d;", v[i].second.c_str(), v[i].first);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace eng;
    bool list = false;
    std::string shot;
    std::vector<std::string> args{"--mode=real", "--nohud", "--at=262,-150,270", "--look=270,-4"};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0) list = true;
        else if (std::strncmp(argv[i], "--shot=", 7) == 0) shot = argv[i] + 7;
        else args.push_back(argv[i]);  // the game's own switches (--hour=H, --at=X,Z,YAW, ...)
    }
    const bool window = !shot.empty();
    Log::set_console(false);
    auto dir = std::filesystem::temp_directory_path() / ("kolbrant-base-draw-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Paths::set_user_dir(dir.string());
    int status = 0;
    {
        if (!window) args.push_back("--headless");
        game::App app(game::Switches::parse(args));
        SceneTree& tree = app.tree();
        Renderer* r = app.renderer();
        game::MainScene* main = tree.root()->find_child_of_type<game::MainScene>();
        r->set_frame_step(SceneTree::TICK);  // the same picture however fast the machine draws
        Window* win = app.window();
        auto frame = [&] {
            if (win) win->poll_events();
            tree.iteration(SceneTree::TICK);
            r->draw_frame();
            if (win) win->present();
        };
        auto picture = [&](const std::string& path) {
            if (!win) return;
            if (win) win->poll_events();
            tree.iteration(SceneTree::TICK);
            r->draw_frame();
            r->request_screenshot(path, [path](bool ok) { std::printf("base_draw_bench: %s %s\n", ok ? "wrote" : "could not write", path.c_str()); });
            win->present();
        };
        for (int i = 0; i < 100000 && main && !main->ready(); ++i) frame();
        if (!main || !main->ready()) {
            std::printf("base_draw_bench: the world was not built\n");
            status = 1;
        } else {
            Tally tally;
            r->plan_observer = [&](const ViewPlan& p) {
                if (!p.main || !list) return;
                auto name = [](const DrawItem& d) {
                    std::string n = d.material && !d.material->name.empty() ? d.material->name : "?";
                    return n + "/" + (d.material ? d.material->shader_name : std::string());
                };
                tally = {};
                // Each surface's owner: the node below the main scene or an airfield it belongs to.
                std::map<const Mesh::Surface*, std::string> owner;
                auto owner_of = [](const Node* n) { return benchkit::draw_owner(n, false); };
                for (auto* mi : r->world().meshes)
                    if (mi->mesh)
                        for (size_t s = 0; s < mi->mesh->surface_count(); ++s) owner[&mi->mesh->surface(s)] = owner_of(mi);
                for (auto* mm : r->world().multimeshes)
                    if (mm->multimesh && mm->multimesh->mesh)
                        for (size_t s = 0; s < mm->multimesh->mesh->surface_count(); ++s)
                            owner[&mm->multimesh->mesh->surface(s)] = "mm:" + owner_of(mm);
                std::map<const MultiMesh*, std::string> mm_owner;
                for (auto* mm : r->world().multimeshes)
                    if (mm->multimesh) mm_owner[mm->multimesh.get()] = "mm:" + owner_of(mm);
                // A shadow shape joined from a mesh's surfaces has no owner of its own: its
                // first instance stands where a mesh instance of enough triangles does.
                std::multimap<std::tuple<long, long, long>, const MeshInstance*> standing;
                auto spot = [](const Vec3& o) {
                    return std::make_tuple(std::lround(o.x * 100.0f), std::lround(o.y * 100.0f), std::lround(o.z * 100.0f));
                };
                for (auto* mi : r->world().meshes)
                    if (mi->mesh) standing.emplace(spot(mi->global_transform().origin), mi);
                auto by = [&](const DrawItem& d) {
                    if (auto it = owner.find(d.surface); it != owner.end()) return it->second;
                    if (d.multimesh) return "shape " + mm_owner[d.multimesh];
                    Vec3 o(d.model[3]);
                    if (d.batch >= 0 && !d.cells && p.batches[size_t(d.batch)].data.size() >= 12) {
                        const auto& b = p.batches[size_t(d.batch)].data;
                        o = Vec3(b[3], b[7], b[11]);
                    }
                    std::string names;
                    auto [a, e] = standing.equal_range(spot(o));
                    for (; a != e; ++a)
                        if (a->second->mesh->triangle_count() >= d.surface->arrays.triangle_count()) {
                            std::string n = owner_of(a->second);
                            if (names.find(n) == std::string::npos) names += (names.empty() ? "" : "|") + n;
                        }
                    return "shape " + (names.empty() ? std::string("?") : names);
                };
                for (const auto* l : {&p.opaque, &p.transparent})
                    for (const auto& d : *l) ++tally.visible_by[by(d)];
                for (int c = 0; c < p.cascade_count; ++c)
                    for (const auto& d : p.cascades[c].casters) {
                        ++tally.shadow_by[by(d)];
                        ++tally.cascade_by["cascade " + std::to_string(c) + " " + by(d)];
                    }
                for (const auto* l : {&p.opaque, &p.transparent})
                    for (const auto& d : *l) ++tally.visible[name(d)];
                for (int c = 0; c < p.cascade_count; ++c)
                    for (const auto& d : p.cascades[c].casters) ++tally.shadow[name(d)];
            };
            auto report = [&](const char* what) {
                for (int i = 0; i < 30; ++i) frame();
                const RenderStats& st = r->stats();
                std::printf("base_draw_bench %s: calls %d + shadow %d = %d, triangles %lld + shadow %lld, objects %d\n",
                            what, st.draw_calls, st.shadow_draw_calls, st.draw_calls + st.shadow_draw_calls,
                            (long long)st.primitives, (long long)st.shadow_primitives, st.objects);
                if (list) {
                    print_top("visible calls by material", tally.visible);
                    print_top("shadow calls by material", tally.shadow);
                    print_top("visible calls by owner", tally.visible_by);
                    print_top("shadow calls by owner", tally.shadow_by);
                    print_top("shadow calls by cascade and owner", tally.cascade_by, true);
                }
            };
            report("the base alone");
            picture(shot + "_base.png");

            // The crowd on the apron before the view: jeeps in rows of eight from 14 m out,
            // soldiers in an 8 x 8 block between them and the camera.
            Camera* cam = r->world().camera();
            game::World& w = main->world();
            const Vec3 eye = cam->global_position();
            Vec3 fwd = -cam->global_transform().basis[2];
            fwd.y = 0.0f;
            fwd = glm::normalize(fwd);
            const Vec3 side = glm::cross(fwd, Vec3(0, 1, 0));
            const Vec3 ground(eye.x, 0.0f, eye.z);
            for (int i = 0; i < 40; ++i) {
                game::Jeep* j = game::Fleet::make_jeep(w, i % 2);
                Vec3 at = ground + fwd * (30.0f + 6.0f * float(i / 8)) + side * (5.0f * float(i % 8) - 17.5f);
                j->set_global_transform(Transform(Mat3(side, Vec3(0, 1, 0), -fwd), at + Vec3(0, 0.3f, 0)));
            }
            const char* gear[] = {"rifle_heavy", "rifle_light", "pistol", "mg_light"};
            std::vector<game::Avatar*> bodies;
            for (int i = 0; i < 64; ++i) {
                // The body stands under its owner, as under a player or a bot.
                auto* owner = main->add<Node3D>("Soldier");
                owner->set_global_position(ground + fwd * (10.0f + 2.2f * float(i / 8)) + side * (2.2f * float(i % 8) - 7.7f));
                auto* a = owner->add<game::Avatar>();
                a->build();
                a->set_first_person(false);
                a->hold(gear[i % 4], i % 3 == 0);
                game::Sides::sleeves(a->model.get(), i % 2);
                bodies.push_back(a);
            }
            int step = 0;
            tree.physics_step.connect(
                [&](double) {
                    ++step;
                    for (size_t i = 0; i < bodies.size(); ++i) {
                        float phase = float(step + int(i) * 7) * 0.01f;
                        bodies[i]->walking(Vec3(0.0f), phase, 2.5f + 2.5f * std::sin(phase), true);
                    }
                },
                main);
            report("with 64 soldiers and 40 jeeps");
            picture(shot + ".png");
        }
        r->plan_observer = nullptr;
    }
    std::filesystem::remove_all(dir);
    return status;
}
