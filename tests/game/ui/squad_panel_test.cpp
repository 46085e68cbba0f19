// The squad panel's model over a real bot manager, headless: which soldiers an action takes,
// ground picks for move, guard and patrol, squad moves, the rows' states and honest health,
// its scale shared by both hosts, and every change reaching BotOrders (saved offline,
// shared as "bcfg" online).
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_net_link.h"
#include "support/world_build.h"

#include <SDL_mouse.h>
#include <SDL_scancode.h>

#include "engine/core/scene_tree.h"
#include "engine/input/input_event.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/shape.h"
#include "game/app/main_scene.h"
#include "game/bots/armory.h"
#include "game/bots/bot_orders.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/combat/command_post.h"
#include "game/core/input_actions.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/player/player.h"
#include "game/ui/map_screen.h"
#include "game/ui/satellite_view.h"
#include "game/ui/squad_panel.h"
#include "game/vehicles/depot.h"
#include "game/world/airfield_layout.h"
#include "native/bots/bot_brain.h"

using eng::Vec2;
using eng::Vec3;
using eng::Variant;
using game::SquadPanel;

namespace {

// Runs the squad panel's model over a real bot manager with eight soldiers on side 0, and reads
// the results back from three places: the stored orders, the soldiers and the brain. A panel
// action first settles whom it takes, then writes to the orders, which pass it on and save or
// share it. The tests build panels directly, except the one that goes through the satellite view
// and the map, each with a panel of its own. The fixture can start its world again over the same
// settings folder, which is how saving is checked.
struct PanelWorld : ::testing::Test {
    std::unique_ptr<eng::SceneTree> tree;
    game::MainScene* main = nullptr;
    game::Bots* bots = nullptr;
    // The settings folder; it outlives a restart of the world and so carries what was saved.
    std::string dir;

    void SetUp() override {
        eng::Translation::clear();
        eng::Translation::load_csv_text(
            "key,ru,en\nSQ_PATROL_N,ROUTE %d,ROUTE %d\nSQ_SQUAD,SQUAD %d,SQUAD %d\n", "test");
        eng::Translation::set_locale("ru");
        dir = testing::TempDir() + "/squad_panel";
        // Orders are saved with the settings, so a folder left by an earlier test would bring its
        // orders into this one.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        start();
    }
    // Called again, it stands for a restart: the old tree goes with all its nodes, and main and
    // bots are set anew. Panels and soldier pointers from before must not be used after it.
    void start() {
        tree = std::make_unique<eng::SceneTree>();
        eng::InputMap::install(*tree);
        game::InputActions::install(*tree);
        eng::PhysicsWorld::of(tree.get());
        // Reads back whatever the previous run of the world saved in the folder.
        game::Settings::install(*tree, std::make_unique<game::Settings>(dir))->load_saved();
        main = testworld::build(*tree, {}, {"--mode=real", "--side=0"});
        game::World& w = world();
        w.airfield_layout = game::AirfieldLayout::read(game::MainScene::BASE_LAYOUT).raw;
        w.jungle_layout = game::AirfieldLayout::read(game::MainScene::JUNGLE_LAYOUT).raw;
        auto* ground = main->add<eng::StaticBody>("Ground");
        ground->set_collision_layer(1);
        // Covers x from -3500 to 8500 and z from -2000 to 2000, with its top at y = 0.
        ground->add_shape(eng::Shape::box(Vec3(12000, 2, 4000)), eng::Transform(Vec3(2500, -1, 0)));
        w.settings()->set_side(0);
        // Has to come before the manager's setup. Side 0 gets soldiers 1 to 8, with 1 to 4 in
        // squad 1 and 5 to 8 in squad 2, and the expected lists below rest on that split.
        w.settings()->bot_count = {8, 4};
        for (int s = 0; s < 2; ++s) game::Armory::open(w, s, Vec3(0.0f));
        bots = main->add<game::Bots>();
        bots->setup(w);
        w.bots = bots;
    }
    game::World& world() { return main->world(); }
    game::BotOrders& orders() { return *bots->orders; }
    // Finds a soldier of side 0 by the number shown to the player, which is not the id the brain
    // uses. An unknown number gives null, and the tests use the result unchecked.
    game::Trooper* bot(int number) {
        for (game::Trooper* t : bots->of_side(0))
            if (t->number == number) return t;
        return nullptr;
    }
    // An order is a dictionary with its type in t, its points in p and its radius in r. Until a
    // first order is given the value is no dictionary at all.
    const Variant& order_of(int number) { return orders().entry(number).get("order"); }
};

}  // namespace

