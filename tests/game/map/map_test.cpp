// The map screen, headless: its view limits, the tap and press rules, the order panel and its
// refusals against a fake launcher, the live marks over freed and distant nodes, and the
// world's picture.
#include <gtest/gtest.h>

#include "support/world_build.h"

#include <SDL_mouse.h>
#include <SDL_scancode.h>

#include <cmath>
#include <limits>

#include "engine/core/scene_tree.h"
#include "engine/input/input_event.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "game/combat/launcher.h"
#include "game/core/input_actions.h"
#include "game/core/world.h"
#include "game/net/net_session.h"
#include "game/ui/hud.h"
#include "game/world/airfield_layout.h"
#include "game/ui/map_marks.h"
#include "game/ui/map_orders.h"
#include "game/ui/map_picture.h"
#include "game/ui/map_screen.h"
#include "game/ui/map_view.h"
#include "native/vegetation/veg_scatter.h"

using eng::Vec2;
using eng::Vec3;
using game::Launcher;
using game::MapMark;
using game::MapMarks;
using game::MapOrders;
using game::MapScreen;
using game::MapView;

namespace {

// Loads short texts of its own, the same in both languages, so expected messages can be spelled
// out whatever the game's real wording is. Keys left out, such as ART_READY or MSL_LOCK_FLY, come
// back as the key itself, and the tests expect exactly that.
void test_table() {
    // The table is shared by the process, so texts loaded by an earlier test are dropped first.
    eng::Translation::clear();
    eng::Translation::load_csv_text(
        "key,ru,en\n"
        "MSL_LOCK,LOCK %d,LOCK %d\n"
        "ART_OUT_OF_RANGE_N,RANGE %d-%d,RANGE %d-%d\n"
        "ART_ORDER,ORDER %d/%d,ORDER %d/%d\n"
        "ART_RELOAD,RELOAD %d,RELOAD %d\n",
        "test");
    eng::Translation::set_locale("ru");
}

// A launcher that takes orders the way the trucks promise to: refused when not ready, out of
// range, empty or (the heavy missile) under the launch lock.
struct FakeLauncher : eng::Node3D, Launcher {
    FakeLauncher() : eng::Node3D("FakeTruck") {}
    bool missile = false;
    int num = 1;
    // The reach in metres, from the edge of the dead zone to the farthest target. These are the
    // rocket truck's values; the fixture sets 800 to 7000 for a missile.
    float lo = 160.0f, hi = 2400.0f;
    int left = 6, tubes = 6;
    bool ready = true;
    // Seconds until the next launch is allowed. Infinity stands for a missile still in flight, and
    // 0 for no lock.
    double lock = 0.0;
    int salvo = 1;
    // Seconds of reload left, where a negative value means that none is running. Zero is a running
    // reload at its end and is still shown.
    float reload = -1.0f;
    struct Order {
        Vec3 at;
        int count;
        float spread;
    };
    // Holds the accepted orders only, so its size tells whether the map's order got through.
    std::vector<Order> got;

    // The interface asks a const launcher for a node that can be changed, hence the cast.
    eng::Node3D* body() const override { return const_cast<FakeLauncher*>(this); }
    bool is_missile() const override { return missile; }
    int number() const override { return num; }
    std::string title() const override { return "UNIT " + std::to_string(num); }
    float range_min() const override { return lo; }
    float range_max() const override { return hi; }
    float reload_time() const override { return 30.0f; }
    State state() const override { return State::Stowed; }
    Vec3 target() const override { return Vec3(0.0f); }
    float spread() const override { return 0.0f; }
    int salvo_index() const override { return salvo; }
    void set_salvo_index(int i) override { salvo = i; }
    bool busy() const override { return false; }
    bool ready_to_fire() const override { return ready; }
    int rockets_left() const override { return left; }
    int total() const override { return tubes; }
    bool order(const Vec3& p, int count, float s) override {
        // Refuses without saying which condition failed. The map has to work out the reason for
        // its message from the other getters.
        if (!ready || left <= 0 || lock > 0.0 || !in_range(p)) return false;
        got.push_back({p, count, s});
        return true;
    }
    game::LauncherHud hud() const override {
        game::LauncherHud h;
        h.status = "ART_READY";
        h.left = left;
        h.total = tubes;
        h.reload = reload;
        return h;
    }
    double lock_left() const override { return lock; }
};

// Builds a world with no extra parts and adds the map by hand, so each test places just the trucks
// and vehicles it needs. No window gives the map a size, so it is set to 1280 by 720, and the
// pixel positions in the tests are worked out from that.
struct MapWorld : ::testing::Test {
    eng::SceneTree tree;
    game::MainScene* main = nullptr;
    MapScreen* map = nullptr;

