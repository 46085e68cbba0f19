// The bot brain in a headless physics world: flat ground, walls as static boxes, soldiers as
// capsule bodies like the game's, stepped tick by tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/physics/character_body.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/physics_world.h"
#include "native/bots/bot_hive.h"
#include "native/vegetation/veg_scatter.h"

using eng::Transform;
using eng::Vec3;
using native::BotHive;
using native::HiveEvent;

namespace {

constexpr float DT = 1.0f / 60.0f;

struct Wall {
    Vec3 centre, half;
};

struct HiveWorld {
    eng::SceneTree tree;
    BotHive* hive = nullptr;
    std::vector<Wall> walls;
    std::vector<eng::StaticBody*> wall_bodies;
    std::vector<eng::CharacterBody*> bodies;
    std::vector<HiveEvent> events;  // every event of every step so far

    explicit HiveWorld(std::vector<Wall> w) : walls(std::move(w)) {
        eng::PhysicsWorld::of(&tree);
        auto* ground = tree.root()->add<eng::StaticBody>("Ground");
        ground->set_collision_layer(1);
        ground->add_shape(eng::Shape::box(Vec3(400, 2, 400)), Transform(Vec3(0, -1, 0)));
        for (const Wall& wall : walls) {
            auto* b = tree.root()->add<eng::StaticBody>("Wall");
            b->set_collision_layer(1);
            b->add_shape(eng::Shape::box(wall.half * 2.0f), Transform(wall.centre));
            wall_bodies.push_back(b);
        }
        hive = tree.root()->add<BotHive>();
        hive->nav_clear();
        int area = hive->nav_add_area(native::NavRect{-60, -60, 60, 60}, 1.0f);
        for (const Wall& wall : walls) hive->nav_add_box(area, Transform(wall.centre), wall.half);
        hive->nav_finish();
    }
    int add(int side, Vec3 at) {
        auto* b = tree.root()->add<eng::CharacterBody>("Bot");
        b->set_collision_layer(8);
        b->set_collision_mask(1 | 4);
        b->floor_snap_length = 0.4f;
        b->max_slides = 3;
        b->add_shape(eng::Shape::capsule(0.3f, 1.8f), Transform(Vec3(0, 0.9f, 0)));
        b->set_global_position(at);
        bodies.push_back(b);
        int id = hive->add_bot(b, side);
        native::HiveWeapon w;
        w.range = 100.0f;
        hive->set_weapon(id, w);
        return id;
    }
    Vec3 pos(int id) const { return bodies[size_t(id)]->global_position(); }
    // One game tick: the brain, then physics; each tick's check sees the bodies after it.
    template <class Check>
    void run(int ticks, Check check) {
        std::vector<HiveEvent> got;
        for (int i = 0; i < ticks; ++i) {
            hive->step(DT);
            hive->take_events(got);
            events.insert(events.end(), got.begin(), got.end());
            tree.step(1);
            check(i);
        }
    }
    void run(int ticks) {
        run(ticks, [](int) {});
    }
    int count(const char* kind, int bot = -1) const {
        return int(std::count_if(events.begin(), events.end(),
                                 [&](const HiveEvent& e) { return e.kind == kind && (bot < 0 || e.bot == bot); }));
    }
};

float flat(const Vec3& a, const Vec3& b) { return glm::length(eng::Vec2(a.x - b.x, a.z - b.z)); }

float path_length(const std::vector<Vec3>& p) {
    float l = 0.0f;
    for (size_t i = 1; i < p.size(); ++i) l += glm::length(p[i] - p[i - 1]);
    return l;
}

// How far a capsule of radius r at p stands clear of a wall's box, in x/z.
float clearance(const Vec3& p, const Wall& w) {
    float dx = std::max(std::abs(p.x - w.centre.x) - w.half.x, 0.0f);
    float dz = std::max(std::abs(p.z - w.centre.z) - w.half.z, 0.0f);
    return std::sqrt(dx * dx + dz * dz) - 0.3f;
}

const Wall LONG_WALL{Vec3(0, 1.5f, 0), Vec3(8, 1.5f, 0.2f)};

}  // namespace

