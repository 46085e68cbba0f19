// The heads-up display, headless: the panel and hint rules, the compass, the feed and chat
// lines, the lock warning and the chat input with the modal flag.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "game/core/input_actions.h"
#include "game/core/settings.h"
#include "game/net/net_session.h"
#include "game/ui/hud.h"
#include "game/ui/ui_look.h"

using game::NetSession;

using game::Hud;

namespace {

// Keys read as themselves, except those whose numbers a test must see.
void test_table() {
    // The table is shared by the whole process, so keys loaded by an earlier test are dropped
    // first; a key left out of the rows below then shows up in a result under its own name.
    eng::Translation::clear();
    eng::Translation::load_csv_text(
        "key,ru,en\n"
        "HUD_SPEED,SPEED %d,SPEED %d\n"
        "HUD_IAS,IAS %d,IAS %d\n"
        "HUD_ALT,ALT %d,ALT %d\n"
        "HUD_AGL,AGL %d,AGL %d\n"
        "HUD_VS,VS %.1f,VS %.1f\n"
        "HUD_ROTOR,ROTOR %d,ROTOR %d\n"
        "HUD_LIFT,LIFT %.1f,LIFT %.1f\n"
        "HUD_THR,THR %d %d,THR %d %d\n"
        "LOCK_MISSILE,MISSILE %d,MISSILE %d\n",
        "test");
    // Both columns hold the same formats, so expected strings don't depend on the language, apart
    // from text that doesn't come from this table, such as the metre sign after the winch length.
    eng::Translation::set_locale("ru");
}

// A middle dot in UTF-8 between two spaces. It joins the hints in keys_raw, and keys_block() later
// splits the line at it, so both sides must agree on these exact bytes.
const std::string SEP = " \xC2\xB7 ";

}  // namespace

