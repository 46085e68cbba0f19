// The start-up of the main scene, headless: the loading bar's stages, the switches that shape
// it, and the mode screen at its end.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/translation.h"
#include "engine/input/input_map.h"
#include "engine/io/paths.h"
#include "engine/ui/ui.h"
#include "game/app/main_scene.h"
#include "game/core/input_actions.h"
#include "game/core/settings.h"
#include "game/player/camera_rig.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/player/vitals.h"
#include "game/vehicles/jeep.h"
#include "game/net/net_session.h"
#include "game/net/net_world.h"
#include "game/ui/hud.h"
#include "game/ui/load_screen.h"
#include "game/ui/mode_screen.h"
#include "game/combat/burn_map.h"
#include "game/combat/structures.h"
#include "game/combat/damage.h"
#include "game/ui/map_screen.h"
#include "game/ui/settings_menu.h"
#include "game/world/airfield.h"
#include "game/world/ladders.h"
#include "game/world/tree_break.h"
#include "game/world/atmosphere.h"
#include "game/world/terrain.h"
#include "game/world/vegetation.h"

using game::LoadScreen;
using game::MainScene;
using game::ModeScreen;
using game::Settings;
using game::Switches;

namespace {

struct Step {
    double fraction;
    std::string text;
};

class RecordingLoadScreen : public LoadScreen {
public:
    explicit RecordingLoadScreen(std::vector<Step>* out) : _out(out) {}
    void progress(double f, const std::string& text) override {
        LoadScreen::progress(f, text);
        _out->push_back({f, text});
    }

private:
    std::vector<Step>* _out;
};

// The vegetation's own build reports 20 of its 22 steps, one a frame.
eng::Task fake_vegetation(MainScene&, std::function<void(float)> progress) {
    for (int k = 1; k <= 20; ++k) {
        progress(float(k) / 22.0f);
        co_await eng::frames(1);
    }
}

struct Startup : ::testing::Test {
    std::string dir;
    std::unique_ptr<eng::SceneTree> tree;
    Settings* settings = nullptr;
    game::InputActions* actions = nullptr;
    MainScene* main = nullptr;
    std::vector<Step> steps;
    std::vector<std::string> lines;
    int sink = 0;
    int quit = -1;

