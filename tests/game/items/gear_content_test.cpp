// The shipped catalogue against the generated gear library: every id the game names exists, is
// titled in both languages, has its model with the markers the hands and sights use, and reads
// at true scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/translation.h"
#include "engine/render/render_nodes.h"
#include "game/items/gear.h"
#include "game/items/inventory.h"
#include "game/core/model_kit.h"

using game::Cells;
using game::Gear;
using game::ModelKit;

namespace {

// Walks the whole catalogue through Gear and holds each entry to the rules of its kind, first in
// the data, then in the model library, and last by measured size. The walks go over Gear::ids(),
// so a new item is checked without touching the tests, while the tables of names, kinds, slot
// sizes and lengths are kept by hand. Gear, the log and the translations are state shared by the
// whole process, so the fixture resets the catalogue and loads the translations before the first
// test and resets the catalogue again after the last.
const char* const NAMED[] = {
    "grenade_frag", "grenade_smoke", "grenade_flash", "launcher_guided", "ammo_missile", "knife",        "pistol",
    "rifle_heavy",  "rifle_light",   "rifle_battle",  "mg_light",        "smg_stock",    "smg_compact",  "sniper_bolt",
    "sniper_dmr",   "sniper_heavy",  "rifle_scoped",  "launcher",        "medkit_large", "defibrillator", "binoculars_60",
    "vest_light",   "ammo_762",      "ammo_9",        "medkit_small",    "bandage",
};

// The full set of kinds an item may have: one of a kind not listed here fails the catalogue test,
// so a new kind has to be added. The order does not matter.
const char* const KINDS[] = {"melee", "pistol", "smg", "rifle", "sniper", "mg", "launcher",
                             "guided", "grenade", "ammo", "med", "vest", "binoculars", "defib"};

// Launchers and guided launchers are left out, since they need no separate magazine part. Checks
// that concern them too name them next to this call.
bool guns(const std::string& kind) {
    return kind == "pistol" || kind == "smg" || kind == "rifle" || kind == "sniper" || kind == "mg";
}
// Marks the guns that must have a Grip_L marker; submachine guns count, pistols do not.
bool long_gun(const std::string& kind) { return guns(kind) && kind != "pistol"; }

struct GearContent : ::testing::Test {
    // Runs once for the suite, not before each test, so the tests share one loaded catalogue.
    static void SetUpTestSuite() {
        eng::Log::set_console(false);
        Gear::reset();
        eng::Translation::load_dir();
    }
    static void TearDownTestSuite() { Gear::reset(); }
};

// The node's meshes' bounds in its own frame.
eng::Aabb bounds_of(const std::string& id) {
    // Starts out invalid and becomes valid with the first mesh merged. Only direct children of the
    // visual are looked at, so an item without a mesh there returns an invalid box, which the
    // caller has to check before using its size.
    eng::Aabb box;
    auto v = Gear::make_visual(id);
    for (const auto& c : v->children())
        if (auto* mi = dynamic_cast<eng::MeshInstance*>(c.get()); mi && mi->mesh)
            box.merge(mi->mesh->aabb().transformed(mi->transform()));
    return box;
}

}  // namespace

