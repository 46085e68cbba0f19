// Gear lying in the world, in a small headless world: what the view picks, the drop ids, the
// cache's return after its time, the gear events as peers send them (and what is refused),
// the player's pick-up with a full bag, a partial stack, one item wanted twice, and dropping.
#include <gtest/gtest.h>

#include "support/world_build.h"

#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/io/translation.h"
#include "engine/physics/physics_world.h"
#include "engine/render/render_nodes.h"
#include "game/core/world.h"
#include "game/items/gear.h"
#include "game/items/inventory.h"
#include "game/items/world_gear.h"
#include "game/player/player.h"
#include "game/player/player_gear.h"
#include "game/ui/hud.h"
#include "tests/support/fixture_car.h"

using namespace eng;
using game::GearEvent;
using game::Inventory;
using game::WorldGear;

namespace {

// The sizes are chosen against the 8 by 6 backpack, 48 cells. The brick takes all 48. The slab
// takes 42 and the strip 5, which leaves one cell for a single 1 by 1 ammo stack. The full-bag and
// partial-stack tests rest on these sums, so a changed size or backpack changes what they prove.
const char* CATALOGUE = R"({
  "items": {
    "knife": {"kind": "melee", "slot": "melee", "size": [2, 1], "mass": 0.3},
    "rifle": {"kind": "rifle", "slot": "primary", "size": [5, 2], "mag": 30, "ammo": "ammo", "mass": 3.5},
    "ammo": {"kind": "ammo", "size": [1, 1], "stack": 30, "count": 30},
    "vest": {"kind": "vest", "slot": "vest", "size": [3, 3], "armor": 50},
    "brick": {"size": [8, 6]},
    "slab": {"size": [7, 6]},
    "strip": {"size": [1, 5]}
  },
  "backpack": [8, 6],
  "caches": {"jeep": ["rifle", "ammo", "vest"]}
})";

// The nodes behind the raw pointers belong to the tree, so the pointers are good only until
// TearDown resets it. The world is built with no extra parts, which leaves the ground, a camera
// and whatever gear a test lays.
struct GearWorld : ::testing::Test {
    std::unique_ptr<SceneTree> tree;
    game::MainScene* main = nullptr;
    game::World* w = nullptr;
    Camera* cam = nullptr;

    void SetUp() override {
        // The catalogue is shared by the whole process, so it is loaded before the first gear is
        // made and reset again after each test.
        ASSERT_TRUE(game::Gear::load_text(CATALOGUE));
        tree = std::make_unique<SceneTree>();
        // Layer 1 is the one bit in the gear's collision mask. On another layer the ground would
        // not hold the gear, and the resting test would see it fall through.
        testcar::add_ground(tree->root(), true)->set_collision_layer(1);
        main = testworld::build(*tree, {});
        w = &main->world();
        cam = main->add<Camera>("Cam");
        w->camera = cam;
    }
    void TearDown() override {
        // The tree goes first, so the gear nodes are gone before the catalogue they were made from
        // is reset.
        tree.reset();
        game::Gear::reset();
    }
    void look(const Vec3& from, const Vec3& at) { cam->set_global_transform(Transform(Mat3(1.0f), from).looking_at(at)); }
    // Lays gear at rest, with no starting velocity. Tests that find it again through by_gid or
    // send events about it pass a gid of their own; the others leave it at 0.
    WorldGear* lay(const std::string& id, const Vec3& at, int64_t gid = 0, int n = -1) {
        return WorldGear::spawn(*w, Inventory::entry(id, n), Transform(at), Vec3(0.0f), gid);
    }
};