    void SetUp() override {
        eng::Log::set_console(false);
        sink = eng::Log::add_sink([this](eng::Log::Level, const std::string& l) { lines.push_back(l); });
        dir = (std::filesystem::temp_directory_path() /
               ("kolbrant-startup-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                  .string();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        eng::Paths::set_user_dir(dir);
    }
    void TearDown() override {
        tree.reset();
        eng::Log::remove_sink(sink);
        eng::Log::set_console(true);
        std::filesystem::remove_all(dir);
    }
    void boot(const std::vector<std::string>& args, bool veg_fake = true) {
        tree.reset();
        tree = std::make_unique<eng::SceneTree>();
        eng::InputMap::install(*tree);
        eng::Ui::install(*tree, {});
        settings = Settings::install(*tree, std::make_unique<Settings>(dir));
        settings->load_saved();
        actions = game::InputActions::install(*tree);
        add_main(args, veg_fake);
    }
    // A main scene in the running tree (a reload adds the next one the same way).
    void add_main(const std::vector<std::string>& args, bool veg_fake = true) {
        MainScene::Hooks h;
        h.make_load_screen = [this] { return std::make_unique<RecordingLoadScreen>(&steps); };
        if (veg_fake) h.grow_vegetation = fake_vegetation;
        h.quit = [this](int c) { quit = c; };
        main = tree->root()->add<MainScene>(Switches::parse(args), h);
    }
    bool run_until_ready(int max_frames = 2000) {
        for (int i = 0; i < max_frames && !main->ready(); ++i) tree->step(1);
        return main->ready();
    }
    int count(const std::string& prefix) const {
        int n = 0;
        for (auto& l : lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

}  // namespace

TEST_F(Startup, LoadingBarWithAndWithoutVegetation) {
    for (bool veg : {true, false}) {
        SCOPED_TRACE(veg ? "vegetation" : "noveg");
        steps.clear();
        lines.clear();
        boot(veg ? std::vector<std::string>{"--mode=real"} : std::vector<std::string>{"--mode=real", "--noveg"});
        ASSERT_TRUE(run_until_ready());
        std::vector<std::pair<double, std::string>> want = {
            {0.02, "LOAD_SKY"}, {0.08, "LOAD_GROUND"}, {0.14, "LOAD_AIRFIELD"}, {0.30, "LOAD_JUNGLE"}, {0.45, "LOAD_VEG"}};
        if (veg)
            for (int k = 1; k <= 20; ++k) want.push_back({0.45 + 0.35 * k / 22.0, "LOAD_VEG"});
        want.push_back({0.82, "LOAD_VEHICLES"});
        want.push_back({0.92, "LOAD_WARM"});
        ASSERT_EQ(steps.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(steps[i].fraction, want[i].first, 1e-6) << i;
            EXPECT_EQ(steps[i].text, want[i].second) << i;
        }
        if (veg) {
            EXPECT_NEAR(steps[24].fraction, 0.768, 0.001);
        }
        // The loading screen is gone, the world stands.
        EXPECT_EQ(main->find_child("LoadScreen", false), nullptr);
        EXPECT_TRUE(main->world().atmosphere.get());
        EXPECT_TRUE(main->world().terrain.get());
        EXPECT_TRUE(main->world().airfield.get());
        EXPECT_TRUE(main->world().jungle.get());
        EXPECT_NE(main->find_child("NetWorld", false), nullptr);
        EXPECT_EQ(count("мир собран за "), 1);
    }
}

// Two frames pass after each stage: with noveg the bar goes 0.45 -> 0.82 two frames later.
// Headless (no renderer that draws), the stages run back to back; the table leaves two frames
// between stages for a loading screen that is drawn.
TEST_F(Startup, HeadlessStagesRunBackToBackDrawnOnesTwoFramesApart) {
    boot({"--noveg", "--mode=simple"});
    std::vector<uint64_t> at;
    size_t seen = 0;
    for (int i = 0; i < 200 && !main->ready(); ++i) {
        while (seen < steps.size()) {
            at.push_back(tree->frame_count());
            ++seen;
        }
        tree->step(1);
    }
    ASSERT_GE(at.size(), 6u);
    for (size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i], at[0]) << i;

    std::vector<uint64_t> shown;
    std::vector<game::WorldStage> table;
    for (const char* key : {"a", "b", "c"})
        table.push_back(game::WorldStage::now(key, "LOAD_SKY", 0.1, [](game::World&) {}));
    game::WorldStages::Options drawn;
    drawn.frames_between = 2;
    drawn.show = [&](double, const std::string&) { shown.push_back(tree->frame_count()); };
    main->start(game::WorldStages::run(main->world(), table, drawn));
    tree->step(10);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1] - shown[0], 2u);
    EXPECT_EQ(shown[2] - shown[1], 2u);
}

// The bar rises through the whole table: every stage begins above where the one before it
// ended, and a run shows each stage with a text at its own value and lets a reporting stage
// carry the bar to its end.
TEST_F(Startup, TheLoadingBarRisesThroughEveryStage) {
    std::vector<game::WorldStage> table = game::WorldStages::table();
    ASSERT_GE(table.size(), 2u);
    double last = 0.0;
    for (const auto& st : table) {
        SCOPED_TRACE(st.key);
        EXPECT_GT(st.progress, last);
        EXPECT_GE(st.until, st.progress);
        EXPECT_LT(st.until, 1.0);
        last = st.until;
    }

    boot({"--noveg", "--mode=simple"});
    ASSERT_TRUE(run_until_ready());
    // The same table with its builds left out; a stage with a span reports its end.
    for (auto& st : table)
        st.build = [](game::World&, game::StageProgress p) -> eng::Task {
            p(1.0f);
            co_return;
        };
    std::vector<double> bar;
    game::WorldStages::Options drawn;
    drawn.frames_between = 0;
    drawn.show = [&](double f, const std::string&) { bar.push_back(f); };
    main->start(game::WorldStages::run(main->world(), table, drawn));
    tree->step(2);
    std::vector<double> want;
    for (const auto& st : table) {
        if (st.text) want.push_back(st.progress);
        if (st.until > st.progress) want.push_back(st.until);
    }
    ASSERT_EQ(bar.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(bar[i], want[i], 1e-9) << i;
        if (i > 0) {
            EXPECT_GT(bar[i], bar[i - 1]) << i;
        }
    }
}

// On a drawn loading screen a slow stage without a text still moves the bar, under the text
// before it; with no wait at all every such stage shows.
TEST_F(Startup, ADrawnLoadingScreenMovesThroughStagesWithoutText) {
    boot({"--noveg", "--mode=simple"});
    ASSERT_TRUE(run_until_ready());
    std::vector<game::WorldStage> table = game::WorldStages::table();
    for (auto& st : table)
        st.build = [](game::World&, game::StageProgress) -> eng::Task { co_return; };
    std::vector<std::pair<double, std::string>> bar;
    game::WorldStages::Options drawn;
    drawn.frames_between = 1;
    drawn.redraw_ms = 0.0;
    drawn.show = [&](double f, const std::string& text) { bar.emplace_back(f, text); };
    main->start(game::WorldStages::run(main->world(), table, drawn));
    for (int i = 0; i < 200 && bar.size() < table.size(); ++i) tree->step(1);
    ASSERT_EQ(bar.size(), table.size());
    std::string text;
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].key);
        if (table[i].text) text = eng::tr(table[i].text);
        EXPECT_NEAR(bar[i].first, table[i].progress, 1e-9);
        EXPECT_EQ(bar[i].second, text);
    }
}

