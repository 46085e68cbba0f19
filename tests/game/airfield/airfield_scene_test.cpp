// Both shipped airfields built in a headless tree on the terrain, from the generated models:
// what the layouts hold, what the build registers, and free places on real buildings.
#include <gtest/gtest.h>

#include "support/world_build.h"

#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "engine/core/scene_tree.h"
#include "engine/physics/physics_world.h"
#include "engine/render/render_nodes.h"
#include "game/combat/structures.h"
#include "game/items/airfield_items.h"
#include "game/items/item.h"
#include "game/core/model_kit.h"
#include "game/world/airfield.h"
#include "game/world/door.h"
#include "game/world/ladders.h"
#include "game/world/spawns.h"
#include "game/world/terrain.h"

using namespace eng;
using game::Airfield;
using game::AirfieldLayout;
using game::Spawns;
using game::Structures;

namespace {

// Names that find_spawn() must resolve in the first layout. The jungle list below shares the first
// five and gives the rest the enemy_ prefix.
const std::vector<std::string> BASE_SPAWNS = {"player", "armory", "command_post", "jeep", "plane", "heli_transport",
                                              "heli_attack", "heli_cargo", "launcher", "aa_gun", "aa_gun_2",
                                              "aa_truck", "missile", "tank"};
const std::vector<std::string> JUNGLE_SPAWNS = {
    "player",         "armory",          "command_post",        "jeep",          "plane",
    "enemy_jeep",     "enemy_launcher",  "enemy_aa_truck",      "enemy_missile", "enemy_tank",
    "enemy_heli",     "enemy_plane",     "enemy_aa_gun",        "enemy_aa_gun_2", "enemy_heli_transport",
    "enemy_heli_cargo"};

struct Oasis {
    float x, z, r;
};
// Layout positions must stay more than 50 m outside each circle, so the first one keeps a radius
// of 140 m clear.
const Oasis OASES[] = {{-1300, 420, 90}, {900, -700, 70},  {1700, 650, 110},  {-600, 950, 60},
                       {-1900, -900, 80}, {350, 1500, 95}, {2100, -1500, 70}, {-2200, 1700, 90}};

// The ground and both airfields, built in a world through the game's stage table.
struct Fields {
    // The pointers below do not own what they point to; they are good only while this object, and
    // the tree in it, lives.
    SceneTree tree;
    game::MainScene* main = nullptr;
    Airfield* base = nullptr;
    Airfield* jungle = nullptr;
    Fields() {
        main = testworld::build(tree, {"ground", "airfield", "jungle"});
        base = main->world().airfield.get();
        jungle = main->world().jungle.get();
        tree.step(1);
    }
    PhysicsWorld* physics() { return PhysicsWorld::of(&tree); }
    const std::vector<Structures::Record>& structures() { return main->world().get<Structures>().list; }
    const std::vector<game::LadderBox>& ladders() { return main->world().get<game::Ladders>().boxes; }
};

// Every position a layout names.
std::vector<Vec2> positions(const AirfieldLayout& l) {
    // Points are on the ground plane, so the y of each Vec2 holds world z. A line gives only its
    // two ends, because its pieces lie between them. Palms and items are not included.
    std::vector<Vec2> out;
    for (const auto& s : l.strips) out.push_back(s.center);
    for (const auto& b : l.buildings) out.push_back(b.pos);
    for (const auto& g : l.props)
        for (const auto& p : g.at) out.push_back({p.x, p.z});
    for (const auto& ln : l.lines) out.insert(out.end(), {ln.from, ln.to});
    for (const auto& [n, p] : l.spawn) out.push_back({p.x, p.z});
    return out;
}

}  // namespace

