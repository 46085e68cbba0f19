// Hit routing of field bullets, hitscan shots and blasts in a small headless world: every
// subsystem a hit reaches is a fake that writes what it was told.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/node_ref.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/physics/character_body.h"
#include "engine/physics/rigid_body.h"
#include "game/combat/bullets.h"
#include "game/combat/hit_routing.h"
#include "support/fake_damageables.h"
#include "support/fake_net_link.h"
#include "game/combat/weapons.h"
#include "game/app/main_scene.h"
#include "game/core/world.h"
#include "game/items/gear.h"

using game::Bullets;
using game::Gear;
using game::HitRouting;
using game::Weapons;
using eng::Vec3;

namespace {

// Amounts are compared as text rounded to one decimal, so float noise such as 2.9999998 still
// reads "3.0". The expected strings in the tests depend on this format.
std::string f1(float v) { return eng::strfmt("%.1f", {double(v)}); }

// The lanes of the range: each target stands 20 m down its own lane along +x.
constexpr float PERSON_Z = 0, VEHICLE_Z = 10, WALL_Z = 20, HOLE_Z = 30, CRATE_Z = 40, TREE_Z = 50, OPEN_Z = 60;

// The tests check one shared log: each fake appends a line to `calls`, and a test compares the
// whole list, so a missing, extra or reordered call fails. The callbacks capture this object's
// address and the registry holds pointers to its fakes, so a Range must stay where it was built.
struct Range {
    eng::SceneTree tree;
    game::MainScene* main = nullptr;
    Bullets* bullets = nullptr;
    HitRouting* routing = nullptr;
    game::Damageables* damageables = nullptr;
    std::vector<std::string> calls;
    using Kind = game::Damageable::Kind;
    fakes::Damageable people{Kind::Person}, bots{Kind::Person}, vehicles{Kind::Vehicle}, buildings{Kind::Building},
        trees{Kind::Tree};
    fakes::Effects effects;
    fakes::NetLink* net = nullptr;
    eng::StaticBody* ground = nullptr;
    eng::StaticBody* wall = nullptr;
    eng::RigidBody* truck = nullptr;
    eng::RigidBody* crate = nullptr;
    eng::CharacterBody* person = nullptr;
    eng::StaticBody* figure = nullptr;
    // The net fake reads both flags when it is asked, so a test can flip them between shots
    // without installing anything again.
    bool online = false, owned = true;

    std::string name(eng::Node* n) const { return n ? n->name() : "none"; }

