// The renderer without a window: meshes, culling and counters, particles, shader files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <cstdlib>
#include <unistd.h>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/core/scene_tree.h"
#include "engine/render/particles.h"
#include "engine/render/render_plan.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_source.h"
#include "engine/render/viewport.h"
#include "test_scene.h"
#include "support/scratch_dir.h"

using namespace eng;

namespace {

struct Headless : ::testing::Test {
    SceneTree tree;
    Renderer* r = nullptr;
    void SetUp() override {
        Log::set_console(false);
        r = tree.set_service(std::make_unique<Renderer>());
    }
    Camera* camera_at(const Vec3& pos, const Vec3& target) {
        auto* cam = tree.root()->add<Camera>("Cam");
        cam->set_position(pos);
        cam->look_at(target);
        cam->make_current();
        return cam;
    }
    // One shadow cascade of `range` metres under a sun low in the east, over a plain background.
    DirectionalLight* one_cascade_sun(float range) {
        auto* sun = tree.root()->add<DirectionalLight>("Sun");
        sun->set_rotation(Vec3(-1.0f, 0.3f, 0.0f));
        sun->shadow.cascades = 1;
        sun->shadow.range = range;
        r->world().environment->background = Environment::Background::Color;
        return sun;
    }
};

}  // namespace

// Every triangle of a built mesh winds counter-clockwise around its stated normal.
TEST(Mesh, BuiltMeshesFaceTheirNormals) {
    struct Case {
        const char* name;
        MeshPtr mesh;
    } cases[] = {
        {"box", Mesh::box(Vec3(1, 2, 3))},
        {"plane", Mesh::plane(Vec2(4, 4), 3, 2)},
        {"quad", Mesh::quad(Vec2(1, 1))},
        {"sphere", Mesh::sphere(1.0f, 6, 8)},
        {"cylinder", Mesh::cylinder(0.5f, 1.0f, 2.0f, 8)},
    };
    for (auto& c : cases) {
        const MeshArrays& a = c.mesh->surface(0).arrays;
        ASSERT_FALSE(a.indices.empty()) << c.name;
        for (size_t i = 0; i + 2 < a.indices.size(); i += 3) {
            uint32_t i0 = a.indices[i], i1 = a.indices[i + 1], i2 = a.indices[i + 2];
            Vec3 g = glm::cross(a.positions[i1] - a.positions[i0], a.positions[i2] - a.positions[i0]);
            if (glm::length(g) < 1e-5f) continue;  // the poles of the sphere
            Vec3 n = a.normals[i0] + a.normals[i1] + a.normals[i2];
            EXPECT_GT(glm::dot(g, n), 0.0f) << c.name << " triangle " << i / 3;
        }
    }
}

// A list written clockwise for its front (as the hand-built meshes of the game are) turns
// to face the stated way, and generated normals then point to that side.
TEST(Mesh, FlippedClockwiseListGetsUpwardNormals) {
    MeshArrays a;
    a.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};  // clockwise seen from above
    a.indices = {0, 1, 2};
    a.flip_winding();
    a.generate_normals();
    for (auto& n : a.normals) EXPECT_GT(n.y, 0.99f);
}

TEST(MultiMesh, TransformsAreRowMajorThreeByFour) {
    MultiMesh mm;
    mm.setup(2, true, true);
    Transform t = Transform::from_yaw(0.5f, Vec3(7, 8, 9));
    mm.set_transform(1, t);
    mm.set_color(1, Color(0.1f, 0.2f, 0.3f, 0.4f));
    mm.set_custom(1, Vec4(5, 6, 7, 8));
    const float* p = &mm.buffer()[size_t(mm.stride())];
    EXPECT_EQ(mm.stride(), 20);
    EXPECT_FLOAT_EQ(p[3], 7.0f);
    EXPECT_FLOAT_EQ(p[7], 8.0f);
    EXPECT_FLOAT_EQ(p[11], 9.0f);
    EXPECT_FLOAT_EQ(p[2], t.basis[2][0]);  // row 0, column 2
    EXPECT_FLOAT_EQ(p[15], 0.4f);
    EXPECT_FLOAT_EQ(p[19], 8.0f);
    Transform back = mm.get_transform(1);
    EXPECT_NEAR(glm::length(back.origin - t.origin), 0.0f, 1e-6f);
    // Zeroing an instance's basis hides it and takes it out of the bounds.
    mm.mesh = Mesh::box(Vec3(1));
    mm.set_transform(0, Transform(Mat3(0.0f), Vec3(1000, 0, 0)));
    EXPECT_LT(mm.aabb().max.x, 8.0f);
}

// The device keeps pointers into a material's parameters until this stamp moves: a new
// parameter or any copy must move it, a new value must not.
TEST(Material, ParamsStampMovesWithTheSetOfParameters) {
    auto m = Material::shader("foliage");
    uint64_t v0 = m->params_version();
    m->set_param("tint", Vec4(1.0f));
    uint64_t v1 = m->params_version();
    EXPECT_NE(v1, v0);
    m->set_param("tint", Vec4(0.5f));
    EXPECT_EQ(m->params_version(), v1);
    auto copy = m->duplicate();
    EXPECT_NE(copy->params_version(), v1);
    Material other;
    other = *m;
    EXPECT_NE(other.params_version(), v1);
    EXPECT_EQ(m->params_version(), v1);
}

// The fixed scene gives the same counts here as in a window: one call per surface, one for
// the whole grid, one for the sky and one per particle pool.
TEST_F(Headless, FixedSceneCounters) {
    testscene::build(tree, *r);
    tree.step(1);
    r->draw_frame();
    const RenderStats& st = r->stats();
    EXPECT_EQ(st.draw_calls, 7);  // ground, two boxes, grid, two particle pools, sky
    EXPECT_EQ(st.primitives, 512 + 12 + 12 + 12 * testscene::GRID * testscene::GRID +
                                 2 * (testscene::BURST + testscene::SMOKE) + 1);
    EXPECT_EQ(st.particles, testscene::BURST + testscene::SMOKE);
    EXPECT_GE(st.shadow_draw_calls, 3);  // the boxes and the grid, in at least one cascade
    EXPECT_LE(st.shadow_draw_calls, 3 * 4);
    EXPECT_TRUE(r->headless());
}

TEST_F(Headless, TenThousandCubesAreOneDrawCallPerPass) {
    auto mm = std::make_shared<MultiMesh>();
    mm->mesh = Mesh::box(Vec3(0.5f));
    mm->setup(10000, false, true);
    for (int i = 0; i < 10000; ++i) mm->set_transform(i, Transform(Vec3(float(i % 100), 0.25f, -float(i / 100))));
    tree.root()->add<MultiMeshInstance>("Cubes", mm);
    one_cascade_sun(500.0f);
    camera_at(Vec3(50, 30, 40), Vec3(50, 0, -50));
    r->draw_frame();
    EXPECT_EQ(r->stats().draw_calls, 1);
    EXPECT_EQ(r->stats().primitives, 12 * 10000);
    EXPECT_EQ(r->stats().shadow_draw_calls, 1);
    EXPECT_EQ(r->stats().shadow_primitives, 12 * 10000);
    // Drawing only the first instances draws fewer primitives, still in one call.
    mm->visible_instance_count = 10;
    r->draw_frame();
    EXPECT_EQ(r->stats().draw_calls, 1);
    EXPECT_EQ(r->stats().primitives, 120);
}