TEST(BotHive, IdsCountFromZeroInEveryNewBrain) {
    for (int round = 0; round < 2; ++round) {
        HiveWorld w({});
        EXPECT_EQ(w.add(0, Vec3(0, 0, 0)), 0);
        EXPECT_EQ(w.add(1, Vec3(2, 0, 0)), 1);
        EXPECT_EQ(w.add(0, Vec3(4, 0, 0)), 2);
        EXPECT_EQ(w.hive->bot_count(), 3);
    }
}

// Ordered to a point behind a wall, the bot walks round its end; its capsule never touches it.
TEST(BotHive, WalksRoundAWallToItsMovePoint) {
    HiveWorld w({LONG_WALL});
    int id = w.add(0, Vec3(0, 0, -6));
    w.tree.step(1);
    const Vec3 goal(0, 0, 6);
    w.hive->set_order(id, native::ORDER_MOVE, {goal}, 0.0f);
    float least = 1e9f;
    int reached = -1;
    w.run(60 * 20, [&](int tick) {
        least = std::min(least, clearance(w.pos(id), LONG_WALL));
        if (reached < 0 && flat(w.pos(id), goal) < 1.5f) reached = tick;
    });
    EXPECT_GE(reached, 0) << "ended at " << w.pos(id).x << ", " << w.pos(id).z;
    EXPECT_GT(least, -0.01f) << "the capsule went into the wall";
    EXPECT_FALSE(w.hive->get_path(id).size() > 2) << "there, no path left";
    EXPECT_EQ(w.hive->get_mode(id), BotHive::MODE_IDLE);
}

// A wall of three pieces; blowing out the middle one rebuilds only its ground and the walk
// from one side to the other shrinks to the straight line.
TEST(BotHive, AHoleInAWallOpensTheShorterPath) {
    HiveWorld w({{Vec3(-15.5f, 1.5f, 0), Vec3(14.5f, 1.5f, 0.2f)},
                 {Vec3(0, 1.5f, 0), Vec3(1, 1.5f, 0.2f)},
                 {Vec3(15.5f, 1.5f, 0), Vec3(14.5f, 1.5f, 0.2f)}});
    std::vector<Vec3> before, after;
    ASSERT_TRUE(w.hive->nav().find_path(Vec3(0, 0, -10), Vec3(0, 0, 10), before));
    EXPECT_GT(path_length(before), 2.0f * std::sqrt(30.0f * 30.0f + 10.0f * 10.0f) - 1.0f);
    w.hive->nav_replace(0, native::NavRect{-1.5f, -1, 1.5f, 1}, {});
    EXPECT_EQ(w.hive->nav_areas()[0].boxes.size(), 2u);
    ASSERT_TRUE(w.hive->nav().find_path(Vec3(0, 0, -10), Vec3(0, 0, 10), after));
    EXPECT_LT(path_length(after), 20.5f);
}

