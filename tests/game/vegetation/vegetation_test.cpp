#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/core/scene_tree.h"
#include "engine/render/render_nodes.h"
#include "game/world/vegetation.h"

using game::TreeKey;
using game::TreeProto;
using game::Vegetation;
using game::VegKind;

namespace {

// A trunk box 0.4 m wide and 6 m tall standing on the origin, two near parts, one far part.
eng::MeshPtr fixture_mesh() {
    auto m = std::make_shared<eng::Mesh>();
    eng::MeshArrays a;
    a.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    a.indices = {0, 1, 2};
    m->add_surface(std::move(a), eng::Material::standard());
    return m;
}

TreeProto fixture_proto(const std::string& model) {
    TreeProto p;
    game::MeshPart trunk, crown, far;
    trunk.mesh = crown.mesh = far.mesh = fixture_mesh();
    crown.xform.origin = eng::Vec3(0.5f, 5.0f, 0.0f);
    far.xform.origin = eng::Vec3(0.0f, 3.0f, 0.0f);
    p.lod0 = {trunk, crown};
    if (model != "nofar_tree") p.lod1 = {far};
    if (model.rfind("bush", 0) != 0) {
        game::BoxRecord b;
        b.name = "COL_trunk";
        b.xform.origin = eng::Vec3(0.0f, 3.0f, 0.0f);
        b.size = eng::Vec3(0.4f, 6.0f, 0.2f);
        p.boxes = {b};
    }
    return p;
}

game::VegModels models(std::set<std::string> present) {
    game::VegModels m;
    m.exists = [present](const std::string& n) { return present.count(n) != 0; };
    m.load = [present](const std::string& n) { return present.count(n) ? fixture_proto(n) : TreeProto{}; };
    return m;
}

VegKind kind(float near = 0, float far = 0) {
    VegKind k;
    k.near = near;
    k.far = far;
    return k;
}

}  // namespace

TEST(Vegetation, OasisPalmsByPointIndex) {
    const std::pair<int, const char*> cases[] = {{0, "palm_a"}, {1, "palm_a"},       {2, "palm_b"},
                                                 {3, "palm_cluster"}, {5, "palm_b"}, {10, "palm_cluster"},
                                                 {14, "palm_b"}, {17, "palm_cluster"}};
    for (auto [n, want] : cases) EXPECT_STREQ(Vegetation::oasis_model(n), want) << n;
    EXPECT_TRUE(Vegetation::is_tree("palm_cluster"));
    for (const char* m : {"bush_green_a", "fern", "banana", "rock_c", "liana_curtain"}) EXPECT_FALSE(Vegetation::is_tree(m));
}

TEST(Vegetation, MissingSpeciesKeepsTheSeedsOfLaterRowsAndProgressMoves) {
    eng::SceneTree tree;
    auto* veg = tree.root()->add<Vegetation>(models({"bush_b", "jungle_tree_a", "palm_a"}));
    std::vector<float> progress;
    bool finished = false;
    auto run = [](Vegetation* v, std::vector<float>* prog, bool* fin) -> eng::Task {
        co_await v->build({}, [prog](float f) { prog->push_back(f); });
        *fin = true;
    };
    veg->start(run(veg, &progress, &finished));
    for (int i = 0; i < 10 && !finished; ++i) tree.step(1);
    ASSERT_TRUE(finished);
    ASSERT_EQ(veg->seeds_used.size(), 2u);
    EXPECT_EQ(veg->seeds_used[0], (std::pair<std::string, int>{"bush_b", 105}));
    EXPECT_EQ(veg->seeds_used[1], (std::pair<std::string, int>{"jungle_tree_a", 110}));
    EXPECT_EQ(progress, (std::vector<float>{1 / 22.0f, 2 / 22.0f, 3 / 22.0f, 4 / 22.0f}));
    // Oasis palm_a points made it into the grid; bushes without boxes did not.
    bool palm = false, bush = false;
    for (const auto& k : veg->trees_near(eng::Vec3(0, 0, 0), 8000)) {
        palm |= k.model == "palm_a";
        bush |= k.model == "bush_b";
    }
    EXPECT_TRUE(palm);
    EXPECT_FALSE(bush);
    EXPECT_EQ(veg->shadow_tex.width, 5250);
    EXPECT_EQ(veg->canopy(), nullptr);
}

