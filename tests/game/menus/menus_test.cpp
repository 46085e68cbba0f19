// The pause menu's pages and what each button asks of a fake session, its key rules, and the
// settings screen writing through the settings service, headless.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/config_file.h"
#include "engine/io/translation.h"
#include "engine/ui/ui.h"
#include "game/combat/sides.h"
#include "game/core/input_actions.h"
#include "game/core/settings.h"
#include "game/net/net_session.h"
#include "game/ui/main_menu.h"
#include "game/ui/settings_menu.h"
#include "support/world_build.h"

using game::NetSession;
using game::RoomListing;

using eng::InputMap;
using game::MainMenu;
using game::RoomRequest;
using game::Settings;
using game::SettingsMenu;
using Mode = eng::InputMap::MouseMode;

namespace {

// Runs the real menu, settings screen, settings service and input map in one headless tree, with
// the network left out. Tests write the NetSession's fields and emit its signals by hand, and the
// menu's requests go through `ops` lambdas that record them in `calls`, `requests` and `secrets`.
// A test therefore drives one side and reads the other.
struct MenuFixture : ::testing::Test {
    std::string dir;
    // Owns the services and nodes that the raw pointers below refer to. They are borrowed, so
    // nothing here deletes them.
    eng::SceneTree tree;
    InputMap* input = nullptr;
    Settings* settings = nullptr;
    game::InputActions* actions = nullptr;
    NetSession* session = nullptr;
    SettingsMenu* sm = nullptr;
    MainMenu* menu = nullptr;
    std::vector<std::string> calls;  // what the menu asked of the session
    std::vector<RoomRequest> requests;
    std::vector<std::string> secrets;  // passwords and tokens the session was handed

    void SetUp() override {
        eng::Log::set_console(false);
        dir = (std::filesystem::temp_directory_path() / ("kolbrant-menus-" + std::to_string(::getpid()))).string();
        // The process id keeps parallel runs apart, but ids are reused. A directory left by a run
        // that died before TearDown would otherwise feed its old settings to load_saved().
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        input = InputMap::install(tree);
        eng::Ui::install(tree, {});
        settings = Settings::install(tree, std::make_unique<Settings>(dir));
        settings->load_saved();
        // Set after load_saved(), so that loading cannot replace it. The sign-in tests compare
        // against this exact address.
        settings->net_server = "ws://127.0.0.1:8765/ws";
        actions = game::InputActions::install(tree);
        session = tree.root()->add<NetSession>();
        // The session and the settings share one credential store, and the session holds just a
        // pointer to it. What a test writes through settings->credentials() is what the session
        // sees.
        session->credentials = &settings->credentials();
        sm = tree.root()->add<SettingsMenu>();
        menu = tree.root()->add<MainMenu>();
        MainMenu::Ops& o = menu->ops;
        o.sign_in = [this](const std::string& srv, const std::string& l, const std::string& p) {
            // The text holds the server and login, while the password goes to `secrets`. Tests can
            // so compare requests as plain strings and check separately what was handed over,
            // spaces included.
            calls.push_back("sign_in " + srv + " " + l);
            secrets.push_back(p);
        };
        o.sign_up = [this](const std::string& srv, const std::string& l, const std::string& n, const std::string& p) {
            calls.push_back("sign_up " + srv + " " + l + " " + n);
            secrets.push_back(p);
        };
        o.sign_in_token = [this](const std::string& srv, const std::string& t) {
            // The token test counts tries by the prefix "token", so no other recorded call may
            // begin with that word.
            calls.push_back("token " + srv);
            secrets.push_back(t);
        };
        o.sign_out = [this] { calls.push_back("sign_out"); };
        o.refresh_rooms = [this] { calls.push_back("refresh"); };
        o.leave_room = [this] { calls.push_back("leave"); };
        o.kick = [this](int slot) { calls.push_back("kick " + std::to_string(slot)); };
        o.say = [this](const std::string& t) { calls.push_back("say " + t); };
        // Kept as the whole request rather than as text, because the room tests check its
        // operation, room id, name, password and limit one by one.
        o.enter_room = [this](const RoomRequest& r) { requests.push_back(r); };
        o.quit = [this] {
            // The settings are on disk before the process ends.
            calls.push_back(std::filesystem::exists(dir + "/settings.cfg") ? "quit saved" : "quit unsaved");
        };
        menu->setup(session, sm);
        // Stands for live play: the pointer belongs to the game. Opening a screen must free it,
        // and closing the last one must bring back this mode.
        input->set_mouse_mode(Mode::Captured);
    }
    void TearDown() override {
        eng::Log::set_console(true);
        std::filesystem::remove_all(dir);
    }
    // Reads the file from disk anew on each call, so the result shows what was really saved and
    // not what the settings service holds in memory.
    eng::Variant cfg(const std::string& section, const std::string& key) {
        eng::ConfigFile f;
        f.load(dir + "/settings.cfg");
        return f.get_value(section, key);
    }
    // The field is written before the signal, since listeners read the phase while it is emitted.
    // Tests that assign session->phase directly send no signal, so the menu learns of the change
    // only when it next looks.
    void phase(const std::string& p) {
        session->phase = p;
        session->changed.emit();
    }
    // Gives a full tap: the result comes from the press, and the release follows so that the key
    // is not still held when a later case presses it again. True means that something consumed the
    // press, not that the menu opened.
    bool key(SDL_Scancode sc) {
        bool taken = input->feed_key(sc, true);
        input->feed_key(sc, false);
        return taken;
    }
    // Replaces the list as a whole and then signals, as with phase(): a listener must find the new
    // rooms already in place.
    void rooms(std::vector<RoomListing> list) {
        session->rooms = std::move(list);
        session->rooms_changed.emit();
    }
};

}  // namespace

