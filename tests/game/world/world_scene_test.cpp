// The terrain in a headless tree: what it builds and that the ground holds bodies anywhere.
#include <gtest/gtest.h>

#include "support/world_build.h"

#include "engine/core/scene_tree.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/renderer.h"
#include "game/world/atmosphere.h"
#include "game/world/terrain.h"
#include "game/world/world_zones.h"

using namespace eng;
using game::Atmosphere;
using game::Terrain;
using game::WorldZones;

namespace {

// Reads a shader parameter as exactly type T. The result is null for a null material, an unset
// name or a value held as another type: an int parameter asked for as float gives null, not a
// converted number. The pointer leads into the value that m->param returned, not to a copy.
template <class T>
const T* param(const MaterialPtr& m, const std::string& name) {
    const ShaderValue* v = m ? m->param(name) : nullptr;
    return v ? std::get_if<T>(v) : nullptr;
}

Variant dirt_strip_layout(int count) {
    Variant::Array strips;
    for (int i = 0; i < count; ++i) {
        Variant s = Variant::dict();
        s.set("mode", 3);
        // Centres step by 10 in the first coordinate, so a count of 2 gives strips at 0 and 10,
        // and a count of 0 leaves the array empty.
        s.set("center", Variant(Variant::Array{Variant(i * 10.0), Variant(0.0)}));
        s.set("width", 20.0);
        s.set("length", 300.0);
        strips.push_back(s);
    }
    Variant l = Variant::dict();
    l.set("strips", Variant(std::move(strips)));
    return l;
}

}  // namespace

// Headless renderer: what the atmosphere and terrain hand it, and what the hour changes.
TEST(WorldScene, AtmosphereAndTerrainFeedTheRenderer) {
    SceneTree tree;
    // The renderer is registered before the atmosphere builds, because the checks below expect
    // build() to have put its environment and sun into this renderer's world.
    auto* r = tree.set_service(std::make_unique<Renderer>());
    auto* atmo = tree.root()->add<Atmosphere>();
    atmo->build();
    ASSERT_NE(atmo->sun, nullptr);
    EXPECT_EQ(atmo->sun->name(), "Sun");
    EXPECT_EQ(r->world().environment, atmo->env);
    EXPECT_EQ(r->world().sun(), atmo->sun);
    ASSERT_NE(atmo->post, nullptr);
    EXPECT_EQ(atmo->post->layer, -1);
    ASSERT_TRUE(atmo->env->color_grading);
    EXPECT_EQ(atmo->env->color_grading->depth(), 32);
    // The sun does not move with the hour; its light and the sky's colours do.
    Transform before = atmo->sun->global_transform();
    atmo->set_hour(18);
    EXPECT_EQ(atmo->sun->global_transform(), before);
    EXPECT_NEAR(atmo->sun->energy, 1.327f, 2e-3f);
    EXPECT_NEAR(atmo->env->exposure, 1.4133f, 2e-3f);
    const Vec3* horizon = param<Vec3>(atmo->sky_mat, "horizon");
    ASSERT_NE(horizon, nullptr);
    // At 18 the red of the horizon must lead the blue by more than half, so a merely dimmed
    // daytime colour fails.
    EXPECT_GT(horizon->x, horizon->z + 0.5f);
    ASSERT_NE(param<float>(atmo->sky_mat, "night"), nullptr);
    atmo->set_hour(20);
    EXPECT_FLOAT_EQ(*param<float>(atmo->sky_mat, "night"), 1.0f);
    EXPECT_NEAR(atmo->env->fog_color.z, 0.3f, 1e-3f);

    // The terrain of a world, which keeps the paved strips' materials.
    auto* terrain = testworld::build(tree, {})->add<Terrain>();
    terrain->build();
    for (const char* n : {"Ground", "GroundBody", "Hills"}) EXPECT_NE(terrain->find_child(n, false), nullptr) << n;
    auto* ground = dynamic_cast<MeshInstance*>(terrain->find_child("Ground"));
    auto* hills = dynamic_cast<MeshInstance*>(terrain->find_child("Hills"));
    ASSERT_TRUE(ground && hills);
    EXPECT_EQ(ground->cast_shadow, MeshInstance::Shadow::Off);
    EXPECT_EQ(hills->cast_shadow, MeshInstance::Shadow::Off);
    EXPECT_EQ(ground->active_material(0), terrain->ground_mat);
    // The hills need a material of their own: sharing ground_mat would give them the dirt
    // parameters that the last dirt check expects to be absent.
    EXPECT_NE(hills->active_material(0), terrain->ground_mat);

    // Dirt reaches the ground's material only; the soft edge reaches every paved strip too.
    auto paved = Material::shader("strip");
    // The strip material joins the shared list before set_dirt_edge runs, as its edge_w is read
    // back afterwards.
    Terrain::PavedMaterials::of(terrain)->list.push_back(paved);
    // Strips add up across layouts: 2 from the first and 1 from the second make the dirt_n of 3.
    terrain->set_dirt({dirt_strip_layout(2), dirt_strip_layout(1)});
    terrain->set_dirt_edge(4.5f);
    ASSERT_NE(param<int>(terrain->ground_mat, "dirt_n"), nullptr);
    EXPECT_EQ(*param<int>(terrain->ground_mat, "dirt_n"), 3);
    const auto* a = param<std::vector<Vec4>>(terrain->ground_mat, "dirt_a");
    ASSERT_NE(a, nullptr);
    // The arrays hold 16 entries even with three strips, so dirt_n gives the number in use, not
    // the array size.
    EXPECT_EQ(a->size(), 16u);
    EXPECT_EQ(param<std::vector<Vec2>>(terrain->ground_mat, "dirt_r")->size(), 16u);
    EXPECT_FLOAT_EQ(*param<float>(terrain->ground_mat, "dirt_edge"), 4.5f);
    EXPECT_FLOAT_EQ(*param<float>(paved, "edge_w"), 4.5f);
    EXPECT_EQ(terrain->hills_mat->param("dirt_n"), nullptr);

    WorldZones::set_biome_global(terrain);
    const ShaderValue* biome = r->global("g_biome");
    ASSERT_NE(biome, nullptr);
    EXPECT_EQ(std::get<Vec4>(*biome), Vec4(4800, 0, 1500, 2600));
}

