#include <gtest/gtest.h>

#include <SDL2/SDL_events.h>
#include <unistd.h>

#include <filesystem>

#include "engine/core/log.h"
#include "engine/input/input_map.h"
#include "engine/io/paths.h"
#include "game/app/app.h"
#include "game/core/crash_log.h"
#include "game/core/input_actions.h"
#include "game/core/render_scale.h"
#include "game/core/settings.h"
#include "support/scratch_dir.h"

using game::InputActions;

namespace {
SDL_Event key_event(SDL_Scancode sc, bool down, Uint16 mod) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.keysym.scancode = sc;
    ev.key.keysym.mod = mod;
    return ev;
}
SDL_Event focus_lost() {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    return ev;
}
}  // namespace

// The game shell's own wiring: the run's services, and SDL events through the input map
// reaching the actions.
TEST(SettingsInApp, ActionsFollowPhysicalKeysThroughTheInputMap) {
    eng::Log::set_console(false);
    testsupport::ScratchDir dir("kolbrant-app");
    eng::Paths::set_user_dir(dir.str());
    game::App app(game::Switches::parse({"--headless"}));
    auto* input = eng::InputMap::of(&app.tree());
    ASSERT_NE(input, nullptr);
    ASSERT_NE(game::Settings::of(&app.tree()), nullptr);
    ASSERT_NE(game::RenderScale::of(&app.tree()), nullptr);
    ASSERT_NE(game::CrashLog::of(&app.tree()), nullptr);
    auto* actions = InputActions::of(&app.tree());
    ASSERT_NE(actions, nullptr);
    for (auto& a : InputActions::KEYS()) EXPECT_TRUE(input->has_action(a.name)) << a.name;

    input->handle_event(key_event(SDL_SCANCODE_W, true, 0));
    EXPECT_EQ(actions->held("move_forward"), 1.0f);
    input->handle_event(key_event(SDL_SCANCODE_RSHIFT, true, KMOD_RSHIFT));
    EXPECT_EQ(actions->held("sprint"), 1.0f);
    // Shift let go in another window: focus comes back, nothing stays held.
    input->handle_event(focus_lost());
    EXPECT_EQ(actions->held("sprint"), 0.0f);
    EXPECT_EQ(actions->held("move_forward"), 0.0f);
    // A Ctrl whose release was lost is dropped by the next key event without the flag.
    input->handle_event(key_event(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL));
    EXPECT_EQ(actions->held("throttle_down"), 1.0f);
    input->handle_event(key_event(SDL_SCANCODE_Q, true, 0));
    EXPECT_EQ(actions->held("throttle_down"), 0.0f);
    EXPECT_EQ(actions->held("door"), 1.0f);
    EXPECT_EQ(actions->held("rudder_left"), 1.0f);
    // Alt+Enter is taken by the actions (fullscreen), not passed on.
    EXPECT_TRUE(input->handle_event(key_event(SDL_SCANCODE_RETURN, true, KMOD_LALT)));
    eng::Log::set_console(true);
}
