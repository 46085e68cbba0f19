// Bodies, the collision rule and queries, on a headless tree stepped tick by tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/scene_tree.h"
#include "engine/physics/area.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"

using namespace eng;

namespace {

// An empty scene with its physics world. The tree is declared before the pointer because members
// are initialised in that order and the pointer is obtained from the tree.
struct World {
    SceneTree tree;
    PhysicsWorld* physics = PhysicsWorld::of(&tree);

    // The slab is 4 thick and centred at y = -2, which puts its top at y = 0; the resting heights
    // in these tests are measured from there. It reaches 15000 to each side.
    StaticBody* ground() {
        auto* g = tree.root()->add<StaticBody>("GroundBody");
        g->add_shape(Shape::box(Vec3(30000, 4, 30000)));
        g->set_position(Vec3(0, -2, 0));
        return g;
    }
    RigidBody* ball(const Vec3& at, float r = 0.5f) {
        auto* b = tree.root()->add<RigidBody>("Ball");
        b->add_shape(Shape::sphere(r));
        b->set_position(at);
        return b;
    }
};

}  // namespace

// A pair collides when (ma & lb) or (mb & la) is not zero. In the third case 5 & 8 is 0, but the
// other side gives 13 & 4 = 4, so they hit; in the fourth, 5 & 8 and 1 & 4 are both 0, so they
// pass.
TEST(PhysicsLayers, EitherMaskHoldingTheOtherLayerCollides) {
    struct Case {
        uint32_t la, ma, lb, mb;
        bool hit;
    };
    const Case cases[] = {
        {0, 1 | 4, 4, 0, true},    // a body on no layer that looks at vehicles
        {2, 1 | 4 | 8, 16, 1, false},  // debris and the player ignore each other
        {4, 1 | 4, 8, 1 | 4 | 8, true},  // a jeep hits a crate only through the crate's mask
        {4, 1 | 4, 8, 1, false},
        {1, 0, 2, 1, true},
        {0, 0, 0xFFFF, 0xFFFF, false},
    };
    for (const Case& c : cases) {
        World w;
        auto* a = w.tree.root()->add<RigidBody>("A");
        a->add_shape(Shape::box(Vec3(1)));
        a->set_collision_layer(c.la);
        a->set_collision_mask(c.ma);
        // With no gravity A moves down at a steady 5 m/s.
        a->set_gravity_scale(0);
        auto* b = w.tree.root()->add<StaticBody>("B");
        b->add_shape(Shape::box(Vec3(1)));
        b->set_collision_layer(c.lb);
        b->set_collision_mask(c.mb);
        b->set_position(Vec3(0, -2, 0));
        a->set_linear_velocity(Vec3(0, -5, 0));
        // In 40 ticks, two thirds of a second, A would travel about 3.3 m if nothing stopped it.
        // When the pair collides, the two half heights hold it near y = -1, so -1.5 tells the
        // outcomes apart.
        w.tree.step(40);
        bool stopped = a->global_position().y > -1.5f;
        EXPECT_EQ(stopped, c.hit) << c.la << "/" << c.ma << " vs " << c.lb << "/" << c.mb;
        // The same rule for rays: a ray with the first pair's mask and layer.
        RayQuery q(Vec3(0, 5, 0), Vec3(0, -10, 0), c.ma);
        q.layer = c.la;
        // A lies on the ray's path too, so it is excluded and any hit must be B.
        q.exclude = {a->instance_id()};
        EXPECT_EQ(bool(w.physics->ray_cast(q)), c.hit);
    }
}

TEST(PhysicsBodies, SphereComesToRestOnTheGroundAnywhere) {
    // The far points are still on the slab, and check that large coordinates, where floats are
    // coarser, do not spoil the resting height.
    for (Vec3 at : {Vec3(0, 10, 0), Vec3(14000, 20, -14000), Vec3(11000, 20, 0)}) {
        World w;
        w.ground();
        auto* b = w.ball(at, 0.5f);
        w.tree.step(60 * 6);
        EXPECT_NEAR(b->global_position().y, 0.5f, 0.03f) << at.x;
        EXPECT_NEAR(b->global_position().x, at.x, 0.05f);
        EXPECT_LT(glm::length(b->linear_velocity()), 0.05f);
        // The ray goes down 3 m beside the ball, so it meets the ground's top and not the ball.
        auto hit = w.physics->ray_cast(RayQuery(Vec3(at.x + 3, 400, at.z), Vec3(at.x + 3, -10, at.z), 1));
        ASSERT_TRUE(hit);
        EXPECT_NEAR(hit.point.y, 0.0f, 0.01f);
        EXPECT_EQ(hit.collider->name(), "GroundBody");
    }
}