// Mesh instances that share a surface and a material draw as one instanced call, in the
// visible pass and in the shadow pass; anything that differs keeps its own call.
TEST_F(Headless, EqualMeshInstancesAreGathered) {
    one_cascade_sun(200.0f);
    camera_at(Vec3(0, 20, 30), Vec3(0, 0, 0));
    auto crate = Mesh::box(Vec3(1));
    auto wood = Material::standard(Color(0.6f, 0.4f, 0.2f, 1.0f));
    auto steel = Material::standard(Color(0.5f, 0.5f, 0.55f, 1.0f));
    for (int i = 0; i < 50; ++i) {
        auto* mi = tree.root()->add<MeshInstance>("Crate", crate);
        mi->material_override = i < 40 ? wood : steel;
        mi->set_position(Vec3(float(i % 10) * 2.0f - 10.0f, 0.5f, float(i / 10) * 2.0f - 5.0f));
    }
    auto* lone = tree.root()->add<MeshInstance>("Lone", Mesh::box(Vec3(1)));
    lone->set_position(Vec3(0, 3, 0));
    r->draw_frame();
    EXPECT_EQ(r->stats().draw_calls, 3);  // wood, steel, the lone box
    EXPECT_EQ(r->stats().primitives, 51 * 12);
    EXPECT_EQ(r->stats().shadow_draw_calls, 3);
    EXPECT_EQ(r->stats().shadow_primitives, 51 * 12);
}

// Small instanced meshes with one surface, material and transform (streamed cells of one
// level) join into one call; large instance lists, another transform or per-instance colours
// keep their own.
TEST_F(Headless, SmallEqualMultimeshesAreJoined) {
    r->world().environment->background = Environment::Background::Color;
    camera_at(Vec3(0, 30, 60), Vec3(0, 0, 0));
    auto tuft = Mesh::box(Vec3(0.5f));
    auto cells = [&](const char* name, int count, int per, bool colors, const Vec3& at) {
        for (int c = 0; c < count; ++c) {
            auto mm = std::make_shared<MultiMesh>();
            mm->mesh = tuft;
            mm->setup(per, colors, false);
            for (int i = 0; i < per; ++i)
                mm->set_transform(i, Transform(Vec3(float(c) * 4.0f - 10.0f, 0.0f, float(i % 40) * 0.5f - 10.0f)));
            tree.root()->add<MultiMeshInstance>(name, mm)->set_position(at);
        }
    };
    cells("Near", 6, 30, false, Vec3(0.0f));
    cells("Moved", 2, 30, false, Vec3(0, 0, 5));     // another transform: one call for both
    cells("Big", 2, 3000, false, Vec3(0.0f));        // too large to copy each frame
    cells("Tinted", 2, 30, true, Vec3(0.0f));        // colours per instance
    r->draw_frame();
    EXPECT_EQ(r->stats().draw_calls, 1 + 1 + 2 + 2);
    EXPECT_EQ(r->stats().primitives, (6 * 30 + 2 * 30 + 2 * 3000 + 2 * 30) * 12);
}

// A large multimesh draws only the ground cells the view sees, still in one call, and a cell
// past the multimesh's visibility range is left out; seen whole, it draws as it is.
TEST_F(Headless, LargeMultimeshDrawsTheCellsItSees) {
    r->world().environment->background = Environment::Background::Color;
    auto mm = std::make_shared<MultiMesh>();
    mm->mesh = Mesh::box(Vec3(2.0f));  // big enough to span pixels from 900 m up
    const int side = 40;  // 40 x 40 boxes over 390 m square, around the origin
    mm->setup(side * side, true, false);
    for (int i = 0; i < side * side; ++i)
        mm->set_transform(i, Transform(Vec3(float(i % side) * 10.0f - 195.0f, 0.25f, float(i / side) * 10.0f - 195.0f)));
    auto* field = tree.root()->add<MultiMeshInstance>("Field", mm);
    auto* cam = camera_at(Vec3(0, 2, 0), Vec3(0, 2, -10));  // looking north from the middle
    r->draw_frame();
    const int64_t all = int64_t(12) * side * side;
    EXPECT_EQ(r->stats().draw_calls, 1);
    EXPECT_GT(r->stats().primitives, all / 8);
    EXPECT_LT(r->stats().primitives, all / 2);
    // The cells follow the node: moved 1 km east, nothing of it is in view.
    field->set_position(Vec3(1000, 0, 0));
    r->draw_frame();
    EXPECT_EQ(r->stats().draw_calls, 0);
    field->set_position(Vec3(0.0f));
    // Only cells within the range: from the south edge, 100 m reaches one row of cells.
    field->visibility_end = 100.0f;
    cam->set_position(Vec3(0, 2, 200));
    cam->look_at(Vec3(0, 2, 0));
    r->draw_frame();
    EXPECT_GT(r->stats().primitives, 0);
    EXPECT_LT(r->stats().primitives, all / 4);
    // From high above, every cell is seen: the whole list, as one call.
    field->visibility_end = 0.0f;
    cam->set_position(Vec3(0, 900, 1));
    cam->look_at(Vec3(0, 0, 0));
    r->draw_frame();
    EXPECT_EQ(r->stats().draw_calls, 1);
    EXPECT_EQ(r->stats().primitives, all);
}

// The far cells of a spread multimesh, whose instances span less than a pixel of the view
// there, are left out; levels with distances of their own, and an orthographic view, keep them.
TEST_F(Headless, InstancesUnderAPixelAreLeftOut) {
    r->world().environment->background = Environment::Background::Color;
    auto* cam = camera_at(Vec3(0, 0, 0), Vec3(0, 0, -1));
    // A unit box (1.73 m across its corners) spans a pixel of a 720-line view at 70 degrees
    // from about 890 m.
    const float one_px = 1.7320508f * 0.5f * 720.0f / std::tan(glm::radians(35.0f));
    auto box = Mesh::box(Vec3(1.0f));
    // A row of boxes from 100 m to 2 km: only those nearer than a pixel's reach draw.
    auto mm = std::make_shared<MultiMesh>();
    mm->mesh = box;
    const int n = 400;
    mm->setup(n, false, false);
    int near = 0;
    for (int i = 0; i < n; ++i) {
        const float d = 100.0f + float(i) * 5.0f;
        mm->set_transform(i, Transform(Vec3(float(i % 8) - 4.0f, 0.0f, -d)));
        near += d < one_px - 300.0f ? 1 : 0;  // cells are 237 m deep: the straddling one stays
    }
    auto* row = tree.root()->add<MultiMeshInstance>("Row", mm);
    r->draw_frame();
    EXPECT_GT(r->stats().primitives, int64_t(near) * 12);
    EXPECT_LT(r->stats().primitives, int64_t(n) * 12 * 3 / 4);
    row->lod_end = 5000.0f;  // a level that ends where it chooses
    r->draw_frame();
    EXPECT_EQ(r->stats().primitives, int64_t(n) * 12);
    row->lod_end = 0.0f;
    cam->set_orthographic(3000.0f, 0.05f, 4000.0f);
    r->draw_frame();
    EXPECT_EQ(r->stats().primitives, int64_t(n) * 12);
}