TEST(AirfieldContent, ShippedLayoutsMeetTheGamesNeeds) {
    struct Case {
        const char* file;
        const std::vector<std::string>* spawns;
        float x0, x1, z0, z1;
    };
    // The bounds are world x and then z, in metres; the jungle field lies further along +x.
    const Case cases[] = {{"data/airfield.json", &BASE_SPAWNS, -2700, 3400, -2700, 2700},
                          {"data/airfield_jungle.json", &JUNGLE_SPAWNS, 2100, 7600, -2800, 2800}};
    // Names are copied out, so the model can be released at the end of the inner block while the
    // set serves both layouts.
    std::set<std::string> props_nodes;
    {
        auto lib = game::ModelKit::load_model("props");
        ASSERT_NE(lib, nullptr);
        for (const auto& c : lib->children()) props_nodes.insert(c->name());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        AirfieldLayout l = AirfieldLayout::read(c.file);
        ASSERT_FALSE(l.empty());
        for (const auto& name : *c.spawns) EXPECT_NE(l.find_spawn(name), nullptr) << name;
        EXPECT_LE(l.strips.size(), 12u);
        int runways = 0;
        // Adds 1 for each name that ends in "runway". The length test comes first because substr()
        // would otherwise start from a wrapped-around position: "main_runway" counts, while a name
        // of five letters is skipped.
        for (const auto& s : l.strips) runways += s.name.size() >= 6 && s.name.substr(s.name.size() - 6) == "runway";
        EXPECT_GE(runways, 1);
        for (const auto& b : l.buildings) EXPECT_TRUE(game::ModelKit::exists(b.model)) << b.model;
        for (const auto& g : l.props) EXPECT_TRUE(props_nodes.count(g.node)) << g.node;
        for (const auto& g : l.lines) EXPECT_TRUE(props_nodes.count(g.node)) << g.node;
        for (const auto& g : l.items) EXPECT_TRUE(game::Item::kind_of(g.kind)) << g.kind;
        for (Vec2 p : positions(l)) {
            // p.y is compared with the z bounds, since positions() stores z there.
            EXPECT_TRUE(p.x >= c.x0 && p.x <= c.x1 && p.y >= c.z0 && p.y <= c.z1) << p.x << ", " << p.y;
            for (const Oasis& o : OASES) EXPECT_GT(glm::distance(p, Vec2(o.x, o.z)), o.r + 50.0f) << p.x << ", " << p.y;
        }
        // Palms grow beside the paving, never on it.
        for (Vec2 p : l.palms)
            for (const auto& st : l.strips) {
                if (st.dirt()) continue;
                // Turns the palm's offset into the strip's own axes, where width runs along x and
                // length along z. For a strip at 90 degrees, a palm 100 m away along world x gets
                // lx = 0 and lz = 100, so it is measured against the length.
                float a = glm::radians(st.rot), dx = p.x - st.center.x, dz = p.y - st.center.y;
                float lx = dx * std::cos(a) - dz * std::sin(a), lz = dx * std::sin(a) + dz * std::cos(a);
                // The palm is on the paving only if it is inside on both axes; 2 m of margin is
                // added on every side.
                EXPECT_FALSE(std::fabs(lx) < st.width * 0.5f + 2 && std::fabs(lz) < st.length * 0.5f + 2)
                    << st.name << " " << p.x << ", " << p.y;
            }
        // The bot fight stages its squads here; the ground must be open.
        for (Vec2 p : positions(l))
            for (Vec2 fight : {Vec2(700, -600), Vec2(700, -860)}) EXPECT_GT(glm::distance(p, fight), 150.0f);
    }
}