// One walk through the pages, in which each part starts from the state the last one left. The
// final comparison covers the complete call list, so it also shows that opening, paging and
// visiting the settings asked nothing of the session.
TEST_F(MenuFixture, MainPageButtonsAndTheSettingsScreenBetween) {
    menu->open();
    EXPECT_TRUE(menu->shown());
    EXPECT_TRUE(actions->modal);
    EXPECT_EQ(input->mouse_mode(), Mode::Visible);
    tree.step(2);  // laid out headless without trouble

    menu->press_net();
    EXPECT_EQ(menu->page(), "net");
    EXPECT_TRUE(menu->back());
    EXPECT_EQ(menu->page(), "main");
    EXPECT_FALSE(menu->back()) << "the history holds only main";

    // Graphics: the menu hides, stays open, and comes back when the screen closes.
    menu->press_graphics();
    EXPECT_TRUE(menu->is_open());
    EXPECT_FALSE(menu->shown());
    EXPECT_TRUE(sm->is_open());
    tree.step(1);
    EXPECT_TRUE(key(SDL_SCANCODE_ESCAPE)) << "Escape reaches the settings screen past the hidden menu";
    EXPECT_FALSE(sm->is_open());
    EXPECT_TRUE(menu->shown());
    EXPECT_TRUE(actions->modal);
    EXPECT_EQ(input->mouse_mode(), Mode::Visible);

    // P behind the settings screen closes both: no screen stays up over live play.
    menu->press_graphics();
    EXPECT_TRUE(key(SDL_SCANCODE_P));
    EXPECT_FALSE(menu->is_open());
    EXPECT_FALSE(sm->is_open());
    EXPECT_FALSE(actions->modal);
    EXPECT_EQ(input->mouse_mode(), Mode::Captured);

    // Leaving a room shows the network page; quitting saves first.
    menu->open();
    menu->press_leave_room();
    EXPECT_EQ(menu->page(), "net");
    // Earlier steps may have written the file already. With it removed, "quit saved" can be
    // recorded only if press_quit() saves before it calls the quit operation.
    std::filesystem::remove(dir + "/settings.cfg");
    menu->press_quit();
    EXPECT_EQ(calls, (std::vector<std::string>{"leave", "quit saved"}));
}