TEST_F(Startup, HeadlessWholeWorldNovegLogsItsTime) {
    boot({"--noveg", "--mode=real"}, false);
    ASSERT_TRUE(run_until_ready());
    ASSERT_EQ(count("мир собран за "), 1);
    EXPECT_GE(main->build_ms(), 0);
    EXPECT_FALSE(main->world().vegetation.get());
    EXPECT_FALSE(main->world().mode_screen.get()) << "--mode skips the mode screen";
    EXPECT_EQ(main->args.get("mode").as_string(), "real");
    EXPECT_EQ(settings->flags, main->args);
    EXPECT_EQ(settings->mode, "real");
    // The warm-up made the burn map ahead of the first scorch, and lit trees get real fire.
    EXPECT_TRUE(main->world().burn_map.get());
    EXPECT_TRUE(main->world().fire_maker);
    // The frame watch runs from here: a shot headless cannot be written.
    tree->step(5);
    EXPECT_EQ(main->frame_count(), 5u);
}

// Measuring runs never touch the user's settings file, even when switches change settings.
TEST_F(Startup, ShotAndBenchMakeTheSettingsVolatileFirst) {
    settings = nullptr;
    boot({"--noveg", "--shot=" + dir + "/x.png", "--frames=1", "--mode=simple", "--side=1", "--hour=6",
          "--noshadow", "--bots=500"});
    EXPECT_TRUE(settings->volatile_) << "volatile before the first stage";
    EXPECT_EQ(settings->mode, "simple");
    EXPECT_EQ(settings->side, 1);
    ASSERT_TRUE(run_until_ready());
    EXPECT_EQ(settings->graphics.get(game::gfx::hour), 6.0);
    EXPECT_FALSE(settings->graphics.get(game::gfx::shadows));
    EXPECT_EQ(settings->bot_count[0], Settings::BOTS_MAX);
    settings->save();
    EXPECT_FALSE(std::filesystem::exists(dir + "/settings.cfg"));
    EXPECT_FALSE(main->world().mode_screen.get());
    tree->step(1);
    EXPECT_EQ(quit, 1) << "headless the picture cannot be written: a failure";
}

TEST_F(Startup, ModeScreenAtTheEnd) {
    struct Case {
        std::vector<std::string> args;
        bool shown;
        ModeScreen::Page page;
    };
    const Case cases[] = {
        {{"--noveg"}, true, ModeScreen::Page::Mode},
        {{"--noveg", "--mode=real"}, false, ModeScreen::Page::Mode},
        {{"--noveg", "--bench=5"}, false, ModeScreen::Page::Mode},
        {{"--noveg", "--mode=real", "--modescreen"}, true, ModeScreen::Page::Mode},
        {{"--noveg", "--sidescreen"}, true, ModeScreen::Page::Side},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        boot(c.args);
        ASSERT_TRUE(run_until_ready());
        ASSERT_EQ(main->world().mode_screen.get() != nullptr, c.shown);
        if (!c.shown) continue;
        EXPECT_TRUE(actions->modal);
        EXPECT_EQ(main->world().mode_screen->page(), c.page);
        if (c.page == ModeScreen::Page::Side) {
            EXPECT_EQ(settings->mode, "real") << "no saved mode: real";
        }
    }
}