TEST(PhysicsBodies, BoxDroppedOnTheGroundSleepsAndReportsContacts) {
    World w;
    w.ground();
    auto* box = w.tree.root()->add<RigidBody>("Crate");
    box->add_shape(Shape::box(Vec3(1, 1, 1)));
    box->set_mass(20);
    box->set_position(Vec3(0, 3, 0));
    box->set_contact_monitor(true);
    bool touched = false;
    float peak = 0;
    // Contacts are read after every tick because the landing impulse shows only around the moment
    // of impact; a look at the end would see just the resting load.
    for (int i = 0; i < 230; ++i) {
        w.tree.step();
        EXPECT_LE(box->contacts().size(), 4u);
        for (auto& c : box->contacts())
            if (c.other && c.other->name() == "GroundBody") {
                touched = true;
                // The normal points from the ground toward the box, so it is close to straight up.
                EXPECT_GT(c.normal.y, 0.9f);
                peak = std::max(peak, c.impulse);
            }
    }
    EXPECT_TRUE(touched);
    // Landing at about 6.3 m/s: the first touch takes most of 20 kg x 6.3 m/s over 4 corners.
    EXPECT_GT(peak, 10.0f);
    EXPECT_NEAR(box->global_position().y, 0.5f, 0.03f);
    // The box has settled by now; these extra ticks give it time to fall asleep.
    w.tree.step(200);
    EXPECT_TRUE(box->sleeping());
}

TEST(PhysicsBodies, CentreOfMassKeepsShapesWhereTheyAre) {
    World w;
    w.ground();
    auto* b = w.tree.root()->add<RigidBody>("Bar");
    b->add_shape(Shape::box(Vec3(4, 0.2f, 0.2f)));
    b->set_center_of_mass(Vec3(1.5f, 0, 0));
    b->set_position(Vec3(0, 5, 0));
    // The body's origin is unchanged and a ray still finds the bar's far end at x = -1.9.
    auto hit = w.physics->ray_cast(RayQuery(Vec3(-1.9f, 10, 0), Vec3(-1.9f, 0, 0)));
    ASSERT_TRUE(hit);
    // The bar is 0.2 thick around y = 5, so its top is at 5.1.
    EXPECT_NEAR(hit.point.y, 5.1f, 0.02f);
    // An impulse at the origin (off the centre of mass) spins it.
    b->apply_impulse(Vec3(0, 1, 0), Vec3(0));
    // The origin lies 1.5 to the -x side of the centre of mass, so an upward push there turns the
    // bar about z. Only the size of the spin is checked, not its sign.
    EXPECT_GT(std::fabs(b->angular_velocity().z), 0.1f);
    w.tree.step(240);
    EXPECT_NEAR(b->global_position().y, 0.1f, 0.05f);
}

TEST(PhysicsQueries, CompoundChildKeepsItsShapeIndexAfterRemoval) {
    World w;
    auto* house = w.tree.root()->add<StaticBody>("House");
    std::vector<int> idx;
    // The boxes are 1 wide and stand at x = 0, 2, 4 and 6, so a vertical ray at one of these
    // positions can meet only one of them.
    for (int i = 0; i < 4; ++i)
        idx.push_back(house->add_shape(Shape::box(Vec3(1)), Transform(Vec3(float(i) * 2, 0, 0))));
    auto shape_at = [&](float x) {
        auto h = w.physics->ray_cast(RayQuery(Vec3(x, 5, 0), Vec3(x, -5, 0)));
        return h ? h.shape : -1;
    };
    EXPECT_EQ(shape_at(6), idx[3]);
    // Indices handed out earlier must stay valid after a removal: boxes 2 and 3 still answer with
    // their old numbers, although fewer shapes are left.
    house->remove_shape(idx[1]);
    EXPECT_EQ(shape_at(2), -1);
    EXPECT_EQ(shape_at(6), idx[3]);
    EXPECT_EQ(shape_at(4), idx[2]);
    house->remove_shape(idx[0]);
    house->remove_shape(idx[2]);
    EXPECT_EQ(shape_at(6), idx[3]);  // the last one, alone, still answers with its own index
    house->set_shape_enabled(idx[3], false);
    EXPECT_EQ(shape_at(6), -1);
}