    // Without the fakes, the stage keeps its own effects, net and gear hooks and no catalogue is
    // loaded here. The truck is still registered with `vehicles`, whose `hit` then stays unset
    // until the test assigns it.
    explicit Range(bool with_fakes = true) {
        // A world built of nothing but the bullets' own stage.
        eng::Log::set_console(false);
        game::MainScene::Hooks hooks;
        hooks.stages = [](std::vector<game::WorldStage>& t) {
            std::erase_if(t, [](const game::WorldStage& s) { return s.key != "bullets"; });
        };
        main = tree.root()->add<game::MainScene>(game::Switches::parse({"--mode=real"}), hooks);
        for (int i = 0; i < 100 && !main->ready(); ++i) tree.step(1);
        eng::Log::set_console(true);
        bullets = main->world().bullets.get();
        routing = &main->world().get<HitRouting>();
        damageables = &main->world().get<game::Damageables>();

        ground = main->add<eng::StaticBody>("Ground");
        // The box is 2 m thick and centred at y = -1, which puts the surface at y = 0. Shot
        // heights and scorch heights are measured from there.
        ground->add_shape(eng::Shape::box(Vec3(400, 2, 400)), eng::Transform(Vec3(0, -1, 0)));
        wall = main->add<eng::StaticBody>("Hangar");
        // The order of the three shapes matters, because the buildings fake derives its part
        // number from the shape index. Shape 0 is the plain wall, shape 1 the wall with the hole,
        // and shape 2 stands 10 m past the tree at x = 30.
        wall->add_shape(eng::Shape::box(Vec3(0.4f, 6, 6)), eng::Transform(Vec3(20, 3, WALL_Z)));
        wall->add_shape(eng::Shape::box(Vec3(0.4f, 6, 6)), eng::Transform(Vec3(20, 3, HOLE_Z)));
        wall->add_shape(eng::Shape::box(Vec3(0.4f, 6, 6)), eng::Transform(Vec3(30, 3, TREE_Z)));
        truck = body<eng::RigidBody>("Truck", Vec3(20, 1.5f, VEHICLE_Z), 4, 3000);
        // The crate below gets neither this tag nor a registration, which is what makes it a loose
        // body: shots push it, and no damage line is logged.
        truck->set_meta("damage", std::string("Damage"));
        damageables->add_body(truck, &vehicles);
        crate = body<eng::RigidBody>("Crate", Vec3(20, 1.5f, CRATE_Z), 8, 20);
        person = main->add<eng::CharacterBody>("Soldier");
        person->add_shape(eng::Shape::capsule(0.4f, 1.8f), eng::Transform(Vec3(0, 0.9f, 0)));
        person->set_collision_layer(8);
        person->set_position(Vec3(20, 0.05f, PERSON_Z));
        // The soldier figure is a static body that says what it is.
        figure = main->add<eng::StaticBody>("Figure");
        figure->set_meta("person", std::string("figure"));
        figure->add_shape(eng::Shape::capsule(0.4f, 1.8f), eng::Transform(Vec3(0, 0.9f, 0)));
        figure->set_collision_layer(8);
        // It shares the soldier's lane but stands at x = -20, behind the x = 0 from which the lane
        // shots start, so they meet the soldier and not the figure.
        figure->set_position(Vec3(-20, 0.05f, PERSON_Z));
        if (with_fakes) fakes();
        tree.step(1);
    }
    // The catalogue is static state loaded through `Gear::load_text`. Left in place, it would
    // carry one test's weapons and tags into the next.
    ~Range() { Gear::reset(); }

    // Kept apart from `fakes()` so that a test running without the fakes can log vehicle hits in
    // the same format. A cause other than Blast reads as "shot".
    void log_vehicle(const game::Damageable::Hit& h) {
        const char* kind = h.cause == game::Damageable::Cause::Blast ? "blast" : "shot";
        calls.push_back("vehicles.hit " + name(h.body) + " " + f1(h.amount) + " " + kind);
    }

    // Makes a 2 m cube that hangs where it is put: with no gravity and an empty collision mask it
    // neither falls nor settles on the ground. A velocity seen later therefore comes from a shot
    // or a blast, and `mass` sets how large it is.
    template <class T>
    T* body(const char* n, const Vec3& at, uint32_t layer, float mass) {
        auto* b = main->add<T>(n);
        b->add_shape(eng::Shape::box(Vec3(2, 2, 2)));
        b->set_collision_layer(layer);
        b->set_collision_mask(0);
        b->set_mass(mass);
        b->set_gravity_scale(0);
        b->set_position(at);
        return b;
    }

