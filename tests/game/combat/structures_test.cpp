// Destructible buildings on a small test building in a headless tree: hit points, blasts by
// distance, holes in the drawing and in the collision, glass panes, collapse, and the events
// peers exchange; then the real barracks of a built world hit through the weapons' routing.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/physics/character_body.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/render_nodes.h"
#include "support/world_build.h"
#include "game/core/damageables.h"
#include "game/combat/structures.h"
#include "game/combat/weapons.h"
#include "game/world/airfield.h"

using eng::Vec3;
using game::StructEvent;
using game::Structures;

namespace {

// Box arrays of one size at one place, appended to a surface.
void add_box(eng::MeshArrays& a, const Vec3& size, const Vec3& at) {
    auto m = eng::Mesh::box(size);
    const auto& b = m->surface(0).arrays;
    uint32_t base = uint32_t(a.positions.size());
    for (size_t i = 0; i < b.positions.size(); ++i) {
        a.positions.push_back(b.positions[i] + at);
        a.normals.push_back(b.normals.empty() ? Vec3(0, 1, 0) : b.normals[i]);
    }
    if (b.indices.empty())
        for (uint32_t i = 0; i < b.positions.size(); ++i) a.indices.push_back(base + i);
    for (uint32_t i : b.indices) a.indices.push_back(base + i);
}

// The test building at (100, 0, 50): a wall 6 x 3 x 0.3 m across z = 0 standing on a thick
// floor, and free-standing glass at z = 3 clear of the wall: a pane, glass modelled on both
// faces, strips of 6.5, 2.3 and 2.2 m, and a door body.
struct Site {
    eng::SceneTree tree;
    Structures s;
    eng::Node3D* field = nullptr;
    eng::Node3D* model = nullptr;
    eng::StaticBody* statics = nullptr;
    int wall = -1, floor = -1;
    std::vector<StructEvent> sent;
    std::vector<bool> sounds;
    double now = 1000.0;
    const Vec3 O{100.0f, 0.0f, 50.0f};

    Site() {
        field = tree.root()->add<eng::Node3D>("Field");
        statics = field->add<eng::StaticBody>("Statics");
        model = field->add<eng::Node3D>("test_hut");
        model->set_position(O);
        auto mesh = std::make_shared<eng::Mesh>();
        eng::MeshArrays walls, glass;
        add_box(walls, Vec3(6, 3, 0.3f), Vec3(0, 1.5f, 0));
        add_box(glass, Vec3(1.2f, 1.2f, 0.04f), Vec3(-2, 1.5f, 3));    // window 0
        add_box(glass, Vec3(1.2f, 1.2f, 0.02f), Vec3(0, 1.5f, 3));     // 1 and 2: both faces
        add_box(glass, Vec3(1.2f, 1.2f, 0.02f), Vec3(0, 1.5f, 3.06f));
        add_box(glass, Vec3(0.1f, 2, 6.5f), Vec3(8, 1.5f, 3));         // 3..7: five panes
        add_box(glass, Vec3(2.3f, 1, 0.1f), Vec3(-6, 1.5f, 6));        // 8, 9: two panes
        add_box(glass, Vec3(2.2f, 1, 0.1f), Vec3(-6, 1.5f, 9));        // 10: one window
        auto plaster = eng::Material::shader("worn");
        plaster->name = "plaster_test";
        auto pane = eng::Material::shader("glass");
        pane->name = "glass_test";
        mesh->add_surface(std::move(walls), plaster);
        mesh->add_surface(std::move(glass), pane);
        model->add<eng::MeshInstance>("Body", mesh);
        auto* door = model->add<eng::RigidBody>("Door_test");
        door->add_shape(eng::Shape::box(Vec3(1, 2, 0.1f)));
        door->set_position(Vec3(3, 1.05f, 4));
        wall = statics->add_shape(eng::Shape::box(Vec3(6, 3, 0.3f)), eng::Transform(O + Vec3(0, 1.5f, 0)));
        floor = statics->add_shape(eng::Shape::box(Vec3(8, 1, 8)), eng::Transform(O + Vec3(0, -0.5f, 1)));
        s.send = [this](const StructEvent& e) { sent.push_back(e); };
        s.now_ms = [this] { return now; };
        s.glass_fx = [this](const Vec3&, float, const Vec3&, bool sound) { sounds.push_back(sound); };
        EXPECT_EQ(s.add(model, {wall, floor}, statics), 0);
        tree.step(1);
    }
    Structures::Record& rec() { return s.list[0]; }
    int broken() const {
        int n = 0;
        for (const auto& w : s.list[0].windows) n += w.broken;
        return n;
    }
    eng::RayHit ray(const Vec3& a, const Vec3& b) {
        return eng::PhysicsWorld::of(&tree)->ray_cast(eng::RayQuery(a, b, 1));
    }
    // A person walking 4 m from in front of the wall to behind it: how far he got along +z.
    float walk_through(float x) {
        auto* p = field->add<eng::CharacterBody>("Walker");
        p->add_shape(eng::Shape::capsule(0.3f, 1.8f));
        p->set_global_position(O + Vec3(x, 0.95f, -2.0f));
        tree.step(1);
        for (int i = 0; i < 120; ++i) {
            p->velocity = Vec3(0, -1.0f, 2.0f);
            p->move_and_slide(1.0 / 60.0);
            tree.step(1);
        }
        float z = p->global_position().z - O.z;
        p->queue_free();
        tree.step(1);
        return z;
    }
};

}  // namespace

