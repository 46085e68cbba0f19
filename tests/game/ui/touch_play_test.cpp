// Playing by touch in small headless worlds built through the stage table: fingers fed to the
// input map as SDL events walk the player 20 m with the stick, turn him with the look finger
// and fire his rifle; at the base they take a jeep, drive it, brake it and leave it; in a
// stand-in aircraft they work the lever, the stick, the rudder and the trigger.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "engine/physics/collision_object.h"
#include "game/app/main_scene.h"
#include "game/core/input_actions.h"
#include "game/core/world.h"
#include "game/items/inventory.h"
#include "game/player/arms.h"
#include "game/player/player.h"
#include "game/player/player_seats.h"
#include "game/vehicles/jeep.h"
#include "game/vehicles/vehicle_interface.h"
#include "game/ui/inventory_screen.h"
#include "game/ui/touch_controls.h"
#include "tests/support/fixture_car.h"
#include "tests/support/world_build.h"

using namespace eng;

namespace {

struct TouchWorld : ::testing::Test {
    SceneTree tree;
    InputMap* map = nullptr;
    game::InputActions* actions = nullptr;
    game::MainScene* main = nullptr;
    game::Player* player = nullptr;
    game::TouchControls* touch = nullptr;

    void SetUp() override {
        Log::set_console(false);
        map = InputMap::install(tree);
        game::InputActions::Platform screen;
        screen.visible_height = [] { return 720.0; };
        actions = game::InputActions::install(tree, screen);
        actions->start_touch(false, true);
        main = testworld::build(tree, {"player", "rig", "vitals", "bullets", "arms", "inventory_ui", "touch"});
        ASSERT_TRUE(main && main->ready());
        auto* ground = main->add<StaticBody>("Ground");
        ground->add_shape(Shape::box(Vec3(400, 2, 400)), Transform(Vec3(0, -1, 0)));
        player = main->world().player.get();
        touch = main->world().touch_controls.get();
        ASSERT_NE(player, nullptr);
        ASSERT_NE(touch, nullptr) << "the touch stage builds the overlay when playing by touch";
        player->place(Vec3(0, 0, 0), 0.0f);
        tree.step(3);
    }
    void TearDown() override { Log::set_console(true); }

    void finger(Uint32 type, int64_t id, Vec2 p) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 3;
        e.tfinger.fingerId = id;
        e.tfinger.x = p.x / 1280.0f;
        e.tfinger.y = p.y / 720.0f;
        map->handle_event(e);
    }
    const game::TouchButton* button(const std::string& label) const {
        for (const auto& b : touch->layout().main)
            if (b.label == label) return &b;
        return nullptr;
    }
};

}  // namespace

TEST_F(TouchWorld, TheStickWalksTwentyMetresAndTheFireButtonShoots) {
    const float u = game::TouchLayout::unit(touch->size());
    const Vec3 start = player->global_position();
    // The thumb lands left of the middle and pushes straight up, past the sprint ring.
    const Vec2 c(2.0f * u, 720.0f - 2.0f * u);
    finger(SDL_FINGERDOWN, 1, c);
    finger(SDL_FINGERMOTION, 1, c + Vec2(0.0f, -1.2f * u));
    int ticks = 0;
    while (ticks < 60 * 10 && glm::length(player->global_position() - start) < 20.0f) {
        tree.step(1);
        ++ticks;
    }
    const Vec3 walked = player->global_position() - start;
    EXPECT_GE(glm::length(walked), 20.0f) << "after " << ticks << " ticks";
    EXPECT_LT(walked.z, -19.0f) << "straight ahead (north)";
    EXPECT_LT(ticks, 60 * 5) << "at a run";
    finger(SDL_FINGERUP, 1, c + Vec2(0.0f, -1.2f * u));
    tree.step(30);
    const Vec3 stopped = player->global_position();
    tree.step(30);
    EXPECT_LT(glm::length(player->global_position() - stopped), 0.05f) << "the lifted thumb stops him";

    // A finger on the right turns him while the stick is idle.
    const float yaw = player->yaw;
    finger(SDL_FINGERDOWN, 2, Vec2(900, 300));
    finger(SDL_FINGERMOTION, 2, Vec2(900 - 72, 300));
    tree.step(2);
    finger(SDL_FINGERUP, 2, Vec2(828, 300));
    EXPECT_NEAR(player->yaw - yaw, 72.0f / 720.0f * 2.8f, 1e-3f) << "2.8 rad per screen height, to the left";

    // The rifle in hand, the fire button shoots while held.
    game::Arms* arms = game::Arms::of(main);
    ASSERT_NE(arms, nullptr);
    arms->inv->add(game::Inventory::entry("rifle_light", -1));
    arms->select("primary1");
    tree.step(40);
    const game::TouchButton* fire = button("TOUCH_FIRE");
    ASSERT_NE(fire, nullptr);
    const int before = arms->shots();
    finger(SDL_FINGERDOWN, 3, fire->pos);
    tree.step(30);
    finger(SDL_FINGERUP, 3, fire->pos);
    const int fired = arms->shots() - before;
    EXPECT_GE(fired, 4) << "about ten a second";
    tree.step(30);
    EXPECT_EQ(arms->shots() - before, fired) << "the lifted finger stops the trigger";
}

