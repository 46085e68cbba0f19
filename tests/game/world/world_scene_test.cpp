// The terrain in a headless tree: what it builds and that the ground holds bodies anywhere.
#include <gtest/gtest.h>

#include "engine/core/scene_tree.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "game/world/terrain.h"

using namespace eng;
using game::Terrain;

TEST(TerrainScene, SpheresComeToRestOnTheGroundFarOutAndUnderTheHills) {
    SceneTree tree;
    PhysicsWorld* physics = PhysicsWorld::of(&tree);
    auto* terrain = tree.root()->add<Terrain>();
    terrain->build();
    auto* body = dynamic_cast<CollisionObject*>(terrain->find_child("GroundBody"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->collision_layer(), 1u);

    struct Drop {
        Vec3 at;
        float r;
    };
    // The map's corner region and a point under the hill ring.
    const Drop drops[] = {{{14000, 20, -14000}, 0.5f}, {{11000, 20, 0}, 1.5f}, {{-300, 5, 700}, 0.25f}};
    std::vector<RigidBody*> balls;
    for (const Drop& d : drops) {
        auto* b = tree.root()->add<RigidBody>("Ball");
        b->add_shape(Shape::sphere(d.r));
        b->set_position(d.at);
        balls.push_back(b);
    }
    tree.step(60 * 5);
    for (size_t i = 0; i < balls.size(); ++i) {
        EXPECT_NEAR(balls[i]->global_position().y, drops[i].r, 0.03f) << "drop " << i;
        EXPECT_LT(glm::length(balls[i]->linear_velocity()), 0.05f) << "drop " << i;
    }
    // A ray straight down on the static-world layer meets the ground at 0.
    auto hit = physics->ray_cast(RayQuery(Vec3(12500, 400, 3000), Vec3(12500, -10, 3000), 1));
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit.point.y, 0.0f, 0.01f);
    EXPECT_EQ(hit.collider, body);
}