TEST_F(GearContent, CatalogueHoldsEveryNamedIdWithSoundValues) {
    // Every value inside its key's range and of its type: the file reads without a word.
    std::vector<std::string> warnings;
    int sink = eng::Log::add_sink([&](eng::Log::Level l, const std::string& line) {
        if (l != eng::Log::Level::Info) warnings.push_back(line);
    });
    // The reset comes after the sink is in place, so that what the fresh load has to say is
    // caught. The load made for the suite may have happened before anyone listened.
    Gear::reset();
    ASSERT_FALSE(Gear::ids().empty()) << "data/gear.json did not load";
    eng::Log::remove_sink(sink);
    // Comparing with an empty list, rather than testing for emptiness, prints the offending lines
    // when it fails.
    EXPECT_EQ(warnings, std::vector<std::string>{});
    for (const char* id : NAMED) EXPECT_TRUE(Gear::has(id)) << id;
    // Width and height in cells. Width is compared with width and height with height, with no
    // turning: a 2 by 1 item fits the melee slot, a 1 by 2 item does not.
    const std::map<std::string, Cells> slot_size = {{"primary", {5, 2}}, {"secondary", {2, 2}}, {"melee", {2, 1}},
                                                    {"grenade", {1, 1}}, {"binoculars", {2, 1}}, {"vest", {3, 3}}};
    for (const std::string& id : Gear::ids()) {
        SCOPED_TRACE(id);
        const game::GearDef& d = Gear::def(id);
        // What the file itself says, for the keys a kind must not leave to their defaults.
        auto has = [&](const char* key) { return Gear::data().get("items").get(id).has(key); };
        std::string kind = Gear::kind(id);
        EXPECT_TRUE(std::find(std::begin(KINDS), std::end(KINDS), kind) != std::end(KINDS)) << kind;
        for (const char* loc : {"ru", "en"}) {
            eng::Translation::set_locale(loc);
            // rfind from position 0 can match only at the very start, so it gives 0 just when the
            // title still begins with the raw GEAR_ key, as an untranslated one does.
            EXPECT_NE(Gear::title(id).rfind("GEAR_", 0), 0u) << "no title in " << loc;
        }
        // The loop leaves the shared locale on English, so it is set to Russian again for what
        // follows.
        eng::Translation::set_locale("ru");
        // Applies to whatever has a magazine in the file, of any kind: its ammunition must be a
        // catalogue item of kind ammo, not merely a name.
        if (has("mag")) {
            std::string ammo = d.ammo;
            EXPECT_EQ(Gear::kind(ammo), "ammo") << "ammunition " << ammo;
            EXPECT_GE(d.mag, 1);
        }
        // Requiring the key here also makes sure that the ammunition check above was not skipped
        // for anything that shoots.
        if (guns(kind) || kind == "launcher" || kind == "guided") {
            EXPECT_TRUE(has("mag"));
        }
        if (kind == "melee") {
            EXPECT_TRUE(has("dmg"));
        }
        if (kind == "med") {
            EXPECT_GT(d.heal, 0.0);
        }
        if (kind == "vest") {
            EXPECT_GT(d.armor, 0.0);
        }
        if (kind == "binoculars") {
            EXPECT_TRUE(has("zoom"));
        }
        if (kind == "ammo") {
            // An entry made from the id alone must already hold at least one round.
            EXPECT_GE(game::Inventory::entry(id)->n, 1);
        }
        // An item fits the slot it goes to on the inventory screen.
        std::string slot = d.slot;
        if (!slot.empty()) {
            // Stops on an unknown slot, because at() below would throw for it. Items with an empty
            // slot are not held to any slot size.
            ASSERT_TRUE(slot_size.count(slot)) << slot;
            EXPECT_LE(Gear::size(id).x, slot_size.at(slot).x);
            EXPECT_LE(Gear::size(id).y, slot_size.at(slot).y);
        }
        EXPECT_GT(Gear::net_index(id), 0);
    }
    EXPECT_EQ(Gear::def("launcher").ammo, "ammo_rocket");
    EXPECT_EQ(Gear::def("launcher_guided").ammo, "ammo_missile");
    EXPECT_EQ(Gear::backpack(), Cells(8, 6));
    std::vector<std::string> jeep = Gear::cache("jeep");
    EXPECT_GE(jeep.size(), 8u);
    // Gear::cache is compared with the raw list in the file: equal counts show that no id was
    // dropped on the way.
    EXPECT_EQ(jeep.size(), Gear::data().get("caches").get("jeep").size()) << "every cached id is in the catalogue";
}