    // Fills the callbacks first and then hands the fakes to the registry. `fakes::` still finds
    // the namespace inside this method, because name lookup before `::` ignores functions.
    void fakes() {
        HitRouting& r = *routing;
        auto log = [this](std::string s) { calls.push_back(std::move(s)); };
        people.claim = [](const eng::Node* b, int) -> std::optional<int> {
            // Declining with nullopt keeps the soldier figure out of the damage path, so it bleeds
            // without a "people.shot" line.
            if (HitRouting::person_kind(b) != HitRouting::Person::Person) return std::nullopt;
            return 0;
        };
        // No bot is ever named as the shooter of a field bullet.
        people.hit = [=, this](const game::Damageable::Hit& h) {
            log("people.shot " + name(h.body) + " " + f1(h.amount) + " by none");
        };
        people.blast = [=](const Vec3&, float rad, float dmg) { log("people.blast " + f1(rad) + " " + f1(dmg)); };
        bots.blast = [=](const Vec3&, float rad, float dmg) { log("bots.blast " + f1(rad) + " " + f1(dmg)); };
        vehicles.hit = [=, this](const game::Damageable::Hit& h) { log_vehicle(h); };
        buildings.claim = [this](const eng::Node* c, int shape) -> std::optional<int> {
            if (c != wall) return std::nullopt;
            // The offset keeps the part number distinct from the raw shape index: the plain wall,
            // shape 0, logs as part 7 and the holed one, shape 1, as part 8.
            return 7 + shape;
        };
        buildings.hit = [=](const game::Damageable::Hit& h) {
            log("buildings.damage " + std::to_string(h.part) + " " + f1(h.amount));
        };
        buildings.passed = [=](const Vec3& a, const Vec3& b) { log("buildings.windows " + f1(glm::length(b - a))); };
        // The 3 m on each side of the lane cover the full 6 m width of the second wall. A hit
        // there still logs damage and dust but leaves no "marks.world_hole".
        buildings.spares = [](const Vec3& p) { return std::abs(p.z - HOLE_Z) < 3.0f; };
        buildings.blast = [=](const Vec3&, float rad, float dmg) { log("buildings.blast " + f1(rad) + " " + f1(dmg)); };
        trees.on_ray = [=](const Vec3& a, const Vec3& b, float dmg) -> std::optional<Vec3> {
            // The trunk is a slab 1 m wide around its lane, reached once the segment extends to x
            // = 10. A segment ending at x = 9 misses it.
            if (std::abs(a.z - TREE_Z) > 0.5f || std::max(a.x, b.x) < 10.0f) return std::nullopt;
            // A query with zero damage still learns where the trunk is, but leaves no line in the
            // log.
            if (dmg > 0.0f) log("trees.hit palm_a " + f1(dmg));
            return Vec3(10, a.y, TREE_Z);
        };
        trees.blast = [=](const Vec3&, float rad, float) { log("trees.blast " + f1(rad)); };
        // `vehicles` is not in this list, since the constructor already registered it together
        // with the truck's body.
        fakes::stand_in(*damageables, {&people, &bots, &buildings, &trees});
        effects.log = log;
        effects.name = [this](eng::Node* n) { return name(n); };
        r.effects_seam = &effects;
        // Two weapons: one without "vehicle_dmg", one with.
        EXPECT_TRUE(Gear::load_text(R"({"items": {"pistol": {"kind": "pistol"}, "rifle": {"kind": "rifle", "vehicle_dmg": 12}},
                                         "caches": {}})"));
        // The quotes make an empty id visible: a shot with no known gear logs as `gear.sound ''`.
        r.gear.shot_sound = [=](const Vec3&, const std::string& id) { log("gear.sound '" + id + "'"); };
        net = fakes::NetLink::install(main->world());
        net->fake.online = [this] { return online; };
        net->fake.owned = [this](eng::Node*) { return owned; };
        net->fake.queue_fx = [=](const std::string& kind, eng::Variant rec) { log("net." + kind + " " + rec.to_text()); };
    }

    // One field bullet down a lane, then ticks until it has been routed.
    std::vector<std::string> fire(float z, const std::string& gear = "", bool remote = false, float dmg = 20) {
        calls.clear();
        Vec3 from(0, 1.5f, z), vel(700, 0, 0);
        // A remote shot takes the whole path of a received one, from record through decode to
        // `remote_shot`. The record has no damage field, so `dmg` counts for local shots only.
        if (remote) {
            eng::Variant rec(eng::Variant::Dict{{"o", Weapons::v3a(from)}, {"v", Weapons::v3a(vel)}, {"w", gear}});
            auto shot = game::GunRecord::decode(rec);
            EXPECT_TRUE(shot.has_value());
            // EXPECT_TRUE reports a failure but carries on, so this check keeps an empty optional
            // from being dereferenced.
            if (shot) Bullets::remote_shot(main, *shot);
        } else {
            Bullets::shoot(main, from, vel, dmg, nullptr, false, gear);
        }
        // Field bullets fly over several ticks. At 700 m/s the 20 m to a target take about 0.03 s,
        // and the log is complete only after these steps.
        tree.step(10);
        return calls;
    }