// The pick goes to the lowest score: the distance off the view line plus a tenth of the distance
// ahead. The near knife scores 0.3 + 0.1 = 0.4 and the far one 0.1 + 0.2 = 0.3, so the farther one
// wins.
TEST_F(GearWorld, TheViewPicksByDistanceOffTheLineAndReach) {
    // With the eye at height 1 looking along -Z, an item's x is its distance off the line and its
    // -z the distance ahead, so the scores can be read straight from the positions.
    const Vec3 eye(0, 1, 0), fwd(0, 0, -1);
    WorldGear* near_wide = lay("knife", Vec3(0.3f, 1, -1));  // score 0.3 + 0.1
    WorldGear* far_tight = lay("knife", Vec3(0.1f, 1, -2));  // score 0.1 + 0.2
    EXPECT_EQ(WorldGear::looked_at(*w, eye, fwd), far_tight);
    // No step runs between this and the next look, so removed gear has to stop being a candidate
    // at once, not when its node is freed.
    WorldGear::remove(far_tight);
    EXPECT_EQ(WorldGear::looked_at(*w, eye, fwd), near_wide);
    WorldGear::remove(near_wide);
    // Each of the three fails one limit alone. Compared with the picks above, 0.3 off the line is
    // accepted and 0.5 is not, and 2 m ahead is accepted and 2.7 m is not.
    lay("knife", Vec3(0.5f, 1, -1));  // too far off the line
    lay("knife", Vec3(0, 1, 1));      // behind
    lay("knife", Vec3(0, 1, -2.7f));  // beyond reach
    EXPECT_EQ(WorldGear::looked_at(*w, eye, fwd), nullptr);
    // A tie goes to the item made first.
    WorldGear* a = lay("knife", Vec3(0.2f, 1, -1));
    // The mirror image of the first knife, with the same score of 0.2 + 0.1, so only the order of
    // making can decide.
    lay("knife", Vec3(-0.2f, 1, -1));
    EXPECT_EQ(WorldGear::looked_at(*w, eye, fwd), a);
}

TEST_F(GearWorld, ABodyOfItsOwnLayerThatRestsOnTheGroundAndSpinsWhenThrown) {
    WorldGear* g = lay("knife", Vec3(0, 0.5f, 0));
    EXPECT_EQ(g->name(), "Gear_knife");
    // Layer 16 keeps gear apart from the ground's layer 1, and a mask of 1 makes it collide with
    // that layer alone, not with other gear.
    EXPECT_EQ(g->collision_layer(), 16u);
    EXPECT_EQ(g->collision_mask(), 1u);
    EXPECT_TRUE(g->continuous_cd());
    EXPECT_FLOAT_EQ(g->mass(), 0.3f);
    const Shape* box = g->shape(g->shape_indices().front());
    ASSERT_NE(box, nullptr);
    // These are lower bounds, not exact sizes: a small item such as the 2 by 1 knife must still
    // get a box of at least this much on each axis.
    EXPECT_GE(box->params.x, 0.08f);
    EXPECT_GE(box->params.y, 0.05f);
    EXPECT_GE(box->params.z, 0.08f);
    // Two seconds at 60 steps a second, enough to fall from half a metre and settle.
    tree->step(120);
    EXPECT_NEAR(g->global_position().y, 0.0f, 0.3f) << "it lies on the ground";
    WorldGear* t = WorldGear::spawn(*w, Inventory::entry("rifle"), Transform(Vec3(3, 1, 0)), Vec3(2, 1, 0));
    // Read before any step, so it checks the velocity given at the spawn: (2, 1, 0) is about 2.24
    // long.
    EXPECT_GT(glm::length(t->linear_velocity()), 1.0f);
    // A stack shows its count after the name, while the rifle's title is the bare name although
    // its catalogue entry has a magazine of 30.
    EXPECT_EQ(lay("ammo", Vec3(5, 1, 0), 0, 12)->title(), game::Gear::title("ammo") + " ×12");
    EXPECT_EQ(t->title(), game::Gear::title("rifle"));
}