TEST(AirfieldContent, BothAirfieldsStandWithDoorsLaddersAndPosts) {
    Fields w;
    for (Airfield* a : {w.base, w.jungle}) {
        SCOPED_TRACE(a->name());
        ASSERT_TRUE(a->statics);
        EXPECT_GT(a->statics->shape_count(), 500);
        int strips = 0;
        for (const auto& s : a->layout.strips) {
            // The strip's collision body is found by name, so the "_body" suffix is part of what
            // the build must keep.
            auto* body = dynamic_cast<StaticBody*>(a->find_child(s.name + "_body", false));
            ASSERT_NE(body, nullptr) << s.name;
            // The group is what tells a dirt strip from a paved one, and it must agree with the
            // layout.
            EXPECT_TRUE(body->is_in_group(s.dirt() ? "dirt" : "paved"));
            ++strips;
        }
        EXPECT_GE(strips, 6);
        EXPECT_FALSE(a->find_children_prefix("Item_", false).empty());

        // The command post stands inside a registered building's box grown by 0.5 m.
        Vec3 post = a->spawn("command_post").origin + Vec3(0, 0.54f + 0.5f, 0);
        // The point tested is 1.04 m above the post's origin (0.54 + 0.5). One building that holds
        // it on all three axes is enough, so the results are joined with or.
        bool inside = false;
        for (const auto& r : w.structures())
            inside |= glm::all(glm::greaterThanEqual(post, r.lo - 0.5f)) && glm::all(glm::lessThanEqual(post, r.hi + 0.5f));
        EXPECT_TRUE(inside);
        // Spawn points of people and vehicles are clear of walls and props.
        for (const auto& [name, p] : a->layout.spawn) {
            // The post stands inside a building, as just checked, so it is exempt from the test
            // for clear ground.
            if (name == "command_post") continue;
            EXPECT_TRUE(Spawns::free_at(w.physics(), Vec3(p.x, 0.06f, p.z))) << name;
        }
        const int pads = int(Spawns::bot_pads(*a).size());
        // Numbers beyond the count of pads must keep giving usable places: with 3 pads, 60 spots
        // are tried, 20 for each pad on average.
        for (int n = 0; n < 20 * pads; ++n)
            EXPECT_TRUE(Spawns::free_at(w.physics(), Spawns::bot_spot(*a, n).origin + Vec3(0, 0.06f, 0))) << n;
    }
    // Every building of both airfields registered in file order, base first.
    size_t buildings = w.base->layout.buildings.size() + w.jungle->layout.buildings.size();
    // An assertion that stops the test, because front() on an empty list would be undefined.
    ASSERT_EQ(w.structures().size(), buildings);
    EXPECT_EQ(w.structures().front().model->name(), "hangar");
    // Asks for one and a half doors per building on average, rounded down: 11 buildings need at
    // least 16.
    EXPECT_GE(w.tree.nodes_in_group("doors").size(), 3 * buildings / 2);
    EXPECT_GE(w.ladders().size(), buildings);
    // Ladders reach the roof: the top of each box is above 3 m.
    for (const auto& b : w.ladders()) EXPECT_GT(b.xform.origin.y + b.half.y, 3.0f);

    // A hangar door opens and closes in the world; a barracks leaf too.
    int moved = 0;
    for (auto& d : w.tree.nodes_in_group<game::Door>("doors")) {
        // The door is used from a point 0.5 m off its handle in both x and z, as a person standing
        // next to it would.
        d->toggle(d->handle_point() + Vec3(0.5f, 0, 0.5f));
        ++moved;
    }
    // Sixty steps are enough for the leaves to finish moving. Afterwards position and target must
    // agree, and a target other than 0 shows that the toggle opened the door rather than leaving
    // it shut.
    w.tree.step(60);
    for (auto& d : w.tree.nodes_in_group<game::Door>("doors")) {
        EXPECT_FLOAT_EQ(d->position(), d->target()) << d->name();
        EXPECT_NE(d->target(), 0.0f);
    }
    EXPECT_GT(moved, 0);
}