// A multimesh's level distances, across the ground from the world's level focus (else the
// camera), leave out the cells wholly outside them and keep every instance within them, however
// high the camera; a small multimesh (no cells) outside them draws nothing.
TEST_F(Headless, LevelDistancesLeaveOutCellsOutsideThem) {
    r->world().environment->background = Environment::Background::Color;
    auto mm = std::make_shared<MultiMesh>();
    mm->mesh = Mesh::box(Vec3(2.0f));  // big enough to span pixels from 900 m up
    const int side = 40;  // 10 m apart over 390 m square, around the origin
    mm->setup(side * side, false, false);
    for (int i = 0; i < side * side; ++i)
        mm->set_transform(i, Transform(Vec3(float(i % side) * 10.0f - 195.0f, 0.25f, float(i / side) * 10.0f - 195.0f)));
    auto* field = tree.root()->add<MultiMeshInstance>("Field", mm);
    field->lod_begin = 100.0f;
    field->lod_end = 150.0f;
    auto small = std::make_shared<MultiMesh>();
    small->mesh = mm->mesh;
    small->setup(4, false, false);
    for (int i = 0; i < 4; ++i) small->set_transform(i, Transform(Vec3(float(i), 0.25f, 0.0f)));
    auto* lone = tree.root()->add<MultiMeshInstance>("Lone", small);
    lone->lod_begin = 100.0f;
    camera_at(Vec3(0, 900, 1), Vec3(0, 0, 0));  // every cell in view, 900 m up
    std::vector<Vec3> drawn;
    r->plan_observer = [&](const ViewPlan& plan) {
        drawn.clear();
        for (const DrawItem& it : plan.opaque) {
            const std::vector<float>& d = it.batch >= 0 ? plan.batches[size_t(it.batch)].data : it.multimesh->buffer();
            for (int k = 0; k < it.instances; ++k) drawn.emplace_back(d[size_t(k) * 12 + 3], 0.0f, d[size_t(k) * 12 + 11]);
        }
    };
    auto ring = [&](const Vec3& focus) {
        int n = 0;
        for (int i = 0; i < side * side; ++i) {
            float d = std::hypot(float(i % side) * 10.0f - 195.0f - focus.x, float(i / side) * 10.0f - 195.0f - focus.z);
            if (d >= 100.0f && d <= 150.0f) ++n;
        }
        return n;
    };
    auto kept = [&](const Vec3& focus) {
        int n = 0;
        for (const Vec3& p : drawn) {
            float d = std::hypot(p.x - focus.x, p.z - focus.z);
            if (d >= 100.0f && d <= 150.0f) ++n;
        }
        return n;
    };
    for (std::optional<Vec3> focus : {std::optional<Vec3>(), std::optional<Vec3>(Vec3(60, 0, -30))}) {
        r->world().lod_focus = focus;
        const Vec3 f = focus.value_or(Vec3(0, 0, 1));
        r->draw_frame();
        EXPECT_EQ(r->stats().draw_calls, 1) << "the lone one is inside the inner limit";
        EXPECT_EQ(kept(f), ring(f));
        EXPECT_LT(drawn.size(), size_t(side * side) * 3 / 4);
    }
    // Focus far away: nothing of the field is within the outer limit; the lone one is drawn.
    r->world().lod_focus = Vec3(2000, 0, 0);
    r->draw_frame();
    EXPECT_EQ(drawn.size(), 4u);
    // No limits: everything.
    field->lod_begin = field->lod_end = 0.0f;
    r->draw_frame();
    EXPECT_EQ(drawn.size(), size_t(side * side) + 4);
}

// A draw whose every point lies past the last shadow cascade, or that no light of the view
// reaches, leaves that shading out: a field reaching from the camera out past the shadows
// splits into its near cells, shaded in full, and its far ones, with each instance drawn once.
TEST_F(Headless, DrawsPastTheShadowsOrOutOfLightsLeaveThemOut) {
    one_cascade_sun(60.0f);
    camera_at(Vec3(0, 2, 0), Vec3(0, 2, -1));
    auto mm = std::make_shared<MultiMesh>();
    mm->mesh = Mesh::box(Vec3(0.5f));
    const int rows = 60, per_row = 5;  // 5 m apart from 5 m to 300 m ahead
    mm->setup(rows * per_row, false, false);
    for (int i = 0; i < rows * per_row; ++i)
        mm->set_transform(i, Transform(Vec3(float(i % per_row) - 2.0f, 0.25f, -5.0f - 5.0f * float(i / per_row))));
    tree.root()->add<MultiMeshInstance>("Field", mm);
    auto* lamp = tree.root()->add<OmniLight>("Lamp");
    lamp->range = 4.0f;
    lamp->set_position(Vec3(0, 1, -12));
    auto* near_box = tree.root()->add<MeshInstance>("Near", Mesh::box(Vec3(1)));
    near_box->set_position(Vec3(1, 1, -12));
    auto* far_box = tree.root()->add<MeshInstance>("Far", Mesh::box(Vec3(1)));
    far_box->set_position(Vec3(-3, 1, -150));
    struct Seen {
        uint8_t shading;
        float nearest, farthest;
        int instances;
    };
    std::vector<Seen> field;
    uint8_t near_shading = 0xff, far_shading = 0xff;
    r->plan_observer = [&](const ViewPlan& plan) {
        field.clear();
        for (const DrawItem& it : plan.opaque) {
            if (it.multimesh == nullptr && it.batch < 0) {
                (it.model[3].z > -100.0f ? near_shading : far_shading) = it.shading;
                continue;
            }
            const std::vector<float>& d = it.batch >= 0 ? plan.batches[size_t(it.batch)].data : it.multimesh->buffer();
            Seen s{it.shading, 1e9f, -1e9f, it.instances};
            for (int k = 0; k < it.instances; ++k) {
                s.nearest = std::min(s.nearest, -d[size_t(k) * 12 + 11]);
                s.farthest = std::max(s.farthest, -d[size_t(k) * 12 + 11]);
            }
            field.push_back(s);
        }
    };
    r->draw_frame();
    ASSERT_EQ(field.size(), 2u);
    std::sort(field.begin(), field.end(), [](const Seen& a, const Seen& b) { return a.nearest < b.nearest; });
    EXPECT_EQ(field[0].instances + field[1].instances, rows * per_row);
    EXPECT_EQ(field[0].shading & SKIP_SUN_SHADOW, 0) << "the near cells read the shadows";
    EXPECT_GE(field[0].farthest, 60.0f) << "a cell that reaches past the shadows stays with the near ones";
    EXPECT_EQ(field[1].shading & SKIP_SUN_SHADOW, SKIP_SUN_SHADOW);
    EXPECT_GT(field[1].nearest, 60.0f);
    EXPECT_EQ(field[0].shading & SKIP_LIGHTS, 0) << "the lamp stands among the near cells";
    EXPECT_EQ(field[1].shading & SKIP_LIGHTS, SKIP_LIGHTS);
    EXPECT_EQ(near_shading, 0);
    EXPECT_EQ(far_shading, SKIP_SUN_SHADOW | SKIP_LIGHTS);
    // Without shadows nothing reads them; with the lamp out of the view nothing is lit.
    r->world().sun()->shadow.enabled = false;
    lamp->set_position(Vec3(60, 1, -12));
    r->draw_frame();
    ASSERT_EQ(field.size(), 1u);
    EXPECT_EQ(field[0].instances, rows * per_row);
    EXPECT_EQ(field[0].shading, SKIP_SUN_SHADOW | SKIP_LIGHTS);
    EXPECT_EQ(near_shading, SKIP_SUN_SHADOW | SKIP_LIGHTS);
}

