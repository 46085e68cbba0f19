#pragma once
// Render resources shared by reference: textures, meshes (surfaces of indexed arrays) and
// materials. They hold CPU data; the GL device uploads them on first use and again after a
// change (each change bumps `version`). None of this touches GL, so it works headless.
#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/image.h"

namespace eng {

struct Aabb {
    Vec3 min{0.0f};
    Vec3 max{0.0f};
    bool valid = false;
    void expand(const Vec3& p);
    void merge(const Aabb& o);
    Vec3 center() const { return (min + max) * 0.5f; }
    Vec3 size() const { return max - min; }
    Aabb transformed(const Transform& t) const;
    bool intersects(const Aabb& o) const;
};

// GL object names kept by a resource; released through the device when the resource dies.
struct GpuHandle {
    uint32_t ids[4] = {0, 0, 0, 0};
    uint64_t version = 0;
    int count = 0;
    int64_t bytes = 0;  // what its upload holds in video memory
    ~GpuHandle();
    // Records the size of a new upload in place of the last one.
    void set_bytes(int64_t b);
    // Video memory held by every live texture and mesh upload.
    static int64_t resident_bytes();
    GpuHandle() = default;
    GpuHandle(const GpuHandle&) = delete;
    GpuHandle& operator=(const GpuHandle&) = delete;
    enum Kind : uint8_t { None, Tex, Buffers } kind = None;
};

class Texture {
public:
    enum class Format { RGBA8, RGBA16F };
    Texture() = default;
    explicit Texture(Image img, bool mipmaps = true) : _image(std::move(img)), _mipmaps(mipmaps) {}
    // A 3D table of depth slices, each an image (the colour-grading lookup).
    static std::shared_ptr<Texture> make_3d(int w, int h, int depth, std::vector<uint8_t> rgba);
    static std::shared_ptr<Texture> from_image(Image img, bool mipmaps = true);
    static std::shared_ptr<Texture> load_png(const std::string& path, bool mipmaps = true);

    int width() const { return _image.width; }
    int height() const { return _image.height; }
    int depth() const { return _depth; }
    bool is_3d() const { return _depth > 0; }
    const Image& image() const { return _image; }
    // Replaces the picture (same size: the upload is a sub-image update).
    void set_image(Image img);
    // Marks a change done to image_mut(): the next use uploads it again.
    Image& image_mut() { return _image; }
    void touch() { ++_version; }
    bool mipmaps() const { return _mipmaps; }
    bool filter = true;  // linear, else nearest
    bool repeat = true;  // else clamp to edge
    bool srgb = true;    // colour pictures; data (noise, masks, tables) sets false
    const std::vector<uint8_t>& data3d() const { return _data3d; }
    uint64_t version() const { return _version; }
    // Never reused within a process: what caches key textures by (an address can come back).
    uint64_t id() const { return _id; }

    // Set when a viewport renders into this texture: the device binds that target instead.
    uint32_t external_gl = 0;
    mutable GpuHandle gpu;

private:
    Image _image;
    std::vector<uint8_t> _data3d;
    int _depth = 0;
    bool _mipmaps = true;
    uint64_t _version = 1;
    uint64_t _id = next_id();
    static uint64_t next_id();
};
using TexturePtr = std::shared_ptr<Texture>;

// A value for a shader parameter or a global parameter.
using ShaderValue = std::variant<std::monostate, float, int, Vec2, Vec3, Vec4, Mat4, TexturePtr,
                                 std::vector<float>, std::vector<Vec2>, std::vector<Vec4>>;

class Material {
public:
    enum class Transparency { Opaque, AlphaCut, Alpha, Additive };
    enum class Cull { Back, Front, None };

    Material() = default;
    // A material of the custom shader shaders/<name>.glsl (see shaders/engine/README).
    static std::shared_ptr<Material> shader(const std::string& name);
    static std::shared_ptr<Material> standard(const Color& albedo = Color(1), float roughness = 1.0f);
    // A copy with its own identity (parameters and metas copied).
    std::shared_ptr<Material> duplicate() const;