// Being taken and opening the menu are separate outcomes. Under the "map" modal P is swallowed
// though nothing opens, while T is passed on untaken. The page is compared only in rows that end
// with the menu open, so the others leave it empty.
TEST_F(MenuFixture, KeyRules) {
    struct Case {
        const char* what;
        std::function<void()> before;
        SDL_Scancode key;
        bool taken, open_after;
        const char* page;
    };
    const std::vector<Case> cases = {
        {"P opens on main", [] {}, SDL_SCANCODE_P, true, true, "main"},
        {"P closes", [this] { menu->open("net"); }, SDL_SCANCODE_P, true, false, ""},
        {"Esc goes back a page", [this] { menu->open(); menu->press_net(); }, SDL_SCANCODE_ESCAPE, true, true, "main"},
        {"Esc closes with no history", [this] { menu->open("net"); }, SDL_SCANCODE_ESCAPE, true, false, ""},
        {"Esc while closed is not the menu's", [] {}, SDL_SCANCODE_ESCAPE, false, false, ""},
        {"P under the settings screen opened alone does nothing", [this] { sm->open(); }, SDL_SCANCODE_P, true, false, ""},
        {"P under another modal screen does nothing", [this] { actions->modal.open(nullptr, "map"); },
         SDL_SCANCODE_P, true, false, ""},
        {"T offline is not the menu's", [] {}, SDL_SCANCODE_T, false, false, ""},
        {"T in a room opens the chat page", [this] { session->phase = "game"; }, SDL_SCANCODE_T, true, true, "net"},
        {"T in a room under a modal screen", [this] { session->phase = "game"; actions->modal.open(nullptr, "map"); },
         SDL_SCANCODE_T, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one fixture, so each begins from the same ground: both screens closed, no
        // modal and offline. The explicit clear() is needed because the "map" modal has no screen
        // here whose closing would release it.
        menu->close();
        sm->close();
        actions->modal.clear();
        session->phase = "offline";
        c.before();
        EXPECT_EQ(key(c.key), c.taken);
        EXPECT_EQ(menu->is_open(), c.open_after);
        if (c.open_after) {
            EXPECT_EQ(menu->page(), c.page);
        }
    }
    // A second Escape after T closes the menu at once (opened by T, no history).
    menu->close();
    // T opens the chat page directly, without passing through main. The history is therefore empty
    // and a single Escape closes the menu instead of going back a page.
    session->phase = "game";
    key(SDL_SCANCODE_T);
    key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(menu->is_open());
    // The settings screen alone: P and Escape close it, and the pointer is as it was.
    input->set_mouse_mode(Mode::Captured);
    sm->open();
    EXPECT_EQ(input->mouse_mode(), Mode::Visible);
    key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(sm->is_open());
    EXPECT_EQ(input->mouse_mode(), Mode::Captured);
}

TEST_F(MenuFixture, SignInRegisterAndTheOneTokenTry) {
    // Set before the menu opens, because opening the network page is expected to fill the login
    // and server entries from the settings.
    settings->net_login = "stored";
    menu->open("net");
    EXPECT_EQ(menu->block(), "login");
    EXPECT_EQ(menu->entries.login, "stored");
    EXPECT_EQ(menu->entries.server, "ws://127.0.0.1:8765/ws");
    EXPECT_TRUE(calls.empty()) << "no token stored: no try";

    // The login is trimmed before it is sent and remembered: "  alice " becomes "alice". The
    // password must arrive with its inner space intact.
    menu->entries.login = "  alice ";
    menu->entries.password = "s3cret p";  // a p types, the menu stays open
    menu->sign_in();
    EXPECT_EQ(calls.back(), "sign_in ws://127.0.0.1:8765/ws alice");
    EXPECT_EQ(secrets.back(), "s3cret p");
    EXPECT_EQ(settings->net_login, "alice");
    // Enter in the password entry while connecting starts no second sign-in.
    phase("connecting");
    menu->sign_in();
    menu->create_account();
    // Still the one sign-in from before: while the phase is "connecting", neither sign_in() nor
    // create_account() may add a request.
    EXPECT_EQ(calls.size(), 1u);
    // Online: the password is gone from the menu.
    phase("online");
    EXPECT_TRUE(menu->entries.password.empty());
    EXPECT_EQ(menu->block(), "rooms");

    // Registering sends the trimmed nick; an empty server entry gets the default address.
    phase("offline");
    // The form switches while the login entry keeps its text, which is why the sign-up below still
    // carries "alice" although the test types only a nick, a password and a server.
    menu->toggle_register();
    EXPECT_TRUE(menu->register_form());
    menu->entries.nick = " Al ";
    menu->entries.password = "pw";
    menu->entries.server = "  ";
    menu->create_account();
    EXPECT_EQ(calls.back(), std::string("sign_up ") + Settings::NET_SERVER_DEFAULT + " alice Al");
    EXPECT_EQ(settings->net_server, Settings::NET_SERVER_DEFAULT);

    // The server's error text shows as a warning in the status line.
    session->error_text = "bad password";
    phase("offline");
    EXPECT_EQ(menu->status_line(), std::make_pair(std::string("bad password"), true));

    // A stored token is tried once per menu, only with the server that issued it, never after
    // an error.
    settings->net_server = "ws://127.0.0.1:8765/ws";
    settings->credentials().set("net_token", "tok");
    settings->credentials().set("net_token_server", "ws://127.0.0.1:8765/ws");
    // The token try is spent per menu, so a new menu is needed to watch one from the start.
    // Copying `ops` makes it record into the same fixture lists. The session still carries "bad
    // password" at this point, which must hold the try back.
    auto* fresh = tree.root()->add<MainMenu>();
    fresh->ops = menu->ops;
    fresh->setup(session, sm);
    fresh->open("net");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "token ws://127.0.0.1:8765/ws"), 0) << "not after an error";
    session->error_text.clear();
    // With the error gone the first refresh makes the try and the second must not repeat it, so
    // the count goes from 0 to 1 and stays there.
    fresh->refresh();
    fresh->refresh();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "token ws://127.0.0.1:8765/ws"), 1);
    EXPECT_EQ(secrets.back(), "tok");
    auto* other = tree.root()->add<MainMenu>();
    other->ops = menu->ops;
    other->setup(session, sm);
    settings->net_server = "ws://127.0.0.1:9999/ws";
    // Cleared so that an address filled in during setup cannot stand in for the changed setting.
    // The token was issued by the server on port 8765 and the menu now points at 9999, so the
    // total of token calls must remain 1.
    other->entries.server.clear();
    other->open("net");
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("token", 0) == 0; }), 1)
        << "the token went to another server";
}