TEST(Structures, HitPointsAndBlastsByDistance) {
    EXPECT_EQ(Structures::hp_for(Vec3(8, 4, 6)), 500.0f);
    EXPECT_EQ(Structures::hp_for(Vec3(30, 10, 40)), 4000.0f);
    EXPECT_NEAR(Structures::hp_for(Vec3(10, 10, 20)), 900.0f, 1e-3);

    // The building's box begins at z = -3 (the floor's edge); blasts of radius 10 and amount
    // 100 in front of it.
    struct Case {
        float off;   // metres in front of the box
        float lost;  // hit points it takes
    } cases[] = {{0.0f, 100.0f}, {5.0f, 65.0f}, {10.0f, 0.0f}, {15.0f, 0.0f}};
    for (const Case& c : cases) {
        Site site;
        EXPECT_EQ(site.rec().max_hp, 500.0f);
        site.s.blast(site.O + Vec3(0, 1.5f, -3.0f - c.off), 10.0f, 100.0f);
        EXPECT_NEAR(site.rec().max_hp - site.rec().hp, c.lost, 0.051f) << c.off;
    }
    // Out of reach of the damage, glass within 0.55 x radius still breaks; a wall between
    // the blast and the glass shields it.
    Site site;
    const Vec3 far = site.O + Vec3(-10, 1.5f, 13.2f);  // 10.2 m from the box, 5.1 m from the last window
    site.s.blast(far, 10.0f, 100.0f);
    EXPECT_EQ(site.rec().hp, site.rec().max_hp);
    EXPECT_TRUE(site.rec().windows[10].broken);
    EXPECT_EQ(site.broken(), 1) << "the others lie beyond 5.5 m";
    Site shielded;
    shielded.statics->add_shape(eng::Shape::box(Vec3(6, 4, 0.3f)), eng::Transform(shielded.O + Vec3(-7.5f, 1.5f, 11)));
    shielded.tree.step(1);
    shielded.s.blast(far, 10.0f, 100.0f);
    EXPECT_EQ(shielded.broken(), 0) << "a wall shields the glass";
}