    std::string name;  // as the model file names it; empty for materials made in code
    // Any value by key, for the game's own marks.
    std::map<std::string, std::any> metas;

    std::string shader_name;  // empty: the standard lit material
    Color albedo{1.0f};
    TexturePtr albedo_texture;
    float roughness = 1.0f;
    float metallic = 0.0f;
    Vec3 emission{0.0f};
    float emission_energy = 1.0f;
    Transparency transparency = Transparency::Opaque;
    float alpha_cut = 0.5f;
    Cull cull = Cull::Back;
    bool unshaded = false;
    bool vertex_colors = true;   // multiply by the mesh's colours where it has them
    bool receive_shadows = true;
    bool fog = true;
    bool depth_test = true;
    bool depth_write = true;     // transparent ones never write depth
    bool receive_decals = true;
    Vec2 uv_scale{1.0f};
    int render_priority = 0;     // transparent ones: higher draws later
    // Cards that turn to the camera and keep their scale: Face turns fully, Upright about +Y.
    enum class Billboard { Off, Face, Upright } billboard = Billboard::Off;
    // Its shadow is its bare shape: its shader moves no vertex and discards no pixel in the
    // shadow pass. Such surfaces of one mesh cast their shadow in one call. The standard
    // material always is (unless cut out or a card); a custom shader's only when this is set
    // (and the shader names no cull mode of its own).
    bool shape_shadow = false;
    // Draws nothing at all (a slot kept empty): left out of every pass.
    bool invisible = false;

    void set_double_sided(bool on) { cull = on ? Cull::None : Cull::Back; }
    void set_param(const std::string& name, ShaderValue v);
    const ShaderValue* param(const std::string& name) const;
    const std::map<std::string, ShaderValue>& params() const { return _params; }
    // Changes when the set of parameters changes (not their values) and differs in every copy,
    // so whoever keeps pointers into params() knows when they went stale.
    uint64_t params_version() const { return _params_version.v; }
    bool is_transparent() const {
        return transparency == Transparency::Alpha || transparency == Transparency::Additive;
    }
    uint64_t id() const { return _id; }

private:
    std::map<std::string, ShaderValue> _params;
    struct Stamp {
        uint64_t v = next();
        Stamp() = default;
        Stamp(const Stamp&) : v(next()) {}
        Stamp& operator=(const Stamp&) {
            v = next();
            return *this;
        }
        static uint64_t next();
    };
    Stamp _params_version;
    uint64_t _id = next_id();
    static uint64_t next_id();
};
using MaterialPtr = std::shared_ptr<Material>;

// Vertex arrays of one surface. Optional arrays are empty or as long as positions.
struct MeshArrays {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> uvs;
    std::vector<Color> colors;
    std::vector<Vec4> tangents;  // xyz tangent, w the bitangent sign
    std::vector<Vec4> joints;    // up to four joint indices (as floats) for skinning
    std::vector<Vec4> weights;
    std::vector<uint32_t> indices;  // triangles, counter-clockwise seen from the front

    size_t vertex_count() const { return positions.size(); }
    size_t triangle_count() const { return indices.empty() ? positions.size() / 3 : indices.size() / 3; }
    // Smooth normals from the triangles (area weighted).
    void generate_normals();
    // Tangents from the UVs (needs normals and UVs).
    void generate_tangents();
    // Reverses every triangle (for lists written clockwise for their front side).
    void flip_winding();
};

class Mesh {
public:
    // Never the same for two surfaces or two multimeshes of one run, so a drawn copy of their
    // contents can be known by it even after they die.
    static uint64_t next_stamp();
    struct Surface {
        MeshArrays arrays;
        MaterialPtr material;
        Aabb aabb;
        mutable GpuHandle gpu;  // vao, vbo, ibo
        uint64_t version = 1;
        const uint64_t uid = next_stamp();
    };