// Cut-out surfaces draw after the opaque ones that may hide them, the nearest first, and the
// cells of one cut-out level that draw together stay together.
TEST_F(Headless, CutOutsDrawAfterOpaqueNearestFirst) {
    r->world().environment->background = Environment::Background::Color;
    camera_at(Vec3(0, 2, 0), Vec3(0, 2, -1));
    auto leaves = [](float alpha) {
        auto m = Material::standard(Color(0.3f, 0.5f, 0.2f, 1.0f));
        m->transparency = Material::Transparency::AlphaCut;
        m->alpha_cut = alpha;
        return m;
    };
    // Made in the order they would draw by state alone: far, near, then the opaque wall.
    auto far_cut = leaves(0.4f);
    auto near_cut = leaves(0.5f);
    auto far_field = std::make_shared<MultiMesh>();
    far_field->mesh = Mesh::box(Vec3(1.0f), far_cut);
    far_field->setup(300, false, false);  // cells from 40 m to 340 m
    for (int i = 0; i < 300; ++i) far_field->set_transform(i, Transform(Vec3(float(i % 3) * 2.0f - 2.0f, 0.5f, -40.0f - float(i))));
    tree.root()->add<MultiMeshInstance>("Far", far_field);
    auto* bush = tree.root()->add<MeshInstance>("Bush", Mesh::box(Vec3(1.0f), near_cut));
    bush->set_position(Vec3(0, 0.5f, -8));
    auto* wall = tree.root()->add<MeshInstance>("Wall", Mesh::box(Vec3(4.0f, 4.0f, 0.2f), Material::standard()));
    wall->set_position(Vec3(0, 1, -60));
    std::vector<const Material*> order;
    r->plan_observer = [&](const ViewPlan& plan) {
        order.clear();
        for (const DrawItem& it : plan.opaque) order.push_back(it.material);
    };
    r->draw_frame();
    ASSERT_EQ(order.size(), 3u) << "the far field's cells draw in one call";
    EXPECT_NE(order[0], near_cut.get());
    EXPECT_NE(order[0], far_cut.get());
    EXPECT_EQ(order[1], near_cut.get());
    EXPECT_EQ(order[2], far_cut.get());
}

// A decal past its range has faded out and is left out of the view; within range it rides in
// the row of the box under it, which still joins its equal neighbour in one call.
TEST_F(Headless, DecalsPastTheirRangeLetSurfacesJoin) {
    r->world().environment->background = Environment::Background::Color;
    auto box = Mesh::box(Vec3(1));
    auto mat = Material::standard();
    for (float x : {-1.5f, 1.5f}) {
        auto* mi = tree.root()->add<MeshInstance>("Box", box);
        mi->material_override = mat;
        mi->set_position(Vec3(x, 0, 0));
    }
    auto* flag = tree.root()->add<Decal>("Flag");
    flag->texture = std::make_shared<Texture>();
    flag->size = Vec3(1.0f);
    flag->set_position(Vec3(1.5f, 0, 0.5f));
    flag->visibility_end = 50.0f;
    auto* cam = camera_at(Vec3(0, 2, 20), Vec3(0, 0, 0));
    size_t decals = 0;
    std::vector<float> firsts;  // each row's first decal
    r->plan_observer = [&](const ViewPlan& plan) {
        decals = plan.decals.size();
        firsts.clear();
        for (const DrawItem& it : plan.opaque)
            if (it.batch >= 0 && plan.batches[size_t(it.batch)].decals)
                for (int k = 0; k < it.instances; ++k) {
                    const InstanceBatch& b = plan.batches[size_t(it.batch)];
                    firsts.push_back(b.data[size_t(k * b.stride + 12)]);
                }
    };
    r->draw_frame();
    EXPECT_EQ(r->stats().draw_calls, 1);
    EXPECT_EQ(decals, 1u);
    std::sort(firsts.begin(), firsts.end());
    EXPECT_EQ(firsts, (std::vector<float>{-1.0f, 0.0f}));
    cam->set_position(Vec3(0, 2, 80));
    cam->look_at(Vec3(0, 0, 0));
    r->draw_frame();
    EXPECT_EQ(r->stats().draw_calls, 1);
    EXPECT_EQ(decals, 0u);
}

// A node that asks for a least size on screen is left out of the view and its shadow below
// it, and drawn again when a narrower field of view (a scope) makes it big enough.
TEST_F(Headless, NodesSmallerThanTheirPixelsAreLeftOut) {
    one_cascade_sun(3000.0f);
    auto* cam = camera_at(Vec3(0, 0, 0), Vec3(0, 0, -1));
    auto* box = tree.root()->add<MeshInstance>("Box", Mesh::box(Vec3(1.0f)));
    struct Case {
        float dist, fov, min_px;
        bool drawn;
    } cases[] = {
        {100.0f, 70.0f, 1.0f, true},     // some 9 pixels across
        {2000.0f, 70.0f, 1.0f, false},   // under half a pixel
        {2000.0f, 10.0f, 1.0f, true},    // a scope's view: 3.5 pixels
        {2000.0f, 70.0f, 0.0f, false},   // none of its own: a pixel of the 3D view
        {2000.0f, 70.0f, -1.0f, true},   // always drawn
        {2000.0f, 70.0f, 0.3f, true},
    };
    for (const Case& c : cases) {
        box->set_position(Vec3(0, 0, -c.dist));
        box->min_screen_pixels = c.min_px;
        cam->fov = c.fov;
        r->draw_frame();
        EXPECT_EQ(r->stats().draw_calls, c.drawn ? 1 : 0) << c.dist << " m at " << c.fov << " degrees";
        EXPECT_EQ(r->stats().shadow_draw_calls, c.drawn ? 1 : 0) << c.dist << " m at " << c.fov << " degrees";
    }
}

// A group's decals are those that meet one of its instances: a decal between the instances,
// inside the group's bounds, leaves its draws alone (small groups and ones drawn by cells).
TEST_F(Headless, InstancedGroupsTakeOnlyDecalsThatMeetAnInstance) {
    r->world().environment->background = Environment::Background::Color;
    auto* flag = tree.root()->add<Decal>("Flag");
    flag->texture = std::make_shared<Texture>();
    flag->size = Vec3(1.0f);
    camera_at(Vec3(0, 30, 60), Vec3(0, 0, 0));
    struct Case {
        const char* name;
        int per_side;  // instances on each side, one metre apart, from 10 m out
    } cases[] = {{"small", 1}, {"cells", 150}};
    for (const Case& c : cases) {
        auto mm = std::make_shared<MultiMesh>();
        mm->mesh = Mesh::box(Vec3(1));
        mm->setup(2 * c.per_side, false, false);
        for (int i = 0; i < c.per_side; ++i) {
            mm->set_transform(2 * i, Transform(Mat3(1.0f), Vec3(-10.0f - float(i), 0, 0)));
            mm->set_transform(2 * i + 1, Transform(Mat3(1.0f), Vec3(10.0f + float(i), 0, 0)));
        }
        auto* group = tree.root()->add<MultiMeshInstance>("Group", mm);
        std::vector<int> counts;
        r->plan_observer = [&](const ViewPlan& plan) {
            counts.clear();
            for (const DrawItem& it : plan.opaque) counts.push_back(it.decal_count);
        };
        for (float x : {0.0f, 10.2f}) {
            flag->set_position(Vec3(x, 0, 0));
            r->draw_frame();
            EXPECT_EQ(counts, (std::vector<int>{x > 0.0f ? 1 : 0})) << c.name << " decal at " << x;
        }
        tree.root()->remove_child(group);
    }
}