// A prop placed at both airfields draws from one mesh, so the two fields' copies can join in
// one instanced call.
TEST(AirfieldContent, BothAirfieldsPlaceTheSamePropMeshes) {
    Fields w;
    // Maps node names to mesh addresses. Addresses are compared later, not contents, because two
    // equal but separate meshes could not share an instanced call. The pointers stay valid while
    // the world lives.
    auto meshes = [](Airfield* a) {
        std::multimap<std::string, const Mesh*> out;
        for (const auto& c : a->children())
            if (auto* mm = dynamic_cast<MultiMeshInstance*>(c.get()); mm && mm->multimesh)
                out.emplace(mm->name(), mm->multimesh->mesh.get());
        return out;
    };
    auto base = meshes(w.base), jungle = meshes(w.jungle);
    ASSERT_FALSE(base.empty());
    int shared = 0;
    for (const auto& [name, mesh] : jungle) {
        // Strips the trailing digits and '@' that make a name unique, so "Crate@12" and "Crate3"
        // both become "Crate". The cast matters because isdigit() is undefined for negative char
        // values.
        std::string kind = name;
        while (!kind.empty() && (std::isdigit((unsigned char)kind.back()) || kind.back() == '@')) kind.pop_back();
        for (const auto& [bname, bmesh] : base)
            if (bmesh == mesh) {
                std::string bkind = bname;
                while (!bkind.empty() && (std::isdigit((unsigned char)bkind.back()) || bkind.back() == '@')) bkind.pop_back();
                // A mesh found at both fields must belong to the same kind of prop.
                EXPECT_EQ(bkind, kind);
                ++shared;
            }
    }
    // Without this the loops would pass even if no mesh were shared at all.
    EXPECT_GT(shared, 0);
}

TEST(AirfieldContent, RebuildNumbersAfreshAndNobuildLeavesBuildingsOut) {
    {
        // This world is destroyed at the end of the block. If its buildings were still registered,
        // the count for the second world would come out too high.
        Fields first;
        ASSERT_FALSE(first.structures().empty());
    }
    Fields again;
    size_t buildings = again.base->layout.buildings.size() + again.jungle->layout.buildings.size();
    EXPECT_EQ(again.structures().size(), buildings);
    size_t ladders = again.ladders().size();

    SceneTree tree;
    // An empty stage list leaves out the ground and both airfields, so the one added below is the
    // only source of structures, ladders and doors.
    auto* main = testworld::build(tree, {});
    auto* a = main->add<Airfield>(Airfield::BASE);
    // Has to be set before build(), which is where buildings would be made.
    a->no_buildings = true;
    a->build("data/airfield.json");
    // Items are placed by a call of their own and must work without buildings.
    game::AirfieldItems::place(*a);
    EXPECT_TRUE(main->world().get<Structures>().list.empty());
    EXPECT_TRUE(main->world().get<game::Ladders>().boxes.empty());
    EXPECT_TRUE(tree.nodes_in_group("doors").empty());
    // Strips, items and fences do not depend on buildings and must still be there.
    EXPECT_NE(a->find_child("main_runway_body", false), nullptr);
    EXPECT_FALSE(a->find_children_prefix("Item_", false).empty());
    EXPECT_NE(a->find_child("Fence_Section", false), nullptr);
    // Shows that the full build does register ladders, so the empty list above comes from the
    // flag.
    EXPECT_GT(ladders, 0u);
}

TEST(AirfieldContent, StaticsShapeIndicesStayAsBoxesGo) {
    Fields w;
    StaticBody* s = w.base->statics.get();
    // The first record belongs to the base, which registers first, so its shape numbers refer to
    // the base's statics.
    const auto& first = w.structures().front();
    ASSERT_GE(first.shapes.size(), 3u);
    int last = s->shape_indices().back();
    Transform kept = s->shape_transform(last);
    // Records hold shape numbers. If removing one box renumbered the others, every later record
    // would point at the wrong boxes, so the last shape must keep both its number and its
    // transform.
    s->remove_shape(first.shapes[0]);
    EXPECT_TRUE(s->has_shape(last));
    EXPECT_EQ(s->shape_transform(last), kept);
    EXPECT_FALSE(s->has_shape(first.shapes[0]));
    EXPECT_TRUE(s->has_shape(first.shapes[1]));
}