TEST(Vegetation, FirstTrunkOnASegment) {
    Vegetation veg(models({"tree_a"}));
    // Trunk radius 0.2 + 0.08 and height 6; the second tree is 1.5 times bigger.
    veg.plant("tree_a", {10, 0, 0, 1.0f, 30, 0.1f, 0, 1.5f}, kind());
    struct Case {
        const char* what;
        eng::Vec3 a, b;
        float hit_x;  // < 0: no tree
        eng::Vec3 point;
    };
    const Case cases[] = {
        {"vertical through a trunk", {10, -1, 0}, {10, 5, 0}, -1, {}},
        {"near one from a", {0, 1, 0}, {50, 1, 0}, 10, {10, 1, 0}},
        {"near one from the other end", {50, 1, 0}, {0, 1, 0}, 30, {30, 1, 0}},
        {"above the small trunk", {0, 7, 0}, {50, 7, 0}, 30, {30, 7, 0}},
        {"above both", {0, 9.5f, 0}, {50, 9.5f, 0}, -1, {}},
        {"below the ground", {0, -0.5f, 0}, {50, -0.5f, 0}, -1, {}},
        {"just outside the radius", {0, 1, 0.3f}, {20, 1, 0.3f}, -1, {}},
        {"just inside the radius", {0, 1, 0.25f}, {20, 1, 0.25f}, 10, {10, 1, 0.25f}},
        {"sloped, height at the axis", {0, -1, 0}, {20, 3, 0}, 10, {10, 1, 0}},
        {"ends short of the trunk", {0, 1, 0}, {9, 1, 0}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto hit = veg.tree_on_ray(c.a, c.b);
        if (c.hit_x < 0) {
            EXPECT_FALSE(hit.has_value());
            continue;
        }
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->key.x, c.hit_x);
        EXPECT_NEAR(hit->point.x, c.point.x, 1e-4f);
        EXPECT_NEAR(hit->point.y, c.point.y, 1e-4f);
        EXPECT_NEAR(hit->point.z, c.point.z, 1e-4f);
    }
    // A long segment far out samples every 8 m and still finds the trunk.
    veg.plant("tree_a", {4000, 37, 0, 1.0f}, kind());
    auto far = veg.tree_on_ray(eng::Vec3(3000, 1, 37), eng::Vec3(4400, 1, 37));
    ASSERT_TRUE(far.has_value());
    EXPECT_EQ(far->key.x, 4000.0f);
}

TEST(Vegetation, TreesNearLeavesOutExactlyR) {
    Vegetation veg(models({"tree_a"}));
    veg.plant("tree_a", {10, 0, 0, 1, 4, 0, 0, 1, 7, 20, 0, 1, -20, -3, 0, 1, 7.5f, 0, 0, 1}, kind());
    auto near = veg.trees_near(eng::Vec3(7, 0, 0), 3.0f);
    ASSERT_EQ(near.size(), 1u) << "the trees at exactly 3 m are left out";
    EXPECT_EQ(near[0].x, 7.5f);
    // Cell by cell, x index rising, then z; planting order within a cell.
    auto all = veg.trees_near(eng::Vec3(0, 0, 0), 100.0f);
    std::vector<float> xs;
    for (auto& k : all) xs.push_back(k.x);
    EXPECT_EQ(xs, (std::vector<float>{-20, 10, 4, 7.5f, 7}));

    // Off the map's grid window too, and a radius wider than the map walks only planted cells.
    veg.plant("tree_a", {9000, 5, 0, 1}, kind());
    EXPECT_EQ(veg.trees_near(eng::Vec3(9000, 0, 5), 1.0f).size(), 1u);
    EXPECT_EQ(veg.trees_near(eng::Vec3(0, 0, 0), 1e6f).size(), 6u);
    EXPECT_TRUE(veg.remove_tree(TreeKey{"tree_a", 9000, 5, 0, 1}));
    EXPECT_EQ(veg.grid_size(), 5u);
}

