// Bots flying: the real brain at the controls of a real helicopter and the plane over a wide
// flat ground, headless.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/shape.h"
#include "game/app/main_scene.h"
#include "game/bots/armory.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/vehicles/cargo_plane.h"
#include "game/vehicles/helicopter.h"
#include "game/world/airfield_layout.h"
#include "native/bots/bot_hive.h"

using namespace eng;
using game::Bots;
using game::Trooper;

namespace {

float flat(const Vec3& a, const Vec3& b) { return glm::length(Vec2(a.x - b.x, a.z - b.z)); }

struct Flight : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    game::MainScene* main = nullptr;
    Bots* bots = nullptr;

    void SetUp() override {
        tree = std::make_unique<SceneTree>();
        PhysicsWorld::of(tree.get());
        const std::string dir = testing::TempDir() + "/bots_air";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        game::Settings::install(*tree, std::make_unique<game::Settings>(dir));
        main = testworld::build(*tree, {});
        auto* ground = main->add<StaticBody>("Ground");
        ground->set_collision_layer(1);
        ground->add_shape(Shape::box(Vec3(12000, 2, 12000)), Transform(Vec3(0, -1, 0)));
    }
    void TearDown() override { tree.reset(); }
    game::World& world() { return main->world(); }
    void crew(int n) {
        game::World& w = world();
        w.settings()->bot_count = {n, 0};
        for (int s = 0; s < 2; ++s) game::Armory::open(w, s, Vec3(0.0f, 0.0f, 3000.0f));
        bots = main->add<Bots>();
        bots->setup(w);
    }
    Trooper* trooper(int i) { return bots->troopers[size_t(i)].get(); }
    native::BotHive& hive() { return *static_cast<native::BotHive*>(bots->hive()); }
};

// 2 km north-east and down within 30 m of the point, having flown there high and fast, its
// pilot in his seat all the way.
TEST_F(Flight, ABotFliesATransportHelicopterTwoKilometresAndLandsAtItsPoint) {
    crew(1);
    auto* h = main->add<game::Helicopter>();
    ASSERT_TRUE(h->build("heli_transport"));
    h->set_global_position(Vec3(0.0f, 0.5f, 0.0f));
    tree->step(30);
    Trooper* pilot = trooper(0);
    ASSERT_TRUE(bots->enter_vehicle(*pilot, h, "pilot"));
    const Vec3 goal(1400.0f, 0.0f, 1430.0f);
    bots->hive()->set_order(pilot->id, native::ORDER_MOVE, {goal}, 30.0f);
    float top = 0.0f, high = 0.0f;
    int down = 0;
    for (int s = 0; s < 60 * 240 && down < 120; ++s) {
        tree->step(1);
        top = std::max(top, glm::length(h->linear_velocity()));
        high = std::max(high, h->get_altitude());
        down = h->get_grounded() && flat(h->global_position(), goal) < 30.0f ? down + 1 : 0;
        if (getenv("AIR_TRACE") && s % 300 == 0) {
            const Vec3 q = h->global_position();
            printf("t %.0f pos %.0f %.0f %.0f agl %.1f v %.1f phase %d rpm %.2f\n", s / 60.0, q.x, q.y, q.z, h->get_altitude(),
                   glm::length(h->linear_velocity()), hive().get_air_phase(pilot->id), h->get_rpm());
        }
    }
    const Vec3 p = h->global_position();
    EXPECT_LT(flat(p, goal), 30.0f) << p.x << ", " << p.z;
    EXPECT_TRUE(h->get_grounded());
    EXPECT_GT(top, 25.0f) << "it flew, not crept";
    EXPECT_GT(high, 40.0f);
    EXPECT_FALSE(h->wrecked());
    EXPECT_EQ(pilot->seat_vehicle.get(), h);
    EXPECT_EQ(hive().get_air_phase(pilot->id), native::BotHive::AIR_LANDED);
}

}  // namespace
