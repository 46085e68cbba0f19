#include <gtest/gtest.h>

#include "game/core/model_kit.h"
#include "game/world/vegetation.h"

namespace {

void bounds_of(const std::vector<game::MeshPart>& parts, eng::Vec3& lo, eng::Vec3& hi) {
    for (const auto& part : parts)
        for (size_t s = 0; s < part.mesh->surface_count(); ++s)
            for (const auto& v : part.mesh->surface(s).arrays.positions) {
                eng::Vec3 w = part.xform.xform(v);
                lo = glm::min(lo, w);
                hi = glm::max(hi, w);
            }
}

}  // namespace

// What the vegetation relies on in each generated plant model: the near level under a node
// named as the model, a far level, a first "COL_" box that makes a believable trunk where the
// plant should stop bullets and vehicles, bark and foliage looks, and a size that matches the
// crown its table row shades.
TEST(PlantModels, EveryPlantHasItsLevelsTrunkAndSize) {
    std::vector<game::VegKind> rows = game::Vegetation::KINDS();
    for (const auto* t : {&game::Vegetation::JUNGLE_KINDS(), &game::Vegetation::PALMS()})
        rows.insert(rows.end(), t->begin(), t->end());
    ASSERT_EQ(rows.size(), 23u);
    for (const game::VegKind& k : rows) {
        SCOPED_TRACE(k.model);
        ASSERT_TRUE(game::ModelKit::exists(k.model));
        game::TreeProto p = game::Vegetation::load_proto(k.model);
        ASSERT_FALSE(p.lod0.empty());
        ASSERT_FALSE(p.lod1.empty());
        bool solid = game::Vegetation::is_tree(k.model) || k.model == "rock_b" || k.model == "rock_c";
        ASSERT_EQ(!p.boxes.empty(), solid);

        // Plants are drawn with the foliage shader, stones with the worn one.
        bool rock = k.model.rfind("rock", 0) == 0;
        for (const auto& part : p.lod0)
            for (size_t s = 0; s < part.mesh->surface_count(); ++s) {
                const auto& m = part.mesh->surface(s).material;
                ASSERT_TRUE(m);
                EXPECT_EQ(m->shader_name, rock ? "worn" : "foliage");
            }

        eng::Vec3 lo(1e9f), hi(-1e9f);
        bounds_of(p.lod0, lo, hi);
        ASSERT_LT(lo.x, hi.x);
        EXPECT_LE(lo.y, 0.35f) << "stands on the ground";
        EXPECT_GE(lo.y, -0.3f * hi.y) << "not buried";
        if (k.crown_r > 0) {
            EXPECT_NEAR(hi.y, k.crown_h, 0.3f * k.crown_h) << "height";
            EXPECT_NEAR(0.5f * std::max(hi.x - lo.x, hi.z - lo.z), k.crown_r, 0.45f * k.crown_r) << "crown";
        }
        eng::Vec3 flo(1e9f), fhi(-1e9f);
        bounds_of(p.lod1, flo, fhi);
        EXPECT_NEAR(fhi.y, hi.y, 0.25f * hi.y) << "the far level keeps the size";
        if (game::Vegetation::is_tree(k.model)) {
            game::MeshPart flat{game::Vegetation::flat_stand_in(p), eng::Transform(), {}};
            ASSERT_TRUE(flat.mesh);
            eng::Vec3 qlo(1e9f), qhi(-1e9f);
            bounds_of({flat}, qlo, qhi);
            EXPECT_NEAR(qhi.y, hi.y, 0.01f);
            EXPECT_NEAR(qhi.x - qlo.x, std::max(hi.x - lo.x, hi.z - lo.z), 0.05f * hi.y);
        }
        if (solid) {
            const game::BoxRecord& b = p.boxes.front();
            EXPECT_EQ(b.name, "COL_trunk");
            float radius = 0.5f * std::max(b.size.x, b.size.z) + 0.08f;
            float height = b.xform.origin.y + 0.5f * b.size.y;
            EXPECT_GT(radius, 0.15f);
            EXPECT_LT(radius, 2.0f);
            EXPECT_LE(height, hi.y);
            if (game::Vegetation::is_tree(k.model)) {
                EXPECT_GT(height, 2.0f) << "a trunk stops shots at chest height";
            }
        }
    }
}