// Ticked soldiers first; none ticked: the squad shown, or the whole side with every squad.
TEST_F(PanelWorld, ActionsTakeTheTickedElseTheShownSquadElseEveryone) {
    SquadPanel panel(world());
    panel.refresh();
    struct Case {
        const char* what;
        int squad;
        std::vector<std::pair<int, bool>> ticks;
        std::vector<int> expect;
    };
    // The result is sorted by number, so ticking 6 and then 2 gives {2, 6}, and ticks count even
    // outside the squad shown. An empty squad stays empty: it must not fall back to the whole
    // side, or a role would reach soldiers nobody chose.
    const Case cases[] = {
        {"ticked across squads", 1, {{6, true}, {2, true}}, {2, 6}},
        {"unticked again", 2, {{6, true}, {6, false}}, {5, 6, 7, 8}},
        {"shown squad", 2, {}, {5, 6, 7, 8}},
        {"every squad", -1, {}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"an empty squad", 3, {}, {}},
    };
    for (const Case& c : cases) {
        // Showing another squad also drops the ticks, so the first case's 2 and 6 do not leak into
        // the second.
        panel.show_squad(c.squad);
        for (auto [n, on] : c.ticks) panel.tick(n, on);
        EXPECT_EQ(panel.acted_on(), c.expect) << c.what;
        // A role goes to exactly those soldiers.
        for (int n = 1; n <= 8; ++n) orders().set_role({n}, 0);
        panel.set_role(3);
        for (int n = 1; n <= 8; ++n) {
            bool in = std::find(c.expect.begin(), c.expect.end(), n) != c.expect.end();
            EXPECT_EQ(bot(n)->role, in ? 3 : 0) << c.what << " bot " << n;
        }
    }
    // Clearing every order takes the whole side whatever is ticked.
    panel.show_squad(1);
    panel.tick(2, true);
    panel.start_pick(native::ORDER_MOVE);
    // Cleared soldiers are left with an explicit order to wait, and the pick that was pending ends
    // too.
    panel.clear_all();
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(order_of(n).get("t").as_int(), native::ORDER_WAIT) << n;
    EXPECT_EQ(panel.picking, -1);
}