    void SetUp() override {
        test_table();
        eng::InputMap::install(tree);
        // The map shares the modal state kept by this service with the other screens, so it is
        // installed before the world and the map exist.
        game::InputActions::install(tree);
        main = testworld::build(tree, {}, {"--mode=real", "--side=0"});
        ASSERT_TRUE(main->ready());
        map = main->add<MapScreen>();
        map->view.size = Vec2(1280.0f, 720.0f);
    }
    game::World& world() { return main->world(); }
    // Makes a truck the map can list: the "side" meta tells whose it is, and the entry in
    // Launchers is how the order panel finds it. The node belongs to main, so a test removes it
    // with queue_free and a step.
    FakeLauncher* truck(Vec3 at, int side = 0, bool missile = false, int number = 1) {
        auto* f = main->add<FakeLauncher>();
        f->set_meta("side", side);
        f->set_position(at);
        f->missile = missile;
        f->num = number;
        if (missile) f->lo = 800.0f, f->hi = 7000.0f;
        world().get<game::Launchers>().add(game::RoleRef<Launcher>(f));
        return f;
    }
    // A bare node with a side and a place. It is not registered anywhere; tests hand it to the map
    // in a vehicle list.
    eng::Node3D* vehicle(Vec3 at, int side) {
        auto* v = main->add<eng::Node3D>("Vehicle");
        v->set_meta("side", side);
        v->set_position(at);
        return v;
    }
    // Presses at a and releases at b, moving there in one motion.
    void press_move_release(Vec2 a, Vec2 b) {
        // This event is used again for the release, with the state and the position changed, so
        // the button stays the same.
        eng::InputEvent e;
        e.type = eng::InputEvent::Type::MouseButton;
        e.button = SDL_BUTTON_LEFT;
        e.pressed = true;
        e.position = a;
        map->on_input(e);
        eng::InputEvent m;
        m.type = eng::InputEvent::Type::MouseMotion;
        m.position = b;
        // The movement is given as well as the new position, as a real motion event carries both;
        // here the whole way is covered at once.
        m.relative = b - a;
        map->on_input(m);
        e.pressed = false;
        e.position = b;
        map->on_input(e);
    }
    // The index tells the fingers apart, so a test must lift a finger with the index it was put
    // down with.
    void finger(eng::InputEvent::Type t, int index, Vec2 at) {
        eng::InputEvent e;
        e.type = t;
        e.index = index;
        e.pressed = t != eng::InputEvent::Type::TouchUp;
        e.position = at;
        map->on_input(e);
    }
};

}  // namespace

TEST(MapViewLimits, ZoomClampsAndKeepsThePointUnderThePointer) {
    struct Case {
        float scale, factor, expect;
    } cases[] = {
        {1.0f, 1.15f, 1.15f},
        {7.9f, 1.5f, MapView::MAX_SCALE},        // closest: 8 px a metre
        {0.07f, 1.0f / 1.5f, 720.0f / 12000.0f},  // widest: 12 km across the shorter side
        {1.0f, 0.0f, 1.0f},                       // a broken factor changes nothing
        {1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f},
        // Wider than the limit (a missile truck's opening): the first step out lands on it.
        {720.0f / 16800.0f, 1.0f / 1.15f, 720.0f / 12000.0f},
    };
    // The pointer at (300, 500) is off the middle (640, 360), so the centre has to move to hold
    // the ground under it. The clamped cases are the hard ones: 7.9 x 1.5 asks for 11.85 but gets
    // the maximum, and the centre must follow the scale applied, not the one asked for.
    for (const Case& c : cases) {
        MapView v;
        v.size = Vec2(1280.0f, 720.0f);
        v.center = Vec2(1000.0f, -200.0f);
        v.scale = c.scale;
        Vec2 at(300.0f, 500.0f);
        // The ground point under the pointer before the zoom. Mapped back afterwards, it has to
        // land on the same pixel.
        Vec2 held = v.to_world(at);
        v.zoom_at(at, c.factor);
        EXPECT_NEAR(v.scale, c.expect, 1e-5f) << c.scale << " x " << c.factor;
        Vec2 back = v.to_screen(held);
        EXPECT_NEAR(back.x, at.x, 1e-2f);
        EXPECT_NEAR(back.y, at.y, 1e-2f);
    }
    MapView v;
    v.size = Vec2(1280.0f, 720.0f);
    // The scale of a normal opening fits OPEN_SPAN metres into the shorter side, 720 pixels here.
    EXPECT_FLOAT_EQ(v.open_scale() * MapView::OPEN_SPAN, 720.0f);
}