// Each case holds a copy of a seat view and the three texts panel_for() must give for it. The
// blocks go on changing one view between copies, so a case inherits whatever the cases above it in
// the same block have set; reordering them changes what they test.
TEST(HudPanel, SeatsAndKindsTable) {
    test_table();
    using SV = Hud::SeatView;
    // Fills in only the seat itself; vehicle, seat display and gun flag keep their defaults until
    // a case sets them.
    auto seat = [](std::string id, bool drive, size_t seats) {
        SV s;
        s.seated = true;
        s.seat_id = std::move(id);
        s.drive = drive;
        s.seat_count = seats;
        return s;
    };
    struct Case {
        const char* name;
        SV s;
        std::string panel, keys, warning;
    };
    std::vector<Case> cases;
    // A default view is not seated, which alone selects the walking hint and an empty panel.
    cases.push_back({"on foot", SV{}, "", "HINT_WALK", ""});
    // Without the wheel or a weapon there is nothing to read, so the panel is empty; the switch
    // hint appears because there is more than one seat.
    cases.push_back({"jeep passenger", seat("passenger", false, 4), "", "HINT_VIEW" + SEP + "HINT_SWITCH", ""});
    {
        SV s = seat("driver", true, 4);
        s.vehicle.kind = "car";
        // Chosen to tell cutting from rounding: 42.9 must read 42, not 43.
        s.vehicle.speed = 42.9f;
        s.vehicle.gear = 2;
        cases.push_back({"jeep driver", s, "SPEED 42\nHUD_GEAR 2", "HINT_DRIVE" + SEP + "HINT_SWITCH", ""});
        // Reverse is shown by a translated letter, while neutral below stays the plain number 0.
        s.vehicle.gear = -1;
        cases.push_back({"reverse", s, "SPEED 42\nHUD_GEAR HUD_GEAR_R", "HINT_DRIVE" + SEP + "HINT_SWITCH", ""});
        s.vehicle.gear = 0;
        // With a single seat there is nowhere to move to, so the switch hint goes.
        s.seat_count = 1;
        cases.push_back({"neutral, one seat", s, "SPEED 42\nHUD_GEAR 0", "HINT_DRIVE", ""});
        // A weapon on the vehicle adds its name as a last line and, for the driver, the weapon's
        // own hint.
        s.vehicle.weapon = "WPN_AA";
        cases.push_back({"aa truck driver alone", s, "SPEED 42\nHUD_GEAR 0\nWPN_AA", "HINT_DRIVE" + SEP + "HINT_AA_DRIVER", ""});
    }
    {
        SV s = seat("commander", false, 3);
        s.vehicle.kind = "tank";
        // The seat has a display but no weapon in it yet: that must read as a plain passenger, not
        // as a gunner with blank lines.
        s.has_seat_hud = true;
        cases.push_back({"tank commander", s, "", "HINT_VIEW" + SEP + "HINT_SWITCH", ""});
        s.seat_id = "gunner";
        s.seat_hud.weapon = "WPN_TANK_GUN";
        s.seat_hud.status = "AP 12";
        cases.push_back({"tank gunner", s, "WPN_TANK_GUN\nAP 12", "HINT_TANK_GUNNER" + SEP + "HINT_SWITCH", ""});
        // The driver's gun lines come from the vehicle's weapon and status, not from a seat
        // display, and the driving and gunner hints are both listed.
        SV d = seat("driver", true, 3);
        d.vehicle.kind = "tank";
        d.vehicle.speed = 20.0f;
        d.vehicle.weapon = "WPN_TANK_GUN";
        d.vehicle.status = "AP 12";
        cases.push_back({"tank driver without gunner", d, "SPEED 20\nWPN_TANK_GUN\nAP 12",
                         "HINT_TANK" + SEP + "HINT_TANK_GUNNER" + SEP + "HINT_SWITCH", ""});
    }
    {
        SV g = seat("minigun_l", false, 4);
        // A gun seat without a display of its own falls back to the minigun's name; once a display
        // names a weapon, that name and its hint win.
        g.gun = true;
        cases.push_back({"door gun", g, "WPN_MINIGUN", "HINT_GUN" + SEP + "HINT_SWITCH", ""});
        g.has_seat_hud = true;
        g.seat_hud.weapon = "WPN_AA";
        cases.push_back({"aa gun station", g, "WPN_AA", "HINT_AA_GUNNER" + SEP + "HINT_SWITCH", ""});
    }
    {
        // Helicopter hints are joined by line breaks instead of the dot. Numbers are cut or
        // formatted: 120.6 reads 120, -2.25 at one decimal reads -2.2, and a rotor at 0.98 reads
        // 98 percent.
        SV h = seat("pilot", true, 1);
        h.vehicle.kind = "heli";
        h.vehicle.ias = 120.6f;
        h.vehicle.alt = 300.0f;
        h.vehicle.agl = 55.0f;
        h.vehicle.vs = -2.25f;
        h.vehicle.rpm = 0.98f;
        h.vehicle.engines = true;
        // With the winch up its length is not printed, though 0.5 m is set.
        h.vehicle.winch = 0;
        h.vehicle.winch_len = 0.5f;
        h.vehicle.weapon = "WPN_MINIGUN";
        // A negative count means unlimited, so the weapon's name stands without a number; 250
        // below is appended to it.
        h.vehicle.ammo = -1;
        h.vehicle.list = 3;
        cases.push_back({"heli: winch at 0.5 m, unlimited ammo", h,
                         "IAS 120\nALT 300   AGL 55\nVS -2.2\nROTOR 98\nWINCH_UP\nWPN_MINIGUN",
                         "HINT_HELI\nHINT_WINCH\nHINT_WEAPONS3", ""});
        // Now the slung load shows its length, 12.4 m read as 12, the list of one weapon picks
        // another hint, and stopped engines bring the warning.
        h.vehicle.engines = false;
        h.vehicle.winch = 3;
        h.vehicle.winch_len = 12.4f;
        h.vehicle.ammo = 250;
        h.vehicle.list = 1;
        h.vehicle.acro = true;
        cases.push_back({"heli: engines off, slung, counted", h,
                         "IAS 120\nALT 300   AGL 55\nVS -2.2\nROTOR 98\nHUD_ACRO\nWINCH_SLUNG  12 м\nWPN_MINIGUN  250",
                         "HINT_HELI\nHINT_WINCH\nHINT_WEAPON1", "HUD_ENGINES_OFF"});
        h.vehicle.lift = 1.24f;  // shown only while the rotor lifts
        cases.push_back({"heli: lifting", h,
                         "IAS 120\nALT 300   AGL 55\nVS -2.2\nROTOR 98\nLIFT 1.2\nHUD_ACRO\nWINCH_SLUNG  12 м\nWPN_MINIGUN  250",
                         "HINT_HELI\nHINT_WINCH\nHINT_WEAPON1", "HUD_ENGINES_OFF"});
    }
    {
        // All three warning causes are set at once and then removed one by one, which pins their
        // order: engines off beats stall, and stall beats reverse. Throttle 0.7 and flaps 0.25
        // read as 70 and 25 percent.
        SV p = seat("pilot", true, 2);
        p.vehicle.kind = "plane";
        p.vehicle.ias = 180.0f;
        p.vehicle.thr = 0.7f;
        p.vehicle.flaps = 0.25f;
        p.vehicle.gear_state = "down";
        p.vehicle.engines = false;
        p.vehicle.stall = true;
        p.vehicle.reverse = true;
        cases.push_back({"plane: engines off and stalled", p, "IAS 180\nALT 0\nVS 0.0\nTHR 70 25\nHUD_GEAR_DOWN",
                         "HINT_FLY" + SEP + "HINT_SWITCH", "HUD_ENGINES_OFF"});
        p.vehicle.engines = true;
        cases.push_back({"plane: stalled", p, "IAS 180\nALT 0\nVS 0.0\nTHR 70 25\nHUD_GEAR_DOWN",
                         "HINT_FLY" + SEP + "HINT_SWITCH", "HUD_STALL"});
        p.vehicle.stall = false;
        cases.push_back({"plane: reverse", p, "IAS 180\nALT 0\nVS 0.0\nTHR 70 25\nHUD_GEAR_DOWN",
                         "HINT_FLY" + SEP + "HINT_SWITCH", "HUD_REVERSE"});
    }
    for (const Case& c : cases) {
        // Names the case in a failure, since every row runs through the same checks.
        SCOPED_TRACE(c.name);
        Hud::Panel p = Hud::panel_for(c.s);
        EXPECT_EQ(p.panel, c.panel);
        EXPECT_EQ(p.keys_raw, c.keys);
        EXPECT_EQ(p.warning, c.warning);
        EXPECT_EQ(Hud::panel_for(c.s).keys_raw, p.keys_raw) << "the same every frame";
    }
    // The bar: the helicopter eases toward 0.5 + coll / 2, the plane shows its throttle.
    SV h = seat("pilot", true, 1);
    h.vehicle.kind = "heli";
    // 0.5 + 0.6 / 2 = 0.8, so a centred collective would sit in the middle of the bar.
    h.vehicle.coll = 0.6f;
    EXPECT_TRUE(Hud::panel_for(h).bar);
    EXPECT_TRUE(Hud::panel_for(h).bar_eased);
    EXPECT_FLOAT_EQ(Hud::panel_for(h).bar_target, 0.8f);
    EXPECT_FALSE(Hud::panel_for(seat("passenger", false, 4)).bar);
}

