// The gear catalogue over small catalogues written in the test: lookups and their defaults, the
// file order against the network numbering, bad files, the fallback box, markers and the aim pose
// over a library built in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/translation.h"
#include "engine/render/render_nodes.h"
#include "game/items/gear.h"
#include "game/core/model_kit.h"

using game::Cells;
using game::Gear;

namespace {

// Gear is reached through static calls, so its state outlives a test. Both ends of the fixture
// reset it, which keeps a catalogue loaded by one test out of the next.
struct GearTest : ::testing::Test {
    void SetUp() override {
        eng::Log::set_console(false);
        Gear::reset();
        // Some tests install a library and TearDown does not replace it. The null library and
        // empty sheet here give the next test a start without models, which the fallback box test
        // depends on.
        Gear::set_library(nullptr, eng::Variant::dict());
    }
    void TearDown() override { Gear::reset(); }
};

// Several rows are wrong on purpose: "flat_x" has a size and a stack below 1, "bad_x" is a number
// instead of an object, and the "jeep" cache names "nope", which is no item.
const char* CATALOGUE = R"({
  "items": {
    "rifle_x": {"kind": "rifle", "slot": "primary", "size": [5, 2], "mag": 30, "ammo": "ammo_x", "node": "Rifle_X"},
    "ammo_x": {"kind": "ammo", "size": [1, 1], "stack": 60, "count": 30},
    "knife_x": {"kind": "melee", "slot": "melee", "size": [2, 1], "dmg": 50},
    "nade_x": {"kind": "grenade", "slot": "grenade", "stack": 3},
    "med_x": {"kind": "med", "heal": 40},
    "flat_x": {"size": [0, -2], "stack": 0},
    "bad_x": 12
  },
  "backpack": [9, 5],
  "caches": {"jeep": ["rifle_x", "nope", "ammo_x"]}
})";

}  // namespace

TEST_F(GearTest, LookupsAndDefaults) {
    ASSERT_TRUE(Gear::load_text(CATALOGUE));
    struct Case {
        const char* id;
        const char* kind;
        Cells size;
        int stack;
        bool weapon;
        bool known;
    };
    // An absent or too small value becomes 1: "nade_x" has no size and reads 1x1, and "flat_x"
    // with [0, -2] and stack 0 also reads 1x1 and 1. "bad_x" answers just like an id that is not
    // in the file.
    const Case cases[] = {
        {"rifle_x", "rifle", {5, 2}, 1, true, true},   {"ammo_x", "ammo", {1, 1}, 60, false, true},
        {"knife_x", "melee", {2, 1}, 1, true, true},   {"nade_x", "grenade", {1, 1}, 3, true, true},
        {"med_x", "med", {1, 1}, 1, false, true},      {"flat_x", "", {1, 1}, 1, false, true},
        {"bad_x", "", {1, 1}, 1, false, false},        {"unknown", "", {1, 1}, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Gear::kind(c.id), c.kind);
        EXPECT_EQ(Gear::size(c.id), c.size);
        EXPECT_EQ(Gear::stack(c.id), c.stack);
        // Among these kinds rifle, melee and grenade count as weapons, while ammo, med and an
        // empty kind do not. The slot does not decide it alone in this table, as every weapon here
        // also has one.
        EXPECT_EQ(Gear::is_weapon(c.id), c.weapon);
        EXPECT_EQ(Gear::has(c.id), c.known);
    }
    // An unknown id yields an empty definition instead of a failure, so a caller can read its
    // fields without checking first.
    EXPECT_TRUE(Gear::def("unknown").empty());
    EXPECT_EQ(Gear::def("rifle_x").mag, 30);
    EXPECT_EQ(Gear::def("rifle_x").ammo, "ammo_x");
    EXPECT_EQ(Gear::backpack(), Cells(9, 5));
    // The id that names no item is dropped and the remaining ones keep their order. A cache name
    // that is not in the file gives an empty list.
    EXPECT_EQ(Gear::cache("jeep"), (std::vector<std::string>{"rifle_x", "ammo_x"}));
    EXPECT_TRUE(Gear::cache("none").empty());
}