TEST_F(MenuFixture, RoomListJoinAndCreate) {
    session->nick = "alice";
    session->phase = "online";
    menu->open("net");
    EXPECT_EQ(menu->entries.room_name, eng::trf("NET_ROOM_DEFAULT", {"alice"}));
    rooms({{1, "open", 1, 8, false, "bob"}, {2, "locked", 2, 4, true, "carl"}});
    EXPECT_FALSE(menu->password_row());

    // Join with nothing selected: the message stays through the session's next change.
    menu->join();
    session->changed.emit();
    EXPECT_EQ(menu->status_line().first, eng::tr("NET_PICK_ROOM"));
    EXPECT_TRUE(requests.empty());

    menu->select_room(2);
    EXPECT_TRUE(menu->password_row());
    EXPECT_TRUE(menu->status_line().first.empty());
    // A new order keeps the selection; a vanished room clears it and hides the row.
    rooms({{3, "new", 1, 2, false, "dan"}, {2, "locked", 2, 4, true, "carl"}});
    EXPECT_EQ(menu->selected_room(), 2);
    menu->entries.room_pass = "door";
    menu->join();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].op, RoomRequest::Op::Join);
    EXPECT_EQ(requests[0].room, 2);
    EXPECT_EQ(requests[0].pass, "door");
    // Room 2 is gone from the new list. The typed password goes with the selection, so it cannot
    // be sent along to whichever room is picked next.
    rooms({{3, "new", 1, 2, false, "dan"}});
    EXPECT_EQ(menu->selected_room(), -1);
    EXPECT_FALSE(menu->password_row());
    EXPECT_TRUE(menu->entries.room_pass.empty());

    // Create: the limit is kept within 2..16; name and password are remembered.
    for (auto [typed, sent] : {std::pair{1, 2}, {40, 16}, {8, 8}}) {
        // The entries are filled anew in each round, so no round depends on what create() leaves
        // in them. The typed limits 1, 40 and 8 are sent as 2, 16 and 8, and the name loses its
        // outer spaces.
        menu->entries.room_name = "  Dune ";
        menu->entries.room_new_pass = "sand";
        menu->entries.max = typed;
        menu->create();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().op, RoomRequest::Op::Create);
        EXPECT_EQ(requests.back().name, "Dune");
        EXPECT_EQ(requests.back().pass, "sand");
        EXPECT_EQ(requests.back().max, sent);
    }
    EXPECT_EQ(settings->net_room_name, "Dune");
    EXPECT_EQ(settings->net_room_pass, "sand");
    EXPECT_EQ(cfg("net", "room_pass").as_string(), "") << "the room password is not in settings.cfg";
    menu->ops.sign_out();
    EXPECT_EQ(calls.back(), "sign_out");
    // Row texts: remote names are arguments only, never formats.
    EXPECT_EQ(MainMenu::room_row("%s%n", 2, 4, true, "h"),
              "%s%n · 2/4 · 🔒 · " + eng::trf("NET_HOST_IS", {"h"}));
}