TEST(Structures, AHoleOpensTheWallWhereTheBlastStruck) {
    Site site;
    const Vec3 at = site.O + Vec3(0, 1.0f, -0.15f);
    EXPECT_LT(site.walk_through(0.0f), 0.0f) << "the whole wall stops him";
    ASSERT_TRUE(site.ray(at + Vec3(0, 0, -3), at + Vec3(0, 0, 3)));
    site.s.hole(0, at, 1.3f, Vec3(0, 0, 1));
    site.tree.step(1);

    // Four boxes framed the opening of 2.08 m; the floor (1 m thick) is not cut.
    auto& r = site.rec();
    ASSERT_EQ(r.shapes.size(), 4u);  // the floor and three pieces: none below an opening on the floor
    EXPECT_FALSE(site.statics->shape_enabled(site.wall));
    EXPECT_TRUE(site.statics->shape_enabled(site.floor));
    EXPECT_EQ(site.s.from_hit(site.statics, site.wall), -1) << "a retired box";
    for (int s : r.shapes) EXPECT_EQ(site.s.from_hit(site.statics, s), 0);
    EXPECT_FALSE(site.ray(at + Vec3(0, 0, -3), at + Vec3(0, 0, 3))) << "a shot passes the hole";
    EXPECT_TRUE(site.ray(at + Vec3(2.0f, 0, -3), at + Vec3(2.0f, 0, 3))) << "the wall beside it holds";
    EXPECT_GT(site.walk_through(0.0f), 1.0f) << "he walks through the hole";
    EXPECT_LT(site.walk_through(2.3f), 0.0f) << "not through the wall beside it";

    EXPECT_TRUE(site.s.in_hole(at + Vec3(0.5f, 0.3f, 0)));
    EXPECT_FALSE(site.s.in_hole(at + Vec3(1.5f, 0, 0)));
    EXPECT_EQ(r.hp, r.max_hp) << "a hole alone costs no hit points";
    // The model's own wall material draws it; the other slots stay empty.
    auto* body = dynamic_cast<eng::MeshInstance*>(site.model->find_child("Body", false));
    ASSERT_NE(body, nullptr);
    auto mat = body->active_material(0);
    ASSERT_TRUE(mat && mat->param("hole0") && mat->param("hole1"));
    EXPECT_EQ(std::get<eng::Vec4>(*mat->param("hole0")), eng::Vec4(at, 1.3f));
    EXPECT_EQ(std::get<eng::Vec4>(*mat->param("hole1")), eng::Vec4(0.0f));
    EXPECT_FALSE(mat->shape_shadow) << "the hole is cut out of its shadow too, not joined as a bare shape";
    ASSERT_EQ(site.sent.size(), 1u);
    EXPECT_EQ(site.sent[0].op, StructEvent::Op::Hole);
}

TEST(Structures, HolesMergeAndBoxesCutOnlyThinWalls) {
    // The 13th hole, 2 m from the nearest of radius 1: radius 2, centre moved 1 m toward it.
    std::vector<eng::Vec4> holes;
    for (int i = 0; i < 12; ++i) Structures::merge_hole(holes, Vec3(10.0f * i, 0, 0), 1.0f);
    Structures::merge_hole(holes, Vec3(20, 2, 0), 1.0f);
    ASSERT_EQ(holes.size(), 12u);
    EXPECT_NEAR(holes[2].w, 2.0f, 1e-5);
    EXPECT_NEAR(glm::length(Vec3(holes[2]) - Vec3(20, 1, 0)), 0.0f, 1e-5);
    for (int i = 0; i < 20; ++i) Structures::merge_hole(holes, Vec3(20, 2, 0), 5.0f);
    for (const auto& h : holes) EXPECT_LE(h.w, Structures::HOLE_MAX);

    // A hole in the middle of a 6 x 3 x 0.3 wall: four pieces round a 2.08 m opening.
    auto mid = Structures::cut_box(Vec3(6, 3, 0.3f), Vec3(0), 1.3f);
    ASSERT_TRUE(mid);
    ASSERT_EQ(mid->size(), 4u);
    EXPECT_NEAR((*mid)[0].size.x, 3.0f - 1.04f, 1e-4);  // the strips left and right, full height
    EXPECT_NEAR((*mid)[0].size.y, 3.0f, 1e-4);
    EXPECT_NEAR((*mid)[2].size.x, 2.08f, 1e-4);         // below and above, as wide as the opening
    EXPECT_NEAR((*mid)[2].size.y, 1.5f - 1.04f, 1e-4);
    for (const auto& p : *mid) EXPECT_NEAR(p.size.z, 0.3f, 1e-5) << "the thickness is kept";
    // Near an edge the sliver is not made; far away, or in a thick block, nothing is cut.
    auto edge = Structures::cut_box(Vec3(6, 3, 0.3f), Vec3(-1.94f, 0, 0), 1.3f);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->size(), 3u);
    EXPECT_FALSE(Structures::cut_box(Vec3(6, 3, 0.3f), Vec3(0, 0, 2.0f), 1.3f));
    EXPECT_FALSE(Structures::cut_box(Vec3(0.8f, 0.8f, 0.8f), Vec3(0), 1.3f));
}