// The backpack's size is brought into 1..64 cells, however large the numbers in the file.
TEST_F(GearTest, BackpackSizeIsClamped) {
    // Each side is treated by itself. 9.7 loses its fraction and gives 9, while 1e19 lies beyond a
    // signed 64-bit integer and still has to end at 64 and not wrap round. A side that is no
    // number takes its default, so ["x", 3] gives 8 by 3.
    const std::pair<const char*, Cells> rows[] = {
        {"[1e300, -1e300]", Cells(64, 1)},
        {"[9.7, 1e19]", Cells(9, 64)},
        {"[-9223372036854775808, 18446744073709551615]", Cells(1, 64)},
        {"[\"x\", 3]", Cells(8, 3)},
    };
    for (const auto& [size, want] : rows) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(Gear::load_text(std::string(R"({"items": {}, "caches": {}, "backpack": )") + size + "}"));
        EXPECT_EQ(Gear::backpack(), want);
    }
}

TEST_F(GearTest, FileOrderAndNetworkNumbering) {
    ASSERT_TRUE(Gear::load_text(R"({"items": {"b": {}, "a": {}, "c": {}}, "caches": {}})"));
    EXPECT_EQ(Gear::ids(), (std::vector<std::string>{"b", "a", "c"}));
    // index_of counts from 0 in file order and answers -1 for an unknown id.
    EXPECT_EQ(Gear::index_of("b"), 0);
    EXPECT_EQ(Gear::index_of("c"), 2);
    EXPECT_EQ(Gear::index_of("z"), -1);
    // The network number counts from 1 in sorted order, which leaves 0 to mean none. "b" is
    // therefore 0 by index_of and 2 here, and the two numbers must not be mixed.
    EXPECT_EQ(Gear::net_index("a"), 1);
    EXPECT_EQ(Gear::net_index("b"), 2);
    EXPECT_EQ(Gear::net_index("c"), 3);
    EXPECT_EQ(Gear::net_index("z"), 0);
    // net_id answers an empty id for 0, for a number past the last item and for a negative one, so
    // a number out of range needs no check by the caller.
    EXPECT_EQ(Gear::net_id(0), "");
    EXPECT_EQ(Gear::net_id(4), "");
    EXPECT_EQ(Gear::net_id(-7), "");
    // Without a "backpack" key the size is the default 8 by 6.
    EXPECT_EQ(Gear::backpack(), Cells(8, 6));

    // 300 ids: the 256th and later in sorted order travel as none.
    std::string text = R"({"caches": {}, "items": {)";
    // Counting down makes the file order the reverse of the sorted order, so a numbering taken
    // from the file would fail below. The zero padding makes text order equal number order: "g009"
    // sorts before "g010".
    for (int i = 299; i >= 0; --i) {
        char id[16];
        std::snprintf(id, sizeof id, "g%03d", i);
        // JSON allows no comma after the last member, so the one for i = 0 goes without.
        text += std::string("\"") + id + "\": {}" + (i ? "," : "");
    }
    text += "}}";
    ASSERT_TRUE(Gear::load_text(text));
    ASSERT_EQ(Gear::ids().size(), 300u);
    EXPECT_EQ(Gear::ids().front(), "g299");
    EXPECT_EQ(Gear::net_index("g000"), 1);
    // "g254" is the 255th id in sorted order and gets the last number, 255. "g255" would be 256
    // and gets 0 instead, the same answer as for an unknown id.
    EXPECT_EQ(Gear::net_index("g254"), 255);
    EXPECT_EQ(Gear::net_index("g255"), 0);
    EXPECT_EQ(Gear::net_index("g299"), 0);
    EXPECT_EQ(Gear::net_id(256), "");
    // Every usable number has to survive the trip to an id and back, which also proves that no two
    // numbers share an id.
    for (int n = 1; n <= 255; ++n) EXPECT_EQ(Gear::net_index(Gear::net_id(n)), n);
}

TEST_F(GearTest, BadFilesGiveAnEmptyCatalogue) {
    // The brackets balance, so the last text below is well-formed JSON, 43 levels deep with its
    // three objects. The loader still has to refuse it.
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    const std::string bad[] = {"", "{not json", "[1, 2]", R"({"items": 3, "caches": {}})",
                               R"({"items": {"a": {"x": )" + deep + "}}}"};
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        // A good catalogue goes in before each bad text. The checks that follow then show that a
        // failed load clears the earlier items and does not leave them in place.
        ASSERT_TRUE(Gear::load_text(R"({"items": {"a": {"kind": "med"}}, "caches": {}})"));
        EXPECT_FALSE(Gear::load_text(text));
        EXPECT_TRUE(Gear::ids().empty());
        EXPECT_FALSE(Gear::has("a"));
        EXPECT_EQ(Gear::kind("a"), "");
        EXPECT_EQ(Gear::net_index("a"), 0);
        // The raw data remains a dictionary after a failure, so code that looks up keys in it
        // keeps working.
        EXPECT_TRUE(Gear::data().is_dict());
        EXPECT_TRUE(Gear::cache("jeep").empty());
        // A visual is still made for an id that is no longer known.
        EXPECT_TRUE(Gear::make_visual("a"));
    }
    // Items that are not objects, or whose ids are not plain lower-case words, are left out.
    ASSERT_TRUE(Gear::load_text(R"({"items": {"ok": {}, "Bad Id": {}, "../x": {}, "n": [1]}, "caches": {}})"));
    // A bad entry costs only itself: the load above still reports success and the good item stays.
    EXPECT_EQ(Gear::ids(), std::vector<std::string>{"ok"});
}

