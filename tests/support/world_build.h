#pragma once
// Builds a world for a test through the game's own stage table, keeping only the stages a
// test names, and steps the tree until the build is done.
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "game/app/main_scene.h"
#include "game/core/input_actions.h"
#include "game/core/noise_textures.h"
#include "game/core/world.h"
#include "game/app/world_stages.h"

namespace testworld {

// A tree that draws into the window as the game does: texts, input, the renderer at a fixed
// frame step and the noise textures.
inline eng::Renderer* drawn(eng::SceneTree& tree, eng::Window& window) {
    eng::Translation::load_dir();
    eng::InputMap::install(tree);
    game::InputActions::install(tree);
    auto* r = tree.set_service(std::make_unique<eng::Renderer>(&window));
    r->set_frame_step(1.0 / 60.0);
    game::NoiseTextures::install(*r);
    return r;
}

// step runs one frame (a screenshot test also draws it); default: the tree's step.
inline game::MainScene* build(eng::SceneTree& tree, const std::set<std::string>& keep,
                              std::vector<std::string> args = {"--mode=real"},
                              const std::function<void()>& step = {}, int max_frames = 20000) {
    game::MainScene::Hooks h;
    h.stages = [keep](std::vector<game::WorldStage>& t) {
        std::erase_if(t, [&](const game::WorldStage& s) { return keep.count(s.key) == 0; });
    };
    h.quit = [](int) {};
    auto* main = tree.root()->add<game::MainScene>(game::Switches::parse(args), h);
    for (int i = 0; i < max_frames && !main->ready(); ++i) {
        if (step)
            step();
        else
            tree.step(1);
    }
    return main;
}

}  // namespace testworld
