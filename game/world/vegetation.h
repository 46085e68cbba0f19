#pragma once
// Every plant and loose stone of the map, grown once while loading: species tables placed by the
// native scatter, oasis and airfield palms, crown shade, trunk colliders, the tree grid that
// weapons and tree breaking ask, and the per-cell instance buffers of every drawn level.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/task.h"
#include "engine/core/variant.h"
#include "engine/render/resources.h"
#include "game/core/box_record.h"
#include "game/core/graphics.h"
#include "game/core/mesh_part.h"
#include "game/world/impostor.h"
#include "game/world/tree_key.h"
#include "game/world/veg_stream.h"
#include "native/vegetation/grass_field.h"
#include "native/vegetation/canopy_shadow.h"
#include "native/vegetation/trunk_field.h"
#include "native/vegetation/veg_builder.h"
#include "native/vegetation/veg_scatter.h"

namespace eng {
class MultiMeshInstance;
}

namespace game {

// One row of a species table.
struct VegKind {
    std::string model;
    int count = 0;
    float spacing = 0, clump_scale = 0, clump = 0;
    float s_min = 1, s_max = 1;
    float near = 0, far = 0;  // 0: the defaults
    float crown_r = 0, crown_h = 0, crown_d = 0;  // crown_r 0: no crown
};

// A model's levels and boxes, in model space.
struct TreeProto {
    std::vector<MeshPart> lod0;
    std::vector<MeshPart> lod1;
    std::vector<BoxRecord> boxes;
};

// One drawn level of one model.
struct VegLayer {
    std::string name;
    float cell = 0;
    int role = 0;  // 0 near, 1 far, 2 flat
    float near0 = 0, far0 = 0;
    bool has_next = false;
    bool shadows = false;
    std::vector<MeshPart> parts;          // the layer's own mesh copies
    std::vector<eng::MaterialPtr> mats;   // the layer's own copies of their shader materials
    // Cell to one buffer per part index (empty where the part has no instance there).
    std::unordered_map<native::VegCell, std::vector<native::VegInstances>, native::VegCellHash> cells;
    // Streaming: the distances it draws between, its wider fade band, and its loaded cells
    // (one node per part index with instances there).
    float min = 0, max = 0, band = 0;
    // Where its shader folds every instance away, from the focus: the renderer skips cells past it.
    float fold_begin = 0, fold_end = 0;
    std::unordered_map<native::VegCell, std::vector<eng::MultiMeshInstance*>, native::VegCellHash> nodes;
};

// The parts of an airfield layout that vegetation reads.
struct VegSite {
    std::vector<std::array<float, 5>> exclusions;  // four numbers as given, then degrees
    std::vector<eng::Vec2> palms;                  // (x, z)
};

// Where models come from: the model kit in the game; a test seam for fixtures in tests.
struct VegModels {
    std::function<bool(const std::string&)> exists;
    std::function<TreeProto(const std::string&)> load;
};

struct TreeHit {
    TreeKey key;
    eng::Vec3 point{0.0f};
};

class Vegetation : public eng::Node {
public:
    static const std::vector<VegKind>& KINDS();
    static const std::vector<VegKind>& JUNGLE_KINDS();
    static const std::vector<VegKind>& PALMS();  // palm_a, palm_b, palm_cluster
    struct Oasis {
        float x, z, radius;
        int count;
    };
    static const std::array<Oasis, 8> OASES;
    static constexpr float NEAR = 360.0f;
    static constexpr float FAR = 3200.0f;
    static constexpr float TREE_CELL = 16.0f;
    static constexpr float TRUNK_CELL = 64.0f;
    static constexpr float CANOPY_STEP = 28.0f;
    static constexpr float SHADOW_MPP = 2.0f;
    static constexpr int FIRST_SEED = 100;
    static constexpr float Y_OFFSET = -0.04f;

    explicit Vegetation(VegModels models, std::string name = "Vegetation");
    ~Vegetation() override;

    // Grows everything, one frame after each species. layouts: the base airfield's first.
    eng::Task build(std::vector<VegSite> layouts, std::function<void(float)> progress = {});

    std::optional<TreeHit> tree_on_ray(const eng::Vec3& a, const eng::Vec3& b) const;
    std::vector<TreeKey> trees_near(const eng::Vec3& p, float r) const;
    // Only a key found in the tree grid removes anything; returns whether it was there.
    bool remove_tree(const TreeKey& key);
    // Whether the key names a standing tree of the grid (all five values equal).
    bool has_tree(const TreeKey& key) const;
    const TreeProto& tree_proto(const std::string& model);
    // Plants one model's points: crown shade, trunk boxes, tree grid and drawn levels.
    void plant(const std::string& model, const native::VegPoints& pts, const VegKind& kind);