// A drop id is the slot times 1000000, plus 500000, plus a running number. Slot 0 gets 500001 and
// 500002, and slot 2 then gets 2500003, because the running number is shared by the slots.
TEST_F(GearWorld, DropIdsAreUniqueForTheWholeRunAndDropsNeverReturn) {
    WorldGear* a = WorldGear::drop_shared(*w, Inventory::entry("knife"), Transform(Vec3(0, 1, 0)), Vec3(0.0f));
    WorldGear* b = WorldGear::drop_shared(*w, Inventory::entry("knife"), Transform(Vec3(1, 1, 0)), Vec3(0.0f));
    EXPECT_EQ(a->gid, 500001);
    EXPECT_EQ(b->gid, 500002);
    // Asking for an id uses it up: number 3 is spent here though nothing is dropped, which is why
    // the last drop of this test is 500004.
    EXPECT_EQ(WorldGear::next_drop_gid(tree.get(), 2), 2500003);
    WorldGear::share_take(a);
    WorldGear::remove(a);
    // 61 seconds, just past the time after which cache gear comes back, so a return would have
    // shown by now.
    tree->step(int(61 * 60));
    EXPECT_EQ(WorldGear::by_gid(*w, 500001), nullptr) << "dropped gear has no home";
    // A new world in the same run numbers on.
    main->queue_free();
    // The queued free takes effect during a step; without it the old world would still stand in
    // the tree when the new one is built.
    tree->step(1);
    // The running number is kept with the tree, not the world, so it survives the change. The
    // fixture's pointers do not, and have to be set again.
    main = testworld::build(*tree, {});
    w = &main->world();
    EXPECT_EQ(WorldGear::drop_shared(*w, Inventory::entry("knife"), Transform(Vec3(0, 1, 0)), Vec3(0.0f))->gid, 500004);
}

TEST_F(GearWorld, ACacheItemTakenLiesAtHomeAgainFullAfterItsTime) {
    // The items are numbered from the base gid in list order: the rifle is 1000, the ammo 1001 and
    // the vest 1002.
    WorldGear::cache(*w, Vec3(0, 0, 0), {"rifle", "ammo", "vest"}, 1000);
    WorldGear* ammo = WorldGear::by_gid(*w, 1001);
    ASSERT_NE(ammo, nullptr);
    // Copied before the item is taken, since the node cannot be asked once it has been removed.
    const Transform home = ammo->global_transform();
    // The ring: radius 3.1 for the second item, raised above the ground.
    EXPECT_NEAR(glm::length(Vec2(home.origin.x, home.origin.z)), 3.1f, 1e-3f);
    EXPECT_NEAR(home.origin.y, 0.08f, 0.02f);
    // A used stack, so that finding 30 later proves the return brings a full item and not the
    // record that was taken.
    ammo->e->n = 5;
    // A pick-up is these two calls in this order: the taking is shared while the gear still
    // exists, then the gear leaves the world.
    WorldGear::share_take(ammo);
    WorldGear::remove(ammo);
    // Still missing after 59 seconds and back after 61, which brackets the return time without
    // depending on the exact step.
    tree->step(59 * 60);
    EXPECT_EQ(WorldGear::by_gid(*w, 1001), nullptr);
    tree->step(2 * 60);
    WorldGear* back = WorldGear::by_gid(*w, 1001);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->e->n, 30) << "full again";
    // The returned body may have settled a little since it appeared, hence the loose 0.2.
    EXPECT_NEAR(glm::length(back->global_position() - home.origin), 0.0f, 0.2f);

    // Brought back early (a "back" from the host), the timer that fires later adds no second one.
    WorldGear* vest = WorldGear::by_gid(*w, 1002);
    WorldGear::share_take(vest);
    WorldGear::remove(vest);
    // A few steps only, so the return timer is still running when the Back event puts the vest
    // down.
    tree->step(10);
    WorldGear::apply_event(*w, GearEvent::make(GearEvent::Op::Back, 1002));
    tree->step(61 * 60);
    int vests = 0;
    // by_gid gives one item and would hide a second with the same gid, so the whole list is
    // counted. Entries may outlive their nodes, hence the validity check.
    for (const auto& r : w->get<game::WorldGears>().all)
        if (r.valid() && r->gid == 1002) ++vests;
    EXPECT_EQ(vests, 1);
}

