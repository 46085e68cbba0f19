// Grenades, rockets, guided missiles, tank shells, flares and smoke in a small headless
// world: the ground, a wall, a truck and a soldier; every subsystem a burst reaches is a fake
// that writes what it was told.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node_ref.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/physics/character_body.h"
#include "engine/physics/rigid_body.h"
#include "game/combat/damage.h"
#include "game/combat/flares.h"
#include "game/combat/grenade.h"
#include "game/combat/guided_missile.h"
#include "game/combat/hit_routing.h"
#include "support/fake_damageables.h"
#include "support/fake_net_link.h"
#include "game/combat/projectiles.h"
#include "game/combat/rocket.h"
#include "game/combat/smoke_screen.h"
#include "game/combat/tank_shell.h"
#include "game/combat/weapons.h"
#include "game/app/main_scene.h"
#include "game/core/world.h"
#include "game/player/player.h"
#include "game/player/vitals.h"

using eng::Vec3;
using game::Flares;
using game::Grenade;
using game::GuidedMissile;
using game::HitRouting;
using game::Projectiles;
using game::Rocket;
using game::SmokeScreen;
using game::TankShell;
using game::Weapons;

namespace {

// Seconds in one tick. Tests hand it to step() when they drive a projectile themselves, and
// multiply tick counts by it to compare a flight with a time in seconds.
constexpr double TICK = 1.0 / 60.0;

// One decimal is enough to tell the amounts apart and lets them be compared as text: 42.5 is
// logged as "42.5", 400 as "400.0".
std::string f1(float v) { return eng::strfmt("%.1f", {double(v)}); }

// One call of the people fake's blast handler. Blasts on people are kept as numbers, because the
// tests check position, radius and damage with tolerances.
struct Blast {
    Vec3 pos;
    float radius, dmg;
};

// The world a test runs in, together with what its fakes were told. The handlers set in fakes()
// capture this object's address, so a Field has to stay where it was built; the tests hold it as a
// local variable.
struct Field {
    eng::SceneTree tree;
    game::MainScene* main = nullptr;
    HitRouting* routing = nullptr;
    using Kind = game::Damageable::Kind;
    fakes::Damageable people{Kind::Person}, vehicles{Kind::Vehicle}, buildings{Kind::Building}, trees{Kind::Tree};
    fakes::Effects effects;
    fakes::NetLink* net = nullptr;
    // What the vehicle, building and tree fakes were told, as text and in the order of the calls,
    // so a test can compare a whole burst with a list. Blasts on people go into blasts instead and
    // never show up here.
    std::vector<std::string> calls;
    std::vector<Blast> blasts;
    std::vector<Vec3> scorch_normals;
    eng::StaticBody* ground = nullptr;
    eng::StaticBody* wall = nullptr;
    eng::RigidBody* truck = nullptr;
    eng::CharacterBody* soldier = nullptr;
    // Read through a handler at the moment the link is asked, so a test can switch it on after the
    // world is built. While it is false a launch is made as if offline.
    bool online = false;
    std::vector<std::pair<std::string, eng::Variant>> sent;

    std::string name(eng::Node* n) const { return n ? n->name() : "none"; }

    // Builds the world in a fixed order: the scene and its stages, the bodies, the fakes, then one
    // tick. The fakes come after the wall because the building fake recognises it by its pointer.
    explicit Field(bool with_player = false) {
        eng::Log::set_console(false);
        game::MainScene::Hooks hooks;
        hooks.stages = [with_player](std::vector<game::WorldStage>& t) {
            // The inner predicate returns true for a stage to be dropped. What remains is
            // "bullets" and "projectiles", and with a player also "player" and "vitals", which the
            // flash bang test needs.
            std::erase_if(t, [with_player](const game::WorldStage& s) {
                bool soldier = with_player && (s.key == "player" || s.key == "vitals");
                return s.key != "bullets" && s.key != "projectiles" && !soldier;
            });
        };
        main = tree.root()->add<game::MainScene>(game::Switches::parse({"--mode=real"}), hooks);
        // The scene may need several ticks to become ready, and the routing fetched below comes
        // from its world. The bound of 100 keeps a scene that never gets ready from hanging the
        // run.
        for (int i = 0; i < 100 && !main->ready(); ++i) tree.step(1);
        eng::Log::set_console(true);
        routing = &main->world().get<HitRouting>();
        // A fixed seed, so that what is drawn from it, such as the missile's chance to take a
        // flare, comes out the same on each run.
        Projectiles::state(main)->seed = 12345u;

        ground = main->add<eng::StaticBody>("Ground");
        // A plane: small balls settle into the face of a huge box.
        ground->add_shape(eng::Shape::plane());
        // Lanes along +x: the wall at z 40, the truck at z 10, the soldier at z 0.
        wall = main->add<eng::StaticBody>("Hangar");
        // The sizes are full edges: this wall is 0.4 m thick around x 40, so its near face stands
        // at x 39.8, and it covers z 37 to 43 and y 0 to 6.
        wall->add_shape(eng::Shape::box(Vec3(0.4f, 6, 6)), eng::Transform(Vec3(40, 3, 40)));
        truck = main->add<eng::RigidBody>("Truck");
        truck->add_shape(eng::Shape::box(Vec3(2, 2, 2)));
        truck->set_collision_layer(4);
        // With no mask and no gravity the truck neither reacts to the ground nor falls, so its
        // near side stays at x 39, the figure the burst positions are worked out from.
        truck->set_collision_mask(0);
        truck->set_gravity_scale(0);
        truck->set_mass(3000);
        truck->set_meta("damage", std::string("Damage"));
        // The truck is tied to the vehicle fake as a single body. The people, building and tree
        // fakes are put in as whole kinds in fakes().
        main->world().get<game::Damageables>().add_body(truck, &vehicles);
        // Held in place: the blasts' pushes would carry it off the lane.
        truck->set_freeze(true);
        truck->set_position(Vec3(40, 1.5f, 10));
        soldier = main->add<eng::CharacterBody>("Soldier");
        // Raised by half its height, so that the body's origin is at the soldier's feet and he can
        // be placed at y 0.
        soldier->add_shape(eng::Shape::capsule(0.4f, 1.8f), eng::Transform(Vec3(0, 0.9f, 0)));
        soldier->set_collision_layer(8);
        soldier->set_position(Vec3(40, 0.0f, 0));
        fakes();
        tree.step(1);
    }