// Where the pointer is free, the line names the key that opens the menu too, in both
// languages, and that key is the one the menu action listens to.
TEST(HudPanel, TheFreedPointerLineNamesTheMenuKey) {
    // Replaces the test table with the real translation files, because the wording itself is under
    // test here.
    eng::Translation::clear();
    ASSERT_GT(eng::Translation::load_dir(), 0);
    std::string menu_key;
    for (const auto& a : game::InputActions::KEYS())
        if (std::string(a.name) == "settings") menu_key = SDL_GetScancodeName(SDL_Scancode(a.keys.at(0).code));
    // An empty name would have the loop search for a bare pair of brackets.
    ASSERT_FALSE(menu_key.empty());
    for (const char* locale : {"ru", "en"}) {
        eng::Translation::set_locale(locale);
        // No hint, no touch, no modal screen and not playing: the case in which the resume line is
        // chosen.
        const std::string line = Hud::hint_line("", false, false, false);
        EXPECT_NE(line.find("[" + menu_key + "]"), std::string::npos) << locale << ": " << line;
    }
    // The locale is shared too, so it goes back to the one the other tests expect.
    eng::Translation::set_locale("ru");
}

TEST(HudPanel, HintLineAndKeyBlock) {
    test_table();
    // The first four fields are the arguments of hint_line() in order, the last is the line it
    // must return.
    struct Case {
        std::string hint;
        bool touch, modal, playing;
        std::string shown;
    };
    const std::string dash = "[F] Взять — ящик";
    // In play the hint passes through unchanged. A modal screen blanks it even in play, and
    // without touch a paused game replaces it with the resume line; on touch the plain hint stays.
    for (const Case& c : {Case{"[F] Сесть в джип", false, false, true, "[F] Сесть в джип"},
                          Case{"[Q] Открыть дверь", false, false, true, "[Q] Открыть дверь"},
                          Case{"[E] Бросить ящик", false, false, true, "[E] Бросить ящик"},  // carrying
                          Case{dash, true, false, true, ""},
                          Case{"[F] Сесть", true, false, false, "[F] Сесть"},
                          Case{"[F] Сесть", false, true, true, ""},
                          Case{"[F] Сесть", false, false, false, "PAUSE_RESUME"}}) {
        EXPECT_EQ(Hud::hint_line(c.hint, c.touch, c.modal, c.playing), c.shown) << c.hint;
    }
    // Each separator becomes a line break; with the second argument set the block is empty
    // whatever the text.
    EXPECT_EQ(Hud::keys_block("A" + SEP + "B" + SEP + "C", false), "A\nB\nC");
    EXPECT_EQ(Hud::keys_block("A" + SEP + "B", true), "");

    // The centre dot.
    Hud::SeatView foot;
    EXPECT_TRUE(Hud::centre_dot(foot, true, false, false));
    EXPECT_FALSE(Hud::centre_dot(foot, false, false, false)) << "third person";
    EXPECT_FALSE(Hud::centre_dot(foot, true, true, false)) << "iron sights";
    EXPECT_TRUE(Hud::centre_dot(foot, true, true, true)) << "a scope";
    // The AA gunner has a sight in first person, so the rule is the reverse of the one on foot:
    // the dot is shown only from outside.
    Hud::SeatView aa;
    aa.seated = aa.armed = true;
    aa.seat_id = "gunner";
    aa.vehicle.kind = "aa";
    EXPECT_FALSE(Hud::centre_dot(aa, true, false, false)) << "the AA sight";
    EXPECT_TRUE(Hud::centre_dot(aa, false, false, false));
    // Seated without a weapon there is nothing to aim.
    Hud::SeatView ride;
    ride.seated = true;
    EXPECT_FALSE(Hud::centre_dot(ride, true, false, false));
}