TEST_F(MenuFixture, RoomMembersKicksChatAndEnteringAWorld) {
    // Emitted before the page has been opened, so it must not reach the log. That is why the log
    // holds exactly one line after bob's message.
    session->chat_received.emit("early", "before the page");  // not listened to yet
    session->phase = "game";
    session->my_slot = 1;
    session->room.name = "Dune";
    session->room.host_slot = 1;
    session->room.list = {{1, "alice", 20, true}, {2, "bob", 35, false}, {3, "carl", 0, true}};
    menu->open("net");
    EXPECT_EQ(menu->block(), "room");
    EXPECT_EQ(menu->kick_slots(), (std::vector<int>{2, 3})) << "the host kicks every other member";
    // No signal is emitted here: kick_slots() works from the session's present fields. With
    // my_slot 1 equal to host_slot 1 it gives slots 2 and 3, and with my_slot 2 it gives none.
    session->my_slot = 2;
    EXPECT_TRUE(menu->kick_slots().empty()) << "a guest kicks nobody";
    EXPECT_EQ(MainMenu::member_row("bob", 35, false, true), "bob · 35 мс · " + eng::tr("NET_NO_UDP"));

    session->chat_received.emit("bob", "hi %s");
    ASSERT_EQ(menu->chat_log().size(), 1u);
    EXPECT_EQ(menu->chat_log()[0].text, "hi %s");
    // A message of spaces alone is dropped. The exact comparison below would show an extra "say"
    // entry if it were sent.
    menu->entries.chat = "   ";
    menu->send_chat();
    menu->entries.chat = "hello";
    menu->send_chat();
    EXPECT_EQ(calls, (std::vector<std::string>{"say hello"}));
    EXPECT_TRUE(menu->entries.chat.empty());
    tree.step(2);

    // Entering a world ends the menu's work: it closes by itself and drops the chat, so lines from
    // one room do not show up in the next.
    session->joined.emit(eng::Variant::dict());
    EXPECT_FALSE(menu->is_open());
    EXPECT_TRUE(menu->chat_log().empty());
}

// The settings screen.