TEST(Vegetation, RemoveTreeHidesOneInstanceInEveryLevel) {
    Vegetation veg(models({"tree_a"}));
    std::vector<std::string> hidden;
    veg.instance_hidden = [&](const game::VegLayer& l, const native::VegCell&, int part, int index, const eng::Vec3&) {
        hidden.push_back(l.name + "/" + std::to_string(part) + "/" + std::to_string(index));
    };
    veg.plant("tree_a", {1, 1, 0.3f, 1.0f, 5, 1, 1.2f, 1.1f, 9, 1, 2.0f, 0.9f}, kind());
    ASSERT_EQ(veg.layers.size(), 3u);
    EXPECT_EQ(veg.trunks->box_count(), 3u);

    // Unknown keys remove nothing: another rotation on the spot of a tree, an unknown model.
    EXPECT_FALSE(veg.remove_tree(TreeKey{"tree_a", 5, 1, 1.0f, 1.1f}));
    EXPECT_FALSE(veg.remove_tree(TreeKey{"bush_x", 5, 1, 1.2f, 1.1f}));
    EXPECT_EQ(veg.trunks->box_count(), 3u);
    EXPECT_TRUE(hidden.empty());

    ASSERT_TRUE(veg.remove_tree(TreeKey{"tree_a", 5, 1, 1.2f, 1.1f}));
    EXPECT_EQ(hidden, (std::vector<std::string>{"tree_a/0/1", "tree_a/1/1", "tree_a_lod1/0/1", "tree_a_flat/0/1"}));
    for (const game::VegLayer& l : veg.layers) {
        const auto& bufs = l.cells.at(native::VegBuilder::cell_of(5, 1, l.cell));
        for (const auto& buf : bufs) {
            ASSERT_EQ(buf.size(), 36u);
            for (int inst = 0; inst < 3; ++inst) {
                float basis = 0;
                for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) basis += std::fabs(buf[size_t(inst) * 12 + i]);
                EXPECT_EQ(basis == 0.0f, inst == 1) << l.name << " instance " << inst;
            }
            EXPECT_NE(buf[12 + 3], 0.0f) << "the origin stays";
        }
    }
    EXPECT_EQ(veg.trunks->box_count(), 2u);
    EXPECT_EQ(veg.trees_near(eng::Vec3(5, 0, 1), 1.0f).size(), 0u);
    auto hit = veg.tree_on_ray(eng::Vec3(3, 1, 1), eng::Vec3(12, 1, 1));
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->key.x, 9.0f);
    EXPECT_FALSE(veg.remove_tree(TreeKey{"tree_a", 5, 1, 1.2f, 1.1f})) << "only once";
    EXPECT_EQ(hidden.size(), 4u);
}

TEST(Vegetation, LevelsFollowTheModel) {
    Vegetation veg(models({"nofar_tree", "tree_a", "bush_q"}));
    veg.plant("nofar_tree", {1, 1, 0, 1}, kind());
    veg.plant("bush_q", {-1, -1, 0, 1}, kind(40, 130));
    veg.plant("tree_a", {1, 1, 0, 1}, kind(50, 240));
    std::vector<std::tuple<std::string, int, float, bool, bool>> got;
    for (const auto& l : veg.layers) got.emplace_back(l.name, l.role, l.cell, l.has_next, l.shadows);
    using T = std::tuple<std::string, int, float, bool, bool>;
    EXPECT_EQ(got, (std::vector<T>{T{"nofar_tree", 0, 160.0f, false, true}, T{"nofar_tree_flat", 2, 1024.0f, true, false},
                                   T{"bush_q", 0, 48.0f, true, false}, T{"bush_q_lod1", 1, 128.0f, true, false},
                                   T{"tree_a", 0, 48.0f, true, true}, T{"tree_a_lod1", 1, 128.0f, true, false},
                                   T{"tree_a_flat", 2, 1024.0f, true, false}}));
    // Bushes without boxes stay out of the grid; a missing model plants nothing.
    EXPECT_EQ(veg.grid_size(), 2u);
    veg.plant("gone", {3, 3, 0, 1}, kind());
    EXPECT_EQ(veg.layers.size(), 7u);
}

namespace {
// Instances drawn per level name, and how many of them are hidden (zero basis).
std::map<std::string, std::pair<int, int>> drawn(const Vegetation& veg) {
    std::map<std::string, std::pair<int, int>> out;
    const eng::Node* levels = veg.find_child("Levels", false);
    if (!levels) return out;
    for (const auto& c : levels->children()) {
        auto* mm = dynamic_cast<const eng::MultiMeshInstance*>(c.get());
        if (!mm || !mm->multimesh) continue;
        const auto& buf = mm->multimesh->buffer();
        for (size_t i = 0; i + 12 <= buf.size(); i += 12) {
            auto& e = out[mm->name()];
            ++e.first;
            if (buf[i] == 0 && buf[i + 5] == 0 && buf[i + 10] == 0) ++e.second;
        }
    }
    return out;
}
}  // namespace