    // Connects the fakes to the world. Handlers that need no answer just record; the building
    // fake's claim also decides whether a struck body counts as a building at all.
    void fakes() {
        HitRouting& r = *routing;
        // The lambdas below that capture by value take their own copy of this one, so they go on
        // working after this function has returned; the copy still writes to this Field's list.
        auto log = [this](std::string s) { calls.push_back(std::move(s)); };
        people.blast = [this](const Vec3& p, float rad, float dmg) { blasts.push_back({p, rad, dmg}); };
        vehicles.hit = [=, this](const game::Damageable::Hit& h) {
            // Causes other than Blast all come out as "shot", so the log shows whether damage was
            // booked as an explosion, not which weapon dealt it.
            const char* kind = h.cause == game::Damageable::Cause::Blast ? "blast" : "shot";
            log("vehicles.hit " + name(h.body) + " " + f1(h.amount) + " " + kind);
        };
        // Just the wall is claimed, as building 3. That number comes back in the expected
        // "buildings.hole 3" and "buildings.damage 3" lines; the ground gets no claim and so no
        // building damage.
        buildings.claim = [this](const eng::Node* c, int) -> std::optional<int> {
            if (c != wall) return std::nullopt;
            return 3;
        };
        buildings.hit = [=](const game::Damageable::Hit& h) {
            log("buildings.damage " + std::to_string(h.part) + " " + f1(h.amount));
        };
        buildings.hole = [=](int b, const Vec3&, const Vec3&, float radius) {
            log("buildings.hole " + std::to_string(b) + " " + f1(radius));
        };
        // The damage is left out of the line on purpose of comparison: a "trees.blast 6.0" entry
        // tells that trees were offered the burst and with what radius, nothing about its
        // strength.
        trees.blast = [=](const Vec3&, float rad, float) { log("trees.blast " + f1(rad)); };
        fakes::stand_in(main->world().get<game::Damageables>(), {&people, &buildings, &trees});
        effects.scorched = [this](const Vec3& n) { scorch_normals.push_back(n); };
        // The routing keeps a plain pointer to this member, so the fake has to exist for as long
        // as bursts may be routed.
        r.effects_seam = &effects;
        net = fakes::NetLink::install(main->world());
        net->fake.online = [this] { return online; };
        net->fake.queue_fx = [this](const std::string& kind, eng::Variant rec) { sent.emplace_back(kind, std::move(rec)); };
    }

    void step(int n = 1) { tree.step(n); }

    // Forgets what the fakes were told, so that the next burst is judged alone. The records in
    // sent are kept: the launch test counts them over its whole length.
    void clear() {
        calls.clear();
        blasts.clear();
        scorch_normals.clear();
    }

    // Ticks until the node is gone (at most `most`); the ticks it took.
    template <class T>
    int until_gone(T* node, int most = 2000) {
        // A projectile frees itself at the end of its flight, so the raw pointer must not be read
        // after a step. The reference notices when the node is gone. A result equal to most can
        // mean that it was still there.
        eng::NodeRef<T> ref(node);
        int n = 0;
        while (ref.valid() && n < most) {
            step();
            ++n;
        }
        return n;
    }
};

}  // namespace