TEST(HudCompass, MarksAndHeading) {
    test_table();
    // Pixels per degree, the scale by which a bearing's offset from the heading becomes an x from
    // the strip's centre.
    const float ppd = Hud::COMPASS_W / Hud::COMPASS_SPAN;
    // Returns a pointer into the given vector, or null when the bearing is not on the strip; the
    // vector must be a named variable that outlives the pointer.
    auto find = [](const std::vector<Hud::CompassMark>& v, int b) -> const Hud::CompassMark* {
        for (auto& m : v)
            if (m.bearing == b) return &m;
        return nullptr;
    };
    // Heading 0 looks north. Bearing 45 lies to the right and 315 wraps round to 45 degrees on the
    // left, not 315 to the right.
    auto north = Hud::compass_marks(0.0f);
    ASSERT_TRUE(find(north, 0));
    EXPECT_EQ(find(north, 0)->label, "COMPASS_N");
    ASSERT_TRUE(find(north, 45));
    EXPECT_NEAR(find(north, 45)->x, 45.0f * ppd, 1e-3f);
    EXPECT_EQ(find(north, 45)->label, "45");
    EXPECT_TRUE(find(north, 45)->major);
    EXPECT_FALSE(find(north, 15)->major);
    EXPECT_FALSE(find(north, 90)) << "beyond 60 degrees";
    EXPECT_NEAR(find(north, 315)->x, -45.0f * ppd, 1e-3f);

    // Looking east (+X): the camera's heading is -90 degrees; east is in the middle.
    const float east = Hud::heading_of(eng::Vec3(1, 0, 0));
    EXPECT_NEAR(east, -eng::PI / 2, 1e-5f);
    auto e = Hud::compass_marks(east);
    ASSERT_TRUE(find(e, 90));
    EXPECT_NEAR(find(e, 90)->x, 0.0f, 1e-3f);
    EXPECT_EQ(find(e, 90)->label, "COMPASS_E");
    EXPECT_EQ(Hud::heading_text(east), "90\xC2\xB0");
    // Headings grow to the left and bearings to the right, so 0.0001 rad is about 359.994 degrees,
    // which rounds to 360 and must wrap.
    EXPECT_EQ(Hud::heading_text(0.0001f), "0\xC2\xB0") << "360 reads 0";
    EXPECT_EQ(Hud::heading_text(-eng::PI), "180\xC2\xB0");

    // The base: ahead in the middle, behind at 8 px from an end, near it nothing.
    EXPECT_NEAR(*Hud::compass_mark_x(eng::Vec3(0, 0, -100), 0.0f), 0.0f, 1e-3f);
    // Equal parts east and north make a bearing of 45 degrees.
    EXPECT_NEAR(*Hud::compass_mark_x(eng::Vec3(100, 0, -100), 0.0f), 45.0f * ppd, 1e-3f);
    // Almost exactly behind, so the side depends on the tiny x; only the distance from the centre
    // is checked.
    EXPECT_NEAR(std::fabs(*Hud::compass_mark_x(eng::Vec3(0.01f, 0, 100), 0.0f)), Hud::COMPASS_W / 2 - 8, 1e-3f);
    // The distance is taken across the ground: 0.6 and 0.6 give about 0.85 m, and the 30 m of
    // height must not count.
    EXPECT_FALSE(Hud::compass_mark_x(eng::Vec3(0.6f, 30, 0.6f), 0.0f)) << "under 1 m across";
}