TEST_F(Startup, ApplySettingsReachesTheWorld) {
    boot({"--noveg", "--mode=real"});
    ASSERT_TRUE(run_until_ready());
    settings->set_value("dirt_edge", 3.0);
    settings->changed.emit();
    EXPECT_FLOAT_EQ(main->world().terrain->dirt_edge(), 3.0f);
    settings->set_value("hour", 18.0);
    settings->changed.emit();
    EXPECT_FLOAT_EQ(main->world().atmosphere->hour, 18.0f);
}

// The relay connection and the network world reach the heads-up display's lines; outside text
// is shown as it is, never read as a format.
TEST_F(Startup, NetworkSignalsReachTheHud) {
    boot({"--noveg", "--mode=real", "--nohud"});
    ASSERT_TRUE(run_until_ready());
    ASSERT_TRUE(main->world().hud.get());
    EXPECT_FALSE(main->world().hud->visible) << "--nohud";
    main->world().session->chat_received.emit("%s%n", "hi %d");
    main->world().session->notice.emit("kicked");
    main->world().session->left.emit("bye");
    ASSERT_EQ(main->world().hud->chat().size(), 3u);
    EXPECT_EQ(main->world().hud->chat()[0].text, "%s%n: hi %d");
    EXPECT_EQ(main->world().hud->chat()[1].text, "kicked");
    EXPECT_EQ(main->world().hud->chat()[2].text, "TOAST_NET_LEFT_ROOM");
    main->world().net->player_joined.emit("Ива");
    ASSERT_EQ(main->world().hud->feed().size(), 1u);
    settings->set_value("fps", false);
    settings->changed.emit();
    EXPECT_FALSE(main->world().hud->fps_visible());
    // Kill-feed lines last 9 s, chat lines 15 s.
    tree->step(int(10 * eng::SceneTree::TICKS_PER_SECOND));
    EXPECT_TRUE(main->world().hud->feed().empty());
    EXPECT_EQ(main->world().hud->chat().size(), 3u);
    tree->step(int(6 * eng::SceneTree::TICKS_PER_SECOND));
    EXPECT_TRUE(main->world().hud->chat().empty());
}

// A removed vehicle leaves an empty spawn-list entry, so later indices keep their objects.
TEST_F(Startup, RemoveVehicleKeepsSpawnIndices) {
    boot({"--noveg", "--mode=real"});
    ASSERT_TRUE(run_until_ready());
    std::vector<eng::Node3D*> v;
    for (int i = 0; i < 4; ++i) v.push_back(main->add<eng::Node3D>("Jeep"));
    main->world().jeeps = {v[0], v[1]};
    main->world().jeep = v[0];
    main->world().enemies = {v[2]};
    main->world().enemy_jeeps = {v[2]};
    main->world().plane = v[3];
    main->world().spawn_list = {v[0], v[1], v[3], v[2]};
    main->world().remove_vehicle(v[0]);
    EXPECT_EQ(main->world().jeep.get(), v[1]) << "the next base jeep";
    ASSERT_EQ(main->world().spawn_list.size(), 4u);
    EXPECT_FALSE(main->world().spawn_list[0].get());
    EXPECT_EQ(main->world().spawn_list[3].get(), v[2]);
    main->world().remove_vehicle(v[0]);  // twice: nothing more
    main->world().remove_vehicle(nullptr);
    main->world().remove_vehicle(v[2]);
    EXPECT_TRUE(main->world().enemies.empty());
    EXPECT_TRUE(main->world().enemy_jeeps.empty());
    main->world().remove_vehicle(v[1]);
    EXPECT_FALSE(main->world().jeep.get()) << "no base jeep left";
    tree->step(1);
    EXPECT_EQ(main->world().spawn_list.size(), 4u);
    EXPECT_EQ(main->world().spawn_list[2].get(), v[3]);
    EXPECT_FALSE(main->world().spawn_list[1].get()) << "freed";
}