TEST(Structures, GlassSplitsIntoPanesAndBreaksOnce) {
    Site site;
    auto& r = site.rec();
    ASSERT_EQ(r.windows.size(), 11u);
    int panes = 0;
    for (const auto& w : r.windows) panes += w.tris.empty();
    EXPECT_EQ(panes, 7) << "5 of the 6.5 m strip, 2 of the 2.3 m one; 2.2 m stays whole";
    EXPECT_FALSE(r.windows[10].tris.empty());
    EXPECT_NEAR(r.windows[3].hi.z - r.windows[3].lo.z, 1.3f, 1e-4);
    auto* body = site.model->find_child("Body", false);
    auto* live = dynamic_cast<eng::MeshInstance*>(body->find_child("GlassLive", false));
    ASSERT_TRUE(live && live->mesh);
    ASSERT_EQ(live->mesh->surface_count(), 2u);
    const size_t tris_before = live->mesh->surface(0).arrays.indices.size();
    const size_t panes_before = live->mesh->surface(1).arrays.indices.size();
    EXPECT_EQ(panes_before, 7u * 12u) << "two faces of two triangles each";

    // A shot through the glass modelled on both faces breaks both with one sound.
    site.s.windows_ray(site.O + Vec3(0, 1.5f, -10), site.O + Vec3(0, 1.5f, 20));
    EXPECT_TRUE(r.windows[1].broken && r.windows[2].broken);
    EXPECT_EQ(site.broken(), 2);
    EXPECT_EQ(site.sounds, (std::vector<bool>{true, false}));
    EXPECT_LT(live->mesh->surface(0).arrays.indices.size(), tris_before);
    // A pane of the strip; within 300 ms of the last sound it shatters silently.
    site.now += 100;
    site.s.windows_ray(site.O + Vec3(-10, 1.5f, 3.3f), site.O + Vec3(20, 1.5f, 3.3f));
    EXPECT_TRUE(r.windows[5].broken) << "the middle pane of the strip";
    EXPECT_EQ(site.sounds.back(), false);
    EXPECT_EQ(live->mesh->surface(1).arrays.indices.size(), panes_before - 12u);
    // Broken glass breaks no more and sends nothing.
    const size_t events = site.sent.size();
    EXPECT_FALSE(site.s.break_window(0, 1, Vec3(0, 0, 1)));
    EXPECT_EQ(site.sent.size(), events);
    EXPECT_EQ(site.sent.size(), 3u);
    for (const auto& e : site.sent) EXPECT_EQ(e.op, StructEvent::Op::Window);
}

TEST(Structures, NoGlassBreaksWithNoglass) {
    Site site;
    site.s.noglass = true;
    site.s.windows_ray(site.O + Vec3(0, 1.5f, -10), site.O + Vec3(0, 1.5f, 20));
    site.s.blast(site.O + Vec3(0, 1.5f, 3.5f), 10.0f, 50.0f);
    site.s.hole(0, site.O + Vec3(0, 1.5f, 0), 2.6f, Vec3(0, 0, 1));
    StructEvent e;
    e.op = StructEvent::Op::Window;
    e.i = 0;
    e.j = 4;
    site.s.receive(e.to_variant());
    site.s.damage(0, 1e9f, site.O);
    EXPECT_TRUE(site.rec().dead);
    EXPECT_EQ(site.broken(), 0);
    for (const auto& ev : site.sent) EXPECT_NE(ev.op, StructEvent::Op::Window);
}

