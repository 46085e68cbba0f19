#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "engine/core/node3d.h"
#include "engine/scene/model_library.h"
#include "engine/anim/skeleton.h"
#include "engine/scene/model_node.h"
#include "game/world/vegetation.h"
#include "kit.h"

namespace fs = std::filesystem;

namespace {

void bounds_of(const std::vector<game::VegPart>& parts, eng::Vec3& lo, eng::Vec3& hi) {
    for (const auto& part : parts)
        for (const auto& p : part.mesh->primitives)
            for (const auto& v : p.positions) {
                eng::Vec3 w = part.xform.xform(v);
                lo = glm::min(lo, w);
                hi = glm::max(hi, w);
            }
}

}  // namespace

// What the vegetation relies on in each plant model: the near level under a node named as the
// model, a far level, a first "COL_" box that makes a believable trunk where the plant should
// stop bullets and vehicles, and a size that matches the crown its table row shades.
TEST(PlantModels, EveryPlantHasItsLevelsTrunkAndSize) {
    fs::path dir = fs::temp_directory_path() / ("plant_models_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ag::Output out(dir);
    ASSERT_TRUE(ag::run_generators(out, "vegetation"));

    std::vector<game::VegKind> rows = game::Vegetation::KINDS();
    for (const auto* t : {&game::Vegetation::JUNGLE_KINDS(), &game::Vegetation::PALMS()})
        rows.insert(rows.end(), t->begin(), t->end());
    ASSERT_EQ(rows.size(), 23u);
    for (const game::VegKind& k : rows) {
        SCOPED_TRACE(k.model);
        auto asset = eng::Models::load_file((dir / "models" / (k.model + ".glb")).string());
        ASSERT_TRUE(asset);
        game::TreeProto p = game::Vegetation::proto_of(*asset, k.model);
        ASSERT_FALSE(p.lod0.empty());
        ASSERT_FALSE(p.lod1.empty());
        bool solid = game::Vegetation::is_tree(k.model) || k.model == "rock_b" || k.model == "rock_c";
        ASSERT_EQ(!p.boxes.empty(), solid);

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
            game::VegPart flat{eng::Transform(), game::Vegetation::flat_stand_in(p)};
            ASSERT_TRUE(flat.mesh);
            eng::Vec3 qlo(1e9f), qhi(-1e9f);
            bounds_of({flat}, qlo, qhi);
            EXPECT_NEAR(qhi.y, hi.y, 0.01f);
            EXPECT_NEAR(qhi.x - qlo.x, std::max(hi.x - lo.x, hi.z - lo.z), 0.05f * hi.y);
        }
        if (solid) {
            const game::VegBox& b = p.boxes.front();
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
    fs::remove_all(dir);
}