// Every key is read once into its typed field: absent keys take the one default of the table
// (some by kind or id, some from other keys), bad values are clamped or replaced, with a warning
// that names the item and the key.
TEST_F(GearTest, DefinitionsAreTypedOnceWithDefaultsAndRanges) {
    std::vector<std::string> warnings;
    // Lines at Info level are skipped, so the vector collects just warnings and anything else that
    // is not Info.
    int sink = eng::Log::add_sink([&](eng::Log::Level l, const std::string& line) {
        if (l != eng::Log::Level::Info) warnings.push_back(line);
    });
    ASSERT_TRUE(Gear::load_text(R"({"caches": {}, "items": {
      "plain": {},
      "gun": {"kind": "rifle", "mag": 30, "ammo": "plain", "dmg": 40, "auto": true, "zoom": 4},
      "blade": {"kind": "melee", "dmg": 55},
      "grenade_frag": {"kind": "grenade"},
      "grenade_flash": {"kind": "grenade"},
      "wild": {"speed": 5000, "mass": 0.05, "rate": 0, "mag": 2.7, "stack": -3, "zoom": "x", "auto": "yes",
               "kind": 7, "size": "big", "ammo": "plain", "zooom": 2, "vehicle_dmg": -1},
      "med": {"kind": "med"}
    }})"));
    // The sink refers to a local vector and has to be gone before the test returns. From here the
    // vector holds what was logged during loading.
    eng::Log::remove_sink(sink);
    // Counts the lines that name both the item and the key. The space and comma around the id, and
    // the quotes around the key, prevent partial matches: "dmg" is not found inside "vehicle_dmg".
    auto warned = [&](const std::string& id, const std::string& key) {
        return std::count_if(warnings.begin(), warnings.end(), [&](const std::string& w) {
            return w.find(" " + id + ",") != std::string::npos && w.find("\"" + key + "\"") != std::string::npos;
        });
    };

    const game::GearDef& plain = Gear::def("plain");
    EXPECT_EQ(plain.id, "plain");
    EXPECT_EQ(plain.kind, "");
    EXPECT_EQ(plain.size, Cells(1, 1));
    EXPECT_EQ(plain.stack, 1);
    EXPECT_FALSE(plain.has_mag());
    EXPECT_EQ(plain.count, 1);
    EXPECT_FALSE(plain.automatic);
    EXPECT_FLOAT_EQ(plain.rate, 5.0f);
    EXPECT_FLOAT_EQ(plain.dmg, 20.0f);
    // This default is derived from another key: 0.15 of the default damage of 20 is 3.
    EXPECT_FLOAT_EQ(plain.vehicle_dmg, 3.0f);
    EXPECT_FLOAT_EQ(plain.speed, 700.0f);
    EXPECT_FLOAT_EQ(plain.zoom, 1.3f);
    EXPECT_FLOAT_EQ(plain.mass, 1.0f);
    EXPECT_FLOAT_EQ(plain.radius, 8.0f);
    EXPECT_TRUE(std::none_of(warnings.begin(), warnings.end(), [](const std::string& w) {
        return w.find(" plain,") != std::string::npos || w.find(" gun,") != std::string::npos ||
               w.find(" blade,") != std::string::npos;
    })) << "sound items read without a word";
    // The empty definition of an unknown id has the same defaults.
    EXPECT_TRUE(Gear::def("nothing").empty());
    EXPECT_FLOAT_EQ(Gear::def("nothing").vehicle_dmg, plain.vehicle_dmg);
    EXPECT_FLOAT_EQ(Gear::def("nothing").zoom, plain.zoom);

    const game::GearDef& gun = Gear::def("gun");
    EXPECT_EQ(gun.mag, 30);
    EXPECT_EQ(gun.count, 30) << "a fresh entry holds a full magazine";
    EXPECT_TRUE(gun.automatic);
    EXPECT_FLOAT_EQ(gun.vehicle_dmg, 6.0f) << "0.15 of its own damage";
    EXPECT_FLOAT_EQ(gun.zoom, 4.0f);
    // The default rate depends on the kind: 1.5 for melee against 5 for an item without a kind.
    EXPECT_FLOAT_EQ(Gear::def("blade").rate, 1.5f);
    EXPECT_FLOAT_EQ(Gear::def("grenade_frag").dmg, 160.0f);
    EXPECT_FLOAT_EQ(Gear::def("grenade_frag").radius, 8.0f);
    // This default hangs on the id: both grenades have the same kind, yet the flash one gets 16
    // where the other gets 8.
    EXPECT_FLOAT_EQ(Gear::def("grenade_flash").radius, 16.0f);

    const game::GearDef& wild = Gear::def("wild");
    // Numbers out of range move to the nearest limit: speed 5000 to 2000, mass 0.05 to 0.2, rate 0
    // to 0.05. A zoom of "x" is no number at all, so it takes the default 1.3 and not a limit.
    // Each case must warn exactly once.
    struct Case {
        const char* key;
        double got, want;
    } cases[] = {
        {"speed", wild.speed, 2000.0}, {"mass", wild.mass, 0.2},     {"rate", wild.rate, 0.05},
        {"stack", double(wild.stack), 1.0}, {"zoom", wild.zoom, 1.3}, {"vehicle_dmg", wild.vehicle_dmg, 0.0},
    };
    for (const Case& c : cases) {
        // The fields are floats widened to double, and 0.2f is not equal to the double 0.2, so the
        // comparison needs a tolerance.
        EXPECT_NEAR(c.got, c.want, 1e-6) << c.key;
        EXPECT_EQ(warned("wild", c.key), 1) << c.key;
    }
    EXPECT_EQ(wild.mag, 2) << "a fractional count is rounded toward zero";
    EXPECT_EQ(warned("wild", "mag"), 0);
    EXPECT_FALSE(wild.automatic);
    EXPECT_EQ(wild.kind, "");
    EXPECT_EQ(wild.size, Cells(1, 1));
    // A value of the wrong type is replaced by its default with one warning. "zooom" is a key the
    // table does not have, and it is reported under the name written in the file.
    for (const char* key : {"auto", "kind", "size", "zooom"}) EXPECT_EQ(warned("wild", key), 1) << key;
    // A medical item without "heal" heals nothing, and says so.
    EXPECT_FLOAT_EQ(Gear::def("med").heal, 0.0f);
    EXPECT_EQ(warned("med", "heal"), 1);
}