// ---- a jeep at the base, by touch ----

namespace {

const std::set<std::string> JEEP_STAGES = {"ground", "airfield", "tire_marks", "bullets", "jeeps", "player",
                                           "depot", "rig", "vitals", "arms", "touch"};

struct TouchJeep : ::testing::Test {
    SceneTree tree;
    InputMap* map = nullptr;
    game::MainScene* main = nullptr;
    game::Player* player = nullptr;
    game::TouchControls* touch = nullptr;

    void SetUp() override {
        Log::set_console(false);
        map = InputMap::install(tree);
        game::InputActions::install(tree)->start_touch(false, true);
        main = testworld::build(tree, JEEP_STAGES, {"--mode=real", "--nojungle", "--nobuild", "--noitems"});
        ASSERT_TRUE(main && main->ready());
        player = main->world().player.get();
        touch = main->world().touch_controls.get();
        ASSERT_NE(player, nullptr);
        ASSERT_NE(touch, nullptr);
        tree.step(60);
    }
    void TearDown() override { Log::set_console(true); }

    void finger(Uint32 type, int64_t id, Vec2 p) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 3;
        e.tfinger.fingerId = id;
        e.tfinger.x = p.x / 1280.0f;
        e.tfinger.y = p.y / 720.0f;
        map->handle_event(e);
    }
    void tap(const std::string& label) {
        const game::TouchButton* b = find(label);
        ASSERT_NE(b, nullptr) << label;
        const Vec2 p = b->pos;
        finger(SDL_FINGERDOWN, 9, p);
        tree.step(2);
        finger(SDL_FINGERUP, 9, p);
        tree.step(2);
    }
    const game::TouchButton* find(const std::string& label) const {
        for (const auto* g : {&touch->layout().main, &touch->layout().aux})
            for (const auto& b : *g)
                if (b.label == label) return &b;
        return nullptr;
    }
};

}  // namespace

TEST_F(TouchJeep, WalkUpEnterDriveBrakeAndGetOut) {
    game::World& w = main->world();
    auto* jeep = dynamic_cast<game::Jeep*>(w.jeep.get());
    ASSERT_NE(jeep, nullptr);
    auto* vi = game::VehicleInterface::of(jeep);
    ASSERT_NE(vi, nullptr);
    const game::SeatPtr driver = vi->seat_list().front();
    ASSERT_TRUE(driver && driver->drive && driver->enter.valid());
    // Beside the door the seat button appears.
    EXPECT_EQ(find("TOUCH_SEAT"), nullptr);
    player->place(driver->enter->global_position() * Vec3(1, 0, 1), player->yaw);
    tree.step(3);
    ASSERT_NE(find("TOUCH_SEAT"), nullptr);
    tap("TOUCH_SEAT");
    ASSERT_EQ(player->seat_vehicle(), jeep);
    EXPECT_EQ(touch->context(), game::TouchLayout::Context::Car);
    ASSERT_NE(find("TOUCH_BRAKE"), nullptr);

    // The stick pushed up drives it forward; the brake button holds the handbrake.
    const float u = game::TouchLayout::unit(touch->size());
    const Vec2 c(2.0f * u, 720.0f - 2.0f * u);
    const Vec3 start = jeep->global_position();
    finger(SDL_FINGERDOWN, 1, c);
    finger(SDL_FINGERMOTION, 1, c + Vec2(0.0f, -1.2f * u));
    tree.step(60 * 4);
    finger(SDL_FINGERUP, 1, c + Vec2(0.0f, -1.2f * u));
    const float driven = glm::length((jeep->global_position() - start) * Vec3(1, 0, 1));
    EXPECT_GT(driven, 8.0f);
    EXPECT_GT(jeep->hud_state().speed, 10.0f);
    const game::TouchButton* brake = find("TOUCH_BRAKE");
    finger(SDL_FINGERDOWN, 2, brake->pos);
    tree.step(2);
    EXPECT_TRUE(jeep->handbrake);
    tree.step(60 * 5);
    EXPECT_LT(jeep->hud_state().speed, 1.0f);
    finger(SDL_FINGERUP, 2, brake->pos);
    tree.step(2);
    EXPECT_FALSE(jeep->handbrake);

    // Out again: on foot, with the seat button back beside the door.
    tap("TOUCH_EXIT");
    EXPECT_EQ(player->seat_vehicle(), nullptr);
    EXPECT_EQ(touch->context(), game::TouchLayout::Context::Foot);
}