TEST(Structures, CollapseAtZeroHitPoints) {
    Site site;
    auto& r = site.rec();
    eng::NodeRef<eng::Node> door(site.model->find_child("Door_test", false));
    site.s.damage(0, 499.0f, site.O);
    EXPECT_FALSE(r.dead);
    site.s.damage(0, 1.0f, site.O + Vec3(1, 1, -0.15f));
    EXPECT_TRUE(r.dead);
    EXPECT_TRUE(r.shapes.empty());
    EXPECT_FALSE(site.statics->shape_enabled(site.wall));
    EXPECT_EQ(site.broken(), 11) << "every pane within the building's size breaks";
    // The rubble stands where the building stood and is nobody's wall.
    site.tree.step(1);
    EXPECT_FALSE(door.valid()) << "its doors are freed";
    auto hit = site.ray(site.O + Vec3(0, 5, 1), site.O + Vec3(0, -2, 1));
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit.point.y, std::max(0.22f * 4.0f, 0.8f) - 1.0f, 0.05f);
    EXPECT_EQ(site.s.from_hit(site.statics, hit.shape), -1);
    // Dead buildings take no more damage and no holes, and send nothing for them.
    const size_t events = site.sent.size();
    site.s.damage(0, 10.0f, site.O);
    site.s.hole(0, site.O, 1.0f, Vec3(0, 0, 1));
    EXPECT_EQ(site.sent.size(), events);
    EXPECT_TRUE(site.s.changed());
    EXPECT_EQ(site.s.dead_count(), 1);
    // Burnt, and squashed to a quarter of its height over 1.4 s.
    auto* body = dynamic_cast<eng::MeshInstance*>(site.model->find_child("Body", false));
    auto burnt = body->active_material(0)->param("burnt");
    ASSERT_TRUE(burnt);
    EXPECT_FLOAT_EQ(std::get<float>(*burnt), 0.8f);
    site.tree.step(120);
    EXPECT_NEAR(site.model->transform().basis[1].y, 0.24f, 0.01f);
    EXPECT_NEAR(site.model->transform().origin.x, site.O.x, 1e-4);
    EXPECT_NE(site.field->find_child("Ruin", false), nullptr) << "the smoking ruin";
}

TEST(Structures, PeersEndWithTheSameBuildings) {
    Site sender, receiver;
    // Blasts of odd amounts, a hole and a shot through glass, until it falls.
    const float amounts[] = {37.337f, 0.04f, 120.77f, 0.26f, 99.95f, 141.449f, 80.0f, 33.333f, 200.0f};
    sender.s.hole(0, sender.O + Vec3(1, 1, -0.15f), 1.3f, Vec3(0, 0, 1));
    sender.s.windows_ray(sender.O + Vec3(-2, 1.5f, -10), sender.O + Vec3(-2, 1.5f, 20));
    for (float a : amounts) sender.s.blast(sender.O + Vec3(0.7f, 1.2f, -1.5f), 8.0f, a);
    for (const auto& e : sender.sent) EXPECT_TRUE(receiver.s.receive(e.to_variant()));
    EXPECT_TRUE(receiver.sent.empty()) << "received changes are not sent again";
    EXPECT_EQ(receiver.rec().hp, sender.rec().hp);
    EXPECT_EQ(receiver.rec().dead, sender.rec().dead);
    EXPECT_TRUE(sender.rec().dead);
    EXPECT_EQ(receiver.rec().holes.size(), sender.rec().holes.size());
    EXPECT_EQ(receiver.broken(), sender.broken());

    // A damage of 0.04 travels as 0 and costs the sender nothing either.
    Site tiny;
    tiny.s.damage(0, 0.04f, tiny.O);
    ASSERT_EQ(tiny.sent.size(), 1u);
    EXPECT_EQ(tiny.sent[0].to_variant().get("a").as_float(-1.0), 0.0);
    EXPECT_EQ(tiny.rec().hp, tiny.rec().max_hp);
}