// Drives each rocket by calling its step() directly, so the ticks counted are exactly the ticks
// flown, and checks in turn launch speed, acceleration, gravity and the burst at the end of its
// life.
TEST(Projectiles, RocketFlightMatchesItsTable) {
    Field f;
    struct Case {
        const char* what;
        bool heavy;
        Vec3 carrier;
        float start, top, reach;  // speed at launch, top speed, seconds to reach it
    };
    // The time to top speed is the speed still to gain over the thrust: 330 / 200 = 1.65 s, or 99
    // ticks, for the light rocket and 150 / 120 = 1.25 s, or 75 ticks, for the heavy one.
    const Case cases[] = {
        {"light from rest", false, Vec3(0), 90, 420, (420 - 90) / 200.0f},
        {"heavy from a helicopter at 50 m/s", true, Vec3(0, 0, -50), 110, 260, (260 - 110) / 120.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // High above the ground, so nothing stops it before its life ends.
        Rocket* r = Rocket::launch(f.main, Vec3(0, 3000, 0), Vec3(0, 0, -1), c.carrier, c.heavy, {});
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(glm::length(r->vel), c.start, 0.01f);
        int ticks = 0;
        // The 0.01 absorbs rounding just under the top speed, and the 600 ticks end the loop for a
        // rocket that never reaches it. The time check then fails instead of the test hanging.
        while (glm::length(r->vel) < c.top - 0.01f && ticks < 600) {
            r->step(TICK);
            ++ticks;
        }
        EXPECT_NEAR(ticks * TICK, c.reach, 1.5 * TICK);
        // Gravity bends it at 2.5 m/s^2, nothing more.
        float drop = r->vel.y;
        // Gravity already acted during the climb to top speed, so the check is on the change over
        // these 60 ticks, which make one second: 2.5 m/s^2 for 1 s is -2.5 m/s.
        for (int i = 0; i < 60; ++i) r->step(TICK);
        EXPECT_NEAR(r->vel.y - drop, -2.5f, 0.05f);
        EXPECT_LE(glm::length(r->vel), c.top + 1.0f);
        // Its life ends in the air: it bursts where it is.
        f.clear();
        // step() returns false once the flight is over, and the node may then be gone. The
        // reference is therefore asked first, and last keeps the position after the latest step
        // that still returned true.
        eng::NodeRef<Rocket> ref(r);
        Vec3 last = r->global_position();
        while (ref.valid() && ref->step(TICK)) last = ref->global_position();
        ASSERT_EQ(f.blasts.size(), 1u);
        // Launched at 3000 m, so a burst above 2000 m cannot have come from the ground.
        EXPECT_GT(f.blasts[0].pos.y, 2000.0f);
        EXPECT_NEAR(f.blasts[0].radius, c.heavy ? 13.0f : 6.0f, 1e-4f);
        EXPECT_NEAR(f.blasts[0].dmg, c.heavy ? 420.0f : 85.0f, 1e-4f);
        EXPECT_LT(glm::length(f.blasts[0].pos - last), 500.0f);
        f.step();
    }
}

// Fires one rocket down a lane at each kind of target and compares the calls with the expected
// list, order included: the direct hit comes before the burst's share, and the trees are told
// last.
TEST(Projectiles, RocketsBurstByWhatTheyStrike) {
    Field f;
    struct Case {
        const char* what;
        Vec3 from, dir;
        bool heavy, remote;
        std::vector<std::string> want;
        bool normal;  // the burst takes the surface's normal (scorch laid along it)
    };
    // Direct damage is a part of the burst's: 51 is 0.6 of the light rocket's 85 on the truck,
    // while the wall takes half, 42.5 of 85 or 210 of 420. The truck's second entry is its share
    // of the blast at 1.3 m from its centre, where a linear falloff over 6 m gives 66.6. A remote
    // copy leaves vehicles, buildings and trees untouched, so its list is empty.
    const Case cases[] = {
        {"ground", Vec3(0, 5, 60), Vec3(0.6f, -0.8f, 0), false, false, {"trees.blast 6.0"}, true},
        {"truck", Vec3(0, 1.5f, 10), Vec3(1, 0, 0), false, false,
         {"vehicles.hit Truck 51.0 shot", "vehicles.hit Truck 66.*", "trees.blast 6.0"},
         false},
        {"wall, light", Vec3(0, 3, 40), Vec3(1, 0, 0), false, false, {"buildings.hole 3 1.3", "buildings.damage 3 42.5", "trees.blast 6.0"}, false},
        {"wall, heavy", Vec3(0, 3, 40), Vec3(1, 0, 0), true, false, {"buildings.hole 3 2.6", "buildings.damage 3 210.0", "trees.blast 13.0"}, false},
        {"soldier", Vec3(0, 1.0f, 0), Vec3(1, 0, 0), false, false, {"trees.blast 6.0"}, false},
        {"remote copy on the truck", Vec3(0, 1.5f, 10), Vec3(1, 0, 0), false, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.clear();
        Rocket* r = Rocket::launch(f.main, c.from, c.dir, Vec3(0), c.heavy, {}, c.remote);
        ASSERT_NE(r, nullptr);
        // At 90 m/s or more the 40 m lane takes less than half a second, so 200 ticks leave ample
        // room and still end well before a stray rocket would stall the test.
        f.until_gone(r, 200);
        // A want ending in '*' matches by its beginning (the blast's share by distance).
        ASSERT_EQ(f.calls.size(), c.want.size()) << eng::Variant(eng::Variant::Array(f.calls.begin(), f.calls.end())).to_text();
        for (size_t i = 0; i < c.want.size(); ++i) {
            const std::string& w = c.want[i];
            // back() on an empty string is undefined, so emptiness is tested first.
            if (!w.empty() && w.back() == '*')
                EXPECT_EQ(f.calls[i].substr(0, w.size() - 1), w.substr(0, w.size() - 1));
            else
                EXPECT_EQ(f.calls[i], w);
        }
        // Holds for the remote case too, whose list of calls is empty: the blast on people is
        // passed on once, whether the rocket is the shooter's own or a copy.
        ASSERT_EQ(f.blasts.size(), 1u) << "people are hurt by every copy";
        if (c.normal) {
            ASSERT_FALSE(f.scorch_normals.empty());
            EXPECT_GT(f.scorch_normals[0].y, 0.99f) << "the ground's normal";
            EXPECT_NEAR(f.blasts[0].pos.y, 0.0f, 0.05f) << "on the surface";
        } else {
            // 0.3 m back along the flight from where it struck.
            EXPECT_TRUE(f.scorch_normals.empty() || f.scorch_normals[0].y > 0.99f);
            // A loose bound that fits all the targets: the burst must lie short of the bodies'
            // centres at x 40. The exact 0.3 m is checked below on the truck alone.
            EXPECT_LT(f.blasts[0].pos.x, c.from.x + 40.0f);
        }
    }
    // The truck's side is at x 39: the burst stands 0.3 m in front of it.
    f.clear();
    f.until_gone(Rocket::launch(f.main, Vec3(0, 1.5f, 10), Vec3(1, 0, 0), Vec3(0), false, {}), 200);
    ASSERT_EQ(f.blasts.size(), 1u);
    EXPECT_NEAR(f.blasts[0].pos.x, 38.7f, 0.05f);
}

// Covers a shell's three ends: a miss that just disappears, a tree trunk, and a vehicle's hull.
TEST(Projectiles, ShellsFallTheirWayAndStopInTrunks) {
    Field f;
    // A miss: full gravity, freed after 7 s without a burst.
    TankShell* s = TankShell::fire(f.main, Vec3(0, 5000, 0), Vec3(0, 0, -2), Vec3(3, 0, 0), {});
    ASSERT_NE(s, nullptr);
    // The direction passed in has length 2, yet the speed gained is 520 m/s, so it is normalised
    // first. The carrier's 3 m/s is added on top and has to be taken off before comparing.
    EXPECT_NEAR(glm::length(s->vel - Vec3(3, 0, 0)), 520.0f, 0.01f) << "the direction is only a way";
    for (int i = 0; i < 60; ++i) s->step(TICK);
    EXPECT_NEAR(s->vel.y, -9.8f, 0.01f);
    f.clear();
    int ticks = f.until_gone(s, 1000);
    // The 60 ticks stepped by hand above belong to the same 7 s and are added back. In that time
    // the shell falls about 240 m, so from 5000 m it never meets the ground.
    EXPECT_NEAR((ticks + 60) * TICK, 7.0, 3 * TICK);
    EXPECT_TRUE(f.blasts.empty()) << "no burst for a miss";

    // A trunk 30 m down the lane: only the tree takes it; a remote copy bursts there too
    // but leaves it standing.
    f.trees.on_ray = [&f](const Vec3& a, const Vec3& b, float dmg) -> std::optional<Vec3> {
        // The fake trunk is the plane x = 30: a ray that does not span it misses. For example, a
        // step from x 26 to x 34.7 hits, one from 34.7 to 43 does not.
        if (std::max(a.x, b.x) < 30.0f || std::min(a.x, b.x) > 30.0f) return std::nullopt;
        // The trunk is reported as struck whatever the damage, but logged as hit for damage above
        // zero alone. That is how the remote shell can stop here and still leave no line in the
        // log.
        if (dmg > 0.0f) f.calls.push_back("trees.hit palm_a " + f1(dmg));
        return Vec3(30, a.y, 50);
    };
    for (bool remote : {false, true}) {
        SCOPED_TRACE(remote ? "remote" : "local");
        f.clear();
        f.until_gone(TankShell::fire(f.main, Vec3(0, 2, 50), Vec3(1, 0, 0), Vec3(0), {}, remote), 100);
        // A remote blast fells nothing either.
        std::vector<std::string> want;
        if (!remote) want = {"trees.hit palm_a 400.0", "trees.blast 6.0"};
        EXPECT_EQ(f.calls, want);
        ASSERT_EQ(f.blasts.size(), 1u);
        // At a trunk the burst sits on the point the ray returned, without the 0.3 m step back
        // that a vehicle's hull gets.
        EXPECT_NEAR(f.blasts[0].pos.x, 30.0f, 0.01f);
    }
    // The fake trunk looks at x and not at z, so left in place it would also stop the next shell
    // at x 30, before it reaches the truck on its own lane.
    f.trees.on_ray = nullptr;
    // A shell on the truck: 700 on the hull and the burst in front of it, not on it.
    f.clear();
    f.until_gone(TankShell::fire(f.main, Vec3(0, 1.5f, 10), Vec3(1, 0, 0), Vec3(0), {}), 100);
    // Unlike a rocket's direct hit, a shell's is booked as a blast. The second amount is the
    // burst's 240 scaled for 1.3 m, the distance from the burst at x 38.7 to the truck's centre at
    // x 40.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"vehicles.hit Truck 700.0 blast",
                                                 "vehicles.hit Truck " + f1(240 * Weapons::blast_factor(1.3f, 6)) + " blast",
                                                 "trees.blast 6.0"}));
    ASSERT_EQ(f.blasts.size(), 1u);
    EXPECT_NEAR(f.blasts[0].pos.x, 38.7f, 0.05f);
}