TEST(Vegetation, StreamedCellsFollowDistanceAndHideRemovedTrees) {
    Vegetation veg(models({"tree_a"}));
    // Near 50, far 240: near cells of 48 m, far cells of 128 m, flat cells of 1024 m.
    veg.plant("tree_a", {10, 0, 0, 1, 100, 0, 0, 1, 1000, 0, 0, 1}, kind(50, 240));
    veg.stream_now(eng::Vec3(0, 0, 0));
    using D = std::map<std::string, std::pair<int, int>>;
    // Whole cells load: the near cell holds the tree at 10 m (two parts), the far cell both
    // trees within 128 m, the flat cell all three; the shaders fade what lies outside a range.
    EXPECT_EQ(drawn(veg), (D{{"tree_a", {2, 0}}, {"tree_a_lod1", {2, 0}}, {"tree_a_flat", {3, 0}}}));
    EXPECT_EQ(veg.trunks->live_box_count(), 2u) << "colliders within 260 m";

    ASSERT_TRUE(veg.remove_tree(TreeKey{"tree_a", 10, 0, 0, 1}));
    EXPECT_EQ(drawn(veg), (D{{"tree_a", {2, 2}}, {"tree_a_lod1", {2, 1}}, {"tree_a_flat", {3, 1}}})) << "hidden at once";
    // 2 km away only the flat cell stays; coming back reloads the near and far cells from the
    // stored buffers, where the tree stays hidden.
    veg.stream_now(eng::Vec3(-2000, 0, 0));
    EXPECT_EQ(drawn(veg), (D{{"tree_a_flat", {3, 1}}}));
    veg.stream_now(eng::Vec3(0, 0, 0));
    EXPECT_EQ(drawn(veg), (D{{"tree_a", {2, 2}}, {"tree_a_lod1", {2, 1}}, {"tree_a_flat", {3, 1}}}));
}

TEST(Vegetation, SettingsSetRangesShadowsAndRebuildGrassOnlyForGrassChanges) {
    eng::SceneTree tree;
    auto* veg = tree.root()->add<Vegetation>(models({"grass_tuft", "grass_tall", "tree_a"}));
    bool finished = false;
    auto run = [](Vegetation* v, bool* fin) -> eng::Task {
        co_await v->build({});
        *fin = true;
    };
    veg->start(run(veg, &finished));
    for (int i = 0; i < 200 && !finished; ++i) tree.step(1);
    ASSERT_TRUE(finished);
    std::vector<std::string> names;
    for (auto* g : veg->grass) names.push_back(g->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Grass_grass_tuft", "Grass_grass_tuft_flat", "Grass_grass_tall",
                                               "Grass_grass_tall_flat", "Grass_grass_tuft_lod1", "Grass_grass_tall_lod1"}));
    veg->plant("tree_a", {10, 0, 0, 1, 100, 0, 0, 1}, kind(50, 240));
    const eng::Vec3 focus(-1000, 0, 0);
    veg->update_focus(focus);
    ASSERT_GT(veg->grass[0]->instance_count(), 0) << "desert grass around a desert focus";
    EXPECT_EQ(veg->grass[2]->instance_count(), 0) << "no jungle grass there";

    game::GraphicsValues g;  // the desktop defaults
    g.set(game::gfx::grass_far, false);
    veg->apply_ranges(g);
    EXPECT_FLOAT_EQ(veg->grass[0]->radius, 33.0f) << "the full tufts end at the split";
    EXPECT_FLOAT_EQ(veg->grass[4]->radius, 66.0f);
    EXPECT_FLOAT_EQ(veg->grass[1]->radius, 141.0f);
    EXPECT_TRUE(veg->grass[0]->visible());
    EXPECT_FALSE(veg->grass[1]->visible()) << "grass_far off hides only the flat fields";
    {
        // The split near field's two halves hold the same tufts: the full ones every tuft short
        // of the split, the plain ones every tuft out to the near range.
        auto origins = [&](const native::GrassField* f) {
            std::set<std::pair<float, float>> out;
            for (int i = 0; i < f->multimesh->instance_count(); ++i) {
                const eng::Vec3 o = f->multimesh->get_transform(i).origin;
                out.insert({o.x, o.z});
            }
            return out;
        };
        const auto full = origins(veg->grass[0]), plain = origins(veg->grass[4]);
        int short_of_split = 0;
        for (const auto& p : plain) {
            const float d = std::hypot(p.first - focus.x, p.second - focus.z);
            if (d < game::GRASS_DETAIL) {
                ++short_of_split;
                EXPECT_TRUE(full.count(p)) << p.first << "," << p.second;
            }
        }
        EXPECT_GT(short_of_split, 100);
        for (const auto& p : full) EXPECT_TRUE(plain.count(p)) << p.first << "," << p.second;
        EXPECT_GT(plain.size(), 3 * full.size()) << "the plain half reaches three times as far";
        EXPECT_FLOAT_EQ(veg->grass[0]->lod_end, game::GRASS_DETAIL);
        EXPECT_FLOAT_EQ(veg->grass[4]->lod_begin, game::GRASS_DETAIL);
    }
    const int rebuilt = veg->grass[0]->rebuilds();
    g.set(game::gfx::tree_near, 0.5);
    veg->apply_ranges(g);
    EXPECT_EQ(veg->grass[0]->rebuilds(), rebuilt) << "a tree setting leaves the grass alone";
    g.set(game::gfx::grass_near, 20.0);
    veg->apply_ranges(g);
    EXPECT_EQ(veg->grass[0]->rebuilds(), rebuilt + 1);
    EXPECT_FLOAT_EQ(veg->grass[0]->radius, 24.0f) << "too short to split: the full tufts draw it all";
    EXPECT_FLOAT_EQ(veg->grass[0]->lod_end, 22.0f);
    EXPECT_FALSE(veg->grass[4]->visible());

    // From x 97 both near cells load (the first lies 49 m off); once the near range shrinks
    // to 5 m the next frame plans anew and drops it.
    g.set(game::gfx::tree_near, 1.0);
    veg->apply_ranges(g);
    veg->stream_now(eng::Vec3(97, 0, 0));
    const auto count_near = [&] {
        int n = 0;
        for (const auto& l : veg->layers)
            if (l.name == "tree_a") n = int(l.nodes.size());
        return n;
    };
    EXPECT_EQ(count_near(), 2);
    veg->set_tree_shadows(true);
    for (const auto& l : veg->layers)
        for (const auto& [c, nodes] : l.nodes)
            for (auto* n : nodes)
                EXPECT_EQ(n->cast_shadow == eng::MeshInstance::Shadow::On, l.name == "tree_a") << l.name;
    g.set(game::gfx::tree_near, 0.1);
    veg->apply_ranges(g);
    veg->update_focus(eng::Vec3(97, 0, 0));
    EXPECT_EQ(count_near(), 1);
}