// A hit larger than what a building holds, on the shooter's peer and on another: both see the
// same ruin or the same standing building, with hit points that are not a whole tenth.
TEST(Structures, OverkillBringsTheBuildingDownOnEveryPeer) {
    struct Case {
        float max_hp, before, hit;
        bool falls;
    };
    const Case cases[] = {
        {3673.74f, 3673.74f, 5000.0f, true},    // clamped on receipt: no 0.04 left standing
        {3673.74f, 3673.74f, 3673.76f, true},   // travels as 3673.8
        {3673.74f, 3673.74f, 3673.74f, false},  // travels as 3673.7: 0.04 stands on both
        {3673.7f, 3673.7f, 1e5f, true},         // full hit points already on the tenth
        {3673.74f, 12.34f, 12.34f, false},      // worn down: 0.04 stands on both
        {3673.74f, 12.34f, 9000.0f, true},
    };
    for (const Case& c : cases) {
        Site shooter, other;
        for (Site* s : {&shooter, &other}) {
            s->rec().max_hp = c.max_hp;
            s->rec().hp = c.before;
        }
        shooter.s.damage(0, c.hit, shooter.O);
        ASSERT_FALSE(shooter.sent.empty());
        for (const auto& e : shooter.sent) EXPECT_TRUE(other.s.receive(e.to_variant()));
        EXPECT_EQ(shooter.rec().dead, c.falls) << c.hit;
        EXPECT_EQ(other.rec().dead, c.falls) << c.hit << " on the other peer";
        if (!c.falls) {
            EXPECT_EQ(other.rec().hp, shooter.rec().hp) << c.hit;
        }
    }
}

TEST(Structures, ReceivedEventsAreChecked) {
    Site site;
    auto ev = [&](eng::Variant::Dict d) {
        d.insert(d.begin(), {"k", "struct"});
        return site.s.receive(eng::Variant(std::move(d)));
    };
    auto p = [&](const Vec3& v) { return game::Weapons::v3a(v); };
    const float hp = site.rec().hp;
    // Refused: no such building or window, a negative, non-finite or far-off damage, an
    // unknown op, a malformed index.
    EXPECT_FALSE(ev({{"i", 1}, {"op", "damage"}, {"a", 10.0}, {"p", p(site.O)}}));
    EXPECT_FALSE(ev({{"i", -1}, {"op", "damage"}, {"a", 10.0}, {"p", p(site.O)}}));
    EXPECT_FALSE(ev({{"op", "damage"}, {"a", 10.0}, {"p", p(site.O)}}));
    EXPECT_FALSE(ev({{"i", 0}, {"op", "damage"}, {"a", -50.0}, {"p", p(site.O)}}));
    EXPECT_FALSE(ev({{"i", 0}, {"op", "damage"}, {"a", std::nan("")}, {"p", p(site.O)}}));
    EXPECT_FALSE(ev({{"i", 0}, {"op", "damage"}, {"a", 10.0}, {"p", p(site.O + Vec3(500, 0, 0))}}));
    EXPECT_FALSE(ev({{"i", 0.5}, {"op", "damage"}, {"a", 10.0}, {"p", p(site.O)}}));
    EXPECT_FALSE(ev({{"i", 0}, {"op", "heal"}, {"a", 10.0}, {"p", p(site.O)}}));
    EXPECT_FALSE(ev({{"i", 0}, {"op", "window"}, {"j", 11}}));
    EXPECT_FALSE(ev({{"i", 0}, {"op", "window"}}));
    EXPECT_EQ(site.rec().hp, hp);
    EXPECT_EQ(site.broken(), 0);
    // A huge hole is held to the largest hole there is; a bad direction is forward.
    EXPECT_TRUE(ev({{"i", 0}, {"op", "hole"}, {"p", p(site.O + Vec3(0, 1.5f, 0))}, {"r", 1e6}, {"d", p(Vec3(0))}}));
    ASSERT_EQ(site.rec().holes.size(), 1u);
    EXPECT_EQ(site.rec().holes[0].w, Structures::HOLE_MAX);
    // A window that is already broken changes nothing but waits for the glass rebuild.
    EXPECT_TRUE(ev({{"i", 0}, {"op", "window"}, {"j", 4}, {"d", p(Vec3(1, 0, 0))}}));
    EXPECT_TRUE(site.rec().windows[4].broken);
    const int broken = site.broken();
    site.tree.step(1);
    EXPECT_TRUE(ev({{"i", 0}, {"op", "window"}, {"j", 4}}));
    EXPECT_EQ(site.broken(), broken);
    EXPECT_TRUE(site.rec().waiting);
    site.tree.step(1);
    EXPECT_FALSE(site.rec().waiting);
    // More damage than the building holds brings it down.
    EXPECT_TRUE(ev({{"i", 0}, {"op", "damage"}, {"a", 1e7}, {"p", p(site.O)}}));
    EXPECT_TRUE(site.rec().dead);
    EXPECT_TRUE(site.sent.empty());
}