TEST(BotHive, RemoteDownAndDeadBotsDoNotMove) {
    HiveWorld w({});
    struct Case {
        const char* what;
        void (*set)(BotHive&, int);
    };
    const Case cases[] = {
        {"remote", [](BotHive& h, int id) { h.set_local(id, false); }},
        {"down", [](BotHive& h, int id) { h.set_down(id, true); }},
        {"dead", [](BotHive& h, int id) { h.set_alive(id, false); }},
    };
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(w.add(0, Vec3(float(i) * 5.0f, 0, 0)));
    int walker = w.add(0, Vec3(20, 0, 0));
    w.run(30);
    for (int i = 0; i < 3; ++i) {
        cases[i].set(*w.hive, ids[size_t(i)]);
        w.hive->set_order(ids[size_t(i)], native::ORDER_MOVE, {Vec3(float(i) * 5.0f, 0, 30)}, 0.0f);
    }
    w.hive->set_order(walker, native::ORDER_MOVE, {Vec3(20, 0, 30)}, 0.0f);
    std::vector<Vec3> start;
    for (int id : ids) start.push_back(w.pos(id));
    w.run(120);
    for (int i = 0; i < 3; ++i) EXPECT_LT(flat(w.pos(ids[size_t(i)]), start[size_t(i)]), 0.01f) << cases[i].what;
    EXPECT_GT(w.pos(walker).z, 3.0f) << "the live local bot walks";
    EXPECT_EQ(w.hive->get_mode(ids[0]), BotHive::MODE_REMOTE);
    EXPECT_EQ(w.hive->get_mode(ids[1]), BotHive::MODE_DOWN);
    EXPECT_EQ(w.hive->get_mode(ids[2]), BotHive::MODE_DEAD);
}

// An enemy in range and in sight draws fire and is spotted; the same behind a wall neither.
TEST(BotHive, FiresAtWhatItSeesNotThroughWalls) {
    for (bool wall : {false, true}) {
        SCOPED_TRACE(wall ? "behind a wall" : "in the open");
        HiveWorld w(wall ? std::vector<Wall>{{Vec3(0, 2, 0), Vec3(30, 2, 0.3f)}} : std::vector<Wall>{});
        int guard = w.add(0, Vec3(0, 0, -10));
        int enemy = w.add(1, Vec3(0, 0, 10));
        w.hive->set_order(guard, native::ORDER_GUARD, {Vec3(0, 0, -10)}, 0.0f);
        w.run(120);
        const int fired = w.count("fire", guard);
        const auto spotted = w.hive->get_spotted(0);
        if (wall) {
            EXPECT_EQ(fired, 0);
            EXPECT_TRUE(spotted.empty());
            continue;
        }
        ASSERT_GT(fired, 0);
        ASSERT_EQ(spotted.size(), 1u);
        EXPECT_LT(flat(spotted[0], w.pos(enemy)), 0.5f);
        for (const HiveEvent& e : w.events) {
            if (e.kind != "fire" || e.bot != guard) continue;
            ASSERT_EQ(e.count, 2);
            EXPECT_LT(flat(e.points[0], w.pos(guard)), 0.5f) << "from its eye";
            EXPECT_LT(flat(e.points[1], w.pos(enemy)), 1.5f) << "at the enemy, within the spread";
        }
        EXPECT_EQ(w.hive->get_mode(guard), BotHive::MODE_FIGHT);
        EXPECT_GT(w.hive->get_pose(guard).raised, 0.5f);
    }
}

// Fighting: an emptied magazine is reloaded; a rocket soldier fires rockets at a crewed
// vehicle; a medic walks to a downed comrade and revives him.
TEST(BotHive, ReloadsFiresRocketsAndRevives) {
    HiveWorld w({});
    int rifle = w.add(0, Vec3(-10, 0, 0));
    native::HiveWeapon small;
    small.range = 100.0f;
    small.mag = 3;
    small.reload = 0.5f;
    small.automatic = true;
    w.hive->set_weapon(rifle, small);
    int rocket = w.add(0, Vec3(10, 0, 0));
    native::HiveWeapon launcher;
    launcher.range = 100.0f;
    launcher.rocket = true;
    launcher.reload = 2.0f;
    w.hive->set_weapon(rocket, launcher);
    int medic = w.add(1, Vec3(0, 0, 60));
    w.hive->set_role(medic, native::ROLE_MEDIC);
    native::HiveWeapon pistol;
    pistol.range = 10.0f;  // sees no one: nothing keeps him from his comrade
    w.hive->set_weapon(medic, pistol);
    int hurt = w.add(1, Vec3(6, 0, 60));
    w.hive->set_down(hurt, true);
    native::HiveActor truck;
    truck.id = 777;
    truck.pos = Vec3(0, 0, 30);
    truck.side = 1;
    truck.key = -100;
    truck.height = 2.5f;
    truck.person = false;
    truck.vehicle = true;
    truck.seat_vehicle = 777;
    w.run(60 * 4, [&](int) { w.hive->set_actors({truck}); });
    EXPECT_GT(w.count("fire", rifle), 3);
    EXPECT_GE(w.count("reload", rifle), 1);
    EXPECT_GE(w.count("rocket", rocket), 1);
    EXPECT_EQ(w.count("fire", rocket), 0);
    ASSERT_GE(w.count("revive", medic), 1);
    for (const HiveEvent& e : w.events) {
        if (e.kind == "revive") {
            EXPECT_EQ(e.other, hurt);
        }
    }
    EXPECT_LT(flat(w.pos(medic), w.pos(hurt)), BotHive::REVIVE_REACH + 0.1f);
}