TEST(Spawns, NearestFreeSearchesRingsAndStaysUnderRoofs) {
    SceneTree tree;
    tree.root()->add<game::Terrain>()->build();
    // A pillar of 2.5 m radius at the origin, and a roof 4 m up far off.
    auto* b = tree.root()->add<StaticBody>("Blocks");
    // Box sizes are full extents: 3 m high and centred at 1.5, it stands on the ground with its
    // sides 2.3 m from the origin. Points 1.5 m out are inside it, while (3, 0, 0) clears it by
    // 0.7 m.
    b->add_shape(Shape::box(Vec3(4.6f, 3, 4.6f)), Transform(Vec3(0, 1.5f, 0)));
    b->add_shape(Shape::box(Vec3(20, 0.3f, 20)), Transform(Vec3(100, 4.0f, 0)));
    tree.step(1);
    auto* pw = PhysicsWorld::of(&tree);
    EXPECT_FALSE(Spawns::free_at(pw, Vec3(0)));
    // The point just found blocked counts as free when there is no physics world to ask.
    EXPECT_TRUE(Spawns::free_at(nullptr, Vec3(0)));
    // The 8 points at 1.5 m fail, the first at 3 m (angle 0) is taken.
    Vec3 p = Spawns::nearest_free(pw, Vec3(0));
    EXPECT_NEAR(glm::distance(p, Vec3(3, 0, 0)), 0.0f, 1e-3f);
    // Nothing free within 1.5 m: the ground point.
    EXPECT_NEAR(glm::distance(Spawns::nearest_free(pw, Vec3(0), 1.5f), Vec3(0)), 0.0f, 1e-3f);
    // Under the roof: the floor, not the roof.
    Vec3 under = Spawns::nearest_free(pw, Vec3(100, 0, 0));
    // The roof's underside is at 3.85 m, so a height taken from the first surface below the sky
    // would be about 4 m instead of 0.
    EXPECT_NEAR(under.y, 0.0f, 1e-3f);
}

TEST(Spawns, PlayerSpotCircleAroundLivePostsOfTheSide) {
    SceneTree tree;
    tree.root()->add<game::Terrain>()->build();
    auto* b = tree.root()->add<StaticBody>("Crate");
    // Blocks the first candidate (1.3 m along +x) of a post at the origin.
    b->add_shape(Shape::box(Vec3(0.6f, 1.5f, 0.6f)), Transform(Vec3(1.3f, 0.75f, 0)));
    tree.step(1);
    auto* pw = PhysicsWorld::of(&tree);
    // The post is turned by 90 degrees, so the check on the basis can tell whether the player
    // takes over its facing.
    Transform turned = Airfield::placed(0, 0, 0, 90);
    // Each post has a place, a side and a destroyed flag. For side 0 the first is on the wrong
    // side and the second is destroyed, which leaves the one at the origin.
    std::vector<Spawns::Post> posts = {{Transform(Vec3(50, 0, 0)), 1, false},
                                       {Transform(Vec3(80, 0, 0)), 0, true},
                                       {turned, 0, false}};
    auto s0 = Spawns::player_spot(0, pw, posts, 0);
    ASSERT_TRUE(s0.has_value());
    // Candidate 0 is blocked; candidate 1 at 45 degrees is free.
    EXPECT_NEAR(glm::distance(s0->origin, Vec3(1.3f * std::cos(0.7854f), 0.05f, 1.3f * std::sin(0.7854f))), 0.0f, 1e-3f);
    // The spot faces as the post does, yet the point expected above is measured along world axes:
    // the offset is not turned with the post.
    EXPECT_EQ(s0->basis, turned.basis);
    // At 45 degrees apart a circle holds eight candidates, 0 to 7, so number 9 falls on the next
    // circle, 2.4 m out.
    auto s9 = Spawns::player_spot(0, pw, posts, 9);
    ASSERT_TRUE(s9.has_value());
    EXPECT_NEAR(glm::length(Vec2(s9->origin.x, s9->origin.z)), 2.4f, 1e-3f);
    // A side with no post gets no spot at all, not a default one.
    EXPECT_FALSE(Spawns::player_spot(2, pw, posts).has_value());
    // With its last live post gone, side 0 has none either; posts of the other side are not used
    // instead.
    posts[2].destroyed = true;
    EXPECT_FALSE(Spawns::player_spot(0, pw, posts).has_value());
}