// Equal skinned instances draw as one instanced call per surface (per mesh in the shadow pass),
// whatever pose each holds: every instance's row names its own matrices in the view's bone
// texture, written once for both passes, and the decals on it (a near soldier's sleeve patches).
TEST_F(Headless, EqualSkinnedInstancesAreOneCallPerSurface) {
    one_cascade_sun(200.0f);
    camera_at(Vec3(0, 20, 30), Vec3(0, 0, 0));
    auto mesh = std::make_shared<Mesh>();
    for (int s = 0; s < 2; ++s) {  // two surfaces, as a body and its gear
        MeshArrays a = Mesh::box(Vec3(0.5f))->surface(0).arrays;
        a.joints.assign(a.positions.size(), Vec4(float(s), 0, 0, 0));
        a.weights.assign(a.positions.size(), Vec4(1, 0, 0, 0));
        mesh->add_surface(std::move(a), Material::standard());
    }
    const int N = 12;
    std::vector<MeshInstance*> bodies;
    for (int i = 0; i < N; ++i) {
        auto* mi = tree.root()->add<MeshInstance>("Body", mesh);
        mi->set_position(Vec3(float(i % 4) * 2.0f - 3.0f, 0.5f, float(i / 4) * 2.0f - 2.0f));
        // Each its own pose: joint 1 lifted by the instance's number.
        mi->set_bone_matrices({Mat4(1.0f), glm::translate(Mat4(1.0f), Vec3(0, 0.1f * float(i + 1), 0))});
        bodies.push_back(mi);
    }
    std::vector<std::vector<std::pair<int, int>>> seen;  // per plan: (instances, stride) of skinned batches
    bool poses_match = true;
    r->plan_observer = [&](const ViewPlan& plan) {
        seen.emplace_back();
        std::vector<float> bases;
        auto look = [&](const std::vector<DrawItem>& items) {
            for (const DrawItem& it : items) {
                if (it.batch < 0 || !it.skin) continue;
                const InstanceBatch& b = plan.batches[size_t(it.batch)];
                seen.back().emplace_back(it.instances, b.stride);
                for (int k = 0; k < it.instances; ++k) {
                    const float* row = &b.data[size_t(k * b.stride)];
                    int base = int(row[12]);
                    bases.push_back(row[12]);
                    // The instance at this row's place wears the pose stored at its base.
                    for (MeshInstance* mi : bodies) {
                        Vec3 at = mi->global_position();
                        if (std::abs(row[3] - at.x) > 1e-4f || std::abs(row[11] - at.z) > 1e-4f) continue;
                        if (base + 1 >= int(plan.bones.size()) || plan.bones[size_t(base + 1)] != mi->bone_matrices()[1])
                            poses_match = false;
                    }
                }
            }
        };
        look(plan.opaque);
        look(plan.cascades[0].casters);
        std::sort(bases.begin(), bases.end());
        // Both passes and both surfaces read the same N places, two matrices apart.
        EXPECT_EQ(plan.bones.size(), size_t(2 * N));
        EXPECT_EQ(std::unique(bases.begin(), bases.end()) - bases.begin(), N);
    };
    r->draw_frame();
    EXPECT_EQ(r->stats().draw_calls, 2);
    // The shadow pass joins both bare surfaces into one, skin and all.
    EXPECT_EQ(r->stats().shadow_draw_calls, 1);
    EXPECT_EQ(r->stats().primitives, 2 * N * 12);
    EXPECT_EQ(r->stats().shadow_primitives, 2 * N * 12);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::vector<std::pair<int, int>>{{N, 13}, {N, 13}, {N, 13}}));
    EXPECT_TRUE(poses_match);

    // A decal on one body: it rides along in that body's row, the others' rows name none.
    auto* patch = tree.root()->add<Decal>("Patch");
    patch->texture = std::make_shared<Texture>();
    patch->size = Vec3(0.3f);
    patch->set_position(bodies[0]->global_position());
    std::vector<std::vector<float>> decal_rows;  // per visible batch: each row's first decal
    r->plan_observer = [&](const ViewPlan& plan) {
        for (const DrawItem& it : plan.opaque) {
            if (it.batch < 0) continue;
            const InstanceBatch& b = plan.batches[size_t(it.batch)];
            EXPECT_TRUE(b.decals);
            ASSERT_EQ(b.stride, 17);
            decal_rows.emplace_back();
            for (int k = 0; k < it.instances; ++k) {
                const float* row = &b.data[size_t(k * b.stride)];
                bool first = std::abs(row[3] - bodies[0]->global_position().x) < 1e-4f &&
                             std::abs(row[11] - bodies[0]->global_position().z) < 1e-4f;
                if (first || row[13] >= 0.0f) decal_rows.back().push_back(row[13]);
                EXPECT_EQ(row[14], -1.0f);
            }
        }
    };
    r->draw_frame();
    EXPECT_EQ(r->stats().draw_calls, 2);
    EXPECT_EQ(r->stats().shadow_draw_calls, 1);
    EXPECT_EQ(decal_rows, (std::vector<std::vector<float>>{{0.0f}, {0.0f}}));
}

// The nearest cascade keeps every caster; farther ones leave out casters under two of their
// texels, which they could not show.
TEST_F(Headless, FarCascadesSkipCastersTooSmallToShow) {
    auto* sun = tree.root()->add<DirectionalLight>("Sun");
    sun->set_rotation(Vec3(-1.2f, 0.3f, 0.0f));
    sun->shadow.cascades = 2;
    sun->shadow.range = 400.0f;
    r->world().environment->background = Environment::Background::Color;
    camera_at(Vec3(0, 2, 0), Vec3(0, 2, -10));
    auto pebble = Mesh::box(Vec3(0.05f));
    auto rock = Mesh::box(Vec3(3.0f));
    tree.root()->add<MeshInstance>("NearPebble", pebble)->set_position(Vec3(0, 0, -4));
    tree.root()->add<MeshInstance>("FarPebble", pebble)->set_position(Vec3(5, 0, -300));
    tree.root()->add<MeshInstance>("FarRock", rock)->set_position(Vec3(-5, 0, -300));
    r->draw_frame();
    // The near pebble in the first cascade and the far rock in the second; the far pebble in none.
    EXPECT_EQ(r->stats().shadow_primitives, 12 * 2);
}

// A cascade draws the casters whose shadows can fall into the part of the view it serves: a
// pole outside the view whose shadow reaches into it is kept; boxes whose shadows fall behind
// the camera or off to the side are left out, though they lie within the cascade's square.
TEST_F(Headless, CascadesDrawOnlyCastersWhoseShadowsReachTheView) {
    auto* sun = tree.root()->add<DirectionalLight>("Sun");
    sun->look_at(Vec3(1.0f, -0.6f, 0.0f));  // light travels towards +x, 31 degrees down
    sun->shadow.cascades = 1;
    sun->shadow.range = 100.0f;
    r->world().environment->background = Environment::Background::Color;
    camera_at(Vec3(0, 2, 0), Vec3(0, 2, -10));
    auto pole = Mesh::box(Vec3(2.0f, 40.0f, 2.0f));
    auto crate = Mesh::box(Vec3(2.0f));
    tree.root()->add<MeshInstance>("Left", pole)->set_position(Vec3(-45, 20, -30));
    tree.root()->add<MeshInstance>("Behind", crate)->set_position(Vec3(0, 1, 30));
    tree.root()->add<MeshInstance>("Right", crate)->set_position(Vec3(60, 1, -30));
    r->draw_frame();
    ASSERT_EQ(r->stats().objects, 0) << "none of them is in view";
    EXPECT_EQ(r->stats().shadow_draw_calls, 1);
    EXPECT_EQ(r->stats().shadow_primitives, 12);
}