TEST_F(GearContent, EveryItemHasItsModelAndMarkers) {
    ASSERT_TRUE(ModelKit::exists(Gear::LIBRARY)) << "assets/models/gear.glb was not generated";
    auto lib = ModelKit::load_model(Gear::LIBRARY);
    // The lookups below go into this model, so the test stops here if it is missing. The nodes
    // found are plain pointers into it, and lib must outlive the loop.
    ASSERT_TRUE(lib);
    eng::Variant sheet = ModelKit::sheet(Gear::LIBRARY);
    for (const std::string& id : Gear::ids()) {
        SCOPED_TRACE(id);
        std::string node = Gear::def(id).node;
        ASSERT_FALSE(node.empty());
        eng::Node3D* n = ModelKit::find(lib.get(), node);
        ASSERT_TRUE(n) << node;
        EXPECT_FALSE(ModelKit::meshes_of(n).empty());
        // The sheet is keyed by the model's node name, not by the item's id.
        EXPECT_TRUE(sheet.get("items").get(node).get("aabb").get("max").is_array()) << "sheet box of " << node;
        std::string kind = Gear::kind(id);
        auto has = [&](const char* marker) { return n->find_child(marker, false) != nullptr; };
        if (guns(kind) || kind == "launcher" || kind == "guided") {
            EXPECT_TRUE(has("Muzzle"));
            EXPECT_TRUE(has("Eye"));
        }
        if (guns(kind)) {
            // A bare marker named Mag is not enough. The cast gives null for a missing node or one
            // of another type, and the mesh must be set as well.
            auto* mag = dynamic_cast<eng::MeshInstance*>(n->find_child("Mag", false));
            EXPECT_TRUE(mag && mag->mesh) << "the magazine is a part the hand can take";
            auto visual = Gear::make_visual(id);
            EXPECT_TRUE(dynamic_cast<eng::MeshInstance*>(visual->find_child("Mag", false))) << "and so it is in the visual";
        }
        if (long_gun(kind) || kind == "launcher" || kind == "guided") {
            EXPECT_TRUE(has("Grip_L"));
        }
        // The muzzle lies ahead of the grip and the eye behind it.
        if (has("Muzzle")) {
            // Lengths run along z with the grip at the origin and the muzzle on the positive side,
            // so this asks for more than 0.1 m of gun ahead of the hand.
            EXPECT_GT(Gear::marker(id, "Muzzle", {}).origin.z, 0.1f);
        }
        if (has("Eye")) {
            EXPECT_LT(Gear::marker(id, "Eye", {}).origin.z, 0.0f);
        }
    }
    // The missile is fetched by its node name, not through an item id, so the loop above does not
    // cover this call.
    EXPECT_TRUE(Gear::make_visual_node("Guided_Missile"));
    // The compact gun keeps its magazine in the grip, the stocked one ahead of it.
    EXPECT_LT(Gear::marker("smg_compact", "Mag", {}).origin.z, 0.05f);
    // Both guns are held to the same 0.05 m line, one on each side of it, so swapping their models
    // or markers would fail.
    EXPECT_GT(Gear::marker("smg_stock", "Mag", {}).origin.z, 0.05f);
}

TEST_F(GearContent, ItemsAreAtTrueScale) {
    // Overall length (along z) or height (grenades, vest) in metres.
    struct Case {
        const char* id;
        // Both bounds are allowed values. They are wide enough for a change of shape but not for a
        // wrong unit: a knife of 0.25 to 0.4 m would fail if modelled in centimetres.
        float lo, hi;
        bool height;
    };
    const Case cases[] = {
        {"knife", 0.25f, 0.4f, false},         {"pistol", 0.16f, 0.24f, false},      {"smg_compact", 0.25f, 0.5f, false},
        {"smg_stock", 0.55f, 0.8f, false},     {"rifle_light", 0.85f, 1.15f, false}, {"rifle_heavy", 0.85f, 1.15f, false},
        {"rifle_battle", 1.0f, 1.3f, false},   {"rifle_scoped", 0.85f, 1.15f, false}, {"mg_light", 1.1f, 1.5f, false},
        {"sniper_dmr", 1.1f, 1.5f, false},     {"sniper_bolt", 1.1f, 1.5f, false},   {"sniper_heavy", 1.35f, 1.7f, false},
        {"launcher", 0.9f, 1.5f, false},       {"launcher_guided", 1.0f, 1.4f, false}, {"ammo_rocket", 0.7f, 1.0f, false},
        {"ammo_missile", 0.8f, 1.2f, false},   {"grenade_frag", 0.08f, 0.13f, true}, {"grenade_smoke", 0.12f, 0.17f, true},
        {"vest_light", 0.4f, 0.6f, true},      {"binoculars_60", 0.12f, 0.25f, false}, {"medkit_large", 0.2f, 0.45f, false},
    };
    for (const Case& c : cases) {
        eng::Aabb b = bounds_of(c.id);
        // An invalid box has no meaningful size, so the test stops at the first item without a
        // mesh.
        ASSERT_TRUE(b.valid) << c.id;
        // Only one axis is measured for each item: vest_light must be 0.4 to 0.6 m along y, and
        // its depth along z is not looked at.
        float v = c.height ? b.size().y : b.size().z;
        EXPECT_GE(v, c.lo) << c.id;
        EXPECT_LE(v, c.hi) << c.id;
    }
}