// A tree with the services the display works with. The tree owns the nodes and services; the
// pointers here only borrow them.
struct HudTree : ::testing::Test {
    std::string dir;
    eng::SceneTree tree;
    eng::InputMap* input = nullptr;
    game::Settings* settings = nullptr;
    game::InputActions* actions = nullptr;
    NetSession* session = nullptr;
    Hud* hud = nullptr;
    std::vector<std::string> said;

    // The input map, settings and actions are in place before the display is added, and the
    // session and the say callback are set before any key or frame reaches it.
    void SetUp() override {
        eng::Log::set_console(false);
        test_table();
        // The process id keeps test processes running side by side out of each other's settings
        // file.
        dir = (std::filesystem::temp_directory_path() / ("kolbrant-hud-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(dir);
        input = eng::InputMap::install(tree);
        settings = game::Settings::install(tree, std::make_unique<game::Settings>(dir));
        actions = game::InputActions::install(tree);
        session = tree.root()->add<NetSession>();
        hud = tree.root()->add<Hud>();
        hud->session = session;
        // Stands in for the network: what the chat sends is collected for the test to read.
        hud->say = [this](const std::string& t) { said.push_back(t); };
    }
    void TearDown() override {
        eng::Log::set_console(true);
        std::filesystem::remove_all(dir);
    }
    bool key(SDL_Scancode sc, bool down = true) { return input->feed_key(sc, down); }
    // No frame passes between down and up, so what a test sees after this was done while the key
    // event was handled.
    void press(SDL_Scancode sc) {
        key(sc, true);
        key(sc, false);
    }
};

TEST_F(HudTree, FeedAndChatKeepTheirLinesAndTimeThemOut) {
    // The feed holds three lines and the chat seven, so one more than that is added to each.
    for (int i = 1; i <= 4; ++i) hud->feed_line("kill " + std::to_string(i));
    ASSERT_EQ(hud->feed().size(), 3u);
    EXPECT_EQ(hud->feed().front().text, "kill 2") << "the fourth pushes out the oldest at once";
    for (int i = 1; i <= 8; ++i) hud->chat_line("line " + std::to_string(i));
    ASSERT_EQ(hud->chat().size(), 7u);
    EXPECT_EQ(hud->chat().front().text, "line 2");

    // Lines expire from the oldest end by their own age, while newer ones keep coming.
    auto run = [&](double s) {
        // Rounded, since a product such as 4.1 * 60 may land just under 246 and would lose a frame
        // if cut.
        int ticks = int(std::lround(s * 60.0));
        for (int i = 0; i < ticks; ++i) {
            tree.step(1);  // the display runs its own frame
        }
    };
    run(5.0);
    // Pushes out "kill 2", leaving two old lines beside this one. After 4.1 s more they have
    // expired, while this line is only 4.1 s old.
    hud->feed_line("kill 5");
    run(4.1);  // the first three are 9.1 s old
    ASSERT_EQ(hud->feed().size(), 1u);
    EXPECT_EQ(hud->feed().front().text, "kill 5");
    EXPECT_EQ(hud->look().feed, std::vector<std::string>{"kill 5"});
    EXPECT_EQ(hud->chat().size(), 7u) << "chat lines live 15 s";
    // 5 + 4.1 + 6 = 15.1 s, just past the chat's 15 s.
    run(6.0);
    EXPECT_TRUE(hud->chat().empty());
    EXPECT_TRUE(hud->look().chat.empty());

    // Outside text stays as it came, as plain text: no format, no line breaks of its own.
    hud->chat_line("%s%n%d: hi\nSERVER: fake");
    EXPECT_EQ(hud->chat().back().text, "%s%n%d: hi SERVER: fake");
    hud->chat_line(std::string(5000, 'x'));
    // The three spare bytes are for the ellipsis that marks a cut text, which takes three bytes in
    // UTF-8.
    EXPECT_LE(hud->chat().back().text.size(), game::look::TEXT_MAX + 3);
}

TEST_F(HudTree, LockWarning) {
    auto frames = [&](double s) {
        int n = int(std::lround(s * 60.0));
        for (int i = 0; i < n; ++i) {
            tree.step(1);  // the display runs its own frame
        }
    };
    // A missile: the first beep in the first frame, then by distance.
    hud->lock_warn(3, 2000.0f);
    frames(1.0 / 60.0);
    EXPECT_EQ(hud->beeps(), 1);
    EXPECT_NEAR(hud->next_beep(), 0.6, 1e-9);
    EXPECT_EQ(hud->look().lock, "MISSILE 2000");
    EXPECT_FLOAT_EQ(hud->look().lock_alpha, 1.0f) << "no blinking beyond 600 m";
    // A seek report while the missile is live is ignored.
    hud->lock_warn(1);
    EXPECT_EQ(hud->lock_state(), 3);
    // 0.41 s rounds to 25 frames; with the one before, 26 / 60 = 0.43 s have passed since the
    // missile's report. The ignored seek report must not have prolonged it.
    frames(0.41);
    EXPECT_EQ(hud->lock_state(), 0) << "400 ms after the missile's last report";
    EXPECT_TRUE(hud->look().lock.empty());
    // The same report that was ignored above is accepted now that the missile is gone.
    hud->lock_warn(1);
    frames(1.0 / 60.0);
    EXPECT_EQ(hud->look().lock, "LOCK_SEEK");
    EXPECT_NEAR(hud->next_beep(), 0.5, 1e-9);

    // A lock refreshed every 0.25 s stays; unrefreshed it goes 800 ms after the last report.
    for (int i = 0; i < 8; ++i) {
        hud->lock_warn(2);
        frames(0.25);
        EXPECT_EQ(hud->look().lock, "LOCK_ON");
    }
    frames(0.5);  // 0.75 s after the last report
    EXPECT_EQ(hud->lock_state(), 2);
    frames(0.1);
    EXPECT_EQ(hud->lock_state(), 0);

    // Beep intervals: at 0 m every 0.06 s, without a distance 0.08 s; blinking within 600 m.
    hud->lock_warn(3, 0.0f);
    frames(1.0 / 60.0);
    EXPECT_NEAR(hud->next_beep(), 0.06, 1e-9);
    // Lets the missile expire, so the next report starts afresh with a beep in its first frame.
    frames(0.5);
    hud->lock_warn(3);
    frames(1.0 / 60.0);
    EXPECT_NEAR(hud->next_beep(), 0.08, 1e-9);
    EXPECT_EQ(hud->look().lock, "LOCK_MISSILE_NEAR");
    float lo = 1.0f;
    // Reports every frame to keep the warning alive and takes the lowest alpha over a third of a
    // second, so the test doesn't depend on the blink's phase.
    for (int i = 0; i < 20; ++i) {
        hud->lock_warn(3, 500.0f);
        frames(1.0 / 60.0);
        lo = std::min(lo, hud->look().lock_alpha);
    }
    EXPECT_LT(lo, 0.9f);
    EXPECT_GE(lo, 0.55f - 1e-4f);
}

TEST_F(HudTree, ChatInputTakesAndGivesBackTheInput) {
    // Offline or outside a game room the opening keys do nothing.
    session->phase = "online";
    press(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(hud->chatting());
    session->phase = "game";
    actions->touch = true;
    press(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(hud->chatting()) << "touch devices";
    actions->touch = false;

    // Taken while the chat is closed: the open input line must shift the feed by 46 px and closing
    // must undo it.
    const float feed_top = hud->message_layout(1280, 720).feed_top;
    press(SDL_SCANCODE_T);
    ASSERT_TRUE(hud->chatting());
    EXPECT_TRUE(actions->modal);
    EXPECT_FLOAT_EQ(hud->message_layout(1280, 720).feed_top, feed_top + 46.0f);
    // While typing the game's keys are gone: W moves nothing, and every key is the chat's.
    EXPECT_TRUE(input->action_bindings("move_forward").empty());
    key(SDL_SCANCODE_W);
    EXPECT_FALSE(input->is_action_pressed("move_forward"));
    // An event made by hand, to ask chat_takes() directly; M shows that a key with no meaning for
    // the chat is swallowed too.
    eng::InputEvent k;
    k.type = eng::InputEvent::Type::Key;
    k.scancode = SDL_SCANCODE_M;
    k.pressed = true;
    EXPECT_TRUE(hud->chat_takes(k));
    // Released before the chat closes, so that W is not still down when the bindings return.
    key(SDL_SCANCODE_W, false);
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(hud->chatting());
    EXPECT_FALSE(actions->modal);
    EXPECT_FLOAT_EQ(hud->message_layout(1280, 720).feed_top, feed_top);
    EXPECT_FALSE(input->action_bindings("move_forward").empty()) << "the keys are back";
    key(SDL_SCANCODE_W);
    EXPECT_TRUE(input->is_action_pressed("move_forward"));
    key(SDL_SCANCODE_W, false);

    // Entering text sends it; blanks send nothing.
    press(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(hud->chatting());
    // The blanks at the ends are trimmed and the percent sign is sent as typed; entering also
    // closes the chat.
    hud->chat_enter("  hello %s  ");
    EXPECT_FALSE(hud->chatting());
    press(SDL_SCANCODE_KP_ENTER);
    hud->chat_enter("   ");
    EXPECT_FALSE(hud->chatting());
    // One message in all: the blank entry closed the chat without calling say.
    EXPECT_EQ(said, std::vector<std::string>{"hello %s"});

    // Under a modal screen only a screen that asks opens it; closing the chat leaves that
    // screen modal, and a screen that closed under the chat leaves nothing held.
    auto* map = tree.root()->add<eng::Node>("Map");
    actions->modal.open(map);
    // Through the input map the key is refused, because a screen is modal; the next call hands the
    // same key straight to chat_takes(), as a screen that wants the chat does.
    press(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(hud->chatting());
    k.scancode = SDL_SCANCODE_RETURN;
    EXPECT_TRUE(hud->chat_takes(k));
    ASSERT_TRUE(hud->chatting());
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(actions->modal) << "the map is still open";
    EXPECT_TRUE(hud->chat_takes(k));
    actions->modal.close(map);  // the map closes itself under the chat
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(hud->chatting());
    EXPECT_FALSE(actions->modal) << "no screen is open";

    // A display freed while typing gives the keys back.
    press(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(hud->chatting());
    // The node goes at the next step, so hud must not be used after it; its leaving has to release
    // the modal flag and restore the bindings.
    hud->queue_free();
    tree.step(1);
    EXPECT_FALSE(actions->modal);
    EXPECT_FALSE(input->action_bindings("move_forward").empty());
}

TEST_F(HudTree, PerfKeyFlipsTheSavedSetting) {
    // Read rather than assumed, so the test holds for either default.
    const bool first = settings->graphics.get(game::gfx::fps);
    int changes = 0;
    // The display doesn't follow the setting by itself here; this handler passes each change on
    // and counts it.
    settings->changed.connect([&] {
        ++changes;
        hud->set_fps_visible(settings->graphics.get(game::gfx::fps));
    });
    press(SDL_SCANCODE_F4);
    EXPECT_NE(settings->graphics.get(game::gfx::fps), first);
    // The file exists right after the press, with no frame run: the flip is saved at once.
    EXPECT_TRUE(std::filesystem::exists(dir + "/settings.cfg"));
    press(SDL_SCANCODE_F4);
    EXPECT_EQ(settings->graphics.get(game::gfx::fps), first);
    EXPECT_EQ(hud->fps_visible(), first);
    // One change for each press: the key's release must not flip the setting again.
    EXPECT_EQ(changes, 2);
}