TEST_F(MapWorld, MapKeyOpensOnlyWithNoOtherScreenAndClosesWithEsc) {
    auto* in = eng::InputMap::of(&tree);
    auto* actions = game::InputActions::of(&tree);
    ASSERT_TRUE(in && actions);
    eng::InputEvent m;
    m.type = eng::InputEvent::Type::Action;
    m.action = "map";
    m.pressed = true;
    // Stands for any other screen being open. While it is, the map key is neither consumed nor
    // acted on.
    actions->modal.open(nullptr, "inventory");
    EXPECT_FALSE(map->on_input(m));
    EXPECT_FALSE(map->is_open());
    actions->modal.close(nullptr, "inventory");
    EXPECT_TRUE(map->on_input(m));
    EXPECT_TRUE(map->is_open());
    // The modal state reads as true while a screen is open, so this shows that the map has entered
    // itself there and blocks other screens in turn.
    EXPECT_TRUE(actions->modal);
    // Every browse opening: 3 km across the shorter side, whatever the view was before.
    EXPECT_NEAR(map->view.scale * MapView::OPEN_SPAN, std::min(map->view.size.x, map->view.size.y), 1e-3f);
    // Esc reaches the map as the "pause" action, not as a key of its own; the copy keeps the type
    // and the pressed state.
    eng::InputEvent esc = m;
    esc.action = "pause";
    EXPECT_TRUE(map->on_input(esc));
    EXPECT_FALSE(map->is_open());
    EXPECT_FALSE(actions->modal);
}

TEST_F(MapWorld, WithTheChatOpenKeysTypeAndLeaveTheMapOpen) {
    auto* session = main->add<game::NetSession>();
    // The chat line needs a session in the game phase, and the HUD has to know the session before
    // Enter arrives.
    session->phase = "game";
    auto* hud = main->add<game::Hud>();
    hud->session = session;
    world().hud = hud;
    map->open();
    eng::InputEvent key;
    key.type = eng::InputEvent::Type::Key;
    key.pressed = true;
    key.scancode = SDL_SCANCODE_RETURN;
    // The return value says only that the map did not keep the key. The chat line is open
    // afterwards, though no other node was sent the event.
    EXPECT_FALSE(map->on_input(key));  // Enter opens the chat line, not the map's business
    ASSERT_TRUE(hud->chatting());
    // M and Escape would close the map in play. With the chat open both are left to it, and the
    // chat must still be open after M for Escape to be tested.
    for (int sc : {int(SDL_SCANCODE_M), int(SDL_SCANCODE_ESCAPE)}) {
        key.scancode = sc;
        EXPECT_FALSE(map->on_input(key)) << sc;
        EXPECT_TRUE(map->is_open()) << sc;
    }
}