// In the shadow pass the surfaces of a mesh whose shadow is their bare shape (standard ones, and
// custom ones that say so) join into one call per cull mode, still one call for all instances;
// cut-out surfaces and custom shaders that may move or discard keep their own; an invisible
// material's surface is left out of both passes.
TEST_F(Headless, BareShapesOfAMeshCastTheirShadowInOneCall) {
    r->set_shader_source("test_bare", "void fragment(inout Surface s) { s.albedo = vec3(0.5); }\n");
    r->set_shader_source("test_other", "void fragment(inout Surface s) { s.albedo = vec3(0.2); }\n");
    one_cascade_sun(200.0f);
    camera_at(Vec3(0, 20, 30), Vec3(0, 0, 0));
    auto std_mat = [](float c, Material::Cull cull) {
        auto m = Material::standard(Color(c, c, c, 1.0f));
        m->cull = cull;
        return m;
    };
    auto bare = Material::shader("test_bare");
    bare->shape_shadow = true;
    auto cut = std_mat(0.4f, Material::Cull::Back);
    cut->transparency = Material::Transparency::AlphaCut;
    auto empty = std_mat(0.8f, Material::Cull::Back);
    empty->invisible = true;  // a slot kept empty: no call in any pass
    const MaterialPtr mats[] = {std_mat(0.1f, Material::Cull::Back), std_mat(0.2f, Material::Cull::Back), bare, cut,
                                Material::shader("test_other"), std_mat(0.6f, Material::Cull::None),
                                std_mat(0.7f, Material::Cull::None), empty};
    const MeshArrays cube = Mesh::box(Vec3(1))->surface(0).arrays;
    auto mesh = std::make_shared<Mesh>();
    for (const auto& m : mats) mesh->add_surface(cube, m);
    for (int i = 0; i < 10; ++i)
        tree.root()->add<MeshInstance>("Crate", mesh)->set_position(Vec3(float(i) * 2.0f - 10.0f, 0.5f, 0.0f));
    r->draw_frame();
    EXPECT_EQ(r->stats().draw_calls, 7);
    // The three culled at the back, the two double-sided ones, the cut one, the other shader.
    EXPECT_EQ(r->stats().shadow_draw_calls, 4);
    EXPECT_EQ(r->stats().shadow_primitives, 10 * 7 * 12);
    // A changed surface is joined again.
    MeshArrays bigger = cube;
    for (auto& p : bigger.positions) p *= 2.0f;
    mesh->surface(0).arrays = bigger;
    mesh->surface_changed(0);
    const Mesh::Surface& joined = mesh->shape_surface(0b111);
    EXPECT_EQ(joined.arrays.triangle_count(), 36u);
    EXPECT_NEAR(joined.aabb.max.x, 1.0f, 1e-5f);
}

// Nodes leave the render world in any order without disturbing the others.
TEST_F(Headless, RenderWorldListsSurviveAnyLeavingOrder) {
    std::vector<MeshInstance*> boxes;
    for (int i = 0; i < 6; ++i) boxes.push_back(tree.root()->add<MeshInstance>("Box", Mesh::box(Vec3(1))));
    for (int i : {2, 0, 5}) tree.root()->remove_child(boxes[size_t(i)]);
    auto& list = r->world().meshes;
    ASSERT_EQ(list.size(), 3u);
    for (int i : {1, 3, 4}) EXPECT_EQ(std::count(list.begin(), list.end(), boxes[size_t(i)]), 1) << i;
    auto* again = tree.root()->add<MeshInstance>("Again", Mesh::box(Vec3(1)));
    for (auto* b : {boxes[1], boxes[3], again}) tree.root()->remove_child(b);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front(), boxes[4]);
}

TEST_F(Headless, CullingByFrustumLayersRangeAndVisibility) {
    r->world().environment->background = Environment::Background::Color;
    auto* cam = camera_at(Vec3(0, 0, 10), Vec3(0, 0, 0));
    auto box = Mesh::box(Vec3(1));
    struct Case {
        const char* what;
        Vec3 pos;
        uint32_t layers;
        uint32_t cull_mask;
        float vis_end;
        bool hidden;
        int expected;
    } cases[] = {
        {"in view", {0, 0, 0}, 1, ~0u, 0, false, 1},
        {"behind the camera", {0, 0, 20}, 1, ~0u, 0, false, 0},
        {"far to the side", {200, 0, 0}, 1, ~0u, 0, false, 0},
        {"layer not in the camera's mask", {0, 0, 0}, 1u << 19, ~(1u << 19), 0, false, 0},
        {"one of two layers in the mask", {0, 0, 0}, 1u | (1u << 19), 1u, 0, false, 1},
        {"beyond its visibility range", {0, 0, 0}, 1, ~0u, 5.0f, false, 0},
        {"within its visibility range", {0, 0, 0}, 1, ~0u, 50.0f, false, 1},
        {"hidden", {0, 0, 0}, 1, ~0u, 0, true, 0},
    };
    for (auto& c : cases) {
        auto* mi = tree.root()->add<MeshInstance>("Box", box);
        mi->set_position(c.pos);
        mi->layers = c.layers;
        mi->visibility_end = c.vis_end;
        if (c.hidden) mi->hide();
        cam->cull_mask = c.cull_mask;
        r->draw_frame();
        EXPECT_EQ(r->stats().draw_calls, c.expected) << c.what;
        tree.root()->remove_child(mi);
    }
}

// What blends stays out of the shadow pass, whether the material or its shader says so.
TEST_F(Headless, ShadowCastersByMaterial) {
    r->set_shader_source("t_glass", "#pragma render blend_alpha\nvoid fragment(inout Surface s) {}\n");
    r->set_shader_source("t_noshadow", "#pragma render no_shadows\nvoid fragment(inout Surface s) {}\n");
    r->set_shader_source("t_plain", "void fragment(inout Surface s) {}\n");
    auto* sun = tree.root()->add<DirectionalLight>("Sun");
    sun->set_rotation(Vec3(-1.0f, 0.3f, 0.0f));
    sun->shadow.cascades = 1;
    r->world().environment->background = Environment::Background::Color;
    camera_at(Vec3(0, 3, 8), Vec3(0, 0, 0));
    auto alpha = Material::standard(Color(1, 1, 1, 0.5f));
    auto add = Material::standard();
    add->transparency = Material::Transparency::Additive;
    auto cut = Material::standard();
    cut->transparency = Material::Transparency::AlphaCut;
    struct Case {
        const char* what;
        MaterialPtr m;
        int shadow_calls;
    } cases[] = {
        {"opaque", Material::standard(), 1},
        {"alpha cut", cut, 1},
        {"alpha blend", alpha, 0},
        {"additive", add, 0},
        {"shader that blends", Material::shader("t_glass"), 0},
        {"shader without shadows", Material::shader("t_noshadow"), 0},
        {"plain shader", Material::shader("t_plain"), 1},
    };
    for (auto& c : cases) {
        auto* mi = tree.root()->add<MeshInstance>("Box", Mesh::box(Vec3(1), c.m));
        r->draw_frame();
        EXPECT_EQ(r->stats().shadow_draw_calls, c.shadow_calls) << c.what;
        EXPECT_EQ(r->stats().draw_calls, 1) << c.what;
        tree.root()->remove_child(mi);
    }
}

