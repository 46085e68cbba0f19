#pragma once
// What the renderer hands the GL device for one view: culled, sorted draw lists. Internal to
// engine/render.
#include <vector>

#include "engine/render/environment.h"
#include "engine/render/render_nodes.h"
#include "engine/render/resources.h"

namespace eng {

class Particles;
class Viewport;

// Work that a draw's pixels are sure not to need in this view, left out of its program: a
// software renderer runs every branch of a shader for every pixel, taken or not.
enum ShadingSkip : uint8_t {
    SKIP_SUN_SHADOW = 1,  // every pixel lies past the last shadow cascade (or receives none)
    SKIP_LIGHTS = 2,      // no omni or spot light of the view reaches it
};

struct DrawItem {
    const Mesh::Surface* surface = nullptr;
    const Material* material = nullptr;
    Mat4 model{1.0f};
    const MultiMesh* multimesh = nullptr;
    int instances = 1;
    const MeshInstance* skin = nullptr;  // carries bone matrices
    int bone_base = 0;  // its first matrix in ViewPlan::bones
    int batch = -1;  // instances gathered from equal mesh instances: index into ViewPlan::batches
    bool cells = false;  // the batch holds the seen cells of one multimesh, under `model`
    float dist = 0.0f;
    Vec4 custom{0.0f};  // a mesh instance's custom data
    int decal_count = 0;
    int decals[4] = {0, 0, 0, 0};
    uint8_t shading = 0;  // ShadingSkip bits
    float depth = 0.0f;   // the nearest view depth of its bounds
};

struct LightData {
    Vec3 pos;
    float range;
    Vec3 color;  // linear, times energy
    float attenuation;
    Vec3 dir;
    float cos_outer;  // -2 for omni lights
    float angle_attenuation;
};

struct CascadeData {
    Mat4 view_proj{1.0f};
    float far_dist = 0.0f;
    float texel = 0.0f;  // metres per shadow texel
    std::vector<DrawItem> casters;
};

struct DecalData {
    Mat4 inv{1.0f};  // world to the unit box
    const Decal* decal = nullptr;
    Vec3 up{0, 1, 0};
};

// Particle pools drawn in one call: one pool, or every visible pool of one batch.
struct ParticleDraw {
    std::vector<const Particles*> pools;
    float dist = 0.0f;  // camera to the middle of their bounds
};

// Instances gathered for one draw: 3x4 rows, then colours and custom data when the stride has
// room for them, as in a multimesh; skinned instances then carry their first matrix in the
// view's bone texture, then their decals (indices into ViewPlan::decals, -1 past the last).
struct InstanceBatch {
    std::vector<float> data;
    int stride = 12;
    bool colors = false, custom = false, bones = false, decals = false;
    // What the rows are made of (multimesh versions and their cells), the same in every frame
    // that joins the same rows; 0 when they come from elsewhere.
    uint64_t key = 0;
};

// Folds v into a content key (never 0 for any input).
inline uint64_t mix_key(uint64_t h, uint64_t v) {
    uint64_t x = h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x ? x : 1;
}

// The bone texture holds every skinned instance's matrices one after another, four texels a
// matrix, in lines of this many texels (a matrix never straddles two lines).
constexpr int BONE_TEXTURE_WIDTH = 2048;

struct ViewPlan {
    int width = 0, height = 0;          // the 3D render size
    int out_width = 0, out_height = 0;  // the target size
    Viewport* target = nullptr;          // none: the window
    bool main = true;
    Mat4 view{1.0f}, proj{1.0f};
    Vec3 cam_pos{0.0f};
    float near = 0.05f, far = 4000.0f;
    bool ortho = false;
    bool flip_y = false;  // off-screen pictures are drawn top row first, as images are stored
    const Environment* env = nullptr;
    Vec3 sun_dir{0, 1, 0};   // towards the sun
    Vec3 sun_color{0.0f};    // linear, times energy
    bool has_sun = false;
    bool shadows = false;
    int cascade_count = 0;
    ShadowSettings shadow;
    CascadeData cascades[4];
    std::vector<DrawItem> opaque;
    std::vector<DrawItem> transparent;
    std::vector<ParticleDraw> particles;
    std::vector<LightData> lights;
    std::vector<DecalData> decals;
    std::vector<InstanceBatch> batches;
    std::vector<Mat4> bones;  // the bone matrices of every skinned instance drawn in this view
};

}  // namespace eng
