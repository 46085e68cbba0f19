// The menu scale and the mode screen's flow, headless.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "engine/core/log.h"
#include "engine/core/node_ref.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/ui/ui.h"
#include "game/combat/sides.h"
#include "game/core/input_actions.h"
#include "game/core/settings.h"
#include "game/ui/load_screen.h"
#include "game/ui/mode_screen.h"
#include "game/ui/ui_scale.h"

using game::ModeScreen;
using game::Settings;
using game::UiScale;

// The desktop factors fit the height over 640, held to 1.0..2.2: 720 / 640 = 1.125, 480 / 640 =
// 0.75 is raised to 1.0, and 2160 / 640 = 3.375 is cut to 2.2. The touch ones fit the shorter side
// over 720 with a higher top: 1080 / 720 = 1.5, while 2000 / 720 = 2.78 is cut to 2.4.
TEST(UiScale, FactorTable) {
    struct Case {
        float w, h;
        bool touch;
        float k;
    };
    for (const Case& c : {Case{1280, 720, false, 1.125f}, Case{640, 480, false, 1.0f}, Case{3840, 2160, false, 2.2f},
                          Case{1080, 2400, true, 1.5f}, Case{720, 1280, true, 1.0f}, Case{2000, 3000, true, 2.4f}}) {
        EXPECT_FLOAT_EQ(UiScale::factor(eng::Vec2(c.w, c.h), c.touch), c.k) << c.w << "x" << c.h;
    }
    // The content size times the factor gives back the window, so 720 / 1.125 leaves a layout 640
    // units high.
    auto f = UiScale::fit(eng::Vec2(1280, 720), false);
    EXPECT_FLOAT_EQ(f.content.x * f.k, 1280.0f);
    EXPECT_FLOAT_EQ(f.content.y, 640.0f);
    // The mode screen has its own rule, which fits the shorter side over 900: 720 / 900 = 0.8 and
    // 1440 / 900 = 1.6.
    EXPECT_FLOAT_EQ(ModeScreen::size_factor(eng::Vec2(1280, 720)), 0.8f);
    EXPECT_FLOAT_EQ(ModeScreen::size_factor(eng::Vec2(2560, 1440)), 1.6f);
}

TEST(LoadScreen, ProgressShowsTheLastCall) {
    game::LoadScreen s;
    // 0.45 + 0.175 = 0.625 is kept as given; the 7.0 below is past a full bar and is held to 1.0.
    s.progress(0.45 + 0.35 * 0.5, "LOAD_VEG");
    EXPECT_DOUBLE_EQ(s.fraction(), 0.625);
    EXPECT_EQ(s.text(), "LOAD_VEG");
    s.progress(7.0, "x");
    EXPECT_DOUBLE_EQ(s.fraction(), 1.0);
}

struct ModeFlow : ::testing::Test {
    std::string dir;
    eng::SceneTree tree;
    eng::InputMap* input = nullptr;
    Settings* settings = nullptr;
    game::InputActions* actions = nullptr;
    void SetUp() override {
        eng::Log::set_console(false);
        dir = (std::filesystem::temp_directory_path() / ("kolbrant-mode-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(dir);
        // Process ids come round again, so a directory left by a broken-off run could hold a
        // settings file; the later check that choosing a mode saves one would then pass without a
        // save.
        std::filesystem::remove(dir + "/settings.cfg");
        input = eng::InputMap::install(tree);
        eng::Ui::install(tree, {});
        settings = Settings::install(tree, std::make_unique<Settings>(dir));
        settings->load_saved();
        actions = game::InputActions::install(tree);
    }
    void TearDown() override {
        eng::Log::set_console(true);
        std::filesystem::remove_all(dir);
    }
};

TEST_F(ModeFlow, ModeThenSideThenGone) {
    for (bool touch : {false, true}) {
        SCOPED_TRACE(touch ? "touch" : "desktop");
        // Both passes share one fixture, so the choice made in the first is wiped before the
        // second checks that nothing is highlighted.
        settings->mode.clear();
        settings->side = -1;
        actions->touch = touch;
        // Captured to begin with, so that the Visible seen below comes from adding the screen.
        input->set_mouse_mode(eng::InputMap::MouseMode::Captured);
        auto* screen = tree.root()->add<ModeScreen>();
        EXPECT_TRUE(actions->modal);
        EXPECT_EQ(input->mouse_mode(), eng::InputMap::MouseMode::Visible);
        EXPECT_EQ(screen->highlighted_mode(), "");
        EXPECT_EQ(screen->highlighted_side(), -1);
        tree.step(2);  // drawn headless without trouble
        std::vector<std::string> chosen;
        screen->chosen.connect([&](std::string m) { chosen.push_back(m); });
        screen->choose_side(0);  // no side before a mode
        EXPECT_TRUE(chosen.empty());
        screen->choose("simple");
        EXPECT_EQ(screen->page(), ModeScreen::Page::Side);
        EXPECT_EQ(settings->mode, "simple");
        EXPECT_TRUE(std::filesystem::exists(dir + "/settings.cfg")) << "the mode is saved";
        EXPECT_EQ(screen->highlighted_mode(), "simple");
        screen->choose_side(game::Sides::count());  // no such card
        EXPECT_TRUE(chosen.empty());
        // Taken while the screen is alive; after the tree's next step the raw pointer must not be
        // used, and only the reference can tell that the node is gone.
        eng::NodeRef<ModeScreen> ref(screen);
        screen->choose_side(1);
        screen->choose_side(0);  // the screen is done; a second press does nothing
        ASSERT_EQ(chosen, std::vector<std::string>{"simple"});
        EXPECT_EQ(settings->side, 1);
        EXPECT_FALSE(actions->modal);
        EXPECT_EQ(input->mouse_mode(),
                  touch ? eng::InputMap::MouseMode::Visible : eng::InputMap::MouseMode::Captured);
        // The screen outlives its own choice until this step, which is why the second choose_side
        // could still be called on it.
        tree.step(1);
        EXPECT_FALSE(ref.get()) << "freed";
    }
}