TEST(PhysicsQueries, RayExclusionsAreasAndShapeQueries) {
    World w;
    w.ground();
    auto* near = w.ball(Vec3(0, 1, 0));
    near->set_freeze(true);
    auto* zone = w.tree.root()->add<Area>("Zone");
    zone->add_shape(Shape::box(Vec3(4)));
    zone->set_position(Vec3(0, 3, 0));

    // From the top the ray meets the zone at y = 5, the ball at 1.5 and the ground at 0, so each
    // change to the query moves the answer to a different object.
    RayQuery q(Vec3(0, 10, 0), Vec3(0, -1, 0));
    EXPECT_EQ(w.physics->ray_cast(q).collider, near);
    q.hit_areas = true;
    EXPECT_EQ(w.physics->ray_cast(q).collider, zone);
    q.hit_areas = false;
    q.exclude = {near->instance_id()};
    auto h = w.physics->ray_cast(q);
    EXPECT_EQ(h.collider->name(), "GroundBody");
    EXPECT_NEAR(h.normal.y, 1.0f, 1e-4f);

    // A batch answers each ray as a single cast would; one id per ray is passed through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The third field is the id to leave out, with 0 for none. The third ray ends at y = 5, well
    // above the ground, and the one with a NaN start must come back as a miss without upsetting
    // the others.
    RaySegment rays[] = {{Vec3(0, 10, 0), Vec3(0, -1, 0), 0},
                         {Vec3(0, 10, 0), Vec3(0, -1, 0), near->instance_id()},
                         {Vec3(30, 10, 0), Vec3(30, 5, 0), 0},
                         {Vec3(nan, 10, 0), Vec3(0, -1, 0), 0}};
    RayHit hits[4];
    w.physics->ray_cast_batch(rays, 0xFFFFFFFFu, hits);
    EXPECT_EQ(hits[0].collider, near);
    EXPECT_EQ(hits[1].collider->name(), "GroundBody");
    EXPECT_NEAR(hits[1].point.y, h.point.y, 1e-4f);
    EXPECT_FALSE(hits[2].hit);
    EXPECT_FALSE(hits[3].hit);

    // Overlaps: one entry per body, capped; the cap holds.
    for (int i = 0; i < 5; ++i) w.ball(Vec3(float(i) * 1.2f - 2.4f, 0.5f, 5))->set_freeze(true);
    // The box covers x from -4 to 4 and y from 0 to 1, so it holds the five balls and also touches
    // the ground's top. That makes six candidates for the cap of 3, and five once the ground is
    // excluded.
    ShapeQuery sq(Shape::box(Vec3(8, 1, 1)), Transform(Vec3(0, 0.5f, 5)));
    sq.mask = 1;
    EXPECT_EQ(w.physics->intersect_shape(sq, 3).size(), 3u);
    sq.exclude = {w.tree.root()->find_child("GroundBody")->instance_id()};
    EXPECT_EQ(w.physics->intersect_shape(sq, 32).size(), 5u);

    // A sweep stops before the first body.
    ShapeQuery cq(Shape::sphere(0.25f), Transform(Vec3(-10, 0.5f, 5)));
    cq.exclude = sq.exclude;
    // The results are fractions of the 20 m motion. The spheres touch with the moving centre at x
    // = -2.4 - 0.5 - 0.25 = -3.15, a fraction of 6.85 / 20, about 0.34.
    auto c = w.physics->cast_shape(cq, Vec3(20, 0, 0));
    ASSERT_TRUE(c);
    EXPECT_NEAR(-10 + 20 * c->unsafe, -2.4f - 0.5f - 0.25f, 0.02f);
    EXPECT_LT(c->safe, c->unsafe);
}