// A patrol grows with Shift and is sent after each point; move and guard take one point.
TEST_F(PanelWorld, PicksGiveOrdersWithTheirRadiiAndPatrolsGrowWithShift) {
    SquadPanel panel(world());
    panel.refresh();
    panel.point(Vec2(5.0f, 5.0f), false);  // nothing pending: ignored
    EXPECT_FALSE(orders().entry(1).get("order").is_dict());

    panel.start_pick(native::ORDER_PATROL);
    struct Step {
        Vec2 at;
        bool shift;
        size_t points;
    };
    // Points add up while Shift is held: 1, 2, 3, 4. The last one comes without Shift and starts a
    // new route of one point instead of adding a fifth.
    const Step route[] = {{{10, 10}, false, 1}, {{20, 10}, true, 2}, {{20, 20}, true, 3}, {{10, 20}, true, 4}, {{50, 50}, false, 1}};
    for (const Step& s : route) {
        panel.point(s.at, s.shift);
        const Variant& o = order_of(1);
        EXPECT_EQ(o.get("t").as_int(), native::ORDER_PATROL);
        ASSERT_EQ(o.get("p").as_array().size(), s.points);
        EXPECT_DOUBLE_EQ(o.get("r").as_float(), SquadPanel::PATROL_R);
        EXPECT_NEAR(o.get("p").as_array().back().as_array()[0].as_float(), s.at.x, 1e-6);
        EXPECT_EQ(panel.hint, "ROUTE " + std::to_string(s.points));
        EXPECT_EQ(panel.picking, native::ORDER_PATROL) << "the route stays open";
    }
    // Nobody is ticked, so the order goes to the squad shown, and soldier 4 has it as well as
    // soldier 1. The brain is asked by id, not by number.
    EXPECT_EQ(bots->hive()->get_order(bot(4)->id), native::ORDER_PATROL) << "applied to the squad's soldiers";

    struct One {
        int type;
        double radius;
    };
    for (One c : {One{native::ORDER_MOVE, SquadPanel::MOVE_R}, One{native::ORDER_GUARD, SquadPanel::GUARD_R}}) {
        panel.start_pick(c.type);
        // Shift is held on purpose: for these two orders it must not keep the pick open or add
        // points.
        panel.point(Vec2(100.04f, -30.0f), true);
        const Variant& o = order_of(2);
        EXPECT_EQ(o.get("t").as_int(), c.type);
        ASSERT_EQ(o.get("p").as_array().size(), 1u);
        EXPECT_DOUBLE_EQ(o.get("r").as_float(), c.radius);
        EXPECT_EQ(panel.picking, -1);
        EXPECT_TRUE(panel.hint.empty());
    }
}

// "New squad" as the target makes the lowest free number, moves the soldiers and shows it.
TEST_F(PanelWorld, MovingToANewSquadTakesTheLowestFreeNumber) {
    SquadPanel panel(world());
    panel.refresh();
    // Empties squad 1, which makes 1 the lowest free number while 2 and 3 are taken.
    orders().move_to_squad({1, 2, 3, 4}, 3);
    panel.show_squad(3);
    panel.tick(1, true);
    panel.tick(2, true);
    std::vector<SquadPanel::Target> list = panel.targets();
    ASSERT_EQ(list.back().id, SquadPanel::NEW_ID);
    EXPECT_EQ(list.front().label, "SQUAD 2");
    // The target is an index into the list, not a squad number; the entry for a new squad is the
    // last one.
    panel.target = list.size() - 1;
    panel.move_to_target();
    EXPECT_EQ(panel.squad, 1);
    EXPECT_TRUE(panel.ticks.empty());
    // With the ticks gone the action falls back to the squad shown, which now holds just the two
    // soldiers moved.
    EXPECT_EQ(panel.acted_on(), (std::vector<int>{1, 2}));
    EXPECT_EQ(bot(3)->squad, 3);
    // Excluded soldiers go to squad 0, which squads() lists like the others.
    panel.exclude();
    EXPECT_EQ(bot(1)->squad, 0);
    EXPECT_EQ(orders().squads(), (std::vector<int>{0, 1, 2, 3}));
}

