/*
 * Checks how the kit picks a look from a material's name, how it lifts "COL_" and "LADDER_" boxes
 * out of a model and turns them into shapes of a physics body, and how it loads, dresses, searches
 * and copies models. The material and box tests build small materials and node trees in memory;
 * the model tests mostly load the sample model. The kit answers a repeated name with the result of
 * its first material, so a test that needs its own colours must use a name no other test has used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/collision_object.h"
#include "engine/render/render_nodes.h"
#include "engine/scene/mesh_data.h"
#include "game/core/model_kit.h"

using namespace eng;
using game::BoxRecord;
using game::ModelKit;

namespace {

// The defaults differ from the values the kit falls back on (roughness 0.7, metallic 0), so a
// copied value can be told from a fallback. Their luminance is about 0.39, under the 0.55 at which
// paint, plaster and concrete darken.
MaterialPtr named(const std::string& name, Color c = Color(0.3f, 0.4f, 0.5f, 1.0f), float rough = 0.6f,
                  float metal = 0.2f) {
    auto m = Material::standard(c, rough);
    m->name = name;
    m->metallic = metal;
    return m;
}

// Reads a shader parameter and fails the test if it is absent or holds another type: asking for a
// float where an int is stored counts as missing. ADD_FAILURE does not leave the function, so a
// default T goes back, which is a null pointer for a texture.
template <class T>
T param(const MaterialPtr& m, const std::string& key) {
    const ShaderValue* v = m->param(key);
    if (!v || !std::holds_alternative<T>(*v)) {
        ADD_FAILURE() << m->name << " has no parameter " << key;
        return T{};
    }
    return std::get<T>(*v);
}

// Collects log lines for as long as it lives. The sink holds this object's address, so the object
// must stay where it was built, and the destructor removes the sink while lines still exists.
struct LogCapture {
    std::vector<std::string> lines;
    int id;
    LogCapture() {
        Log::set_console(false);
        id = Log::add_sink([this](Log::Level, const std::string& l) { lines.push_back(l); });
    }
    ~LogCapture() { Log::remove_sink(id); }
    bool has(const std::string& s) const {
        for (auto& l : lines)
            if (l.find(s) != std::string::npos) return true;
        return false;
    }
};

// A mesh node with one box surface per material.
MeshInstance* mesh_node(Node* parent, const std::string& name, const std::vector<MaterialPtr>& mats) {
    auto mesh = std::make_shared<Mesh>();
    for (auto& m : mats) {
        auto b = Mesh::box(Vec3(1));
        // The arrays of a fresh box are reused for each surface, so surface i carries mats[i] and
        // the same material may appear twice.
        mesh->add_surface(b->surface(0).arrays, m);
    }
    return parent->add<MeshInstance>(name, mesh);
}

}  // namespace

TEST(ModelKitMaterials, NamesChooseTheLook) {
    // Two pixels wide, so it cannot be mistaken for the kit's own plain white picture, which is 4
    // wide.
    auto tex = Texture::from_image(Image(2, 2, Color(1)));
    auto leaf_with_tex = named("Foliage_leafy_t");
    leaf_with_tex->albedo_texture = tex;
    auto lamp_lit = named("emit_lit_t", Color(0.2f, 0.2f, 0.2f, 1.0f));
    lamp_lit->emission = Vec3(1.0f, 0.5f, 0.0f);
    auto custom = Material::shader("ground");
    custom->name = "rust_custom_t";

    enum Look { Unchanged, Worn, Glass, Foliage, Grass, CutCopy, Hidden };
    struct Case {
        MaterialPtr src;
        Look look;
        // Read only for Worn; the other looks leave it at -1.
        int kind = -1;
    };
    // Letter case does not matter ("FOLIAGE", "metal"). The start of a word is not enough for
    // metal, bark or paint: "Metallic_2", "Barky_2" and "paintwork_t" stay as they are, while
    // "GlassTinted_1" does become glass. Among decals, the cargo plane and the dial are drawn and
    // the gauge and the flag are hidden.
    const std::vector<Case> cases = {
        {named("Metal_dark_t"), Worn, 1},
        {named("metal"), Worn, 1},
        {named("Metallic_2"), Unchanged},
        {named("GlassTinted_1"), Glass},
        {named("Bark_2"), Foliage},
        {named("Barky_2"), Unchanged},
        {named("FOLIAGE"), Foliage},
        {leaf_with_tex, Foliage},
        {named("grass_tuft_t"), Grass},
        {named("decal_cargo_plane_1"), CutCopy},
        {named("Decal_dial"), CutCopy},
        {named("decal_Gauge"), Hidden},
        {named("decal_flag"), Hidden},
        {named("Rock"), Worn, 11},
        {named("corrugated_roof_t"), Worn, 8},
        {lamp_lit, Worn, 12},
        {custom, Worn, 2},
        {named("paintwork_t"), Unchanged},
        {named("col_box_t"), Unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src->name);
        MaterialPtr out = ModelKit::material_for(c.src);
        ASSERT_TRUE(out);
        switch (c.look) {
            // The very same pointer: an unknown name costs no copy.
            case Unchanged: EXPECT_EQ(out, c.src); break;
            case Worn:
                EXPECT_EQ(out->shader_name, "worn");
                EXPECT_EQ(param<int>(out, "kind"), c.kind);
                EXPECT_TRUE(out->shape_shadow) << "no holes yet: its shadow joins its mesh's";
                break;
            case Glass:
                EXPECT_EQ(out->shader_name, "glass");
                EXPECT_EQ(param<Vec4>(out, "tint"), Vec4(0.3f, 0.4f, 0.5f, 1.0f));
                EXPECT_TRUE(out->is_transparent());
                break;
            case Foliage: EXPECT_EQ(out->shader_name, "foliage"); break;
            case Grass: EXPECT_EQ(out->shader_name, "grass"); break;
            case CutCopy:
                // The cut-out settings go on a copy, so the source material is not the one handed
                // out.
                EXPECT_NE(out, c.src);
                EXPECT_TRUE(out->shader_name.empty());
                EXPECT_EQ(out->transparency, Material::Transparency::AlphaCut);
                EXPECT_FLOAT_EQ(out->alpha_cut, 0.4f);
                EXPECT_FALSE(out->vertex_colors);
                EXPECT_EQ(out->albedo, c.src->albedo);
                break;
            // All hidden decals share one material, so comparing pointers is enough to recognise
            // them.
            case Hidden: EXPECT_EQ(out, ModelKit::_hidden()); break;
        }
    }

    // Foliage: bark is a trunk; a picture wins over the colour.
    auto bark = ModelKit::material_for(named("Bark_2"));
    EXPECT_FLOAT_EQ(param<float>(bark, "trunk"), 1.0f);
    EXPECT_EQ(param<Vec4>(bark, "tint"), Vec4(0.3f, 0.4f, 0.5f, 1.0f));
    auto textured = ModelKit::material_for(leaf_with_tex);
    EXPECT_FLOAT_EQ(param<float>(textured, "trunk"), 0.0f);
    EXPECT_EQ(param<TexturePtr>(textured, "tex"), tex);
    // With a picture the tint turns white, so the source colour does not stain the texture.
    EXPECT_EQ(param<Vec4>(textured, "tint"), Vec4(1.0f));
    TexturePtr white = param<TexturePtr>(bark, "tex");
    ASSERT_TRUE(white);
    EXPECT_EQ(white->width(), 4);
    // Grass and foliage without a picture share one white texture, so their colour comes from the
    // tint alone.
    EXPECT_EQ(white, param<TexturePtr>(ModelKit::material_for(named("grass_tuft_t")), "tex"));

    // A lamp with its own glow keeps it; one without glows in its colour.
    auto lit = ModelKit::material_for(lamp_lit);
    // The source emission has three components; the kit adds 1 as the fourth. The dull lamp below
    // has no emission, so its albedo takes that place.
    EXPECT_EQ(param<Vec4>(lit, "emission"), Vec4(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(param<float>(lit, "emission_energy"), 1.5f);
    auto dull = ModelKit::material_for(named("emit_dull_t", Color(0.9f, 0.8f, 0.1f, 1.0f)));
    EXPECT_EQ(param<Vec4>(dull, "emission"), Vec4(0.9f, 0.8f, 0.1f, 1.0f));

    // A material of another shader gives the default source values.
    auto from_custom = ModelKit::material_for(custom);
    // The name still picks the look, rust being kind 2, but colour, roughness and metallic are not
    // taken from a material that has a shader of its own.
    EXPECT_EQ(param<Vec4>(from_custom, "albedo"), Vec4(0.6f, 0.55f, 0.45f, 1.0f));
    EXPECT_FLOAT_EQ(param<float>(from_custom, "roughness"), 0.7f);
    EXPECT_FLOAT_EQ(param<float>(from_custom, "metallic"), 0.0f);
}

TEST(ModelKitMaterials, EveryKindHasItsNumberAndBigSurfacesTheirScale) {
    // A kind's place in KINDS is the number handed to the shader, so reordering the list changes
    // what each number draws.
    for (size_t k = 0; k < ModelKit::KINDS.size(); ++k) {
        std::string kind = ModelKit::KINDS[k];
        SCOPED_TRACE(kind);
        // This colour has a luminance of about 0.26, below the darkening limit, so one expected
        // albedo fits every kind, paint and plaster included.
        auto out = ModelKit::material_for(named(kind + "_every_t", Color(0.2f, 0.3f, 0.1f, 1.0f), 0.55f, 0.25f));
        ASSERT_EQ(out->shader_name, "worn");
        EXPECT_EQ(param<int>(out, "kind"), int(k));
        EXPECT_EQ(param<Vec4>(out, "albedo"), Vec4(0.2f, 0.3f, 0.1f, 1.0f));
        EXPECT_FLOAT_EQ(param<float>(out, "roughness"), 0.55f);
        EXPECT_FLOAT_EQ(param<float>(out, "metallic"), 0.25f);
        bool big = kind == "concrete" || kind == "plaster" || kind == "corrugated";
        // The parameter must be absent, not merely zero, for kinds that are not used on big
        // surfaces.
        EXPECT_EQ(out->param("scale") != nullptr, big);
        if (big) {
            EXPECT_FLOAT_EQ(param<float>(out, "scale"), 0.35f);
        }
        EXPECT_EQ(out->param("emission") != nullptr, kind == "emit");
    }
}

TEST(ModelKitMaterials, BrightPaintPlasterAndConcreteAreDarkened) {
    struct Case {
        const char* name;
        Color in;
        Vec3 out;
    };
    const Vec3 dark(0.72f);
    // Grey 0.56 is over the limit and becomes 0.56 * 0.72 = 0.4032, while 0.54 stays. Red 0.9
    // weighs only 0.2126 * 0.9 = 0.19, so it stays too, although its largest channel is far above
    // 0.55.
    const std::vector<Case> cases = {
        {"paint_white_t", Color(1.0f), dark},
        {"plaster_white_t", Color(1.0f), dark},
        {"concrete_white_t", Color(1.0f), dark},
        {"metal_white_t", Color(1.0f), Vec3(1.0f)},
        // Luminance just above and below 0.55 (Rec. 709 weights).
        {"paint_light_t", Color(0.56f, 0.56f, 0.56f, 1.0f), Vec3(0.56f * 0.72f)},
        {"paint_mid_t", Color(0.54f, 0.54f, 0.54f, 1.0f), Vec3(0.54f)},
        // Green weighs most: 0.7152 * 0.8 = 0.572.
        {"paint_green_t", Color(0.0f, 0.8f, 0.0f, 1.0f), Vec3(0.0f, 0.8f * 0.72f, 0.0f)},
        {"paint_red_t", Color(0.9f, 0.0f, 0.0f, 0.5f), Vec3(0.9f, 0.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec4 a = param<Vec4>(ModelKit::material_for(named(c.name, c.in)), "albedo");
        EXPECT_NEAR(a.x, c.out.x, 1e-5f);
        EXPECT_NEAR(a.y, c.out.y, 1e-5f);
        EXPECT_NEAR(a.z, c.out.z, 1e-5f);
        // Alpha always comes out as 1 here, also for the red case that goes in with 0.5.
        EXPECT_FLOAT_EQ(a.w, 1.0f);
    }
    // A lamp glows in its darkened colour? Only paint, plaster and concrete darken.
    auto lamp = ModelKit::material_for(named("emit_white_t", Color(1.0f)));
    EXPECT_EQ(param<Vec4>(lamp, "emission"), Vec4(1.0f));
}

TEST(ModelKitMaterials, FirstMaterialOfANameWinsAndUnnamedOnesAreLeftAlone) {
    auto green = named("paint_green_cache_t", Color(0.1f, 0.5f, 0.1f, 1.0f));
    auto other = named("paint_green_cache_t", Color(0.9f, 0.1f, 0.1f, 1.0f));
    auto a = ModelKit::material_for(green);
    auto b = ModelKit::material_for(other);
    EXPECT_EQ(a, b);
    EXPECT_EQ(param<Vec4>(b, "albedo"), Vec4(0.1f, 0.5f, 0.1f, 1.0f));
    // The same through a material as loaded from a file.
    MaterialData data;
    data.name = "paint_green_cache_t";
    data.base_color = Color(0.0f, 0.0f, 1.0f, 1.0f);
    // Both overloads share one cache: the blue in data is ignored because the name already has its
    // green answer.
    EXPECT_EQ(ModelKit::material_for(data), a);
    data.name = "paint_from_data_t";
    EXPECT_EQ(param<Vec4>(ModelKit::material_for(data), "albedo"), Vec4(0.0f, 0.0f, 1.0f, 1.0f));

    auto unnamed = Material::standard(Color(1, 0, 0, 1));
    auto unnamed2 = Material::standard(Color(0, 1, 0, 1));
    // An empty name must not act as a cache key, or the second unnamed material would come back as
    // the first, red instead of green.
    EXPECT_EQ(ModelKit::material_for(unnamed), unnamed);
    EXPECT_EQ(ModelKit::material_for(unnamed2), unnamed2);
    // The cached source itself stays the answer too.
    auto odd = named("Barky_cache_t");
    EXPECT_EQ(ModelKit::material_for(odd), odd);
    // Unchanged materials are remembered as well, so a second material of that name is answered
    // with the first one, not with itself.
    EXPECT_EQ(ModelKit::material_for(named("Barky_cache_t")), odd);
}

// The box fixture: Model > Body > (COL_hull, Door_L > COL_leaf, LADDER_side, Panel > COL_outer > COL_inner,
// a mesh "COL_solid") with transforms that show which frame each value is in.
struct BoxFixture : ::testing::Test {
    std::unique_ptr<Node3D> root = std::make_unique<Node3D>("Model");
    Node3D* body = nullptr;
    Node3D* door = nullptr;
    void SetUp() override {
        root->set_scale(Vec3(3.0f));  // the searched root's own transform counts for nothing
        body = root->add<Node3D>("Body");
        body->set_position(Vec3(0, 1, 0));
        auto* hull = body->add<Node3D>("COL_hull");
        hull->set_position(Vec3(0, 0.5f, 0));
        // A box's size is twice its scale: (1, 0.4, 2) here gives a box of 2 by 0.8 by 4.
        hull->set_scale(Vec3(1.0f, 0.4f, 2.0f));
        door = body->add<Node3D>("Door_L");
        // A quarter turn about Y takes local +Z to +X. The leaf at z = 0.5 inside the door
        // therefore lies at x = 1 + 0.5 = 1.5 in the model.
        door->set_transform(Transform(Mat3(glm::mat3_cast(glm::angleAxis(PI / 2, Vec3(0, 1, 0)))), Vec3(1, 0, 0)));
        auto* leaf = door->add<Node3D>("COL_leaf");
        leaf->set_position(Vec3(0, 0, 0.5f));
        leaf->set_scale(Vec3(0.5f, 1.0f, 0.05f));
        auto* ladder = body->add<Node3D>("LADDER_side");
        ladder->set_scale(Vec3(0.3f, 1.5f, 0.2f));
        auto* panel = body->add<Node3D>("Panel");
        panel->set_scale(Vec3(2.0f, 1.0f, 1.0f));
        auto* outer = panel->add<Node3D>("COL_outer");
        outer->set_scale(Vec3(0.5f, 0.5f, 0.5f));
        auto* inner = outer->add<Node3D>("COL_inner");
        // Shrunk by the outer box's 0.5, this offset becomes 0.5. With Body at height 1 the inner
        // box ends up at y = 1.5.
        inner->set_position(Vec3(0, 1, 0));
        // A mesh node with the box prefix has to be taken like the plain nodes.
        mesh_node(body, "COL_solid", {named("paint_box_fixture_t")});
        mesh_node(body, "Shell", {named("paint_box_fixture_t")});
    }
};

TEST_F(BoxFixture, BoxesComeOutWithNamesFramesSizesAndParents) {
    std::vector<BoxRecord> boxes = ModelKit::take_boxes(root.get());
    ASSERT_EQ(boxes.size(), 5u);
    // Origins are in the searched root's frame and sizes are full edge lengths. The parent is the
    // nearest enclosing part that is not itself a box, so COL_inner names Panel and not COL_outer;
    // boxes straight under Body have an empty parent.
    struct Want {
        const char* name;
        Vec3 origin, size;
        const char* parent;
    };
    const Want want[] = {
        {"COL_hull", {0, 1.5f, 0}, {2.0f, 0.8f, 4.0f}, ""},
        // Turned a quarter about Y with the door: its local +Z points along +X.
        {"COL_leaf", {1.5f, 1, 0}, {1.0f, 2.0f, 0.1f}, "Door_L"},
        // The panel's stretch along X reaches the boxes inside it.
        {"COL_outer", {0, 1, 0}, {2.0f, 1.0f, 1.0f}, "Panel"},
        {"COL_inner", {0, 1.5f, 0}, {2.0f, 1.0f, 1.0f}, "Panel"},
        {"COL_solid", {0, 1, 0}, {2.0f, 2.0f, 2.0f}, ""},
    };
    // The records come depth first in child order, so want has to list them in that order.
    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(boxes[i].name, want[i].name);
        EXPECT_EQ(boxes[i].parent, want[i].parent);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(boxes[i].xform.origin[a], want[i].origin[a], 1e-5f);
            EXPECT_NEAR(boxes[i].size[a], want[i].size[a], 1e-5f);
            // The scale has moved into size, and the basis keeps only the rotation.
            EXPECT_NEAR(glm::length(boxes[i].xform.basis[a]), 1.0f, 1e-5f) << "scale taken out";
        }
    }
    EXPECT_NEAR(boxes[1].xform.basis[2].x, 1.0f, 1e-5f);

    // The boxes left the model; the ladder and the other nodes stayed.
    for (const char* n : {"COL_*", "COL_hull", "COL_inner", "COL_solid"}) EXPECT_EQ(ModelKit::find(root.get(), n), nullptr) << n;
    EXPECT_NE(ModelKit::find(root.get(), "Shell"), nullptr);
    EXPECT_NE(ModelKit::find(root.get(), "Panel"), nullptr);
    // Taking is destructive: a second call with the same prefix finds nothing.
    EXPECT_TRUE(ModelKit::take_boxes(root.get()).empty());

    auto ladders = ModelKit::take_boxes(root.get(), "LADDER_");
    ASSERT_EQ(ladders.size(), 1u);
    EXPECT_EQ(ladders[0].parent, "");
    // Scale 1.5 doubled.
    EXPECT_NEAR(ladders[0].size.y, 3.0f, 1e-5f);
    EXPECT_EQ(ModelKit::find(root.get(), "LADDER_side"), nullptr);
}

TEST_F(BoxFixture, BoxesOfAPartAndOfTheWholeBody) {
    // The same leaf box straight under Body belongs to the body.
    auto* loose = body->add<Node3D>("COL_loose");
    // The same shape as COL_leaf, so only the place in the tree decides which part it belongs to.
    loose->set_scale(Vec3(0.5f, 1.0f, 0.05f));
    std::vector<BoxRecord> boxes = ModelKit::take_boxes(root.get());
    StaticBody phys("Phys");
    // add_boxes() returns indices into the body's shapes, one for each box added; this turns them
    // into names.
    auto names = [&](const std::vector<int>& shapes) {
        std::vector<std::string> out;
        for (int i : shapes) out.push_back(phys.shape(i)->name);
        return out;
    };
    // Without a part name only boxes with an empty parent are added. COL_loose comes last because
    // it joined Body after the fixture's own children.
    EXPECT_EQ(names(ModelKit::add_boxes(&phys, boxes)), (std::vector<std::string>{"COL_hull", "COL_solid", "COL_loose"}));
    auto leaf = ModelKit::add_boxes(&phys, boxes, "Door_L");
    ASSERT_EQ(names(leaf), (std::vector<std::string>{"COL_leaf"}));
    const Shape* s = phys.shape(leaf[0]);
    EXPECT_EQ(s->kind, Shape::Kind::Box);
    EXPECT_NEAR(s->params.x, 1.0f, 1e-5f);
    EXPECT_NEAR(s->params.z, 0.1f, 1e-5f);
    EXPECT_NEAR(phys.shape_transform(leaf[0]).origin.x, 1.5f, 1e-5f);
    // "*" takes the boxes of all parts, including those already added above, since nothing is
    // filtered as a duplicate. With six boxes the final count is 3 + 1 + 6 = 10.
    EXPECT_EQ(ModelKit::add_boxes(&phys, boxes, "*").size(), boxes.size());
    EXPECT_TRUE(ModelKit::add_boxes(&phys, boxes, "Nothing").empty());
    EXPECT_EQ(phys.shape_count(), int(3 + 1 + boxes.size()));
}

TEST_F(BoxFixture, FindMatchesWildcardsDepthFirstAndRelComposesTransforms) {
    struct Case {
        const char* pattern;
        const char* found;  // nullptr: none
    };
    // The pattern must cover the whole name: "Door" does not find "Door_L", and "?" needs exactly
    // one character, so "COL_leaf?" finds nothing. The searched root is not a candidate itself,
    // hence no "Model", and "*" gives its first child.
    const Case cases[] = {
        {"Door_L", "Door_L"}, {"Door_*", "Door_L"}, {"COL_?eaf", "COL_leaf"}, {"*_inner", "COL_inner"},
        {"COL_*", "COL_hull"},  // first in child order
        {"*", "Body"},          {"Model", nullptr}, {"Door", nullptr},       {"COL_leaf?", nullptr},
    };
    for (const Case& c : cases) {
        Node3D* n = ModelKit::find(root.get(), c.pattern);
        EXPECT_EQ(n ? n->name() : "(none)", c.found ? c.found : "(none)") << c.pattern;
    }
    // A plain node of the name does not hide a 3D one further on.
    auto* plain = body->add<Node>("Marker");
    (void)plain;
    auto* marker = door->add<Node3D>("Marker");
    EXPECT_EQ(ModelKit::find(root.get(), "Marker"), marker);

    Node3D* leaf = ModelKit::find(root.get(), "COL_leaf");
    Transform t = ModelKit::rel(root.get(), leaf);
    // The root's own scale of 3 is left out; with it the x would be 4.5.
    EXPECT_NEAR(t.origin.x, 1.5f, 1e-5f);
    EXPECT_NEAR(t.origin.y, 1.0f, 1e-5f);
    EXPECT_EQ(ModelKit::rel(door, door), Transform());
}

TEST(ModelKitModels, SampleModelIsDressedAndItsBoxesNeverDraw) {
    ASSERT_TRUE(ModelKit::exists("kit_sample"));
    auto model = ModelKit::load_model("kit_sample");
    ASSERT_TRUE(model);
    EXPECT_EQ(model->name(), "kit_sample");

    // Every named surface draws with the kit's choice for its name.
    std::vector<std::string> shaders;
    bool hidden_seen = false;
    // A std::function because it calls itself. A failed ASSERT inside leaves only the current
    // call, and the walk goes on with the next node.
    std::function<void(Node*)> walk = [&](Node* n) {
        if (auto* mi = dynamic_cast<MeshInstance*>(n); mi && mi->mesh)
            for (size_t i = 0; i < mi->mesh->surface_count(); ++i) {
                MaterialPtr src = mi->mesh->surface(i).material;
                ASSERT_TRUE(src);
                // The mesh still holds its source materials while the instance shows the chosen
                // ones. Asking the kit again with the source gives the same pointer, because
                // answers are kept by name.
                EXPECT_EQ(mi->active_material(i), ModelKit::material_for(src)) << src->name;
                hidden_seen |= mi->active_material(i) == ModelKit::_hidden();
                shaders.push_back(mi->active_material(i)->shader_name);
            }
        for (auto& c : n->children()) walk(c.get());
    };
    walk(model.get());
    EXPECT_TRUE(hidden_seen);
    for (const char* s : {"worn", "glass", "foliage", "grass"})
        EXPECT_NE(std::find(shaders.begin(), shaders.end(), s), shaders.end()) << s;

    // Mesh copies leave the "COL_" mesh out; the part asked for comes first, unnamed.
    auto parts = ModelKit::meshes_of(model.get());
    // The "COL_" mesh is still in the tree at this point, so its absence from the list shows that
    // meshes_of() skips it by itself.
    std::vector<std::string> names;
    for (auto& p : parts) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Body", "Door_L", "Ladder"}));
    auto door_parts = ModelKit::meshes_of(ModelKit::find(model.get(), "Door_L"));
    ASSERT_EQ(door_parts.size(), 1u);
    EXPECT_EQ(door_parts[0].name, "");
    // The part asked for is the origin of its own list, so its place in the model does not appear.
    // Listed from the whole model, the same door sits at x = 4.05.
    EXPECT_EQ(door_parts[0].xform, Transform());
    auto* door = dynamic_cast<MeshInstance*>(ModelKit::find(model.get(), "Door_L"));
    ASSERT_TRUE(door);
    EXPECT_NE(door_parts[0].mesh, door->mesh) << "a private copy";
    EXPECT_EQ(door_parts[0].mesh->surface(0).material, door->active_material(0)) << "materials baked in";
    EXPECT_NEAR(parts[1].xform.origin.x, 4.05f, 1e-5f);

    auto boxes = ModelKit::take_boxes(model.get());
    auto ladders = ModelKit::take_boxes(model.get(), "LADDER_");
    std::vector<std::string> box_names;
    // Name and parent joined with a colon; nothing after the colon means the box belongs to the
    // body.
    for (auto& b : boxes) box_names.push_back(b.name + ":" + b.parent);
    EXPECT_EQ(box_names, (std::vector<std::string>{"COL_slab:", "COL_walls:", "COL_crate:", "COL_leaf:Door_L"}));
    ASSERT_EQ(ladders.size(), 1u);
    EXPECT_EQ(ladders[0].parent, "Ladder");
    EXPECT_EQ(ModelKit::find(model.get(), "COL_*"), nullptr);

    // Each load is a new tree, dressed the same.
    auto again = ModelKit::load_model("kit_sample");
    ASSERT_TRUE(again);
    // The crate was taken out of the first model above. Finding it here shows that the two loads
    // share no nodes.
    EXPECT_NE(ModelKit::find(again.get(), "COL_crate"), nullptr);

    eng::Variant sheet = ModelKit::sheet("kit_sample");
    EXPECT_EQ(sheet.get("title").as_string(), "model kit sample");
    EXPECT_EQ(sheet.get("rows").as_int(), 3);
}

// The stand's boxes on a static body stop a ray where the stand looks solid.
TEST(ModelKitModels, SampleStandCollidesWhereItLooksSolid) {
    SceneTree tree;
    PhysicsWorld* physics = PhysicsWorld::of(&tree);
    auto model = ModelKit::load_model("kit_sample");
    ASSERT_TRUE(model);
    auto boxes = ModelKit::take_boxes(model.get());
    auto* body = tree.root()->add<StaticBody>("Stand");
    // Only the body is moved, so the shapes lie 10 further along x than in the model and the ray
    // points below include that offset. A ray at x = 10 goes through the middle of the stand.
    body->set_position(Vec3(10, 0, 0));
    // Three of the sample's four boxes: the door leaf belongs to Door_L and is left out without a
    // part name.
    EXPECT_EQ(ModelKit::add_boxes(body, boxes).size(), 3u);
    tree.root()->add_child(std::move(model));
    tree.step(1);
    struct Case {
        Vec3 from, to;
        const char* box;  // nullptr: nothing
        float y;
    };
    // Rays go straight down from y = 5, and y is the height of the first surface met. The crate's
    // ray ends at 1.8, just below its top at 2.1, so it cannot reach anything lower.
    const Case cases[] = {
        {{8, 5, 1.5f}, {8, -1, 1.5f}, "COL_slab", 0.3f},      // the slab's top
        {{10, 5, -1.8f}, {10, -1, -1.8f}, "COL_walls", 2.3f}, // the walls' top
        {{10, 5, 0.6f}, {10, 1.8f, 0.6f}, "COL_crate", 2.1f}, // the invisible crate is solid
        {{15, 5, 0}, {15, -1, 0}, nullptr, 0},                // beside the stand
    };
    for (const Case& c : cases) {
        RayHit hit = physics->ray_cast(RayQuery(c.from, c.to));
        if (!c.box) {
            EXPECT_FALSE(hit);
            continue;
        }
        ASSERT_TRUE(hit) << c.box;
        // The hit carries a shape index into the body, which leads back to the name of the box
        // that was struck.
        EXPECT_EQ(body->shape(hit.shape)->name, c.box);
        EXPECT_NEAR(hit.point.y, c.y, 1e-3f) << c.box;
    }
}

TEST(ModelKitModels, PrivateMaterialsAreCopiedOncePerSurface) {
    auto shared = ModelKit::material_for(named("paint_private_t"));
    auto glass = ModelKit::material_for(named("glass_private_t"));
    // Two models are built from the same shared materials, so a change that leaks from one would
    // show in the other.
    auto make = [&] {
        auto root = std::make_unique<Node3D>("M");
        mesh_node(root.get(), "A", {shared, shared, glass});
        mesh_node(root->add<Node3D>("Sub"), "B", {shared});
        ModelKit::dress(root.get());
        return root;
    };
    auto one = make(), two = make();
    auto own = ModelKit::own_materials(one.get());
    ASSERT_EQ(own.size(), 3u) << "two surfaces sharing one material get two copies; glass is not worn";
    for (auto& m : own) {
        EXPECT_NE(m, shared);
        EXPECT_EQ(m->shader_name, "worn");
    }
    EXPECT_NE(own[0], own[1]);
    // Later calls must not copy again, or parameters already set on the first copies would be lost
    // from view.
    EXPECT_EQ(ModelKit::own_materials(one.get()), own) << "the same copies again";
    own[0]->set_param("burnt", 1.0f);
    auto* a2 = dynamic_cast<MeshInstance*>(two->get_node("A"));
    // The parameter went to a private copy, so neither the second model nor the shared material
    // sees it.
    EXPECT_EQ(a2->active_material(0), shared);
    EXPECT_EQ(shared->param("burnt"), nullptr);
    EXPECT_EQ(dynamic_cast<MeshInstance*>(one->get_node("A"))->active_material(2), glass);
}

TEST(ModelKitModels, MissingModelsAndNamesThatAreNotPlainYieldNothing) {
    LogCapture log;
    EXPECT_FALSE(ModelKit::exists("no_such_model"));
    EXPECT_EQ(ModelKit::load_model("no_such_model"), nullptr);
    EXPECT_TRUE(log.has("нет модели assets/models/no_such_model.glb"));
    // A missing sheet is an empty value, not an error, so callers can read it without a check.
    EXPECT_EQ(ModelKit::sheet("no_such_model").size(), 0u);

    // Names from a file or a peer never become paths.
    for (const char* bad : {"../models/kit_sample", "models/kit_sample", "..\\kit_sample", "/tmp/kit_sample", "", ".."}) {
        SCOPED_TRACE(bad);
        // Emptied for each name, so an earlier message cannot stand in for the one this name has
        // to log.
        log.lines.clear();
        EXPECT_FALSE(ModelKit::exists(bad));
        EXPECT_EQ(ModelKit::load_model(bad), nullptr);
        EXPECT_TRUE(log.has("нет модели"));
        EXPECT_EQ(ModelKit::sheet(bad).size(), 0u);
    }
    // A null root is allowed and acts like an empty model, so the result of a failed load can be
    // passed straight on to these calls.
    EXPECT_TRUE(ModelKit::find(nullptr, "x") == nullptr);
    EXPECT_TRUE(ModelKit::take_boxes(nullptr).empty());
    EXPECT_TRUE(ModelKit::meshes_of(nullptr).empty());
}