TEST(PhysicsAreas, EnterAndExitSignals) {
    World w;
    auto* zone = w.tree.root()->add<Area>("Zone");
    zone->add_shape(Shape::box(Vec3(2)));
    zone->set_collision_mask(8);
    auto* b = w.ball(Vec3(0, 5, 0), 0.2f);
    b->set_collision_layer(8);
    int entered = 0, exited = 0;
    // Adding the comparison counts only signals about this ball, and a repeated signal would raise
    // the count to 2 and fail.
    zone->body_entered.connect([&](CollisionObject* o) { entered += o == b; });
    // The exit signal carries an id where the enter signal carries a pointer, so the match is made
    // on instance_id.
    zone->body_exited.connect([&](uint64_t id) { exited += id == b->instance_id(); });
    w.tree.step(120);  // falls through and out below
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(exited, 1);
    EXPECT_FALSE(zone->overlaps(b));
}

TEST(PhysicsBodies, FreeingABodyMidSimulationIsSafe) {
    World w;
    w.ground();
    auto* a = w.ball(Vec3(0, 2, 0));
    auto* b = w.ball(Vec3(0, 4, 0));
    a->set_contact_monitor(true);
    // The exception lets the upper ball fall through the lower one, so the two overlap on the way
    // without pushing each other.
    a->add_collision_exception(b);
    w.tree.step(30);
    b->queue_free();
    w.tree.step(30);
    // The ground and the first ball are left, so the freed body is gone from the physics world as
    // well as from the tree.
    EXPECT_EQ(w.physics->object_count(), 2u);
    EXPECT_NEAR(a->global_position().y, 0.5f, 0.05f);
}

TEST(PhysicsBodies, NonFiniteInputNeverReachesTheSimulation) {
    World w;
    w.ground();
    auto* b = w.ball(Vec3(0, 3, 0));
    // Each of the five calls has a NaN or infinite component, in one case only in the offset of an
    // otherwise finite impulse. None may take effect: the ball must fall from y = 3 and rest at
    // its radius as if they had not been made.
    b->set_linear_velocity(Vec3(NAN, 0, 0));
    b->apply_central_impulse(Vec3(0, INFINITY, 0));
    b->apply_impulse(Vec3(1, 0, 0), Vec3(NAN));
    b->apply_torque(Vec3(NAN));
    b->set_position(Vec3(NAN, 0, 0));
    w.tree.step(120);
    Vec3 p = b->global_position();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_NEAR(p.y, 0.5f, 0.03f);
}

// A ray down a row of balls passes through exactly the ones it names, however many: the
// first few are held inline, longer lists spill over and must still all count.
TEST(PhysicsQueries, RayPassesThroughEveryExcludedBody) {
    World w;
    std::vector<uint64_t> row;
    for (int i = 0; i < 10; ++i) row.push_back(w.ball(Vec3(float(i) * 2.0f, 0, 0))->instance_id());
    // One tick of gravity lowers the balls by only a few millimetres, so the ray along y = 0 still
    // goes through all of them.
    w.tree.step(1);
    // The counts sit on both sides of the inline capacity and go up to the full row, where nothing
    // is left to hit.
    for (size_t skipped : {size_t(0), size_t(1), ExcludeList::INLINE, ExcludeList::INLINE + 1, size_t(9), size_t(10)}) {
        RayQuery q(Vec3(-5, 0, 0), Vec3(30, 0, 0));
        for (size_t i = 0; i < skipped; ++i) q.exclude.push_back(row[i]);
        RayQuery copied(q.from, q.to);
        // The same list is also assigned whole from a vector, so both ways of filling it are
        // tested against the same answer.
        copied.exclude = std::vector<uint64_t>(row.begin(), row.begin() + long(skipped));
        for (const RayQuery* r : {&q, &copied}) {
            RayHit h = w.physics->ray_cast(*r);
            // With all ten skipped the ray must miss. Stopping here on a mismatch also keeps
            // row[skipped] from being read past the end.
            ASSERT_EQ(h.hit, skipped < row.size()) << skipped;
            if (h.hit) {
                EXPECT_EQ(h.collider_id, row[skipped]) << skipped;
            }
        }
    }
}