TEST_F(MenuFixture, SettingsWriteEachValueThroughTheSettings) {
    int changes = 0;
    settings->changed.connect([&] { ++changes; });
    sm->open();
    tree.step(2);
    for (const auto& c : SettingsMenu::CHECKS) {
        SCOPED_TRACE(c.key->entry.key);
        bool was = settings->graphics.get(*c.key);
        int before = changes;
        // Removed in every round, so the value read back below can come only from the save that
        // this one check made, not from an earlier one.
        std::filesystem::remove(dir + "/settings.cfg");
        sm->set_check(*c.key, !was);
        EXPECT_EQ(settings->graphics.get(*c.key), !was);
        EXPECT_EQ(changes, before + 1);
        EXPECT_EQ(cfg("graphics", c.key->entry.key).as_bool(), !was) << "saved at once";
    }
    for (const auto& s : SettingsMenu::SLIDERS) {
        SCOPED_TRACE(s.key->entry.key);
        int before = changes;
        sm->set_slider(s, s.hi + 100.0);  // the screen's range, not the file's
        EXPECT_DOUBLE_EQ(settings->graphics.get(*s.key), s.hi);
        // A value between steps goes to the nearest one. With lo 0 and step 10, 14 would be stored
        // as 10. The comparison allows a tiny difference because steps such as 0.1 have no exact
        // binary form.
        sm->set_slider(s, s.lo + s.step * 1.4);
        EXPECT_NEAR(settings->graphics.get(*s.key), s.lo + s.step, 1e-9) << "on the step";
        EXPECT_EQ(changes, before + 2);
    }
    sm->press_mode("real");
    EXPECT_EQ(settings->mode, "real");
    std::vector<int> sides;
    sm->side_changed.connect([&](int s) { sides.push_back(s); });
    sm->press_side(1);
    sm->press_side(1);  // the pressed side again still emits
    // Sides are numbered from 0, so count() is one past the last. The press must be ignored: it
    // emits nothing and leaves the stored side at 1.
    sm->press_side(game::Sides::count());
    EXPECT_EQ(sides, (std::vector<int>{1, 1}));
    EXPECT_EQ(settings->side, 1);
    sm->press_reset();
    EXPECT_EQ(settings->graphics, settings->graphics_defaults());
}

TEST_F(MenuFixture, APresetSetsOnlyItsKeys) {
    const std::set<std::string> preset_keys = {"budget", "tree_near", "tree_mid", "billboard_range", "grass_near",
                                               "grass_far_range"};
    for (int i = 0; i < int(Settings::PRESETS.size()); ++i) {
        SCOPED_TRACE(i);
        // Every value off its default first, so a preset that touched another key would show.
        for (const auto* e : game::gfx::ALL)
            settings->graphics.set_value(*e, e->is_bool ? eng::Variant(!settings->graphics.value(*e).as_bool())
                                                        : eng::Variant(e->min + (e->max - e->min) * 0.37));
        // Taken after the values were moved and before the preset is pressed, so the differences
        // found below come from the preset alone.
        game::GraphicsValues before = settings->graphics;
        sm->press_preset(i);
        for (const auto* e : game::gfx::ALL) {
            bool changed = !(settings->graphics.value(*e) == before.value(*e));
            // Only keys outside the preset are checked for change. A preset's own value may happen
            // to equal the one already set, so "unchanged" would prove nothing there.
            if (!preset_keys.count(e->key)) {
                EXPECT_FALSE(changed) << e->key;
            }
        }
        EXPECT_DOUBLE_EQ(settings->graphics.get(game::gfx::budget), Settings::PRESETS[size_t(i)].budget);
        EXPECT_DOUBLE_EQ(settings->graphics.get(game::gfx::grass_far_range), Settings::PRESETS[size_t(i)].grass_far_range);
    }
}