TEST_F(Startup, ThePlayerStandsAtHisSidesAirfieldAndMovesWithTheSideChoice) {
    boot({"--noveg", "--mode=simple", "--side=0"});
    ASSERT_TRUE(run_until_ready());
    tree->step(5);
    game::Player* player = main->world().player.get();
    ASSERT_TRUE(player);
    eng::Vec3 base = main->world().airfield->spawn("player").origin;
    eng::Vec3 feet = player->global_position();
    EXPECT_LT(glm::length(eng::Vec2(feet.x - base.x, feet.z - base.z)), 0.05f) << "at the base airfield's spawn";
    EXPECT_TRUE(player->is_on_floor());
    ASSERT_TRUE(main->world().hud.get());
    ASSERT_TRUE(main->world().hud->base_pos.has_value()) << "the compass mark";
    EXPECT_NEAR(main->world().hud->base_pos->x, base.x, 1e-3);

    // Without --mode the mode screen asks; choosing the other side stands him at its airfield.
    boot({"--noveg", "--side=0"});
    ASSERT_TRUE(run_until_ready());
    tree->step(3);
    game::ModeScreen* screen = main->world().mode_screen.get();
    ASSERT_TRUE(screen);
    player = main->world().player.get();
    ASSERT_TRUE(player);
    screen->choose("real");
    screen->choose_side(1);
    tree->step(3);
    eng::Vec3 jungle = main->world().jungle->spawn("player").origin;
    feet = player->global_position();
    EXPECT_LT(glm::length(eng::Vec2(feet.x - jungle.x, feet.z - jungle.z)), 0.05f) << "at the jungle airfield's spawn";
}

TEST_F(Startup, AtLookTpAndStanceStandAndTurnThePlayer) {
    boot({"--noveg", "--mode=real", "--at=100,-200,90", "--look=180,-10"});
    ASSERT_TRUE(run_until_ready());
    game::Player* player = main->world().player.get();
    ASSERT_TRUE(player);
    EXPECT_EQ(main->world().camera.get(), main->world().rig.get()) << "the camera rig is the view";
    eng::Vec3 feet = player->global_position();
    EXPECT_NEAR(feet.x, 100.0f, 1e-3);
    EXPECT_NEAR(feet.z, -200.0f, 1e-3);
    EXPECT_LT(feet.y, 0.1f + 1e-3) << "stood at 0.1 m, on the ground since";
    // First person: the eye above the feet (a head bob at most), yaw 180 looks along +Z, down.
    eng::Vec3 p = main->world().camera->global_position();
    EXPECT_NEAR(p.x, 100.0f, 0.05f);
    EXPECT_NEAR(p.y, feet.y + game::Player::EYE, 0.06f);
    eng::Vec3 fwd = -main->world().camera->global_transform().basis[2];
    EXPECT_NEAR(fwd.z, std::cos(glm::radians(10.0f)), 1e-3);
    EXPECT_LT(fwd.y, -0.1f);

    boot({"--noveg", "--mode=real", "--at=abc", "--tp", "--stance=2"});  // a malformed --at is warned
    ASSERT_TRUE(run_until_ready());
    player = main->world().player.get();
    ASSERT_TRUE(player);
    eng::Transform spawn = main->world().airfield->spawn("player");
    EXPECT_LT(glm::length(player->global_position() - spawn.origin), 0.2f) << "at the base spawn";
    EXPECT_TRUE(player->third_person);
    EXPECT_TRUE(main->world().rig->third_person);
    EXPECT_EQ(player->stance, 2);
    EXPECT_GT(glm::length(main->world().camera->global_position() - player->global_position()), 2.0f);
}