TEST_F(GearWorld, PeersEventsApplyOnceAndKeepWhatTheyCarry) {
    // A vest with 20 points left goes out as [id, 1, 20] and arrives with its armour.
    auto vest = Inventory::entry("vest");
    vest->armor = 20.0f;
    // 2500003 lies in slot 2's range, so the message decodes only when it is read below as coming
    // from slot 2.
    GearEvent out = GearEvent::make(GearEvent::Op::Drop, 2500003);
    out.id = "vest";
    out.armor = 20.0f;
    out.has_d = true;
    out.p = Vec3(1.234f, 0.5f, -2.0f);
    Variant msg = out.to_variant();
    EXPECT_EQ(msg.get("d").as_array().at(2).as_float(), 20.0);
    // Positions are sent rounded to centimetres: 1.234 becomes 1.23. The expected value is a float
    // widened to double, because that is how the rounded number was stored.
    EXPECT_DOUBLE_EQ(msg.get("p").as_array().at(0).as_float(), double(1.23f));
    auto in = GearEvent::decode(msg, 2);
    ASSERT_TRUE(in);
    WorldGear::apply_event(*w, *in);
    WorldGear* got = WorldGear::by_gid(*w, 2500003);
    ASSERT_NE(got, nullptr);
    ASSERT_TRUE(got->e->armor);
    EXPECT_FLOAT_EQ(*got->e->armor, 20.0f);
    // The same gid again changes nothing.
    Variant again = Variant::parse(R"({"k":"gear","op":"drop","i":2500003,"d":["rifle",30,-1],"p":[9,0,9]})").value();
    // The second drop names a rifle at another place under a gid already lying there. Still
    // finding the vest proves that a repeated message neither replaces the gear nor changes it.
    WorldGear::apply_event(*w, *GearEvent::decode(again, 2));
    EXPECT_EQ(WorldGear::by_gid(*w, 2500003)->e->id, "vest");
    // A rifle without armour goes out with -1 and arrives without it.
    Variant rifle = Variant::parse(R"({"k":"gear","op":"drop","i":2500004,"d":["rifle",30,-1],"p":[3,0,3]})").value();
    WorldGear::apply_event(*w, *GearEvent::decode(rifle, 2));
    ASSERT_NE(WorldGear::by_gid(*w, 2500004), nullptr);
    // On the wire -1 means no armour, and it has to become an empty value here, not armour of -1.
    EXPECT_FALSE(WorldGear::by_gid(*w, 2500004)->e->armor);
    // "left" sets the count that stays lying, within what the gear can hold.
    WorldGear* stack = lay("ammo", Vec3(4, 0.2f, 0), 1001, 30);
    // Sent by slot 3 about a cache's gid. Unlike a drop, "left" is not tied to the sender's own
    // range, since anyone may take part of a cache stack.
    WorldGear::apply_event(*w, *GearEvent::decode(Variant::parse(R"({"op":"left","i":1001,"a":12})").value(), 3));
    EXPECT_EQ(stack->e->n, 12);
    // 99999 is cut to the stack size of 30. As the count was 12 before, this also shows that the
    // event sets the count and does not just lower it.
    WorldGear::apply_event(*w, *GearEvent::decode(Variant::parse(R"({"op":"left","i":1001,"a":99999})").value(), 3));
    EXPECT_EQ(stack->e->n, 30);
    // "take" removes it everywhere.
    WorldGear::apply_event(*w, *GearEvent::decode(Variant::parse(R"({"op":"take","i":1001})").value(), 3));
    EXPECT_EQ(WorldGear::by_gid(*w, 1001), nullptr);
}

