// The map screen with every layer full: 200 bots, 40 vehicles and a selected launcher list.
// Prints the first opening (the picture is drawn then), a later opening, and the CPU of one
// map frame laid out headless (the draw lists the GPU would get), averaged over 200 frames.
#include <chrono>
#include <cstdio>
#include <memory>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/ui/ui.h"
#include "game/app/main_scene.h"
#include "game/bots/bots.h"
#include "game/core/input_actions.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/ui/map_screen.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    eng::Log::set_console(false);
    eng::SceneTree tree;
    eng::InputMap::install(tree);
    game::InputActions::install(tree);
    eng::Ui* ui = eng::Ui::install(tree, {});
    auto* settings = game::Settings::install(tree, std::make_unique<game::Settings>("/tmp/kolbrant_map_bench"));
    settings->bot_count = {100, 100};
    game::MainScene::Hooks h;
    h.stages = [](std::vector<game::WorldStage>& t) {
        std::erase_if(t, [](const game::WorldStage& s) {
            return s.key != "sky" && s.key != "ground" && s.key != "airfield" && s.key != "jungle" && s.key != "player" &&
                   s.key != "bots" && s.key != "map";
        });
    };
    h.quit = [](int) {};
    auto* main = tree.root()->add<game::MainScene>(game::Switches::parse({"--mode=real", "--side=0"}), h);
    for (int i = 0; i < 20000 && !main->ready(); ++i) tree.step(1);
    game::World& w = main->world();
    auto* map = dynamic_cast<game::MapScreen*>(main->find_child("MapScreen"));
    if (!map || !w.bots.valid()) {
        std::printf("map bench: no map or no bots\n");
        return 1;
    }
    for (int i = 0; i < 40; ++i) {
        auto* v = main->add<eng::Node3D>("Vehicle");
        v->set_meta("side", i % 2);
        v->set_position(eng::Vec3(float(i) * 40.0f - 200.0f, 0.0f, float(i % 5) * 30.0f));
        map->vehicles.emplace_back(v);
    }
    auto t0 = std::chrono::steady_clock::now();
    map->open();
    double first = ms_since(t0);
    map->close();
    t0 = std::chrono::steady_clock::now();
    map->open();
    double again = ms_since(t0);
    map->view.scale = 1.0f;  // close enough that the squads' labels are drawn too
    map->mark = eng::Vec2(300.0f, -200.0f);
    tree.step(2);
    const int frames = 200;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) ui->frame(1.0 / 60.0);
    double frame = ms_since(t0) / frames;
    size_t verts = 0;
    for (const ImDrawList* dl : ui->layer_lists(game::MapScreen::LAYER)) verts += size_t(dl->VtxBuffer.Size);
    int bots = int(w.bots->troopers.size());
    std::printf("map: first opening %.1f ms, later opening %.3f ms, a frame with %d bots and 40 vehicles %.3f ms (%zu vertices)\n",
                first, again, bots, frame, verts);
    return 0;
}