    // The hit is resolved inside the call, so no tick is needed before reading the log. `exclude`
    // holds the instance ids of bodies the ray passes through.
    std::vector<std::string> hitscan(float z, const std::vector<uint64_t>& exclude = {}) {
        calls.clear();
        Weapons::bullet(main, Vec3(0, 1.5f, z), Vec3(1, 0, 0), 20, exclude, false);
        return calls;
    }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(Bullets, FieldHitsAreRoutedByWhatWasHit) {
    Range r;
    struct Case {
        const char* what;
        float z;
        std::string gear;
        bool remote;
        Calls want;
    };
    // With 20 damage and no gear value, a vehicle takes 20 x 0.15 = 3.0 and a building 20 x 0.3 =
    // 6.0. The rifle's "vehicle_dmg" of 12 replaces the 3.0 outright. Remote rows lose the damage
    // and window lines and gain the gear sound in front.
    const Case cases[] = {
        {"soldier", PERSON_Z, "", false, {"people.shot Soldier 20.0 by none", "fx.blood", "marks.blood Soldier"}},
        {"vehicle, no gear", VEHICLE_Z, "", false, {"vehicles.hit Truck 3.0 shot", "marks.body_hole Truck", "fx.sparks"}},
        {"vehicle, gear without vehicle_dmg", VEHICLE_Z, "pistol", false,
         {"vehicles.hit Truck 3.0 shot", "marks.body_hole Truck", "fx.sparks"}},
        {"vehicle, gear with vehicle_dmg", VEHICLE_Z, "rifle", false,
         {"vehicles.hit Truck 12.0 shot", "marks.body_hole Truck", "fx.sparks"}},
        {"building wall", WALL_Z, "", false, {"buildings.damage 7 6.0", "buildings.windows 2.0", "marks.world_hole", "fx.dust"}},
        {"in a wall hole", HOLE_Z, "", false, {"buildings.damage 8 6.0", "buildings.windows 2.0", "fx.dust"}},
        {"loose crate", CRATE_Z, "", false, {"fx.dust"}},
        // Remote copies draw the same and deal nothing.
        {"remote soldier", PERSON_Z, "rifle", true, {"gear.sound 'rifle'", "fx.blood", "marks.blood Soldier"}},
        {"remote vehicle", VEHICLE_Z, "rifle", true, {"gear.sound 'rifle'", "marks.body_hole Truck", "fx.sparks"}},
        {"remote wall", WALL_Z, "rifle", true, {"gear.sound 'rifle'", "marks.world_hole", "fx.dust"}},
        {"remote crate, gear id not in the catalogue", CRATE_Z, "../../etc/x", true, {"gear.sound ''", "fx.dust"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one Range, so a push left over from an earlier case would add to the
        // speed checked below.
        r.crate->set_linear_velocity(Vec3(0));
        EXPECT_EQ(r.fire(c.z, c.gear, c.remote), c.want);
        // Exact float comparison works here because both sides come from the same constant.
        if (c.z == CRATE_Z) {
            float v = r.crate->linear_velocity().x;
            if (c.remote)
                EXPECT_EQ(v, 0.0f) << "remote bullets push nothing";
            else
                EXPECT_NEAR(v, 20 * 0.3f / 20.0f, 0.02f) << "pushed along the flight by dmg x 0.3";
        }
    }

    // Down into the sand: a hole and dust, no building found.
    r.calls.clear();
    // The path drops 1 m for every 7 m forward, so from 1.5 m up it meets the ground near x =
    // 10.5. The buildings fake does not claim the ground, hence no "buildings.damage" line.
    Bullets::shoot(r.main, Vec3(0, 1.5f, OPEN_Z), Vec3(700, -100, 0), 20, nullptr, false, "");
    r.tree.step(10);
    EXPECT_EQ(r.calls, (Calls{"buildings.windows 2.0", "marks.world_hole", "fx.dust"}));
    // The soldier figure only bleeds.
    r.calls.clear();
    // Fired from x = -40, the bullet reaches the figure at x = -20 first. The log has no Soldier
    // line, so the bullet ended there.
    Bullets::shoot(r.main, Vec3(-40, 1.5f, PERSON_Z), Vec3(700, 0, 0), 20, nullptr, false, "");
    r.tree.step(10);
    EXPECT_EQ(r.calls, (Calls{"fx.blood", "marks.blood Figure"}));
}

TEST(Bullets, TheWorldStageTagsBulletsFromTheGearCatalogue) {
    Range r(false);
    // A vehicle damage of the weapon apart from the 0.15 x 20 = 3.0 of a bullet without gear,
    // and the weapon not first in the file, so its tag is no default either.
    ASSERT_TRUE(Gear::load_text(R"({"items": {"knife": {"kind": "melee", "dmg": 50},
                                              "rifle_heavy": {"kind": "rifle", "dmg": 20, "vehicle_dmg": 7.5}},
                                    "caches": {}})"));
    const eng::Vec3 o(0, 1.5f, OPEN_Z), v(700, 0, 0);
    auto rec = [&](const std::string& w) {
        return eng::Variant(eng::Variant::Dict{{"o", Weapons::v3a(o)}, {"v", Weapons::v3a(v)}, {"w", w}});
    };
    auto shot = game::GunRecord::decode(rec("rifle_heavy"));
    ASSERT_TRUE(shot.has_value());
    // The tag is the weapon's place in the catalogue counted from 0: knife is 0 and rifle_heavy is
    // 1.
    EXPECT_EQ(shot->tag, 1);
    EXPECT_EQ(shot->gear, "rifle_heavy");
    // An unknown weapon id does not void the shot. The record still decodes, with tag -1 and an
    // empty gear name, so the id as received goes no further.
    auto bogus = game::GunRecord::decode(rec("../../rifle_heavy"));
    ASSERT_TRUE(bogus.has_value());
    EXPECT_EQ(bogus->tag, -1);
    EXPECT_EQ(bogus->gear, "");
    // The catalogue's "vehicle_dmg" of the weapon reaches the vehicle; without gear, 0.15 of the
    // bullet's damage.
    r.vehicles.hit = [&r](const game::Damageable::Hit& h) { r.log_vehicle(h); };
    // The effect fakes are not installed in this test, so the log holds the vehicle line alone,
    // without the mark and sparks seen in the routing table.
    EXPECT_EQ(r.fire(VEHICLE_Z, "rifle_heavy"), (Calls{"vehicles.hit Truck 7.5 shot"}));
    EXPECT_EQ(r.fire(VEHICLE_Z, ""), (Calls{"vehicles.hit Truck 3.0 shot"}));
}

TEST(Bullets, ShooterIsIgnoredOnlineShotsAreSentAndNoFieldMeansNoShot) {
    Range r;
    // Fired from inside the soldier's own body: the figure behind him takes it, he does not.
    r.calls.clear();
    // The shot starts at x = 20, inside the soldier's capsule, and flies 40 m back to the figure
    // at x = -20. Without the shooter argument being respected, the soldier would be the first
    // thing in its way.
    Bullets::shoot(r.main, Vec3(20, 1.2f, PERSON_Z), Vec3(-700, 0, 0), 20, r.person, false, "");
    r.tree.step(10);
    EXPECT_EQ(r.calls, (Calls{"fx.blood", "marks.blood Figure"}));

    r.online = true;
    r.calls.clear();
    // Aimed straight up, the bullet has nothing to hit, and no tick is run. The single logged line
    // shows that the record is queued within the call itself.
    Bullets::shoot(r.main, Vec3(0, 1.5f, OPEN_Z), Vec3(0, 700, 0), 20, nullptr, true, "rifle");
    ASSERT_EQ(r.calls.size(), 1u);
    // `rfind` with position 0 tests for a prefix. The rest of the record is left open except for
    // the weapon id checked next.
    EXPECT_EQ(r.calls[0].rfind("net.gun ", 0), 0u) << r.calls[0];
    EXPECT_NE(r.calls[0].find("\"rifle\""), std::string::npos) << r.calls[0];
    // A remote copy is never sent on.
    r.calls.clear();
    // `online` is still true here, so a copy that was sent on would add a "net.gun" line to the
    // log.
    Bullets::remote_shot(r.main, game::GunRecord{Vec3(0, 1.5f, OPEN_Z), Vec3(0, 700, 0), false, "", -1});
    EXPECT_EQ(r.calls, (Calls{"gear.sound ''"}));

    // Bad records never become bullets.
    const char* bad[] = {R"({"o": [0, 1, 0], "v": [nan, 0, 0]})", R"({"o": [0, 1, 0], "v": [1e30, 0, 0]})",
                         R"({"o": [1e9, 1, 0], "v": [700, 0, 0]})", R"({"o": [0, 1], "v": [700, 0, 0]})",
                         R"({"o": "x", "v": [700, 0, 0]})"};
    for (const char* text : bad) {
        // Parsing is asserted apart from decoding: text that failed to parse would otherwise pass
        // for a rejected record. The nan has to get through the parser and be refused by `decode`.
        auto rec = eng::Variant::parse(text);
        ASSERT_TRUE(rec.has_value()) << text;
        EXPECT_FALSE(game::GunRecord::decode(*rec).has_value()) << text;
    }

    // Once the bullets have left the world, shooting does nothing.
    auto gone = r.main->remove_child(r.bullets);
    r.calls.clear();
    Bullets::shoot(r.main, Vec3(0, 1.5f, WALL_Z), Vec3(700, 0, 0), 20, nullptr, false, "");
    Bullets::remote_shot(r.main, game::GunRecord{Vec3(0, 1.5f, WALL_Z), Vec3(700, 0, 0), false, "", -1});
    // The wall stands in this lane, so a bullet that still flew would have logged its hit within
    // these steps.
    r.tree.step(10);
    EXPECT_TRUE(r.calls.empty());
}

TEST(Weapons, HitscanShotsHitWhatTheyMeetFirst) {
    Range r;
    struct Case {
        const char* what;
        float z;
        Calls want;
    };
    // The window line gives the length of the flight to the near face: 20 - 0.4 = 19.6 for the
    // capsule, 20 - 1 = 19.0 for a 2 m cube, 20 - 0.2 = 19.8 for a wall. A miss runs the full 1500
    // m. Unlike a field bullet, a hitscan shot gives a vehicle the full 20.0.
    const Case cases[] = {
        {"soldier: blood, no dust and no hole in the air", PERSON_Z,
         {"buildings.windows 19.6", "people.shot Soldier 20.0 by none", "fx.blood", "marks.blood Soldier"}},
        {"vehicle: full damage", VEHICLE_Z,
         {"buildings.windows 19.0", "vehicles.hit Truck 20.0 shot", "fx.sparks", "marks.body_hole Truck"}},
        {"wall", WALL_Z, {"buildings.windows 19.8", "buildings.damage 7 6.0", "fx.dust", "marks.world_hole"}},
        {"in a wall hole", HOLE_Z, {"buildings.windows 19.8", "buildings.damage 8 6.0", "fx.dust"}},
        {"crate", CRATE_Z, {"buildings.windows 19.0", "fx.dust"}},
        // The trunk stands before the wall behind it: only the tree is hit.
        {"tree before a wall", TREE_Z, {"trees.hit palm_a 20.0", "fx.dust", "marks.world_hole"}},
        {"miss", OPEN_Z, {"buildings.windows 1500.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r.crate->set_linear_velocity(Vec3(0));
        EXPECT_EQ(r.hitscan(c.z), c.want);
        if (c.z == CRATE_Z) {
            // The push is 20 x 6 = 120 N s on 20 kg, or 6 m/s. It shows at once, with no tick in
            // between.
            EXPECT_NEAR(r.crate->linear_velocity().x, 20 * 6 / 20.0f, 0.05f) << "a hitscan push is dmg x 6";
        }
    }

    // Excluded, the soldier lets the shot through to nothing behind him.
    EXPECT_EQ(r.hitscan(PERSON_Z, {r.person->instance_id()}), (Calls{"buildings.windows 1500.0"}));

    r.online = true;
    Calls sent = r.hitscan(OPEN_Z);
    // The sent record comes first and the window line of the miss second. The assertion also
    // guards the access to `sent[0]`.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].rfind("net.shot ", 0), 0u);
    EXPECT_NE(sent[0].find("\"e\": [1500"), std::string::npos) << sent[0];
    // A miss has no surface to take a normal from, so the shot along +x carries one that starts
    // with -1.
    EXPECT_NE(sent[0].find("\"n\": [-1"), std::string::npos) << "a miss sends the reversed direction: " << sent[0];
}

TEST(Weapons, BlastsHurtByDistance) {
    Range r;
    // Hulls at 2 m and 7 m from the blast, and a long one whose origin is 9 m off while its
    // hull reaches into the 8 m sphere.
    auto* near = r.body<eng::RigidBody>("Near", Vec3(102, 1.5f, 0), 4, 1000);
    near->set_meta("damage", std::string("Damage"));
    r.damageables->add_body(near, &r.vehicles);
    auto* far = r.body<eng::RigidBody>("Far", Vec3(100, 1.5f, 7), 4, 1000);
    far->set_meta("damage", std::string("Damage"));
    r.damageables->add_body(far, &r.vehicles);
    auto* longer = r.main->add<eng::RigidBody>("Long");
    // The hull is 6 m long around z = -9 and so spans -12 to -6. Its near end lies 6 m from the
    // blast, inside the sphere, although its origin is outside.
    longer->add_shape(eng::Shape::box(Vec3(2, 2, 6)));
    longer->set_collision_layer(4);
    longer->set_gravity_scale(0);
    longer->set_mass(1000);
    longer->set_position(Vec3(100, 1.5f, -9));
    longer->set_meta("damage", std::string("Damage"));
    r.damageables->add_body(longer, &r.vehicles);
    r.tree.step(1);

    // With ownership off, the vehicles still log their damage, and only the push is left out.
    r.owned = false;
    r.online = true;
    r.calls.clear();
    Weapons::blast(r.main, Vec3(100, 1.6f, 0), 8, 100);
    Calls got = r.calls;
    // Sorting frees the comparison from the order in which the blast finds the bodies. The
    // expected list must therefore be kept in alphabetical order too.
    std::sort(got.begin(), got.end());
    // Near is 2 m away and takes 100 x (1 - 2/8) = 75. Far would get 12.5 at 7 m and Long less
    // than nothing at 9 m, yet both take 15, a floor of 0.15 of the damage. Buildings get 1.2
    // times the radius, 8 x 1.2 = 9.6.
    EXPECT_EQ(got, (Calls{"bots.blast 8.0 100.0", "buildings.blast 9.6 100.0", "fx.explosion 2.0", "marks.scorch 2.600",
                          "people.blast 8.0 100.0", "trees.blast 8.0", "vehicles.hit Far 15.0 blast",
                          "vehicles.hit Long 15.0 blast", "vehicles.hit Near 75.0 blast"}));
    r.tree.step(1);
    EXPECT_EQ(near->linear_velocity(), Vec3(0)) << "another peer's body is pushed by its owner";

    r.owned = true;
    Weapons::blast(r.main, Vec3(100, 1.6f, 0), 8, 100);
    r.tree.step(1);
    // 100 x 0.75 x 1000 x 0.02 N s on 1000 kg, away from the blast and upward.
    Vec3 v = near->linear_velocity();
    EXPECT_NEAR(glm::length(v), 1.5f, 0.05f);
    EXPECT_GT(v.x, 0.0f);
    // The blast centre at 1.6 m lies slightly above the hull's centre at 1.5 m, so a purely radial
    // push would point down. A positive value here means that lift is added.
    EXPECT_GT(v.y, 0.0f);

    // A remote blast hurts people here and stops there.
    r.calls.clear();
    // The zero vector stands for no given normal, and the last argument marks the blast as remote.
    // The soldier is 80 m away, but the people fake logs the call whatever the distance.
    Weapons::blast(r.main, Vec3(100, 1.6f, 0), 8, 100, Vec3(0), true);
    EXPECT_EQ(r.calls, (Calls{"fx.explosion 2.0", "marks.scorch 2.600", "people.blast 8.0 100.0", "bots.blast 8.0 100.0"}));

    // Scorches by height over flat ground, and one pressed on a given normal.
    struct Scorch {
        float height;
        Calls want;
    };
    // The sizes fit 8 x 0.65 = 5.2 scaled by 1 - height/3.2, but by no less than 0.4. Height 1
    // gives 5.2 x 0.6875 = 3.575, and height 2 would give 0.375, so 0.4 applies and yields 2.080.
    // At 4 m there is no mark.
    for (Scorch s : {Scorch{1, {"marks.scorch 3.575"}}, Scorch{2, {"marks.scorch 2.080"}}, Scorch{4, {}}}) {
        SCOPED_TRACE(s.height);
        r.calls.clear();
        Weapons::blast(r.main, Vec3(-100, s.height, -100), 8, 100, Vec3(0), true);
        Calls scorch;
        for (const auto& c : r.calls)
            if (c.rfind("marks.", 0) == 0) scorch.push_back(c);
        EXPECT_EQ(scorch, s.want);
    }
    r.calls.clear();
    // At 5 m up, the ground below would get no scorch. The given normal brings it back at the full
    // 5.200, and its length of 2 does not change the size.
    Weapons::blast(r.main, Vec3(-100, 5, -100), 8, 100, Vec3(0, 0, 2), true);
    // The explosion effect is logged first, so the scorch is expected at index 1, which this check
    // makes valid to read.
    ASSERT_GE(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[1], "marks.scorch 5.200");
}

TEST(Weapons, ReceivedShotsAreCheckedAndDrawnHarmlessly) {
    Range r;
    auto shot = game::ShotRecord::decode(*eng::Variant::parse(R"({"f": [0, 1, 0], "e": [20, 1, 20]})"));
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->normal, Vec3(0, 1, 0)) << "a missing normal is straight up";
    r.calls.clear();
    Weapons::bullet_fx(r.main, *shot);
    // The end point lies on the hangar wall, yet neither a damage nor a window line appears: a
    // received shot is drawn only.
    EXPECT_EQ(r.calls, (Calls{"fx.dust", "marks.world_hole"}));

    shot = game::ShotRecord::decode(*eng::Variant::parse(R"({"f": [0, 1, 0], "e": [20, 1, 10], "n": [0, 0, -1], "m": true, "t": true})"));
    ASSERT_TRUE(shot.has_value());
    r.calls.clear();
    Weapons::bullet_fx(r.main, *shot);
    // With "m" set, sparks replace the dust and no hole is left; "t" adds the tracer. Its length
    // is that of the flight from "f" to "e", the root of 20² + 10², about 22.4.
    EXPECT_EQ(r.calls, (Calls{"fx.sparks", "fx.tracer 22.4"}));

    // The records fail in turn for a missing end, an infinite coordinate, a zero normal and a
    // start too far out. A normal may be left out, as above, but one that is sent must have a
    // direction.
    for (const char* bad : {R"({"f": [0, 1, 0]})", R"({"f": [0, 1, 0], "e": [inf, 1, 0]})",
                            R"({"f": [0, 1, 0], "e": [1, 1, 0], "n": [0, 0, 0]})", R"({"f": [0, 1e7, 0], "e": [1, 1, 0]})"})
        EXPECT_FALSE(game::ShotRecord::decode(*eng::Variant::parse(bad)).has_value()) << bad;
}