TEST_F(MapWorld, PressesWithinTheSlopAreTapsFurtherOnesPan) {
    map->open();
    map->view.center = Vec2(0.0f);
    // One pixel a metre, so the pointer's movement can be compared directly with the shift of the
    // centre.
    map->view.scale = 1.0f;
    struct Case {
        Vec2 move;
        bool mark;
    } cases[] = {{Vec2(8.0f, 0.0f), true}, {Vec2(6.0f, 5.0f), true}, {Vec2(9.0f, 0.0f), false}, {Vec2(0.0f, -40.0f), false}};
    // The slop is a straight-line distance: (6, 5) is about 7.8 long and still a tap, although its
    // parts add up to 11. A move of 8 is a tap and one of 9 is a pan, so the border lies between
    // them with 8 inside.
    for (const Case& c : cases) {
        map->mark.reset();
        // A pan in the case before has moved the view, and the shift below is measured from zero.
        map->view.center = Vec2(0.0f);
        Vec2 a(700.0f, 400.0f);
        press_move_release(a, a + c.move);
        EXPECT_EQ(map->mark.has_value(), c.mark) << c.move.x << "," << c.move.y;
        if (!c.mark) {
            // The ground follows the pointer.
            EXPECT_NEAR(map->view.center.x, -c.move.x, 1e-3f);
            EXPECT_NEAR(map->view.center.y, -c.move.y, 1e-3f);
        }
    }
}

TEST_F(MapWorld, TwoFingersZoomAboutTheirMidpointAndNeverTap) {
    using T = eng::InputEvent::Type;
    map->open();
    map->view.center = Vec2(0.0f);
    map->view.scale = 1.0f;
    // Both orders of lifting are tried, because the mouse release comes while one finger is still
    // down and either of them may be the one left.
    for (bool first_up : {true, false}) {
        map->mark.reset();
        map->view.scale = 1.0f;
        map->view.center = Vec2(0.0f);
        // The first finger also arrives as a left mouse press at the same point, as touch input
        // does when it is passed on as mouse events. That press must not end as a tap.
        eng::InputEvent press;
        press.type = T::MouseButton;
        press.button = SDL_BUTTON_LEFT;
        press.pressed = true;
        press.position = Vec2(600.0f, 360.0f);
        map->on_input(press);
        finger(T::TouchDown, 0, Vec2(600.0f, 360.0f));
        finger(T::TouchDown, 1, Vec2(700.0f, 360.0f));
        // The midpoint after the move, between 600 and 720, not the 650 before it. The ground
        // under this pixel is taken before the zoom and must lie there afterwards.
        Vec2 mid_world = map->view.to_world(Vec2(660.0f, 360.0f));
        finger(T::TouchMove, 1, Vec2(720.0f, 360.0f));  // 100 -> 120 px apart
        // The scale grows with the distance between the fingers: 120 / 100 = 1.2.
        EXPECT_NEAR(map->view.scale, 1.2f, 1e-4f);
        Vec2 mid_after = map->view.to_screen(mid_world);
        EXPECT_NEAR(mid_after.x, 660.0f, 1e-2f);
        EXPECT_NEAR(mid_after.y, 360.0f, 1e-2f);
        finger(T::TouchUp, first_up ? 0 : 1, Vec2(0.0f));
        press.pressed = false;
        // Released at the point where it was pressed, which alone would be a tap. The second
        // finger has to have ruled that out.
        map->on_input(press);
        finger(T::TouchUp, first_up ? 1 : 0, Vec2(0.0f));
        EXPECT_FALSE(map->mark.has_value()) << (first_up ? "first finger up first" : "second finger up first");
        // A finger left in the list would make the next single touch count as the second of a
        // pair.
        EXPECT_EQ(map->fingers(), 0u);
    }
}