TEST_F(Headless, LightsAreCappedNearestFirst) {
    camera_at(Vec3(0, 2, 10), Vec3(0, 0, 0));
    for (int i = 0; i < 12; ++i) {
        auto* l = tree.root()->add<OmniLight>("Lamp");
        l->set_position(Vec3(float(i) - 6.0f, 1.0f, 0.0f));
        l->range = 4.0f;
    }
    r->draw_frame();
    EXPECT_EQ(r->stats().lights, Renderer::MAX_LIGHTS);
    r->set_max_lights(3);
    r->draw_frame();
    EXPECT_EQ(r->stats().lights, 3);
    // Broken lamps (from a bad record) are left out rather than drawn.
    r->set_max_lights(8);
    int i = 0;
    for (auto* l : r->world().lights) {
        if (i == 1) l->range = std::nanf("");
        if (i == 2) l->energy = std::numeric_limits<float>::infinity();
        if (i >= 3) l->energy = 0.0f;
        ++i;
    }
    r->draw_frame();
    EXPECT_EQ(r->stats().lights, 1);
}

TEST_F(Headless, NoWindowMeansNoPictures) {
    bool called = false, ok = true;
    r->request_screenshot("/nonexistent/x.png", [&](bool v) {
        called = true;
        ok = v;
    });
    EXPECT_TRUE(called);
    EXPECT_FALSE(ok);
    auto* vp = tree.root()->add<Viewport>("View", 64, 64, true);
    vp->add<Camera>("Cam");
    r->draw_frame();
    EXPECT_TRUE(vp->read_image().empty());
    EXPECT_TRUE(r->capture_frame().empty());
}

// Nodes under a viewport with a world of its own stay out of the main world.
TEST_F(Headless, ViewportWorldIsSeparate) {
    auto* vp = tree.root()->add<Viewport>("Bake", 64, 64, true);
    auto* inner = vp->add<MeshInstance>("Inner", Mesh::box(Vec3(1)));
    auto* cam = vp->add<Camera>("Cam");
    EXPECT_EQ(vp->camera(), cam);
    EXPECT_EQ(inner->world(), vp->own_world());
    EXPECT_TRUE(r->world().meshes.empty());
    EXPECT_EQ(vp->own_world()->meshes.size(), 1u);
    tree.root()->remove_child(vp);
    EXPECT_TRUE(r->world().meshes.empty());
}

TEST(Particles, BurstLifetimeColourAndPoolCap) {
    SceneTree tree;
    auto* p = tree.root()->add<Particles>("P");
    p->settings.amount = 20;
    p->settings.lifetime = 1.0f;
    p->settings.one_shot = true;
    p->settings.explosiveness = 1.0f;
    p->settings.gravity = Vec3(0, -10, 0);
    p->settings.speed_min = p->settings.speed_max = 0.0f;
    p->settings.color_start = Color(1, 0, 0, 1);
    p->settings.color_end = Color(0, 0, 1, 0);
    p->settings.size_start = 0.4f;
    p->settings.size_end = 1.6f;
    p->simulate(0.0f);
    EXPECT_EQ(p->alive_count(), 20);
    p->simulate(0.5f);
    ASSERT_EQ(p->alive_count(), 20);
    const auto& q = p->particles().front();
    EXPECT_NEAR(q.pos.y, -2.5f, 1e-4f);  // v = g t, stepped once: -10 * 0.5 * 0.5
    Color c = p->color_at(q);
    EXPECT_NEAR(c.x, 0.5f, 1e-5f);
    EXPECT_NEAR(c.z, 0.5f, 1e-5f);
    EXPECT_NEAR(p->size_at(q), q.scale * 1.0f, 1e-5f);
    // A ramp replaces start and end: at half life, halfway between its stops around 0.5.
    p->settings.color_ramp = {{0.0f, Color(1, 1, 1, 1)}, {0.25f, Color(1, 0, 0, 1)}, {0.75f, Color(0, 1, 0, 1)}};
    Color m = p->color_at(q);
    EXPECT_NEAR(m.x, 0.5f, 1e-5f);
    EXPECT_NEAR(m.y, 0.5f, 1e-5f);
    Particles::Particle old = q;
    old.age = old.life;
    EXPECT_EQ(p->color_at(old), Color(0, 1, 0, 1));  // past the last stop
    p->settings.color_ramp.clear();
    p->simulate(0.6f);
    EXPECT_EQ(p->alive_count(), 0);
    EXPECT_FALSE(p->emitting);  // a one-shot pool stops after its cycle
    p->restart();
    p->simulate(0.0f);
    EXPECT_EQ(p->alive_count(), 20);

    // A continuous pool spreads its births over the lifetime and never passes its amount.
    auto* c2 = tree.root()->add<Particles>("Q");
    c2->settings.amount = 10;
    c2->settings.lifetime = 1.0f;
    c2->simulate(0.0f);
    EXPECT_EQ(c2->alive_count(), 1);
    c2->simulate(0.45f);
    EXPECT_EQ(c2->alive_count(), 5);
    for (int i = 0; i < 50; ++i) {
        c2->simulate(0.1f);
        EXPECT_LE(c2->alive_count(), 10);
    }
}

// A slow frame of a moving emitter (dust behind a car at a few frames a second) births a
// trail along the path with the ages the births would have had, not a fresh pile at its end.
TEST(Particles, LongStepSpreadsBirthsAlongThePath) {
    SceneTree tree;
    auto* p = tree.root()->add<Particles>("Dust");
    p->settings.amount = 20;
    p->settings.lifetime = 1.6f;
    p->settings.gravity = Vec3(0.0f);
    p->settings.speed_min = p->settings.speed_max = 0.0f;
    p->simulate(0.0f);
    ASSERT_EQ(p->alive_count(), 1);
    p->set_position(Vec3(10, 0, 0));
    p->simulate(1.0f);
    ASSERT_EQ(p->alive_count(), 13);
    float lo = 1e9f, hi = -1e9f;
    for (size_t i = 1; i < p->particles().size(); ++i) {
        const auto& q = p->particles()[i];
        EXPECT_GT(q.age, 0.0f);
        EXPECT_LE(q.age, 1.0f);
        EXPECT_NEAR(q.pos.x, 10.0f - 10.0f * q.age, 1e-3f);  // where the emitter was at the birth
        lo = std::min(lo, q.pos.x);
        hi = std::max(hi, q.pos.x);
    }
    EXPECT_LT(lo, 2.0f);
    EXPECT_GT(hi, 9.0f);
    // A jump of the emitter (a respawn) leaves no trail behind it.
    p->set_position(Vec3(500, 0, 0));
    p->simulate(0.5f);
    for (const auto& q : p->particles()) {
        if (q.age < 0.5f) {
            EXPECT_NEAR(q.pos.x, 500.0f, 1e-3f);
        }
    }
}