// The same patrol ordered again every second: the bot goes on round, it never starts over.
TEST(BotHive, ARepeatedOrderKeepsPatrolProgress) {
    HiveWorld w({});
    int id = w.add(0, Vec3(0, 0, 0));
    const std::vector<Vec3> route{Vec3(0, 0, 0), Vec3(15, 0, 0), Vec3(15, 0, 15), Vec3(0, 0, 15)};
    w.hive->set_order(id, native::ORDER_PATROL, route, 3.0f);
    std::vector<int> corners;
    w.run(60 * 30, [&](int tick) {
        if (tick % 60 == 0) w.hive->set_order(id, native::ORDER_PATROL, route, 3.0f);
        for (int c = 0; c < 4; ++c)
            if (flat(w.pos(id), route[size_t(c)]) < 2.5f && (corners.empty() || corners.back() != c))
                corners.push_back(c);
    });
    // Round the route in order: 0, 1, 2, 3, 0, 1...
    ASSERT_GE(corners.size(), 6u);
    for (size_t i = 1; i < corners.size(); ++i) EXPECT_EQ(corners[i], (corners[i - 1] + 1) % 4) << i;
    EXPECT_EQ(w.hive->get_order(id), native::ORDER_PATROL);
}

// Two bots walking head-on to each other's place pass without walking through each other.
TEST(BotHive, TheCrowdKeepsBotsApart) {
    HiveWorld w({});
    int a = w.add(0, Vec3(0, 0, -10)), b = w.add(0, Vec3(0.2f, 0, 10));
    w.hive->set_order(a, native::ORDER_MOVE, {Vec3(0, 0, 10)}, 0.0f);
    w.hive->set_order(b, native::ORDER_MOVE, {Vec3(0, 0, -10)}, 0.0f);
    float least = 1e9f;
    w.run(60 * 12, [&](int) { least = std::min(least, flat(w.pos(a), w.pos(b))); });
    EXPECT_GT(least, 0.55f);
    EXPECT_LT(flat(w.pos(a), Vec3(0, 0, 10)), 1.5f);
    EXPECT_LT(flat(w.pos(b), Vec3(0, 0, -10)), 1.5f);
}

// Same set-up, same orders: the same walk to the last bit.
TEST(BotHive, TheSameInputsGiveTheSameWalks) {
    auto walk = [] {
        HiveWorld w({LONG_WALL, {Vec3(20, 1.5f, 10), Vec3(2, 1.5f, 2)}});
        std::vector<Vec3> out;
        for (int i = 0; i < 6; ++i) {
            int id = w.add(i % 2, Vec3(float(i) * 3.0f - 8.0f, 0, -12));
            w.hive->set_order(id, native::ORDER_MOVE, {Vec3(20, 0, 20)}, 4.0f);
        }
        w.run(600, [&](int tick) {
            if (tick % 50 == 0)
                for (size_t i = 0; i < w.bodies.size(); ++i) out.push_back(w.pos(int(i)));
        });
        return out;
    };
    EXPECT_EQ(walk(), walk());
}