// No renderer is registered here, so build() must also manage with physics alone.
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
        // The radius is also the expected resting height of the centre over ground at 0: a 0.5
        // sphere ends at y = 0.5.
        float r;
    };
    // The map's corner region and a point under the hill ring.
    const Drop drops[] = {{{14000, 20, -14000}, 0.5f}, {{11000, 20, 0}, 1.5f}, {{-300, 5, 700}, 0.25f}};
    // Kept in the order of drops, since the checks pair both lists by index.
    std::vector<RigidBody*> balls;
    for (const Drop& d : drops) {
        auto* b = tree.root()->add<RigidBody>("Ball");
        b->add_shape(Shape::sphere(d.r));
        b->set_position(d.at);
        balls.push_back(b);
    }
    // 300 ticks, five seconds at 60 a second. A fall from 20 takes about two, which leaves the
    // rest for settling.
    tree.step(60 * 5);
    for (size_t i = 0; i < balls.size(); ++i) {
        EXPECT_NEAR(balls[i]->global_position().y, drops[i].r, 0.03f) << "drop " << i;
        // Height alone could match while a ball is still bouncing or rolling, so its speed must
        // have died away too.
        EXPECT_LT(glm::length(balls[i]->linear_velocity()), 0.05f) << "drop " << i;
    }
    // A ray straight down on the static-world layer meets the ground at 0.
    auto hit = physics->ray_cast(RayQuery(Vec3(12500, 400, 3000), Vec3(12500, -10, 3000), 1));
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit.point.y, 0.0f, 0.01f);
    // The hit must be the ground body itself, not some other collider at the same height.
    EXPECT_EQ(hit.collider, body);
}