TEST_F(GearWorld, MalformedOrForeignGearEventsAreRefused) {
    struct Case {
        const char* msg;
        int from;
        bool ok;
    };
    // The first row is a good drop, and the drop rows after it each spoil one part of it, so a
    // failure points at one rule. Slot 0 is the relay, which is why the same "refused" message
    // passes from 0 and fails from 2.
    const Case cases[] = {
        {R"({"op":"drop","i":2500001,"d":["rifle",30,-1],"p":[0,0,0]})", 2, true},
        {R"({"op":"dorp","i":2500001})", 2, false},                                            // unknown op: no knife
        {R"({"op":"drop","i":2500001,"d":["nuke",1,-1],"p":[0,0,0]})", 2, false},              // not in the catalogue
        {R"({"op":"drop","i":1001,"d":["rifle",30,-1],"p":[0,0,0]})", 2, false},               // a cache's gid
        {R"({"op":"drop","i":3500001,"d":["rifle",30,-1],"p":[0,0,0]})", 2, false},            // another slot's range
        {R"({"op":"drop","i":2500001,"d":["rifle",30,-1],"p":[1e30,0,0]})", 2, false},         // off the map
        {R"({"op":"drop","i":2500001,"d":["rifle","x",-1],"p":[0,0,0]})", 2, false},           // no count
        {R"({"op":"left","i":1001,"a":"many"})", 2, false},
        {R"({"op":"refused","i":1001})", 2, false},                                            // only the relay refuses
        {R"({"op":"refused","i":1001})", 0, true},
    };
    for (const Case& c : cases) {
        auto ev = GearEvent::decode(Variant::parse(c.msg).value(), c.from);
        EXPECT_EQ(bool(ev), c.ok) << c.msg;
    }
    // Counts and armour are held to what the gear can have.
    auto ev = GearEvent::decode(Variant::parse(R"({"op":"drop","i":2500009,"d":["vest",-5,1e6]})").value(), 2);
    // The message carries no position and is still accepted. Its values are clamped, not refused:
    // a count of -5 becomes 0 and armour of 1e6 becomes the vest's 50.
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->n, 0);
    EXPECT_FLOAT_EQ(ev->armor, 50.0f);
    // A drop without "d" stands for a knife. That default belongs to a valid drop only; the
    // misspelt operation in the table must not fall back to it.
    auto knife = GearEvent::decode(Variant::parse(R"({"op":"drop","i":2500010})").value(), 2);
    ASSERT_TRUE(knife);
    EXPECT_EQ(knife->id, "knife");
}

// Adds a player who can act on gear. The base comes first because the nodes go into its world, the
// player is built before his gear and the HUD attach to him, and the world gets the HUD so that
// messages have somewhere to go.
struct PickWorld : GearWorld {
    game::Player* player = nullptr;
    game::PlayerGear* gear = nullptr;
    game::Hud* hud = nullptr;
    void SetUp() override {
        GearWorld::SetUp();
        player = main->add<game::Player>();
        player->build();
        gear = game::PlayerGear::attach(*player);
        hud = main->add<game::Hud>();
        hud->build(player);
        w->hud = hud;
        player->place(Vec3(0, 0.1f, 0), 0.0f);
        tree->step(2);
        // From eye height to a point 1.5 m ahead near the ground is about 2.12 m, inside the
        // reach, so gear laid at that point is what the player looks at.
        look(Vec3(0, 1.6f, 0), Vec3(0, 0.1f, -1.5f));
    }
};

TEST_F(PickWorld, AFullBagLeavesTheGearWithAWordAPartialStackLeavesTheRest) {
    WorldGear* rifle = lay("rifle", Vec3(0, 0.1f, -1.5f), 1000);
    ASSERT_TRUE(player->inventory->add(Inventory::entry("brick")).all());  // the bag is full
    // With the bag full the two rifles can only go into the primary slots, so the third, lying
    // outside, has no place left.
    ASSERT_TRUE(player->inventory->add(Inventory::entry("rifle")).all());
    ASSERT_TRUE(player->inventory->add(Inventory::entry("rifle")).all());  // both primaries
    // True although nothing was taken: the key press was answered, here with a message, because
    // there was gear in view.
    EXPECT_TRUE(gear->gear_action());
    EXPECT_EQ(WorldGear::by_gid(*w, 1000), rifle) << "it stays where it lies";
    ASSERT_FALSE(hud->chat().empty());
    EXPECT_EQ(hud->chat().back().text, tr("INV_NO_ROOM"));
    // The ammo is laid at the same spot later, and the rifle must not compete with it for the
    // view.
    WorldGear::remove(rifle);

    player->inventory->clear();
    // 42 cells, then 5, then 1 fill all 48, so more ammo can only go onto the stack that is
    // already there.
    ASSERT_TRUE(player->inventory->add(Inventory::entry("slab")).all());
    ASSERT_TRUE(player->inventory->add(Inventory::entry("strip")).all());
    ASSERT_TRUE(player->inventory->add(Inventory::entry("ammo", 25)).all());  // the last cell
    WorldGear* ammo = lay("ammo", Vec3(0, 0.1f, -1.5f), 1001, 30);
    // The stack of 25 has room for 5. It becomes 30, and 25 of the 30 on the ground remain.
    EXPECT_TRUE(gear->gear_action());
    EXPECT_EQ(player->inventory->count("ammo"), 30);
    EXPECT_EQ(ammo->e->n, 25) << "what did not fit stays lying";
}