TEST_F(GearTest, TitleTranslatesTheUpperCaseKey) {
    // The key is "GEAR_" followed by the id in upper case. If the translation has no such key, the
    // key itself comes back as the title.
    eng::Translation::load_csv_text("key,ru,en\nGEAR_VEST_LIGHT,Бронежилет,Body armour\n", "test");
    eng::Translation::set_locale("en");
    EXPECT_EQ(Gear::title("vest_light"), "Body armour");
    EXPECT_EQ(Gear::title("no_such_thing"), "GEAR_NO_SUCH_THING");
    // The locale outlives the test, so it is changed here to keep English from carrying over to
    // tests that run later in the same process.
    eng::Translation::set_locale("ru");
}

TEST_F(GearTest, FallbackBoxBySizeAndKind) {
    // The fixture installed no library, so the node "Missing" cannot be found and the item falls
    // back to a box, as an unknown id does.
    ASSERT_TRUE(Gear::load_text(R"({"items": {"pole": {"kind": "ammo", "size": [3, 1], "node": "Missing"}}, "caches": {}})"));
    for (const char* id : {"pole", "unknown"}) {
        SCOPED_TRACE(id);
        auto v = Gear::make_visual(id);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->name(), std::string("Gear_") + id);
        ASSERT_EQ(v->child_count(), 1u);
        auto* mi = dynamic_cast<eng::MeshInstance*>(v->child(0));
        ASSERT_TRUE(mi && mi->mesh);
        // The length follows the item's width at 0.12 per cell: 3 cells give 0.36 and the 1x1
        // default gives 0.12.
        eng::Vec3 want = std::string(id) == "pole" ? eng::Vec3(0.1f, 0.06f, 0.36f) : eng::Vec3(0.1f, 0.06f, 0.12f);
        eng::Vec3 got = mi->mesh->aabb().size();
        EXPECT_NEAR(got.x, want.x, 1e-5f);
        EXPECT_NEAR(got.y, want.y, 1e-5f);
        EXPECT_NEAR(got.z, want.z, 1e-5f);
        // Half the height of 0.06, so the box stands on the origin and is not sunk halfway below
        // it.
        EXPECT_NEAR(mi->transform().origin.y, 0.03f, 1e-6f);
        eng::Color c = mi->mesh->surface(0).material->albedo;
        // The colour depends on the kind, and the red part is enough to tell ammo (0.35) from an
        // item without a kind (0.18).
        EXPECT_NEAR(c.x, std::string(id) == "pole" ? 0.35f : 0.18f, 1e-5f);
    }
}