// A reload frees the main scene with its world and builds the next one from the same switches:
// the new world numbers its buildings, ladders and paved strips afresh, its tree state has none
// of the first world's damage or hooks, and nothing of the first world answers the settings.
TEST_F(Startup, AReloadKeepsNothingOfTheFirstWorld) {
    const std::vector<std::string> args{"--mode=real"};
    const size_t outside = settings ? settings->changed.connection_count() : 0;
    boot(args);
    ASSERT_TRUE(run_until_ready());
    game::World& first = main->world();
    const size_t structures = first.get<game::Structures>().list.size();
    const size_t ladders = first.get<game::Ladders>().boxes.size();
    const size_t paved = first.get<game::Terrain::PavedMaterials>().list.size();
    ASSERT_GT(structures, 0u);
    ASSERT_GT(ladders, 0u);
    ASSERT_GT(paved, 0u);
    int hooked = 0;
    auto* trees = game::TreeBreak::state(main);
    ASSERT_NE(trees, nullptr);
    trees->send = [&](const eng::Variant&) { ++hooked; };
    trees->random = [&] { return float(++hooked); };
    trees->fire = [&](eng::Node3D*, const eng::Vec3&, float, float) { ++hooked; };
    trees->hp[{"palm_a", 1, 2, 0, 1}] = 3.0f;
    trees->burning = 4;
    const size_t answers = settings->changed.connection_count();
    ASSERT_GT(answers, outside) << "the world follows the settings";
    eng::NodeRef<game::Airfield> old_field = first.airfield;
    eng::NodeRef<MainScene> old_main(main);

    main->queue_free();
    tree->step(1);
    EXPECT_FALSE(old_main.valid());
    EXPECT_FALSE(old_field.valid());
    EXPECT_EQ(settings->changed.connection_count(), outside) << "the first world's answers are gone";
    add_main(args);
    ASSERT_TRUE(run_until_ready());

    game::World& again = main->world();
    EXPECT_EQ(again.get<game::Structures>().list.size(), structures);
    EXPECT_EQ(again.get<game::Ladders>().boxes.size(), ladders);
    EXPECT_EQ(again.get<game::Terrain::PavedMaterials>().list.size(), paved);
    auto* fresh = game::TreeBreak::state(main);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->random || fresh->fire);
    // The sender is the new world's own network layer (offline it sends nothing), not the first's.
    const int before = hooked;
    if (fresh->send) fresh->send(eng::Variant::dict());
    EXPECT_EQ(hooked, before);
    EXPECT_TRUE(fresh->hp.empty());
    EXPECT_TRUE(fresh->fallen.empty());
    EXPECT_EQ(fresh->burning, 0);
    EXPECT_EQ(settings->changed.connection_count(), answers);
    for (const auto& r : again.get<game::Structures>().list) EXPECT_TRUE(r.model.valid());
    // Settings changes reach the new world only.
    settings->set_value(game::gfx::fps, false);
    EXPECT_FALSE(again.hud->fps_visible());
    EXPECT_EQ(hooked, 0);
}

// "reloadtest": the first world breaks its first building, counts it and is built again
// through the room request; the rebuilt world counts its own buildings, all standing.
TEST_F(Startup, TheReloadTestCountsTheDestroyedBuildingBeforeTheReload) {
    boot({"--mode=real", "--noveg", "--nojungle", "--reloadtest"});
    eng::NodeRef<MainScene> first(main);
    for (int i = 0; i < 4000 && quit < 0; ++i) tree->step(1);
    EXPECT_EQ(quit, 0);
    EXPECT_FALSE(first.valid()) << "the first world is gone";
    EXPECT_EQ(count("ПЕРЕЗАПУСК: до — разрушено построек 1, мир изменён true"), 1);
    EXPECT_EQ(count("ПЕРЕЗАПУСК: мир собран заново, разрушено построек 0"), 1);
    EXPECT_EQ(count("мир собран за "), 2);
}

namespace {

// How far the feet stand from the point `aside` metres along the spawn's x axis, on the ground.
float off_spot(const game::Player& p, const eng::Transform& spawn, float aside) {
    eng::Transform s = spawn.orthonormalized();
    eng::Vec3 want = s.origin + s.basis[0] * aside, feet = p.global_position();
    return glm::length(eng::Vec2(feet.x - want.x, feet.z - want.z));
}

}  // namespace