// The real barracks of the base airfield, reached through the weapons like any hit.
TEST(Structures, BarracksTakeBulletsAndBlastsThroughTheRouting) {
    eng::Log::set_console(false);
    eng::SceneTree tree;
    auto* main = testworld::build(tree, {"ground", "airfield", "bullets", "structures"}, {"--mode=real", "--nojungle"});
    eng::Log::set_console(true);
    ASSERT_TRUE(main->ready());
    tree.step(1);
    auto& s = main->world().get<Structures>();
    int b = -1;
    for (size_t i = 0; i < s.list.size() && b < 0; ++i)
        if (s.list[i].model->name() == "barracks") b = int(i);
    ASSERT_GE(b, 0);
    auto& r = s.list[size_t(b)];
    EXPECT_EQ(r.windows.size(), 8u) << "four windows down each side";
    ASSERT_TRUE(r.mat);
    EXPECT_EQ(r.mat->name, "concrete_af") << "its first wall surface is the floor slab's";

    // A shot at the long front wall (z = 3.5 m in the model) between two windows, from 20 m
    // out: 0.3 of its damage.
    const eng::Transform mt = r.model->global_transform();
    const Vec3 face_dir = glm::normalize(mt.xform_dir(Vec3(0, 0, 1)));
    const Vec3 wall_pt = mt.xform(Vec3(-4.2f, 1.8f, 3.5f));
    game::Weapons::bullet(main, wall_pt + face_dir * 20.0f, -face_dir, 30.0f, {}, false);
    EXPECT_NEAR(r.max_hp - r.hp, 9.0f, 1e-3);
    // A shot through a window breaks it.
    const Vec3 win_pt = mt.xform(Vec3(-6.0f, 1.8f, 3.5f));
    game::Weapons::bullet(main, win_pt + face_dir * 20.0f, -face_dir, 30.0f, {}, false);
    int broken = 0;
    for (const auto& w : r.windows) broken += w.broken;
    EXPECT_GE(broken, 1);
    // A blast at the wall: damage, glass, and a hole a rocket's direct hit would cut.
    game::Weapons::blast(main, wall_pt + face_dir * 0.3f, 4.0f, 300.0f);
    EXPECT_LT(r.hp, r.max_hp - 300.0f + 1.0f);
    // The buildings are the world's implementer of a wall struck there.
    const auto& registered = main->world().get<game::Damageables>().all();
    ASSERT_NE(std::find(registered.begin(), registered.end(), &s), registered.end());
    static_cast<game::Damageable&>(s).take_hole(b, wall_pt, -face_dir, 1.3f);
    tree.step(1);
    auto* phys = eng::PhysicsWorld::of(&tree);
    auto hit = phys->ray_cast(eng::RayQuery(wall_pt + face_dir * 5.0f, wall_pt - face_dir * 1.0f, 1));
    EXPECT_FALSE(hit && glm::length(hit.point - wall_pt) < 0.5f) << "the shot passes the hole";
    EXPECT_TRUE(s.in_hole(wall_pt));
}