// ---- flying, with a stand-in aircraft ----

namespace {

// The fixture car with an aircraft's panel: its kind, its throttle and its pilot's weapons.
struct FakeAircraft : testcar::FixtureCar {
    std::string kind = "plane";
    float thr = 0.0f;
    int weapons = 0;
    bool offers(game::VehicleOp op) const override { return op == game::VehicleOp::Armed || FixtureCar::offers(op); }
    bool armed(const std::string& seat) const override { return weapons > 0 && seat == "driver"; }
    game::VehicleHudState hud_state() const override {
        game::VehicleHudState h;
        h.kind = kind;
        h.thr = thr;
        if (weapons) h.list = weapons;
        return h;
    }
};

}  // namespace

TEST_F(TouchWorld, FlyingTheLeverAndTheStickTakeTheAircraftsControls) {
    auto* plane = main->add<FakeAircraft>();
    plane->build();
    plane->thr = 0.6f;
    plane->set_global_position(Vec3(10, 0.5f, 0));
    player->vehicles.push_back(plane);
    tree.step(5);
    EXPECT_TRUE(std::isnan(actions->touch_lever)) << "no lever on foot";
    ASSERT_TRUE(game::PlayerSeats::seat_player(main->world(), plane, plane->seat("driver")));
    tree.step(2);
    ASSERT_EQ(touch->context(), game::TouchLayout::Context::Plane);
    EXPECT_FLOAT_EQ(float(actions->touch_lever), 0.6f) << "the lever starts at the plane's throttle";
    const auto& l = touch->layout();
    ASSERT_TRUE(l.has_lever());
    ASSERT_EQ(l.cross.size(), 2u);

    // The lever: a finger in the bottom band is full reverse; it keeps its value when lifted.
    const float x = (l.lever_min.x + l.lever_max.x) * 0.5f;
    finger(SDL_FINGERDOWN, 1, Vec2(x, l.lever_max.y - 2.0f));
    EXPECT_FLOAT_EQ(float(actions->touch_lever), game::TouchLayout::LEVER_MIN);
    finger(SDL_FINGERMOTION, 1, Vec2(x, l.lever_min.y));
    EXPECT_FLOAT_EQ(float(actions->touch_lever), 1.0f);
    finger(SDL_FINGERUP, 1, Vec2(x, l.lever_min.y));
    tree.step(2);
    EXPECT_FLOAT_EQ(float(actions->touch_lever), 1.0f);

    // The stick pushed up pulls back; the rudder buttons hold their actions.
    const float u = game::TouchLayout::unit(touch->size());
    const Vec2 c(2.0f * u, 720.0f - 2.0f * u);
    finger(SDL_FINGERDOWN, 2, c);
    finger(SDL_FINGERMOTION, 2, c + Vec2(0.0f, -1.2f * u));
    EXPECT_GT(map->action_strength("move_back"), 0.99f);
    EXPECT_EQ(map->action_strength("move_forward"), 0.0f);
    EXPECT_FALSE(actions->touch_held.has("sprint")) << "no sprint in the air";
    finger(SDL_FINGERUP, 2, c);
    finger(SDL_FINGERDOWN, 3, l.cross[1].pos);
    EXPECT_TRUE(map->is_action_pressed("rudder_right"));
    finger(SDL_FINGERUP, 3, l.cross[1].pos);
    EXPECT_FALSE(map->is_action_pressed("rudder_right"));

    // Out of the seat the lever goes; the next aircraft starts its own (a helicopter's at 0).
    game::PlayerSeats::leave_seat(main->world());
    tree.step(2);
    EXPECT_TRUE(std::isnan(actions->touch_lever));
    plane->kind = "heli";
    plane->weapons = 4;
    ASSERT_TRUE(game::PlayerSeats::seat_player(main->world(), plane, plane->seat("driver")));
    tree.step(2);
    ASSERT_EQ(touch->context(), game::TouchLayout::Context::Heli);
    EXPECT_FLOAT_EQ(float(actions->touch_lever), 0.0f);
    EXPECT_EQ(touch->layout().wpn.size(), 3u);
    ASSERT_FALSE(touch->layout().main.empty());
    const game::TouchButton fire = touch->layout().main[0];
    EXPECT_EQ(fire.kind, game::TouchButton::Kind::Fire);
    finger(SDL_FINGERDOWN, 4, fire.pos);
    EXPECT_TRUE(actions->fire_held());
    finger(SDL_FINGERUP, 4, fire.pos);
    EXPECT_FALSE(actions->fire_held());
}