TEST_F(MenuFixture, SliderLabelsAndTheBotCountsOnClose) {
    eng::Translation::clear();
    // A small table replaces the loaded translations, so the expected labels do not depend on
    // their wording. The formats also test the argument types: %d needs a whole number, %s the
    // two-digit minutes and %.1f a fraction.
    eng::Translation::load_csv_text("key,ru\nSET_HOUR,%d:%s\nSET_TREE_NEAR,%d\nSET_BUDGET,%.1f\nSET_BB_RANGE,%d\n");
    auto slider = [](const char* key) {
        for (const auto& s : SettingsMenu::SLIDERS)
            if (std::string(s.key->entry.key) == key) return s;
        return SettingsMenu::SLIDERS[0];
    };
    struct Case {
        const char* key;
        double v;
        const char* shown;
    };
    // Hours split into a whole part and minutes: 12.5 gives 12 and 0.5 * 60 = 30, while 24.0 wraps
    // round to 0:00. The near tree distance is a factor shown times a hundred, so 1.25 reads 125.
    for (const Case& c : {Case{"hour", 12.5, "12:30"}, Case{"hour", 23.75, "23:45"}, Case{"hour", 24.0, "0:00"},
                          Case{"hour", 6.25, "6:15"}, Case{"tree_near", 1.25, "125"}, Case{"budget", 1.1, "1.1"},
                          Case{"billboard_range", 3000, "3000"}}) {
        EXPECT_EQ(SettingsMenu::slider_label(slider(c.key), c.v), c.shown) << c.key << " " << c.v;
    }
    EXPECT_EQ(SettingsMenu::hour_parts(23.75), std::make_pair(23, 45));
    eng::Translation::clear();
    // Translations are shared by the whole process, so the normal ones are loaded again before
    // later tests look up their texts.
    eng::Translation::load_dir();

    int rebuilds = 0;
    bool in_room = false;
    sm->rebuild_bots = [&] { ++rebuilds; };
    // Asked through a callback rather than stored, so flipping in_room further down takes effect
    // without setting the hook again.
    sm->online = [&] { return in_room; };
    // Moved and closed offline: saved and rebuilt once.
    sm->open();
    // The setting follows the slider at once, but the rebuild waits for close(). Dragging through
    // many values thus costs one rebuild.
    sm->set_bots(0, 33);
    EXPECT_EQ(settings->bot_count[0], 33);
    sm->close();
    EXPECT_EQ(rebuilds, 1);
    // Moved back before closing: neither.
    std::filesystem::remove(dir + "/settings.cfg");
    sm->open();
    // What counts is the difference between opening and closing: 33 goes to 7 and back to 33, so
    // close() finds nothing to do. The file removed above must therefore still be absent.
    sm->set_bots(0, 7);
    sm->set_bots(0, 33);
    sm->close();
    EXPECT_EQ(rebuilds, 1);
    EXPECT_FALSE(std::filesystem::exists(dir + "/settings.cfg"));
    // In a room: saved, nothing rebuilt.
    in_room = true;
    sm->open();
    // Far above the limit, so the stored count is BOTS_MAX. Reading the file after close() shows
    // that the limited value is also the one saved.
    sm->set_bots(1, 500);
    EXPECT_EQ(settings->bot_count[1], Settings::BOTS_MAX);
    sm->close();
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(std::filesystem::exists(dir + "/settings.cfg"));
    EXPECT_EQ(cfg("bots", "count").as_array().at(1).as_int(), Settings::BOTS_MAX);
}

// Builds the real main scene with just the network and menu parts, once per start switch.
// "--open=map" is the counter-case: neither of these two screens answers to it, so nothing is up
// and the pointer must be captured.
TEST(MenuSwitches, OpenAndSettingsAtStartKeepThePointerFree) {
    eng::Log::set_console(false);
    struct Case {
        const char* sw;
        bool menu, settings;
    };
    for (const Case& c : {Case{"--open=net", true, false}, Case{"--settings", false, true},
                          Case{"--open=map", false, false}}) {
        SCOPED_TRACE(c.sw);
        // A new tree for each switch, so that an open screen or a freed pointer from one case
        // cannot carry over into the next.
        eng::SceneTree tree;
        auto* input = InputMap::install(tree);
        eng::Ui::install(tree, {});
        auto* s = Settings::install(tree, std::make_unique<Settings>(::testing::TempDir()));
        // Keeps this run from writing settings to the shared temporary directory, where they could
        // change the starting state of another case.
        s->volatile_ = true;
        game::InputActions::install(tree);
        auto* main = testworld::build(tree, {"net", "menus"}, {"--mode=real", c.sw});
        ASSERT_TRUE(main->ready());
        tree.step(2);
        game::World& w = main->world();
        ASSERT_TRUE(w.main_menu.get() && w.settings_menu.get());
        EXPECT_EQ(w.main_menu->is_open(), c.menu);
        if (c.menu) {
            EXPECT_EQ(w.main_menu->page(), "net");
        }
        EXPECT_EQ(w.settings_menu->is_open(), c.settings);
        // The start captures the pointer only when no screen is up.
        EXPECT_EQ(input->mouse_mode(), c.menu || c.settings ? Mode::Visible : Mode::Captured);
    }
    eng::Log::set_console(true);
}