    // Models through the model kit: near level under the node named as the model (else the
    // whole model), far level under "<model>_lod1", boxes from the "COL_" nodes.
    static VegModels asset_models();
    static TreeProto load_proto(const std::string& model);

    // Until impostors are baked: two crossed cards, each a trunk strip under a crown, sized and
    // coloured after the near level. Null for a proto without meshes.
    static eng::MeshPtr flat_stand_in(const TreeProto& proto);

    // Which palm the n-th point of an oasis grows.
    static const char* oasis_model(int n);
    static bool is_tree(const std::string& model);

    std::shared_ptr<native::VegScatter> scatter;
    native::TrunkField* trunks = nullptr;
    native::VegImage shadow_tex;  // one channel of shade, 0 = sun
    std::vector<VegLayer> layers;
    // Seeds handed to the scatter, by model, in the order placed (what peers must agree on).
    std::vector<std::pair<std::string, int>> seeds_used;

    // A drawn instance was hidden: loaded nodes of that layer's cell zero its basis.
    std::function<void(const VegLayer&, const native::VegCell&, int part, int instance, const eng::Vec3& origin)>
        instance_hidden;

    // Streaming around a focus: plans after 25 m, loads nearest first within 2 ms a frame.
    void stream_now(const eng::Vec3& center);
    void update_focus(const eng::Vec3& focus);
    void apply_ranges(const GraphicsValues& graphics);
    void set_tree_shadows(bool real);
    // Tree shadows and view ranges from the graphics settings, now and on every change of them.
    void follow_settings();
    // The satellite view sets this to stream around the player instead of the camera.
    std::function<std::optional<eng::Vec3>()> focus_override;
    static constexpr float TRUNK_RADIUS = 260.0f;
    static constexpr uint64_t STREAM_BUDGET_USEC = 2000;
    VegFactors factors;
    VegStream stream;
    bool real_tree_shadows = false;
    std::vector<native::GrassField*> grass;
    uint64_t last_stream_usec = 0;

    size_t grid_size() const;
    const native::CanopyShadow* canopy() const { return _canopy.get(); }

protected:
    void _process(double delta) override;

private:
    struct GridTree {
        uint16_t model;
        float x, z, rot, scale;
    };
    struct Trunk {
        float radius = 0.3f, height = 5.0f;
    };

    void make_layer(const std::string& name, float cell, int role, const VegKind& kind, bool has_next,
                    bool shadows, const std::vector<MeshPart>& parts, const native::VegPoints& pts);
    uint16_t model_index(const std::string& model);
    void canopy_points();
    void finish_canopy();
    void hide_instance(const std::string& layer_name, const std::vector<eng::Transform>& parts,
                       const eng::Transform& tree, float x, float z);

    VegModels _models;
    std::unordered_map<std::string, TreeProto> _protos;
    std::vector<std::string> _model_names;
    std::unordered_map<std::string, uint16_t> _model_ids;
    std::vector<Trunk> _trunk_dims;  // by model index
    // The tree grid: a dense window over the map, looked up by index on every shot, and a map
    // for anything planted outside it.
    static constexpr int32_t GRID_X0 = -180, GRID_Z0 = -186, GRID_NX = 670, GRID_NZ = 372;
    const std::vector<GridTree>* grid_at(const native::VegCell& c) const;
    std::vector<GridTree>* grid_at(const native::VegCell& c);
    std::vector<GridTree>& grid_make(const native::VegCell& c);
    std::vector<std::vector<GridTree>> _dense;
    std::unordered_map<native::VegCell, std::vector<GridTree>, native::VegCellHash> _grid;
    std::unordered_map<std::string, size_t> _layer_index;
    std::unique_ptr<native::CanopyShadow> _canopy;

    void plan(const eng::Vec3& p);
    void load_cell(size_t layer, const native::VegCell& cell);
    void set_layer_range(size_t layer);
    void set_grass_ranges();
    eng::Task bake_pending();
    eng::Task make_grass();
    native::GrassField* make_field(const std::string& name, eng::MeshPtr mesh, bool flat, float radius, float cell,
                                   float density, int seed, int biome);
    struct PendingBake {
        size_t layer;
        std::vector<MeshPart> parts;
    };
    std::vector<PendingBake> _pending_bakes;
    GrassSettings _grass_settings;
    bool _grass_applied = false;
    eng::Node* _levels = nullptr;
    bool _built = false;
};

}  // namespace game