// The gear button opens the inventory; then the close button is the only one, and closes it.
TEST_F(TouchWorld, TheInventoryOpensAndClosesByTap) {
    game::InventoryScreen* inv = main->world().inventory_screen.get();
    ASSERT_NE(inv, nullptr);
    auto tap_top = [&](const std::string& label) {
        const auto& top = touch->layout().top;
        auto it = std::find_if(top.begin(), top.end(), [&](const game::TouchButton& b) { return b.label == label; });
        ASSERT_NE(it, top.end()) << label;
        const Vec2 p = it->pos;
        finger(SDL_FINGERDOWN, 5, p);
        tree.step(2);
        finger(SDL_FINGERUP, 5, p);
        tree.step(2);
    };
    tap_top("TOUCH_INV");
    ASSERT_TRUE(inv->is_open());
    EXPECT_EQ(touch->context(), game::TouchLayout::Context::Modal);
    ASSERT_EQ(touch->layout().top.size(), 1u);
    tap_top("TOUCH_CLOSE");
    EXPECT_FALSE(inv->is_open());
    EXPECT_EQ(touch->context(), game::TouchLayout::Context::Foot);
}

// The foot buttons that stand in for the hand weapon's and the body's keys.
TEST_F(TouchWorld, AimReloadAndStanceByTap) {
    game::Arms* arms = game::Arms::of(main);
    ASSERT_NE(arms, nullptr);
    arms->inv->add(game::Inventory::entry("rifle_light", -1));
    arms->inv->add(game::Inventory::entry("ammo_545", 60));
    arms->select("primary1");
    tree.step(40);
    auto tap = [&](const std::string& label) {
        const auto& aux = touch->layout().aux;
        auto it = std::find_if(aux.begin(), aux.end(), [&](const game::TouchButton& b) { return b.label == label; });
        ASSERT_NE(it, aux.end()) << label;
        const Vec2 p = it->pos;
        finger(SDL_FINGERDOWN, 6, p);
        tree.step(1);
        finger(SDL_FINGERUP, 6, p);
        tree.step(1);
    };
    tap("TOUCH_AIM");
    tree.step(2);
    EXPECT_TRUE(arms->aiming);
    tap("TOUCH_AIM");
    tree.step(2);
    EXPECT_FALSE(arms->aiming);
    // A few rounds out of the magazine, then a reload.
    const game::TouchButton fire = touch->layout().main.at(0);
    finger(SDL_FINGERDOWN, 7, fire.pos);
    tree.step(20);
    finger(SDL_FINGERUP, 7, fire.pos);
    tree.step(5);
    ASSERT_GT(arms->shots(), 0);
    tap("TOUCH_RELOAD");
    EXPECT_GE(arms->reload_t, 0.0f) << "reloading";
    // A tap crouches, the next lies down.
    ASSERT_EQ(player->stance, 0);
    tap("TOUCH_STANCE");
    tree.step(5);
    EXPECT_EQ(player->stance, 1);
    tap("TOUCH_STANCE");
    tree.step(5);
    EXPECT_EQ(player->stance, 2);
}
