#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "game/core/settings.h"

using game::Settings;
namespace fs = std::filesystem;

namespace {
std::string fresh_dir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("kolbrant-settings-" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

// A settings node on a tree root, as the game has it, with a fake window, clock and frame rate.
struct Rig {
    eng::SceneTree tree;
    Settings* s = nullptr;
    eng::Vec2 window{1920.0f, 1080.0f};
    uint64_t now_ms = 0;
    double fps = 60.0;
    double refresh = 60.0;
    double last_scale = -1.0;
    bool last_fsr = false;
    int fullscreen_toggles = 0;

    explicit Rig(const std::string& dir, bool mobile = false, bool volatile_run = false) {
        Settings::Platform p;
        p.mobile = mobile;
        p.window_size = [this] { return window; };
        p.ticks_msec = [this] { return now_ms; };
        p.fps = [this] { return fps; };
        p.refresh_rate = [this] { return refresh; };
        p.set_3d_scale = [this](double scale, bool fsr, double) {
            last_scale = scale;
            last_fsr = fsr;
        };
        p.toggle_fullscreen = [this] { ++fullscreen_toggles; };
        auto node = std::make_unique<Settings>(std::move(p), dir);
        node->volatile_ = volatile_run;
        s = tree.root()->add_child(std::move(node));
    }
    // Frames of a steady rate for a number of seconds.
    void run(double rate, double seconds) {
        fps = rate;
        const double dt = 1.0 / rate;
        for (int i = 0; i < int(std::lround(seconds * rate)); ++i) {
            now_ms += uint64_t(dt * 1000.0);
            s->adapt(dt);
        }
    }
};

Settings::KeyEvent key(int code, bool pressed, bool shift = false, bool ctrl = false, bool alt = false) {
    Settings::KeyEvent e;
    e.physical = code;
    e.pressed = pressed;
    e.shift = shift;
    e.ctrl = ctrl;
    e.alt = alt;
    return e;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { eng::Log::set_console(false); }
    void TearDown() override { eng::Log::set_console(true); }
};
}  // namespace

struct LoadCase {
    const char* name;
    const char* file;
    void (*check)(const Settings&);
};

TEST_F(SettingsTest, LoadsFilesOfEveryShape) {
    const LoadCase cases[] = {
        {"old version drops film", "[meta]\nversion=1\n[graphics]\nfilm=true\nfog=false\n",
         [](const Settings& s) {
             EXPECT_FALSE(s.graphics.get("film").as_bool());
             EXPECT_FALSE(s.graphics.get("fog").as_bool());
         }},
        {"current version keeps film", "[meta]\nversion=2\n[graphics]\nfilm=true\n",
         [](const Settings& s) { EXPECT_TRUE(s.graphics.get("film").as_bool()); }},
        {"counts clamped", "[bots]\ncount=[150, -3]\n",
         [](const Settings& s) { EXPECT_EQ(s.bot_count, (std::array<int, 2>{100, 0})); }},
        {"count of one ignored", "[bots]\ncount=[5]\n",
         [](const Settings& s) { EXPECT_EQ(s.bot_count, (std::array<int, 2>{20, 20})); }},
        {"count not numbers", "[bots]\ncount=\"many\"\n",
         [](const Settings& s) { EXPECT_EQ(s.bot_count, (std::array<int, 2>{20, 20})); }},
        {"blank server", "[net]\nserver=\"   \"\nlogin=\"ann\"\n",
         [](const Settings& s) {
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
             EXPECT_DOUBLE_EQ(s.graphics.get("budget").as_float(), 1.1);
             EXPECT_TRUE(s.graphics.get("shadows").as_bool());  // an int is no bool
             EXPECT_TRUE(s.graphics.get("hour").is_float());     // an int stands for a float
             EXPECT_DOUBLE_EQ(s.graphics.get("hour").as_float(), 14.0);
         }},
        {"non-finite and huge budgets", "[graphics]\nbudget=inf\ngrass_near=nan\n",
         [](const Settings& s) {
             EXPECT_DOUBLE_EQ(s.graphics.get("budget").as_float(), 1.1);
             EXPECT_DOUBLE_EQ(s.graphics.get("grass_near").as_float(), 55.0);
         }},
        {"budget clamped", "[graphics]\nbudget=-4.0\n",
         [](const Settings& s) { EXPECT_DOUBLE_EQ(s.graphics.get("budget").as_float(), Settings::BUDGET_MIN); }},
        {"meta fields", "[meta]\nlanguage=\"en\"\nmode=\"simple\"\nside=1.0\n[graphics]\nunknown=3\n",
         [](const Settings& s) {
             EXPECT_EQ(s.language, "en");
             EXPECT_EQ(s.mode, "simple");
             EXPECT_EQ(s.side, 1);
             EXPECT_FALSE(s.graphics.has("unknown"));
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = fresh_dir("load");
        ASSERT_TRUE(eng::Files::write_atomic(dir + "/settings.cfg", c.file));
        Rig rig(dir);
        c.check(*rig.s);
    }
}

TEST_F(SettingsTest, SavedFileReadsBackWithSectionsAndNoSecrets) {
    std::string dir = fresh_dir("roundtrip");
    {
        Rig rig(dir);
        rig.s->mode = "real";
        rig.s->side = 1;
        rig.s->net_login = "ann";
        rig.s->net_token = "tok-123";
        rig.s->net_room_pass = "hunter2";
        rig.s->bot_count = {7, 9};
        rig.s->bot_config.set("squads", 4);
        rig.s->set_value("hour", 6.0);  // saves
    }
    auto text = eng::Files::read_text(dir + "/settings.cfg");
    ASSERT_TRUE(text);
    for (const char* section : {"[graphics]", "[meta]", "[net]", "[bots]"}) EXPECT_NE(text->find(section), std::string::npos);
    EXPECT_EQ(text->find("tok-123"), std::string::npos);
    EXPECT_EQ(text->find("hunter2"), std::string::npos);
    EXPECT_EQ(text->find("token"), std::string::npos);
    EXPECT_NE(text->find("\nbudget=1.1\n"), std::string::npos);  // readable numbers
    EXPECT_EQ(eng::Files::mode_of(dir + "/credentials.cfg"), 0600u);

    Rig back(dir);
    EXPECT_EQ(back.s->mode, "real");
    EXPECT_EQ(back.s->side, 1);
    EXPECT_EQ(back.s->net_token, "tok-123");
    EXPECT_EQ(back.s->net_room_pass, "hunter2");
    EXPECT_EQ(back.s->bot_count, (std::array<int, 2>{7, 9}));
    EXPECT_EQ(back.s->bot_config.get("squads"), eng::Variant(4));
    EXPECT_DOUBLE_EQ(back.s->graphics.get("hour").as_float(), 6.0);
}

TEST_F(SettingsTest, LegacySecretsMoveOutAtOnceEvenInAVolatileRun) {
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
        EXPECT_EQ(text->find("pw\""), std::string::npos);
        EXPECT_NE(text->find("mode=\"real\""), std::string::npos);  // the rest of the file stays
        EXPECT_EQ(eng::Files::mode_of(dir + "/credentials.cfg"), 0600u);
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
    EXPECT_EQ(rig.s->token_for("wss://two.example/ws"), "");
    EXPECT_EQ(rig.s->token_for("wss://one.example/ws"), "t1");

    // The session renews the token in the store itself; a later save must not undo that.
    eng::CredentialStore other(dir + "/credentials.cfg");
    other.set("net_token", "t2");
    other.set("net_token_server", "wss://two.example/ws");
    rig.s->save();
    EXPECT_EQ(eng::CredentialStore(dir + "/credentials.cfg").get("net_token"), "t2");
    EXPECT_EQ(rig.s->token_for("wss://two.example/ws"), "t2");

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
    EXPECT_EQ(rig.s->mode, "");
    rig.s->set_mode("simple");
    EXPECT_EQ(*eng::Files::read_text(dir + "/settings.cfg"), file);
    EXPECT_FALSE(eng::Files::exists(dir + "/credentials.cfg"));
}

TEST_F(SettingsTest, PresetsAndResetTouchOnlyTheirKeys) {
    for (bool mobile : {false, true}) {
        SCOPED_TRACE(mobile ? "mobile" : "desktop");
        Rig rig(fresh_dir("presets"), mobile);
        int changes = 0;
        rig.s->changed.connect([&] { ++changes; });
        rig.s->graphics.set("shadows", false);
        rig.s->apply_preset(5);
        EXPECT_DOUBLE_EQ(rig.s->graphics.get("budget").as_float(), 3.0);
        EXPECT_DOUBLE_EQ(rig.s->graphics.get("tree_mid").as_float(), 2.0);
        EXPECT_DOUBLE_EQ(rig.s->graphics.get("grass_far_range").as_float(), 260.0);
        EXPECT_FALSE(rig.s->graphics.get("shadows").as_bool());
        rig.s->apply_preset(6);  // outside the table: nothing happens
        rig.s->apply_preset(-1);
        EXPECT_EQ(changes, 1);
        rig.s->reset_graphics();
        EXPECT_EQ(rig.s->graphics, mobile ? Settings::mobile_graphics() : Settings::desktop_graphics());
        EXPECT_DOUBLE_EQ(rig.s->graphics.get("budget").as_float(), mobile ? 0.4 : 1.1);
    }
}

TEST_F(SettingsTest, RenderScaleFallsToItsFloorAndClimbsBack) {
    Rig rig(fresh_dir("scale"));
    rig.window = {3840.0f, 2160.0f};
    rig.s->apply_render_scale();
    EXPECT_DOUBLE_EQ(rig.s->render_scale, 0.42);
    EXPECT_TRUE(rig.last_fsr);
    rig.window = {1280.0f, 720.0f};  // the next frame notices the new size
    rig.run(60, 0.1);
    EXPECT_DOUBLE_EQ(rig.s->render_scale, 1.0);
    EXPECT_FALSE(rig.last_fsr);

    rig.run(30, 11.0);  // the first 12 s never adapt
    EXPECT_DOUBLE_EQ(rig.s->adapt_factor(), 1.0);
    rig.now_ms = 12000;
    const double drops[] = {0.92, 0.84, 0.76, 0.68, 0.60, 0.52};
    for (double want : drops) {
        rig.run(30, 2.1);
        EXPECT_NEAR(rig.s->adapt_factor(), want, 1e-9);
    }
    rig.run(30, 10.0);
    EXPECT_NEAR(rig.s->adapt_factor(), 0.52, 1e-9);
    EXPECT_NEAR(rig.s->render_scale, std::sqrt(1.1e6 / (1280.0 * 720.0)) * 0.52, 1e-9);
    rig.run(60, 6.1);
    EXPECT_NEAR(rig.s->adapt_factor(), 0.56, 1e-9);
    rig.run(60, 6.1 * 12);
    EXPECT_EQ(rig.s->adapt_factor(), 1.0);
    EXPECT_DOUBLE_EQ(rig.s->render_scale, 1.0);
}

TEST_F(SettingsTest, FullSpeedOnA50HzDisplayIsNotLow) {
    Rig rig(fresh_dir("fifty"));
    rig.now_ms = 20000;
    rig.refresh = 50.0;
    rig.run(50, 30.0);
    EXPECT_EQ(rig.s->adapt_factor(), 1.0);
    rig.run(30, 2.1);  // but 30 on it is slow
    EXPECT_NEAR(rig.s->adapt_factor(), 0.92, 1e-9);
}

TEST_F(SettingsTest, PhysicalKeysModifiersAndFocus) {
    Rig rig(fresh_dir("keys"));
    auto* s = rig.s;
    // Both Shift keys count as Shift; the US key names are physical positions.
    s->input_key(key(SDL_SCANCODE_RSHIFT, true, true));
    EXPECT_EQ(Settings::held("sprint"), 1.0f);
    EXPECT_EQ(Settings::held("throttle_up"), 1.0f);
    s->input_key(key(SDL_SCANCODE_W, true, true));
    EXPECT_EQ(Settings::axis("move_back", "move_forward"), 1.0f);

    // Shift released while the window had no focus: held again only by a fresh press.
    s->focus_lost();
    EXPECT_EQ(Settings::held("sprint"), 0.0f);
    EXPECT_EQ(Settings::held("move_forward"), 0.0f);

    // A release lost elsewhere: the next event without the Shift flag clears it.
    s->input_key(key(SDL_SCANCODE_LCTRL, true, false, true));
    EXPECT_EQ(Settings::held("throttle_down"), 1.0f);
    s->input_key(key(SDL_SCANCODE_A, true, false, false));
    EXPECT_EQ(Settings::held("throttle_down"), 0.0f);
    s->input_key(key(SDL_SCANCODE_LSHIFT, true, true));
    s->input_modifiers(false, false);  // e.g. a mouse motion
    EXPECT_EQ(Settings::held("sprint"), 0.0f);

    // Auto-repeat does not re-add a released key.
    auto repeat = key(SDL_SCANCODE_SPACE, true);
    repeat.echo = true;
    s->input_key(repeat);
    EXPECT_EQ(Settings::held("jump"), 0.0f);

    // Touch buttons win; modal screens silence axes and fire.
    s->touch_held.set("brake", 0.5);
    s->input_key(key(SDL_SCANCODE_SPACE, true));
    EXPECT_EQ(Settings::held("brake"), 0.5f);
    EXPECT_EQ(Settings::held("jump"), 1.0f);
    s->touch_fire = true;
    EXPECT_TRUE(Settings::fire_held());
    s->modal = true;
    EXPECT_EQ(Settings::axis("move_left", "move_right"), 0.0f);
    EXPECT_FALSE(Settings::fire_held());
}

TEST_F(SettingsTest, AltEnterTogglesFullscreenOncePerPress) {
    Rig rig(fresh_dir("alt"));
    EXPECT_TRUE(rig.s->input_key(key(SDL_SCANCODE_RETURN, true, false, false, true)));
    auto repeat = key(SDL_SCANCODE_KP_ENTER, true, false, false, true);
    repeat.echo = true;
    EXPECT_FALSE(rig.s->input_key(repeat));
    EXPECT_FALSE(rig.s->input_key(key(SDL_SCANCODE_RETURN, true)));
    EXPECT_TRUE(rig.s->input_key(key(SDL_SCANCODE_KP_ENTER, true, false, false, true)));
    EXPECT_EQ(rig.fullscreen_toggles, 2);
}

TEST_F(SettingsTest, TouchLookAndSimpleMode) {
    Rig rig(fresh_dir("look"));
    rig.s->touch_look = {540.0f, -1080.0f};
    eng::Vec2 look = rig.s->take_look();
    EXPECT_FLOAT_EQ(look.x, 1.4f);
    EXPECT_FLOAT_EQ(look.y, -2.8f);
    EXPECT_EQ(rig.s->take_look(), eng::Vec2(0.0f));
    EXPECT_TRUE(std::isnan(rig.s->touch_lever));
    EXPECT_FALSE(Settings::simple());
    rig.s->mode = "simple";
    EXPECT_TRUE(Settings::simple());
}