// The state is the brain's order unless dead or down; a puppet's health is not known here.
TEST_F(PanelWorld, RowsTellTheStateAndOnlyKnownHealth) {
    SquadPanel panel(world());
    panel.refresh();
    // Without armour the whole 120 lands on a health of 100. That puts him down, not dead, and the
    // row shows 0 instead of a negative figure.
    bot(2)->armor = 0.0f;
    bot(2)->hit(120.0f, Vec3(0.0f));
    ASSERT_TRUE(bot(2)->down);
    bot(3)->die();
    bot(4)->net_puppet = true;
    // Taken from the brain at run time, since the brain and not this test decides what the soldier
    // is doing.
    const std::string order = eng::tr(game::BotOrders::ORDER_NAMES[size_t(bots->hive()->get_order(bot(1)->id))]);
    const std::string rifle = eng::tr(game::BotOrders::ROLE_NAMES[size_t(bot(1)->role)]);
    std::vector<SquadPanel::Row> rows = panel.rows();
    // One row for each soldier of the squad shown, not for all eight.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].text, bot(1)->nick() + " · " + rifle + " · " + order + " · 100");
    EXPECT_NE(rows[1].text.find(" · " + eng::tr("SQ_DOWN") + " · 0"), std::string::npos) << rows[1].text;
    EXPECT_NE(rows[2].text.find(" · " + eng::tr("SQ_DEAD") + " · "), std::string::npos) << rows[2].text;
    // Counts the dividers: name, role, state and health make three. A puppet's row has two, which
    // proves the figure is left out and not shown as zero.
    auto separators = [](const std::string& t) {
        int n = 0;
        for (size_t at = t.find(" · "); at != std::string::npos; at = t.find(" · ", at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(separators(rows[0].text), 3);
    EXPECT_EQ(separators(rows[3].text), 2) << "no health figure: " << rows[3].text;
}

// One scale for both hosts, stepped and clamped; each host keeps its own place and factor.
TEST_F(PanelWorld, TheScaleIsSharedAndClampedAndEachHostKeepsItsPlace) {
    SquadPanel map(world()), sat(world());
    map.pos = Vec2(18.0f, 124.0f);
    map.host_scale = 2.0f;
    sat.pos = Vec2(18.0f, 70.0f);
    map.visible = sat.visible = true;
    // Steps on one panel are read back through the other: five up reach 2.0, nine down end at 0.8.
    // The value lives in the graphics settings, so neither panel keeps a copy that could drift.
    for (int i = 0; i < 5; ++i) map.resize_by(SquadPanel::UI_STEP);
    EXPECT_FLOAT_EQ(sat.scale(), 2.0f);
    for (int i = 0; i < 9; ++i) sat.resize_by(-SquadPanel::UI_STEP);
    EXPECT_FLOAT_EQ(map.scale(), 0.8f);
    EXPECT_FLOAT_EQ(float(world().settings()->graphics.get(game::gfx::squad_ui)), 0.8f);
    // Hit rectangles are in each host's own units: the same panel size at its own place.
    SquadPanel::Rect a = map.hit_rect(), b = sat.hit_rect();
    EXPECT_EQ(a.pos, map.pos);
    EXPECT_EQ(b.pos, sat.pos);
    // The map's host factor of 2 does not enter the rectangle, otherwise the two sizes would
    // differ.
    EXPECT_EQ(a.size, b.size);
    EXPECT_TRUE(b.contains(sat.pos + Vec2(1.0f)));
    EXPECT_FALSE(b.contains(sat.pos + b.size + Vec2(1.0f)));
    sat.visible = false;
    EXPECT_FALSE(sat.hit_rect().contains(sat.pos + Vec2(1.0f))) << "a hidden panel takes no events";
}

// Offline a change is saved with the settings; online it goes to the side as "bcfg".
TEST_F(PanelWorld, ChangesAreSavedOfflineAndSharedOnline) {
    {
        SquadPanel panel(world());
        panel.refresh();
        panel.start_pick(native::ORDER_GUARD);
        panel.point(Vec2(300.0f, -40.0f), false);
    }
    // The inner block has already ended the first panel, which was built over the world this call
    // destroys.
    start();
    EXPECT_EQ(order_of(3).get("t").as_int(), native::ORDER_GUARD) << "back after a restart";

    auto* link = fakes::NetLink::install(world());
    link->fake.online = [] { return true; };
    link->fake.is_host = [] { return true; };
    std::vector<Variant> sent;
    link->fake.send_event = [&](Variant e) { sent.push_back(e); };
    SquadPanel panel(world());
    panel.refresh();
    // Soldier 6 is outside the squad shown, so finding him in the events proves that the tick
    // chose him. It also has to survive set_role for the vehicle change to reach him.
    panel.tick(6, true);
    panel.set_role(2);
    panel.toggle_vehicle(4);
    // One event for each change, sent at once and not gathered.
    ASSERT_EQ(sent.size(), 2u);
    for (const Variant& e : sent) {
        EXPECT_EQ(e.get("k").as_string(), "bcfg");
        EXPECT_EQ(e.get("s").as_int(), 0);
    }
    EXPECT_EQ(sent[0].get("c").get("bots").get("6").get("role").as_int(), 2);
    const Variant& veh = sent[1].get("c").get("bots").get("6").get("veh");
    EXPECT_TRUE(veh.get("allow").as_bool(false));
    ASSERT_EQ(veh.get("list").as_array().size(), 1u);
    EXPECT_EQ(veh.get("list").as_array()[0].as_int(), 4);
}

// Only the side's depot vehicles that bots may take, never a launcher truck; the toggles
// follow the first acted-on soldier's permissions.
TEST_F(PanelWorld, TheVehicleGridListsTheSidesUsableDepotVehicles) {
    auto* depot = main->add<game::Depot>();
    world().depot = depot;
    struct Spot {
        const char* sub;
        int side;
        bool freed, listed;
    };
    // A vehicle is known by its index here, so 0, 3 and 6 are expected. The others drop out as
    // launcher trucks (1 and 4), as the other side's (2) or because the vehicle is gone (5).
    const Spot spots[] = {{"jeep", 0, false, true},          {"rocket_truck", 0, false, false}, {"tank", 1, false, false},
                          {"heli_attack", 0, false, true},   {"missile_truck", 0, false, false}, {"tank", 0, true, false},
                          {"plane", 0, false, true}};
    std::vector<int> expect;
    for (size_t i = 0; i < std::size(spots); ++i) {
        auto* v = main->add<eng::Node3D>("Vehicle");
        v->set_meta("side", spots[i].side);
        depot->add(v, {}, Vec3(3.0f), spots[i].sub);
        // Only the vehicle is taken away; the spot stays in the list, so the later indices do not
        // shift.
        if (spots[i].freed) depot->spots.back().current = nullptr;
        if (spots[i].listed) expect.push_back(int(i));
    }
    // Soldier 1 may use no vehicle by the main switch, yet his list still holds spot 3. The grid
    // shows the list and the switch separately, so 3 is on while allow is false.
    orders().set_vehicles({1}, false, {3});
    SquadPanel panel(world());
    panel.refresh();
    std::vector<int> got;
    for (const SquadPanel::VehicleToggle& t : panel.vehicle_grid()) {
        got.push_back(t.spot);
        EXPECT_EQ(t.on, t.spot == 3) << t.spot;
    }
    EXPECT_EQ(got, expect);
    EXPECT_FALSE(panel.allow) << "the first acted-on soldier's switch";
}

// Makes a left button event at a point in window pixels, a press unless told otherwise.
eng::InputEvent click(Vec2 at, bool pressed = true) {
    eng::InputEvent e;
    e.type = eng::InputEvent::Type::MouseButton;
    e.button = SDL_BUTTON_LEFT;
    e.pressed = pressed;
    e.position = at;
    return e;
}

// Both hosts leave clicks on the panel to it and hand it ground points while it waits.
TEST_F(PanelWorld, TheHostsLeavePanelClicksToItAndPickTheGroundForIt) {
    auto* post = game::CommandPost::make(world(), eng::Transform(eng::Mat3(1.0f), Vec3(10.0f, 0.5f, 20.0f)), 0);
    world().player = main->add<game::Player>();
    auto* sat = main->add<game::SatelliteView>();
    ASSERT_TRUE(sat->open_at(*post));
    // Gives the camera time to settle over the post; the pick at the window's centre depends on
    // it.
    tree->step(30);
    ASSERT_TRUE(sat->toggle_orders());
    game::SquadPanel* panel = sat->panel();
    ASSERT_TRUE(panel && panel->visible);
    EXPECT_EQ(eng::InputMap::of(tree.get())->mouse_mode(), eng::InputMap::MouseMode::Visible);
    eng::InputEvent w;
    w.type = eng::InputEvent::Type::Key;
    w.pressed = true;
    w.scancode = SDL_SCANCODE_W;
    sat->on_input(w);
    EXPECT_EQ(post->shots, game::CommandPost::SHOTS) << "no strike in order mode";

    panel->start_pick(native::ORDER_MOVE);
    // False means the view did not take the click, and the pick stays pending for a click on the
    // ground.
    EXPECT_FALSE(sat->on_input(click(panel->pos + Vec2(20.0f)))) << "the panel's own";
    EXPECT_EQ(panel->picking, native::ORDER_MOVE);
    // Straight down from over the post: the window's centre is the post's (x, z).
    EXPECT_TRUE(sat->on_input(click(Vec2(640.0f, 360.0f))));
    EXPECT_EQ(panel->picking, -1);
    // A stored point is [x, z], so its second number is compared with the post's z of 20.
    const Variant& p = order_of(1).get("p").as_array()[0];
    EXPECT_NEAR(p.as_array()[0].as_float(), 10.0, 0.2);
    EXPECT_NEAR(p.as_array()[1].as_float(), 20.0, 0.2);
    ASSERT_TRUE(sat->toggle_orders());
    EXPECT_FALSE(sat->panel()->visible);
    sat->close();

    auto* map = main->add<game::MapScreen>();
    map->view.size = Vec2(1280.0f, 720.0f);
    map->open();
    ASSERT_TRUE(map->orders.squads);
    map->orders.tab = game::MapOrders::TAB_SQUADS;
    // The panel follows the chosen tab on the next tick, not when the tab is set. The same goes
    // for hiding it below.
    tree->step(1);
    panel = map->squad_panel();
    ASSERT_TRUE(panel && panel->visible);
    panel->start_pick(native::ORDER_GUARD);
    EXPECT_FALSE(map->on_input(click(panel->pos + Vec2(20.0f))));
    const Vec2 at(900.0f, 500.0f);
    EXPECT_EQ(map->tap(at), game::MapScreen::Tap::Squad);
    const Variant& g = order_of(1);
    EXPECT_EQ(g.get("t").as_int(), native::ORDER_GUARD);
    EXPECT_NEAR(g.get("p").as_array()[0].as_array()[0].as_float(), map->view.to_world(at).x, 0.1);
    EXPECT_FALSE(map->mark.has_value()) << "the pick sets no mark";
    panel->start_pick(native::ORDER_MOVE);
    map->orders.tab = 0;
    tree->step(1);
    EXPECT_FALSE(panel->visible);
    // A pick left alive behind a hidden panel would turn the next tap on the map into an order.
    EXPECT_EQ(panel->picking, -1) << "hidden, its pick ends";
}

TEST(SquadPanelIcons, EveryClassHasItsShapeAndOnlyGroundVehiclesWheels) {
    struct Case {
        const char* sub;
        const char* key;
        size_t rects;
        bool wheels;
    };
    // The count leaves the wheels out: a tank has 3 shapes and 2 wheels, 5 rectangles in all.
    // Ground vehicles have exactly two wheels, the aircraft none.
    const Case cases[] = {
        {"tank", "Tank", 3, true},          {"aa_truck", "AATruck", 4, true},       {"heli_transport", "HeliTransport", 5, false},
        {"heli_attack", "HeliAttack", 5, false}, {"plane", "CargoPlane", 3, false}, {"jeep", "Jeep", 2, true},
        {"aa_gun", "AAGun", 2, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SquadPanel::class_key(c.sub), c.key);
        auto r = SquadPanel::icon_of(c.key);
        size_t wheels = size_t(std::count_if(r.begin(), r.end(), [](const SquadPanel::IconRect& x) { return x.wheel; }));
        EXPECT_EQ(r.size() - wheels, c.rects) << c.key;
        EXPECT_EQ(wheels, c.wheels ? 2u : 0u) << c.key;
        // Each rectangle has to stay inside the 28 by 20 icon area.
        for (const auto& x : r) EXPECT_TRUE(x.x >= 0 && x.y >= 0 && x.x + x.w <= 28 && x.y + x.h <= 20) << c.key;
    }
    EXPECT_FLOAT_EQ(SquadPanel::icon_of("HeliAttack")[2].w, 10.0f);
}