TEST_F(MapWorld, TapsFollowTheirOrder) {
    using Tap = MapScreen::Tap;
    FakeLauncher* t = truck(Vec3(400.0f, 0.0f, 0.0f));
    map->open();
    map->view.center = Vec2(0.0f);
    map->view.scale = 0.5f;
    const Vec2 mid = map->view.size * 0.5f;
    // The zoom-in button, about the middle.
    EXPECT_EQ(map->tap(Vec2(1280.0f - 18.0f - 28.0f, 720.0f - 36.0f - 168.0f + 28.0f)), Tap::Button);
    EXPECT_NEAR(map->view.scale, 0.75f, 1e-5f);
    // Taken after the zoom, since the truck has moved on the screen: 640 + 400 x 0.75 = 940, where
    // the old scale would give 840.
    const Vec2 truck_px = map->view.to_screen(Vec2(400.0f, 0.0f));
    struct Case {
        const char* what;
        Vec2 at;
        Tap expect;
    } cases[] = {
        {"rocket tab", Vec2(40.0f, MapOrders::PANEL_Y - 60.0f), Tap::Button},
        {"first row", Vec2(100.0f, MapOrders::PANEL_Y + 10.0f), Tap::Button},
        {"panel without a control", Vec2(14.0f, MapOrders::PANEL_Y + 20.0f), Tap::Panel},
        {"beside a listed truck", truck_px + Vec2(10.0f, 0.0f), Tap::Unit},
        {"open ground", mid + Vec2(-200.0f, 200.0f), Tap::MarkSet},
        {"20 px from the mark", mid + Vec2(-200.0f, 220.0f), Tap::MarkCleared},
        {"again", mid + Vec2(-200.0f, 220.0f), Tap::MarkSet},
        {"30 px from the mark", mid + Vec2(-200.0f, 250.0f), Tap::MarkSet},
    };
    // The cases run as one sequence on the same map, so their order matters. A tap 20 px from the
    // mark clears it, the same tap again sets a new one there, and the last, 30 px from that one,
    // moves it. Buttons, the panel and units are tried before the ground, so a tap on them does
    // not set a mark.
    for (const Case& c : cases) EXPECT_EQ(map->tap(c.at), c.expect) << c.what;
    // The row selected the truck, the marker deselected it.
    EXPECT_FALSE(map->orders.selected(t));
    ASSERT_TRUE(map->mark.has_value());
    // The mark follows the last tap and not the one before it, which was 30 px higher.
    EXPECT_NEAR(map->view.to_screen(*map->mark).y, mid.y + 250.0f, 1e-2f);
    // The mark survives closing and reopening.
    map->close();
    map->open();
    EXPECT_TRUE(map->mark.has_value());
}

TEST_F(MapWorld, TeleportSendsTheMarkAtHeightZeroAndCloses) {
    map->open();
    map->mark = Vec2(9000.0f, -4000.0f);  // outside the world rectangle: still taken
    std::vector<Vec3> got;
    map->teleport_requested.connect([&got](Vec3 p) { got.push_back(p); });
    auto bs = map->buttons();
    // Found by its id, so the test does not depend on where the button stands in the layout.
    auto it = std::find_if(bs.begin(), bs.end(), [](const auto& b) { return b.id == MapScreen::ButtonId::Teleport; });
    ASSERT_NE(it, bs.end());
    EXPECT_EQ(map->tap(it->rect.pos + Vec2(4.0f)), MapScreen::Tap::Button);
    ASSERT_EQ(got.size(), 1u);
    // The mark is a flat point: its x stays x, its y becomes the world's z, and the height is sent
    // as 0.
    EXPECT_EQ(got[0], Vec3(9000.0f, 0.0f, -4000.0f));
    EXPECT_FALSE(map->mark.has_value());
    EXPECT_FALSE(map->is_open());
}