// Entering a room stands the player beside the others by his slot, out of any seat; a respawn
// stands him at his side's spawn again. There are no command posts yet, so the spot is the base
// spawn moved along its x axis.
TEST_F(Startup, RoomEntryAndRespawnPlaceThePlayerBySlot) {
    boot({"--noveg", "--nojungle", "--mode=real", "--side=0"});
    ASSERT_TRUE(run_until_ready());
    tree->step(5);
    game::World& w = main->world();
    game::Player* player = w.player.get();
    ASSERT_TRUE(player);
    const eng::Transform spawn = w.airfield->spawn("player");
    EXPECT_LT(off_spot(*player, spawn, 0.0f), 0.05f) << "offline: at the spawn itself";

    auto* jeep = dynamic_cast<game::Jeep*>(w.jeep.get());
    ASSERT_TRUE(jeep);
    const struct {
        int slot;
        bool seated;
        float aside;
    } cases[] = {{1, false, 0.0f}, {3, true, 3.2f}, {2, false, 1.6f}, {0, false, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE("slot " + std::to_string(c.slot));
        player->place(eng::Vec3(60, 0.1f, 40), 0.0f);
        if (c.seated) {
            ASSERT_TRUE(game::PlayerSeats::seat_player(w, jeep, jeep->seat_list().front()));
        }
        main->on_room_entered(eng::Variant(eng::Variant::Dict{{"slot", c.slot}, {"name", "r"}}));
        tree->step(2);
        EXPECT_TRUE(main->was_in_room());
        EXPECT_FALSE(player->seated()) << "a seated player stands up to be placed";
        EXPECT_LT(off_spot(*player, spawn, c.aside), 0.05f);
        EXPECT_LT(glm::length(player->velocity), 0.5f);
    }

    // A respawn offline stands him at the spawn itself, wherever he fell.
    game::Vitals* vitals = w.vitals.get();
    ASSERT_TRUE(vitals);
    player->place(eng::Vec3(-80, 0.1f, 120), 1.0f);
    vitals->hit(1000.0f);
    ASSERT_TRUE(vitals->dead);
    vitals->respawn();
    EXPECT_TRUE(vitals->dead) << "not before the respawn wait";
    vitals->dead_t = game::Vitals::RESPAWN;
    vitals->respawn();
    EXPECT_FALSE(vitals->dead);
    tree->step(2);
    EXPECT_LT(off_spot(*player, spawn, 0.0f), 0.05f);
}

// A room request in a used world goes through a whole new main scene: the request waits in the
// settings, which keep every value; the world, the room flag and the mode screen start afresh.
TEST_F(Startup, ARoomRequestInAChangedWorldReloadsKeepingOnlyTheSettings) {
    boot({"--noveg", "--nojungle"});
    ASSERT_TRUE(run_until_ready());
    tree->step(3);
    ASSERT_TRUE(main->world().mode_screen.valid()) << "the first start asks for the mode";
    const eng::Variant join(eng::Variant::Dict{{"op", "join"}, {"room", 7}, {"pass", ""}});

    // A fresh world sends the request at once.
    eng::NodeRef<MainScene> first(main);
    ASSERT_FALSE(main->world_changed());
    main->enter_room(join);
    tree->step(2);
    EXPECT_TRUE(first.valid()) << "no reload in a fresh world";
    EXPECT_EQ(settings->pending_room.size(), 0u);

    auto& structures = main->world().get<game::Structures>();
    ASSERT_FALSE(structures.list.empty());
    structures.damage(0, 5.0f, structures.list[0].center());
    ASSERT_TRUE(main->world_changed()) << "one damaged building";
    settings->bot_count = {3, 4};
    settings->graphics.set(game::gfx::hour, 7.5);
    main->enter_room(join);
    EXPECT_EQ(settings->pending_room.get("room").as_int(), 7) << "the request waits across the reload";
    tree->step(2);
    EXPECT_FALSE(first.valid()) << "the used world is gone";
    main = nullptr;
    for (const auto& c : tree->root()->children()) {
        if (auto* m = dynamic_cast<MainScene*>(c.get())) main = m;
    }
    ASSERT_TRUE(main) << "a new main scene took its place";
    ASSERT_TRUE(run_until_ready());
    tree->step(3);
    EXPECT_EQ(main->world().get<game::Structures>().dead_count(), 0);
    EXPECT_FALSE(main->world_changed());
    EXPECT_FALSE(main->was_in_room());
    EXPECT_EQ(settings->bot_count[0], 3);
    EXPECT_EQ(settings->bot_count[1], 4);
    EXPECT_DOUBLE_EQ(settings->graphics.get(game::gfx::hour), 7.5);
    EXPECT_EQ(settings->pending_room.size(), 0u) << "taken up by the new scene (no token: nothing sent)";
    EXPECT_FALSE(main->world().mode_screen.valid()) << "a resumed scene asks for no mode";
}

// The map's jump: on foot the player stands 0.2 m above the mark; at the wheel his jeep goes
// instead, 0.3 m above it, upright on its old heading, at rest, and the sudden stop from speed
// costs it nothing.
TEST_F(Startup, TheMapTeleportMovesThePlayerOrTheJeepHeDrives) {
    boot({"--noveg", "--nojungle", "--mode=real", "--side=0"});
    ASSERT_TRUE(run_until_ready());
    tree->step(3);
    game::World& w = main->world();
    game::MapScreen* map = nullptr;
    for (const auto& c : w.scene().children())
        if (auto* m = dynamic_cast<game::MapScreen*>(c.get())) map = m;
    ASSERT_TRUE(map);
    game::Player* player = w.player.get();
    auto* jeep = dynamic_cast<game::Jeep*>(w.jeep.get());
    ASSERT_TRUE(player && jeep);
    game::Damage* damage = game::Damage::of(jeep);
    ASSERT_TRUE(damage);

    const eng::Vec3 foot_mark(120.0f, 0.0f, -340.0f);
    map->teleport_requested.emit(foot_mark);
    EXPECT_LT(glm::length(player->global_position() - (foot_mark + eng::Vec3(0, 0.2f, 0))), 1e-3f);
    EXPECT_EQ(player->velocity, eng::Vec3(0.0f));

    ASSERT_TRUE(game::PlayerSeats::seat_player(w, jeep, jeep->seat_list().front()));
    // Heading 40 degrees, nose up and rolled, in the air at 25 m/s.
    const float heading = glm::radians(40.0f);
    eng::Transform tilted = eng::Transform::from_yaw(heading, jeep->global_position() + eng::Vec3(0, 3.0f, 0));
    tilted.basis = tilted.basis * glm::mat3_cast(glm::angleAxis(0.3f, glm::normalize(eng::Vec3(1, 0, 0.4f))));
    jeep->set_global_transform(tilted);
    jeep->set_linear_velocity(eng::Vec3(tilted.basis[2].x, 0.0f, tilted.basis[2].z) * 25.0f);
    jeep->set_angular_velocity(eng::Vec3(0.5f, 1.0f, 0.0f));
    damage->forget();  // the speed given by hand is no knock; its ticks of grace run out here
    tree->step(5);
    ASSERT_TRUE(player->seated());
    const float yaw = game::CameraRig::yaw_of(jeep->global_transform().orthonormalized().basis);
    const float hp = damage->hp;

    const eng::Vec3 mark(-260.0f, 0.0f, 410.0f);
    map->teleport_requested.emit(mark);
    const eng::Transform t = jeep->global_transform().orthonormalized();
    EXPECT_LT(glm::length(t.origin - (mark + eng::Vec3(0, 0.3f, 0))), 1e-3f);
    EXPECT_NEAR(game::CameraRig::yaw_of(t.basis), yaw, 1e-4f);
    EXPECT_GT(t.basis[1].y, 0.9999f) << "upright";
    EXPECT_EQ(jeep->linear_velocity(), eng::Vec3(0.0f));
    EXPECT_EQ(jeep->angular_velocity(), eng::Vec3(0.0f));
    EXPECT_TRUE(player->seated());
    tree->step(20);
    EXPECT_FLOAT_EQ(damage->hp, hp) << "the jump is no crash";
    EXPECT_LT(glm::length(eng::Vec2(jeep->global_position().x - mark.x, jeep->global_position().z - mark.z)), 0.5f);
}

// The settings screen's side choice stands a player on foot at the new side's airfield; one in
// a seat stays in it, where he is.
TEST_F(Startup, TheSettingsSideChoiceMovesOnlyAPlayerOnFoot) {
    boot({"--noveg", "--mode=real", "--side=0"});
    ASSERT_TRUE(run_until_ready());
    tree->step(3);
    game::World& w = main->world();
    game::SettingsMenu* menu = w.settings_menu.get();
    game::Player* player = w.player.get();
    auto* jeep = dynamic_cast<game::Jeep*>(w.jeep.get());
    ASSERT_TRUE(menu && player && jeep && w.jungle.get());
    const eng::Transform jungle = w.jungle->spawn("player"), base = w.airfield->spawn("player");

    ASSERT_TRUE(game::PlayerSeats::seat_player(w, jeep, jeep->seat_list().front()));
    tree->step(1);
    const eng::Vec3 in_seat = player->global_position();
    menu->press_side(1);
    tree->step(2);
    EXPECT_TRUE(player->seated());
    EXPECT_LT(glm::length(player->global_position() - in_seat), 0.2f);

    game::PlayerSeats::leave_seat(w);
    ASSERT_FALSE(player->seated());
    player->place(eng::Vec3(60, 0.1f, 40), 0.0f);
    for (const auto& [side, spawn] : {std::pair{1, jungle}, std::pair{0, base}}) {
        SCOPED_TRACE("side " + std::to_string(side));
        menu->press_side(side);
        tree->step(2);
        EXPECT_EQ(settings->side, side);
        EXPECT_LT(off_spot(*player, spawn, 0.0f), 0.05f);
    }
}