TEST(ShaderFile, StagesModesAndIncludes) {
    std::string text =
        "#pragma render unshaded blend_add cull_none bogus\n"
        "uniform vec4 tint;\n"
        "#pragma stage vertex\n"
        "void vertex(inout Vertex v) {}\n"
        "#pragma stage fragment\n"
        "#include \"lib\"\n"
        "void fragment(inout Surface s) { s.albedo = tint.rgb; }\n";
    ShaderFile f = parse_shader_file(text, [](const std::string& n) { return n == "lib" ? "float lib_fn();" : ""; });
    EXPECT_TRUE(f.unshaded);
    EXPECT_EQ(f.blend, ShaderFile::Blend::Add);
    EXPECT_EQ(f.cull, ShaderFile::Cull::None);
    EXPECT_TRUE(f.has_vertex);
    EXPECT_NE(f.common.find("uniform vec4 tint"), std::string::npos);
    EXPECT_NE(f.vertex.find("void vertex"), std::string::npos);
    EXPECT_EQ(f.vertex.find("void fragment"), std::string::npos);
    EXPECT_NE(f.fragment.find("float lib_fn();"), std::string::npos);
    ASSERT_EQ(f.warnings.size(), 1u);

    // Without stage lines the whole file is fragment code.
    ShaderFile g = parse_shader_file("uniform float a;\nvoid fragment(inout Surface s) {}\n");
    EXPECT_TRUE(g.common.empty());
    EXPECT_FALSE(g.has_vertex);
    EXPECT_NE(g.fragment.find("uniform float a"), std::string::npos);
    EXPECT_EQ(shader_header(true, {"X"}).rfind("#version 300 es\n", 0), 0u);
}

TEST(Image, PngRoundTripAndBadFile) {
    Log::set_console(false);
    Image img(4, 3, Color(0.2f, 0.4f, 0.6f, 1.0f));
    img.set(1, 2, Color(1, 0, 0, 1));
    testsupport::ScratchDir scratch("kolbrant-png");
    std::string path = scratch.str() + "/round_trip.png";
    ASSERT_TRUE(img.save_png(path));
    Image back = Image::load_png(path);
    ASSERT_EQ(back.width, 4);
    ASSERT_EQ(back.height, 3);
    EXPECT_EQ(back.pixels, img.pixels);
    EXPECT_TRUE(Image::load_png(::testing::TempDir() + "/missing.png").empty());
    EXPECT_FALSE(Image().save_png(path));
}

// Every engine program and every shader of the game, put together as the renderer does, is
// valid GLSL ES 3.00 (the phone target), checked by the reference compiler when installed.
TEST(ShaderFile, ProgramsAreValidGlslEs) {
    if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0) GTEST_SKIP() << "no glslangValidator";
    Log::set_console(false);
    Renderer r;
    auto load = [&](const std::string& n) { return r.shader_source(n); };
    // Own folder per run: several test runs may share the machine's temp folder.
    testsupport::ScratchDir scratch("kolbrant-es");
    std::string dir = scratch.str();
    auto check = [&](const std::string& what, const std::string& stage, const std::string& text) {
        // Per process: other checkouts may run this test at the same time.
        std::string base = dir + "/es_check_" + std::to_string(getpid());
        std::string path = base + "." + stage;
        std::string log = base + ".log";
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
        int rc = std::system(("glslangValidator " + path + " >" + log + " 2>&1").c_str());
        std::string out;
        if (FILE* lf = std::fopen(log.c_str(), "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, lf)) out += buf;
            std::fclose(lf);
        }
        EXPECT_EQ(rc, 0) << what << " (" << stage << "):\n" << out;
        std::remove(path.c_str());
        std::remove(log.c_str());
    };
    auto material = [&](const std::string& name) { return parse_shader_file(load(name), load); };
    std::vector<std::vector<std::string>> variants = {
        {}, {"INSTANCED", "DECALS"}, {"SKINNED", "ALPHA_CUT"}, {"SHADOW_PASS", "INSTANCED", "SKINNED", "ALPHA_CUT"},
        {"NO_SUN_SHADOW", "NO_LIGHTS"}};
    for (auto& v : variants) {
        auto src = compose_scene(material("engine/standard"), v, true, load);
        check("standard", "vert", src.vertex);
        check("standard", "frag", src.fragment);
    }
    for (const char* frag : {"ssao.frag", "blur.frag", "composite.frag", "copy.frag", "upscale.frag", "sharpen.frag", "irradiance.frag",
                             "particles.frag"}) {
        std::string vert = std::string(frag) == "particles.frag" ? "particles.vert" : "fullscreen.vert";
        auto src = compose_fullscreen(vert, frag, ShaderFile{}, {}, true, load);
        check(frag, "vert", src.vertex);
        check(frag, "frag", src.fragment);
    }
    for (auto [frag, def] : {std::pair{"upscale.frag", "DOUBLE"}, {"sharpen.frag", "DOUBLE"}, {"blur.frag", "BOX"},
                             {"blur.frag", "BRIGHT"}})
        check(std::string(frag) + " " + def, "frag",
              compose_fullscreen("fullscreen.vert", frag, ShaderFile{}, {def}, true, load).fragment);
    check("composite.frag, all on", "frag",
          compose_fullscreen("fullscreen.vert", "composite.frag", ShaderFile{}, {"AO", "GLOW", "GLOW_SOFT", "ACES", "ADJUST", "LUT"},
                             true, load)
              .fragment);
    for (const char* variant : {"SKY_MAP", "SKY_RAY"}) {
        auto sky = compose_fullscreen("fullscreen.vert", "sky.frag", material("engine/sky_default"), {variant}, true, load);
        check(std::string("sky_default ") + variant, "vert", sky.vertex);
        check(std::string("sky_default ") + variant, "frag", sky.fragment);
    }
    auto band = compose_fullscreen("fullscreen.vert", "overlay.frag", ShaderFile{}, {}, true, load);
    check("overlay", "frag", band.fragment);

    // The game's own shaders: a sky, an overlay or a material, by what they define.
    for (auto& file : Files::list(std::string(KOLBRANT_SOURCE_DIR) + "/shaders")) {
        if (file.size() < 6 || file.substr(file.size() - 5) != ".glsl") continue;
        std::string name = file.substr(0, file.size() - 5);
        std::string text = load(name);
        ShaderFile sf = parse_shader_file(text, load);
        // A piece for others to include is checked inside them.
        if (text.find("void fragment(") == std::string::npos && text.find("vec3 sky(") == std::string::npos &&
            text.find("vec4 overlay(") == std::string::npos)
            continue;
        if (text.find("vec3 sky(") != std::string::npos) {
            for (const char* variant : {"SKY_MAP", "SKY_RAY"})
                check(name + " " + variant, "frag",
                      compose_fullscreen("fullscreen.vert", "sky.frag", sf, {variant}, true, load).fragment);
        } else if (text.find("vec4 overlay(") != std::string::npos) {
            check(name, "frag",
                  compose_fullscreen("fullscreen.vert", "overlay.frag", sf, {"HAS_OVERLAY"}, true, load).fragment);
        } else {
            for (auto& v : variants) {
                auto src = compose_scene(sf, v, true, load);
                check(name, "vert", src.vertex);
                check(name, "frag", src.fragment);
            }
        }
    }
}