    int add_surface(MeshArrays arrays, MaterialPtr material = nullptr);
    size_t surface_count() const { return _surfaces.size(); }
    Surface& surface(size_t i) { return *_surfaces[i]; }
    const Surface& surface(size_t i) const { return *_surfaces[i]; }
    // After editing a surface's arrays in place.
    void surface_changed(size_t i);
    void set_surface_material(size_t i, MaterialPtr m);
    const Aabb& aabb() const { return _aabb; }
    // The surfaces in mask (bit i: surface i of the first 64) joined into one for the shadow
    // pass: positions, normals and skin; made on first use and again after they change.
    const Surface& shape_surface(uint64_t mask) const;
    size_t triangle_count() const;
    bool skinned() const;
    std::string name;

    // Built in code with their stated front faces outward. Sizes are full edges.
    static std::shared_ptr<Mesh> box(const Vec3& size, MaterialPtr m = nullptr);
    // A flat square on XZ facing +Y, divided into cells (texture coordinates 0..1).
    static std::shared_ptr<Mesh> plane(const Vec2& size, int cells_x = 1, int cells_z = 1, MaterialPtr m = nullptr);
    // An upright quad on XY facing +Z, centred (billboards and impostors).
    static std::shared_ptr<Mesh> quad(const Vec2& size, MaterialPtr m = nullptr);
    static std::shared_ptr<Mesh> sphere(float radius, int rings = 12, int segments = 24, MaterialPtr m = nullptr);
    static std::shared_ptr<Mesh> cylinder(float radius_top, float radius_bottom, float height, int segments = 16,
                                          MaterialPtr m = nullptr);

private:
    std::vector<std::unique_ptr<Surface>> _surfaces;
    Aabb _aabb;
    struct Shape {
        uint64_t mask = 0, versions = 0;
        std::unique_ptr<Surface> surface;
    };
    mutable std::vector<Shape> _shapes;
};
using MeshPtr = std::shared_ptr<Mesh>;

// Instances of one mesh in one draw call. Per instance: a transform kept as 12 floats (a 3x4
// matrix by rows, the origin at 3, 7 and 11), then an optional colour and optional custom data.
struct InstanceCells;

class MultiMesh {
public:
    MeshPtr mesh;
    void setup(int instance_count, bool use_colors, bool use_custom);
    int instance_count() const { return _count; }
    bool use_colors() const { return _colors; }
    bool use_custom() const { return _custom; }
    int stride() const { return 12 + (_colors ? 4 : 0) + (_custom ? 4 : 0); }
    // Drawn instances: the first n, or all when negative.
    int visible_instance_count = -1;
    int drawn_count() const;

    void set_transform(int i, const Transform& t);
    Transform get_transform(int i) const;
    void set_color(int i, const Color& c);
    Color get_color(int i) const;
    void set_custom(int i, const Vec4& d);
    Vec4 get_custom(int i) const;
    // The whole buffer at once (instance_count * stride floats).
    void set_buffer(std::vector<float> data);
    // Copies n floats over the start of the buffer in place (no allocation): for hot code that
    // rewrites every instance each tick.
    void write_buffer(const float* data, size_t n);
    const std::vector<float>& buffer() const { return _data; }

    // Bounds of the drawn instances (with the mesh), recomputed lazily after changes; the fixed
    // bounds instead when set (instances that move every frame within a known box, so the
    // renderer need not walk them all again each frame).
    const Aabb& aabb() const;
    void set_fixed_aabb(const Aabb& box) { _fixed = box; }
    void clear_fixed_aabb() { _fixed = Aabb(); }
    // Changes with every change and differs between multimeshes.
    uint64_t version() const { return _version; }
    mutable GpuHandle gpu;
    // The renderer's cells of a large multimesh; a copy starts without them.
    struct CellCache {
        std::shared_ptr<InstanceCells> p;
        CellCache() = default;
        CellCache(const CellCache&) {}
        CellCache& operator=(const CellCache&) {
            p.reset();
            return *this;
        }
    };
    mutable CellCache cells;

private:
    std::vector<float> _data;
    int _count = 0;
    bool _colors = false;
    bool _custom = false;
    uint64_t _version = Mesh::next_stamp();
    mutable uint64_t _aabb_version = 0;
    mutable Aabb _aabb;
    Aabb _fixed;
};
using MultiMeshPtr = std::shared_ptr<MultiMesh>;

}  // namespace eng