namespace {

eng::Node3D* marker_node(eng::Node* parent, const std::string& name, const eng::Vec3& at) {
    auto* n = parent->add<eng::Node3D>(name);
    n->set_position(at);
    return n;
}

// A library with one gun: a worn mesh, a mesh magazine and the markers.
std::unique_ptr<eng::Node3D> library(const eng::Vec3& muzzle) {
    auto root = std::make_unique<eng::Node3D>("gear");
    auto* gun = root->add<eng::Node3D>("Gun");
    auto worn = eng::Material::shader(game::ModelKit::WORN);
    worn->name = "paint_test_gun";
    gun->add<eng::MeshInstance>("Body", eng::Mesh::box(eng::Vec3(0.05f, 0.1f, 0.8f), worn));
    auto* mag = gun->add<eng::MeshInstance>("Mag", eng::Mesh::box(eng::Vec3(0.03f, 0.1f, 0.05f), worn));
    // The magazine has an offset of its own so that the test can see whether a visual keeps the
    // positions of its parts.
    mag->set_position(eng::Vec3(0.0f, -0.05f, 0.12f));
    marker_node(gun, "Eye", eng::Vec3(0.0f, 0.1f, -0.1f));
    // A decoy: it begins with "Muzzle" and comes before "Muzzle2", so a plain prefix search would
    // stop here and answer z = 9.
    marker_node(gun, "Muzzle_flash", eng::Vec3(0.0f, 0.05f, 9.0f));
    marker_node(gun, "Muzzle2", muzzle);
    return root;
}

eng::Variant sheet_with_top(float top) {
    eng::Variant max = eng::Variant::array();
    max.as_array() = {eng::Variant(0.03), eng::Variant(double(top)), eng::Variant(0.6)};
    eng::Variant sheet = eng::Variant::dict();
    // The sheet is keyed by the node name "Gun" and not by an item id, so every item that uses the
    // node shares this entry. The middle number of "max" is the height of the model's top.
    sheet["items"]["Gun"]["aabb"].set("max", max);
    return sheet;
}

// Three ids share one node: "twin" shows what is shared between items, and "sidearm" differs only
// by its kind.
const char* GUNS = R"({"items": {
    "gun": {"kind": "rifle", "node": "Gun"},
    "twin": {"kind": "rifle", "node": "Gun"},
    "sidearm": {"kind": "pistol", "node": "Gun"}}, "caches": {}})";

}  // namespace