// Follows a thrown grenade tick by tick through the soldier, onto the ground and up to its burst,
// then repeats the fuse with an id that names no grenade.
TEST(Projectiles, GrenadesBounceUntilTheirFuseAndPassThroughPeople) {
    Field f;
    // A frag grenade thrown at the soldier's lane flies through him and bounces on the sand.
    Grenade* g = Grenade::throw_(f.main, "grenade_frag", Vec3(37, 1.0f, 0), Vec3(6, 2, 0), {});
    ASSERT_NE(g, nullptr);
    f.clear();
    eng::NodeRef<Grenade> ref(g);
    bool rose_after_landing = false, landed = false;
    float low = 10.0f;
    int ticks = 0;
    Vec3 last(0.0f);
    while (ref.valid() && ticks < 400) {
        // Read before the step, because the grenade may burst and be gone during it. After the
        // loop last holds the position one tick before the burst.
        last = ref->global_position();
        low = std::min(low, last.y);
        float vy = ref->linear_velocity().y;
        if (last.y < 0.08f) landed = true;
        // The throw itself starts upward at 2 m/s, so a rising speed counts as a bounce only once
        // the grenade has been seen near the ground.
        if (landed && vy > 0.3f) rose_after_landing = true;
        f.step();
        ++ticks;
    }
    EXPECT_NEAR(ticks * TICK, 3.0, 2 * TICK) << "the catalogue's fuse";
    EXPECT_GT(low, -0.1f) << "it never sinks into the ground";
    EXPECT_TRUE(rose_after_landing) << "it bounces";
    // He stands at x 40 with a radius of 0.4 m. The grenade starts at x 37 with 6 m/s, reaches him
    // after about half a second at chest height or lower, and could not get past 41 if he stopped
    // it.
    EXPECT_GT(last.x, 41.0f) << "it passed through the soldier";
    ASSERT_EQ(f.blasts.size(), 1u);
    EXPECT_NEAR(f.blasts[0].radius, 8.0f, 1e-4f);
    EXPECT_NEAR(f.blasts[0].dmg, 160.0f, 1e-4f);
    // The burst is set 0.3 m above the grenade, which by then lies on the ground.
    EXPECT_NEAR(f.blasts[0].pos.y, last.y + 0.3f, 0.1f);

    // An id that is no grenade goes after the default fuse, doing nothing.
    f.clear();
    int n = f.until_gone(Grenade::throw_(f.main, "no_such_grenade", Vec3(0, 0.2f, -30), Vec3(0), {}), 400);
    EXPECT_NEAR(n * TICK, 3.0, 2 * TICK);
    EXPECT_TRUE(f.blasts.empty());
    EXPECT_TRUE(f.calls.empty());
}