TEST_F(MapWorld, PanelTabsAllButtonAndSpread) {
    // The truck with number 2 is made first, so the order expected below can only come from
    // sorting by number.
    FakeLauncher* a = truck(Vec3(0.0f), 0, false, 2);
    FakeLauncher* b = truck(Vec3(10.0f, 0.0f, 0.0f), 0, false, 1);
    truck(Vec3(20.0f, 0.0f, 0.0f), 1, false, 3);  // the enemy's: never listed
    FakeLauncher* m = truck(Vec3(30.0f, 0.0f, 0.0f), 0, true, 1);
    MapOrders& o = map->orders;
    auto units = o.units(world());
    // The enemy's truck is left out by its side and the missile by its kind, as it belongs to the
    // other tab.
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0], b);  // by unit number
    EXPECT_EQ(units[1], a);
    EXPECT_EQ(o.tab_count(), 2);  // no squad tab without the bot orders
    // The layout depends on the number of rows, so the rectangles must be worked out for the list
    // shown at the time.
    MapOrders::Layout l = o.layout(units.size());
    Vec2 all = l.all.pos + Vec2(2.0f);
    o.toggle(b);
    EXPECT_TRUE(o.tap(world(), all));  // fewer selected: all
    EXPECT_TRUE(o.selected(a) && o.selected(b));
    EXPECT_TRUE(o.tap(world(), all));  // all selected: none
    EXPECT_EQ(o.live_selection(), 0u);
    // A selection of the same size but other members is not "all".
    o.toggle(b);
    // One rocket truck and the missile make two selected, the same as the two rows shown.
    // Comparing counts would take this for "all" and deselect; the button has to look at the
    // members.
    o.toggle(m);
    EXPECT_TRUE(o.tap(world(), all));
    EXPECT_TRUE(o.selected(a) && o.selected(b));
    // Tapping the active tab keeps the selection; another tab clears it.
    EXPECT_TRUE(o.tap(world(), l.tabs[0].pos + Vec2(2.0f)));
    // Three, because "all" added the missing rocket truck and left the missile selected.
    EXPECT_EQ(o.live_selection(), 3u);
    EXPECT_TRUE(o.tap(world(), l.tabs[1].pos + Vec2(2.0f)));
    EXPECT_EQ(o.tab, 1);
    EXPECT_EQ(o.live_selection(), 0u);
    ASSERT_EQ(o.units(world()).size(), 1u);
    EXPECT_EQ(o.units(world())[0], m);
    // The salvo buttons set the choice on the selected trucks too.
    o.tab = 0;
    o.toggle(a);
    l = o.layout(2);
    EXPECT_TRUE(o.tap(world(), l.salvos[3].pos + Vec2(2.0f)));
    EXPECT_EQ(o.salvo, 3);
    // The choice goes to the selected truck as well as to the panel, while the unselected one
    // keeps its own 1.
    EXPECT_EQ(a->salvo, 3);
    EXPECT_EQ(b->salvo, 1);
    // The spread: 0 at the bar's left end, 200 at its right, steps of 10 between.
    struct Slide {
        float x, spread;
    } slides[] = {{l.bar.pos.x - 30.0f, 0.0f}, {l.bar.pos.x, 0.0f}, {l.bar.pos.x + l.bar.size.x, 200.0f},
                  {l.bar.pos.x + l.bar.size.x * 0.52f, 100.0f}, {l.bar.pos.x + l.bar.size.x * 0.126f, 30.0f},
                  {l.bar.pos.x + l.bar.size.x + 50.0f, 200.0f}};
    // The position on the bar times 200, rounded to the nearest 10 and held within 0 to 200. At
    // 0.52 it is 104 and gives 100; at 0.126 it is 25.2 and gives 30, where cutting off would give
    // 20.
    for (const Slide& s : slides) {
        o.slide(world(), s.x);
        EXPECT_FLOAT_EQ(o.spread, s.spread) << s.x;
    }
}

TEST_F(MapWorld, OrdersReachTheLauncherOrSayWhyNot) {
    // An endless lock is how a launcher says that its missile is still flying. It must get a
    // message of its own, since it cannot be shown as seconds.
    const double INF = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        bool missile;
        float distance;
        int left;
        double lock;
        bool ok;
        std::string message;
    } cases[] = {
        {"rockets in range", false, 1000.0f, 6, 0.0, true, "ORDER 1/1"},
        {"rockets beyond reach", false, 3000.0f, 6, 0.0, false, "ART_OUT_OF_RANGE"},
        {"rockets in the dead zone", false, 100.0f, 6, 0.0, false, "ART_OUT_OF_RANGE"},
        {"rockets empty", false, 1000.0f, 0, 0.0, false, "ART_OUT_OF_RANGE"},
        {"missile in range", true, 5000.0f, 1, 0.0, true, "ORDER 1/1"},
        {"missile in flight", true, 5000.0f, 1, INF, false, "MSL_LOCK_FLY"},
        {"missile cooling down", true, 5000.0f, 1, 29.2, false, "LOCK 30"},
        {"missile empty", true, 5000.0f, 0, 0.0, false, "MSL_EMPTY_RELOAD"},
        {"missile too close", true, 500.0f, 1, 0.0, false, "RANGE 800-7000"},
    };
    // Rocket trucks get one message for each of these refusals, even when empty, while the missile
    // names its reason. The waiting time is rounded up, so 29.2 seconds reads 30. "1/1" is the
    // number of trucks that took the order out of those selected.
    for (const Case& c : cases) {
        FakeLauncher* t = truck(Vec3(100.0f, 0.0f, 50.0f), 0, c.missile);
        t->left = c.left;
        t->lock = c.lock;
        // The truck of the case before has been freed, and its entry must not count in the "1/1".
        map->orders.selection.clear();
        map->orders.toggle(t);
        map->orders.salvo = 1;
        map->orders.spread = 40.0f;
        // The target has the truck's z and lies along x, so the distance in the table is the exact
        // range.
        MapOrders::Fired f = map->orders.fire(world(), Vec2(100.0f + c.distance, 50.0f));
        EXPECT_EQ(f.ok, c.ok) << c.what;
        EXPECT_EQ(f.message, c.message) << c.what;
        // Stops the test on a wrong count, because the checks below read the first order.
        ASSERT_EQ(t->got.size(), c.ok ? 1u : 0u) << c.what;
        if (c.ok) {
            EXPECT_FLOAT_EQ(t->got[0].at.x, 100.0f + c.distance) << c.what;
            // Salvo choice 1 means three rockets. The missile is ordered singly whatever the
            // choice is.
            EXPECT_EQ(t->got[0].count, c.missile ? 1 : 3) << c.what;
            EXPECT_FLOAT_EQ(t->got[0].spread, 40.0f) << c.what;
        }
        t->queue_free();
        // The truck leaves the tree during this step, so the next case meets no launcher but its
        // own.
        tree.step(1);
    }
}