// Trees are solid cover as wide as their trunk, bushes hide as far as their leaves reach;
// ferns and rocks are no cover, and a tree taken away is none any more.
TEST(Vegetation, PlantedTreesAndBushesAreCoverUntilTheTreeIsGone) {
    Vegetation veg(models({"tree_a", "bush_q", "fern_q", "rock_q"}));
    veg.scatter = std::make_shared<native::VegScatter>();
    VegKind bush = kind();
    bush.crown_r = 1.0f;
    veg.plant("tree_a", {0, 0, 0, 1, 10, 0, 0, 1.5f}, kind());
    veg.plant("bush_q", {4, 0, 0, 1.2f}, bush);
    veg.plant("fern_q", {6, 0, 0, 1}, bush);
    veg.plant("rock_q", {8, 0, 0, 1}, kind());
    std::vector<native::VegCover::Spot> spots;
    veg.scatter->cover().near(0, 0, 20, spots);
    ASSERT_EQ(spots.size(), 3u);
    std::map<float, native::VegCover::Spot> by_x;
    for (const auto& s : spots) by_x[s.x] = s;
    // The trunk box is 0.4 by 0.2: half its wider side and a margin, by the tree's scale.
    EXPECT_NEAR(by_x.at(0).radius, 0.28f, 1e-5f);
    EXPECT_NEAR(by_x.at(10).radius, 0.42f, 1e-5f);
    EXPECT_TRUE(by_x.at(0).solid);
    EXPECT_NEAR(by_x.at(4).radius, 0.72f, 1e-5f);
    EXPECT_FALSE(by_x.at(4).solid);
    ASSERT_TRUE(veg.remove_tree(TreeKey{"tree_a", 10, 0, 0, 1.5f}));
    spots.clear();
    veg.scatter->cover().near(10, 0, 1, spots);
    EXPECT_TRUE(spots.empty());
    EXPECT_EQ(veg.scatter->cover().size(), 2u);
}