TEST_F(PickWorld, OneItemWantedTwiceGoesToOne) {
    auto* other = main->add<game::Player>();
    other->build();
    game::PlayerGear* other_gear = game::PlayerGear::attach(*other);
    lay("rifle", Vec3(0, 0.1f, -1.5f), 1000);
    // Both press E in the same frame, before the item has left the scene.
    EXPECT_TRUE(gear->gear_action());
    // No step has run since the first press, so the node may still exist; the item must count as
    // taken from the moment the first player has it.
    EXPECT_FALSE(other_gear->gear_action());
    EXPECT_TRUE(player->inventory->slot("primary1"));
    EXPECT_FALSE(other->inventory->slot("primary1"));
    tree->step(1);
    EXPECT_EQ(WorldGear::by_gid(*w, 1000), nullptr);
}

TEST_F(PickWorld, DroppingThrowsTheEntryItselfAheadAndRespawnDropsEverything) {
    auto knife = Inventory::entry("knife");
    ASSERT_TRUE(player->inventory->add(knife).all());
    // Read back from the slot, because the drop is given the record the inventory holds, and the
    // check below compares that very pointer.
    game::GearEntryPtr stored = player->inventory->slot("melee");
    gear->drop_gear(stored);
    EXPECT_FALSE(player->inventory->slot("melee"));
    // A reference to the live list, so the size checked after drop_all includes the new gear
    // without asking again.
    auto& all = w->get<game::WorldGears>().all;
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.back()->e, stored) << "the inventory's own record";
    // The player was placed with yaw 0 and faces -Z, so forward means a negative z velocity.
    EXPECT_LT(all.back()->linear_velocity().z, -1.0f) << "thrown forward";

    player->inventory->add(Inventory::entry("rifle"));
    player->inventory->add(Inventory::entry("ammo"));
    player->inventory->add(Inventory::entry("vest"));
    player->gear->drop_all();
    // The knife dropped earlier plus the rifle, the ammo and the vest.
    EXPECT_EQ(all.size(), 4u);
    EXPECT_TRUE(player->inventory->bag().empty());
    EXPECT_FALSE(player->inventory->slot("primary1"));
}

}  // namespace

TEST_F(PickWorld, APickUpSaysWhatWasTaken) {
    // Real texts are needed here: without a table the message would not contain the item's title.
    eng::Translation::load_dir();
    WorldGear* rifle = lay("rifle", Vec3(0, 0.1f, -1.5f), 1000);
    // Copied before the pick-up, which takes the gear out of the world and leaves the pointer
    // unfit for use.
    const std::string title = rifle->title();
    // An empty title would be found in any text, and the last check would then prove nothing.
    ASSERT_FALSE(title.empty());
    EXPECT_TRUE(gear->gear_action());
    ASSERT_FALSE(hud->chat().empty());
    EXPECT_EQ(hud->chat().back().text, eng::trf("GEAR_TAKEN", {title}));
    // The comparison above builds both sides from the same key, so it would also hold if the text
    // left out the title. This check would not.
    EXPECT_NE(hud->chat().back().text.find(title), std::string::npos);
}