TEST_F(MapWorld, TargetModeClosesOnAnAcceptedTapOnly) {
    FakeLauncher* m = truck(Vec3(0.0f), 0, true);
    map->open_target({m});
    EXPECT_TRUE(map->is_open());
    EXPECT_TRUE(map->orders.target_mode);
    EXPECT_EQ(map->orders.tab, 1);
    // The missile's reach sets the opening, wider than the zoom allows.
    EXPECT_NEAR(map->view.scale, map->view.shorter() / 16800.0f, 1e-6f);
    Vec2 near_px = map->view.to_screen(Vec2(300.0f, 0.0f));
    // Fire tells what the tap was used for, not how it ended: 300 m is inside the dead zone and
    // refused, yet the result is the same as for the accepted tap below. The message and the open
    // map show the difference.
    EXPECT_EQ(map->tap(near_px), MapScreen::Tap::Fire);
    EXPECT_TRUE(map->is_open());
    EXPECT_EQ(map->message(), "RANGE 800-7000");
    Vec2 far_px = map->view.to_screen(Vec2(4000.0f, 0.0f));
    EXPECT_EQ(map->tap(far_px), MapScreen::Tap::Fire);
    EXPECT_FALSE(map->is_open());
    // The message outlives the closed map, so the player can still be told that the order was
    // accepted.
    EXPECT_EQ(map->message(), "ORDER 1/1");
    EXPECT_EQ(m->got.size(), 1u);
    EXPECT_FALSE(map->orders.target_mode);
}

TEST(MapStatus, StatusLineAddsTheReloadRoundedUp) {
    // There is no fixture here to load the texts, so the test does it itself.
    test_table();
    struct Case {
        float reload;
        std::string text;
    } cases[] = {{-1.0f, "ART_READY"}, {0.0f, "ART_READY  RELOAD 0"}, {12.1f, "ART_READY  RELOAD 13"}};
    // A negative reload adds nothing, 0 still adds its part, and 12.1 is rounded up to 13, so the
    // line does not promise less time than is left.
    for (const Case& c : cases) {
        game::LauncherHud h;
        h.status = "ART_READY";
        h.reload = c.reload;
        EXPECT_EQ(MapScreen::status_text(h), c.text) << c.reload;
    }
}

