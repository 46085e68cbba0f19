/*
 * Checks the settings, the render-scale governor and the input actions against real files in
 * scratch folders and a faked platform. Most tests build a Rig, which installs Settings in a scene
 * tree, loads the saved file and then hangs a RenderScale on those settings. Files a test wants
 * loaded must therefore be written before its Rig is built, and a second Rig on the same folder
 * plays the next start. Time, frame rate, refresh rate and window size are plain Rig fields that
 * the governor reads through callbacks, so tests change them between frames. Input tests feed SDL
 * events to the input map and read the results from the actions.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_scancode.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/config_file.h"
#include "engine/io/files.h"
#include "engine/input/input_map.h"
#include "game/core/input_actions.h"
#include "game/core/render_scale.h"
#include "game/core/settings.h"
#include "support/scratch_dir.h"

using game::InputActions;
using game::RenderScale;
using game::Settings;
namespace gfx = game::gfx;
namespace fs = std::filesystem;

namespace {
// Deletes what an earlier caller left under the same name, so a reused name starts empty. Call it
// once per test and keep the path when a second Rig must see the first one's files.
std::string fresh_dir(const std::string& name) {
    static testsupport::ScratchDir root("kolbrant-settings");
    fs::path dir = root.path() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

// The settings with a render-scale governor on a fake window, clock and frame rate.
struct Rig {
    eng::SceneTree tree;
    Settings* s = nullptr;
    RenderScale* scale = nullptr;
    // The governor reads this and the fields below through lambdas that capture this, so a Rig
    // must stay where it was built and not be copied or moved.
    eng::Vec2 window{1920.0f, 1080.0f};
    uint64_t now_ms = 0;
    double fps = 60.0;
    double refresh = 60.0;
    // Negative until the governor first hands a scale to the renderer, so it can't be mistaken for
    // a real one.
    double last_scale = -1.0;
    bool last_fsr = false;

    explicit Rig(const std::string& dir, bool mobile = false, bool volatile_run = false) {
        s = Settings::install(tree, std::make_unique<Settings>(dir, mobile));
        // Must be set between install and load_saved: a volatile run leaves the saved values
        // unread, and setting the flag after the load would be too late for that.
        s->volatile_ = volatile_run;
        s->load_saved();
        RenderScale::Platform p;
        p.window_size = [this] { return window; };
        p.ticks_msec = [this] { return now_ms; };
        p.fps = [this] { return fps; };
        p.refresh_rate = [this] { return refresh; };
        p.set_3d_scale = [this](double scale, bool fsr, double) {
            last_scale = scale;
            last_fsr = fsr;
        };
        scale = RenderScale::install(tree, *s, std::move(p));
    }
    // Frames of a steady rate for a number of seconds.
    void run(double rate, double seconds) {
        fps = rate;
        const double dt = 1.0 / rate;
        // The frame count is rounded, so 2.1 s at 30 frames a second is exactly 63 frames.
        for (int i = 0; i < int(std::lround(seconds * rate)); ++i) {
            // Whole milliseconds are added, so the clock runs a little behind the frame times: at
            // 60 frames a second each frame adds 16 ms, at 30 it adds 33 ms.
            now_ms += uint64_t(dt * 1000.0);
            tree.process_frame(dt);
        }
    }
};

// Builds a key event by scancode, the physical key, with the modifier flags given separately. That
// lets a test send a key whose flags disagree with what was pressed before, as happens when a
// release is lost.
SDL_Event key(SDL_Scancode sc, bool down, Uint16 mod = 0, bool repeat = false) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.keysym.scancode = sc;
    ev.key.keysym.mod = mod;
    ev.key.repeat = repeat ? 1 : 0;
    return ev;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { eng::Log::set_console(false); }
    void TearDown() override { eng::Log::set_console(true); }
};
}  // namespace

// One settings file and what must come of it. The check is a plain function pointer, so the
// lambdas in the table can't capture anything.
struct LoadCase {
    const char* name;
    const char* file;
    void (*check)(const Settings&);
};

TEST_F(SettingsTest, LoadsFilesOfEveryShape) {
    const LoadCase cases[] = {
        {"old version drops film", "[meta]\nversion=1\n[graphics]\nfilm=true\nfog=false\n",
         [](const Settings& s) {
             // The film flag of a version 1 file is not taken over, while fog from the same
             // section is.
             EXPECT_FALSE(s.graphics.get(gfx::film));
             EXPECT_FALSE(s.graphics.get(gfx::fog));
         }},
        {"current version keeps film", "[meta]\nversion=2\n[graphics]\nfilm=true\n",
         [](const Settings& s) { EXPECT_TRUE(s.graphics.get(gfx::film)); }},
        {"counts clamped", "[bots]\ncount=[150, -3]\n",
         [](const Settings& s) { EXPECT_EQ(s.bot_count, (std::array<int, 2>{100, 0})); }},
        {"count of one ignored", "[bots]\ncount=[5]\n",
         [](const Settings& s) { EXPECT_EQ(s.bot_count, (std::array<int, 2>{20, 20})); }},
        {"count not numbers", "[bots]\ncount=\"many\"\n",
         [](const Settings& s) { EXPECT_EQ(s.bot_count, (std::array<int, 2>{20, 20})); }},
        {"blank server", "[net]\nserver=\"   \"\nlogin=\"ann\"\n",
         [](const Settings& s) {
             // A server of nothing but spaces counts as not set. The login beside it is still
             // read, so one bad value does not cost the section.
             EXPECT_EQ(s.net_server, Settings::NET_SERVER_DEFAULT);
             EXPECT_EQ(s.net_login, "ann");
         }},
        {"bad bot json", "[bots]\nconfig=\"{not json\"\n",
         [](const Settings& s) { EXPECT_TRUE(s.bot_config.is_dict() && s.bot_config.size() == 0); }},
        {"bot json array", "[bots]\nconfig=\"[1, 2]\"\n",
         [](const Settings& s) { EXPECT_EQ(s.bot_config.size(), 0u); }},
        {"bot json kept", "[bots]\nconfig=\"{\\\"squads\\\": 3}\"\n",
         [](const Settings& s) { EXPECT_EQ(s.bot_config.get("squads").as_int(), 3); }},
        {"wrong-typed budget", "[graphics]\nbudget=\"abc\"\nshadows=1\nhour=14\n",
         [](const Settings& s) {
             // A value of the wrong type leaves the default in place, 1.1 on desktop, and the
             // other keys of the section are still read.
             EXPECT_DOUBLE_EQ(s.graphics.get(gfx::budget), 1.1);
             EXPECT_TRUE(s.graphics.get(gfx::shadows));  // an int is no bool
             EXPECT_DOUBLE_EQ(s.graphics.get(gfx::hour), 14.0);  // an int stands for a float
         }},
        {"non-finite and huge budgets", "[graphics]\nbudget=inf\ngrass_near=nan\n",
         [](const Settings& s) {
             // Infinity is not clamped to the top of the range, and NaN can't be ordered against a
             // range at all, so both give the default. A finite value out of range, as in the next
             // case, goes to the nearest limit.
             EXPECT_DOUBLE_EQ(s.graphics.get(gfx::budget), 1.1);
             EXPECT_DOUBLE_EQ(s.graphics.get(gfx::grass_near), 55.0);
         }},
        {"budget clamped", "[graphics]\nbudget=-4.0\n",
         [](const Settings& s) { EXPECT_DOUBLE_EQ(s.graphics.get(gfx::budget), gfx::budget.entry.min); }},
        {"meta fields", "[meta]\nlanguage=\"en\"\nmode=\"simple\"\nside=1.0\n[graphics]\nunknown=3\n",
         [](const Settings& s) {
             // The side is written as 1.0 and still read as the whole number 1.
             EXPECT_EQ(s.language, "en");
             EXPECT_EQ(s.mode, "simple");
             EXPECT_EQ(s.side, 1);
             EXPECT_TRUE(s.graphics.value("unknown").is_nil());
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder name, and wiping it keeps files written during one case from
        // reaching the next.
        std::string dir = fresh_dir("load");
        ASSERT_TRUE(eng::Files::write_atomic(dir + "/settings.cfg", c.file));
        Rig rig(dir);
        c.check(*rig.s);
    }
}

// A malformed file (a header that lost its bracket, a bots config nested far too deep) starts
// without a crash, keeps the user's keys and is kept as settings.cfg.bad before a save replaces it.
TEST_F(SettingsTest, MalformedFileIsKeptAsBadWithTheUsersKeys) {
    // The keys under the broken header must still land in the net section. The 100000 nested
    // brackets would exhaust the stack of a parser that recurses once per level without a limit.
    std::string dir = fresh_dir("malformed");
    const std::string text = "[net\nserver=\"wss://my.relay:443/ws\"\nlogin=\"alice\"\nroom_name=\"Fort\"\n"
                             "[bots]\nconfig=\"" + std::string(100000, '[') + std::string(100000, ']') + "\"\n";
    ASSERT_TRUE(eng::Files::write_atomic(dir + "/settings.cfg", text));
    {
        Rig rig(dir);
        EXPECT_EQ(rig.s->net_server, "wss://my.relay:443/ws");
        EXPECT_EQ(rig.s->net_login, "alice");
        EXPECT_EQ(rig.s->net_room_name, "Fort");
        EXPECT_EQ(rig.s->bot_config.size(), 0u);
        // The copy is already there before any save, complete and readable by the owner alone,
        // since a settings file may hold a legacy token.
        EXPECT_EQ(eng::Files::read_text(dir + "/settings.cfg.bad").value_or(""), text);
        EXPECT_EQ(eng::Files::mode_of(dir + "/settings.cfg.bad"), 0600u);
        rig.s->save();
    }
    // The saved file is well formed now, so this start must read it normally and leave the .bad
    // copy with the user's original text.
    Rig again(dir);
    EXPECT_EQ(again.s->net_login, "alice");
    EXPECT_EQ(eng::Files::read_text(dir + "/settings.cfg.bad").value_or(""), text);
}

// Keys of another build (a section, or a key in a known section) outlive a save as they were;
// the keys this build knows take its values, and a legacy secret still goes.
TEST_F(SettingsTest, KeysOfAnotherBuildOutliveASave) {
    std::string dir = fresh_dir("foreign");
    ASSERT_TRUE(eng::Files::write_atomic(dir + "/settings.cfg",
                                         "[meta]\nmode=\"real\"\nnewer=[1, 2]\n[graphics]\nbudget=1.5\nray_bounces=3\n"
                                         "[net]\ntoken=\"tok-9\"\nregion=\"north\"\n[future]\nthing={\"a\": true}\n"));
    {
        Rig rig(dir);
        // A single changed key rewrites the whole file, which is when entries this build doesn't
        // know could get lost.
        rig.s->set_mode("simple");  // saves
    }
    eng::ConfigFile file;
    ASSERT_TRUE(file.load(dir + "/settings.cfg"));
    EXPECT_EQ(file.get_value("meta", "mode"), eng::Variant("simple"));
    // The array must come back as an array with its two numbers, not as a string that looks like
    // one.
    EXPECT_EQ(file.get_value("meta", "newer"), eng::Variant(eng::Variant::Array{1, 2}));
    EXPECT_EQ(file.get_value("graphics", "budget"), eng::Variant(1.5));
    EXPECT_EQ(file.get_value("graphics", "ray_bounces"), eng::Variant(3));
    EXPECT_EQ(file.get_value("net", "region"), eng::Variant("north"));
    EXPECT_TRUE(file.get_value("future", "thing").get("a").as_bool());
    EXPECT_FALSE(file.has_section_key("net", "token"));
    // And again: a second save keeps them too.
    {
        Rig rig(dir);
        rig.s->set_mode("real");
    }
    ASSERT_TRUE(file.load(dir + "/settings.cfg"));
    EXPECT_EQ(file.get_value("net", "region"), eng::Variant("north"));
    EXPECT_EQ(file.get_value("meta", "mode"), eng::Variant("real"));
}

TEST_F(SettingsTest, SavedFileReadsBackWithSectionsAndNoSecrets) {
    std::string dir = fresh_dir("roundtrip");
    {
        Rig rig(dir);
        // Plain assignments to the fields write nothing to disk. The set_value call at the end of
        // the block saves them all together.
        rig.s->mode = "real";
        rig.s->side = 1;
        rig.s->net_login = "ann";
        rig.s->net_token = "tok-123";
        rig.s->net_room_pass = "hunter2";
        rig.s->bot_count = {7, 9};
        rig.s->bot_config.set("squads", 4);
        rig.s->set_value(gfx::hour, 6.0);  // saves
    }
    auto text = eng::Files::read_text(dir + "/settings.cfg");
    ASSERT_TRUE(text);
    for (const char* section : {"[graphics]", "[meta]", "[net]", "[bots]"}) EXPECT_NE(text->find(section), std::string::npos);
    EXPECT_EQ(text->find("tok-123"), std::string::npos);
    EXPECT_EQ(text->find("hunter2"), std::string::npos);
    // Not even the key name may remain, so an empty token entry in the settings file would fail as
    // well.
    EXPECT_EQ(text->find("token"), std::string::npos);
    // The newlines on both sides pin the whole line, so a long form such as 1.1000000000000001
    // would not match.
    EXPECT_NE(text->find("\nbudget=1.1\n"), std::string::npos);  // readable numbers
    EXPECT_EQ(eng::Files::mode_of(dir + "/credentials.cfg"), 0600u);

    // A second start on the same folder puts the state together again from both files, the
    // settings and the credentials.
    Rig back(dir);
    EXPECT_EQ(back.s->mode, "real");
    EXPECT_EQ(back.s->side, 1);
    EXPECT_EQ(back.s->net_token, "tok-123");
    EXPECT_EQ(back.s->net_room_pass, "hunter2");
    EXPECT_EQ(back.s->bot_count, (std::array<int, 2>{7, 9}));
    EXPECT_EQ(back.s->bot_config.get("squads"), eng::Variant(4));
    EXPECT_DOUBLE_EQ(back.s->graphics.get(gfx::hour), 6.0);
}

TEST_F(SettingsTest, LegacySecretsMoveOutAtOnceEvenInAVolatileRun) {
    // Both kinds of run must clear the secrets out of the settings file while loading, with no
    // save asked for. They differ in what reaches memory: the volatile run keeps its defaults.
    for (bool volatile_run : {false, true}) {
        SCOPED_TRACE(volatile_run ? "volatile" : "normal");
        std::string dir = fresh_dir(volatile_run ? "legacy-v" : "legacy");
        ASSERT_TRUE(eng::Files::write_atomic(
            dir + "/settings.cfg",
            "[meta]\nversion=2\nmode=\"real\"\n[net]\nserver=\"wss://a.example/ws\"\ntoken=\"old-tok\"\nroom_pass=\"pw\"\n"));
        Rig rig(dir, false, volatile_run);
        auto text = eng::Files::read_text(dir + "/settings.cfg");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->find("old-tok"), std::string::npos);
        // The closing quote ties the search to the end of a value, so a key name containing the
        // same letters would not trip it.
        EXPECT_EQ(text->find("pw\""), std::string::npos);
        EXPECT_NE(text->find("mode=\"real\""), std::string::npos);  // the rest of the file stays
        EXPECT_EQ(eng::Files::mode_of(dir + "/credentials.cfg"), 0600u);
        // A separate store opened on the file shows what is on disk, not what the settings hold in
        // memory.
        eng::CredentialStore store(dir + "/credentials.cfg");
        EXPECT_EQ(store.get("net_token"), "old-tok");
        EXPECT_EQ(store.get("net_token_server"), "wss://a.example/ws");
        EXPECT_EQ(store.get("net_room_pass"), "pw");
        if (!volatile_run) {
            EXPECT_EQ(rig.s->net_token, "old-tok");
            // Kept with the server that issued it, and given to no other.
            EXPECT_EQ(rig.s->token_for("wss://a.example/ws"), "old-tok");
            EXPECT_EQ(rig.s->token_for("ws://evil.example/ws"), "");
        } else {
            // The token was moved to the credentials file but not adopted, and the mode stayed at
            // its default, although the file says real.
            EXPECT_EQ(rig.s->net_token, "");
            EXPECT_EQ(rig.s->mode, "");
        }
    }
}

TEST_F(SettingsTest, NewTokenBelongsToTheServerInUseWhenSaved) {
    std::string dir = fresh_dir("issuer");
    Rig rig(dir);
    rig.s->net_server = "one.example/ws";
    rig.s->net_token = "t1";
    rig.s->save();
    EXPECT_EQ(rig.s->credentials().get("net_token_server"), "wss://one.example/ws");
    rig.s->net_server = "wss://two.example/ws";  // a switch points elsewhere for this run
    // Pointing net_server elsewhere does not move the token along. It stays bound to the server
    // recorded at the save, so the new one gets an empty string.
    EXPECT_EQ(rig.s->token_for("wss://two.example/ws"), "");
    EXPECT_EQ(rig.s->token_for("wss://one.example/ws"), "t1");

    // The session renews the token in the store itself; a later save must not undo that.
    eng::CredentialStore other(dir + "/credentials.cfg");
    other.set("net_token", "t2");
    other.set("net_token_server", "wss://two.example/ws");
    // net_token in memory is still t1, unchanged since the last save. The save must see that
    // nothing new was set here and leave the renewed t2 in the store.
    rig.s->save();
    EXPECT_EQ(eng::CredentialStore(dir + "/credentials.cfg").get("net_token"), "t2");
    EXPECT_EQ(rig.s->token_for("wss://two.example/ws"), "t2");

    // Clearing a token that was there is a change, unlike the stale t1 above, so this save removes
    // it along with the server it belonged to.
    rig.s->net_token = "";  // signed out
    rig.s->save();
    EXPECT_FALSE(eng::CredentialStore(dir + "/credentials.cfg").has("net_token"));
    EXPECT_FALSE(eng::CredentialStore(dir + "/credentials.cfg").has("net_token_server"));
}

TEST_F(SettingsTest, VolatileTouchesNoFile) {
    std::string dir = fresh_dir("volatile");
    const std::string file = "[meta]\nversion=2\nmode=\"real\"\n";
    ASSERT_TRUE(eng::Files::write_atomic(dir + "/settings.cfg", file));
    Rig rig(dir, false, true);
    // The file says real, but a volatile run starts from the defaults.
    EXPECT_EQ(rig.s->mode, "");
    rig.s->set_mode("simple");
    // The comparison covers the whole text. This file holds no legacy secrets, so there is nothing
    // that even a volatile run would have to rewrite.
    EXPECT_EQ(*eng::Files::read_text(dir + "/settings.cfg"), file);
    EXPECT_FALSE(eng::Files::exists(dir + "/credentials.cfg"));
}

TEST_F(SettingsTest, PresetsAndResetTouchOnlyTheirKeys) {
    for (bool mobile : {false, true}) {
        SCOPED_TRACE(mobile ? "mobile" : "desktop");
        Rig rig(fresh_dir("presets"), mobile);
        int changes = 0;
        rig.s->changed.connect([&] { ++changes; });
        // Setting a value on graphics directly sends no changed signal, so the count further down
        // starts with the preset.
        rig.s->graphics.set(gfx::shadows, false);
        rig.s->apply_preset(5);
        EXPECT_DOUBLE_EQ(rig.s->graphics.get(gfx::budget), 3.0);
        EXPECT_DOUBLE_EQ(rig.s->graphics.get(gfx::tree_mid), 2.0);
        EXPECT_DOUBLE_EQ(rig.s->graphics.get(gfx::grass_far_range), 260.0);
        EXPECT_FALSE(rig.s->graphics.get(gfx::shadows));
        rig.s->apply_preset(6);  // outside the table: nothing happens
        rig.s->apply_preset(-1);
        // A preset changes several keys but signals once, and the two indices outside the table
        // signal nothing.
        EXPECT_EQ(changes, 1);
        rig.s->reset_graphics();
        // The reset goes back to the defaults of the platform the settings were made for, and
        // shadows return with the rest.
        EXPECT_EQ(rig.s->graphics, game::GraphicsValues(mobile));
        EXPECT_DOUBLE_EQ(rig.s->graphics.get(gfx::budget), mobile ? 0.4 : 1.1);
    }
}

TEST_F(SettingsTest, RenderScaleFallsToItsFloorAndClimbsBack) {
    Rig rig(fresh_dir("scale"));
    rig.window = {3840.0f, 2160.0f};
    // The budget is in millions of pixels and the scale is the square root of budget over window
    // area. For 3840 by 2160 that is sqrt(1.1e6 / 8294400), about 0.36, which is raised to the
    // floor of 0.42.
    rig.scale->apply(rig.s->graphics.get(gfx::budget));
    EXPECT_DOUBLE_EQ(rig.scale->scale(), 0.42);
    EXPECT_TRUE(rig.last_fsr);
    rig.window = {1280.0f, 720.0f};  // the next frame notices the new size
    rig.run(60, 0.1);
    // 1280 by 720 has 921600 pixels, fewer than the budget. The root is about 1.09 and is capped
    // at 1, where upscaling is switched off.
    EXPECT_DOUBLE_EQ(rig.scale->scale(), 1.0);
    EXPECT_FALSE(rig.last_fsr);

    rig.run(30, 11.0);  // the first 12 s never adapt
    EXPECT_DOUBLE_EQ(rig.scale->factor(), 1.0);
    // Moves the clock past the 12 s of grace. The frames so far brought it to just under 11 s.
    rig.now_ms = 12000;
    // Each stretch of 2.1 s at half speed costs one step of 0.08, and six steps lead from 1 down
    // to 0.52.
    const double drops[] = {0.92, 0.84, 0.76, 0.68, 0.60, 0.52};
    for (double want : drops) {
        rig.run(30, 2.1);
        EXPECT_NEAR(rig.scale->factor(), want, 1e-9);
    }
    // Ten more slow seconds would be enough for further steps, so an unchanged factor shows that
    // 0.52 is the lowest.
    rig.run(30, 10.0);
    EXPECT_NEAR(rig.scale->factor(), 0.52, 1e-9);
    // The factor multiplies the root before the cap at 1 is applied: 1.0925 times 0.52 is about
    // 0.568. Capping first would give 0.52.
    EXPECT_NEAR(rig.scale->scale(), std::sqrt(1.1e6 / (1280.0 * 720.0)) * 0.52, 1e-9);
    // Climbing is slower and finer than falling: one step of 0.04 after about 6 s at full speed.
    // Unequal steps keep the scale from swinging back and forth.
    rig.run(60, 6.1);
    EXPECT_NEAR(rig.scale->factor(), 0.56, 1e-9);
    // From 0.56 it takes eleven steps of 0.04 to reach 1. The time is enough for a twelfth, which
    // must not carry the factor past 1.
    rig.run(60, 6.1 * 12);
    EXPECT_EQ(rig.scale->factor(), 1.0);
    EXPECT_DOUBLE_EQ(rig.scale->scale(), 1.0);
}

TEST_F(SettingsTest, AHeldRenderScaleIgnoresFrameRateBudgetAndWindow) {
    Rig rig(fresh_dir("held"));
    rig.window = {1280.0f, 720.0f};
    // Without the hold this small window would get a scale of 1, so 0.5 can't come from the
    // budget.
    rig.scale->hold(0.5);
    EXPECT_DOUBLE_EQ(rig.last_scale, 0.5);
    EXPECT_TRUE(rig.last_fsr);
    rig.now_ms = 12000;
    rig.run(20, 30.0);  // slow for long: an adapting governor would step down several times
    rig.s->graphics.set(gfx::budget, 3.0);
    // The signal is sent by hand because graphics.set does not send it, and the governor has to
    // hear of the new budget for the hold to be put to the test.
    rig.s->changed.emit();
    rig.window = {3840.0f, 2160.0f};
    rig.run(60, 0.1);
    EXPECT_DOUBLE_EQ(rig.scale->scale(), 0.5);
    EXPECT_DOUBLE_EQ(rig.last_scale, 0.5);
    EXPECT_DOUBLE_EQ(rig.scale->factor(), 1.0);
    // Out of range or not a number: the renderer's floor, or the scale as it stands.
    rig.scale->hold(0.1);
    EXPECT_DOUBLE_EQ(rig.scale->scale(), RenderScale::HELD_MIN);
    rig.scale->hold(std::nan(""));
    EXPECT_DOUBLE_EQ(rig.scale->scale(), RenderScale::HELD_MIN);
}

TEST_F(SettingsTest, FullSpeedOnA50HzDisplayIsNotLow) {
    Rig rig(fresh_dir("fifty"));
    // Past the grace period from the start, so a factor that stays at 1 means the rate was judged
    // good and not that adapting was still off.
    rig.now_ms = 20000;
    rig.refresh = 50.0;
    rig.run(50, 30.0);
    EXPECT_EQ(rig.scale->factor(), 1.0);
    rig.run(30, 2.1);  // but 30 on it is slow
    EXPECT_NEAR(rig.scale->factor(), 0.92, 1e-9);
}

TEST_F(SettingsTest, GraphicsTableKeysTypesAndRanges) {
    // Every key is found by its text, and its defaults lie in its range.
    for (const game::GraphicsEntry* e : gfx::ALL) {
        SCOPED_TRACE(e->key);
        // Compares pointers, so two entries with the same key text would fail: the lookup can
        // return just one of them.
        EXPECT_EQ(gfx::find(e->key), e);
        for (double d : {e->desktop, e->mobile}) {
            EXPECT_GE(d, e->min);
            EXPECT_LE(d, e->max);
        }
    }
    EXPECT_EQ(gfx::find("hours"), nullptr);
    // Every preset lies inside the ranges: applying one stores it as it stands.
    Rig rig(fresh_dir("table"));
    // The exact comparisons below catch a preset value outside its range, because storing it would
    // clamp it to something else.
    for (size_t i = 0; i < Settings::PRESETS.size(); ++i) {
        rig.s->apply_preset(int(i));
        const auto& p = Settings::PRESETS[i];
        EXPECT_EQ(rig.s->graphics.get(gfx::budget), p.budget);
        EXPECT_EQ(rig.s->graphics.get(gfx::tree_near), p.trees);
        EXPECT_EQ(rig.s->graphics.get(gfx::billboard_range), p.billboard_range);
        EXPECT_EQ(rig.s->graphics.get(gfx::grass_far_range), p.grass_far_range);
    }

    // By text (the settings screen): a misspelt key, a wrong type or no number changes nothing.
    int changes = 0;
    rig.s->changed.connect([&] { ++changes; });
    const game::GraphicsValues before = rig.s->graphics;
    rig.s->set_value("hours", eng::Variant(6.0));
    rig.s->set_value("hour", eng::Variant("six"));
    // Were the number 0 taken as false, shadows would be switched off and a change signalled.
    rig.s->set_value("shadows", eng::Variant(0));
    rig.s->set_value("hour", eng::Variant(std::nan("")));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(rig.s->graphics, before);
    rig.s->set_value("hour", eng::Variant(30));  // an int stands for a float, brought into range
    EXPECT_EQ(rig.s->graphics.get(gfx::hour), 24.0);
    EXPECT_EQ(changes, 1);
    rig.s->graphics.set(gfx::grass_near, -5.0);
    EXPECT_EQ(rig.s->graphics.get(gfx::grass_near), 0.0);
    // Infinity is refused rather than clamped, so the 0 set just before stays. Clamping would have
    // given the upper limit.
    rig.s->graphics.set(gfx::grass_near, INFINITY);
    EXPECT_EQ(rig.s->graphics.get(gfx::grass_near), 0.0);

    // A budget set through the settings reaches the render scale.
    rig.window = {1000.0f, 1000.0f};
    rig.s->set_value(gfx::budget, 0.25);
    // No frame runs in between, so the signal alone makes the governor compute again: a quarter of
    // a million pixels in a window of a million gives sqrt(0.25), which is 0.5.
    EXPECT_DOUBLE_EQ(rig.scale->scale(), 0.5);
    EXPECT_DOUBLE_EQ(rig.last_scale, 0.5);
}

// The actions live in the engine's input map: both Shift keys, stale modifiers and focus loss
// are the map's, read the same way for every action.
TEST_F(SettingsTest, ActionsOnPhysicalKeysModifiersAndFocus) {
    eng::SceneTree tree;
    // The map goes in before the actions, which register their names in it.
    auto* input = eng::InputMap::install(tree);
    int fullscreen = 0;
    InputActions::Platform p;
    p.toggle_fullscreen = [&] { ++fullscreen; };
    p.visible_height = [] { return 1080.0; };
    auto* a = InputActions::install(tree, p);
    ASSERT_EQ(InputActions::of(tree.root()), a);
    for (auto& k : InputActions::KEYS()) EXPECT_TRUE(input->has_action(k.name)) << k.name;

    input->handle_event(key(SDL_SCANCODE_RSHIFT, true, KMOD_RSHIFT));
    EXPECT_EQ(a->held("sprint"), 1.0f);
    // One key can drive several actions: the same Shift press answers for sprint on foot and for
    // the throttle.
    EXPECT_EQ(a->held("throttle_up"), 1.0f);
    input->handle_event(key(SDL_SCANCODE_W, true, KMOD_RSHIFT));
    EXPECT_EQ(a->axis("move_back", "move_forward"), 1.0f);

    // Shift released while the window had no focus: held again only by a fresh press.
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    input->handle_event(focus);
    EXPECT_EQ(a->held("sprint"), 0.0f);
    EXPECT_EQ(a->held("move_forward"), 0.0f);

    // A release lost elsewhere: the next key event without the Ctrl flag clears it.
    input->handle_event(key(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL));
    EXPECT_EQ(a->held("throttle_down"), 1.0f);
    // Pressing A carries no Ctrl flag, which is the sign that Ctrl was let go unseen.
    input->handle_event(key(SDL_SCANCODE_A, true));
    EXPECT_EQ(a->held("throttle_down"), 0.0f);
    input->handle_event(key(SDL_SCANCODE_A, false));

    // Auto-repeat does not press a key that is up.
    input->handle_event(key(SDL_SCANCODE_SPACE, true, 0, true));
    EXPECT_EQ(a->held("jump"), 0.0f);

    // Touch buttons win; modal screens silence axes and fire.
    a->touch_held.set("brake", 0.5);
    input->handle_event(key(SDL_SCANCODE_SPACE, true));
    // Space drives both brake and jump. Brake keeps the 0.5 of its touch button instead of the
    // key's 1, while jump has no touch value and follows the key.
    EXPECT_EQ(a->held("brake"), 0.5f);
    EXPECT_EQ(a->held("jump"), 1.0f);
    EXPECT_FALSE(a->fire_held());
    a->touch_fire = true;
    EXPECT_TRUE(a->fire_held());
    a->modal.open(nullptr, "test");
    EXPECT_EQ(a->axis("move_left", "move_right"), 0.0f);
    // touch_fire is still true here, so it is the open modal screen that holds the fire back.
    EXPECT_FALSE(a->fire_held());

    // Alt+Enter switches fullscreen once per press and goes no further.
    EXPECT_TRUE(input->handle_event(key(SDL_SCANCODE_RETURN, true, KMOD_LALT)));
    // An auto-repeated press does not toggle and is reported as not handled, and neither does
    // Enter without Alt on the next line. That leaves two real presses, one on each Enter key, for
    // the count of 2.
    EXPECT_FALSE(input->handle_event(key(SDL_SCANCODE_KP_ENTER, true, KMOD_LALT, true)));
    EXPECT_FALSE(input->handle_event(key(SDL_SCANCODE_RETURN, true)));
    EXPECT_TRUE(input->handle_event(key(SDL_SCANCODE_KP_ENTER, true, KMOD_LALT)));
    EXPECT_EQ(fullscreen, 2);

    // A drag over the full screen height turns 2.8 rad.
    a->touch_look = {540.0f, -1080.0f};
    eng::Vec2 look = a->take_look();
    // Half the height of 1080 gives half of 2.8, and the full height upwards gives -2.8. Both axes
    // are divided by the height, so a drag turns equally far in either direction.
    EXPECT_FLOAT_EQ(look.x, 1.4f);
    EXPECT_FLOAT_EQ(look.y, -2.8f);
    // Taking the look also clears it, otherwise one drag would go on turning the view every frame.
    EXPECT_EQ(a->take_look(), eng::Vec2(0.0f));
    EXPECT_TRUE(std::isnan(a->touch_lever));
}

TEST_F(SettingsTest, SimpleModeAndServices) {
    Rig rig(fresh_dir("simple"));
    EXPECT_EQ(Settings::of(rig.tree.root()), rig.s);
    EXPECT_EQ(RenderScale::of(rig.tree.root()), rig.scale);
    // The mode is still empty at this point, and an empty mode does not count as simple.
    EXPECT_FALSE(rig.s->simple());
    rig.s->mode = "simple";
    EXPECT_TRUE(rig.s->simple());
    // The services are looked up per tree. A tree without them gives null even while another tree
    // in the same process has them installed.
    eng::SceneTree bare;
    EXPECT_EQ(Settings::of(bare.root()), nullptr);
    EXPECT_EQ(InputActions::of(bare.root()), nullptr);
}