// Under fire, a bot runs to the nearest tree or bush that then stands between it and the
// shooter, crouches there and fights from it; with nothing near it stays where it is.
TEST(BotHive, UnderFireItTakesCoverBehindAPlantFacingTheShooter) {
    struct Plant {
        float x, z, radius;
        bool solid;
    };
    struct Case {
        const char* what;
        bool sees;  // the shooter is in its range; else it only feels the shots
        std::vector<Plant> plants;
        int expect;  // the plant it ends behind, -1 none
        float shooter_z = -40.0f;
    };
    const Case cases[] = {
        {"the near tree, not the far bush", true, {{6, -3, 0.4f, true}, {-14, 4, 0.8f, false}, {0, 40, 0.4f, true}}, 0},
        {"a bush behind it", false, {{2, 8, 0.8f, false}, {60, 0, 0.4f, true}}, 0},
        {"a tree by the shooter is no cover", true, {{1, -19, 0.4f, true}}, -1, -20.0f},
        {"too far to run to", false, {{0, 35, 0.4f, true}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Vec3 shooter_at(0, 0, c.shooter_z);
        HiveWorld w({});
        auto field = std::make_shared<native::VegScatter>();
        for (const Plant& p : c.plants) field->cover().add({p.x, p.z, 0.0f, 1.0f}, p.radius, p.solid);
        w.hive->set_cover(field);
        int bot = w.add(0, Vec3(0, 0, 0));
        w.hive->set_order(bot, native::ORDER_GUARD, {Vec3(0, 0, 0)}, 0.0f);
        int shooter = w.add(1, shooter_at);
        native::HiveWeapon w_short;
        w_short.range = c.sees ? 100.0f : 10.0f;
        w.hive->set_weapon(bot, w_short);
        w.hive->set_weapon(shooter, w_short);
        const Vec3 start = w.pos(bot);
        bool covered_mode = false;
        int fired_in_cover = 0;
        size_t seen_events = 0;
        w.run(60 * 12, [&](int tick) {
            if (!c.sees && tick % 60 == 0) w.hive->notify_hit(bot, shooter_at + Vec3(0, 1.3f, 0));
            covered_mode = covered_mode || w.hive->get_mode(bot) == BotHive::MODE_COVER;
            for (; seen_events < w.events.size(); ++seen_events) {
                const HiveEvent& e = w.events[seen_events];
                if (e.kind == "fire" && e.bot == bot && w.hive->bot(bot)->cover_in) ++fired_in_cover;
            }
        });
        const Vec3 end = w.pos(bot);
        if (c.expect < 0) {
            EXPECT_FALSE(covered_mode);
            EXPECT_LT(flat(end, start), 0.5f);
            continue;
        }
        const Plant& p = c.plants[size_t(c.expect)];
        EXPECT_TRUE(covered_mode);
        EXPECT_TRUE(w.hive->bot(bot)->cover_in);
        // The plant stands on the line from the bot to the shooter, just short of the bot.
        const eng::Vec2 e2(end.x, end.z), s2(shooter_at.x, shooter_at.z), p2(p.x, p.z);
        const eng::Vec2 to = glm::normalize(s2 - e2);
        const float along = glm::dot(p2 - e2, to);
        const float off = glm::length((p2 - e2) - to * along);
        EXPECT_GT(along, 0.0f) << "the plant is on the shooter's side";
        EXPECT_LT(along, p.radius + 1.5f) << "the bot is right behind it";
        EXPECT_LT(off, p.radius + 0.6f) << "the plant is in the line of fire";
        EXPECT_GT(w.hive->get_pose(bot).stance, 0.5f) << "low in cover";
        if (c.sees) {
            EXPECT_GT(fired_in_cover, 0) << "it fights from cover";
        }
    }
}
