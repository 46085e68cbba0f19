// Marks of combat under load: the draw calls of 2,000 live holes and scorches (headless
// renderer, which culls and counts as the real one does), and the cost of a burst of 50
// blasts on open ground: stamping time and the uploads the budget lets through each frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "game/combat/bullet_holes.h"
#include "game/combat/burn_map.h"
#include "game/app/main_scene.h"
#include "game/core/world.h"

int main() {
    eng::Log::set_console(false);
    eng::SceneTree tree;
    auto* r = tree.set_service(std::make_unique<eng::Renderer>(nullptr));
    game::MainScene::Hooks h;
    h.stages = [](std::vector<game::WorldStage>& t) { t.clear(); };
    h.quit = [](int) {};
    auto* main = tree.root()->add<game::MainScene>(game::Switches::parse({"--mode=real"}), h);
    for (int i = 0; i < 100 && !main->ready(); ++i) tree.step(1);
    auto* cam = main->add<eng::Camera>("Cam");
    cam->set_perspective(70.0f, 0.1f, 4000.0f);
    cam->set_transform(eng::Transform(eng::Mat3(1.0f), eng::Vec3(0, 2, 20)).looking_at(eng::Vec3(0, 2, 0)));
    cam->make_current();

    std::mt19937 g(5);
    std::uniform_real_distribution<float> u(-8.0f, 8.0f);
    // 900 world holes, 240 wall scorches, six vehicles with 160 holes and one with 100.
    for (int i = 0; i < 900; ++i) game::BulletHoles::add_world(main, eng::Vec3(u(g), 2 + u(g) * 0.2f, 0), eng::Vec3(0, 0, 1));
    for (int i = 0; i < 240; ++i)
        game::BulletHoles::add_scorch(main, eng::Vec3(u(g) * 3, 2 + u(g) * 0.2f, 0), eng::Vec3(0, 0, 1), 0.3f);
    int body_holes = 0;
    for (int b = 0; b < 7; ++b) {
        auto* body = main->add<eng::Node3D>("Van");
        body->set_position(eng::Vec3(-9.0f + 3.0f * float(b), 1, 2));
        int n = b < 6 ? 160 : 100;
        for (int i = 0; i < n; ++i, ++body_holes)
            game::BulletHoles::add_body(body, body->position() + eng::Vec3(u(g) * 0.1f, u(g) * 0.1f, 1), eng::Vec3(0, 0, 1));
    }
    tree.step(1);
    r->draw_frame();
    auto* scorch = game::BulletHoles::scorch_pool(main->world());
    int scorches = scorch ? scorch->node->multimesh->drawn_count() : 0;
    std::printf("live marks: %d world holes, %d scorches, %d vehicle holes: %d draw calls (%ld triangles)\n", 900,
                scorches, body_holes, int(r->stats().draw_calls), long(r->stats().primitives));

    // 50 blasts on the ground within 300 m, radius 2 to 8 m, as one burst.
    auto* map = game::BurnMap::get_for(main);
    std::uniform_real_distribution<float> at(-300.0f, 300.0f), rad(2.0f, 8.0f);
    auto t0 = std::chrono::steady_clock::now();
    double worst = 0.0;
    for (int i = 0; i < 50; ++i) {
        auto s0 = std::chrono::steady_clock::now();
        map->stamp(eng::Vec3(at(g), 0, at(g)), rad(g));
        worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s0).count());
    }
    double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("50 blasts: %.2f ms stamping in all, %.3f ms the slowest, %zu tiles\n", total, worst, map->tile_count());
    // Uploads the budget lets through, frame by frame, until every tile is shown.
    int frames = 0, most = 0, done = 0;
    while (frames < 600) {
        int before = 0;
        for (auto& t : map->tiles()) before += t.uploads;
        tree.step(1);
        ++frames;
        int after = 0;
        for (auto& t : map->tiles()) after += t.uploads;
        most = std::max(most, after - before);
        done = after;
        bool dirty = false;
        for (auto& t : map->tiles()) dirty = dirty || t.dirty;
        if (!dirty) break;
    }
    std::printf("uploads: %d tiles (1 MiB each) over %d frames (%.2f s), at most %d in one frame\n", done, frames,
                double(frames) / 60.0, most);
    // The heavy missile's stamp: one tile a frame.
    auto b0 = std::chrono::steady_clock::now();
    map->stamp(eng::Vec3(1000, 0, 1000), 100.0f);
    double big_first = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - b0).count();
    double big_worst = 0.0;
    for (int i = 0; i < 12; ++i) {
        auto f0 = std::chrono::steady_clock::now();
        tree.step(1);
        big_worst = std::max(big_worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - f0).count());
    }
    std::printf("100 m stamp: %.2f ms to start (brush made), frames after at most %.2f ms, %zu tiles\n", big_first,
                big_worst, map->tile_count());
    return 0;
}