TEST_F(GearTest, MarkersAndVisualFromTheLibrary) {
    ASSERT_TRUE(Gear::load_text(GUNS));
    Gear::set_library(library(eng::Vec3(0.0f, 0.05f, 0.6f)), sheet_with_top(0.15f));

    EXPECT_NEAR(Gear::marker("gun", "Muzzle", eng::Vec3(0.0f)).origin.z, 0.6f, 1e-6f) << "Muzzle2, not Muzzle_flash";
    // The model has no "Grip_L", so the position passed in comes back. The same holds for an item
    // that is unknown.
    EXPECT_NEAR(Gear::marker("gun", "Grip_L", eng::Vec3(0.0f, 0.04f, 0.3f)).origin.z, 0.3f, 1e-6f);
    EXPECT_NEAR(Gear::marker("unknown", "Eye", eng::Vec3(1.0f, 2.0f, 3.0f)).origin.y, 2.0f, 1e-6f);

    auto a = Gear::make_visual("gun"), b = Gear::make_visual("gun"), c = Gear::make_visual("twin");
    // The library node has five children. Only the two meshes reach the visual, and the three
    // markers stay behind.
    ASSERT_EQ(a->child_count(), 2u);
    auto* body = dynamic_cast<eng::MeshInstance*>(a->find_child("Body"));
    auto* mag = dynamic_cast<eng::MeshInstance*>(a->find_child("Mag"));
    ASSERT_TRUE(body && mag);
    EXPECT_NEAR(mag->transform().origin.z, 0.12f, 1e-6f);
    EXPECT_EQ(body->mesh, dynamic_cast<eng::MeshInstance*>(b->find_child("Body"))->mesh) << "one id shares its meshes";
    // Worn surfaces read cleaner, one cleaned copy per source material for every item.
    eng::MaterialPtr m = body->mesh->surface(0).material;
    ASSERT_TRUE(m);
    const eng::ShaderValue* dust = m->param("dust");
    const eng::ShaderValue* wear = m->param("wear");
    ASSERT_TRUE(dust && wear);
    EXPECT_FLOAT_EQ(std::get<float>(*dust), 0.12f);
    EXPECT_FLOAT_EQ(std::get<float>(*wear), 0.6f);
    // The pointers are compared, so "twin" must use the very copy made for "gun" and not an equal
    // one.
    EXPECT_EQ(dynamic_cast<eng::MeshInstance*>(c->find_child("Body"))->mesh->surface(0).material, m);

    auto node = Gear::make_visual_node("Gun");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->name(), "Gun");
    // The node taken by name keeps the source material, which has no "dust". It is read after the
    // visuals were made, so it also shows that cleaning did not write into the library's own
    // material.
    EXPECT_FALSE(dynamic_cast<eng::MeshInstance*>(node->find_child("Body"))->mesh->surface(0).material->param("dust"));
    // An unknown node name gives null here, unlike make_visual, which falls back to a box.
    EXPECT_FALSE(Gear::make_visual_node("Nothing"));
}

TEST_F(GearTest, AimPoseRidesAboveTheTopAndLooksDownTheBarrel) {
    ASSERT_TRUE(Gear::load_text(GUNS));
    struct Case {
        const char* id;
        eng::Vec3 muzzle;
        eng::Vec3 eye;
    };
    // The rifle's eye sits 0.006 above the sheet's top of 0.15 and at z -0.22, away from the "Eye"
    // marker. The pistol keeps the marker's own place, (0, 0.1, -0.1).
    const Case cases[] = {
        {"gun", {0.0f, 0.05f, 0.6f}, {0.0f, 0.156f, -0.22f}},
        {"sidearm", {0.0f, 0.05f, 0.6f}, {0.0f, 0.1f, -0.1f}},
        {"gun", {0.0f, 0.05f, -0.5f}, {0.0f, 0.156f, -0.22f}},  // muzzle behind the eye: a half turn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " muzzle z " + std::to_string(c.muzzle.z));
        Gear::set_library(library(c.muzzle), sheet_with_top(0.15f));
        Gear::AimPose p = Gear::aim_pose(c.id);
        EXPECT_NEAR(p.eye.x, c.eye.x, 1e-5f);
        EXPECT_NEAR(p.eye.y, c.eye.y, 1e-5f);
        EXPECT_NEAR(p.eye.z, c.eye.z, 1e-5f);
        // The point aimed at lies 0.05 short of the muzzle in z, at the height of the "Eye"
        // marker. In the first case the eye at (0, 0.156, -0.22) looks at (0, 0.1, 0.55), slightly
        // downwards, and the rotation must bring that line onto +z.
        eng::Vec3 front(0.0f, 0.1f, c.muzzle.z - 0.05f);
        eng::Vec3 d = glm::normalize(front - p.eye);
        eng::Vec3 turned = p.rot * d;
        // A turn between nearly opposite directions has a poorly defined axis, and a calculation
        // that divides by its length can give NaN. The third case comes close to that.
        EXPECT_FALSE(std::isnan(turned.x));
        EXPECT_NEAR(turned.z, 1.0f, 1e-4f);
    }
    // The pistol's eye sits on its line of sight: no turn at all.
    Gear::set_library(library(eng::Vec3(0.0f, 0.1f, 0.6f)), sheet_with_top(0.15f));
    Gear::AimPose p = Gear::aim_pose("sidearm");
    // w is the cosine of half the angle, so 1 means no rotation.
    EXPECT_FLOAT_EQ(p.rot.w, 1.0f);
}