// Checks the blinding time as plain arithmetic, with no world: time times falloff times facing.
TEST(Projectiles, FlashBangBlindsByDistanceFacingAndRange) {
    struct Case {
        const char* what;
        float d;
        Vec3 forward;
        float want;
    };
    const Vec3 to(0, 0, -1);
    // With 4.5 s at a range of 16 m, the falloff at 10 m is 1 - 10/16 = 0.375, giving 1.69 s, and
    // looking away leaves 0.3 of that, 0.51 s. At 15.9 m the falloff would be 0.006, so the floor
    // of 0.2 takes over and gives 0.9 s. Past 16 m the floor no longer applies and the time is
    // zero.
    const Case cases[] = {
        {"10 m, looking at it", 10, Vec3(0, 0, -1), 4.5f * 0.375f},
        {"10 m, looking away", 10, Vec3(0, 0, 1), 4.5f * 0.375f * 0.3f},
        {"at the edge of range: the floor of 0.2", 15.9f, Vec3(0, 0, -1), 4.5f * 0.2f},
        {"beyond range", 16.5f, Vec3(0, 0, -1), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(Grenade::blind_time(c.d, 16, 4.5f, Grenade::facing(c.forward, to)), c.want, 0.005f);
    }
    EXPECT_FLOAT_EQ(Grenade::facing(Vec3(0), to), 1.0f) << "no camera: full facing";
}

// Uses the real player and vitals stages. The first flash has to blind; each later one changes one
// condition and must leave the count at one.
TEST(Projectiles, FlashBangSparesThePlayerBehindCoverOrDead) {
    Field f(true);
    game::Player* p = f.main->world().player.get();
    game::Vitals* v = game::Vitals::current(f.main);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(v, nullptr);
    p->place(Vec3(0, 0.1f, 100), 0.0f);
    f.step();
    std::vector<float> blinds;
    Projectiles::state(f.main)->blinded.connect([&blinds](float s) { blinds.push_back(s); });
    Vec3 eye = p->global_position() + Vec3(0, game::Player::EYE, 0);
    // 10 m out on open ground (no camera: full facing).
    Grenade::flash_bang(f.main, eye + Vec3(0, -eye.y + 0.05f, -10), 16, 4.5f);
    ASSERT_EQ(blinds.size(), 1u);
    // The distance runs from the eye to the flash near the ground, so it is the slant and not the
    // 10 m along the ground. No facing factor appears, since without a camera it is 1.
    EXPECT_NEAR(blinds[0], 4.5f * (1.0f - std::hypot(10.0f, eye.y - 0.05f) / 16.0f), 0.01f);
    // A wall between them.
    auto* cover = f.main->add<eng::StaticBody>("Cover");
    // The box stands at z 95, halfway between the player at 100 and the flash at 90, and its top
    // at 4 m is above the eye, so it cuts the sight line. The flash is within range, which leaves
    // the cover as the reason for sparing him.
    cover->add_shape(eng::Shape::box(Vec3(4, 4, 0.3f)), eng::Transform(Vec3(0, 2, 95)));
    f.step();
    Grenade::flash_bang(f.main, Vec3(0, 0.05f, 90), 16, 4.5f);
    EXPECT_EQ(blinds.size(), 1u) << "cover protects";
    // Removed, and a tick run, so that the cover cannot be what spares the player in the checks
    // that follow.
    cover->queue_free();
    f.step();
    // Beyond its range, and on a dead player.
    Grenade::flash_bang(f.main, Vec3(0, 0.05f, 80), 16, 4.5f);
    EXPECT_EQ(blinds.size(), 1u);
    // The last flash is 5 m away with nothing between, which would blind a living player; death
    // alone has to prevent it.
    v->dead = true;
    Grenade::flash_bang(f.main, Vec3(0, 0.05f, 95), 16, 4.5f);
    EXPECT_EQ(blinds.size(), 1u);
}

// Goes from the static aiming helpers to whole flights: a crossing target, a target beside flares,
// and a target that is freed under way.
TEST(Projectiles, GuidedMissileAimsTurnsAndTakesTheFlare) {
    Field f;
    // These targets lie at height 0, so the y that comes back is pure loft: 150 m at 1000 m, where
    // the cap holds, and 70 m at 200 m, where it does not yet.
    EXPECT_NEAR(GuidedMissile::aim_at(Vec3(0), Vec3(1000, 0, 0)).y, 150.0f, 1e-3f) << "lofted, capped at 150 m";
    EXPECT_NEAR(GuidedMissile::aim_at(Vec3(0), Vec3(200, 0, 0)).y, 70.0f, 1e-3f);
    EXPECT_NEAR(GuidedMissile::aim_at(Vec3(0), Vec3(100, 5, 0)).y, 5.0f, 1e-3f) << "near: the centre itself";

    // The aim point weighs the boxes by volume; boxes of no volume count for nothing.
    auto* box = f.main->add<eng::StaticBody>("Target");
    box->set_position(Vec3(500, 0, 500));
    box->add_shape(eng::Shape::box(Vec3(1, 1, 1)), eng::Transform(Vec3(0, 1, 0)));
    // Twice the volume of the first box and 3 m further along x, so the weighted centre is (1 *
    // 500 + 2 * 503) / 3 = 502. A plain mean of the two would give 501.5.
    box->add_shape(eng::Shape::box(Vec3(2, 1, 1)), eng::Transform(Vec3(3, 1, 0)));
    box->set_collision_layer(0);
    f.step();
    EXPECT_NEAR(GuidedMissile::center_of(box).x, 502.0f, 1e-3f);
    auto* bare = f.main->add<eng::Node3D>("Bare");
    bare->set_position(Vec3(5, 2, 5));
    // A node without shapes has no boxes to weigh; its centre is then taken 1 m above its origin,
    // here 2 + 1 = 3.
    EXPECT_NEAR(GuidedMissile::center_of(bare).y, 3.0f, 1e-4f);

    // Homing on a target crossing at 30 m/s, 400 m out: never turning faster than 2.2 rad/s.
    auto* tgt = f.main->add<eng::Node3D>("Jeep");
    tgt->set_position(Vec3(400, 2, -60));
    GuidedMissile* m = GuidedMissile::launch(f.main, Vec3(0, 2, 0), Vec3(1, 0.1f, 0), tgt, {});
    ASSERT_NE(m, nullptr);
    eng::NodeRef<GuidedMissile> ref(m);
    Vec3 dir = glm::normalize(m->vel);
    float closest = 1e9f, worst_turn = 0.0f;
    // 14 s of ticks, the missile's whole life, so running out of the loop means that it never
    // arrived.
    for (int i = 0; i < 14 * 60 && ref.valid(); ++i) {
        tgt->set_position(tgt->position() + Vec3(0, 0, 30 * TICK));
        // Measured before the step, since the step may end the flight and the missile must not be
        // read after that.
        closest = std::min(closest, glm::length(GuidedMissile::center_of(tgt) - m->global_position()));
        if (!m->step(TICK)) break;
        Vec3 d = glm::normalize(m->vel);
        // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN,
        // so it is clamped. The limit checked below is 2.2 / 60, about 0.037 rad in one tick.
        worst_turn = std::max(worst_turn, std::acos(std::clamp(glm::dot(d, dir), -1.0f, 1.0f)));
        dir = d;
    }
    EXPECT_LT(closest, 4.0f) << "it reaches the moving target";
    EXPECT_LE(worst_turn, 2.2f * float(TICK) + 1e-4f);
    f.step();

    // A salvo of flares burning beside the target lures it for good.
    tgt->set_position(Vec3(800, 2, 0));
    Flares::burst(f.main, Vec3(790, 30, 0), Vec3(0), Vec3(0, 0, 1));
    m = GuidedMissile::launch(f.main, Vec3(700, 30, 0), Vec3(1, 0, 0), tgt, {});
    ref = m;
    int i = 0;
    // With four flares at 0.04 each, a tick passes without a lure with a chance of 0.96^4, about
    // 0.85. Over 120 ticks that becomes vanishingly small, and the fixed seed makes the outcome
    // repeat.
    for (; i < 120 && !m->decoy; ++i) m->step(TICK);
    ASSERT_TRUE(m->decoy.has_value()) << "a chance of 0.04 a tick per flare takes it within 2 s";
    // Copied out, so that a change to the missile's decoy point during the next steps would show
    // up in the comparison.
    Vec3 lure = *m->decoy;
    for (int k = 0; k < 30; ++k) m->step(TICK);
    EXPECT_EQ(*m->decoy, lure) << "the point holds, the flares fly on";

    // A target freed in flight leaves the missile flying on without one.
    auto* gone = f.main->add<eng::Node3D>("Gone");
    gone->set_position(Vec3(-300, 2, 0));
    m = GuidedMissile::launch(f.main, Vec3(0, 50, 0), Vec3(-1, 0, 0), gone, {});
    ref = m;
    f.step(30);
    gone->queue_free();
    f.step(2);
    ASSERT_TRUE(ref.valid());
    // The missile holds its target by a reference that turns invalid when the node is freed, so it
    // has nothing to home on and must keep its last heading.
    EXPECT_FALSE(ref->target.valid());
    Vec3 before = glm::normalize(ref->vel);
    f.step(10);
    ASSERT_TRUE(ref.valid());
    EXPECT_GT(glm::dot(glm::normalize(ref->vel), before), 0.9999f) << "straight on";
}

// A null target is a valid launch: the missile speeds up, keeps its course and bursts when its 14
// s are over. From 3000 m it does not meet the ground.
TEST(Projectiles, MissileWithoutTargetFliesStraightAndExpires) {
    Field f;
    GuidedMissile* m = GuidedMissile::launch(f.main, Vec3(0, 3000, 0), Vec3(0, 0, 1), nullptr, {});
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(glm::length(m->vel), 30.0f, 1e-3f);
    // 45 ticks are 0.75 s, in which the speed rises from 30 to 150 m/s, a gain of 160 m/s^2.
    for (int i = 0; i < 45; ++i) m->step(TICK);
    EXPECT_NEAR(glm::length(m->vel), 150.0f, 1e-3f) << "full speed after 0.75 s";
    f.clear();
    eng::NodeRef<GuidedMissile> ref(m);
    // Starts at 45 to include the ticks stepped above. The step that ends the flight returns false
    // and is not counted, which the tolerance of two ticks covers.
    int n = 45;
    while (ref.valid() && ref->step(TICK)) ++n;
    EXPECT_NEAR(n * TICK, 14.0, 2 * TICK);
    ASSERT_EQ(f.blasts.size(), 1u);
    EXPECT_NEAR(f.blasts[0].radius, 7.0f, 1e-4f);
    EXPECT_NEAR(f.blasts[0].dmg, 380.0f, 1e-4f);
}

// First the bookkeeping kept as metadata on the aircraft, its stock and the time of its last
// salvo, then the flight of a single salvo.
TEST(Projectiles, FlaresKeepTheirStockAndFlyWithDrag) {
    Field f;
    auto* heli = f.main->add<eng::RigidBody>("Heli");
    heli->add_shape(eng::Shape::box(Vec3(2, 2, 2)));
    heli->set_collision_layer(4);
    heli->set_gravity_scale(0);
    heli->set_position(Vec3(0, 200, 0));
    f.step();
    heli->set_linear_velocity(Vec3(60, 0, 0));
    // Nothing has stored a stock on this body yet, so the full 16 is what an unset one reads as.
    EXPECT_EQ(Flares::stock(heli), 16);
    EXPECT_TRUE(Flares::drop(heli));
    EXPECT_FALSE(Flares::drop(heli)) << "less than 1 s after the last";
    for (int i = 0; i < 3; ++i) {
        // Moves the last salvo 1.5 s into the past instead of waiting, which clears the 1 s pause
        // between salvos. What can still refuse a drop is the stock: four flares a salvo, so 16
        // last for the first drop and these three.
        heli->set_meta("flare_at", eng::Clock::seconds() - 1.5);
        EXPECT_TRUE(Flares::drop(heli));
    }
    heli->set_meta("flare_at", eng::Clock::seconds() - 1.5);
    EXPECT_FALSE(Flares::drop(heli)) << "a full stock gives four salvos";
    Flares::refill(heli);
    EXPECT_TRUE(Flares::drop(heli));
    // A stock another part stored as a plain int still counts down.
    heli->set_meta("flares", 4);
    heli->set_meta("flare_at", eng::Clock::seconds() - 1.5);
    EXPECT_TRUE(Flares::drop(heli));
    EXPECT_EQ(Flares::stock(heli), 0);
    // The pause is over again, so the refusal that follows is due to the stock of 0.
    heli->set_meta("flare_at", eng::Clock::seconds() - 1.5);
    EXPECT_FALSE(Flares::drop(heli));

    // One salvo's flight against the discrete formula.
    auto& live = f.main->world().get<Flares::State>().live;
    // Clears out the flares of the drops above, so that the first four entries belong to the salvo
    // launched next.
    live.clear();
    Flares* h = Flares::burst(f.main, Vec3(0, 500, 0), Vec3(60, 0, 0), Vec3(0, 0, 1));
    ASSERT_EQ(live.size(), 4u);
    Vec3 v0 = live[0].vel;
    EXPECT_GE(v0.z, 14.0f);
    EXPECT_LE(v0.z, 22.0f);
    EXPECT_LT(live[1].vel.z, 0.0f) << "odd flares to the other side";
    f.step(60);
    Vec3 v = v0;
    // Repeats the flight tick by tick, drag before gravity. The closed form would not do: sixty
    // factors of 0.98 leave 0.298 of the speed and exp(-1.2) leaves 0.301, which at 60 m/s is 0.2
    // m/s apart, twenty times the tolerance.
    for (int i = 0; i < 60; ++i) {
        v -= v * float(1.2 * TICK);
        v.y -= float(6.0 * TICK);
    }
    ASSERT_FALSE(live.empty());
    EXPECT_NEAR(glm::length(live[0].vel - v), 0.0f, 0.01f);
    EXPECT_EQ(Flares::active(f.main).size(), live.size());
    int n = f.until_gone(h, 600);
    // The 60 ticks already flown count towards the salvo's 5 s.
    EXPECT_NEAR((n + 60) * TICK, 5.0, 2 * TICK);
}

// The tank's salvo and its reload come first, then a single cloud as a smoke grenade leaves it,
// checked for what it hides and for how long.
TEST(Projectiles, SmokeScreensFanOutHoldFadeAndHideWhatIsBehind) {
    Field f;
    auto* tank = f.main->add<eng::RigidBody>("Tank");
    tank->add_shape(eng::Shape::box(Vec3(3, 2, 6)));
    tank->set_collision_layer(4);
    tank->set_gravity_scale(0);
    tank->set_position(Vec3(0, 1, 200));
    f.step();
    EXPECT_TRUE(SmokeScreen::try_fire(tank, 2.6f));
    EXPECT_FALSE(SmokeScreen::try_fire(tank, 2.6f)) << "within 40 s";
    auto& all = f.main->world().get<SmokeScreen::State>().all;
    ASSERT_EQ(all.size(), 1u);
    SmokeScreen* s = all[0].get();
    ASSERT_EQ(s->grenades.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const auto& g = s->grenades[size_t(i)];
        Vec3 d = g.to - g.from;
        float flat = std::hypot(d.x, d.z);
        EXPECT_GE(flat, 25.0f);
        EXPECT_LE(flat, 40.0f);
        // The tank faces +Z; bearings run from 55 degrees left to 55 right, evenly.
        float bearing = glm::degrees(std::atan2(-d.x, d.z));
        EXPECT_NEAR(bearing, -55.0f + 110.0f * float(i) / 7.0f, 0.01f);
        EXPECT_GE(d.y, 1.0f);
        EXPECT_LE(d.y, 4.0f);
    }
    // A wreck never fires and keeps its reload time.
    double at = tank->get_meta_or<double>("smoke_at", 0.0);
    // Set back by 41 s so that the 40 s reload is over and being a wreck is the one thing that can
    // refuse the shot. The unchanged time afterwards shows that the refusal did not start a new
    // reload.
    tank->set_meta("smoke_at", at - 41.0);
    auto* dmg = game::Damage::setup(tank, 100.0f, 1.0f);
    dmg->hit(1000.0f, tank->global_position(), "blast");
    EXPECT_FALSE(SmokeScreen::try_fire(tank, 2.6f));
    EXPECT_DOUBLE_EQ(tank->get_meta_or<double>("smoke_at", 0.0), at - 41.0);

    // A smoke grenade's cloud hides a sight line through it, not one beside it, and only
    // while it is dense.
    SmokeScreen* c = SmokeScreen::cloud(f.main, Vec3(0, 0, -200), 10.0f);
    ASSERT_NE(c, nullptr);
    // The line from eye to far runs through the cloud's centre at z -200. The other line is
    // parallel to it at z -120, 80 m to the side.
    Vec3 eye(-40, 1.6f, -200), far(40, 1.6f, -200), aside(40, 1.6f, -120);
    EXPECT_FALSE(SmokeScreen::hides(f.main, eye, far)) << "not yet risen";
    f.step(120);
    EXPECT_TRUE(SmokeScreen::hides(f.main, eye, far));
    EXPECT_FALSE(SmokeScreen::hides(f.main, Vec3(-40, 1.6f, -120), aside));
    // Its puffs fade by its own hold, and are clear when the cloud goes.
    for (float hold : {10.0f, 30.0f, 60.0f}) {
        SCOPED_TRACE(hold);
        // The age at which the puffs have to be fully clear, for short and long holds alike. A
        // fade with a fixed time would leave smoke that vanishes at a stroke, or is gone too
        // early, when the hold changes.
        float life = hold + SmokeScreen::FADE + 6.0f;
        EXPECT_EQ(SmokeScreen::opacity_at(life, hold), 0.0f);
        EXPECT_NEAR(SmokeScreen::opacity_at(hold, hold), SmokeScreen::OPACITY, 1e-5f);
    }
    int n = f.until_gone(c, 60 * 40);
    // Counted from the cloud's creation, so the 120 ticks it was given to rise are added.
    EXPECT_NEAR((n + 120) * TICK, 28.0, 2 * TICK);
    EXPECT_FALSE(SmokeScreen::hides(f.main, eye, far));
}

// Plays the receiving side: which records are refused, where an accepted one is placed relative to
// its shooter, and how many copies may exist.
TEST(Projectiles, ReceivedRecordsAreCheckedRebasedAndCapped) {
    Field f;
    auto rec = [](std::initializer_list<std::pair<std::string, eng::Variant>> kv) {
        return eng::Variant(eng::Variant::Dict(kv));
    };
    auto v3 = [](double x, double y, double z) { return eng::Variant(eng::Variant::Array{x, y, z}); };
    const double nan = std::nan("");
    // Decoded at the network boundary first: one that does not decode never flies.
    auto apply_fx = [&f](const char* kind, const eng::Variant& fx) {
        // A record can be turned down by the decoder or by apply(), and the table does not
        // distinguish the two. The order matters, since apply() takes a decoded record.
        auto r = game::ProjectileRecord::decode(kind, fx);
        return r && Projectiles::apply(f.main, *r);
    };
    struct Case {
        const char* what;
        const char* kind;
        eng::Variant fx;
        bool ok;
    };
    const Case cases[] = {
        {"rocket", "rocket", rec({{"f", v3(0, 50, 0)}, {"d", v3(1, 0, 0)}, {"h", true}}), true},
        {"rocket, NaN direction", "rocket", rec({{"f", v3(0, 50, 0)}, {"d", v3(nan, 0, 0)}}), false},
        {"rocket, zero direction", "rocket", rec({{"f", v3(0, 50, 0)}, {"d", v3(0, 0, 0)}}), false},
        {"rocket, huge direction", "rocket", rec({{"f", v3(0, 50, 0)}, {"d", v3(1e6, 0, 0)}}), false},
        {"rocket, carrier at 1e5 m/s", "rocket", rec({{"f", v3(0, 50, 0)}, {"d", v3(1, 0, 0)}, {"v", v3(1e5, 0, 0)}}), false},
        {"rocket outside the map", "rocket", rec({{"f", v3(1e9, 50, 0)}, {"d", v3(1, 0, 0)}}), false},
        {"shell", "tshell", rec({{"f", v3(0, 50, 0)}, {"d", v3(0, 0, 1)}}), true},
        {"shell, zero direction", "tshell", rec({{"f", v3(0, 50, 0)}, {"d", v3(0, 0, 0)}}), false},
        {"missile, no target", "gmsl", rec({{"o", v3(0, 50, 0)}, {"d", v3(0, 0, 1)}, {"e", 999}}), true},
        {"grenade, default id", "gren", rec({{"o", v3(0, 1, 5)}, {"v", v3(3, 3, 0)}}), true},
        {"grenade, id not in the catalogue", "gren", rec({{"w", "../x"}, {"o", v3(0, 1, 5)}, {"v", v3(3, 3, 0)}}), false},
        {"grenade thrown at 1000 m/s", "gren", rec({{"o", v3(0, 1, 5)}, {"v", v3(1000, 0, 0)}}), false},
        {"flare", "flare", rec({{"o", v3(0, 100, 0)}, {"v", v3(50, 0, 0)}, {"b", v3(0, 0, 1)}}), true},
        {"flare, NaN side", "flare", rec({{"o", v3(0, 100, 0)}, {"v", v3(50, 0, 0)}, {"b", v3(nan, 0, 1)}}), false},
        {"smoke", "smoke", rec({{"p", v3(0, 2, 0)}, {"d", eng::Variant(eng::Variant::Array{0.0, 1.0})}}), true},
        {"smoke, zero forward", "smoke", rec({{"p", v3(0, 2, 0)}, {"d", eng::Variant(eng::Variant::Array{0.0, 0.0})}}), false},
        {"unknown kind", "nuke", rec({{"f", v3(0, 50, 0)}}), false},
    };
    eng::Log::set_console(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(apply_fx(c.kind, c.fx), c.ok);
    }
    eng::Log::set_console(true);
    f.step();
    // One copy for each row marked true: rocket, shell, missile, grenade, flare and smoke. The
    // refused rows must not have added anything.
    EXPECT_EQ(Projectiles::state(f.main)->remote.size(), 6u);
    f.calls.clear();

    // Re-based on the shooter's body as this peer sees it: the record's frame follows it.
    auto* heli = f.main->add<eng::Node3D>("Heli");
    // Turned so that the helicopter's own -Z points along the world's +X. The local offset (0, -1,
    // -2) then means 1 m down and 2 m ahead, which from (100, 80, 100) is (102, 79, 100).
    heli->set_global_transform(eng::Transform(Projectiles::facing(Vec3(1, 0, 0)), Vec3(100, 80, 100)));
    eng::NodeRef<eng::Node3D> heli_ref(heli);
    // Holds a reference and not a pointer, so after the helicopter is freed the lookup answers
    // null, which is the case tested further down.
    f.net->fake.node_of = [heli_ref](int eid) -> eng::Node* { return eid == 7 ? heli_ref.get() : nullptr; };
    // Carries the launch twice: f and d in world space, lf and ld in the frame of the shooter
    // named by sh. The two disagree here on purpose of the test, so the result shows which pair
    // was used.
    eng::Variant stamped = rec({{"f", v3(0, 50, 0)},
                                {"d", v3(0, 0, 1)},
                                {"sh", 7},
                                {"lf", v3(0, -1, -2)},
                                {"ld", v3(0, 0, -1)}});
    auto r = game::ProjectileRecord::decode("rocket", stamped);
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(Projectiles::apply(f.main, *r));
    auto* made = dynamic_cast<Rocket*>(Projectiles::state(f.main)->remote.back().get());
    ASSERT_NE(made, nullptr);
    EXPECT_NEAR(glm::length(made->global_position() - Vec3(102, 79, 100)), 0.0f, 1e-3f);
    EXPECT_NEAR(glm::dot(glm::normalize(made->vel), Vec3(1, 0, 0)), 1.0f, 1e-5f);
    EXPECT_TRUE(made->remote);
    // The shooter's body is excluded, since the copy starts right beside it and would otherwise be
    // able to strike it.
    EXPECT_EQ(made->exclude, std::vector<uint64_t>{heli->instance_id()});
    // With the shooter freed, the record's own world position holds.
    heli->queue_free();
    f.step();
    // The same decoded record is applied a second time. As its shooter can no longer be found, the
    // world pair counts: start at (0, 50, 0), flying along +Z at the light rocket's 90 m/s.
    ASSERT_TRUE(Projectiles::apply(f.main, *r));
    made = dynamic_cast<Rocket*>(Projectiles::state(f.main)->remote.back().get());
    ASSERT_NE(made, nullptr);
    EXPECT_NEAR(glm::length(made->global_position() - Vec3(0, 50, 0)), 0.0f, 1e-3f);
    EXPECT_NEAR(made->vel.z, 90.0f, 1e-3f);

    // No more than REMOTE_MAX copies fly at once.
    eng::Log::set_console(false);
    int made_n = 0;
    // No tick runs inside this loop, so no copy can end and make room. The list fills up to the
    // limit, and the launches after that are refused.
    for (int i = 0; i < 100; ++i)
        made_n += apply_fx("rocket", rec({{"f", v3(0, 3000, 0)}, {"d", v3(0, 1, 0)}})) ? 1 : 0;
    eng::Log::set_console(true);
    EXPECT_EQ(int(Projectiles::state(f.main)->remote.size()), Projectiles::REMOTE_MAX);
    EXPECT_LT(made_n, 100);
}

// Plays the sending side: a local launch queues one record, a remote copy none, and a launch with
// unusable numbers makes neither a node nor a record.
TEST(Projectiles, LaunchesSendOneRecordWithTheShooterStampAndDropNonFiniteInput) {
    Field f;
    f.online = true;
    auto* jeep = f.main->add<eng::Node3D>("Jeep");
    jeep->set_global_transform(eng::Transform(Projectiles::facing(Vec3(0, 0, 1)), Vec3(10, 0, 10)));
    // Gives the jeep the network id 5 and other nodes 0.
    f.net->fake.eid_of = [jeep](eng::Node* n) { return n == jeep ? 5 : 0; };
    f.step();
    // The excluded body is the jeep, and its id is what ends up as the shooter in the record. It
    // faces +Z from (10, 0, 10), so the launch point (10, 2, 12) is (0, 2, -2) in its frame.
    Rocket::launch(f.main, Vec3(10, 2, 12), Vec3(0, 0, 1), Vec3(0), true, {jeep->instance_id()});
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].first, "rocket");
    const eng::Variant& r = f.sent[0].second;
    EXPECT_EQ(r.get("sh").as_int(), 5);
    EXPECT_EQ(r.get("h").as_bool(), true);
    // In the jeep's frame: 2 m up and 2 m ahead (its -Z), flying along its -Z.
    EXPECT_NEAR(r.get("lf").as_array()[2].as_float(), -2.0, 1e-6);
    EXPECT_NEAR(r.get("ld").as_array()[2].as_float(), -1.0, 1e-6);
    // Remote copies send nothing.
    Rocket::launch(f.main, Vec3(10, 2, 12), Vec3(0, 0, 1), Vec3(0), true, {}, true);
    EXPECT_EQ(f.sent.size(), 1u);

    const float nan = std::nanf("");
    eng::Log::set_console(false);
    // One bad argument at a time, across the launchers: a NaN position, a zero direction, a NaN
    // carrier velocity, then NaN or zero directions and a NaN throw. Each must return null, so a
    // caller has to check the pointer before using it.
    EXPECT_EQ(Rocket::launch(f.main, Vec3(nan, 0, 0), Vec3(1, 0, 0), Vec3(0), false, {}), nullptr);
    EXPECT_EQ(Rocket::launch(f.main, Vec3(0, 2, 0), Vec3(0), Vec3(0), false, {}), nullptr);
    EXPECT_EQ(Rocket::launch(f.main, Vec3(0, 2, 0), Vec3(1, 0, 0), Vec3(nan, 0, 0), false, {}), nullptr);
    EXPECT_EQ(TankShell::fire(f.main, Vec3(0, 2, 0), Vec3(0, nan, 0), Vec3(0), {}), nullptr);
    EXPECT_EQ(GuidedMissile::launch(f.main, Vec3(0, 2, 0), Vec3(0), nullptr, {}), nullptr);
    EXPECT_EQ(Grenade::throw_(f.main, "grenade_frag", Vec3(0, 2, 0), Vec3(1, nan, 0), {}), nullptr);
    eng::Log::set_console(true);
    EXPECT_EQ(f.sent.size(), 1u) << "nothing sent for a dropped launch";
}