TEST_F(MapWorld, VehicleMarksSpotOnlyNearOwnEyesAndSkipFreedOnes) {
    eng::Node3D* own = vehicle(Vec3(0.0f), 0);
    eng::Node3D* seen = vehicle(Vec3(1990.0f, 0.0f, 0.0f), 1);
    eng::Node3D* hidden = vehicle(Vec3(-2010.0f, 0.0f, 0.0f), 1);
    eng::Node3D* gone = vehicle(Vec3(5.0f, 0.0f, 0.0f), 0);
    std::vector<eng::NodeRef<eng::Node3D>> list{own, seen, hidden, gone};
    gone->queue_free();
    // The node is really gone after this step, while the list still holds its entry, and the marks
    // have to pass over it.
    tree.step(1);
    // The player stands far off: only the own vehicle's eyes count.
    auto marks = MapMarks::vehicles(&world(), list, Vec3(0.0f, 0.0f, 5000.0f), 0, nullptr);
    ASSERT_EQ(marks.size(), 2u);
    // The marks keep the order of the list, so they can be checked by position.
    EXPECT_EQ(marks[0].at, Vec2(0.0f));
    EXPECT_EQ(marks[1].at, Vec2(1990.0f, 0.0f));
    // With the own vehicle freed too, nothing foreign is near any eye and nothing crashes.
    own->queue_free();
    tree.step(1);
    // The foreign vehicles still exist. They vanish from the marks because the vehicle that saw
    // them is gone.
    EXPECT_TRUE(MapMarks::vehicles(&world(), list, Vec3(0.0f, 0.0f, 5000.0f), 0, nullptr).empty());
    // Drawing a frame over the freed entries with every layer is safe.
    map->vehicles = list;
    map->open();
    tree.step(2);
}

TEST(MapPictureData, ShapeListFromLayouts) {
    game::AirfieldLayout a;
    game::AirfieldLayout::Strip paved;
    paved.center = Vec2(10.0f, 20.0f);
    paved.width = 30.0f;
    paved.length = 1000.0f;
    paved.rot = 90.0f;
    game::AirfieldLayout::Strip dirt = paved;
    // Mode 3 makes the strip dirt, which is kind 1 in the list; the paved one keeps its default
    // mode and becomes kind 0.
    dirt.mode = 3;
    dirt.rot = -45.0f;
    a.strips = {paved, dirt};
    a.buildings.push_back({"hangar", Vec2(-5.0f, 7.0f), 180.0f});
    const float P = 3.14159265f;
    // Six numbers a shape: centre x and z, half width, half length, turn in radians, kind. The
    // width of 30 becomes 15, the length of 1000 becomes 500 and 90 degrees become P / 2. The
    // hangar gets half sizes of 9 and 7 and kind 2.
    std::vector<float> want{10, 20, 15, 500, P / 2, 0, 10, 20, 15, 500, -P / 4, 1, -5, 7, 9, 7, P, 2};
    std::vector<float> got = game::MapPicture::shapes({a});
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
}

TEST(MapPictureData, SameWorldSamePictureAndStripsWhereTheyLie) {
    native::VegScatter s;
    // The zone is centred at (4700, -100), which is the point looked up at the end for the
    // jungle's green.
    s.set_biome(4700.0f, -100.0f, 600.0f, 1200.0f);
    std::vector<float> shapes{0.0f, 0.0f, 20.0f, 600.0f, 0.0f, 0.0f};
    eng::Image a = game::MapPicture::render(s, shapes);
    ASSERT_EQ(a.width, game::MapPicture::W);
    // The height follows from the world's proportions: 2048 x 6000 / 11000 is about 1117.
    ASSERT_EQ(a.height, 1117);
    EXPECT_EQ(game::MapPicture::hash(a), game::MapPicture::hash(game::MapPicture::render(s, shapes)));
    // A pixel covers about 5.4 m, so a shift of 40 m moves the strip by some 7 pixels and must
    // change the hash. The first picture stays as it was and is used for the colours below.
    shapes[0] = 40.0f;
    EXPECT_NE(game::MapPicture::hash(a), game::MapPicture::hash(game::MapPicture::render(s, shapes)));
    // World (0, 0) is pixel (3000 / 11000, 3000 / 6000) of the picture: the strip's grey.
    eng::Color strip = a.get(int(2048.0f * 3000.0f / 11000.0f), int(1117.0f * 0.5f));
    eng::Color sand = a.get(100, 100);
    EXPECT_LT(strip.x, 0.45f);
    EXPECT_GT(sand.x, 0.6f);
    // The jungle is green where the zone lies.
    eng::Color jungle = a.get(int(2048.0f * 7700.0f / 11000.0f), int(1117.0f * 2900.0f / 6000.0f));
    EXPECT_GT(jungle.y, jungle.x);
}
